// Copyright (c) ZORV framework developers. All rights reserved.
//
// Rolling at the size limit with backup shifting, buffered and not, also
// under a maximum as large as INT_MAX and with gaps among the backups; the
// daily (time) rollover and the removal of its own old backups (KeepDays); a
// file that cannot be written is reported once; a full file system rolls no
// backup away; a backup that cannot be moved stops the roll-over before
// anything is overwritten, and a failed roll-over names where the lines go.
#include "stderrcapture.h"

#include <log4qt/dailyrollingfileappender.h>
#include <log4qt/fileappender.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>
#include <log4qt/rollingfileappender.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Log4Qt;

namespace {
QByteArray readAll(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// Gives what is at @p name (a link itself) the modification time @p modified.
bool setModified(const QString& name, const QDateTime& modified)
{
    const qint64 ms = modified.toMSecsSinceEpoch();
    const struct timespec times[2] = { { 0, UTIME_OMIT }, { time_t(ms / 1000), long(ms % 1000) * 1000000 } };
    return ::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// A file of one line, modified at @p modified.
bool makeOldFile(const QString& fileName, const QDateTime& modified)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write("old\n") != 4 || !file.flush())
        return false;
    file.close();
    return setModified(fileName, modified);
}

// Line n: 99 characters and a newline.
QString lineText(int n)
{
    return QStringLiteral("line %1 ").arg(n, 4, 10, QLatin1Char('0')).leftJustified(99, QLatin1Char('.'));
}

QByteArray lines(int first, int last)
{
    QByteArray result;
    for (int n = first; n <= last; ++n)
        result += lineText(n).toLatin1() + '\n';
    return result;
}

LayoutSharedPtr messageLayout()
{
    return LayoutSharedPtr(new PatternLayout(QStringLiteral("%m%n")));
}

// A rolling file of at most ten lines (1000 bytes) with three backups, made
// the output of @p logger.
AppenderSharedPtr addTenLineFile(
    Logger* logger, const QString& fileName, bool immediateFlush = true, const QString& name = QString())
{
    auto* appender = new RollingFileAppender(messageLayout(), fileName, false);
    appender->setName(name);
    appender->setMaximumFileSize(1000);
    appender->setMaxBackupIndex(3);
    appender->setImmediateFlush(immediateFlush);
    appender->activateOptions();
    const AppenderSharedPtr shared(appender);
    logger->addAppender(shared);
    return shared;
}

// Locks @p fileName through a descriptor of its own, as another process
// would (its lock excludes the appender's); -1 when that fails.
int lockAsAnotherProcess(const QString& fileName)
{
    const int holder = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (holder >= 0 && ::flock(holder, LOCK_EX) != 0) {
        ::close(holder);
        return -1;
    }
    return holder;
}

// A small tmpfs mounted on a directory for the lifetime of the object.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString& directory, const QString& size)
        : mDirectory(directory)
    {
        QDir().mkpath(directory);
        QProcess mount;
        mount.start(QStringLiteral("mount"),
            { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=") + size,
                QStringLiteral("none"), directory });
        mMounted = mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        if (!mMounted)
            mError = QString::fromLocal8Bit(mount.readAllStandardError()) + mount.errorString();
    }
    ~SmallFileSystem()
    {
        if (mMounted)
            QProcess::execute(QStringLiteral("umount"), { mDirectory });
    }
    bool isMounted() const { return mMounted; }
    QString error() const { return mError; }

private:
    QString mDirectory;
    bool mMounted = false;
    QString mError;
};

bool chownTo(const QString& fileName, const char* user)
{
    const passwd* entry = ::getpwnam(user);
    return entry && ::chown(QFile::encodeName(fileName).constData(), entry->pw_uid, entry->pw_gid) == 0;
}

// Runs log4qt_roll_helper as nobody, whom the ownership of files in a sticky
// directory stops (the tests run as root): the helper and the library it
// needs are copied into @p binDir first, since nobody may not reach the build
// tree.
class RollHelper
{
public:
    RollHelper(const QString& binDir, const QStringList& arguments)
    {
        const QString helper = binDir + QStringLiteral("/roll_helper");
        QFile::copy(QStringLiteral(LOG4QT_ROLL_HELPER), helper);
        const QStringList library = QStringLiteral(LOG4QT_LIBRARY).split(QLatin1Char(':'));
        QFile::copy(library.at(0), binDir + QLatin1Char('/') + library.at(1));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), binDir);
        mProcess.setProcessEnvironment(environment);
        mProcess.start(QStringLiteral("setpriv"),
            QStringList { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                QStringLiteral("--clear-groups"), helper }
                + arguments);
    }
    /// Runs the helper itself, as the test's user, in @p workingDirectory.
    RollHelper(const QStringList& arguments, const QString& workingDirectory)
    {
        mProcess.setWorkingDirectory(workingDirectory);
        mProcess.start(QStringLiteral(LOG4QT_ROLL_HELPER), arguments);
    }
    ~RollHelper()
    {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished();
        }
    }

    /// Logs @p count more lines; the helper's answer line.
    QByteArray log(int count) { return step("log " + QByteArray::number(count)); }
    /// Runs one step ("log <count>", "cd <directory>"); the helper's answer line.
    QByteArray step(const QByteArray& command)
    {
        mProcess.write(command + '\n');
        while (!mProcess.canReadLine()) {
            if (!mProcess.waitForReadyRead(30000))
                return "no answer: " + mProcess.readAllStandardError();
        }
        return mProcess.readLine();
    }
    /// Ends the input; what the helper wrote on standard error, or why it failed.
    QByteArray finish()
    {
        mProcess.closeWriteChannel();
        if (!mProcess.waitForFinished(30000))
            return "the helper did not end";
        const QByteArray errors = mProcess.readAllStandardError();
        if (mProcess.exitStatus() != QProcess::NormalExit || mProcess.exitCode() != 0)
            return "the helper failed: " + errors;
        return errors;
    }

private:
    QProcess mProcess;
};
} // namespace

