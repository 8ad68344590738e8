// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/logger.h"

#include "log4qt/appender.h"
#include "log4qt/loggerrepository.h"
#include "log4qt/logmanager.h"
#include "forkhook_p.h"
#include "readguard_p.h"

#include <QSet>

namespace Log4Qt {

Logger::Logger(LoggerRepository* loggerRepository, Level level, const QString& name, Logger* parent)
    : QObject(nullptr)
    , mName(name)
    , mNameUtf8(name.toStdString())
    , mLoggerRepository(loggerRepository)
    , mLevel(level.toInt())
    , mAdditivity(true)
    , mParent(parent)
    , mSnapshot(nullptr)
{
    // The QObject name equals the logger name, so property-based tools see it too.
    setObjectName(name);
}

Logger::~Logger()
{
    // Only the current snapshot is freed here; replaced ones were retired to the reader guard when
    // they were swapped out.
    delete mSnapshot.load();
}

void Logger::setAdditivity(bool additivity)
{
    mAdditivity.store(additivity, std::memory_order_relaxed);
}

QList<AppenderSharedPtr> Logger::appenders() const
{
    QMutexLocker locker(&mAppenderGuard);
    return mAppenders;
}

AppenderSharedPtr Logger::appender(const QString& name) const
{
    QMutexLocker locker(&mAppenderGuard);
    for (const AppenderSharedPtr& appender : mAppenders) {
        if (appender->name() == name)
            return appender;
    }
    return AppenderSharedPtr();
}

void Logger::renewInChild()
{
    // When the guard was not held at the fork, mAppenders is whole and nothing is rebuilt.
    if (!Internal::renewIfHeld(mAppenderGuard))
        return;
    // A change was under way in a thread that vanished: the list may be half
    // changed and is left alone; the published copy is whole.
    const QList<AppenderSharedPtr>* published = mSnapshot.load(std::memory_order_acquire);
    // Placement new over the old list without destroying it, so the half-changed list is never
    // touched; with no snapshot (null) the rebuilt list is empty.
    new (&mAppenders) QList<AppenderSharedPtr>(published ? *published : QList<AppenderSharedPtr>());
}

void Logger::publishAppenders()
{
    // Called with mAppenderGuard held.
    const QList<AppenderSharedPtr>* copy = mAppenders.isEmpty() ? nullptr : new QList<AppenderSharedPtr>(mAppenders);
    const QList<AppenderSharedPtr>* old = mSnapshot.exchange(copy, std::memory_order_seq_cst);
    // The old copy is retired, not deleted, because a logging thread inside a ReadGuard may still
    // be iterating it.
    if (old)
        Internal::retire([old] { delete old; });
}

void Logger::addAppender(const AppenderSharedPtr& appender)
{
    if (!appender)
        return;
    QMutexLocker locker(&mAppenderGuard);
    // Adding an appender already attached does nothing; equality is by pointer.
    if (mAppenders.contains(appender))
        return;
    mAppenders.append(appender);
    publishAppenders();
}

void Logger::replaceAppenders(const QList<AppenderSharedPtr>& appenders)
{
    QList<AppenderSharedPtr> removed;
    {
        QMutexLocker locker(&mAppenderGuard);
        // The old list moves into removed, so its references die after the lock is released; e.g.
        // [A, null, A, B] becomes [A, B], order kept, nulls and repeats dropped.
        removed.swap(mAppenders);
        QSet<Appender*> listed; // a long list costs its length, not its square
        for (const AppenderSharedPtr& appender : appenders) {
            if (appender && !listed.contains(appender.data())) {
                listed.insert(appender.data());
                mAppenders.append(appender);
            }
        }
        publishAppenders();
    }
    // The references go here, outside the lock: a last reference deletes.
}

bool Logger::isAttached(const AppenderSharedPtr& appender) const
{
    QMutexLocker locker(&mAppenderGuard);
    return mAppenders.contains(appender);
}

void Logger::removeAllAppenders()
{
    QList<AppenderSharedPtr> removed;
    {
        QMutexLocker locker(&mAppenderGuard);
        removed.swap(mAppenders);
        publishAppenders();
    }
    // The references go here, outside the lock: a last reference deletes.
}

void Logger::removeAppender(const AppenderSharedPtr& appender)
{
    // The copy keeps the appender alive if the argument refers into mAppenders; being declared
    // before the locker, it is released last, outside the lock.
    AppenderSharedPtr keep = appender;
    QMutexLocker locker(&mAppenderGuard);
    mAppenders.removeAll(appender);
    publishAppenders();
    locker.unlock();
}

void Logger::removeAppender(const QString& name)
{
    QList<AppenderSharedPtr> removed;
    QMutexLocker locker(&mAppenderGuard);
    // Walking backwards keeps takeAt() from shifting the indices still to visit; removed, declared
    // before the locker, drops its references after the unlock.
    for (qsizetype i = mAppenders.size() - 1; i >= 0; --i) {
        if (mAppenders.at(i)->name() == name)
            removed.append(mAppenders.takeAt(i));
    }
    publishAppenders();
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
    // E.g. root DEBUG, "a" NULL, "a.b" WARN: "a.b.c" (NULL) gets WARN from "a.b".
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
    // The repository threshold is tested first: isDisabled() is true below it, whatever the
    // logger's own level.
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

void Logger::logWithLocation(
    Level level, const char* file, int line, const char* function, const QString& message) const
{
    if (!isEnabledFor(level))
        return;
    callAppenders(LoggingEvent(this, level, message, MessageContext(file, line, function)));
}

// No enabled test, unlike log().
void Logger::forcedLog(Level level, const QString& message) const
{
    callAppenders(LoggingEvent(this, level, message));
}

void Logger::callAppenders(const LoggingEvent& event) const
{
    // While the guard lives, no appender list this thread reads is freed, and
    // so none of its appenders, whatever a reconfiguration does meanwhile.
    Internal::ReadGuard guard;
    // Each logger's snapshot is loaded once; a change published mid-walk can show up for later
    // ancestors but not for a list already being iterated.
    for (const Logger* logger = this; logger; logger = logger->parentLogger()) {
        if (const QList<AppenderSharedPtr>* appenders = logger->mSnapshot.load(std::memory_order_acquire)) {
            for (const AppenderSharedPtr& appender : *appenders)
                appender->doAppend(event);
        }
        // Additivity is tested after the logger's own appenders ran, so a non-additive logger
        // still writes to its own and only stops the climb.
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
    // A char* name is taken as UTF-8.
    return LogManager::logger(QString::fromUtf8(name));
}

Logger* Logger::rootLogger()
{
    return LogManager::rootLogger();
}

} // namespace Log4Qt
