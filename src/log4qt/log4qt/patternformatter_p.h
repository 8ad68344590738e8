// Copyright (c) ZORV framework developers. All rights reserved.
//
// Internal: the compiled conversion pattern of PatternLayout. Not installed.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "log4qt/logger.h"
#include "log4qt/loggingevent.h"
#include "logger_p.h"

namespace Log4Qt {
class LoggingEvent;
}

namespace Log4Qt::Internal {

struct EventAccess
{
    // Without the reference-count traffic of the accessors' copies.
    static const QString& message(const LoggingEvent& event) { return event.mMessage; }
    static const QString& threadName(const LoggingEvent& event) { return event.mThreadName; }
};

struct Converter
{
    enum Kind {
        Literal,
        LoggerName,
        Date,
        Message,
        LevelName,
        Relative,
        ThreadName,
        File,
        Line,
        Function,
        Location,
        NewLine
    };
    enum DateKind { Iso8601, Absolute, DateText, RelativeDate, QtFormat };

    Kind kind = Literal;
    std::string literal;
    bool leftAlign = false;
    int minWidth = 0;
    int maxWidth = 0; // 0: none
    int precision = 0; // %c{n}
    DateKind dateKind = Iso8601;
    QString dateFormat;
    quint64 cacheId = 0; // key of the per-thread date cache
};

struct CompiledPattern
{
    QString pattern;
    QString error;
    std::vector<Converter> converters;
    const CompiledPattern* previous = nullptr; // the one it replaced
};

/// A parsed pattern, formatting from any thread without a lock. Replacing the
/// pattern keeps the previous compiled forms until destruction, so a format
/// running in another thread never sees freed memory.
class PatternFormatter
{
public:
    explicit PatternFormatter(const QString& pattern);
    ~PatternFormatter();
    PatternFormatter(const PatternFormatter&) = delete;
    PatternFormatter& operator=(const PatternFormatter&) = delete;

    void setPattern(const QString& pattern);
    QString pattern() const;
    QString error() const;
    void format(const LoggingEvent& event, std::string& out) const;

    /// Parses @p pattern; on error sets @p error and returns false.
    static bool compile(const QString& pattern, std::vector<Converter>& converters, QString& error);

private:
    std::atomic<const CompiledPattern*> mCurrent;
};

} // namespace Log4Qt::Internal
