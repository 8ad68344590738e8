// Copyright (c) ZORV framework developers. All rights reserved.
//
// Children made by fork() that log and call exit(): a child writes its own
// line once and none of the lines its parent had buffered, and it ends even
// when other threads of the parent were logging (held locks) at the fork, or
// rolling the file over, or forking themselves, or held a lock of a layout,
// a logger, an appender or the configuration while they waited in a
// program's code, or were stopped inside a brief lock of the library or
// Qt's environment lock, or converted a time to local time, or made an
// object of the library by its first use; also when the forking thread itself
// held such a lock; no line of either is lost. Children that live on roll their files over as any
// process does, also one file together with their parent or with another program, and where the file was opened when
// they change their directory.
#include "forkscenario.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class TestFork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bufferedLinesOfTheParent();
    void threadsLoggingAtTheFork_data();
    void threadsLoggingAtTheFork();
    void rollingAtTheFork_data();
    void rollingAtTheFork();
    void forkInRollOver_data();
    void forkInRollOver();
    void forkWhileAWriteToAPipeWaits();
    void twoForksAtOnce_data();
    void twoForksAtOnce();
    void childForkedDuringRollOver_data();
    void childForkedDuringRollOver();
    void childOutlivesItsParent_data();
    void childOutlivesItsParent();
    void childWithAFileOfItsOwn();
    void parentAndChildShareAFile_data();
    void parentAndChildShareAFile();
    void lockHeldAtTheFork_data();
    void lockHeldAtTheFork();
    void threadsConvertingLocalTimeAtTheFork();
    void headerAndFooterWhileAThreadFormats();
    void forkingThreadHoldsTheLock_data();
    void forkingThreadHoldsTheLock();
    void threadStoppedInsideALockAtTheFork_data();
    void threadStoppedInsideALockAtTheFork();
    void firstUseAtTheFork_data();
    void firstUseAtTheFork();

private:
    QByteArray runHelper(
        const QStringList& arguments, const QString& fileName, QByteArray* errors = nullptr, int timeoutMs = 120000);
};

namespace {
// A log and its backups, oldest first: "<file>.<n>" from the highest n down,
// then the file itself.
QByteArray readLogOldestFirst(const QString& fileName)
{
    const QFileInfo info(fileName);
    QMap<int, QString> backups;
    for (const QString& name : info.dir().entryList({ info.fileName() + QStringLiteral(".*") }, QDir::Files)) {
        bool ok = false;
        const int index = name.mid(info.fileName().size() + 1).toInt(&ok);
        if (ok)
            backups.insert(-index, info.dir().filePath(name));
    }
    backups.insert(0, fileName);
    QByteArray content;
    for (const QString& name : std::as_const(backups)) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            content += file.readAll();
    }
    return content;
}

// Checks that @p content holds, for each word of @p counts, the lines
// "<word> 0" to "<word> <count - 1>" once each and in this order, and no
// other line. Returns what is wrong, or an empty text.
QString checkSequences(const QByteArray& content, const QMap<QByteArray, int>& counts)
{
    QMap<QByteArray, int> next;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
        const QList<QByteArray> words = lines.at(n).split(' ');
        bool ok = false;
        const int number = words.size() == 2 ? words.at(1).toInt(&ok) : -1;
        if (!ok || !counts.contains(words.at(0)))
            return QStringLiteral("line %1 is broken: %2").arg(n + 1).arg(QString::fromLatin1(lines.at(n).left(80)));
        if (number != next.value(words.at(0)))
            return QStringLiteral("line %1 is \"%2\", expected number %3")
                .arg(n + 1)
                .arg(QString::fromLatin1(lines.at(n)))
                .arg(next.value(words.at(0)));
        next[words.at(0)] = number + 1;
    }
    if (!lines.last().isEmpty())
        return QStringLiteral("the last line is not ended");
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (next.value(it.key()) != it.value())
            return QStringLiteral("%1 lines of \"%2\", expected %3")
                .arg(next.value(it.key()))
                .arg(QString::fromLatin1(it.key()))
                .arg(it.value());
    }
    return QString();
}

// The largest of a log and its backups.
qint64 largestFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    qint64 largest = 0;
    for (const QFileInfo& file :
        info.dir().entryInfoList({ info.fileName(), info.fileName() + QStringLiteral(".*") }, QDir::Files))
        largest = std::max(largest, file.size());
    return largest;
}
} // namespace

