// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/varia/listappender.h"

namespace Log4Qt {

ListAppender::ListAppender(QObject* parent)
    : AppenderSkeleton(false, parent)
    , mMaxCount(0)
    , mConfiguratorList(false)
{ }

ListAppender::~ListAppender() = default;

int ListAppender::maxCount() const
{
    QMutexLocker locker(&mListGuard);
    return mMaxCount;
}

void ListAppender::setMaxCount(int maxCount)
{
    QMutexLocker locker(&mListGuard);
    mMaxCount = qMax(0, maxCount);
    if (mMaxCount > 0 && mList.size() > mMaxCount)
        mList.remove(0, mList.size() - mMaxCount);
}

QList<LoggingEvent> ListAppender::list() const
{
    QMutexLocker locker(&mListGuard);
    return mList;
}

QList<LoggingEvent> ListAppender::clearList()
{
    QMutexLocker locker(&mListGuard);
    QList<LoggingEvent> result;
    result.swap(mList);
    return result;
}

void ListAppender::append(const LoggingEvent& event)
{
    QMutexLocker locker(&mListGuard);
    mList.append(event);
    if (mMaxCount > 0 && mList.size() > mMaxCount)
        mList.removeFirst();
}

} // namespace Log4Qt
