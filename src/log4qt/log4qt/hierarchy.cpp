// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/hierarchy.h"

#include "forkhook_p.h"
#include "log4qt/appender.h"
#include "log4qt/logger.h"
#include "readguard_p.h"

#include <QSet>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace Log4Qt {

namespace {
QString rootName()
{
    return QStringLiteral("root");
}

class RootLogger : public Logger
{
public:
    explicit RootLogger(LoggerRepository* repository)
        : Logger(repository, Level::DEBUG_INT, rootName(), nullptr)
    { }
};

// The repositories that exist, for the fork handlers.
struct Repositories
{
    std::mutex mutex;
    std::vector<Hierarchy*> all;
};

Repositories& repositories()
{
    static Repositories* const instance = new Repositories; // never destroyed
    return *instance;
}

std::once_flag gForkHandlersOnce;
} // namespace

// A child made by fork() has only the forking thread: a logger being created
// by another thread would be half made in it, and the lock that thread held
// taken for ever. The locks are taken around the fork (they are held only
// briefly, never while writing) and are new in the child, as are the loggers'
// appender guards.
void Hierarchy::prepareFork()
{
    Repositories& reg = repositories();
    reg.mutex.lock();
    for (Hierarchy* hierarchy : reg.all)
        hierarchy->mObjectGuard.lock();
}

void Hierarchy::parentAfterFork()
{
    Repositories& reg = repositories();
    for (Hierarchy* hierarchy : reg.all)
        hierarchy->mObjectGuard.unlock();
    reg.mutex.unlock();
}

void Hierarchy::childAfterFork()
{
    Repositories& reg = repositories();
    for (Hierarchy* hierarchy : reg.all) {
        new (&hierarchy->mObjectGuard) std::shared_mutex;
        // A logger's appender list changes under a lock of its own, which a
        // configuring thread may have held.
        hierarchy->mRootLogger->renewInChild();
        for (Logger* logger : std::as_const(hierarchy->mLoggers))
            logger->renewInChild();
    }
    new (&reg.mutex) std::mutex;
}

LoggerRepository::~LoggerRepository() = default;

Hierarchy::Hierarchy()
    : mThreshold(Level::NULL_INT)
    , mRootLogger(nullptr)
{
    mRootLogger = new RootLogger(this);
    // The first repository is LogManager's, made at load (see forkhook_p.h).
    std::call_once(gForkHandlersOnce, [] {
        repositories();
        Internal::installForkHandlers(&Hierarchy::prepareFork, &Hierarchy::parentAfterFork, &Hierarchy::childAfterFork);
    });
    Repositories& reg = repositories();
    std::lock_guard<std::mutex> locker(reg.mutex);
    reg.all.push_back(this);
}

Hierarchy::~Hierarchy()
{
    {
        Repositories& reg = repositories();
        std::lock_guard<std::mutex> locker(reg.mutex);
        reg.all.erase(std::remove(reg.all.begin(), reg.all.end(), this), reg.all.end());
    }
    shutdown();
    qDeleteAll(mLoggers);
    delete mRootLogger;
}

bool Hierarchy::exists(const QString& name) const
{
    if (name.isEmpty() || name == rootName())
        return true;
    std::shared_lock<std::shared_mutex> locker(mObjectGuard);
    return mLoggers.contains(name);
}

Logger* Hierarchy::logger(const QString& name)
{
    if (name.isEmpty() || name == rootName())
        return mRootLogger;
    {
        std::shared_lock<std::shared_mutex> locker(mObjectGuard);
        if (Logger* logger = mLoggers.value(name))
            return logger;
    }
    std::unique_lock<std::shared_mutex> locker(mObjectGuard);
    return createLogger(name);
}

Logger* Hierarchy::createLogger(const QString& name)
{
    if (name.isEmpty() || name == rootName())
        return mRootLogger;
    if (Logger* logger = mLoggers.value(name))
        return logger;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    Logger* parent = dot > 0 ? createLogger(name.left(dot)) : mRootLogger;
    auto* logger = new Logger(this, Level::NULL_INT, name, parent);
    mLoggers.insert(name, logger);
    return logger;
}

QList<Logger*> Hierarchy::loggers() const
{
    std::shared_lock<std::shared_mutex> locker(mObjectGuard);
    return mLoggers.values();
}

Level Hierarchy::threshold() const
{
    const int value = mThreshold.load(std::memory_order_relaxed);
    return Level(static_cast<Level::Value>(value == Level::NULL_INT ? int(Level::ALL_INT) : value));
}

void Hierarchy::setThreshold(Level level)
{
    mThreshold.store(level.toInt(), std::memory_order_relaxed);
}

void Hierarchy::setThreshold(const QString& threshold)
{
    bool ok = false;
    const Level level = Level::fromString(threshold, &ok);
    if (ok)
        setThreshold(level);
}

namespace {

// Takes every appender off the given loggers and closes each one once, after
// all loggers let go of it and the events already on their way to it are
// written; closing flushes what the appenders buffered.
void detachAndCloseAppenders(const QList<Logger*>& all)
{
    QList<AppenderSharedPtr> appenders;
    QSet<Appender*> seen;
    for (Logger* logger : all) {
        for (const AppenderSharedPtr& appender : logger->appenders()) {
            if (!seen.contains(appender.data())) {
                seen.insert(appender.data());
                appenders.append(appender);
            }
        }
        logger->removeAllAppenders();
    }
    Internal::synchronize();
    for (const AppenderSharedPtr& appender : std::as_const(appenders))
        appender->close();
}

} // namespace

void Hierarchy::resetConfiguration()
{
    QList<Logger*> all = loggers();
    all.prepend(mRootLogger);
    for (Logger* logger : std::as_const(all)) {
        if (logger != mRootLogger)
            logger->setLevel(Level::NULL_INT);
        logger->setAdditivity(true);
    }
    mRootLogger->setLevel(Level::DEBUG_INT);
    setThreshold(Level::NULL_INT);
    detachAndCloseAppenders(all);
}

void Hierarchy::shutdown()
{
    QList<Logger*> all = loggers();
    all.prepend(mRootLogger);
    detachAndCloseAppenders(all);
}

} // namespace Log4Qt
