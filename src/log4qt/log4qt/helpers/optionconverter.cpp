// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/helpers/optionconverter.h"

#include "../forkhook_p.h"
#include "log4qt/consoleappender.h"
#include "log4qt/helpers/properties.h"

#include <QSet>

#include <limits>
#include <mutex>

namespace Log4Qt {

namespace {

// Qt holds a lock of its own around the environment, which its conversions
// to local time take too and which a child made by fork() does not get new:
// read under the lock that fork() takes, so that no thread of this library
// is inside it at a fork.
QString environmentVariable(const QString& name)
{
    const QByteArray variable = name.toLocal8Bit();
    std::lock_guard<Internal::BriefMutex> locker(Internal::systemLocksGuard());
    return qEnvironmentVariable(variable.constData());
}

// One substitution of a value: the references being expanded (a reference
// to one of them is a cycle and gives the empty text) and what is left of
// the budget for inserted text.
struct Substitution
{
    const Properties& properties;
    QSet<QString> active;
    qsizetype budget = OptionConverter::kMaxSubstitutedLength;
    QString refusal;
};

// Appends @p value with its references expanded to @p result; false (with
// the refusal set) when the references nest too deep or insert too much.
bool substituteInto(Substitution& s, const QString& value, int depth, QString& result, QString* error)
{
    const QLatin1String open("${");
    qsizetype pos = value.indexOf(open);
    if (pos < 0) {
        result += value;
        return true;
    }
    qsizetype from = 0;
    while (pos >= 0) {
        result += QStringView(value).mid(from, pos - from);
        const qsizetype close = value.indexOf(QLatin1Char('}'), pos + 2);
        if (close < 0) {
            if (error && error->isEmpty())
                *error = QStringLiteral("unterminated '${' in '%1'").arg(value);
            result += QStringView(value).mid(pos);
            return true;
        }
        const QString name = value.mid(pos + 2, close - pos - 2);
        if (!s.active.contains(name)) {
            const QString property = s.properties.property(name);
            const bool isProperty = !property.isNull();
            const QString inserted = isProperty ? property : environmentVariable(name);
            if (isProperty && depth >= OptionConverter::kMaxSubstitutionDepth) {
                s.refusal = QStringLiteral("references nest deeper than %1 levels (at '${%2}')")
                                .arg(OptionConverter::kMaxSubstitutionDepth)
                                .arg(name);
                return false;
            }
            // Every inserted text is paid for, each time, before it is
            // scanned: so is the work of references that expand to nothing.
            s.budget -= inserted.size();
            if (s.budget < 0) {
                s.refusal = QStringLiteral("references insert more than %1 characters (at '${%2}')")
                                .arg(OptionConverter::kMaxSubstitutedLength)
                                .arg(name);
                return false;
            }
            if (isProperty) {
                s.active.insert(name);
                const bool ok = substituteInto(s, inserted, depth + 1, result, error);
                s.active.remove(name);
                if (!ok)
                    return false;
            } else {
                result += inserted;
            }
        }
        from = close + 1;
        pos = value.indexOf(open, from);
    }
    result += QStringView(value).mid(from);
    return true;
}

} // namespace

QString OptionConverter::findAndSubst(const Properties& properties, const QString& key)
{
    const QString value = properties.property(key);
    if (value.isNull())
        return value;
    return substitute(properties, value);
}

QString OptionConverter::substitute(const Properties& properties, const QString& value, QString* error)
{
    Substitution substitution { properties, {}, kMaxSubstitutedLength, QString() };
    QString result;
    QString unterminated;
    if (!substituteInto(substitution, value, 0, result, &unterminated)) {
        if (error)
            *error = substitution.refusal;
        return value;
    }
    if (error && !unterminated.isEmpty())
        *error = unterminated;
    return result;
}

QString OptionConverter::classNameJavaToCpp(const QString& className)
{
    const QLatin1String javaPrefix("org.apache.log4j.");
    if (!className.startsWith(javaPrefix))
        return className;
    const QString rest = className.mid(javaPrefix.size());
    return QLatin1String("Log4Qt::") + rest.section(QLatin1Char('.'), -1);
}

namespace {
// Made at load, as every object of static storage that a forked child may use.
const QStringList kTrueValues { QStringLiteral("true"), QStringLiteral("1"), QStringLiteral("enabled"),
    QStringLiteral("yes"), QStringLiteral("on") };
const QStringList kFalseValues { QStringLiteral("false"), QStringLiteral("0"), QStringLiteral("disabled"),
    QStringLiteral("no"), QStringLiteral("off") };
} // namespace

bool OptionConverter::toBoolean(const QString& option, bool* ok)
{
    const QString value = option.trimmed().toLower();
    if (kTrueValues.contains(value)) {
        if (ok)
            *ok = true;
        return true;
    }
    if (ok)
        *ok = kFalseValues.contains(value);
    return false;
}

bool OptionConverter::toBoolean(const QString& option, bool defaultValue)
{
    bool ok = false;
    const bool value = toBoolean(option, &ok);
    return ok ? value : defaultValue;
}

qint64 OptionConverter::toFileSize(const QString& option, bool* ok)
{
    QString text = option.trimmed().toUpper();
    qint64 multiplier = 1;
    if (text.endsWith(QLatin1String("KB"))) {
        multiplier = 1024;
        text.chop(2);
    } else if (text.endsWith(QLatin1String("MB"))) {
        multiplier = 1024 * 1024;
        text.chop(2);
    } else if (text.endsWith(QLatin1String("GB"))) {
        multiplier = 1024 * 1024 * 1024;
        text.chop(2);
    }
    text = text.trimmed();
    bool converted = !text.isEmpty();
    for (QChar c : std::as_const(text))
        converted = converted && c.isDigit() && c.unicode() < 128;
    qint64 value = converted ? text.toLongLong(&converted) : 0;
    if (converted && value > std::numeric_limits<qint64>::max() / multiplier)
        converted = false;
    if (ok)
        *ok = converted;
    return converted ? value * multiplier : 0;
}

int OptionConverter::toInt(const QString& option, bool* ok)
{
    bool converted = false;
    const int value = option.trimmed().toInt(&converted);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

qint64 OptionConverter::toQInt64(const QString& option, bool* ok)
{
    bool converted = false;
    const qint64 value = option.trimmed().toLongLong(&converted);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

Level OptionConverter::toLevel(const QString& option, bool* ok)
{
    return Level::fromString(option, ok);
}

Level OptionConverter::toLevel(const QString& option, Level defaultValue)
{
    bool ok = false;
    const Level level = Level::fromString(option, &ok);
    return ok ? level : defaultValue;
}

int OptionConverter::toTarget(const QString& option, bool* ok)
{
    const QString value = option.trimmed();
    if (value.compare(QLatin1String("System.out"), Qt::CaseInsensitive) == 0
        || value.compare(QLatin1String("STDOUT_TARGET"), Qt::CaseInsensitive) == 0) {
        if (ok)
            *ok = true;
        return ConsoleAppender::STDOUT_TARGET;
    }
    if (value.compare(QLatin1String("System.err"), Qt::CaseInsensitive) == 0
        || value.compare(QLatin1String("STDERR_TARGET"), Qt::CaseInsensitive) == 0) {
        if (ok)
            *ok = true;
        return ConsoleAppender::STDERR_TARGET;
    }
    if (ok)
        *ok = false;
    return ConsoleAppender::STDOUT_TARGET;
}

} // namespace Log4Qt
