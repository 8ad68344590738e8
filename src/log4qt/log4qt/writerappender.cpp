// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/writerappender.h"

#include "fileutil_p.h"
#include "forkhook_p.h"
#include "log4qt/layout.h"
#include "log4qt/loggingevent.h"
#include "threadlocal_p.h"
#include "utf8_p.h"
#include "writersink_p.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Log4Qt {

namespace Internal {

namespace {

constexpr size_t kBufferSize = 256 * 1024;

struct SinkRegistry
{
    std::mutex mutex;
    std::condition_variable wakeUp;
    // Changes of the list take listGuard too, a lock never held while writing:
    // fork() takes it, so that a child finds the list whole.
    SpinMutex listGuard;
    std::vector<WriterSink*> sinks;
    // What a forked child left unfreed because a vanished thread may have
    // been changing it (reachable, so no leak checker reports it).
    std::vector<void*> abandoned;
};

// Never destroyed: it must outlive every appender, also those that static
// destructors or the exit handler still touch.
SinkRegistry& registry()
{
    static SinkRegistry* const instance = new SinkRegistry;
    return *instance;
}

std::atomic<bool> gExiting { false };
std::atomic<bool> gFlusherStarted { false };

void flushRegisteredLocked(SinkRegistry& reg, bool onlyDirty)
{
    for (WriterSink* sink : reg.sinks) {
        if (onlyDirty && !sink->dirty.load(std::memory_order_relaxed) && !sink->batched.load(std::memory_order_relaxed))
            continue;
        std::lock_guard<SpinMutex> locker(sink->mutex);
        sink->batched.store(false, std::memory_order_relaxed);
        sink->drainAllLocked(nullptr, true);
        sink->flushLocked();
    }
}

std::atomic<quint64> gNextSinkId { 1 };

// The batches of the calling thread, by output id. When the thread ends its
// batches are marked orphaned (if their output still exists); the next drain
// writes and frees them.
struct BatchCache
{
    struct Entry
    {
        quint64 id = 0;
        Batch* batch = nullptr;
    };
    static constexpr int kEntries = 8;
    Entry entries[kEntries];
    int next = 0;

