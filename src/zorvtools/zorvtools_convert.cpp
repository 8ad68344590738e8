// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvtools_convert.h"

#include <cctype>

namespace ZORV {

namespace {

// Whether the splitter would read the bare argument as something else: it
// removes escapes only inside groups, a leading quote or brace opens a group,
// leading white space is skipped and a leading NUL ends the line.
bool needsGroup(const QByteArray& argument)
{
    if (argument.contains(' ') || argument.contains('"'))
        return true;
    const unsigned char first = static_cast<unsigned char>(argument.front());
    return first == '{' || first == '\0' || std::isspace(first);
}

} // namespace

QByteArray quoteForTelnet(const QList<QByteArray>& sl)
{
    QByteArray result;
    for (const QByteArray& argument : sl) {
        if (argument.isEmpty()) {
            result += QByteArrayLiteral("\"\" ");
            continue;
        }
        QByteArray copy = argument;
        // A line break inside an argument would end the command line there and
        // send the rest as a command of its own; it travels as a blank.
        for (char& c : copy) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        if (needsGroup(copy)) {
            copy.replace('"', QByteArrayLiteral("\\\""));
            // A backslash right before the closing quote would escape it; the
            // splitter trims the blank put between them.
            if (copy.endsWith('\\'))
                copy += ' ';
            copy = '"' + copy + '"';
        }
        result += copy;
        result += ' ';
    }
    result += '\n';
    return result;
}

QByteArray quoteForTelnet(const QList<QString>& sl)
{
    QList<QByteArray> utf8;
    utf8.reserve(sl.size());
    for (const QString& argument : sl)
        utf8.append(argument.toUtf8());
    return quoteForTelnet(utf8);
}

QList<QByteArray> parseFromTelnet(const QByteArray& ba, const int iStart)
{
    QList<QByteArray> tokens;
    const qsizetype end = ba.size();
    qsizetype pos = iStart < 0 ? 0 : iStart;
    if (pos >= end)
        return tokens;
    const char* data = ba.constData();

    while (pos < end && data[pos] != '\0') {
        while (pos < end && std::isspace(static_cast<unsigned char>(data[pos])))
            ++pos;
        if (pos >= end || data[pos] == '\0')
            break;

        const char open = data[pos];
        const bool quoted = open == '"' || open == '{';
        const char stop = open == '{' ? '}' : (quoted ? '"' : ' ');
        if (quoted)
            ++pos;

        const qsizetype start = pos;
        bool escaped = false;
        for (;;) {
            while (pos < end && data[pos] != stop)
                ++pos;
            // A backslash right before the closing byte (never the opening
            // byte itself) keeps the group open.
            if (quoted && pos < end && pos > start && data[pos - 1] == '\\') {
                escaped = true;
                ++pos;
                continue;
            }
            break;
        }

        QByteArray token = ba.mid(start, pos - start).trimmed();
        if (escaped) {
            if (open == '{')
                token.replace(QByteArrayLiteral("\\{"), QByteArrayLiteral("{"))
                    .replace(QByteArrayLiteral("\\}"), QByteArrayLiteral("}"));
            else
                token.replace(QByteArrayLiteral("\\\""), QByteArrayLiteral("\""));
        }
        tokens.append(token);
        pos += 1;
    }
    return tokens;
}

} // namespace ZORV
