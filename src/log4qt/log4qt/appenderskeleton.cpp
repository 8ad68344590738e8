// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/appenderskeleton.h"

#include "forkhook_p.h"
#include "log4qt/layout.h"
#include "log4qt/loggingevent.h"

#include <cstdio>

namespace Log4Qt {

Appender::Appender(QObject* parent)
    : QObject(parent)
{ }

Appender::~Appender() = default;

AppenderSkeleton::AppenderSkeleton(QObject* parent)
    : AppenderSkeleton(false, parent)
{ }

// The object starts inactive unless isActive is true; activateOptions() is what normally activates
// it. The hook is built from this object and renewInChild(), which gets the object back as void*.
AppenderSkeleton::AppenderSkeleton(bool isActive, QObject* parent)
    : Appender(parent)
    , mIsActive(isActive)
    , mIsClosed(false)
    , mThreshold(Level::NULL_INT)
    , mEntryErrorReported(false)
    , mLayoutRaw(nullptr)
    , mForkHook(std::make_unique<Internal::ForkHook>(this, &AppenderSkeleton::renewInChild))
{ }

AppenderSkeleton::AppenderSkeleton(bool isActive, const LayoutSharedPtr& layout, QObject* parent)
    : AppenderSkeleton(isActive, parent)
{
    // Called through the delegating constructor, so the layout passes the same locking and
    // raw-pointer store as any later change.
    setLayout(layout);
}

AppenderSkeleton::~AppenderSkeleton() = default;

void AppenderSkeleton::renewInChild(void* object)
{
    auto* appender = static_cast<AppenderSkeleton*>(object);
    Internal::renewIfHeld(appender->mObjectGuard);
    // When the error guard was not held at the fork, the texts are whole and are kept as they are.
    if (!Internal::renewIfHeld(appender->mErrorGuard))
        return;
    // A vanished thread may have been changing the texts: left alone rather
    // than freed. The name is kept unless it was being set.
    new (&appender->mErrorString) QString;
    // Raising the mark makes any mark handed out before the fork stale, so a later
    // clearErrorStringSetAt() with that mark does nothing.
    ++appender->mErrorMark;
    if (appender->mNameChanging.load(std::memory_order_relaxed)) {
        new (&appender->mName) QString;
        appender->mNameChanging.store(false, std::memory_order_relaxed);
    }
}

void AppenderSkeleton::activateOptions()
{
    QMutexLocker locker(&mObjectGuard);
    // With a layout required and none set, the reason goes to the error string and the appender
    // stays inactive. Otherwise it is reopened and the entry-error flag is reset, so the next drop
    // is reported once again.
    if (requiresLayout() && !currentLayout()) {
        setErrorString(QStringLiteral("the appender requires a layout and has none"));
        setActive(false);
        return;
    }
    setClosed(false);
    mEntryErrorReported.store(false, std::memory_order_relaxed);
    setActive(true);
}

void AppenderSkeleton::close()
{
    QMutexLocker locker(&mObjectGuard);
    setClosed(true);
    setActive(false);
}

void AppenderSkeleton::doAppend(const LoggingEvent& event)
{
    // The atomic threshold test comes first because it is the cheapest; append() runs only when
    // both tests pass.
    if (!isAsSevereAsThreshold(event.level()))
        return;
    if (!checkEntryConditions())
        return;
    append(event);
}

bool AppenderSkeleton::checkEntryConditions() const
{
    if (isClosed())
        return false; // a reconfiguration closed it while this event was under way
    if (!isActive()) {
        // exchange() lets exactly one thread report, once per activation.
        if (!mEntryErrorReported.exchange(true, std::memory_order_relaxed))
            reportError(QStringLiteral("events are dropped: the appender is not active (activateOptions() was not "
                                       "called or failed)"));
        return false;
    }
    if (requiresLayout() && !currentLayout()) {
        if (!mEntryErrorReported.exchange(true, std::memory_order_relaxed))
            reportError(QStringLiteral("events are dropped: the appender requires a layout and has none"));
        return false;
    }
    return true;
}

LayoutSharedPtr AppenderSkeleton::layout() const
{
    QMutexLocker locker(&mObjectGuard);
    return mLayout;
}

QString AppenderSkeleton::name() const
{
    QMutexLocker locker(&mErrorGuard);
    return mName;
}

void AppenderSkeleton::setLayout(const LayoutSharedPtr& layout)
{
    QMutexLocker locker(&mObjectGuard);
    if (layout == mLayout)
        return;
    if (mLayout)
        mRetiredLayouts.append(mLayout); // another thread may still be formatting with it
    mLayout = layout;
    // The raw pointer can be read without the mutex; mLayout or mRetiredLayouts keeps its object
    // alive.
    mLayoutRaw.store(layout.data(), std::memory_order_release);
}

void AppenderSkeleton::setName(const QString& name)
{
    // Locks are taken object guard first, then error guard; name() takes only the error guard.
    QMutexLocker locker(&mObjectGuard);
    setObjectName(name);
    QMutexLocker nameLocker(&mErrorGuard);
    // Marked for a child forked meanwhile, which sees memory as it was at
    // any instruction: a compiler barrier on both sides.
    mNameChanging.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mName = name;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mNameChanging.store(false, std::memory_order_relaxed);
}

void AppenderSkeleton::setThreshold(Level level)
{
    mThreshold.store(level.toInt(), std::memory_order_relaxed);
}

QString AppenderSkeleton::errorString() const
{
    QMutexLocker locker(&mErrorGuard);
    return mErrorString;
}

quint64 AppenderSkeleton::setErrorString(const QString& error)
{
    QMutexLocker locker(&mErrorGuard);
    mErrorString = error;
    // Returns the new mark. For example, if this call returns 5 and a later one raises the mark to
    // 6, clearErrorStringSetAt(5) leaves the newer text in place.
    return ++mErrorMark;
}

void AppenderSkeleton::clearErrorString()
{
    QMutexLocker locker(&mErrorGuard);
    mErrorString.clear();
    ++mErrorMark;
}

void AppenderSkeleton::clearErrorStringSetAt(quint64 mark)
{
    QMutexLocker locker(&mErrorGuard);
    if (mErrorMark != mark)
        return;
    mErrorString.clear();
    ++mErrorMark;
}

void AppenderSkeleton::reportError(const QString& message) const
{
    // Never through qWarning(): Qt's messages may be routed back into Log4Qt.
    const QByteArray text = QStringLiteral("log4qt: appender '%1': %2\n").arg(name(), message).toUtf8();
    // The text is written straight to stderr and flushed, so the report appears at once.
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

} // namespace Log4Qt
