// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/log4qt.h"
#include "log4qt/writerappender.h"

namespace Log4Qt {

namespace Internal {
class FileNameLock;
struct FileAppenderAccess;
} // namespace Internal

/// Writes to a file. Options: File (required; a relative name is made
/// absolute against the working directory when the file is opened, and the
/// output stays there when the program changes its directory; in a file that
/// PropertyConfigurator::configureAndWatch() reads, also at a re-read, it is
/// relative to the working directory in which the watch began; file() keeps
/// the name as given), AppendFile
/// (default false: truncate when opening; writes always go to the end of the
/// file), BufferedIo (accepted; buffering follows ImmediateFlush).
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
    /// Opens the regular file @p fileName for writing as the output, with the
    /// write lock held (anything else at the name is refused). On failure the
    /// output stays as it was and false is returned, with the reason in
    /// @p error, or (without @p error) in errorString() and on standard error.
    bool openFileLocked(const QString& fileName, bool append, QString* error = nullptr);
    /// The name of the file that is open (usable with the write lock held).
    QString openFileName() const;
    /// file() made absolute as the open makes it (see File); false with
    /// errorString() set when that cannot be done.
    bool absoluteFile(QString* fileName);
    /// With the write lock held, for a report of a failed roll-over: where
    /// the lines go. The output's name quoted while its file is at that name
    /// (or nothing else can be told); else where that file went
    /// ("'<path>' (moved away from '<name>')"), or that it was moved away or
    /// deleted.
    QString outputPlaceLocked() const;

    enum class FileAtName {
        Output, ///< the name still holds the output's file: @p lock holds it
        Switched, ///< it held another file or none: the output is now that one
        NotRegular, ///< the output is no regular file (a device, a FIFO): it never rolls over
        Failed ///< @p error says why; the output is unchanged
    };
    /// Before a roll-over, with the write lock held. Other processes may log
    /// into the same file and roll it over (a child made by fork(), another
    /// program): the file at the output's name is locked against their
    /// roll-overs (an advisory lock of a descriptor of its own, so a child
    /// that shares the log file's descriptor is locked out too; another
    /// holder is waited for at most a second), and the output is checked to
    /// be still that file. When it is, @p lock holds it, *@p size is its real
    /// size (all processes' lines) and the caller may roll it over until
    /// @p lock is destroyed. When the name holds another file (another process
    /// rolled the file over) or none (it was deleted or moved away), the output
    /// goes on in the file at the name, opened for appending: no roll-over.
    /// Only a regular file is switched to: anything else at the name fails.
    FileAtName lockFileAtNameLocked(Internal::FileNameLock& lock, qint64* size, QString* error);
    /// With the write lock held and the file locked (lockFileAtNameLocked()):
    /// renames the output's file to @p backup (refusing to replace a file there
    /// when @p bKeepExisting) and opens a new one at its name for appending as
    /// the output. When the new file cannot be opened the rename is undone, so
    /// the output never stays on a backup's name. False with @p error set when
    /// a step fails; *@p loggingIn then names the file that stays the output.
    bool renameAndReopenLocked(const QString& backup, bool bKeepExisting, QString* error, QString* loggingIn);

private:
    Q_DISABLE_COPY(FileAppender)
    friend struct Internal::FileAppenderAccess;
    bool mAppendFile;
    bool mBufferedIo;
    QString mFileName;
    QByteArray mDirectoryOfRelativeName; // empty: the working directory of the open
};

} // namespace Log4Qt
