// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/fileappender.h"

#include "fileutil_p.h"
#include "forkhook_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Log4Qt {

namespace Internal {

bool currentDirectory(QByteArray* directory)
{
    // getcwd() itself: Qt's current path warns on failure, and a warning may
    // be routed back into the logging.
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return false;
        buffer.resize(buffer.size() * 2);
    }
    *directory = QByteArray(buffer.data());
    return true;
}

bool absoluteFileName(const QString& fileName, const QByteArray& directory, QString* absolute, QString* error)
{
    *absolute = fileName;
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char('/')))
        return true;
    QByteArray base = directory;
    if (base.isEmpty() && !currentDirectory(&base))
        return true;
    const QByteArray path = base + (base.endsWith('/') ? "" : "/") + QFile::encodeName(fileName);
    const QString joined = QFile::decodeName(path);
    if (QFile::encodeName(joined) != path) {
        // Decoded, it would be another name: logging there would make a
        // directory of that other name.
        *error = QStringLiteral("'%1' is relative to the directory '%2', whose name is not valid UTF-8")
                     .arg(fileName, QFile::decodeName(base));
        return false;
    }
    *absolute = joined;
    return true;
}

int openForWriting(const QByteArray& path, int flags, bool bRegularOnly, struct stat* status, QString* reason)
{
    flags |= O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND;
    // Without a reader a FIFO's open would wait, or fail with ENXIO.
    if (bRegularOnly)
        flags |= O_NONBLOCK | O_NOCTTY;
    int fd;
    do {
        fd = ::open(path.constData(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (bRegularOnly && ::stat(path.constData(), status) == 0 && !S_ISREG(status->st_mode))
            *reason = QStringLiteral("it is not a regular file");
        else
            *reason = systemError(error);
        return -1;
    }
    if (::fstat(fd, status) != 0) {
        const int error = errno;
        ::close(fd);
        *reason = systemError(error);
        return -1;
    }
    if (S_ISDIR(status->st_mode) || (bRegularOnly && !S_ISREG(status->st_mode))) {
        // A FIFO with a reader (that may go, and a write then raise SIGPIPE),
        // a device: not a log file to switch to.
        ::close(fd);
        *reason = S_ISDIR(status->st_mode) ? QStringLiteral("it is a directory")
                                           : QStringLiteral("it is not a regular file");
        return -1;
    }
    if (bRegularOnly)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int openLogFile(const QString& fileName, bool append, qint64* size, QString* error, bool bRegularOnly)
{
    const QFileInfo info(fileName);
    const QString directory = info.absolutePath();
    if (!QDir().mkpath(directory)) {
        *error = QStringLiteral("cannot open log file '%1': cannot create directory '%2'").arg(fileName, directory);
        return -1;
    }
    // Always O_APPEND: an appender being replaced may still write after its
    // successor truncated the same file, and must not leave a hole in it.
    struct stat status;
    QString reason;
    const int fd = openForWriting(QFile::encodeName(fileName), append ? 0 : O_TRUNC, bRegularOnly, &status, &reason);
    if (fd < 0) {
        *error = QStringLiteral("cannot open log file '%1' for writing: %2").arg(fileName, reason);
        return -1;
    }
    *size = qint64(status.st_size);
    return fd;
}

QString systemError(int error)
{
    // strerror() takes glibc's locks of the message catalogs, which a child
    // made by fork() does not get new: under the lock that fork() takes.
    std::lock_guard<BriefMutex> locker(systemLocksGuard());
    return QString::fromLocal8Bit(std::strerror(error));
}

bool readWholeFile(const QString& fileName, QByteArray* content, QString* error, struct stat* status)
{
    content->clear();
    if (fileName.isEmpty()) {
        *error = QStringLiteral("No file name specified"); // as QFile says it
        return false;
    }
    if (fileName.startsWith(QLatin1Char(':'))) {
        QFile resource(fileName);
        if (!resource.open(QIODevice::ReadOnly)) {
            *error = resource.errorString();
            return false;
        }
        *content = resource.readAll();
        if (status)
            *status = {};
        return true;
    }
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
        const int reason = errno;
        ::close(fd);
        *error = systemError(reason);
        return false;
    }
    if (S_ISDIR(opened.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("file to open is a directory"); // as QFile says it
        return false;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            content->append(buffer, count);
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            const int reason = errno;
            ::close(fd);
            content->clear();
            *error = systemError(reason);
            return false;
        }
    }
    if (status && ::fstat(fd, status) != 0)
        *status = opened;
    ::close(fd);
    return true;
}

namespace {

// A roll-over of another process takes a few system calls; one that holds its
// lock longer is stuck (stopped, or on a file system that hangs).
bool lockWithin(int fd, int waitMs, bool* unsupported)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            // A file system without such locks: roll over as a single process would.
            *unsupported = true;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::usleep(1000);
    }
}
} // namespace