class TestRolling : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void rollAtSizeLimit_data();
    void rollAtSizeLimit();
    void noBackups();
    void backupsWithGap();
    void appendCountsExistingSize();
    void configuredRolling();
    void dailyRollOver();
    void dailyMovesStaleFile();
    void dailyTwoWritersRollOnce();
    void dailyCurrentFileDeleted();
    void dailyKeepDays_data();
    void dailyKeepDays();
    void dailyKeepDaysBesideAnotherAppender();
    void writeErrorReportedOnce();
    void fullFileSystemKeepsBackups_data();
    void fullFileSystemKeepsBackups();
    void stuckBackupStopsRollOver_data();
    void stuckBackupStopsRollOver();
    void readOnlyDirectoryKeepsLogging();
    void currentFileGone_data();
    void currentFileGone();
    void newFileCannotBeOpened_data();
    void newFileCannotBeOpened();
    void lockHeldTooLong();
    void fileGoneAfterAFailedRollOver();
    void failedRollOverNamesWhereLinesGo_data();
    void failedRollOverNamesWhereLinesGo();
    void noRegularFileAtTheName_data();
    void noRegularFileAtTheName();
    void dailyNoRegularFile_data();
    void dailyNoRegularFile();
    void relativeNameAfterAChangeOfDirectory();

private:
    QTemporaryDir mDir;
    Logger* mLogger = nullptr;
};

void TestRolling::init()
{
    LogManager::resetConfiguration();
    mLogger = LogManager::logger(QStringLiteral("rolling"));
}

void TestRolling::cleanup()
{
    LogManager::resetConfiguration();
}

void TestRolling::rollAtSizeLimit_data()
{
    QTest::addColumn<bool>("immediateFlush");
    QTest::addColumn<int>("maxBackupIndex");
    QTest::newRow("immediate") << true << 3;
    QTest::newRow("buffered") << false << 3;
    // A roll-over costs the backups that exist: this one would otherwise
    // look for two billion files at every roll.
    QTest::newRow("immediate, maximum INT_MAX") << true << std::numeric_limits<int>::max();
    QTest::newRow("buffered, maximum 1000000") << false << 1000000;
}

void TestRolling::rollAtSizeLimit()
{
    QFETCH(bool, immediateFlush);
    QFETCH(int, maxBackupIndex);
    const QString fileName
        = mDir.filePath(QStringLiteral("size-%1-%2/app.log").arg(immediateFlush).arg(maxBackupIndex));
    auto* appender = new RollingFileAppender(messageLayout(), fileName, false);
    appender->setMaximumFileSize(1000);
    appender->setMaxBackupIndex(maxBackupIndex);
    appender->setImmediateFlush(immediateFlush);
    appender->activateOptions();
    QVERIFY2(appender->isActive(), qPrintable(appender->errorString()));
    const AppenderSharedPtr shared(appender);
    mLogger->addAppender(shared);
    for (int n = 1; n <= 45; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    appender->close();

    // Ten lines (1000 bytes) per file; beyond the maximum the oldest are gone.
    QCOMPARE(readAll(fileName), lines(41, 45));
    const int kept = qMin(maxBackupIndex, 4);
    for (int index = 1; index <= kept; ++index)
        QCOMPARE(
            readAll(fileName + QLatin1Char('.') + QString::number(index)), lines(41 - 10 * index, 50 - 10 * index));
    QVERIFY(!QFile::exists(fileName + QLatin1Char('.') + QString::number(kept + 1)));
    for (const QString& name : QDir(QFileInfo(fileName).path()).entryList(QDir::Files))
        QVERIFY(QFileInfo(QFileInfo(fileName).dir().filePath(name)).size() <= 1000);
}

void TestRolling::noBackups()
{
    const QString fileName = mDir.filePath(QStringLiteral("nobackup.log"));
    auto* appender = new RollingFileAppender(messageLayout(), fileName, false);
    appender->setMaximumFileSize(1000);
    appender->setMaxBackupIndex(0);
    appender->activateOptions();
    const AppenderSharedPtr shared(appender);
    mLogger->addAppender(shared);
    for (int n = 1; n <= 25; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    appender->close();
    QCOMPARE(readAll(fileName), lines(21, 25));
    QVERIFY(!QFile::exists(fileName + QLatin1String(".1")));
}

// Backups up to the first missing index move up by one and fill the gap;
// those beyond it stay; once the run reaches the maximum the oldest goes.
void TestRolling::backupsWithGap()
{
    const QString fileName = mDir.filePath(QStringLiteral("gap/app.log"));
    QDir().mkpath(QFileInfo(fileName).path());
    for (const char* suffix : { ".1", ".3", ".4" }) {
        QFile file(fileName + QLatin1String(suffix));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("backup") + suffix + '\n');
    }
    auto* appender = new RollingFileAppender(messageLayout(), fileName, false);
    appender->setMaximumFileSize(1000);
    appender->setMaxBackupIndex(4);
    appender->activateOptions();
    const AppenderSharedPtr shared(appender);
    mLogger->addAppender(shared);
    for (int n = 1; n <= 15; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    QCOMPARE(readAll(fileName + QLatin1String(".1")), lines(1, 10));
    QCOMPARE(readAll(fileName + QLatin1String(".2")), QByteArray("backup.1\n"));
    QCOMPARE(readAll(fileName + QLatin1String(".3")), QByteArray("backup.3\n"));
    QCOMPARE(readAll(fileName + QLatin1String(".4")), QByteArray("backup.4\n"));
    for (int n = 16; n <= 25; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    appender->close();
    QCOMPARE(readAll(fileName), lines(21, 25));
    QCOMPARE(readAll(fileName + QLatin1String(".1")), lines(11, 20));
    QCOMPARE(readAll(fileName + QLatin1String(".2")), lines(1, 10));
    QCOMPARE(readAll(fileName + QLatin1String(".3")), QByteArray("backup.1\n"));
    QCOMPARE(readAll(fileName + QLatin1String(".4")), QByteArray("backup.3\n"));
    QVERIFY(!QFile::exists(fileName + QLatin1String(".5")));
}

void TestRolling::appendCountsExistingSize()
{
    const QString fileName = mDir.filePath(QStringLiteral("append.log"));
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines(1, 9));
    }
    auto* appender = new RollingFileAppender(messageLayout(), fileName, true);
    appender->setMaximumFileSize(1000);
    appender->setMaxBackupIndex(2);
    appender->activateOptions();
    const AppenderSharedPtr shared(appender);
    mLogger->addAppender(shared);
    for (int n = 10; n <= 12; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    appender->close();
    QCOMPARE(readAll(fileName + QLatin1String(".1")), lines(1, 10));
    QCOMPARE(readAll(fileName), lines(11, 12));
}

void TestRolling::configuredRolling()
{
    RollingFileAppender appender;
    QCOMPARE(appender.maxBackupIndex(), 1);
    QCOMPARE(appender.maximumFileSize(), qint64(10 * 1024 * 1024));
    QVERIFY(!appender.appendFile());
    appender.setMaxFileSize(QStringLiteral("512KB"));
    QCOMPARE(appender.maximumFileSize(), qint64(512 * 1024));
    appender.setMaxFileSize(QStringLiteral("1gb"));
    QCOMPARE(appender.maximumFileSize(), qint64(1024) * 1024 * 1024);
    appender.setMaxFileSize(QStringLiteral("bad"));
    QCOMPARE(appender.maximumFileSize(), qint64(1024) * 1024 * 1024);
    QVERIFY(!appender.errorString().isEmpty());
    RollingFileAppender negative;
    negative.setMaxBackupIndex(-1); // not taken as 0, which would truncate at each roll-over
    QCOMPARE(negative.maxBackupIndex(), 1);
    QVERIFY(negative.errorString().contains(QLatin1String("invalid backup index -1")));
}

void TestRolling::dailyRollOver()
{
    const QString fileName = mDir.filePath(QStringLiteral("daily/app.log"));
    const QString pattern = QStringLiteral("'.'yyyy-MM-dd-hh-mm");
    auto* appender = new DailyRollingFileAppender(messageLayout(), fileName, pattern);
    appender->setImmediateFlush(false);
    appender->activateOptions();
    QVERIFY2(appender->isActive(), qPrintable(appender->errorString()));
    const AppenderSharedPtr shared(appender);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(now);
    const QDateTime minuteStart(start.date(), QTime(start.time().hour(), start.time().minute()));
    appender->doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("first period"), now));
    appender->doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("next period"), now + 61 * 1000));
    appender->close();
    QCOMPARE(readAll(fileName + minuteStart.toString(pattern)), QByteArray("first period\n"));
    QCOMPARE(readAll(fileName), QByteArray("next period\n"));
}

