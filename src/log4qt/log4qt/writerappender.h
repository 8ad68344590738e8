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
/// child writes its own lines to the output it had at the fork and flushes
/// them at exit, and a rolling file rolls over in it as in any process. fork()
/// waits for no output, so it never waits for a write to a pipe that nobody
/// reads, nor for a roll-over (which may itself fork to start a tool, in this
/// thread or while another thread forks). An output that another thread was
/// changing at the fork (a roll-over closing one file and opening the next)
/// is opened anew at its name in the child, for appending (a regular file
/// only). While a fork is being made, the other threads pause before their
/// next line (20 ms at most).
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
    /// when @p writeHeader. @p fileName names the file that @p fd is open on
    /// (empty for a stream): a child made by fork() in the middle of a change
    /// of the output opens it anew there.
    void openWriter(int fd, bool ownsFd, qint64 currentSize, bool writeHeader, const QString& fileName = QString());
    /// Writes the footer, flushes and releases the output.
    void closeWriter();
    bool hasWriter() const;

    /// Called with the write lock held before @p bytes for an event at
    /// @p timeStamp go into the buffer; the rolling appenders roll over here.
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
    void openWriterLocked(
        int fd, bool ownsFd, qint64 currentSize, bool writeHeader, const QString& fileName = QString());
    /// With the write lock held: the output's descriptor (-1 for none) and
    /// the name of its file (empty for none or a stream).
    int outputDescriptorLocked() const;
    QString outputFileNameLocked() const;
    /// With the write lock held: the output holds @p size bytes (the file's
    /// real size, with the lines of other processes), buffer not included.
    void setWrittenSizeLocked(qint64 size);
    /// With the write lock held: writes out what is buffered, empties the
    /// output file and writes the layout header; false with @p error set when
    /// the file cannot be truncated (the output is unchanged then).
    bool truncateOutputLocked(QString* error);

private:
    Q_DISABLE_COPY(WriterAppender)
    void writeHeaderLocked();
    friend class Internal::WriterSink;
    std::unique_ptr<Internal::WriterSink> mSink;
};

} // namespace Log4Qt
