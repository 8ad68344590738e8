// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/helpers/properties.h"

#include <QIODevice>
#include <QSet>
#include <QSettings>

namespace Log4Qt {

namespace {

// Only space, tab and form feed count as blanks; line breaks are handled by logicalLines().
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\f');
}

// Returns the value of one hex digit, either case, or -1 for any other character.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Splits the text into logical lines: continuation lines joined, their
// leading blanks dropped, comment and blank lines left out.
struct LogicalLine
{
    // The joined text, with continuation backslashes and the leading blanks of each physical line
    // removed.
    QString text;
    // The 1-based physical line on which this logical line began, used in error messages.
    int number;
};

// Physical lines end at "\n", "\r" or "\r\n", and leading blanks are stripped from each of them.
// For example, "a = 1\" followed by "   2" becomes "a = 12". The comment and blank test applies
// only at the start of a logical line, so a continuation line beginning with "#" is kept as text.
QList<LogicalLine> logicalLines(const QString& text)
{
    QList<LogicalLine> lines;
    QString current;
    int currentNumber = 0;
    bool continuing = false;
    int number = 0;
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
            ++end;
        QStringView line = QStringView(text).mid(pos, end - pos);
        ++number;
        // A lone "\r" or "\n" is skipped as one character, a "\r\n" pair as two, so each physical
        // line gets exactly one number.
        qsizetype next = end + 1; // \r\n counts as one break
        if (end + 1 < size && text.at(end) == QLatin1Char('\r') && text.at(end + 1) == QLatin1Char('\n'))
            next = end + 2;

        qsizetype start = 0;
        while (start < line.size() && isBlank(line.at(start)))
            ++start;
        line = line.mid(start);
        if (!continuing) {
            if (line.isEmpty() || line.at(0) == QLatin1Char('#') || line.at(0) == QLatin1Char('!')) {
                pos = next;
                continue;
            }
            currentNumber = number;
        }
        // An odd number of trailing backslashes continues the line.
        qsizetype backslashes = 0;
        // Two trailing backslashes are an escaped backslash and end the line, while three continue
        // it. An empty line met while continuing has none and ends the logical line.
        while (backslashes < line.size() && line.at(line.size() - 1 - backslashes) == QLatin1Char('\\'))
            ++backslashes;
        if (backslashes % 2 == 1) {
            // Only the last backslash is dropped; any earlier ones stay for unescape().
            current += line.left(line.size() - 1);
            continuing = true;
        } else {
            current += line;
            lines.append({ current, currentNumber });
            current.clear();
            continuing = false;
        }
        pos = next;
    }
    // A text that ends inside a continuation still yields its collected line, unless nothing was
    // collected.
    if (continuing && !current.isEmpty())
        lines.append({ current, currentNumber });
    return lines;
}

// Resolves the escapes of [begin, end) of @p line.
QString unescape(QStringView text, int lineNumber, QStringList* errors)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash that is the last character is kept literally.
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            result.append(c);
            continue;
        }
        const QChar e = text.at(++i);
        switch (e.unicode()) {
        case 't':
            result.append(QLatin1Char('\t'));
            break;
        case 'n':
            result.append(QLatin1Char('\n'));
            break;
        case 'r':
            result.append(QLatin1Char('\r'));
            break;
        case 'f':
            result.append(QLatin1Char('\f'));
            break;
        case 'u': {
            int value = 0;
            int digits = 0;
            while (digits < 4 && i + 1 < text.size() && hexValue(text.at(i + 1)) >= 0) {
                value = value * 16 + hexValue(text.at(++i));
                ++digits;
            }
            if (digits < 4) {
                if (errors)
                    errors->append(QStringLiteral("line %1: malformed \\uXXXX escape in '%2'")
                                       .arg(lineNumber)
                                       .arg(text.toString()));
                result.append(QLatin1String("\\u"));
                result.append(text.mid(i - digits + 1, digits));
            } else {
                // Four digits give exactly one UTF-16 unit, so a character outside the BMP needs
                // two consecutive escapes.
                result.append(QChar(char16_t(value)));
            }
            break;
        }
        default:
            result.append(e);
            break;
        }
    }
    return result;
}

} // namespace