void TestRolling::dailyMovesStaleFile()
{
    const QString fileName = mDir.filePath(QStringLiteral("stale/app.log"));
    QDir().mkpath(QFileInfo(fileName).path());
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("yesterday\n");
    }
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(yesterday, QFileDevice::FileModificationTime));
    }
    DailyRollingFileAppender appender(messageLayout(), fileName, QStringLiteral("'.'yyyy-MM-dd"));
    appender.setAppendFile(true);
    appender.activateOptions();
    QVERIFY(appender.isActive());
    appender.close();
    QCOMPARE(readAll(fileName + yesterday.toString(QStringLiteral("'.'yyyy-MM-dd"))), QByteArray("yesterday\n"));
}

// Two writers of one file (two appenders here, as two processes would be, each
// with a descriptor of its own) at a new period: the first rolls the file
// over; the second finds another file at the name and goes on in it, rather
// than moving that one over the first one's backup.
void TestRolling::dailyTwoWritersRollOnce()
{
    const QString fileName = mDir.filePath(QStringLiteral("daily-two/app.log"));
    const QString pattern = QStringLiteral("'.'yyyy-MM-dd-hh-mm");
    DailyRollingFileAppender first(messageLayout(), fileName, pattern);
    DailyRollingFileAppender second(messageLayout(), fileName, pattern);
    for (DailyRollingFileAppender* appender : { &first, &second }) {
        appender->setAppendFile(true);
        appender->activateOptions();
        QVERIFY2(appender->isActive(), qPrintable(appender->errorString()));
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(now);
    const QDateTime minuteStart(start.date(), QTime(start.time().hour(), start.time().minute()));
    first.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("first 1"), now));
    second.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("second 1"), now));
    first.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("first 2"), now + 61 * 1000));
    second.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("second 2"), now + 61 * 1000));
    first.close();
    second.close();
    QCOMPARE(readAll(fileName + minuteStart.toString(pattern)), QByteArray("first 1\nsecond 1\n"));
    QCOMPARE(readAll(fileName), QByteArray("first 2\nsecond 2\n"));
    QCOMPARE(second.errorString(), QString());
}

// The current file deleted within a period: the new period starts a new file
// at the name, with nothing to rename and nothing to report.
void TestRolling::dailyCurrentFileDeleted()
{
    const QString fileName = mDir.filePath(QStringLiteral("daily-deleted/app.log"));
    const QString pattern = QStringLiteral("'.'yyyy-MM-dd-hh-mm");
    DailyRollingFileAppender appender(messageLayout(), fileName, pattern);
    appender.activateOptions();
    QVERIFY2(appender.isActive(), qPrintable(appender.errorString()));
    StderrCapture capture(mDir.filePath(QStringLiteral("daily-deleted.stderr")));
    QVERIFY(capture.isValid());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    appender.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("first period"), now));
    QVERIFY(QFile::remove(fileName));
    appender.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("next period"), now + 61 * 1000));
    appender.close();
    QCOMPARE(readAll(fileName), QByteArray("next period\n"));
    QCOMPARE(QDir(QFileInfo(fileName).path()).entryList(QDir::Files), QStringList { QStringLiteral("app.log") });
    QCOMPARE(appender.errorString(), QString());
    QCOMPARE(capture.take(), QByteArray());
}

void TestRolling::dailyKeepDays_data()
{
    QTest::addColumn<QString>("logName");
    QTest::addColumn<QString>("event");
    // Made before: "name|age in days|kind", kind f (a file), l (a link to a
    // file of that age outside), d (a directory), p (a FIFO). In names, %L is
    // the log's name, @-N what the date pattern makes of the time N days ago,
    // @new of the period that the roll-over ends.
    QTest::addColumn<QStringList>("made");
    QTest::addColumn<QStringList>("kept"); // the directory's names afterwards
    const QString roll = QStringLiteral("a roll-over");
    const QString log = QStringLiteral("app.log");
    QTest::newRow("its backups older than two days go, a link by itself; younger ones and others stay")
        << log << roll << QStringList { "%L@-3|3|f", "%L@-1|1|f", "other.log|3|f", "%L@-4|3|l" }
        << QStringList { "%L", "%L@new", "%L@-1", "other.log" };
    QTest::newRow("files of the same prefix that are no backup of it")
        << log << roll << QStringList { "%L.json|3|f", "%L.errors|3|f", "%L.2000-01-01|3|f", "%L@-3|3|f" }
        << QStringList { "%L", "%L@new", "%L.json", "%L.errors", "%L.2000-01-01" };
    QTest::newRow("a directory and a FIFO named as backups")
        << log << roll << QStringList { "%L@-3|3|d", "%L@-4|3|p" } << QStringList { "%L", "%L@new", "%L@-3", "%L@-4" };
    QTest::newRow("a hidden log name") << QStringLiteral(".app.log") << roll
                                       << QStringList { "%L@-3|3|f", "%L@-1|1|f", ".other.log|3|f" }
                                       << QStringList { "%L", "%L@new", "%L@-1", ".other.log" };
    QTest::newRow("a log name that begins with ':'")
        << QStringLiteral(":app.log") << roll << QStringList { "%L@-3|3|f", "%L@-1|1|f" }
        << QStringList { "%L", "%L@new", "%L@-1" };
    QTest::newRow("two writers at a new period")
        << log << QStringLiteral("two writers") << QStringList { "%L@-3|3|f" } << QStringList { "%L", "%L@new" };
    // No roll-over, no clean-up.
    QTest::newRow("the current file deleted within the period")
        << log << QStringLiteral("deleted") << QStringList { "%L@-3|3|f" } << QStringList { "%L", "%L@-3" };
    QTest::newRow("a file of an earlier period moved aside at the open")
        << log << QStringLiteral("stale") << QStringList { "%L|1|f", "%L@-3|3|f" }
        << QStringList { "%L", "%L@-1", "%L@-3" };
}