// The helper's output, "--", and the log with its backups (readLog()). What
// the helper wrote on standard error goes to @p errors, else through.
QByteArray TestFork::runHelper(const QStringList& arguments, const QString& fileName, QByteArray* errors, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(errors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LOG4QT_FORK_HELPER), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        qWarning("the helper did not end");
        return QByteArray();
    }
    const QByteArray output = process.readAllStandardOutput();
    if (errors)
        *errors = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qWarning("helper: exit code %d, %s", process.exitCode(), output.constData());
    return output + "--\n" + ForkScenario::readLog(fileName);
}

void TestFork::bufferedLinesOfTheParent()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("buffered.log"));
    const QByteArray result = runHelper({ QStringLiteral("buffered"), fileName }, fileName);
    QVERIFY2(result.startsWith("children 1 unfinished 0 failed 0\n--\n"), result.constData());
    // The parent writes its lines at its exit, the child its own at its exit:
    // their order depends on which ends first, each line is there once.
    QList<QByteArray> lines = result.mid(result.indexOf("--\n") + 3).split('\n');
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines, (QList<QByteArray> { "", "child 0", "parent 0", "parent 1", "parent 2" }));
}

void TestFork::threadsLoggingAtTheFork_data()
{
    QTest::addColumn<bool>("immediateFlush");
    QTest::addColumn<QString>("childAction");
    QTest::newRow("immediate") << true << "log";
    QTest::newRow("buffered") << false << "log";
    QTest::newRow("buffered, the child resets the configuration") << false << "reset";
}

void TestFork::threadsLoggingAtTheFork()
{
    QFETCH(bool, immediateFlush);
    QFETCH(QString, childAction);
    const int children = 100;
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("threads.log"));
    const QByteArray result = runHelper({ QStringLiteral("threads"), QString::number(immediateFlush),
                                            QString::number(children), childAction, fileName },
        fileName);
    const QByteArray summary = QByteArray("children ") + QByteArray::number(children) + " unfinished 0 failed 0\n--\n";
    QVERIFY2(result.startsWith(summary), result.left(200).constData());
    const QString error = ForkScenario::checkLog(result.mid(summary.size()), children);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestFork::rollingAtTheFork_data()
{
    QTest::addColumn<bool>("immediateFlush");
    QTest::newRow("immediate") << true;
    QTest::newRow("buffered") << false;
}

// Four threads fill a rolling file of 16 KiB that keeps every backup while
// 40 children log a line each: a child that copied the output in the middle
// of a roll-over, or that rolled the file itself, would lose lines of its own
// and of its parent (renaming over the parent's files), or fail to write.
void TestFork::rollingAtTheFork()
{
    QFETCH(bool, immediateFlush);
    const int children = 40;
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("rolling.log"));
    QByteArray errors;
    const QByteArray result
        = runHelper({ QStringLiteral("rolling"), QString::number(immediateFlush), QString::number(children), fileName },
            fileName, &errors);
    const QByteArray summary = QByteArray("children ") + QByteArray::number(children) + " unfinished 0 failed 0\n--\n";
    QVERIFY2(result.startsWith(summary), result.left(200).constData());
    QVERIFY2(QFile::exists(fileName + QStringLiteral(".2")), "the file did not roll over");
    const QString error = ForkScenario::checkLog(result.mid(summary.size()), children);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(errors, QByteArray()); // no "cannot write" of a child
}

void TestFork::forkInRollOver_data()
{
    rollingAtTheFork_data();
}

// A roll-over that starts a tool (a compressor of the backups) forks while
// its thread holds the output: the fork must not wait for it, and the child
// that logs and exits writes its line once.
void TestFork::forkInRollOver()
{
    QFETCH(bool, immediateFlush);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("tool.log"));
    QByteArray errors;
    const QByteArray result
        = runHelper({ QStringLiteral("forkinrollover"), QString::number(immediateFlush), fileName }, fileName, &errors);
    const QList<QByteArray> lines = result.left(result.indexOf("--\n")).split('\n');
    QVERIFY2(lines.size() == 3 && lines.at(0).startsWith("rolled "), result.left(200).constData());
    const int children = lines.at(0).mid(7).toInt();
    QVERIFY2(children > 1, lines.at(0).constData());
    QCOMPARE(lines.at(1), QByteArray("children ") + QByteArray::number(children) + " unfinished 0 failed 0");
    const QString error = ForkScenario::checkLog(result.mid(result.indexOf("--\n") + 3), children);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(errors, QByteArray());
}

