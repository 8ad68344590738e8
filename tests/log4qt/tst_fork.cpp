// Copyright (c) ZORV framework developers. All rights reserved.
//
// Children made by fork() that log and call exit(): a child writes its own
// line once and none of the lines its parent had buffered, and it ends even
// when other threads of the parent were logging (held locks) at the fork, or
// rolling the file over: a child never rolls it, and no line of either is lost.
#include "forkscenario.h"

#include <QFile>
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

private:
    QByteArray runHelper(const QStringList& arguments, const QString& fileName, QByteArray* errors = nullptr);
};

// The helper's output, "--", and the log with its backups (readLog()). What
// the helper wrote on standard error goes to @p errors, else through.
QByteArray TestFork::runHelper(const QStringList& arguments, const QString& fileName, QByteArray* errors)
{
    QProcess process;
    process.setProcessChannelMode(errors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LOG4QT_FORK_HELPER), arguments);
    if (!process.waitForFinished(120000)) {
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

QTEST_GUILESS_MAIN(TestFork)
#include "tst_fork.moc"