// KeepDays 2 at a roll-over: only the appender's own backups older than two
// days are removed, the regular files whose names are the log's name and a
// suffix that its date pattern reads back as a date (aged by stat(), so a link
// by what it points to; it goes by itself).
void TestRolling::dailyKeepDays()
{
    QFETCH(QString, logName);
    QFETCH(QString, event);
    QFETCH(QStringList, made);
    QFETCH(QStringList, kept);
    QTemporaryDir dir;
    const QString directory = dir.filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(directory));
    const QString fileName = directory + QLatin1Char('/') + logName;
    const QString pattern = QStringLiteral("'.'yyyy-MM-dd-hh-mm");
    const QDateTime madeAt = QDateTime::currentDateTime();
    QString newBackup; // known once the period is
    const auto nameOf = [&](QString name) {
        static const QRegularExpression age(QStringLiteral("@(-\\d+|new)"));
        for (QRegularExpressionMatch match = age.match(name); match.hasMatch(); match = age.match(name)) {
            const QString suffix = match.captured(1) == QLatin1String("new")
                ? newBackup
                : madeAt.addDays(match.captured(1).toInt()).toString(pattern);
            name.replace(match.capturedStart(), match.capturedLength(), suffix);
        }
        return name.replace(QLatin1String("%L"), logName);
    };
    QStringList targets;
    for (const QString& entry : std::as_const(made)) {
        const QStringList parts = entry.split(QLatin1Char('|'));
        const QString name = directory + QLatin1Char('/') + nameOf(parts.at(0));
        const QDateTime modified = madeAt.addDays(-parts.at(1).toInt());
        const QChar kind = parts.at(2).at(0);
        if (kind == QLatin1Char('d')) {
            QVERIFY(QDir().mkdir(name) && setModified(name, modified));
        } else if (kind == QLatin1Char('p')) {
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
            QVERIFY(setModified(name, modified));
        } else {
            const QString file
                = kind == QLatin1Char('l') ? dir.filePath(QStringLiteral("target-%1").arg(targets.size())) : name;
            QVERIFY(makeOldFile(file, modified));
            if (kind == QLatin1Char('l')) {
                QVERIFY(QFile::link(file, name));
                targets.append(file);
            }
        }
    }

    DailyRollingFileAppender first(messageLayout(), fileName, pattern);
    DailyRollingFileAppender second(messageLayout(), fileName, pattern);
    const bool twoWriters = event == QLatin1String("two writers");
    for (DailyRollingFileAppender* appender : { &first, &second }) {
        if (appender == &second && !twoWriters)
            break;
        appender->setKeepDays(2);
        appender->setAppendFile(true);
        appender->activateOptions();
        QVERIFY2(appender->isActive(), qPrintable(appender->errorString()));
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(now);
    newBackup = QDateTime(start.date(), QTime(start.time().hour(), start.time().minute())).toString(pattern);
    first.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("first period"), now));
    if (twoWriters)
        second.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("first period"), now));
    if (event == QLatin1String("deleted"))
        QVERIFY(QFile::remove(fileName));
    if (event != QLatin1String("stale")) {
        first.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("next period"), now + 61 * 1000));
        if (twoWriters)
            second.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("next period"), now + 61 * 1000));
    }
    first.close();
    second.close();

    QStringList found
        = QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList expected;
    for (const QString& name : std::as_const(kept))
        expected.append(nameOf(name));
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
    for (const QString& target : std::as_const(targets))
        QVERIFY2(QFile::exists(target), qPrintable(target));
    QCOMPARE(first.errorString(), QString());
    QCOMPARE(second.errorString(), QString());
}

// Another appender's file beside the time-rolled one, with a name that begins
// with the same name ("app.log.errors"), idle for three days: the clean-up
// leaves it, so the next line it logs is in it.
void TestRolling::dailyKeepDaysBesideAnotherAppender()
{
    const QString directory = mDir.filePath(QStringLiteral("daily-keep-errors"));
    QVERIFY(QDir().mkpath(directory));
    const QString fileName = directory + QStringLiteral("/app.log");
    const QString errorsName = fileName + QStringLiteral(".errors");
    FileAppender errors(messageLayout(), errorsName, true);
    errors.activateOptions();
    QVERIFY2(errors.isActive(), qPrintable(errors.errorString()));
    errors.doAppend(LoggingEvent(mLogger, Level::ERROR_INT, QStringLiteral("three days ago")));
    QVERIFY(setModified(errorsName, QDateTime::currentDateTime().addDays(-3)));

    const QString pattern = QStringLiteral("'.'yyyy-MM-dd-hh-mm");
    DailyRollingFileAppender daily(messageLayout(), fileName, pattern);
    daily.setKeepDays(2);
    daily.activateOptions();
    QVERIFY2(daily.isActive(), qPrintable(daily.errorString()));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    daily.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("first period"), now));
    daily.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("next period"), now + 61 * 1000));
    QVERIFY(QFile::exists(fileName + QDateTime::fromMSecsSinceEpoch(now).toString(pattern)));
    errors.doAppend(LoggingEvent(mLogger, Level::ERROR_INT, QStringLiteral("after the clean-up")));
    errors.close();
    daily.close();
    QCOMPARE(readAll(errorsName), QByteArray("three days ago\nafter the clean-up\n"));
}

