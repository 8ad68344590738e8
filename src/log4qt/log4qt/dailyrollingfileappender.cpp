// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/dailyrollingfileappender.h"

#include "fileutil_p.h"
#include "forkhook_p.h"

#include <QDateTime>
#include <QFile>
#include <QMetaEnum>

#include <mutex>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Log4Qt {

namespace {

const char* const kPatterns[] = {
    "'.'yyyy-MM-dd-hh-mm", // minutely
    "'.'yyyy-MM-dd-hh", // hourly
    "'.'yyyy-MM-dd-a", // half-daily
    "'.'yyyy-MM-dd", // daily
    "'.'yyyy-MM-dd", // weekly (Qt formats have no week number)
    "'.'yyyy-MM", // monthly
};

// The smallest field of a Qt date format, quoted text left out.
int frequencyOf(const QString& pattern, bool* ok)
{
    QString fields;
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted)
            fields.append(c);
    }
    *ok = true;
    if (fields.contains(QLatin1Char('m')))
        return DailyRollingFileAppender::MINUTELY_ROLLOVER;
    if (fields.contains(QLatin1Char('h')) || fields.contains(QLatin1Char('H')))
        return DailyRollingFileAppender::HOURLY_ROLLOVER;
    if (fields.contains(QLatin1Char('a')) || fields.contains(QLatin1Char('A')))
        return DailyRollingFileAppender::HALFDAILY_ROLLOVER;
    if (fields.contains(QLatin1Char('d')))
        return DailyRollingFileAppender::DAILY_ROLLOVER;
    if (fields.contains(QLatin1Char('M')))
        return DailyRollingFileAppender::MONTHLY_ROLLOVER;
    *ok = false;
    return DailyRollingFileAppender::DAILY_ROLLOVER;
}

qint64 modificationTime(const struct stat& status)
{
    return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

QDateTime periodStart(const QDateTime& time, int frequency)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    switch (frequency) {
    case DailyRollingFileAppender::MINUTELY_ROLLOVER:
        return QDateTime(date, QTime(clock.hour(), clock.minute()));
    case DailyRollingFileAppender::HOURLY_ROLLOVER:
        return QDateTime(date, QTime(clock.hour(), 0));
    case DailyRollingFileAppender::HALFDAILY_ROLLOVER:
        return QDateTime(date, QTime(clock.hour() < 12 ? 0 : 12, 0));
    case DailyRollingFileAppender::WEEKLY_ROLLOVER:
        return QDateTime(date.addDays(1 - date.dayOfWeek()), QTime(0, 0));
    case DailyRollingFileAppender::MONTHLY_ROLLOVER:
        return QDateTime(QDate(date.year(), date.month(), 1), QTime(0, 0));
    case DailyRollingFileAppender::DAILY_ROLLOVER:
    default:
        return QDateTime(date, QTime(0, 0));
    }
}

QDateTime nextPeriod(const QDateTime& start, int frequency)
{
    switch (frequency) {
    case DailyRollingFileAppender::MINUTELY_ROLLOVER:
        return start.addSecs(60);
    case DailyRollingFileAppender::HOURLY_ROLLOVER:
        return start.addSecs(3600);
    case DailyRollingFileAppender::HALFDAILY_ROLLOVER:
        return periodStart(start.addSecs(13 * 3600), frequency);
    case DailyRollingFileAppender::WEEKLY_ROLLOVER:
        return start.addDays(7);
    case DailyRollingFileAppender::MONTHLY_ROLLOVER:
        return start.addMonths(1);
    case DailyRollingFileAppender::DAILY_ROLLOVER:
    default:
        return start.addDays(1);
    }
}

// Whether @p suffix is what @p pattern makes of a date: read back as one, and
// written again as the same text.
bool isBackupSuffix(const QByteArray& suffix, const QString& pattern)
{
    const QString text = QFile::decodeName(suffix);
    if (QFile::encodeName(text) != suffix)
        return false;
    std::lock_guard<Internal::BriefMutex> locker(Internal::systemLocksGuard());
    const QDateTime date = QDateTime::fromString(text, pattern);
    return date.isValid() && date.toString(pattern) == text;
}

// Removes the backups of @p fileName modified before @p oldest: the regular
// files (or links to one, which go themselves) whose names are the file's name
// and a suffix of @p pattern. Nothing else is provably this appender's: not
// another appender's "app.log.errors", nor another program's "app.log.json".
// The directory is read as bytes, hidden names included, and each name goes
// to the system calls as it was read.
void removeBackupsBefore(const QString& fileName, const QString& pattern, qint64 oldest)
{
    const QByteArray path = QFile::encodeName(fileName);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray directory = slash < 0 ? QByteArray("./") : path.left(slash + 1);
    const QByteArray prefix = path.mid(slash + 1);
    DIR* listing = ::opendir(directory.constData());
    if (!listing)
        return;
    std::vector<QByteArray> backups;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.size() > prefix.size() && name.startsWith(prefix) && isBackupSuffix(name.mid(prefix.size()), pattern))
            backups.push_back(directory + name);
    }
    ::closedir(listing);
    for (const QByteArray& backup : backups) {
        struct stat status;
        if (::stat(backup.constData(), &status) == 0 && S_ISREG(status.st_mode) && modificationTime(status) < oldest)
            ::unlink(backup.constData());
    }
}

} // namespace

DailyRollingFileAppender::DailyRollingFileAppender(QObject* parent)
    : FileAppender(parent)
    , mDatePattern(QString::fromLatin1(kPatterns[DAILY_ROLLOVER]))
    , mKeepDays(0)
    , mFrequency(DAILY_ROLLOVER)
    , mPeriodStart(0)
    , mNextRollOver(0)
{ }