int renameNoReplace(const QByteArray& source, const QByteArray& target)
{
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system that cannot refuse by itself: checked first, which only
    // another process's roll-over, locked out here, could race.
    struct stat status;
    if (::lstat(target.constData(), &status) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(source.constData(), target.constData());
}

FileNameLock::~FileNameLock()
{
    if (mFd >= 0) {
        // Explicitly: a child forked meanwhile shares the descriptor, and a
        // close alone would leave the lock to its copy.
        ::flock(mFd, LOCK_UN);
        ::close(mFd);
    }
}

FileNameLock::Result FileNameLock::lock(const QString& fileName, int waitMs, QString* error)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Each pass that finds the file replaced under it (another process rolled
    // it over while this one waited) tries the new one; a name that changes
    // that often is given up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::stat(path.constData(), &mStatus) != 0) {
            if (errno == ENOENT)
                return NoFile;
            const int reason = errno;
            *error = QStringLiteral("cannot look at '%1' to lock it: %2").arg(fileName, systemError(reason));
            return Failed;
        }
        if (!S_ISREG(mStatus.st_mode))
            return NotRegular;
        // Read-only where possible: a lock needs no write access, and a file
        // that the administrator made read-only must still roll over.
        int fd;
        do {
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EACCES)
            fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT)
                return NoFile;
            const int reason = errno;
            *error = QStringLiteral("cannot open '%1' to lock it: %2").arg(fileName, systemError(reason));
            return Failed;
        }
        // Replaced since the look (a FIFO opened this way lets writers in
        // until it is closed, which is at once).
        if (::fstat(fd, &mStatus) == 0 && !S_ISREG(mStatus.st_mode)) {
            ::close(fd);
            return NotRegular;
        }
        bool unsupported = false;
        if (!lockWithin(fd, waitMs, &unsupported)) {
            ::close(fd);
            *error = QStringLiteral("'%1' is locked by another process for more than %2 ms").arg(fileName).arg(waitMs);
            return Failed;
        }
        struct stat atName;
        if (::fstat(fd, &mStatus) == 0 && ::stat(path.constData(), &atName) == 0 && sameFile(mStatus, atName)) {
            if (unsupported) {
                ::close(fd);
                return Locked;
            }
            mFd = fd;
            return Locked;
        }
        if (!unsupported)
            ::flock(fd, LOCK_UN);
        ::close(fd);
    }
    *error = QStringLiteral("'%1' was replaced at every try to lock it").arg(fileName);
    return Failed;
}

void FileAppenderAccess::setDirectoryOfRelativeName(FileAppender* appender, const QByteArray& directory)
{
    QMutexLocker locker(&appender->mObjectGuard);
    appender->mDirectoryOfRelativeName = directory;
}

} // namespace Internal

FileAppender::FileAppender(QObject* parent)
    : WriterAppender(parent)
    , mAppendFile(false)
    , mBufferedIo(true)
{ }

FileAppender::FileAppender(const LayoutSharedPtr& layout, const QString& fileName, QObject* parent)
    : FileAppender(layout, fileName, false, true, parent)
{ }

FileAppender::FileAppender(const LayoutSharedPtr& layout, const QString& fileName, bool append, QObject* parent)
    : FileAppender(layout, fileName, append, true, parent)
{ }

FileAppender::FileAppender(
    const LayoutSharedPtr& layout, const QString& fileName, bool append, bool buffered, QObject* parent)
    : WriterAppender(layout, parent)
    , mAppendFile(append)
    , mBufferedIo(buffered)
    , mFileName(fileName)
{ }

FileAppender::~FileAppender()
{
    close();
}

bool FileAppender::appendFile() const
{
    QMutexLocker locker(&mObjectGuard);
    return mAppendFile;
}

void FileAppender::setAppendFile(bool append)
{
    QMutexLocker locker(&mObjectGuard);
    mAppendFile = append;
}

bool FileAppender::bufferedIo() const
{
    QMutexLocker locker(&mObjectGuard);
    return mBufferedIo;
}

void FileAppender::setBufferedIo(bool buffered)
{
    QMutexLocker locker(&mObjectGuard);
    mBufferedIo = buffered;
}

QString FileAppender::file() const
{
    QMutexLocker locker(&mObjectGuard);
    return mFileName;
}

void FileAppender::setFile(const QString& fileName)
{
    QMutexLocker locker(&mObjectGuard);
    mFileName = fileName;
}

void FileAppender::activateOptions()
{
    QMutexLocker locker(&mObjectGuard);
    if (mFileName.isEmpty()) {
        setErrorString(QStringLiteral("no file is set (option File)"));
        setActive(false);
        return;
    }
    WriterAppender::activateOptions();
    if (!isActive())
        return;
    closeFile();
    if (!openFile())
        setActive(false);
}

void FileAppender::close()
{
    WriterAppender::close();
}

bool FileAppender::checkEntryConditions() const
{
    return WriterAppender::checkEntryConditions();
}

bool FileAppender::openFile()
{
    QMutexLocker locker(&mObjectGuard);
    // Absolute, so that a program that changes its directory (as daemon(3)
    // does) goes on in the file it opened: roll-overs, switches, backups and
    // forked children use this name.
    QString fileName;
    if (!absoluteFile(&fileName))
        return false;
    qint64 size = 0;
    QString error;
    const int fd = Internal::openLogFile(fileName, mAppendFile, &size, &error);
    if (fd < 0) {
        setErrorString(error);
        return false;
    }
    openWriter(fd, true, size, true, fileName);
    return true;
}