void TestRolling::writeErrorReportedOnce()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    auto* appender = new FileAppender(messageLayout(), QStringLiteral("/dev/full"), true);
    appender->setName(QStringLiteral("full"));
    appender->activateOptions();
    QVERIFY2(appender->isActive(), qPrintable(appender->errorString()));
    const AppenderSharedPtr shared(appender);
    mLogger->addAppender(shared);

    StderrCapture capture(mDir.filePath(QStringLiteral("stderr.txt")));
    QVERIFY(capture.isValid());
    for (int n = 0; n < 5; ++n)
        mLogger->log(Level::INFO_INT, QStringLiteral("into a full disk"));
    const QByteArray reported = capture.take();
    QCOMPARE(reported.count("cannot write"), 1);
    QVERIFY(reported.contains("'full'"));
    QVERIFY(appender->errorString().contains(QLatin1String("cannot write")));
    appender->close();
}

void TestRolling::fullFileSystemKeepsBackups_data()
{
    QTest::addColumn<bool>("immediateFlush");
    QTest::newRow("immediate") << true;
    QTest::newRow("buffered") << false;
}

// Lines go on after the file system is full. Only what reached the file
// counts toward its size: the current file stops growing, so it does not
// roll, and every backup keeps its lines. Files of 100 lines take three
// pages each; 64 KiB hold five of them and 40 lines and a part of the sixth.
void TestRolling::fullFileSystemKeepsBackups()
{
    QFETCH(bool, immediateFlush);
    const QString directory = mDir.filePath(QStringLiteral("full-%1").arg(immediateFlush));
    SmallFileSystem fileSystem(directory, QStringLiteral("64k"));
    if (!fileSystem.isMounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs (root needed): ") + fileSystem.error()));
    const QString fileName = directory + QStringLiteral("/app.log");
    StderrCapture capture(mDir.filePath(QStringLiteral("full-%1.stderr").arg(immediateFlush)));
    QVERIFY(capture.isValid());
    {
        auto* appender = new RollingFileAppender(messageLayout(), fileName, false);
        appender->setName(QStringLiteral("full"));
        appender->setMaximumFileSize(10000);
        appender->setMaxBackupIndex(20);
        appender->setImmediateFlush(immediateFlush);
        appender->activateOptions();
        QVERIFY2(appender->isActive(), qPrintable(appender->errorString()));
        const AppenderSharedPtr shared(appender);
        mLogger->addAppender(shared);
        for (int n = 1; n <= 3000; ++n)
            mLogger->log(Level::INFO_INT, lineText(n));
        mLogger->removeAllAppenders();
        appender->close();
        QVERIFY(appender->errorString().contains(QLatin1String("No space left on device")));
    }
    const QByteArray reported = capture.take();

    for (int index = 1; index <= 5; ++index) {
        const QString backup = fileName + QLatin1Char('.') + QString::number(index);
        QCOMPARE(readAll(backup), lines(501 - 100 * index, 600 - 100 * index));
    }
    QVERIFY(!QFile::exists(fileName + QLatin1String(".6")));
    const QByteArray current = readAll(fileName);
    QVERIFY2(current.startsWith(lines(501, 540)), current.left(200).constData());
    QVERIFY(current.size() < 4200);
    QCOMPARE(reported.count("log4qt: appender 'full': cannot write: No space left on device"), 1);
}

void TestRolling::stuckBackupStopsRollOver_data()
{
    QTest::addColumn<bool>("immediateFlush");
    QTest::addColumn<int>("maxBackupIndex");
    QTest::addColumn<int>("blocked"); // the backup that cannot be moved
    QTest::addColumn<QString>("failure"); // %1: the directory
    // After the three steps, app.log and its backups from 1 on: "first-last"
    // for the new lines, "bN" for the old backup N, "" for none.
    QTest::addColumn<QStringList>("files");
    const QString rename = QStringLiteral("cannot rename '%1/app.log.2' to '%1/app.log.3': Operation not permitted");
    const QStringList middle { "61-80", "1-60", "b1", "", "b2", "b3", "" };
    const QString remove = QStringLiteral("cannot remove '%1/app.log.3': Operation not permitted");
    const QStringList oldest { "61-80", "1-60", "b1", "b2", "" };
    QTest::newRow("a backup in the middle, immediate") << true << 10 << 2 << rename << middle;
    QTest::newRow("a backup in the middle, buffered") << false << 10 << 2 << rename << middle;
    QTest::newRow("the oldest backup at the maximum, immediate") << true << 3 << 3 << remove << oldest;
    QTest::newRow("the oldest backup at the maximum, buffered") << false << 3 << 3 << remove << oldest;
}

// Backups 1 to 3 in a sticky directory; the one that another user owns
// cannot be moved or removed by the writer (nobody), nor replaced. Step 1,
// 60 lines: every roll-over stops at it, logging goes on in app.log, and the
// failure is reported once. Step 2, 10 lines, the backup given back to the
// writer: the next roll-over succeeds. Step 3, 10 lines, the backup that is
// then in its place blocked again: reported anew. Every line is still there.
void TestRolling::stuckBackupStopsRollOver()
{
    QFETCH(bool, immediateFlush);
    QFETCH(int, maxBackupIndex);
    QFETCH(int, blocked);
    QFETCH(QString, failure);
    QFETCH(QStringList, files);
    if (::geteuid() != 0)
        QSKIP("files of another user need root");
    QTemporaryDir tmp;
    QCOMPARE(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    const QString directory = tmp.filePath(QStringLiteral("sticky"));
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(directory));
    QCOMPARE(::chmod(QFile::encodeName(directory).constData(), 01777), 0);
    const QString fileName = directory + QStringLiteral("/app.log");
    const auto backup
        = [&fileName](int index) -> QString { return fileName + QLatin1Char('.') + QString::number(index); };
    for (int index = 1; index <= 3; ++index) {
        QFile file(backup(index));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("backup." + QByteArray::number(index) + '\n');
        file.close();
        QVERIFY(chownTo(backup(index), index == blocked ? "daemon" : "nobody"));
    }

    RollHelper helper(bin, { QString::number(immediateFlush), QString::number(maxBackupIndex), fileName });
    const QByteArray firstStep = helper.log(60);
    QVERIFY(chownTo(backup(blocked), "nobody"));
    const QByteArray secondStep = helper.log(10);
    QVERIFY(chownTo(backup(blocked), "daemon"));
    helper.log(10);
    const QByteArray errors = helper.finish();

    // Every line over all files once, and every old backup that was not
    // removed at the maximum by a roll-over that succeeded.
    QByteArray all;
    for (const QString& name : QDir(directory).entryList(QDir::Files, QDir::Name))
        all += readAll(directory + QLatin1Char('/') + name);
    QByteArray expectedAll = lines(1, 80);
    for (const QString& spec : files) {
        if (spec.startsWith(QLatin1Char('b')))
            expectedAll += "backup." + spec.mid(1).toLatin1() + '\n';
    }
    QList<QByteArray> found = all.split('\n');
    QList<QByteArray> expectedLines = expectedAll.split('\n');
    std::sort(found.begin(), found.end());
    std::sort(expectedLines.begin(), expectedLines.end());
    QCOMPARE(found, expectedLines);

    for (int index = 0; index < files.size(); ++index) {
        const QString name = index == 0 ? fileName : backup(index);
        const QString& spec = files.at(index);
        QByteArray expected = "<missing>";
        if (spec.startsWith(QLatin1Char('b')))
            expected = "backup." + spec.mid(1).toLatin1() + '\n';
        else if (!spec.isEmpty())
            expected = lines(spec.section(QLatin1Char('-'), 0, 0).toInt(), spec.section(QLatin1Char('-'), 1).toInt());
        QVERIFY2(readAll(name) == expected, qPrintable(name + QStringLiteral(": ") + readAll(name).left(200)));
    }
    const QString report = QStringLiteral("cannot roll over: ") + failure.arg(directory)
        + QStringLiteral("; logging goes on in '%1' until a roll-over succeeds").arg(fileName);
    QCOMPARE(firstStep, "logged 60: " + report.toLocal8Bit() + '\n'); // errorString()
    QCOMPARE(secondStep, QByteArray("logged 70: \n")); // cleared by the roll-over that succeeded
    const QByteArray reportLine = "log4qt: appender 'roll': " + report.toLocal8Bit() + '\n';
    QCOMPARE(errors, reportLine + reportLine);
}

// A directory that the writer may not change: the roll-over cannot move the
// file, and logging goes on in it, reported once.
void TestRolling::readOnlyDirectoryKeepsLogging()
{
    if (::geteuid() != 0)
        QSKIP("a directory closed to the writer needs root");
    QTemporaryDir tmp;
    QCOMPARE(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    const QString directory = tmp.filePath(QStringLiteral("closed"));
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(directory));
    const QString fileName = directory + QStringLiteral("/app.log");
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(chownTo(fileName, "nobody"));
    RollHelper helper(bin, { QStringLiteral("1"), QStringLiteral("3"), fileName });
    const QByteArray step = helper.log(30);
    const QByteArray errors = helper.finish();
    QCOMPARE(readAll(fileName), lines(1, 30));
    QCOMPARE(QDir(directory).entryList(QDir::Files), QStringList { QStringLiteral("app.log") });
    const QString report = QStringLiteral("cannot roll over: cannot rename '%1' to '%1.1': Permission denied; logging "
                                          "goes on in '%1' until a roll-over succeeds")
                               .arg(fileName);
    QCOMPARE(step, "logged 30: " + report.toLocal8Bit() + '\n');
    QCOMPARE(errors, "log4qt: appender 'roll': " + report.toLocal8Bit() + '\n');
}

void TestRolling::currentFileGone_data()
{
    QTest::addColumn<bool>("immediateFlush");
    QTest::addColumn<QString>("movedTo"); // empty: deleted
    QTest::newRow("deleted, immediate") << true << QString();
    QTest::newRow("deleted, buffered") << false << QString();
    QTest::newRow("moved away, immediate") << true << QStringLiteral("app.log.old");
    QTest::newRow("moved away, buffered") << false << QStringLiteral("app.log.old");
    QTest::newRow("moved to another directory") << true << QStringLiteral("elsewhere/app.log");
}

// The current file is deleted (by an administrator, a cleaner of old files)
// or moved away while the program logs. Its lines up to the next roll-over go
// where the file went; that roll-over makes the file anew at its name instead
// of failing to move it, and every later line is there, rolled as before.
void TestRolling::currentFileGone()
{
    QFETCH(bool, immediateFlush);
    QFETCH(QString, movedTo);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("app.log"));
    StderrCapture capture(dir.filePath(QStringLiteral("stderr.txt")));
    QVERIFY(capture.isValid());
    const AppenderSharedPtr shared = addTenLineFile(mLogger, fileName, immediateFlush);
    auto* const appender = static_cast<RollingFileAppender*>(shared.data());
    for (int n = 1; n <= 15; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    if (movedTo.isEmpty()) {
        QVERIFY(QFile::remove(fileName));
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(movedTo)).path()));
        QVERIFY(QFile::rename(fileName, dir.filePath(movedTo)));
    }
    for (int n = 16; n <= 45; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    appender->close();

    QCOMPARE(readAll(fileName), lines(41, 45));
    QCOMPARE(readAll(fileName + QStringLiteral(".1")), lines(31, 40));
    QCOMPARE(readAll(fileName + QStringLiteral(".2")), lines(21, 30));
    QCOMPARE(readAll(fileName + QStringLiteral(".3")), lines(1, 10));
    if (!movedTo.isEmpty())
        QCOMPARE(readAll(dir.filePath(movedTo)), lines(11, 20));
    QCOMPARE(appender->errorString(), QString());
    QCOMPARE(capture.take(), QByteArray());
}