DailyRollingFileAppender::DailyRollingFileAppender(
    const LayoutSharedPtr& layout, const QString& fileName, const QString& datePattern, QObject* parent)
    : FileAppender(layout, fileName, parent)
    , mDatePattern(QString::fromLatin1(kPatterns[DAILY_ROLLOVER]))
    , mKeepDays(0)
    , mFrequency(DAILY_ROLLOVER)
    , mPeriodStart(0)
    , mNextRollOver(0)
{
    setDatePattern(datePattern);
}

DailyRollingFileAppender::~DailyRollingFileAppender()
{
    close();
}

QString DailyRollingFileAppender::datePattern() const
{
    QMutexLocker locker(&mObjectGuard);
    return mDatePattern;
}

void DailyRollingFileAppender::setDatePattern(DatePattern datePattern)
{
    QMutexLocker locker(&mObjectGuard);
    mDatePattern = QString::fromLatin1(kPatterns[datePattern]);
    mFrequency = datePattern;
}

void DailyRollingFileAppender::setDatePattern(const QString& datePattern)
{
    // The names of the enumeration are accepted as well.
    const QMetaEnum names = QMetaEnum::fromType<DatePattern>();
    bool isName = false;
    const int value = names.keyToValue(datePattern.trimmed().toLatin1().constData(), &isName);
    if (isName) {
        setDatePattern(DatePattern(value));
        return;
    }
    bool ok = false;
    const int frequency = frequencyOf(datePattern, &ok);
    if (!ok) {
        setErrorString(
            QStringLiteral("invalid date pattern '%1' (it has no minute, hour, day or month field)").arg(datePattern));
        return;
    }
    QMutexLocker locker(&mObjectGuard);
    mDatePattern = datePattern;
    mFrequency = frequency;
}

int DailyRollingFileAppender::keepDays() const
{
    QMutexLocker locker(&mObjectGuard);
    return mKeepDays;
}

void DailyRollingFileAppender::setKeepDays(int days)
{
    QMutexLocker locker(&mObjectGuard);
    mKeepDays = qMax(0, days);
}

void DailyRollingFileAppender::activateOptions()
{
    QMutexLocker locker(&mObjectGuard);
    FileAppender::activateOptions();
}

bool DailyRollingFileAppender::openFile()
{
    QMutexLocker locker(&mObjectGuard);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A file left by an earlier run in an earlier period is moved aside first.
    QString fileName;
    if (!absoluteFile(&fileName))
        return false;
    const QByteArray path = QFile::encodeName(fileName);
    struct stat existing;
    if (appendFile() && ::stat(path.constData(), &existing) == 0 && S_ISREG(existing.st_mode)
        && existing.st_size > 0) {
        const qint64 modified = modificationTime(existing);
        QString target;
        {
            std::lock_guard<Internal::BriefMutex> timeLocker(Internal::systemLocksGuard());
            const QDateTime start = periodStart(QDateTime::fromMSecsSinceEpoch(modified), mFrequency);
            if (start < periodStart(QDateTime::fromMSecsSinceEpoch(now), mFrequency))
                target = fileName + start.toString(mDatePattern);
        }
        if (!target.isEmpty())
            Internal::renameNoReplace(path, QFile::encodeName(target));
    }
    computeRollOverTime(now);
    return FileAppender::openFile();
}

void DailyRollingFileAppender::computeRollOverTime(qint64 now)
{
    std::lock_guard<Internal::BriefMutex> locker(Internal::systemLocksGuard());
    const QDateTime start = periodStart(QDateTime::fromMSecsSinceEpoch(now), mFrequency);
    mPeriodStart = start.toMSecsSinceEpoch();
    mNextRollOver = nextPeriod(start, mFrequency).toMSecsSinceEpoch();
}

void DailyRollingFileAppender::aboutToWrite(qint64 timeStamp, qint64 bytes)
{
    Q_UNUSED(bytes)
    if (timeStamp < mNextRollOver || mNextRollOver <= 0)
        return;
    // Other processes may log into the file and roll it over as well: only
    // the one whose output still is the file at the name rolls it.
    Internal::FileNameLock lock;
    qint64 size = 0;
    QString error;
    switch (lockFileAtNameLocked(lock, &size, &error)) {
    case FileAtName::Output:
        rollOver(timeStamp);
        return;
    case FileAtName::Failed:
        // The lines of this period stay in the file, which the next period's
        // roll-over moves: none is lost.
        setErrorString(QStringLiteral("cannot roll over: ") + error);
        reportError(QStringLiteral("cannot roll over: ") + error);
        break;
    case FileAtName::Switched:
    case FileAtName::NotRegular:
        break;
    }
    computeRollOverTime(timeStamp);
}

void DailyRollingFileAppender::rollOver(qint64 now)
{
    const QString fileName = openFileName();
    if (fileName.isEmpty())
        return;
    QString target;
    qint64 oldest = 0; // of the backups kept
    {
        std::lock_guard<Internal::BriefMutex> locker(Internal::systemLocksGuard());
        target = fileName + QDateTime::fromMSecsSinceEpoch(mPeriodStart).toString(mDatePattern);
        if (mKeepDays > 0)
            oldest = QDateTime::fromMSecsSinceEpoch(now).addDays(-mKeepDays).toMSecsSinceEpoch();
    }
    QFile::remove(target);
    QString error;
    QString loggingIn;
    if (!renameAndReopenLocked(target, false, &error, &loggingIn)) {
        setErrorString(error);
        reportError(error);
    }
    computeRollOverTime(now);
    if (mKeepDays > 0)
        removeBackupsBefore(fileName, mDatePattern, oldest);
}

} // namespace Log4Qt
