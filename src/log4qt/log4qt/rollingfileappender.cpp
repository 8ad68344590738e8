// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/rollingfileappender.h"

#include "fileutil_p.h"
#include "log4qt/helpers/optionconverter.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace Log4Qt {

RollingFileAppender::RollingFileAppender(QObject* parent)
    : FileAppender(parent)
    , mMaxBackupIndex(1)
    , mMaximumFileSize(10 * 1024 * 1024)
{ }

RollingFileAppender::RollingFileAppender(const LayoutSharedPtr& layout, const QString& fileName, QObject* parent)
    : FileAppender(layout, fileName, parent)
    , mMaxBackupIndex(1)
    , mMaximumFileSize(10 * 1024 * 1024)
{ }

RollingFileAppender::RollingFileAppender(
    const LayoutSharedPtr& layout, const QString& fileName, bool append, QObject* parent)
    : FileAppender(layout, fileName, append, parent)
    , mMaxBackupIndex(1)
    , mMaximumFileSize(10 * 1024 * 1024)
{ }

RollingFileAppender::~RollingFileAppender()
{
    close();
}

int RollingFileAppender::maxBackupIndex() const
{
    return mMaxBackupIndex.load(std::memory_order_relaxed);
}

void RollingFileAppender::setMaxBackupIndex(int maxBackupIndex)
{
    if (maxBackupIndex < 0) {
        setErrorString(QStringLiteral("invalid backup index %1 (expected 0 or more)").arg(maxBackupIndex));
        return;
    }
    mMaxBackupIndex.store(maxBackupIndex, std::memory_order_relaxed);
}

qint64 RollingFileAppender::maximumFileSize() const
{
    return mMaximumFileSize.load(std::memory_order_relaxed);
}

void RollingFileAppender::setMaximumFileSize(qint64 maximumFileSize)
{
    mMaximumFileSize.store(qMax<qint64>(1, maximumFileSize), std::memory_order_relaxed);
}

void RollingFileAppender::setMaxFileSize(const QString& maxFileSize)
{
    bool ok = false;
    const qint64 size = OptionConverter::toFileSize(maxFileSize, &ok);
    if (!ok || size <= 0) {
        setErrorString(
            QStringLiteral("invalid file size '%1' (expected bytes or a number with KB, MB or GB)").arg(maxFileSize));
        return;
    }
    setMaximumFileSize(size);
}

QString RollingFileAppender::maxFileSize() const
{
    return QString::number(maximumFileSize());
}

void RollingFileAppender::aboutToWrite(qint64 timeStamp, qint64 bytes)
{
    Q_UNUSED(timeStamp)
    qint64 limit = mMaximumFileSize.load(std::memory_order_relaxed);
    if (writtenSize() + bytes <= limit)
        return;
    // After a failed roll-over the next one waits for another maximum.
    limit = qMax(limit, mRetrySize);
    if (writtenSize() + bytes <= limit)
        return;
    // Only what reached the file counts: when writes fail (a full disk) the
    // file stops growing, and rolling it would push real backups out.
    const qint64 current = settledSizeLocked();
    if (current <= 0 || current + bytes <= limit)
        return;
    // Other processes may log into the file and roll it over as well: under
    // the lock, the output must still be the file at the name, and that file
    // (all processes' lines in it) past the limit.
    Internal::FileNameLock lock;
    qint64 realSize = 0;
    QString error;
    switch (lockFileAtNameLocked(lock, &realSize, &error)) {
    case FileAtName::Switched:
        // Counted from the size of the file it goes on in, which rolls at the
        // maximum again, whatever the wait after a failure in the old one.
        mRetrySize = 0;
        return;
    case FileAtName::Failed:
        // The output may no longer be at the name: moved away (with something
        // else put there), or deleted with no new file to be made.
        rollOverFailed(error, outputPlaceLocked());
        return;
    case FileAtName::NotRegular:
        setWrittenSizeLocked(0);
        return;
    case FileAtName::Output:
        break;
    }
    if (realSize <= 0 || realSize + bytes <= limit) {
        // Another process emptied it (a roll-over without backups).
        setWrittenSizeLocked(realSize);
        return;
    }
    rollOver();
}

namespace {
bool moveFile(const QString& from, const QString& to, QString* error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (std::rename(source.constData(), target.constData()) == 0)
        return true;
    const int reason = errno;
    *error = QStringLiteral("cannot rename '%1' to '%2': %3").arg(from, to, Internal::systemError(reason));
    return false;
}

bool removeFile(const QString& fileName, QString* error)
{
    const QByteArray path = QFile::encodeName(fileName);
    if (::unlink(path.constData()) == 0 || errno == ENOENT)
        return true;
    const int reason = errno;
    *error = QStringLiteral("cannot remove '%1': %2").arg(fileName, Internal::systemError(reason));
    return false;
}

QString quotedName(const QString& fileName)
{
    return QLatin1Char('\'') + fileName + QLatin1Char('\'');
}

QString backupName(const QString& fileName, int index)
{
    return fileName + QLatin1Char('.') + QString::number(index);
}

// Only the backups that exist are moved, so a roll-over costs what is there,
// not the configured maximum: x.log.1 up to the first missing index shift by
// one (the last moves into the gap), and the oldest is removed first when the
// run reaches the maximum; x.log.1 is free then. The first step that fails (a
// file of another user in a sticky directory, an immutable one) ends it before
// a later step would move a file over the one that stayed.
bool shiftBackups(const QString& fileName, int maxIndex, QString* error)
{
    int last = 0;
    while (last < maxIndex && QFile::exists(backupName(fileName, last + 1)))
        ++last;
    if (last == maxIndex) {
        if (!removeFile(backupName(fileName, maxIndex), error))
            return false;
        --last;
    }
    for (int i = last; i >= 1; --i) {
        if (!moveFile(backupName(fileName, i), backupName(fileName, i + 1), error))
            return false;
    }
    return true;
}
} // namespace

void RollingFileAppender::rollOver()
{
    const QString fileName = openFileName();
    if (fileName.isEmpty())
        return;
    const int maxIndex = mMaxBackupIndex.load(std::memory_order_relaxed);
    QString error;
    if (maxIndex == 0) {
        // Emptied in place: the descriptor stays the same, so a child forked
        // meanwhile and other processes appending to the file go on in it.
        if (truncateOutputLocked(&error))
            rollOverSucceeded();
        else
            rollOverFailed(error, quotedName(fileName));
        return;
    }
    QString loggingIn = fileName;
    // Nothing is overwritten when a step fails, and the file stays the
    // output: an oversized file is better than lost lines.
    if (shiftBackups(fileName, maxIndex, &error)
        && renameAndReopenLocked(backupName(fileName, 1), true, &error, &loggingIn))
        rollOverSucceeded();
    else
        rollOverFailed(error, quotedName(loggingIn));
}

void RollingFileAppender::rollOverFailed(const QString& error, const QString& place)
{
    // The next try waits until the file has grown by another maximum, not a
    // try at every line.
    mRetrySize = writtenSize() + maximumFileSize();
    if (mRollOverFailed)
        return;
    mRollOverFailed = true;
    const QString message
        = QStringLiteral("cannot roll over: %1; logging goes on in %2 until a roll-over succeeds").arg(error, place);
    mRollOverErrorMark = setErrorString(message);
    reportError(message);
}

void RollingFileAppender::rollOverSucceeded()
{
    mRetrySize = 0;
    if (!mRollOverFailed)
        return;
    mRollOverFailed = false;
    // The failure is over; an error set after its report stays.
    clearErrorStringSetAt(mRollOverErrorMark);
}

} // namespace Log4Qt
