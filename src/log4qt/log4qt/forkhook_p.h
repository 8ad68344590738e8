// Copyright (c) ZORV framework developers. All rights reserved.
//
// Internal: how the locks of this library are made whole in a child made by
// fork(). Not installed.
//
// The child has only the forking thread: a lock that another thread held at
// the fork is never released there. Two kinds of lock are made new in it:
// - a BriefMutex guards process-wide data for a moment at a time; fork() takes
//   it, so the child finds the data whole;
// - a lock of an object, or one held for long (a configuration, a program's
//   format()), has a ForkHook: in the child the hook's function renews the
//   lock and leaves alone (rather than frees) what a vanished thread may have
//   been changing under it. The fork waits for none of these.
// The handlers of this module are installed when the library is loaded, before
// any other of its fork handlers: before a fork they run last (after the
// others took their locks), in the child first (so the others find the
// appenders' error guards usable).
#pragma once

#include <mutex>
#include <new>

namespace Log4Qt::Internal {

class ForkHook
{
public:
    using Function = void (*)(void* object);

    /// Calls @p renewInChild(@p object) in every child made by fork() while
    /// the hook exists. Declare the hook after the members the function
    /// touches, so that it exists only while they do.
    ForkHook(void* object, Function renewInChild);
    ~ForkHook();
    ForkHook(const ForkHook&) = delete;
    ForkHook& operator=(const ForkHook&) = delete;

private:
    friend struct ForkHooks;
    void* const mObject;
    const Function mRenew;
    ForkHook* mPrevious = nullptr;
    ForkHook* mNext = nullptr;
};

/// A lock of process-wide data that is held only while the data is read or
/// changed, never while waiting for another lock or calling code that may
/// (allocation excepted), and never by a thread that forks. For objects of
/// static storage duration: it is never forgotten.
class BriefMutex
{
public:
    BriefMutex();
    BriefMutex(const BriefMutex&) = delete;
    BriefMutex& operator=(const BriefMutex&) = delete;

    void lock() { mMutex.lock(); }
    void unlock() { mMutex.unlock(); }

private:
    friend struct ForkHooks;
    std::mutex mMutex;
    BriefMutex* mNext = nullptr;
};

/// In a child: makes @p mutex new when it was held at the fork (by a thread
/// that vanished, or by the forking thread itself, which is treated alike);
/// true then, and what it guards may be half changed.
template <class Mutex> bool renewIfHeld(Mutex& mutex)
{
    if (mutex.try_lock()) {
        mutex.unlock();
        return false;
    }
    new (&mutex) Mutex;
    return true;
}

/// Held around every conversion to local time in this library: glibc's time
/// zone lock and Qt's locks there are not made new in a child, so no thread
/// of this library may be inside them at a fork.
BriefMutex& localTimeGuard();

} // namespace Log4Qt::Internal
