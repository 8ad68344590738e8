// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/rollingfileappender.h"

#include "log4qt/helpers/optionconverter.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    const qint64 limit = mMaximumFileSize.load(std::memory_order_relaxed);
    if (writtenSize() + bytes <= limit)
        return;
    // Only what reached the file counts: when writes fail (a full disk) the
    // file stops growing, and rolling it would push real backups out.
    const qint64 current = settledSizeLocked();
    if (current > 0 && current + bytes > limit)
        rollOver();
}

namespace {
bool renameReplacing(const QString& from, const QString& to, QString* error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (std::rename(source.constData(), target.constData()) == 0)
        return true;
    *error
        = QStringLiteral("cannot rename '%1' to '%2': %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}
} // namespace

void RollingFileAppender::rollOver()
{
    const QString fileName = openFileName();
    if (fileName.isEmpty())
        return;
    // Everything buffered belongs to the file that is closed now.
    closeWriterLocked();
    const int maxIndex = mMaxBackupIndex.load(std::memory_order_relaxed);
    bool renamed = true;
    QString error;
    if (maxIndex > 0) {
        const auto backup
            = [&fileName](int index) -> QString { return fileName + QLatin1Char('.') + QString::number(index); };
        // Only the backups that exist are moved, so a roll-over costs what is
        // there, not the configured maximum: x.log.1 up to the first missing
        // index shift by one (the last moves into the gap), and the oldest
        // is removed when the run reaches the maximum.
        int last = 0;
        while (last < maxIndex && QFile::exists(backup(last + 1)))
            ++last;
        if (last == maxIndex) {
            QFile::remove(backup(maxIndex));
            --last;
        }
        for (int i = last; i >= 1; --i)
            renameReplacing(backup(i), backup(i + 1), &error);
        renamed = renameReplacing(fileName, backup(1), &error);
        if (!renamed) {
            setErrorString(error);
            if (!mRenameErrorReported)
                reportError(error);
            mRenameErrorReported = true;
        }
    }
    // When the current file could not be renamed it is continued rather than
    // truncated: losing lines is worse than an oversized file.
    openFileLocked(fileName, maxIndex > 0 && !renamed);
}

} // namespace Log4Qt