// A line that waits in the write to a pipe nobody reads holds its output: a
// fork in another thread goes on all the same, and its child logs and ends.
void TestFork::forkWhileAWriteToAPipeWaits()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("child.log"));
    const QByteArray result
        = runHelper({ QStringLiteral("stuckpipe"), dir.filePath(QStringLiteral("fifo")), fileName }, fileName);
    QCOMPARE(result, QByteArray("children 1 unfinished 0 failed 0\n--\nchild 0\n"));
}

void TestFork::twoForksAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("fork") << "fork";
    QTest::newRow("QProcess::startDetached") << "startdetached";
}

// Every roll-over forks (a program that compresses its backups starts a tool)
// while the main thread forks too, or starts a program: glibc runs the fork
// handlers of one fork at a time, so a handler that waited for the output
// that the rolling thread holds would never end, nor would that thread's fork.
void TestFork::twoForksAtOnce()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("tool.log"));
    QByteArray errors;
    const QByteArray result = runHelper({ QStringLiteral("twoforks"), how, fileName }, fileName, &errors, 60000);
    const QList<QByteArray> lines = result.left(result.indexOf("--\n")).split('\n');
    QVERIFY2(lines.size() == 4 && lines.at(0).startsWith("rolled "), result.left(200).constData());
    const int children = lines.at(0).mid(7).toInt();
    QVERIFY2(children > 1, lines.at(0).constData());
    QCOMPARE(lines.at(1), QByteArray("children ") + QByteArray::number(children) + " unfinished 0 failed 0");
    QCOMPARE(lines.at(2), QByteArray("forks ok"));
    const QString error = ForkScenario::checkLog(result.mid(result.indexOf("--\n") + 3), children);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(errors, QByteArray());
}

void TestFork::childForkedDuringRollOver_data()
{
    QTest::addColumn<int>("maxBackupIndex");
    QTest::addColumn<int>("maxFileSize");
    // Emptied at every roll-over: the lines cannot be counted, the children's
    // writes can.
    QTest::newRow("no backups, 1 KiB") << 0 << 1024;
    QTest::newRow("every backup kept, 16 KiB") << 1000000 << 16 * 1024;
}

// Four threads roll a file over and over while 300 children are forked, each
// logging a line: a child whose copy of the output was taken in the middle of
// a roll-over (the descriptor closed, or a new one not yet in place; the
// kernel copies the descriptors before the memory) must still write its line.
void TestFork::childForkedDuringRollOver()
{
    QFETCH(int, maxBackupIndex);
    QFETCH(int, maxFileSize);
    const int children = 300;
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("roll.log"));
    QByteArray errors;
    const QByteArray result = runHelper({ QStringLiteral("forkduringroll"), QString::number(maxBackupIndex),
                                            QString::number(maxFileSize), QString::number(children), fileName },
        fileName, &errors);
    const QByteArray summary = QByteArray("children ") + QByteArray::number(children) + " unfinished 0 failed 0\n--\n";
    QVERIFY2(result.startsWith(summary), QByteArray(result.left(200) + errors.left(400)).constData());
    QCOMPARE(errors, QByteArray()); // no "cannot write: Bad file descriptor" of a child
    if (maxBackupIndex > 0) {
        const QString error = ForkScenario::checkLog(result.mid(summary.size()), children);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

void TestFork::childOutlivesItsParent_data()
{
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute name") << false;
    QTest::newRow("relative name, the child changes its directory") << true;
}

// A child that outlives its parent (as daemon(3) makes one) rolls the file
// over: no file grows past the maximum, and every line is there once. A file
// named relative to the directory of the start stays where it was opened
// when the child changes its directory (daemon(3) changes to "/").
void TestFork::childOutlivesItsParent()
{
    QFETCH(bool, relative);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(relative ? QStringLiteral("logs/daemon.log") : QStringLiteral("daemon.log"));
    const QString done = dir.filePath(QStringLiteral("done"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    if (relative)
        process.start(QStringLiteral(LOG4QT_FORK_HELPER),
            { QStringLiteral("daemon"), QStringLiteral("logs/daemon.log"), done, elsewhere });
    else
        process.start(QStringLiteral(LOG4QT_FORK_HELPER), { QStringLiteral("daemon"), fileName, done });
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(done), 60000);
    QFile marker(done);
    QVERIFY(marker.open(QIODevice::ReadOnly));
    QCOMPARE(marker.readAll(), QByteArray("\n")); // the child's errorString()
    const QString error
        = checkSequences(readLogOldestFirst(fileName), { { QByteArray("parent"), 1 }, { QByteArray("daemon"), 3000 } });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QFile::exists(fileName + QStringLiteral(".20")));
    QVERIFY2(largestFile(fileName) <= 1024, QByteArray::number(largestFile(fileName)).constData());
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// A child that gives the inherited appender a file of its own rolls that one.
void TestFork::childWithAFileOfItsOwn()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("parent.log"));
    const QString childFile = dir.filePath(QStringLiteral("child.log"));
    QByteArray errors;
    const QByteArray result = runHelper({ QStringLiteral("ownfile"), fileName, childFile }, fileName, &errors);
    QCOMPARE(result, QByteArray("children 1 unfinished 0 failed 0\n--\nparent 0\n"));
    QCOMPARE(errors, QByteArray());
    const QString error = checkSequences(readLogOldestFirst(childFile), { { QByteArray("own"), 3000 } });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QFile::exists(childFile + QStringLiteral(".20")));
    QVERIFY2(largestFile(childFile) <= 1024, QByteArray::number(largestFile(childFile)).constData());
}

