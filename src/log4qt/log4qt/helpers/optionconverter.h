// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/level.h"
#include "log4qt/log4qt.h"

#include <QString>

namespace Log4Qt {

class Properties;

/// Conversions of option texts.
class LOG4QT_EXPORT OptionConverter
{
public:
    /// The value of @p key with ${NAME} references substituted (see substitute()).
    static QString findAndSubst(const Properties& properties, const QString& key);
    /// How deep property references may nest: a value may refer to a property
    /// that refers to another, and so on, this many levels.
    static constexpr int kMaxSubstitutionDepth = 8;
    /// How many characters the references of one value may insert in all:
    /// each property value and environment value counts every time it is
    /// inserted, with the references it holds itself.
    static constexpr qsizetype kMaxSubstitutedLength = 65536;

    /// Replaces each ${NAME} in @p value by property NAME of @p properties
    /// (itself substituted), else the environment variable NAME, else the
    /// empty text. A reference to a property that is being substituted
    /// (recursion) gives the empty text. An unterminated "${" is an error:
    /// *error says so and the value is returned unchanged from there on.
    /// References nested deeper than kMaxSubstitutionDepth, or inserting more
    /// than kMaxSubstitutedLength characters, are refused: *error says so and
    /// @p value is returned unchanged. So the result is never longer than
    /// @p value plus kMaxSubstitutedLength, and any value is substituted in
    /// time proportional to that.
    static QString substitute(const Properties& properties, const QString& value, QString* error = nullptr);
    /// "org.apache.log4j.X" to "Log4Qt::X" (and dots of the rest to "::").
    static QString classNameJavaToCpp(const QString& className);
    /// true/false/1/0/enabled/disabled/yes/no/on/off, trimmed, case-insensitive.
    static bool toBoolean(const QString& option, bool* ok = nullptr);
    static bool toBoolean(const QString& option, bool defaultValue);
    /// Bytes, or a number followed by KB, MB or GB (powers of 1024,
    /// case-insensitive, blanks allowed).
    static qint64 toFileSize(const QString& option, bool* ok = nullptr);
    static int toInt(const QString& option, bool* ok = nullptr);
    static qint64 toQInt64(const QString& option, bool* ok = nullptr);
    static Level toLevel(const QString& option, bool* ok = nullptr);
    static Level toLevel(const QString& option, Level defaultValue);
    /// ConsoleAppender::STDOUT_TARGET or STDERR_TARGET for "System.out",
    /// "System.err", "STDOUT_TARGET", "STDERR_TARGET" (case-insensitive).
    static int toTarget(const QString& option, bool* ok = nullptr);

private:
    OptionConverter() = delete;
};

} // namespace Log4Qt
