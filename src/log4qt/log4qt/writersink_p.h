// Copyright (c) ZORV framework developers. All rights reserved.
//
// Internal: the buffered output of WriterAppender and the process-wide list
// of outputs that is flushed once a second and at exit. Not installed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/types.h>

namespace Log4Qt {
class WriterAppender;
}

namespace Log4Qt::Internal {

/// A mutex that spins briefly before it sleeps: the critical sections of the
/// write path are a copy into the buffer, far shorter than a sleep and a
/// wake-up. Spinning reads the lock word (no writes while it is taken), and
/// the futex is touched only when a thread really waits (Drepper's "mutex 3").
class SpinMutex
{
public:
    void lock()
    {
        int expected = 0;
        if (!mState.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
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

/// 1 while another thread's fork() runs its handlers and copies the process.
extern std::atomic<int> gForking;
void pauseWhileForkingSlow();
/// Called by a logging thread before it formats a line: while a fork is
/// being made, it pauses (for a moment at most; see the source).
inline void pauseWhileForking()
{
    if (gForking.load(std::memory_order_relaxed) != 0)
        pauseWhileForkingSlow();
}

/// Lines a thread could not write at once because another thread held the
/// output: kept in order as records (size, time stamp, bytes) and written in
/// one go, so that under contention the output lock changes hands once per
/// batch instead of once per line. Owned by the output.
struct Batch
{
    SpinMutex mutex; // taken by the owner thread and by drains; after the output's mutex
    std::unique_ptr<char[]> data;
    std::atomic<size_t> used { 0 }; // written under mutex; read without it by the owner
    qint64 firstTimeStamp = 0;
    bool orphaned = false; // the owner thread ended (guarded by batchesMutex)
};

/// The name of an output file, as text and as the bytes the system takes.
struct OutputName
{
    QString name;
    QByteArray encoded;
};

class WriterSink
{
public:
    explicit WriterSink(WriterAppender* owner);
    ~WriterSink();

    static constexpr size_t kBatchCapacity = 32 * 1024;
    static constexpr size_t kBatchDrainSize = 16 * 1024;
    static constexpr qint64 kBatchMaxAgeMs = 2;

    /// A full buffer handed over for writing outside the buffer lock, in order:
    /// ioMutex is held until it is written.
    struct PendingWrite
    {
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
    /// Writes a handed-over buffer now (before a rollover, which needs ioMutex).
    void completePending(PendingWrite* pending);
    /// Writes the buffer out now (after any write in progress).
    void flushLocked();
    /// Writes @p size bytes to @p fd; what does not reach it counts as
    /// unwritten. Reports the first failure after a success. Needs ioMutex.
    void writeAll(int fd, const char* data, size_t size);
    /// Writes the buffer out and closes the output (if owned), with ioMutex
    /// taken so that no hand-over still writes to it.
    void closeLocked();
    /// With mutex held: @p name (empty for none) becomes the output's name.
    void setOutputNameLocked(const QString& name);

    /// With mutex held: whether the owner's aboutToWrite() is called before
    /// a line goes in (a child made by fork() rolls over like any process).
    bool mayRollOver() const { return fd >= 0; }

    /// The calling thread's batch for this output (created on first use).
    Batch* threadBatch();
    /// With mutex held: moves the records of @p batch (of all batches) into
    /// the buffer, each after the owner's aboutToWrite() when @p checkRollOver.
    void drainLocked(Batch* batch, PendingWrite* pending, bool checkRollOver);
    void drainAllLocked(PendingWrite* pending, bool checkRollOver);

    /// In a child made by fork(), which has only the forking thread: drops
    /// what the parent had buffered (the parent writes it) and gives the
    /// output fresh locks and a new id. An output whose lock was held at the
    /// fork may have been in the middle of a change (a roll-over closing one
    /// file and opening the next): a file output is then opened anew at its
    /// name, for appending. Buffers and batches that a vanished thread may
    /// have been changing are left alone rather than freed.
    void resetInChild();
    /// Part of resetInChild() for an output named @p name.
    void checkFileInChild(const OutputName& name, bool bWhole);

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
    qint64 size = 0; // what the output holds, buffer included, as if every write succeeded
    std::atomic<qint64> unwritten { 0 }; // of size: bytes whose write failed (also outside mutex)
    std::atomic<bool> dirty { false };
    std::atomic<bool> writeErrorReported { false }; // until a write succeeds again

    bool draining = false;
    // The name of the file that is the output (none for a stream), for a
    // forked child that opens it anew. Replaced whole under mutex, never
    // changed in place: a child finds the old name or the new one, never a
    // half-written one.
    std::atomic<const OutputName*> outputName { nullptr };
    dev_t outputDevice = 0; // of the output's file, for the same child
    ino_t outputInode = 0;

    alignas(64) std::mutex ioMutex; // held while a buffer is written; taken after mutex

    quint64 id; // unique for the process, never reused (renewed in a forked child)
    size_t registryIndex = 0; // in the list of outputs (guarded by its mutex)
    std::mutex batchesMutex; // after mutex
    std::vector<std::unique_ptr<Batch>> batches;
    std::atomic<bool> batched { false }; // a batch may hold records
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