void TestFork::parentAndChildShareAFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("immediateFlush");
    QTest::newRow("forked child, immediate") << "fork" << true;
    QTest::newRow("forked child, buffered") << "fork" << false;
    QTest::newRow("another program, immediate") << "exec" << true;
    QTest::newRow("another program, buffered") << "exec" << false;
}

// A parent and its child (or two programs) log 3000 lines each into one
// rolling file of 1 KiB at once. Each process's lines are there once and in
// order across the files: none renamed a file over one that the other had
// just made, nor went on writing into a backup that the other's roll-overs
// moved on. Each counts only its own lines, so a file holds at most about
// twice the maximum.
void TestFork::parentAndChildShareAFile()
{
    QFETCH(QString, how);
    QFETCH(bool, immediateFlush);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("shared.log"));
    QByteArray errors;
    const QByteArray result
        = runHelper({ QStringLiteral("shared"), how, QString::number(immediateFlush), fileName }, fileName, &errors);
    QVERIFY2(
        result.startsWith("children 1 unfinished 0 failed 0\n--\n"), QByteArray(result.left(200) + errors).constData());
    QCOMPARE(errors, QByteArray());
    const QString error
        = checkSequences(readLogOldestFirst(fileName), { { QByteArray("p"), 3000 }, { QByteArray("c"), 3000 } });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(largestFile(fileName) <= 3 * 1024, QByteArray::number(largestFile(fileName)).constData());
}

void TestFork::lockHeldAtTheFork_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QByteArray>("childFile"); // what the child wrote into the file
    QByteArray tenLines;
    for (int i = 0; i < 10; ++i)
        tenLines += "c " + QByteArray::number(i) + '\n';
    QTest::newRow("a program's layout formats; the child formats and rolls over with it") << "format" << QByteArray();
    QTest::newRow("a program's layout formats; the child opens and closes a file with it")
        << "headerfooter" << QByteArray("header\nfooter\n");
    QTest::newRow("a logger's appender list; the child adds an appender") << "appenderlist" << tenLines;
    QTest::newRow("an appender's options; the child closes it") << "options" << QByteArray("<none>");
    QTest::newRow("a configuration; the child configures") << "configure" << tenLines;
}

