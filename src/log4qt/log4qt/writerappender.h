// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/appenderskeleton.h"
#include "log4qt/log4qt.h"

#include <QStringConverter>

#include <memory>

namespace Log4Qt {

namespace Internal {
class WriterSink;
}

/// An appender that formats each event with its layout and writes the text to
/// an output (a file descriptor) through a buffer.
///
/// Formatting happens in the logging thread without a lock; only copying the
/// finished line into the buffer is serialised, so lines of many threads
/// arrive whole and each thread's lines in order. A thread that finds the
/// output taken keeps its lines in a batch of its own for a moment (at most
/// 16 KiB, 2 ms while it logs, 200 ms when it stops) and writes them in one
/// go; without contention lines are written in the order they were logged.
///
/// With immediateFlush (default true, as in Log4Qt) each event is written out
/// before doAppend() returns. Without it the buffer (256 KiB) is written when
/// it is full (the write itself outside the lock), every 200 ms, on every
/// FATAL event (with everything logged before it), before a file rolls over,
/// at close() and destruction, and at process exit (an atexit handler; from
/// then on every event is written at once, for static destructors that log).
/// A failed write is reported on standard error and in errorString(), once
/// until a write succeeds again; what it did not write counts as not written.
///
/// In a child made by fork() the buffer starts empty (the lines the parent
/// had buffered are the parent's to write) and the locks are new, so the
/// child's logging and its exit never wait for a thread of the parent; the
/// child writes its own lines to the output it had at the fork (the file that
/// was open, whatever the parent's roll-overs rename it to) and flushes them
/// at exit. It never rolls over (aboutToWrite() is not called): the files
/// are the parent's. fork() waits for a write or roll-over to a file under
/// way in another thread, so the child never gets a file output that was
/// being closed; it waits neither for a write to a pipe or terminal (which
/// may wait for its reader for ever) nor for the forking thread's own, so a
/// roll-over may fork to start a tool.
class LOG4QT_EXPORT WriterAppender : public AppenderSkeleton
{
    Q_OBJECT
    Q_PROPERTY(QStringConverter::Encoding encoding READ encoding WRITE setEncoding)
    Q_PROPERTY(bool immediateFlush READ immediateFlush WRITE setImmediateFlush)

public:
    explicit WriterAppender(QObject* parent = nullptr);
    explicit WriterAppender(const LayoutSharedPtr& layout, QObject* parent = nullptr);
    ~WriterAppender() override;

    bool requiresLayout() const override;
    /// The text encoding of the output; UTF-8 by default (System is UTF-8 too).
    QStringConverter::Encoding encoding() const;
    void setEncoding(QStringConverter::Encoding encoding);
    bool immediateFlush() const;
    void setImmediateFlush(bool immediateFlush);

    void activateOptions() override;
    void close() override;
    /// Writes what is buffered to the output now.
    void flush();

    /// Flushes every writer appender of the process (also run at exit).
    static void flushAll();

protected:
    void append(const LoggingEvent& event) override;
    bool checkEntryConditions() const override;

    /// Makes @p fd the output (taking ownership when @p ownsFd); @p currentSize
    /// is the size of what the output already holds. Writes the layout header
    /// when @p writeHeader.
    void openWriter(int fd, bool ownsFd, qint64 currentSize, bool writeHeader);
    /// Writes the footer, flushes and releases the output.
    void closeWriter();
    bool hasWriter() const;

    /// Called with the write lock held before @p bytes for an event at
    /// @p timeStamp go into the buffer; the rolling appenders roll over here.
    /// Not called in a child made by fork().
    virtual void aboutToWrite(qint64 timeStamp, qint64 bytes);
    /// Bytes in the output so far (the file size for a file), buffer
    /// included, failed writes not.
    qint64 writtenSize() const;
    /// With the write lock held: writes the buffer out, waits for writes in
    /// progress and returns the bytes that really reached the output.
    qint64 settledSizeLocked();
    /// With the write lock held (inside aboutToWrite): write the buffer out,
    /// release the output, and give it a new one.
    void flushLocked();
    void closeWriterLocked();
    void openWriterLocked(int fd, bool ownsFd, qint64 currentSize, bool writeHeader);

private:
    Q_DISABLE_COPY(WriterAppender)
    friend class Internal::WriterSink;
    std::unique_ptr<Internal::WriterSink> mSink;
};

} // namespace Log4Qt
