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
// Every fork handler of the library is installed, and every object of static
// storage that the handlers or a child need is made, when the library is
// loaded: a fork before that, or during a first use in another thread, would
// copy a half-made object or a lock held. This module's handlers come first:
// before a fork they run last (after the others took their locks), in the
// child first (so the others find the appenders' error guards usable).
#pragma once

#include <QRecursiveMutex>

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

/// In a child: makes @p mutex new when another thread held it at the fork
/// (that thread vanished); true then, and what it guards may be half changed.
/// A hold of the forking thread itself stays, with what it guards: that
/// thread goes on in the child and unlocks it. A QRecursiveMutex knows its
/// owner by pthread_self(), which the child keeps (glibc's recursive mutex
/// records the kernel's thread id, which the child does not).
inline bool renewIfHeld(QRecursiveMutex& mutex)
{
    if (mutex.tryLock()) {
        mutex.unlock();
        return false;
    }
    new (&mutex) QRecursiveMutex;
    return true;
}

/// Installs fork handlers of the library, after this module's own (see the
/// top); before a fork, handlers run in the reverse order of installation.
void installForkHandlers(void (*prepare)(), void (*parent)(), void (*child)());

/// Held around every call of this library into Qt or glibc that takes a
/// process-wide lock which a child made by fork() does not get new: every
/// conversion to local time (glibc's time zone lock; Qt's environment lock,
/// which its conversions take too), every read of the environment through Qt
/// and every strerror() (glibc's message catalogs). So no thread of this
/// library is inside one of those locks at a fork.
BriefMutex& systemLocksGuard();

} // namespace Log4Qt::Internal