void FileAppender::closeFile()
{
    closeWriter();
}

bool FileAppender::openFileLocked(const QString& fileName, bool append, QString* error)
{
    qint64 size = 0;
    QString reason;
    const int fd = Internal::openLogFile(fileName, append, &size, &reason, true);
    if (fd < 0) {
        if (error) {
            *error = reason;
        } else {
            setErrorString(reason);
            reportError(reason);
        }
        return false;
    }
    openWriterLocked(fd, true, size, true, fileName);
    return true;
}

QString FileAppender::openFileName() const
{
    return outputFileNameLocked();
}

bool FileAppender::absoluteFile(QString* fileName)
{
    QMutexLocker locker(&mObjectGuard);
    QString error;
    if (Internal::absoluteFileName(mFileName, mDirectoryOfRelativeName, fileName, &error))
        return true;
    setErrorString(QStringLiteral("cannot open log file: ") + error);
    return false;
}

QString FileAppender::outputPlaceLocked() const
{
    const QString fileName = openFileName();
    const QString atName = QLatin1Char('\'') + fileName + QLatin1Char('\'');
    struct stat output;
    if (fileName.isEmpty() || ::fstat(outputDescriptorLocked(), &output) != 0)
        return atName;
    struct stat named;
    if (::stat(QFile::encodeName(fileName).constData(), &named) == 0) {
        if (Internal::sameFile(output, named))
            return atName;
    } else if (errno != ENOENT) {
        return atName; // nothing else can be told
    }
    if (output.st_nlink == 0)
        return QStringLiteral("the file deleted from '%1' (its lines are lost)").arg(fileName);
    // Where the kernel finds the output's file now (moved within its file
    // system: its new name).
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(outputDescriptorLocked());
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (length > 0 && length < target.size()) {
        target.truncate(length);
        struct stat there;
        if (::stat(target.constData(), &there) == 0 && Internal::sameFile(output, there))
            return QStringLiteral("'%1' (moved away from '%2')").arg(QFile::decodeName(target), fileName);
    }
    return QStringLiteral("the file moved away from '%1'").arg(fileName);
}

FileAppender::FileAtName FileAppender::lockFileAtNameLocked(Internal::FileNameLock& lock, qint64* size, QString* error)
{
    const QString fileName = openFileName();
    if (fileName.isEmpty()) {
        *error = QStringLiteral("no file is open");
        return FileAtName::Failed;
    }
    switch (lock.lock(fileName, 1000, error)) {
    case Internal::FileNameLock::Failed:
        return FileAtName::Failed;
    case Internal::FileNameLock::NotRegular: {
        struct stat output;
        if (::fstat(outputDescriptorLocked(), &output) == 0 && Internal::sameFile(output, lock.status()))
            return FileAtName::NotRegular;
        // Only a regular file is switched to; the output stays.
        *error = QStringLiteral("'%1' is not a regular file").arg(fileName);
        return FileAtName::Failed;
    }
    case Internal::FileNameLock::Locked: {
        struct stat output;
        if (::fstat(outputDescriptorLocked(), &output) == 0 && Internal::sameFile(output, lock.status())) {
            *size = qint64(lock.status().st_size);
            return FileAtName::Output;
        }
        break;
    }
    case Internal::FileNameLock::NoFile:
        break;
    }
    // Another process rolled the file over, or it was deleted or moved away:
    // rolling the output (no longer at the name) would move the other file;
    // the output goes on in the file at the name instead, made anew if need be.
    if (!openFileLocked(fileName, true, error))
        return FileAtName::Failed;
    return FileAtName::Switched;
}

bool FileAppender::renameAndReopenLocked(const QString& backup, bool bKeepExisting, QString* error, QString* loggingIn)
{
    const QString fileName = openFileName();
    *loggingIn = fileName;
    const QByteArray source = QFile::encodeName(fileName);
    const QByteArray target = QFile::encodeName(backup);
    const int renamed
        = bKeepExisting ? Internal::renameNoReplace(source, target) : ::rename(source.constData(), target.constData());
    if (renamed != 0) {
        const int reason = errno;
        *error = QStringLiteral("cannot rename '%1' to '%2': %3").arg(fileName, backup, Internal::systemError(reason));
        return false;
    }
    // The old file, now the backup, stays the output until the new one is
    // open: what is still buffered goes into it.
    QString openError;
    if (openFileLocked(fileName, true, &openError))
        return true;
    *error = openError;
    // Undone without replacing a file that another process made at the name
    // meanwhile: the next roll-over then goes on in that one.
    if (Internal::renameNoReplace(target, source) != 0) {
        const int reason = errno;
        *error += QStringLiteral("; cannot rename '%1' back to '%2': %3")
                      .arg(backup, fileName, Internal::systemError(reason));
        *loggingIn = backup;
    }
    return false;
}

} // namespace Log4Qt
