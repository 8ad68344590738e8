// Copyright (c) ZORV framework developers. All rights reserved.
//
// Internal: the buffered output of WriterAppender and the process-wide list
// of outputs that is flushed once a second and at exit. Not installed.
#pragma once

#include <QStringConverter>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>


namespace Log4Qt {
class WriterAppender;
}

namespace Log4Qt::Internal {

/// A mutex that spins briefly before it sleeps: the critical sections of the
/// write path are a copy into the buffer, far shorter than a sleep and a
/// wake-up. Spinning reads the lock word (no writes while it is taken), and
/// the futex is touched only when a thread really waits (Drepper's "mutex 3").
class SpinMutex {
public:
    void lock()
    {
        int expected = 0;
        if (mState.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        lockSlow();
    }
    bool try_lock()
    {
        int expected = 0;
        return mState.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock()
    {
        if (mState.exchange(0, std::memory_order_release) == 2)
            wake();
    }

private:
    void lockSlow();
    void wake();

    std::atomic<int> mState { 0 }; // 0 free, 1 locked, 2 locked with sleepers
};

class WriterSink {
public:
    explicit WriterSink(WriterAppender* owner);
    ~WriterSink();

    /// A full buffer handed over for writing outside the buffer lock, in order:
    /// ioMutex is held until it is written.
    struct PendingWrite {
        WriterSink* sink = nullptr;
        std::unique_lock<std::mutex> io;
        int fd = -1;
        size_t size = 0;
        ~PendingWrite();
    };

    /// Copies @p size bytes into the buffer. When the buffer is full it is
    /// swapped with the spare one and handed to @p pending, to be written after
    /// the buffer lock is released (by PendingWrite's destructor).
    void appendLocked(const char* data, size_t size, PendingWrite* pending = nullptr);
    /// Writes the buffer out now (after any write in progress).
    void flushLocked();
    /// Writes @p size bytes to @p fd; reports the first failure. Needs ioMutex.
    void writeAll(int fd, const char* data, size_t size);
    /// Writes the buffer out and closes the output (if owned), with ioMutex
    /// taken so that no hand-over still writes to it.
    void closeLocked();

    // Read by every logging thread outside the lock, written rarely: a cache
    // line of their own, apart from the lock word and the buffer state that
    // the lock holder writes.
    alignas(64) WriterAppender* const owner;
    std::atomic<bool> immediateFlush { true };
    std::atomic<int> encoding { int(QStringConverter::Utf8) };

    alignas(64) SpinMutex mutex;
    // Guarded by mutex.
    int fd = -1;
    bool ownsFd = false;
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<char[]> spare; // being written by a PendingWrite, or free
    size_t capacity = 0;
    size_t used = 0;
    qint64 size = 0;
    std::atomic<bool> dirty { false };
    std::atomic<bool> writeErrorReported { false };

    alignas(64) std::mutex ioMutex; // held while a buffer is written; taken after mutex
};

/// Adds and removes outputs of the process-wide list.
void registerSink(WriterSink* sink);
void unregisterSink(WriterSink* sink);
/// Starts the thread that flushes dirty outputs once a second (once).
void ensureFlusher();
/// True once the process is exiting: outputs then write every event at once.
bool processExiting();
void flushAllSinks();

} // namespace Log4Qt::Internal
