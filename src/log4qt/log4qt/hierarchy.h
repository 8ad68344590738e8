// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/log4qt.h"
#include "log4qt/loggerrepository.h"

#include <QHash>

#include <atomic>
#include <shared_mutex>

namespace Log4Qt {

/// The logger repository: loggers by dotted name, created on demand with
/// their parents (each ancestor with its full name, so a name of n parts
/// costs n loggers). Loggers are never deleted before the repository. All
/// members are thread-safe; in a child made by fork() the repository stays
/// usable whatever the parent's other threads were doing with it.
class LOG4QT_EXPORT Hierarchy : public LoggerRepository
{
public:
    Hierarchy();
    ~Hierarchy() override;

    bool exists(const QString& name) const override;
    Logger* logger(const QString& name) override;
    QList<Logger*> loggers() const override;
    Logger* rootLogger() const override { return mRootLogger; }
    Level threshold() const override;
    void setThreshold(Level level) override;
    void setThreshold(const QString& threshold) override;
    bool isDisabled(Level level) override { return level.toInt() < mThreshold.load(std::memory_order_relaxed); }
    void resetConfiguration() override;
    void shutdown() override;

private:
    Q_DISABLE_COPY(Hierarchy)
    Logger* createLogger(const QString& name);
    static void prepareFork();
    static void parentAfterFork();
    static void childAfterFork();

    mutable std::shared_mutex mObjectGuard;
    QHash<QString, Logger*> mLoggers;
    std::atomic<int> mThreshold;
    Logger* mRootLogger;
};

} // namespace Log4Qt
