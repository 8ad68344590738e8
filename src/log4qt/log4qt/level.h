// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/log4qt.h"

#include <QMetaType>
#include <QString>

namespace Log4Qt {

/// A logging level with Log4Qt's numeric values; a larger value is more severe.
/// NULL (0) means "no level" (a logger inheriting its parent's level, an
/// appender without threshold).
class LOG4QT_EXPORT Level
{
public:
    enum Value {
        NULL_INT = 0,
        ALL_INT = 32,
        TRACE_INT = 64,
        DEBUG_INT = 96,
        INFO_INT = 128,
        WARN_INT = 150,
        ERROR_INT = 182,
        FATAL_INT = 214,
        OFF_INT = 255
    };

    Level(Value value = NULL_INT)
        : mValue(value)
    { }

    int syslogEquivalent() const;
    int toInt() const { return mValue; }

    bool operator==(const Level& other) const { return mValue == other.mValue; }
    bool operator!=(const Level& other) const { return mValue != other.mValue; }
    bool operator<(const Level& other) const { return mValue < other.mValue; }
    bool operator<=(const Level& other) const { return mValue <= other.mValue; }
    bool operator>(const Level& other) const { return mValue > other.mValue; }
    bool operator>=(const Level& other) const { return mValue >= other.mValue; }

    /// NULL, ALL, TRACE, DEBUG, INFO, WARN, ERROR, FATAL or OFF; a value
    /// between the named ones gives its number.
    QString toString() const;
    /// The name as a static Latin-1 text ("NULL" .. "OFF"), null for other values.
    const char* name() const;

    /// The level of a name (trimmed, case-insensitive; "WARNING" is taken as
    /// WARN). An unknown name gives NULL and sets *ok to false.
    static Level fromString(const QString& level, bool* ok = nullptr);

private:
    int mValue;
};

} // namespace Log4Qt

Q_DECLARE_METATYPE(Log4Qt::Level)
Q_DECLARE_TYPEINFO(Log4Qt::Level, Q_PRIMITIVE_TYPE);