// Another thread holds a lock of the library while it waits in the program's
// code (a layout's format(), an appender's name() or requiresLayout() or
// activateOptions()) when the main thread forks: the child, which has no such
// thread, must not wait for that lock when it uses what the lock guards.
void TestFork::lockHeldAtTheFork()
{
    QFETCH(QString, which);
    QFETCH(QByteArray, childFile);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("child.log"));
    QByteArray errors;
    const QByteArray result = runHelper({ QStringLiteral("heldlock"), which, fileName }, fileName, &errors, 60000);
    QVERIFY2(result.startsWith("children 1 unfinished 0 failed 0\n--\n"),
        QByteArray(result.left(200) + errors.left(400)).constData());
    QCOMPARE(errors, QByteArray());
    if (!childFile.isEmpty()) {
        QFile file(fileName);
        QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>"), childFile);
        return;
    }
    // Each file starts with the header and, but for the current one, ends
    // with the footer; the lines are there once and in order.
    QVERIFY(QFile::exists(fileName + QStringLiteral(".2")));
    QByteArray lines;
    for (const QByteArray& line : readLogOldestFirst(fileName).split('\n')) {
        if (line != "header" && line != "footer" && !line.isEmpty())
            lines += line + '\n';
    }
    const QString error = checkSequences(lines, { { QByteArray("c"), 300 } });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile first(fileName + QStringLiteral(".1"));
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray content = first.readAll();
    QVERIFY2(content.startsWith("header\n") && content.endsWith("footer\n"), content.constData());
}

// While threads convert their lines' times to local time (glibc holds a lock
// of its own there for a moment, which it does not make new in a child), the
// main thread forks 100 children that each convert one line's time.
void TestFork::threadsConvertingLocalTimeAtTheFork()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("time.log"));
    QByteArray errors;
    const QByteArray result
        = runHelper({ QStringLiteral("localtime"), QStringLiteral("100"), fileName }, fileName, &errors);
    QVERIFY2(result.startsWith("children 100 unfinished 0 failed 0\n--\n"),
        QByteArray(result.left(200) + errors.left(400)).constData());
    QCOMPARE(errors, QByteArray());
    int childLines = 0;
    for (const QByteArray& line : result.split('\n'))
        childLines += line.contains(" child ") ? 1 : 0;
    QCOMPARE(childLines, 100);
}

// A layout's header and footer are read without a lock: a thread that waits
// in the program's format() does not hold up another that opens and closes
// a file with that layout (as a roll-over does with its output held).
void TestFork::headerAndFooterWhileAThreadFormats()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("parent.log"));
    QByteArray errors;
    const QByteArray result = runHelper(
        { QStringLiteral("heldlock"), QStringLiteral("headerfooterparent"), fileName }, fileName, &errors, 30000);
    // The file, then the one of the waiting thread ("<file>.held").
    QCOMPARE(result, QByteArray("parent ok\n--\nheader\nfooter\nheader\nblock\nfooter\n"));
    QCOMPARE(errors, QByteArray());
}

void TestFork::forkingThreadHoldsTheLock_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("a logger's appender list; an appender's name() forks in removeAppender()") << "appenderlist";
    QTest::newRow("a configuration; an appender's activateOptions() forks in it") << "configure";
    QTest::newRow("a program's layout; its format() forks") << "format";
}

// The thread that forks holds a lock of the library itself (the program's
// code called under it forks): the child goes on out of that call with what
// the lock guarded as that thread left it (an appender taken off stays off),
// and then uses it: it logs ten lines, through a new appender of the
// logger, a new configuration, or the layout.
void TestFork::forkingThreadHoldsTheLock()
{
    QFETCH(QString, which);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("child.log"));
    QByteArray errors;
    const QByteArray result = runHelper({ QStringLiteral("ownlock"), which, fileName }, fileName, &errors, 60000);
    QByteArray tenLines;
    for (int i = 0; i < 10; ++i)
        tenLines += "c " + QByteArray::number(i) + '\n';
    // The file, then "<file>.held", where the line that forked is written
    // by each process once.
    QCOMPARE(result, "children 1 unfinished 0 failed 0\n--\n" + tenLines + (which == "format" ? "fork\nfork\n" : ""));
    QCOMPARE(errors, QByteArray());
}

