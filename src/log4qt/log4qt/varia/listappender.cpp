// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/varia/listappender.h"

#include "../forkhook_p.h"

namespace Log4Qt {

ListAppender::ListAppender(QObject* parent)
    : AppenderSkeleton(false, parent)
    , mMaxCount(0)
    , mConfiguratorList(false)
    , mForkHook(std::make_unique<Internal::ForkHook>(this, &ListAppender::renewInChild))
{ }

ListAppender::~ListAppender() = default;

void ListAppender::renewInChild(void* object)
{
    auto* appender = static_cast<ListAppender*>(object);
    // An event that a vanished thread was adding may have left the list half
    // changed: it is left alone, and the child's list starts empty.
    if (Internal::renewIfHeld(appender->mListGuard))
        new (&appender->mList) QList<LoggingEvent>;
}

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
