// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/logger.h"

#include "log4qt/appender.h"
#include "log4qt/loggerrepository.h"
#include "log4qt/logmanager.h"

namespace Log4Qt {

Logger::Logger(LoggerRepository* loggerRepository, Level level, const QString& name, Logger* parent)
    : QObject(nullptr)
    , mName(name)
    , mLoggerRepository(loggerRepository)
    , mLevel(level.toInt())
    , mAdditivity(true)
    , mParent(parent)
    , mAppenderCount(0)
{
    setObjectName(name);
}

Logger::~Logger() = default;

void Logger::setAdditivity(bool additivity)
{
    mAdditivity.store(additivity, std::memory_order_relaxed);
}

QList<AppenderSharedPtr> Logger::appenders() const
{
    QReadLocker locker(&mAppenderGuard);
    return mAppenders;
}

AppenderSharedPtr Logger::appender(const QString& name) const
{
    QReadLocker locker(&mAppenderGuard);
    for (const AppenderSharedPtr& appender : mAppenders) {
        if (appender->name() == name)
            return appender;
    }
    return AppenderSharedPtr();
}

void Logger::addAppender(const AppenderSharedPtr& appender)
{
    if (!appender)
        return;
    QWriteLocker locker(&mAppenderGuard);
    if (mAppenders.contains(appender))
        return;
    mAppenders.append(appender);
    mAppenderCount.store(int(mAppenders.size()), std::memory_order_release);
}

bool Logger::isAttached(const AppenderSharedPtr& appender) const
{
    QReadLocker locker(&mAppenderGuard);
    return mAppenders.contains(appender);
}

void Logger::removeAllAppenders()
{
    QList<AppenderSharedPtr> removed;
    {
        QWriteLocker locker(&mAppenderGuard);
        removed.swap(mAppenders);
        mAppenderCount.store(0, std::memory_order_release);
    }
    // The references go here, outside the lock: a last reference deletes.
}

void Logger::removeAppender(const AppenderSharedPtr& appender)
{
    AppenderSharedPtr keep = appender;
    QWriteLocker locker(&mAppenderGuard);
    mAppenders.removeAll(appender);
    mAppenderCount.store(int(mAppenders.size()), std::memory_order_release);
}

void Logger::removeAppender(const QString& name)
{
    QList<AppenderSharedPtr> removed;
    QWriteLocker locker(&mAppenderGuard);
    for (qsizetype i = mAppenders.size() - 1; i >= 0; --i) {
        if (mAppenders.at(i)->name() == name)
            removed.append(mAppenders.takeAt(i));
    }
    mAppenderCount.store(int(mAppenders.size()), std::memory_order_release);
    locker.unlock();
}

void Logger::setLevel(Level level)
{
    if (level.toInt() == Level::NULL_INT && !parentLogger())
        return; // the root logger always has a level
    mLevel.store(level.toInt(), std::memory_order_relaxed);
}

Level Logger::effectiveLevel() const
{
    for (const Logger* logger = this; logger; logger = logger->parentLogger()) {
        const int level = logger->mLevel.load(std::memory_order_relaxed);
        if (level != Level::NULL_INT)
            return Level(static_cast<Level::Value>(level));
    }
    return Level(Level::DEBUG_INT);
}

LoggerRepository* Logger::loggerRepository() const
{
    return mLoggerRepository;
}

bool Logger::isEnabledFor(Level level) const
{
    if (mLoggerRepository && mLoggerRepository->isDisabled(level))
        return false;
    return level >= effectiveLevel();
}

void Logger::log(Level level, const QString& message) const
{
    if (!isEnabledFor(level))
        return;
    callAppenders(LoggingEvent(this, level, message));
}

void Logger::logWithLocation(Level level, const char* file, int line, const char* function, const QString& message) const
{
    if (!isEnabledFor(level))
        return;
    callAppenders(LoggingEvent(this, level, message, MessageContext(file, line, function)));
}

void Logger::forcedLog(Level level, const QString& message) const
{
    callAppenders(LoggingEvent(this, level, message));
}

void Logger::callAppenders(const LoggingEvent& event) const
{
    for (const Logger* logger = this; logger; logger = logger->parentLogger()) {
        if (logger->mAppenderCount.load(std::memory_order_acquire) > 0) {
            // A copy of the list keeps its appenders alive while they write,
            // whatever a reconfiguration does meanwhile.
            QList<AppenderSharedPtr> appenders;
            {
                QReadLocker locker(&logger->mAppenderGuard);
                appenders = logger->mAppenders;
            }
            for (const AppenderSharedPtr& appender : std::as_const(appenders))
                appender->doAppend(event);
        }
        if (!logger->additivity())
            break;
    }
}

Logger* Logger::logger(const QString& name)
{
    return LogManager::logger(name);
}

Logger* Logger::logger(const char* name)
{
    return LogManager::logger(QString::fromUtf8(name));
}

Logger* Logger::rootLogger()
{
    return LogManager::rootLogger();
}

} // namespace Log4Qt
