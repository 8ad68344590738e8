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

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Log4Qt {
class WriterAppender;
}

namespace Log4Qt::Internal {

/// A mutex that spins briefly before it sleeps: the critical sections of the
/// write path are a copy into the buffer, shorter than a sleep and a wake-up.
class SpinMutex {
public:
    void lock()
    {
        for (int i = 0; i < 200; ++i) {
            if (mMutex.try_lock())
                return;
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#endif
        }
        mMutex.lock();
    }
    bool try_lock() { return mMutex.try_lock(); }
    void unlock() { mMutex.unlock(); }

private:
    std::mutex mMutex;
};

class WriterSink {
public:
    explicit WriterSink(WriterAppender* owner);
    ~WriterSink();

    /// Copies @p size bytes into the buffer (writing it out when full).
    void appendLocked(const char* data, size_t size);
    /// Writes the buffer out.
    void flushLocked();
    /// Writes @p size bytes to the output; reports the first failure.
    void writeAll(const char* data, size_t size);

    SpinMutex mutex;
    WriterAppender* const owner;
    int fd = -1;
    bool ownsFd = false;
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t used = 0;
    qint64 size = 0;
    bool writeErrorReported = false;
    std::atomic<bool> immediateFlush { true };
    std::atomic<bool> dirty { false };
    std::atomic<int> encoding { int(QStringConverter::Utf8) };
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
