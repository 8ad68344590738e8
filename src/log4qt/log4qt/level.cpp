// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/level.h"

namespace Log4Qt {

namespace {
struct LevelName
{
    int value;
    const char* name;
};
// Each value appears once, so name() finds at most one entry, and fromString() tries the names in
// this order before the "WARNING" alias.
constexpr LevelName kLevelNames[] = {
    { Level::NULL_INT, "NULL" },
    { Level::ALL_INT, "ALL" },
    { Level::TRACE_INT, "TRACE" },
    { Level::DEBUG_INT, "DEBUG" },
    { Level::INFO_INT, "INFO" },
    { Level::WARN_INT, "WARN" },
    { Level::ERROR_INT, "ERROR" },
    { Level::FATAL_INT, "FATAL" },
    { Level::OFF_INT, "OFF" },
};

// Registers Level with Qt's meta-type system during static initialisation, so the Q_PROPERTY level
// of Logger can carry it.
const int kMetaTypeRegistration = qRegisterMetaType<Log4Qt::Level>("Log4Qt::Level");
} // namespace

// Each branch takes a range, not just the named value: WARN (150) and an unnamed 160 both give 4,
// since 182 starts ERROR; TRACE, ALL and NULL all fall through to 7.
int Level::syslogEquivalent() const
{
    // The syslog severities log4j maps its levels to.
    if (mValue >= FATAL_INT)
        return 0;
    if (mValue >= ERROR_INT)
        return 3;
    if (mValue >= WARN_INT)
        return 4;
    if (mValue >= INFO_INT)
        return 6;
    return 7;
}

const char* Level::name() const
{
    for (const LevelName& entry : kLevelNames) {
        if (entry.value == mValue)
            return entry.name;
    }
    return nullptr;
}

QString Level::toString() const
{
    if (const char* text = name())
        return QString::fromLatin1(text);
    // An unnamed value such as 160 comes back as "160".
    return QString::number(mValue);
}

Level Level::fromString(const QString& level, bool* ok)
{
    (void)kMetaTypeRegistration;
    const QString name = level.trimmed();
    for (const LevelName& entry : kLevelNames) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            if (ok)
                *ok = true;
            return Level(static_cast<Value>(entry.value));
        }
    }
    if (name.compare(QLatin1String("WARNING"), Qt::CaseInsensitive) == 0) {
        if (ok)
            *ok = true;
        return Level(WARN_INT);
    }
    // "NULL" is a valid name that also yields NULL, so only *ok tells it apart from an unknown
    // name.
    if (ok)
        *ok = false;
    return Level(NULL_INT);
}

} // namespace Log4Qt
