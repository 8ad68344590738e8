// Copyright (c) ZORV framework developers. All rights reserved.
//
// Internal: per-thread objects that stay usable after the thread's
// thread_local destructors have run (static destructors and atexit handlers
// of the main thread may still log). Not installed.
#pragma once

namespace Log4Qt::Internal {

/// The calling thread's T (one per T and Tag). Deleted when the thread ends;
/// a use after that makes a new one, which is then kept.
template <class T, class Tag = T> T& perThread()
{
    // Trivially destructible, so still valid after thread_local destructors.
    thread_local T* object = nullptr;
    thread_local bool cleanupDone = false;
    if (object)
        return *object;
    object = new T;
    if (!cleanupDone) {
        struct Cleanup
        {
            ~Cleanup()
            {
                delete object;
                object = nullptr;
                cleanupDone = true;
            }
        };
        thread_local Cleanup cleanup;
        (void)cleanup;
    }
    return *object;
}

} // namespace Log4Qt::Internal
