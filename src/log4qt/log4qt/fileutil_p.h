// Copyright (c) ZORV framework developers. All rights reserved.
//
// Internal file helpers of the file appenders. Not installed.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace Log4Qt {
class FileAppender;
}

namespace Log4Qt::Internal {

/// The text of errno value @p error (taken under the lock that fork() takes).
QString systemError(int error);

/// Reads the whole of @p fileName into @p content through system calls (a
/// name that begins with ':' through QFile: one of Qt's resources) and fills
/// @p status when given; false with @p error set when it cannot be read. Qt
/// would make the text of a failure with strerror() or its translations,
/// which take locks of glibc and Qt that a child made by fork() does not get
/// new; here it comes from systemError().
bool readWholeFile(const QString& fileName, QByteArray* content, QString* error, struct stat* status = nullptr);

/// The working directory, as the bytes that getcwd() gives; false when it
/// cannot be read.
bool currentDirectory(QByteArray* directory);

/// @p fileName made absolute against @p directory (its bytes; when empty, the
/// working directory), joined as text (Qt would read a name that begins with
/// ':' as a resource); unchanged when it is absolute already or the working
/// directory cannot be read. False with @p error set when the directory's
/// name is not valid UTF-8, which a QString cannot hold unchanged.
bool absoluteFileName(const QString& fileName, const QByteArray& directory, QString* absolute, QString* error);

/// open(2) of @p path for appending (creating it), with @p flags added; with
/// @p bRegularOnly anything but a regular file is refused and the open never
/// waits (for a FIFO's reader, say). Fills @p status; -1 with @p reason set.
int openForWriting(const QByteArray& path, int flags, bool bRegularOnly, struct stat* status, QString* reason);

/// Opens @p fileName for writing (appending or truncating), creating missing
/// directories; returns the descriptor and the current size, or -1 with
/// @p error set. With @p bRegularOnly anything but a regular file at the name
/// (a FIFO, a device, a directory) is refused, and the open never waits (for
/// a FIFO's reader, say).
int openLogFile(const QString& fileName, bool append, qint64* size, QString* error, bool bRegularOnly = false);

/// rename(2) that fails with EEXIST instead of replacing a file at @p target.
int renameNoReplace(const QByteArray& source, const QByteArray& target);

/// Whether @p a and @p b describe the same file.
inline bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// An exclusive advisory lock (flock) on the file at a name, through a
/// descriptor opened for it, released when the object goes.
class FileNameLock
{
public:
    enum Result {
        Locked, ///< the file at the name is locked (or the file system has no locks)
        NoFile, ///< nothing is at the name
        NotRegular, ///< something else than a regular file is at the name (status())
        Failed ///< see the error
    };

    FileNameLock() = default;
    ~FileNameLock();
    FileNameLock(const FileNameLock&) = delete;
    FileNameLock& operator=(const FileNameLock&) = delete;

    /// Locks the regular file at @p fileName, waiting at most @p waitMs for
    /// another holder; when the file at the name is replaced meanwhile
    /// (another process rolled it over), the new one is locked instead.
    /// Anything else at the name is not opened (a FIFO opened for reading would
    /// let a writer in, a device may act on an open).
    Result lock(const QString& fileName, int waitMs, QString* error);
    /// Of the locked file (or what is at the name, for NotRegular).
    const struct stat& status() const { return mStatus; }

private:
    int mFd = -1;
    struct stat mStatus
    {
    };
};

/// What the configurator needs of a file appender beyond its public interface.
struct FileAppenderAccess
{
    /// A relative file name of @p appender is made absolute against
    /// @p directory (bytes) rather than the working directory of the open.
    static void setDirectoryOfRelativeName(FileAppender* appender, const QByteArray& directory);
};

} // namespace Log4Qt::Internal
