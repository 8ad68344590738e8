// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/appender.h"
#include "log4qt/level.h"
#include "log4qt/log4qt.h"
#include "log4qt/loggingevent.h"

#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>
#include <mutex>
#include <string>

namespace Log4Qt {

class LoggerRepository;
class Hierarchy;
namespace Internal {
struct LoggerAccess;
}

/// A named logger. Loggers are created only by the repository
/// (LogManager::logger(), LoggerRepository::logger()) and live until the
/// process ends; their names form a dotted hierarchy ("a.b" is the parent of
/// "a.b.c"), the root logger ("root") being the top.
///
/// Threads: every member may be called from any thread. Level, additivity and
/// the appender list may change while other threads log; an appender removed
/// while an event is being written stays alive until that write is done.
class LOG4QT_EXPORT Logger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool additivity READ additivity WRITE setAdditivity)
    Q_PROPERTY(Log4Qt::Level level READ level WRITE setLevel)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(Log4Qt::Logger* parentLogger READ parentLogger)

public:
    ~Logger() override;

    bool additivity() const { return mAdditivity.load(std::memory_order_relaxed); }
    void setAdditivity(bool additivity);

    QList<AppenderSharedPtr> appenders() const;
    /// The appender of that name, null when the logger has none.
    AppenderSharedPtr appender(const QString& name) const;
    void addAppender(const AppenderSharedPtr& appender);
    bool isAttached(const AppenderSharedPtr& appender) const;
    void removeAllAppenders();
    void removeAppender(const AppenderSharedPtr& appender);
    void removeAppender(const QString& name);

    /// The logger's own level; NULL (Level()) when it inherits.
    Level level() const { return Level(static_cast<Level::Value>(mLevel.load(std::memory_order_relaxed))); }
    /// Sets the own level; NULL makes the logger inherit. The root logger
    /// ignores NULL (it always has a level).
    virtual void setLevel(Level level);
    /// The own level, else that of the nearest ancestor that has one.
    Level effectiveLevel() const;

    LoggerRepository* loggerRepository() const;
    QString name() const { return mName; }
    /// The nearest existing ancestor; null for the root logger.
    Logger* parentLogger() const { return mParent.load(std::memory_order_acquire); }

    /// True when the repository threshold does not disable @p level and
    /// @p level is at or above the effective level.
    bool isEnabledFor(Level level) const;
    bool isTraceEnabled() const { return isEnabledFor(Level::TRACE_INT); }
    bool isDebugEnabled() const { return isEnabledFor(Level::DEBUG_INT); }
    bool isInfoEnabled() const { return isEnabledFor(Level::INFO_INT); }
    bool isWarnEnabled() const { return isEnabledFor(Level::WARN_INT); }
    bool isErrorEnabled() const { return isEnabledFor(Level::ERROR_INT); }
    bool isFatalEnabled() const { return isEnabledFor(Level::FATAL_INT); }

    /// Logs @p message at @p level when isEnabledFor(level).
    void log(Level level, const QString& message) const;
    /// Logs with a source location (texts are not copied, see MessageContext)
    /// when isEnabledFor(level): to this logger's appenders, then the
    /// parent's while additivity holds.
    void logWithLocation(Level level, const char* file, int line, const char* function, const QString& message) const;
    void trace(const QString& message) const { log(Level::TRACE_INT, message); }
    void debug(const QString& message) const { log(Level::DEBUG_INT, message); }
    void info(const QString& message) const { log(Level::INFO_INT, message); }
    void warn(const QString& message) const { log(Level::WARN_INT, message); }
    void error(const QString& message) const { log(Level::ERROR_INT, message); }
    void fatal(const QString& message) const { log(Level::FATAL_INT, message); }

    /// Hands @p event to the appenders without any level test.
    void forcedLog(const LoggingEvent& event) const { callAppenders(event); }
    void forcedLog(Level level, const QString& message) const;
    /// Hands @p event to this logger's appenders, then the parent's while
    /// additivity holds.
    void callAppenders(const LoggingEvent& event) const;

    static Logger* logger(const QString& name);
    static Logger* logger(const char* name);
    static Logger* rootLogger();

protected:
    Logger(LoggerRepository* loggerRepository, Level level, const QString& name, Logger* parent = nullptr);

private:
    Q_DISABLE_COPY(Logger)
    friend class Hierarchy;
    friend struct Internal::LoggerAccess;

    void setParentLogger(Logger* parent) { mParent.store(parent, std::memory_order_release); }
    /// In a child made by fork(), from the repository's handler.
    void renewInChild();

    const QString mName;
    const std::string mNameUtf8; // for the layouts, without touching mName's reference count
    LoggerRepository* const mLoggerRepository;
    std::atomic<int> mLevel;
    std::atomic<bool> mAdditivity;
    std::atomic<Logger*> mParent;
    // Writers change mAppenders under mAppenderGuard and publish an immutable
    // copy in mSnapshot, which the logging threads read without a lock (the
    // copies are reclaimed once no thread can still be reading them).
    // Recursive only so that a forked child knows the holder (see the fork
    // handlers): a program's Appender::name() may fork under it.
    mutable QRecursiveMutex mAppenderGuard;
    QList<AppenderSharedPtr> mAppenders;
    std::atomic<const QList<AppenderSharedPtr>*> mSnapshot;
    void publishAppenders();
    void replaceAppenders(const QList<AppenderSharedPtr>& appenders);
};

} // namespace Log4Qt
