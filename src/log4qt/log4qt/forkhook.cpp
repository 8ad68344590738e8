// Copyright (c) ZORV framework developers. All rights reserved.
#include "forkhook_p.h"

#include <mutex>

#include <pthread.h>

namespace Log4Qt::Internal {

struct ForkHooks
{
    // Taken by fork() after the other handlers of this library took their
    // locks; its holders (a hook made or destroyed) wait for nothing.
    std::mutex guard;
    ForkHook* hooks = nullptr;
    BriefMutex* brief = nullptr; // append-only

    static ForkHooks& instance();
    static void prepare();
    static void parent();
    static void child();
};

ForkHooks& ForkHooks::instance()
{
    static ForkHooks* const hooks = [] {
        auto* created = new ForkHooks; // never destroyed: hooks of static objects outlive it otherwise
        pthread_atfork(&ForkHooks::prepare, &ForkHooks::parent, &ForkHooks::child);
        return created;
    }();
    return *hooks;
}

void ForkHooks::prepare()
{
    ForkHooks& all = instance();
    all.guard.lock();
    for (BriefMutex* mutex = all.brief; mutex; mutex = mutex->mNext)
        mutex->mMutex.lock();
}

void ForkHooks::parent()
{
    ForkHooks& all = instance();
    for (BriefMutex* mutex = all.brief; mutex; mutex = mutex->mNext)
        mutex->mMutex.unlock();
    all.guard.unlock();
}

void ForkHooks::child()
{
    ForkHooks& all = instance();
    for (BriefMutex* mutex = all.brief; mutex; mutex = mutex->mNext)
        new (&mutex->mMutex) std::mutex;
    for (ForkHook* hook = all.hooks; hook; hook = hook->mNext)
        hook->mRenew(hook->mObject);
    new (&all.guard) std::mutex;
}

void installForkHandlers(void (*prepare)(), void (*parent)(), void (*child)())
{
    ForkHooks::instance();
    pthread_atfork(prepare, parent, child);
}

namespace {
// Installed and made at load, ahead of the other handlers (see the header).
const bool gInstalled = (ForkHooks::instance(), systemLocksGuard(), true);
} // namespace

ForkHook::ForkHook(void* object, Function renewInChild)
    : mObject(object)
    , mRenew(renewInChild)
{
    (void)gInstalled;
    ForkHooks& all = ForkHooks::instance();
    std::lock_guard<std::mutex> locker(all.guard);
    mNext = all.hooks;
    if (mNext)
        mNext->mPrevious = this;
    all.hooks = this;
}

ForkHook::~ForkHook()
{
    ForkHooks& all = ForkHooks::instance();
    std::lock_guard<std::mutex> locker(all.guard);
    if (mPrevious)
        mPrevious->mNext = mNext;
    else
        all.hooks = mNext;
    if (mNext)
        mNext->mPrevious = mPrevious;
}

BriefMutex::BriefMutex()
{
    ForkHooks& all = ForkHooks::instance();
    std::lock_guard<std::mutex> locker(all.guard);
    mNext = all.brief;
    all.brief = this;
}

BriefMutex& systemLocksGuard()
{
    static BriefMutex* const guard = new BriefMutex; // never destroyed; made at load
    return *guard;
}

} // namespace Log4Qt::Internal