    ~BatchCache()
    {
        SinkRegistry& reg = registry();
        std::lock_guard<std::mutex> locker(reg.mutex);
        for (const Entry& entry : entries) {
            if (!entry.batch)
                continue;
            for (WriterSink* sink : reg.sinks) {
                if (sink->id == entry.id) {
                    std::lock_guard<std::mutex> batchesLocker(sink->batchesMutex);
                    entry.batch->orphaned = true;
                    sink->batched.store(true, std::memory_order_relaxed);
                }
            }
        }
    }
};

void exitHandler()
{
    // From here on every event is written at once: static destructors that
    // run after this handler may still log.
    gExiting.store(true, std::memory_order_release);
    SinkRegistry& reg = registry();
    std::lock_guard<std::mutex> locker(reg.mutex);
    flushRegisteredLocked(reg, false);
}

std::atomic<pthread_t> gForkingThread {};

} // namespace

// While a fork is being made the logging threads pause: the copy of the
// process then runs alone and soon (they would compete with it for the CPU
// and for the pages it copies), and fewer outputs are in the middle of a
// change when the child's copy is taken. The forking thread itself never
// pauses (fork handlers, its own or other libraries', may log), and the others
// only for a moment: a lock that such a thread holds, which another library's
// fork handler may want, is free again soon, and the fork never waits for
// them.
std::atomic<int> gForking { 0 };

void pauseWhileForkingSlow()
{
    if (::pthread_equal(gForkingThread.load(std::memory_order_relaxed), ::pthread_self()))
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (gForking.load(std::memory_order_acquire) != 0) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0))
            return;
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout { time_t(nanoseconds / 1000000000), long(nanoseconds % 1000000000) };
        ::syscall(SYS_futex, reinterpret_cast<int*>(&gForking), FUTEX_WAIT_PRIVATE, 1, &timeout, nullptr, 0);
    }
    // Woken one by one, each waking the next, rather than all at once when
    // the forking thread is about to go on.
    ::syscall(SYS_futex, reinterpret_cast<int*>(&gForking), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

namespace {

// A child made by fork() has only the forking thread. The locks that other
// threads held at that moment would stay taken for ever, and the buffers hold
// lines of the parent, which the parent writes itself: the child gives every
// output fresh locks and an empty buffer, and starts a flusher of its own.
// The fork waits for no output: any thread may fork while it holds one (a
// roll-over that starts a tool), and another thread's fork that waited for
// it would wait for ever, since glibc runs the handlers of one fork at a time.
// Only the list of outputs is held around the fork, which no thread holds
// while it forks; an output that was held is made whole in the child
// (resetInChild()).
void prepareFork()
{
    gForkingThread.store(::pthread_self(), std::memory_order_relaxed);
    gForking.store(1, std::memory_order_release);
    registry().listGuard.lock();
}

void parentAfterFork()
{
    registry().listGuard.unlock();
    gForking.store(0, std::memory_order_release);
    ::syscall(SYS_futex, reinterpret_cast<int*>(&gForking), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void childAfterFork()
{
    gForking.store(0, std::memory_order_relaxed);
    SinkRegistry& reg = registry();
    new (&reg.mutex) std::mutex;
    new (&reg.wakeUp) std::condition_variable;
    new (&reg.listGuard) SpinMutex;
    gFlusherStarted.store(false, std::memory_order_relaxed);
    for (WriterSink* sink : reg.sinks)
        sink->resetInChild();
}

void flusherLoop()
{
    SinkRegistry& reg = registry();
    std::unique_lock<std::mutex> locker(reg.mutex);
    for (;;) {
        reg.wakeUp.wait_for(locker, std::chrono::milliseconds(200));
        flushRegisteredLocked(reg, true);
    }
}

// Made and installed at load (see forkhook_p.h): a thread inside atexit() or
// pthread_atfork() at a fork would leave glibc's lock there held in the child,
// whose exit() waits for it.
const bool gInstalled = (registry(), std::atexit(exitHandler),
    Internal::installForkHandlers(prepareFork, parentAfterFork, childAfterFork), true);

} // namespace

void SpinMutex::lockSlow()
{
    // Spin on reads while the holder copies its line.
    for (int i = 0; i < 128; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (mState.load(std::memory_order_relaxed) == 0) {
            int expected = 0;
            if (mState.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
    }
    // Then sleep until woken; a thread woken while a fork is being made
    // pauses first, as before a new line, rather than write while it runs.
    for (;;) {
        pauseWhileForking();
        if (mState.exchange(2, std::memory_order_acquire) == 0)
            return;
        ::syscall(SYS_futex, reinterpret_cast<int*>(&mState), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
    }
}

void SpinMutex::wake()
{
    ::syscall(SYS_futex, reinterpret_cast<int*>(&mState), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

WriterSink::WriterSink(WriterAppender* ownerAppender)
    : owner(ownerAppender)
    , id(gNextSinkId.fetch_add(1))
{ }

Batch* WriterSink::threadBatch()
{
    BatchCache& cache = perThread<BatchCache>();
    for (const BatchCache::Entry& entry : cache.entries) {
        if (entry.id == id)
            return entry.batch;
    }
    auto created = std::make_unique<Batch>();
    created->data.reset(new char[kBatchCapacity]);
    Batch* batch = created.get();
    {
        std::lock_guard<std::mutex> locker(batchesMutex);
        batches.push_back(std::move(created));
    }
    BatchCache::Entry& slot = cache.entries[cache.next];
    cache.next = (cache.next + 1) % BatchCache::kEntries;
    if (slot.batch) {
        // Evicted: the batch is left to the drains, like one of an ended thread.
        SinkRegistry& reg = registry();
        std::lock_guard<std::mutex> locker(reg.mutex);
        for (WriterSink* sink : reg.sinks) {
            if (sink->id == slot.id) {
                std::lock_guard<std::mutex> batchesLocker(sink->batchesMutex);
                slot.batch->orphaned = true;
                sink->batched.store(true, std::memory_order_relaxed);
            }
        }
    }
    slot.id = id;
    slot.batch = batch;
    return batch;
}

namespace {
struct RecordHeader
{
    quint32 size;
    qint64 timeStamp;
};

// A rollover in aboutToWrite() closes the file, which would drain the batches
// into the old file unchecked; they stay for the new one.
struct DrainingScope
{
    explicit DrainingScope(bool& flag)
        : mFlag(flag)
        , mOld(flag)
    {
        mFlag = true;
    }
    ~DrainingScope() { mFlag = mOld; }
    bool& mFlag;
    bool mOld;
};
} // namespace

void WriterSink::drainLocked(Batch* batch, PendingWrite* pending, bool checkRollOver)
{
    // A rollover below closes the file, which drains all batches: not again
    // while this one is locked; the rest of it goes into the new file.
    DrainingScope scope(draining);
    std::lock_guard<SpinMutex> locker(batch->mutex);
    size_t offset = 0;
    const size_t used = batch->used.load(std::memory_order_relaxed);
    while (offset < used) {
        RecordHeader header;
        std::memcpy(&header, batch->data.get() + offset, sizeof header);
        offset += sizeof header;
        if (checkRollOver && mayRollOver()) {
            completePending(pending);
            owner->aboutToWrite(header.timeStamp, qint64(header.size));
        }
        if (fd >= 0)
            appendLocked(batch->data.get() + offset, header.size, pending);
        offset += header.size;
    }
    batch->used.store(0, std::memory_order_relaxed);
}

void WriterSink::drainAllLocked(PendingWrite* pending, bool checkRollOver)
{
    // A rollover during the drain closes the file, which drains again: the
    // outer drain goes on into the new file.
    if (draining)
        return;
    std::lock_guard<std::mutex> locker(batchesMutex);
    for (auto it = batches.begin(); it != batches.end();) {
        Batch* batch = it->get();
        if (batch->used.load(std::memory_order_relaxed) > 0) {
            drainLocked(batch, pending, checkRollOver);
            if (!dirty.load(std::memory_order_relaxed))
                dirty.store(true, std::memory_order_relaxed);
        }
        if (batch->orphaned)
            it = batches.erase(it);
        else
            ++it;
    }
}

WriterSink::~WriterSink()
{
    delete outputName.load(std::memory_order_relaxed);
}

void WriterSink::setOutputNameLocked(const QString& name)
{
    const OutputName* replacement = name.isEmpty() ? nullptr : new OutputName { name, QFile::encodeName(name) };
    delete outputName.exchange(replacement);
}

void WriterSink::resetInChild()
{
    std::vector<void*>& abandoned = registry().abandoned;
    // Free at the fork, the lock guarded nobody's change: the buffer is
    // whole. Held (by another thread, or by this one forking from a
    // roll-over), it may be half changed: the buffers are left alone rather
    // than freed.
    const bool bWhole = mutex.try_lock();
    if (bWhole) {
        size -= qint64(used);
    } else {
        abandoned.push_back(buffer.release());
        abandoned.push_back(spare.release());
        capacity = 0;
    }
    if (const OutputName* name = outputName.load(std::memory_order_relaxed))
        checkFileInChild(*name, bWhole);
    new (&mutex) SpinMutex;
    // A free lock means that nobody was changing what it guards.
    if (batchesMutex.try_lock()) {
        batches.clear();
        batchesMutex.unlock();
    } else {
        abandoned.push_back(new std::vector<std::unique_ptr<Batch>>(std::move(batches)));
        new (&batches) std::vector<std::unique_ptr<Batch>>;
        new (&batchesMutex) std::mutex;
    }
    new (&ioMutex) std::mutex;
    // The buffered lines are the parent's.
    used = 0;
    unwritten.store(0, std::memory_order_relaxed);
    dirty.store(false, std::memory_order_relaxed);
    batched.store(false, std::memory_order_relaxed);
    draining = false;
    // The forking thread's cached batches belong to the old id.
    id = gNextSinkId.fetch_add(1);
}

void WriterSink::checkFileInChild(const OutputName& name, bool bWhole)
{
    // The kernel copies the descriptors of a forking process before its
    // memory, and the other threads run on in between: a roll-over there can
    // close the descriptor that the child's memory still names, or open
    // another under that number. Only a descriptor that is still open for
    // appending on the output's file is kept; otherwise (also when a change
    // was under way and the output is none) the file is opened anew at its
    // name, for appending, never truncating. A descriptor given up that way
    // is left as it is (its number may be another file's now); it is closed
    // at exec().
    struct stat status;
    if (fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_APPEND) && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &status) == 0
            && status.st_dev == outputDevice && status.st_ino == outputInode) {
            size = qint64(status.st_size);
            return;
        }
    } else if (bWhole) {
        return; // closed: nothing was being changed
    }
    // Only a regular file, and without waiting: a FIFO put at the name would
    // hold the open (or, with a reader that goes, end the child by SIGPIPE).
    QString reason;
    const int reopened = openForWriting(name.encoded, 0, true, &status, &reason);
    fd = reopened;
    ownsFd = reopened >= 0;
    size = 0;
    if (reopened >= 0) {
        size = qint64(status.st_size);
        outputDevice = status.st_dev;
        outputInode = status.st_ino;
    } else {
        const QString message
            = QStringLiteral("cannot open log file '%1' anew in a forked child: %2; its lines there are lost")
                  .arg(name.name, reason);
        owner->setErrorString(message);
        owner->reportError(message);
    }
}

WriterSink::PendingWrite::~PendingWrite()
{
    if (sink && size > 0)
        sink->writeAll(fd, sink->spare.get(), size);
}

void WriterSink::appendLocked(const char* data, size_t count, PendingWrite* pending)
{
    size += qint64(count);
    if (!buffer) {
        buffer.reset(new char[kBufferSize]);
        capacity = kBufferSize;
    }
    if (used + count <= capacity) {
        std::memcpy(buffer.get() + used, data, count);
        used += count;
        return;
    }
    if (pending && !pending->sink && used > 0) {
        // Hand the full buffer over, to be written after the buffer lock is
        // released. A previous hand-over still writing the spare buffer is
        // waited for here (rare: filling a buffer takes far longer).
        pending->io = std::unique_lock<std::mutex>(ioMutex);
        if (!spare)
            spare.reset(new char[kBufferSize]);
        buffer.swap(spare);
        pending->sink = this;
        pending->fd = fd;
        pending->size = used;
        used = 0;
    } else {
        flushLocked();
    }
    if (count <= capacity) {
        std::memcpy(buffer.get() + used, data, count);
        used += count;
        return;
    }
    // A line longer than the buffer goes out directly, after what preceded it.
    if (pending && pending->sink) {
        writeAll(pending->fd, spare.get(), pending->size);
        pending->size = 0;
        writeAll(fd, data, count);
    } else {
        std::lock_guard<std::mutex> io(ioMutex);
        writeAll(fd, data, count);
    }
}

void WriterSink::completePending(PendingWrite* pending)
{
    if (!pending || !pending->sink)
        return;
    if (pending->size > 0)
        writeAll(pending->fd, spare.get(), pending->size);
    pending->size = 0;
    pending->sink = nullptr;
    if (pending->io.owns_lock())
        pending->io.unlock();
}

void WriterSink::flushLocked()
{
    dirty.store(false, std::memory_order_relaxed);
    if (used == 0)
        return;
    std::lock_guard<std::mutex> io(ioMutex);
    writeAll(fd, buffer.get(), used);
    used = 0;
}

void WriterSink::writeAll(int target, const char* data, size_t count)
{
    if (target < 0)
        return;
    while (count > 0) {
        const ssize_t written = ::write(target, data, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            // Not part of the file: a rolling appender must not count it.
            unwritten.fetch_add(qint64(count), std::memory_order_relaxed);
            if (!writeErrorReported.exchange(true)) {
                const QString message = QStringLiteral("cannot write: %1; lines are lost until writing succeeds again")
                                            .arg(systemError(error));
                owner->setErrorString(message);
                owner->reportError(message);
            }
            return;
        }
        data += written;
        count -= size_t(written);
    }
    if (writeErrorReported.load(std::memory_order_relaxed))
        writeErrorReported.store(false, std::memory_order_relaxed);
}

void WriterSink::closeLocked()
{
    drainAllLocked(nullptr, false);
    flushLocked();
    std::lock_guard<std::mutex> io(ioMutex);
    if (fd >= 0 && ownsFd && ::close(fd) != 0 && !writeErrorReported.exchange(true)) {
        const QString message = QStringLiteral("closing the output failed: %1").arg(Internal::systemError(errno));
        owner->setErrorString(message);
        owner->reportError(message);
    }
    fd = -1;
    ownsFd = false;
    size = 0;
}

void registerSink(WriterSink* sink)
{
    (void)gInstalled;
    SinkRegistry& reg = registry();
    std::lock_guard<std::mutex> locker(reg.mutex);
    {
        std::lock_guard<SpinMutex> listLocker(reg.listGuard);
        sink->registryIndex = reg.sinks.size();
        reg.sinks.push_back(sink);
    }
}

void unregisterSink(WriterSink* sink)
{
    SinkRegistry& reg = registry();
    std::lock_guard<std::mutex> locker(reg.mutex);
    std::lock_guard<SpinMutex> listLocker(reg.listGuard);
    // The last one takes its place: closing N appenders costs N, not N squared.
    WriterSink* last = reg.sinks.back();
    reg.sinks[sink->registryIndex] = last;
    last->registryIndex = sink->registryIndex;
    reg.sinks.pop_back();
}

void ensureFlusher()
{
    if (!gFlusherStarted.load(std::memory_order_relaxed) && !gFlusherStarted.exchange(true))
        std::thread(flusherLoop).detach();
}

bool processExiting()
{
    return gExiting.load(std::memory_order_acquire);
}

void flushAllSinks()
{
    SinkRegistry& reg = registry();
    std::lock_guard<std::mutex> locker(reg.mutex);
    flushRegisteredLocked(reg, false);
}

} // namespace Internal

using Internal::WriterSink;

WriterAppender::WriterAppender(QObject* parent)
    : AppenderSkeleton(false, parent)
    , mSink(std::make_unique<WriterSink>(this))
{
    Internal::registerSink(mSink.get());
}

WriterAppender::WriterAppender(const LayoutSharedPtr& layout, QObject* parent)
    : AppenderSkeleton(false, layout, parent)
    , mSink(std::make_unique<WriterSink>(this))
{
    Internal::registerSink(mSink.get());
}

WriterAppender::~WriterAppender()
{
    Internal::unregisterSink(mSink.get());
    closeWriter();
}

bool WriterAppender::requiresLayout() const
{
    return true;
}

QStringConverter::Encoding WriterAppender::encoding() const
{
    return QStringConverter::Encoding(mSink->encoding.load(std::memory_order_relaxed));
}

void WriterAppender::setEncoding(QStringConverter::Encoding encoding)
{
    mSink->encoding.store(int(encoding), std::memory_order_relaxed);
}

bool WriterAppender::immediateFlush() const
{
    return mSink->immediateFlush.load(std::memory_order_relaxed);
}

void WriterAppender::setImmediateFlush(bool immediateFlush)
{
    mSink->immediateFlush.store(immediateFlush, std::memory_order_relaxed);
    if (immediateFlush)
        flush();
}

void WriterAppender::activateOptions()
{
    AppenderSkeleton::activateOptions();
}

void WriterAppender::close()
{
    QMutexLocker locker(&mObjectGuard);
    if (isClosed())
        return;
    AppenderSkeleton::close();
    closeWriter();
}

void WriterAppender::flush()
{
    std::lock_guard<Internal::SpinMutex> locker(mSink->mutex);
    mSink->flushLocked();
}

void WriterAppender::flushAll()
{
    Internal::flushAllSinks();
}

bool WriterAppender::checkEntryConditions() const
{
    return AppenderSkeleton::checkEntryConditions();
}

namespace {
// The per-thread formatting buffer, with a guard for an event logged while
// this thread is formatting (a layout or a message handler that logs).
struct FormatBuffer
{
    std::string text;
    bool busy = false;
};
} // namespace

void WriterAppender::append(const LoggingEvent& event)
{
    Internal::pauseWhileForking();
    Layout* layout = currentLayout();
    if (!layout)
        return;
    FormatBuffer& threadBuffer = Internal::perThread<FormatBuffer>();
    std::string nestedText;
    const bool nested = threadBuffer.busy;
    std::string& text = nested ? nestedText : threadBuffer.text;
    threadBuffer.busy = true;
    struct Release
    {
        FormatBuffer& buffer;
        bool nested;
        ~Release()
        {
            if (!nested) {
                buffer.busy = false;
                if (buffer.text.capacity() > 1024 * 1024)
                    std::string().swap(buffer.text);
            }
        }
    } release { threadBuffer, nested };

    text.clear();
    layout->formatUtf8(event, text);

    const auto encodingValue = QStringConverter::Encoding(mSink->encoding.load(std::memory_order_relaxed));
    if (encodingValue != QStringConverter::Utf8 && encodingValue != QStringConverter::System) {
        QStringEncoder encoder(encodingValue);
        const QByteArray encoded = encoder.encode(QString::fromUtf8(text.data(), qsizetype(text.size())));
        text.assign(encoded.constData(), size_t(encoded.size()));
    }

    WriterSink& sink = *mSink;
    const qint64 timeStamp = event.timeStamp();
    const bool flushNow = sink.immediateFlush.load(std::memory_order_relaxed)
        || event.level().toInt() >= Level::FATAL_INT || Internal::processExiting();
    // Declared before the lock guards: a full buffer handed over inside the
    // critical section is written after the lock is released.
    WriterSink::PendingWrite pending;
    if (flushNow) {
        // Everything before this event goes out with it, the batches of all threads included.
        std::lock_guard<Internal::SpinMutex> locker(sink.mutex);
        sink.drainAllLocked(nullptr, true);
        if (sink.mayRollOver()) {
            Internal::DrainingScope scope(sink.draining);
            aboutToWrite(timeStamp, qint64(text.size()));
        }
        if (sink.fd >= 0)
            sink.appendLocked(text.data(), text.size());
        sink.flushLocked();
        return;
    }

    Internal::Batch* batch = sink.threadBatch();
    // Without a batch of its own waiting, a thread writes directly when the
    // output is free: lines keep their order across threads.
    if (batch->used.load(std::memory_order_relaxed) == 0 && sink.mutex.try_lock()) {
        std::lock_guard<Internal::SpinMutex> locker(sink.mutex, std::adopt_lock);
        if (sink.mayRollOver()) {
            Internal::DrainingScope scope(sink.draining);
            aboutToWrite(timeStamp, qint64(text.size()));
        }
        if (sink.fd < 0)
            return;
        sink.appendLocked(text.data(), text.size(), &pending);
        if (!sink.dirty.load(std::memory_order_relaxed))
            sink.dirty.store(true, std::memory_order_relaxed);
    } else {
        // Another thread writes: keep the line in this thread's batch, in
        // order, and write the batch when it is large or old enough.
        const Internal::RecordHeader header { quint32(text.size()), timeStamp };
        const size_t recordSize = sizeof header + text.size();
        bool drain = false;
        bool stored = false;
        {
            std::lock_guard<Internal::SpinMutex> locker(batch->mutex);
            const size_t used = batch->used.load(std::memory_order_relaxed);
            if (used + recordSize <= WriterSink::kBatchCapacity) {
                if (used == 0)
                    batch->firstTimeStamp = timeStamp;
                std::memcpy(batch->data.get() + used, &header, sizeof header);
                std::memcpy(batch->data.get() + used + sizeof header, text.data(), text.size());
                batch->used.store(used + recordSize, std::memory_order_relaxed);
                stored = true;
            }
            drain = !stored || batch->used.load(std::memory_order_relaxed) >= WriterSink::kBatchDrainSize
                || timeStamp - batch->firstTimeStamp >= WriterSink::kBatchMaxAgeMs;
        }
        if (!sink.batched.load(std::memory_order_relaxed))
            sink.batched.store(true, std::memory_order_relaxed);
        if (drain) {
            std::lock_guard<Internal::SpinMutex> locker(sink.mutex);
            sink.drainLocked(batch, &pending, true);
            if (!stored && sink.fd >= 0) {
                if (sink.mayRollOver()) {
                    sink.completePending(&pending);
                    Internal::DrainingScope scope(sink.draining);
                    aboutToWrite(timeStamp, qint64(text.size()));
                }
                if (sink.fd >= 0)
                    sink.appendLocked(text.data(), text.size(), &pending);
            }
            if (!sink.dirty.load(std::memory_order_relaxed))
                sink.dirty.store(true, std::memory_order_relaxed);
        }
    }
    Internal::ensureFlusher();
}

void WriterAppender::openWriter(int fd, bool ownsFd, qint64 currentSize, bool writeHeader, const QString& fileName)
{
    std::lock_guard<Internal::SpinMutex> locker(mSink->mutex);
    mSink->writeErrorReported.store(false);
    openWriterLocked(fd, ownsFd, currentSize, writeHeader, fileName);
}

void WriterAppender::closeWriter()
{
    std::lock_guard<Internal::SpinMutex> locker(mSink->mutex);
    closeWriterLocked();
}

bool WriterAppender::hasWriter() const
{
    std::lock_guard<Internal::SpinMutex> locker(mSink->mutex);
    return mSink->fd >= 0;
}

void WriterAppender::aboutToWrite(qint64 timeStamp, qint64 bytes)
{
    Q_UNUSED(timeStamp)
    Q_UNUSED(bytes)
}

qint64 WriterAppender::writtenSize() const
{
    return mSink->size - mSink->unwritten.load(std::memory_order_relaxed);
}

qint64 WriterAppender::settledSizeLocked()
{
    WriterSink& sink = *mSink;
    sink.flushLocked();
    // A buffer handed over to another thread may still be on its way.
    std::lock_guard<std::mutex> io(sink.ioMutex);
    return sink.size - sink.unwritten.load(std::memory_order_relaxed);
}

void WriterAppender::flushLocked()
{
    mSink->flushLocked();
}

void WriterAppender::closeWriterLocked()
{
    WriterSink& sink = *mSink;
    if (sink.fd < 0)
        return;
    sink.drainAllLocked(nullptr, true); // the batched lines belong to this output, before the footer
    if (Layout* layout = currentLayout()) {
        const QString footer = layout->footer();
        if (!footer.isEmpty()) {
            std::string text;
            Internal::appendUtf8(text, footer);
            sink.appendLocked(text.data(), text.size());
        }
    }
    sink.closeLocked();
}

void WriterAppender::openWriterLocked(
    int fd, bool ownsFd, qint64 currentSize, bool writeHeader, const QString& fileName)
{
    WriterSink& sink = *mSink;
    closeWriterLocked();
    sink.fd = fd;
    sink.ownsFd = ownsFd;
    sink.size = currentSize;
    sink.setOutputNameLocked(fd >= 0 ? fileName : QString());
    struct stat status;
    const bool bKnown = fd >= 0 && ::fstat(fd, &status) == 0;
    sink.outputDevice = bKnown ? status.st_dev : dev_t();
    sink.outputInode = bKnown ? status.st_ino : ino_t();
    sink.unwritten.store(0, std::memory_order_relaxed);
    if (writeHeader)
        writeHeaderLocked();
}

void WriterAppender::writeHeaderLocked()
{
    WriterSink& sink = *mSink;
    Layout* layout = currentLayout();
    if (!layout)
        return;
    const QString header = layout->header();
    if (header.isEmpty())
        return;
    std::string text;
    Internal::appendUtf8(text, header);
    sink.appendLocked(text.data(), text.size());
    if (sink.immediateFlush.load(std::memory_order_relaxed))
        sink.flushLocked();
}

int WriterAppender::outputDescriptorLocked() const
{
    return mSink->fd;
}

QString WriterAppender::outputFileNameLocked() const
{
    const Internal::OutputName* name = mSink->outputName.load(std::memory_order_relaxed);
    return name ? name->name : QString();
}

void WriterAppender::setWrittenSizeLocked(qint64 size)
{
    WriterSink& sink = *mSink;
    sink.size = size + qint64(sink.used);
    sink.unwritten.store(0, std::memory_order_relaxed);
}

bool WriterAppender::truncateOutputLocked(QString* error)
{
    WriterSink& sink = *mSink;
    if (sink.fd < 0)
        return false;
    // What is buffered, or still on its way in a hand-over, belongs to the
    // content that goes now.
    sink.flushLocked();
    {
        std::lock_guard<std::mutex> io(sink.ioMutex);
        int result;
        do {
            result = ::ftruncate(sink.fd, 0);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            *error = QStringLiteral("cannot truncate: %1").arg(Internal::systemError(errno));
            return false;
        }
    }
    sink.size = 0;
    sink.unwritten.store(0, std::memory_order_relaxed);
    writeHeaderLocked();
    return true;
}

} // namespace Log4Qt