// Searches own entries first, then each defaults object in turn. A null QString means the key is
// absent everywhere, which callers tell apart from a key set to the empty text.
QString Properties::property(const QString& key) const
{
    const auto it = constFind(key);
    if (it != constEnd())
        return it.value();
    if (mDefaultProperties)
        return mDefaultProperties->property(key);
    return QString();
}

QString Properties::property(const QString& key, const QString& defaultValue) const
{
    const QString value = property(key);
    return value.isNull() ? defaultValue : value;
}

// Own keys come first, then each defaults level's new keys, nearest level first. A key present at
// several levels is listed once.
QStringList Properties::propertyNames() const
{
    QStringList names = keys();
    QSet<QString> seen(names.cbegin(), names.cend());
    for (Properties* defaults = mDefaultProperties; defaults; defaults = defaults->mDefaultProperties) {
        for (auto it = defaults->constBegin(); it != defaults->constEnd(); ++it) {
            if (!seen.contains(it.key())) {
                seen.insert(it.key());
                names.append(it.key());
            }
        }
    }
    return names;
}

void Properties::load(QIODevice* device)
{
    load(device, nullptr);
}

// Opens the device read-only if needed and decodes all of its bytes as UTF-8. It returns true even
// when parse errors were added to errors, so the caller has to check that list separately.
bool Properties::load(QIODevice* device, QStringList* errors)
{
    if (!device)
        return false;
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly)) {
        if (errors)
            errors->append(QStringLiteral("cannot open the device: %1").arg(device->errorString()));
        return false;
    }
    if (!device->isReadable()) {
        if (errors)
            errors->append(QStringLiteral("the device is not readable"));
        return false;
    }
    const QByteArray data = device->readAll();
    load(QString::fromUtf8(data), errors);
    return true;
}

// A key ends at the first unescaped "=", ":" or blank, and a backslash skips the character after
// it, so "a\=b=c" gives key "a=b" and value "c".
void Properties::load(const QString& text, QStringList* errors)
{
    for (const LogicalLine& line : logicalLines(text)) {
        const QString& content = line.text;
        qsizetype keyEnd = 0;
        while (keyEnd < content.size()) {
            const QChar c = content.at(keyEnd);
            if (c == QLatin1Char('\\')) {
                // This can step past the end when the backslash is the last character, which is
                // why keyEnd is clamped just below.
                keyEnd += 2;
                continue;
            }
            if (c == QLatin1Char('=') || c == QLatin1Char(':') || isBlank(c))
                break;
            ++keyEnd;
        }
        keyEnd = qMin(keyEnd, content.size());
        qsizetype valueStart = keyEnd;
        while (valueStart < content.size() && isBlank(content.at(valueStart)))
            ++valueStart;
        // Only one separator is consumed, so "k = = x" gives the value "= x", and "k v" with no
        // separator gives "v".
        if (valueStart < content.size()
            && (content.at(valueStart) == QLatin1Char('=') || content.at(valueStart) == QLatin1Char(':'))) {
            ++valueStart;
            while (valueStart < content.size() && isBlank(content.at(valueStart)))
                ++valueStart;
        }
        const QString key = unescape(QStringView(content).left(keyEnd), line.number, errors);
        const QString value = unescape(QStringView(content).mid(valueStart), line.number, errors);
        insert(key, value);
    }
}

// Reads only the keys of the settings' current group; subgroups are not descended into.
void Properties::load(const QSettings& settings)
{
    const QStringList keys = settings.childKeys();
    for (const QString& key : keys) {
        const QVariant value = settings.value(key);
        // An INI value with commas comes back as a list.
        if (value.metaType().id() == QMetaType::QStringList)
            insert(key, value.toStringList().join(QLatin1String(", ")));
        else
            insert(key, value.toString());
    }
}

} // namespace Log4Qt
