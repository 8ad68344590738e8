// Copyright (c) ZORV framework developers. All rights reserved.
//
// Children made by fork() while other threads log and look loggers up: each
// child gets a new logger, logs its line once (none of the parent's buffered
// lines) and ends, its exit-time clean-up of the registry included; also into
// a "Kyb::RollingFileAppender" that the threads roll over and over, where no
// line of a child or of the parent may be lost; also while another thread
// uses the library for the first time.
#include "../log4qt/forkscenario.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestLoggerFork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void threadsLoggingAtTheFork_data();
    void threadsLoggingAtTheFork();
    void firstUseAtTheFork();
};

void TestLoggerFork::threadsLoggingAtTheFork_data()
{
    QTest::addColumn<bool>("immediateFlush");
    QTest::addColumn<QByteArray>("appender"); // its class and options
    const QByteArray file = "org.apache.log4j.FileAppender\n";
    // 16 KiB files, every backup kept: each line can be counted.
    const QByteArray rolling = "Kyb::RollingFileAppender\n"
                               "log4j.appender.F.MaxFileSize=16KB\n"
                               "log4j.appender.F.MaxBackupIndex=1000000\n";
    QTest::newRow("immediate") << true << file;
    QTest::newRow("buffered") << false << file;
    QTest::newRow("rolling, immediate") << true << rolling;
    QTest::newRow("rolling, buffered") << false << rolling;
}

void TestLoggerFork::threadsLoggingAtTheFork()
{
    QFETCH(bool, immediateFlush);
    QFETCH(QByteArray, appender);
    const int children = 100;
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("fork.log"));
    const QString properties = dir.filePath(QStringLiteral("fork.properties"));
    {
        QFile file(properties);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray content = "log4j.rootLogger=INFO, F\n"
                                   "log4j.appender.F="
            + appender + "log4j.appender.F.File=" + logFile.toUtf8()
            + "\nlog4j.appender.F.ImmediateFlush=" + (immediateFlush ? "true" : "false")
            + "\nlog4j.appender.F.layout=org.apache.log4j.PatternLayout\n"
              "log4j.appender.F.layout.ConversionPattern=%m%n\n";
        QCOMPARE(file.write(content), qint64(content.size()));
        QVERIFY(file.flush());
    }
    QProcess process;
    process.start(QStringLiteral(ZORV_FORK_HELPER), { properties, QString::number(children) });
    QVERIFY(process.waitForFinished(120000));
    const QByteArray output = process.readAllStandardOutput();
    QCOMPARE(output, QByteArray("children ") + QByteArray::number(children) + " unfinished 0 failed 0\n");
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QFile::exists(logFile));
    const QString error = ForkScenario::checkLog(ForkScenario::readLog(logFile), children);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(process.readAllStandardError(), QByteArray()); // no "cannot write" of a child
}

// A thread makes the root logger and asks for a logger, the first use of
// the library, while the main thread forks one child after the other, each
// of which does the same: none waits for what the thread was making when it
// was forked (the library makes it, and installs its fork handlers, when it
// is loaded). The thread starts at several moments of the forks.
void TestLoggerFork::firstUseAtTheFork()
{
    for (const int delayUs : { 0, 2, 5, 10, 15, 20, 30, 40, 50, 80 }) {
        QProcess process;
        process.start(QStringLiteral(ZORV_FORK_HELPER), { QStringLiteral("firstuse"), QString::number(delayUs) });
        QVERIFY(process.waitForFinished(120000));
        const QByteArray output = process.readAllStandardOutput();
        QVERIFY2(output.startsWith("children ") && output.endsWith(" unfinished 0 failed 0\n"),
            qPrintable(QStringLiteral("after %1 µs: %2").arg(delayUs).arg(QString::fromUtf8(output))));
        QCOMPARE(process.exitCode(), 0);
    }
}

QTEST_GUILESS_MAIN(TestLoggerFork)
#include "tst_loggerfork.moc"
