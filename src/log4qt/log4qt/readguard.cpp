// Copyright (c) ZORV framework developers. All rights reserved.
#include "readguard_p.h"

#include "forkhook_p.h"
#include "threadlocal_p.h"

#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>
#include <utility>
#include <vector>

namespace Log4Qt::Internal {

struct alignas(64) Slot
{
    std::atomic<unsigned long long> epoch { 0 }; // 0: not reading
    std::atomic<bool> inUse { false };
    int depth = 0; // touched only by the owning thread
    pthread_t owner {}; // while inUse
    Slot* next = nullptr;
};

namespace {

std::atomic<unsigned long long> gEpoch { 1 };
std::atomic<Slot*> gSlots { nullptr }; // append-only list, never freed

struct Retired
{
    unsigned long long epoch;
    std::function<void()> release;
};

struct RetireList
{
    std::mutex mutex;
    std::vector<Retired> items;
};

RetireList& retireList()
{
    static RetireList* const list = new RetireList; // never destroyed
    return *list;
}

// A child made by fork() has only the forking thread: the slots of the other
// threads would announce readings that never end, and synchronize() would
// wait for them for ever. The retire list is taken around the fork (it is
// held only briefly), so the child finds it whole.
void prepareFork()
{
    retireList().mutex.lock();
}

void parentAfterFork()
{
    retireList().mutex.unlock();
}

void childAfterFork()
{
    new (&retireList().mutex) std::mutex;
    const pthread_t self = pthread_self();
    for (Slot* slot = gSlots.load(std::memory_order_acquire); slot; slot = slot->next) {
        if (slot->inUse.load(std::memory_order_relaxed) && !pthread_equal(slot->owner, self)) {
            slot->epoch.store(0, std::memory_order_relaxed);
            slot->depth = 0;
            slot->inUse.store(false, std::memory_order_relaxed);
        }
    }
}

// At load (see forkhook_p.h).
const bool gInstalled
    = (retireList(), Internal::installForkHandlers(prepareFork, parentAfterFork, childAfterFork), true);

Slot* acquireSlot()
{
    (void)gInstalled;
    for (Slot* slot = gSlots.load(std::memory_order_acquire); slot; slot = slot->next) {
        bool expected = false;
        if (!slot->inUse.load(std::memory_order_relaxed)
            && slot->inUse.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            slot->owner = pthread_self();
            return slot;
        }
    }
    auto* slot = new Slot;
    slot->owner = pthread_self();
    slot->inUse.store(true, std::memory_order_relaxed);
    Slot* head = gSlots.load(std::memory_order_relaxed);
    do {
        slot->next = head;
    } while (!gSlots.compare_exchange_weak(head, slot, std::memory_order_release, std::memory_order_relaxed));
    return slot;
}

// The slot of the calling thread, given back when the thread ends.
struct ThreadSlot
{
    Slot* slot = acquireSlot();
    ~ThreadSlot()
    {
        slot->epoch.store(0, std::memory_order_release);
        slot->inUse.store(false, std::memory_order_release);
    }
};

Slot* threadSlot()
{
    return perThread<ThreadSlot>().slot;
}

} // namespace

ReadGuard::ReadGuard()
    : mSlot(threadSlot())
{
    if (mSlot->depth++ == 0) {
        // Acquire: a reader that sees an epoch advanced by synchronize() also
        // sees the data replaced before it (free on x86).
        mSlot->epoch.store(gEpoch.load(std::memory_order_acquire), std::memory_order_relaxed);
        // The announcement must be visible before the data is read (and a
        // writer that replaced the data must see it): a full fence.
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
}

ReadGuard::~ReadGuard()
{
    if (--mSlot->depth == 0)
        mSlot->epoch.store(0, std::memory_order_release);
}

void retire(std::function<void()> release)
{
    std::vector<std::function<void()>> ready;
    {
        RetireList& list = retireList();
        std::lock_guard<std::mutex> locker(list.mutex);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        list.items.push_back({ gEpoch.fetch_add(1, std::memory_order_seq_cst), std::move(release) });
        std::atomic_thread_fence(std::memory_order_seq_cst);
        unsigned long long oldest = ~0ULL;
        for (Slot* slot = gSlots.load(std::memory_order_acquire); slot; slot = slot->next) {
            const unsigned long long epoch = slot->epoch.load(std::memory_order_seq_cst);
            if (epoch != 0 && epoch < oldest)
                oldest = epoch;
        }
        for (auto it = list.items.begin(); it != list.items.end();) {
            if (it->epoch < oldest) {
                ready.push_back(std::move(it->release));
                it = list.items.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: releasing may delete appenders, which may log.
    for (auto& release : ready)
        release();
}

void synchronize()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const unsigned long long epoch = gEpoch.fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const Slot* const own = threadSlot();
    for (Slot* slot = gSlots.load(std::memory_order_acquire); slot; slot = slot->next) {
        if (slot == own)
            continue;
        // A reading that began after the increment sees the new data; one
        // that began before it (epoch up to the old value) is waited for.
        for (;;) {
            const unsigned long long current = slot->epoch.load(std::memory_order_seq_cst);
            if (current == 0 || current > epoch)
                break;
            std::this_thread::yield();
        }
    }
}

} // namespace Log4Qt::Internal
