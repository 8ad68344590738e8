// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/appenderskeleton.h"
#include "log4qt/log4qt.h"
#include "log4qt/loggingevent.h"

#include <QList>
#include <QRecursiveMutex>

#include <memory>
#include <mutex>

namespace Log4Qt {

namespace Internal {
class ForkHook;
}

/// Keeps the events it receives in a list (for tests and diagnostics).
/// maxCount > 0 keeps only the newest that many. Thread-safe.
class LOG4QT_EXPORT ListAppender : public AppenderSkeleton
{
    Q_OBJECT
    Q_PROPERTY(bool configuratorList READ configuratorList WRITE setConfiguratorList)
    Q_PROPERTY(int maxCount READ maxCount WRITE setMaxCount)

public:
    explicit ListAppender(QObject* parent = nullptr);
    ~ListAppender() override;

    bool requiresLayout() const override { return false; }
    bool configuratorList() const { return mConfiguratorList; }
    void setConfiguratorList(bool configuratorList) { mConfiguratorList = configuratorList; }
    int maxCount() const;
    void setMaxCount(int maxCount);

    QList<LoggingEvent> list() const;
    QList<LoggingEvent> clearList();

protected:
    void append(const LoggingEvent& event) override;

private:
    Q_DISABLE_COPY(ListAppender)
    static void renewInChild(void* appender);

    mutable QRecursiveMutex mListGuard; // recursive: a forked child knows the holder
    QList<LoggingEvent> mList;
    int mMaxCount;
    bool mConfiguratorList;
    const std::unique_ptr<Internal::ForkHook> mForkHook; // last: renews mListGuard
};

} // namespace Log4Qt
