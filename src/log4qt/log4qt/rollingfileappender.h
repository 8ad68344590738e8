// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/fileappender.h"
#include "log4qt/log4qt.h"

namespace Log4Qt {

/// A file appender that rolls over at a size: before a line would make the
/// file larger than maximumFileSize, x.log becomes x.log.1, x.log.1 becomes
/// x.log.2 and so on up to maxBackupIndex (the oldest is removed), and a new
/// x.log is started. maxBackupIndex 0 empties the file instead; a negative
/// one is refused (errorString() is set, the index stays). A roll-over costs
/// in proportion to the backups that exist, whatever the maximum: only
/// x.log.1 up to the first missing index move, and backups beyond such a gap
/// stay where they are. The size is what reached the file: bytes of failed
/// writes (a full disk) do not count, so a file that cannot grow does not
/// roll its backups away.
///
/// Several processes may log into one file (a child made by fork(), another
/// program): each counts its own lines, and when its count passes the
/// maximum it locks the file (an advisory lock) and looks again. When the
/// name no longer holds the file it writes into (another process rolled it
/// over, or it was deleted or moved away), it goes on in the file at the name,
/// made anew if need be, instead of rolling; otherwise it rolls the file over
/// when the file (with the lines of all) is past the maximum. So no process
/// moves a file over one that another has just made. Only a regular file is
/// switched to: something else at the name (a FIFO, a directory, a device)
/// fails the roll-over as below. An output that is no regular file itself
/// (File names a FIFO or a device) never rolls over.
///
/// A roll-over stops at the first step that fails (a removal or move, or the
/// open of the new file, after which the move of the current file is undone),
/// before any backup is overwritten: the current file stays the output and
/// grows past the maximum, the failure is reported once on standard error and
/// in errorString() (again only after a roll-over succeeded, which clears it),
/// and the next try comes when the file has grown by another maximumFileSize.
class LOG4QT_EXPORT RollingFileAppender : public FileAppender
{
    Q_OBJECT
    Q_PROPERTY(int maxBackupIndex READ maxBackupIndex WRITE setMaxBackupIndex)
    Q_PROPERTY(qint64 maximumFileSize READ maximumFileSize WRITE setMaximumFileSize)
    Q_PROPERTY(QString maxFileSize READ maxFileSize WRITE setMaxFileSize)

public:
    explicit RollingFileAppender(QObject* parent = nullptr);
    RollingFileAppender(const LayoutSharedPtr& layout, const QString& fileName, QObject* parent = nullptr);
    RollingFileAppender(const LayoutSharedPtr& layout, const QString& fileName, bool append, QObject* parent = nullptr);
    ~RollingFileAppender() override;

    int maxBackupIndex() const;
    void setMaxBackupIndex(int maxBackupIndex);
    qint64 maximumFileSize() const;
    void setMaximumFileSize(qint64 maximumFileSize);
    /// The size as text (bytes, or with KB, MB, GB: powers of 1024,
    /// case-insensitive). An invalid text leaves the size unchanged and sets
    /// errorString().
    void setMaxFileSize(const QString& maxFileSize);
    QString maxFileSize() const;

protected:
    void aboutToWrite(qint64 timeStamp, qint64 bytes) override;
    /// Shifts the backups and starts a new file, or keeps the current one
    /// when a step fails; called with the write lock held and the file locked
    /// against the roll-overs of other processes.
    virtual void rollOver();

private:
    Q_DISABLE_COPY(RollingFileAppender)
    /// @p place says where the lines go meanwhile: a quoted name, or a
    /// description (outputPlaceLocked()).
    void rollOverFailed(const QString& error, const QString& place);
    void rollOverSucceeded();

    std::atomic<int> mMaxBackupIndex;
    std::atomic<qint64> mMaximumFileSize;
    // Guarded by the write lock.
    bool mRollOverFailed = false; // reported; reset by a roll-over that succeeds
    quint64 mRollOverErrorMark = 0; // of the report in errorString(), while mRollOverFailed
    qint64 mRetrySize = 0; // after a failed roll-over, the size of the next try
};

} // namespace Log4Qt
