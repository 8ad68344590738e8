// Copyright (c) ZORV framework developers. All rights reserved.
//
// Quoting and splitting of telnet-style command lines.
#pragma once

#include "zorvtools_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ZORV {

/// One command line from @p sl: every argument followed by one blank, the line
/// ending in a line feed, such that parseFromTelnet() gives the arguments back.
/// An argument goes bare unless it holds a blank or a double quote, or begins
/// with "{", white space or a NUL byte: then it is wrapped in double quotes,
/// its double quotes escaped with a backslash, and a blank put before the
/// closing quote when it ends in a backslash. An empty argument is sent as "".
/// Tabs, backslashes, braces and other control bytes go as they are. Residue:
/// the splitter trims every token, so white space at either end of an argument
/// is lost (an argument of white space only comes back empty); a line feed or
/// carriage return inside an argument is sent as a blank, which keeps it from
/// starting a command line of its own. An empty list gives a line feed alone.
ZORVTOOLS_EXPORT QByteArray quoteForTelnet(const QList<QByteArray>& sl);
/// The same for strings, sent as UTF-8.
ZORVTOOLS_EXPORT QByteArray quoteForTelnet(const QList<QString>& sl);

/// The tokens of @p ba from byte @p iStart on. Tokens are separated by blanks
/// (leading white space is skipped and every token is trimmed); a token may be
/// grouped in double quotes or braces (no nesting), and inside a group a
/// backslash escapes the closing byte. A NUL byte where a token would start
/// ends the line. An unclosed group runs to the end. Never fails; @p iStart at
/// or past the end gives an empty list, and a negative @p iStart is read as 0.
ZORVTOOLS_EXPORT QList<QByteArray> parseFromTelnet(const QByteArray& ba, const int iStart);

} // namespace ZORV
