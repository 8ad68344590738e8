// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/log4qt.h"
#include "log4qt/writerappender.h"

#include <mutex>

namespace Log4Qt {

/// Writes to a file. Options: File (required), AppendFile (default false:
/// truncate when opening; writes always go to the end of the file),
/// BufferedIo (accepted; buffering follows ImmediateFlush).
/// activateOptions() opens the file (creating missing directories); a file
/// that cannot be opened leaves the appender inactive with errorString() set,
/// reported once on standard error.
class LOG4QT_EXPORT FileAppender : public WriterAppender
{
    Q_OBJECT
    Q_PROPERTY(bool appendFile READ appendFile WRITE setAppendFile)
    Q_PROPERTY(bool bufferedIo READ bufferedIo WRITE setBufferedIo)
    Q_PROPERTY(QString file READ file WRITE setFile)

public:
    explicit FileAppender(QObject* parent = nullptr);
    FileAppender(const LayoutSharedPtr& layout, const QString& fileName, QObject* parent = nullptr);
    FileAppender(const LayoutSharedPtr& layout, const QString& fileName, bool append, QObject* parent = nullptr);
    FileAppender(
        const LayoutSharedPtr& layout, const QString& fileName, bool append, bool buffered, QObject* parent = nullptr);
    ~FileAppender() override;

    bool appendFile() const;
    void setAppendFile(bool append);
    bool bufferedIo() const;
    void setBufferedIo(bool buffered);
    QString file() const;
    void setFile(const QString& fileName);

    void activateOptions() override;
    void close() override;

protected:
    bool checkEntryConditions() const override;
    /// Opens file() (append or truncate) as the output; false with
    /// errorString() set on failure.
    virtual bool openFile();
    void closeFile();
    /// Opens @p fileName for writing as the output, with the write lock held.
    bool openFileLocked(const QString& fileName, bool append);
    /// The name of the file that is open (usable with the write lock held).
    QString openFileName() const;

private:
    Q_DISABLE_COPY(FileAppender)
    bool mAppendFile;
    bool mBufferedIo;
    QString mFileName;
    mutable std::mutex mOpenGuard; // leaf lock for mOpenFileName
    QString mOpenFileName;
};

} // namespace Log4Qt
