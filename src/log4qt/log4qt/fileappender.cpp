// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/fileappender.h"

#include "fileutil_p.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Log4Qt {

namespace Internal {

int openLogFile(const QString& fileName, bool append, qint64* size, QString* error)
{
    const QFileInfo info(fileName);
    const QString directory = info.absolutePath();
    if (!QDir().mkpath(directory)) {
        *error = QStringLiteral("cannot open log file '%1': cannot create directory '%2'").arg(fileName, directory);
        return -1;
    }
    const QByteArray path = QFile::encodeName(fileName);
    // Always O_APPEND: an appender being replaced may still write after its
    // successor truncated the same file, and must not leave a hole in it.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND | (append ? 0 : O_TRUNC);
    int fd;
    do {
        fd = ::open(path.constData(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = QStringLiteral("cannot open log file '%1' for writing: %2")
                     .arg(fileName, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("cannot open log file '%1' for writing: it is a directory").arg(fileName);
        return -1;
    }
    *size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    return fd;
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
    qint64 size = 0;
    QString error;
    const int fd = Internal::openLogFile(mFileName, mAppendFile, &size, &error);
    if (fd < 0) {
        setErrorString(error);
        return false;
    }
    {
        QMutexLocker nameLocker(&mOpenGuard);
        mOpenFileName = mFileName;
    }
    openWriter(fd, true, size, true);
    return true;
}

void FileAppender::closeFile()
{
    closeWriter();
}

bool FileAppender::openFileLocked(const QString& fileName, bool append)
{
    qint64 size = 0;
    QString error;
    const int fd = Internal::openLogFile(fileName, append, &size, &error);
    if (fd < 0) {
        setErrorString(error);
        reportError(error);
        return false;
    }
    openWriterLocked(fd, true, size, true);
    return true;
}

QString FileAppender::openFileName() const
{
    QMutexLocker locker(&mOpenGuard);
    return mOpenFileName;
}

} // namespace Log4Qt