void TestRolling::newFileCannotBeOpened_data()
{
    fullFileSystemKeepsBackups_data();
}

// A file system without a free inode: moving app.log to app.log.1 works, the
// new app.log cannot be made. The move is undone, so the output stays at its
// name (never on a backup's, which later roll-overs would move on and remove)
// and is reported once; once an inode is free again the roll-over succeeds
// and the report is cleared. Four inodes: the directory, a spare file, the
// log and one backup.
void TestRolling::newFileCannotBeOpened()
{
    QFETCH(bool, immediateFlush);
    const QString directory = mDir.filePath(QStringLiteral("inodes-%1").arg(immediateFlush));
    SmallFileSystem fileSystem(directory, QStringLiteral("1m,nr_inodes=4"));
    if (!fileSystem.isMounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs (root needed): ") + fileSystem.error()));
    const QString fileName = directory + QStringLiteral("/app.log");
    const QString spare = directory + QStringLiteral("/spare");
    {
        QFile file(spare);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    StderrCapture capture(mDir.filePath(QStringLiteral("inodes-%1.stderr").arg(immediateFlush)));
    QVERIFY(capture.isValid());
    const AppenderSharedPtr shared = addTenLineFile(mLogger, fileName, immediateFlush, QStringLiteral("inodes"));
    auto* const appender = static_cast<RollingFileAppender*>(shared.data());
    QVERIFY2(appender->isActive(), qPrintable(appender->errorString()));
    // Rolls at 11 (app.log.1 is made), fails at 21 and at 31.
    for (int n = 1; n <= 35; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    appender->flush();
    QCOMPARE(readAll(fileName), lines(11, 35));
    QCOMPARE(readAll(fileName + QStringLiteral(".2")), lines(1, 10));
    QVERIFY(!QFile::exists(fileName + QStringLiteral(".1")));
    const QString report = QStringLiteral("cannot roll over: cannot open log file '%1' for writing: No space left on "
                                          "device; logging goes on in '%1' until a roll-over succeeds")
                               .arg(fileName);
    QCOMPARE(appender->errorString(), report);

    QVERIFY(QFile::remove(spare));
    for (int n = 36; n <= 45; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    mLogger->removeAllAppenders();
    appender->close();
    QCOMPARE(readAll(fileName), lines(41, 45));
    QCOMPARE(readAll(fileName + QStringLiteral(".1")), lines(11, 40));
    QCOMPARE(readAll(fileName + QStringLiteral(".2")), lines(1, 10));
    QCOMPARE(appender->errorString(), QString());
    QCOMPARE(capture.take(), "log4qt: appender 'inodes': " + report.toLocal8Bit() + '\n');
}

// Another process holds the lock of the file (it is stopped in its roll-over,
// say): the roll-over waits a second for it, then fails as any other, and the
// next try after another maximum succeeds once the lock is free.
void TestRolling::lockHeldTooLong()
{
    const QString fileName = mDir.filePath(QStringLiteral("locked/app.log"));
    const AppenderSharedPtr shared = addTenLineFile(mLogger, fileName);
    auto* const appender = static_cast<RollingFileAppender*>(shared.data());
    for (int n = 1; n <= 10; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    const int holder = lockAsAnotherProcess(fileName);
    QVERIFY(holder >= 0);
    StderrCapture capture(mDir.filePath(QStringLiteral("locked.stderr")));
    QVERIFY(capture.isValid());
    for (int n = 11; n <= 20; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    const QString report = QStringLiteral("cannot roll over: '%1' is locked by another process for more than 1000 "
                                          "ms; logging goes on in '%1' until a roll-over succeeds")
                               .arg(fileName);
    QCOMPARE(appender->errorString(), report);
    ::close(holder);
    for (int n = 21; n <= 25; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    appender->close();
    QCOMPARE(capture.take(), "log4qt: appender '': " + report.toLocal8Bit() + '\n');
    QCOMPARE(readAll(fileName), lines(21, 25));
    QCOMPARE(readAll(fileName + QStringLiteral(".1")), lines(1, 20));
    QCOMPARE(appender->errorString(), QString());
}

// After a failed roll-over the next try waits for another maximum; when the
// file is gone by then, the new one rolls at the maximum again.
void TestRolling::fileGoneAfterAFailedRollOver()
{
    const QString fileName = mDir.filePath(QStringLiteral("failed-gone/app.log"));
    const AppenderSharedPtr shared = addTenLineFile(mLogger, fileName);
    auto* const appender = static_cast<RollingFileAppender*>(shared.data());
    for (int n = 1; n <= 10; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    const int holder = lockAsAnotherProcess(fileName);
    QVERIFY(holder >= 0);
    StderrCapture capture(mDir.filePath(QStringLiteral("failed-gone.stderr")));
    QVERIFY(capture.isValid());
    mLogger->log(Level::INFO_INT, lineText(11)); // fails after a second
    ::close(holder);
    QVERIFY(QFile::remove(fileName));
    // The next try at 21 makes the file anew; it rolls at 31 and 41.
    for (int n = 12; n <= 45; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    appender->close();
    capture.take();
    QCOMPARE(readAll(fileName), lines(41, 45));
    QCOMPARE(readAll(fileName + QStringLiteral(".1")), lines(31, 40));
    QCOMPARE(readAll(fileName + QStringLiteral(".2")), lines(21, 30));
}

void TestRolling::failedRollOverNamesWhereLinesGo_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("moved away, a new file at the name locked for long") << false;
    QTest::newRow("deleted, no new file can be made") << true;
}

// A roll-over fails while the output's file is no longer at its name: the
// report names where the lines go until a roll-over succeeds (into the file
// that was moved away, or into the deleted one, lost). The next try, once
// the name is free again, goes on in the file at the name.
void TestRolling::failedRollOverNamesWhereLinesGo()
{
    QFETCH(bool, deleted);
    const QString directory = mDir.filePath(QStringLiteral("gone-%1").arg(deleted));
    const QString fileName = directory + QStringLiteral("/app.log");
    const QString spare = directory + QStringLiteral("/spare");
    std::optional<SmallFileSystem> fileSystem;
    if (deleted) {
        // Three inodes: the directory, a spare file and the log, whose inode
        // stays in use while it is open, deleted or not.
        fileSystem.emplace(directory, QStringLiteral("1m,nr_inodes=3"));
        if (!fileSystem->isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs (root needed): ") + fileSystem->error()));
        QFile file(spare);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(directory));
    }
    StderrCapture capture(directory + QStringLiteral(".stderr"));
    QVERIFY(capture.isValid());
    const AppenderSharedPtr shared = addTenLineFile(mLogger, fileName, true, QStringLiteral("gone"));
    auto* const appender = static_cast<RollingFileAppender*>(shared.data());
    // Closed before the small file system goes, also when a check fails.
    const auto closeFirst = qScopeGuard([this, appender] {
        mLogger->removeAllAppenders();
        appender->close();
    });
    QVERIFY2(appender->isActive(), qPrintable(appender->errorString()));
    for (int n = 1; n <= 10; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    int holder = -1;
    QString report;
    if (deleted) {
        QVERIFY(QFile::remove(fileName));
        report = QStringLiteral("cannot roll over: cannot open log file '%1' for writing: No space left on device; "
                                "logging goes on in the file deleted from '%1' (its lines are lost) until a roll-over "
                                "succeeds")
                     .arg(fileName);
    } else {
        // As another process's roll-over leaves it, stopped before it let go.
        QVERIFY(QFile::rename(fileName, fileName + QStringLiteral(".1")));
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY((holder = lockAsAnotherProcess(fileName)) >= 0);
        report = QStringLiteral("cannot roll over: '%1' is locked by another process for more than 1000 ms; logging "
                                "goes on in '%1.1' (moved away from '%1') until a roll-over succeeds")
                     .arg(fileName);
    }
    for (int n = 11; n <= 20; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    QCOMPARE(appender->errorString(), report);
    if (deleted)
        QVERIFY(QFile::remove(spare));
    else
        ::close(holder);
    for (int n = 21; n <= 25; ++n)
        mLogger->log(Level::INFO_INT, lineText(n));
    mLogger->removeAllAppenders();
    appender->close();
    QCOMPARE(capture.take(), "log4qt: appender 'gone': " + report.toLocal8Bit() + '\n');
    QCOMPARE(readAll(fileName), lines(21, 25));
    if (!deleted)
        QCOMPARE(readAll(fileName + QStringLiteral(".1")), lines(1, 20));
}

void TestRolling::noRegularFileAtTheName_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::newRow("a FIFO that nobody reads") << "fifo";
    QTest::newRow("a FIFO that a reader holds open") << "fifo with reader";
    QTest::newRow("a directory") << "directory";
    QTest::newRow("a device (a link to /dev/null)") << "device";
}

// The current file is moved away and something else than a regular file put
// at its name. The roll-over never switches to it (a FIFO's writes would end
// the program by SIGPIPE once its reader goes, or go nowhere): it fails,
// reported once, and logging goes on in the file it was in. Once the name is
// free again, the next try makes the file anew there.
void TestRolling::noRegularFileAtTheName()
{
    QFETCH(QString, replacement);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("app.log"));
    const QString moved = dir.filePath(QStringLiteral("app.log.moved"));
    const QByteArray path = QFile::encodeName(fileName);
    RollHelper helper({ QStringLiteral("1"), QStringLiteral("3"), fileName }, dir.path());
    QCOMPARE(helper.log(5), QByteArray("logged 5: \n"));
    QVERIFY(QFile::rename(fileName, moved));
    int reader = -1;
    if (replacement.startsWith(QLatin1String("fifo"))) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        if (replacement.endsWith(QLatin1String("reader")))
            QVERIFY((reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);
    } else if (replacement == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(fileName));
    } else {
        QCOMPARE(::symlink("/dev/null", path.constData()), 0);
    }
    // The lines go on into the file moved away, and the report says so.
    const QString report = QStringLiteral("cannot roll over: '%1' is not a regular file; logging goes on in '%2' "
                                          "(moved away from '%1') until a roll-over succeeds")
                               .arg(fileName, moved);
    QCOMPARE(helper.log(20), "logged 25: " + report.toLocal8Bit() + '\n');
    if (reader >= 0) {
        char buffer[16];
        QVERIFY(::read(reader, buffer, sizeof buffer) <= 0); // nothing went into it
        ::close(reader);
    }
    // Rolls at 31 (the try after another maximum) into a new file at the name.
    if (replacement == QLatin1String("directory"))
        QVERIFY(QDir().rmdir(fileName));
    else
        QVERIFY(QFile::remove(fileName));
    helper.log(15);
    QCOMPARE(helper.finish(), "log4qt: appender 'roll': " + report.toLocal8Bit() + '\n');
    QCOMPARE(readAll(moved), lines(1, 30));
    QCOMPARE(readAll(fileName), lines(31, 40));
    QVERIFY(!QFile::exists(fileName + QStringLiteral(".1")));
}

void TestRolling::dailyNoRegularFile_data()
{
    QTest::addColumn<bool>("own");
    QTest::newRow("its own file is a FIFO") << true;
    QTest::newRow("a FIFO at the name of the file moved away") << false;
}

// A time-rolled file whose output is no regular file (a FIFO, a device) is
// never renamed at a new period; one whose name holds something else than a
// regular file at a new period goes on in its file and reports that.
void TestRolling::dailyNoRegularFile()
{
    QFETCH(bool, own);
    const QString directory = mDir.filePath(QStringLiteral("daily-fifo-%1").arg(own));
    QVERIFY(QDir().mkpath(directory));
    const QString fileName = directory + QStringLiteral("/app.log");
    const QByteArray path = QFile::encodeName(fileName);
    int reader = -1;
    if (own) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        QVERIFY((reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);
    }
    const QString pattern = QStringLiteral("'.'yyyy-MM-dd-hh-mm");
    DailyRollingFileAppender appender(messageLayout(), fileName, pattern);
    appender.setAppendFile(true);
    appender.activateOptions();
    QVERIFY2(appender.isActive(), qPrintable(appender.errorString()));
    StderrCapture capture(directory + QStringLiteral(".stderr"));
    QVERIFY(capture.isValid());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    appender.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("first period"), now));
    if (!own) {
        QVERIFY(QFile::rename(fileName, fileName + QStringLiteral(".moved")));
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        QVERIFY((reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);
    }
    appender.doAppend(LoggingEvent(mLogger, Level::INFO_INT, QStringLiteral("next period"), now + 61 * 1000));
    appender.close();
    char buffer[64];
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    struct stat status;
    QVERIFY(::stat(path.constData(), &status) == 0 && S_ISFIFO(status.st_mode));
    if (own) {
        QCOMPARE(QByteArray(buffer, int(qMax<ssize_t>(got, 0))), QByteArray("first period\nnext period\n"));
        QCOMPARE(QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("app.log") });
        QCOMPARE(appender.errorString(), QString());
        QCOMPARE(capture.take(), QByteArray());
    } else {
        QVERIFY(got <= 0); // nothing went into it
        QCOMPARE(readAll(fileName + QStringLiteral(".moved")), QByteArray("first period\nnext period\n"));
        const QString report = QStringLiteral("cannot roll over: '%1' is not a regular file").arg(fileName);
        QCOMPARE(appender.errorString(), report);
        QCOMPARE(capture.take(), "log4qt: appender '': " + report.toLocal8Bit() + '\n');
    }
}

// The file named relative to the working directory of the start ("logs/
// app.log"); the program then changes its directory, as daemon(3) does. Its
// roll-overs go on where the file was opened: nothing is made under the new
// directory, no line is lost, nothing is reported.
void TestRolling::relativeNameAfterAChangeOfDirectory()
{
    QTemporaryDir dir;
    const QString start = dir.filePath(QStringLiteral("start"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(start) && QDir().mkpath(elsewhere));
    RollHelper helper({ QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("logs/app.log") }, start);
    QCOMPARE(helper.log(5), QByteArray("logged 5: \n"));
    QCOMPARE(helper.step("cd " + QFile::encodeName(elsewhere)), QByteArray("logged 5: \n"));
    QCOMPARE(helper.log(30), QByteArray("logged 35: \n"));
    QCOMPARE(helper.finish(), QByteArray());
    const QString fileName = start + QStringLiteral("/logs/app.log");
    QCOMPARE(readAll(fileName), lines(31, 35));
    QCOMPARE(readAll(fileName + QStringLiteral(".1")), lines(21, 30));
    QCOMPARE(readAll(fileName + QStringLiteral(".2")), lines(11, 20));
    QCOMPARE(readAll(fileName + QStringLiteral(".3")), lines(1, 10));
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(TestRolling)
#include "tst_rolling.moc"