void TestFork::threadStoppedInsideALockAtTheFork_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QByteArray>("childFile"); // what the child wrote into the file
    QTest::addColumn<QByteArray>("childErrors");
    // A lock that the library does not take may never be caught held; the
    // child is forked all the same.
    QTest::addColumn<bool>("mayBeUncaught");
    QByteArray tenLines;
    for (int i = 0; i < 10; ++i)
        tenLines += "c " + QByteArray::number(i) + '\n';
    QTest::newRow("Qt's environment lock, reading ${VAR} references; the child logs with a Qt date format")
        << "environment" << tenLines << QByteArray() << false;
    QTest::newRow("the factory's registry; the child creates an appender")
        << "factory" << QByteArray() << QByteArray() << false;
    QTest::newRow("the configuration errors; the child configures with an error")
        << "configurationerrors" << QByteArray()
        << QByteArray("log4qt: log4j.appender.X = \"NoSuchAppender\": unknown appender class \"NoSuchAppender\"\n")
        << false;
    QTest::newRow("the Qt message flag; the child handles Qt's messages")
        << "qtmessages" << QByteArray() << QByteArray() << false;
    QTest::newRow("an appender's error guard; the child names the appender")
        << "errorguard" << QByteArray() << QByteArray() << false;
    QTest::newRow("a ListAppender's list; the child logs into it, which starts empty")
        << "listappender" << QByteArray() << QByteArray() << false;
    // The texts of a configuration file that cannot be read are made by the
    // library itself, never by Qt.
    QTest::newRow("glibc's message catalogs, a file that is a loop of links; the child sets its text domain")
        << "messagecatalogs" << QByteArray() << QByteArray() << true;
    QTest::newRow("Qt's translators, a file that is a directory; the child installs a translator")
        << "translator" << QByteArray() << QByteArray() << true;
}

// A thread that holds a lock for a moment is stopped there (by a signal)
// at the fork: a lock that fork() takes is waited for, any other is made new
// in the child. One of Qt's that the library takes (the environment's, which
// Qt's conversions to local time take too) is taken only under a lock that
// fork() takes, so the fork waits until the thread is out of it. Glibc's
// message catalogs and Qt's translators are never entered by the library
// but for a text of its own made under that lock. The child uses what the
// lock guards and ends.
void TestFork::threadStoppedInsideALockAtTheFork()
{
    QFETCH(QString, which);
    QFETCH(QByteArray, childFile);
    QFETCH(QByteArray, childErrors);
    QFETCH(bool, mayBeUncaught);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("child.log"));
    QByteArray errors;
    const QByteArray result = runHelper({ QStringLiteral("stopped"), which, fileName }, fileName, &errors, 60000);
    const QList<QByteArray> lines = result.split('\n');
    QVERIFY2(lines.size() > 2
            && (lines.at(0).startsWith("caught after ") || (mayBeUncaught && lines.at(0).startsWith("not caught in "))),
        result.left(200).constData());
    QCOMPARE(lines.at(1), QByteArray("children 1 unfinished 0 failed 0"));
    QCOMPARE(errors, childErrors);
    if (!childFile.isEmpty()) {
        // "<date> c <i>", a date of 23 characters.
        QByteArray messages;
        for (const QByteArray& line : result.mid(result.indexOf("--\n") + 3).split('\n')) {
            if (!line.isEmpty())
                messages += line.mid(24) + '\n';
        }
        QCOMPARE(messages, childFile);
    }
}

void TestFork::firstUseAtTheFork_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("the lock of local time; a line with %d") << "localtime";
    QTest::newRow("the factory's registry; an appender made by its class name") << "factory";
    QTest::newRow("the configurator's helper object") << "configurator";
}

// A thread uses the library for the first time while the main thread forks
// one child after the other: an object made on that first use would be
// half made in a child forked meanwhile (its maker is blocked by the fork,
// which holds the allocator and its own handlers' locks), and the child's
// use would wait for it for ever. The library makes these when it is loaded.
// The thread starts at several moments of the forks.
void TestFork::firstUseAtTheFork()
{
    QFETCH(QString, which);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("first.log"));
    for (const int delayUs : { 0, 2, 5, 10, 15, 20, 30, 40, 50, 80 }) {
        const QByteArray result
            = runHelper({ QStringLiteral("firstuse"), which, QString::number(delayUs), fileName }, fileName);
        const QByteArray summary = result.left(result.indexOf('\n'));
        QVERIFY2(summary.startsWith("children ") && summary.endsWith(" unfinished 0 failed 0"),
            qPrintable(QStringLiteral("after %1 µs: %2").arg(delayUs).arg(QString::fromUtf8(summary))));
    }
}

QTEST_GUILESS_MAIN(TestFork)
#include "tst_fork.moc"
