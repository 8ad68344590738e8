// Copyright (c) ZORV framework developers. All rights reserved.
//
// Buffered lines are not lost: at return from main, exit(), with and without
// a QCoreApplication, from static destructors, on a FATAL event before a
// crash, and within about a second while the program idles.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestExitFlush : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endings_data();
    void endings();
};

void TestExitFlush::endings_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("expectedLines");
    QTest::addColumn<QString>("lastLine");

    QTest::newRow("return from main") << "return" << 1000 << 1000 << "INFO line 999";
    QTest::newRow("exit()") << "exit" << 1000 << 1000 << "INFO line 999";
    QTest::newRow("with QCoreApplication") << "qapp" << 1000 << 1000 << "INFO line 999";
    QTest::newRow("static destructor") << "static" << 10 << 11 << "INFO line from a static destructor";
    QTest::newRow("FATAL before a crash") << "fatal" << 1000 << 1001 << "FATAL about to crash";
    QTest::newRow("idle program") << "idle" << 10 << 10 << "INFO line 9";
}

void TestExitFlush::endings()
{
    QFETCH(QString, mode);
    QFETCH(int, lines);
    QFETCH(int, expectedLines);
    QFETCH(QString, lastLine);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("exit.log"));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LOG4QT_EXIT_HELPER), { mode, QString::number(lines), fileName });
    QVERIFY(process.waitForFinished(30000));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> written = file.readAll().split('\n');
    QCOMPARE(written.size() - 1, expectedLines); // the text ends in a newline
    QVERIFY(written.last().isEmpty());
    QCOMPARE(QString::fromLatin1(written.at(written.size() - 2)), lastLine);
    QCOMPARE(QString::fromLatin1(written.first()), QStringLiteral("INFO line 0"));
}

QTEST_GUILESS_MAIN(TestExitFlush)
#include "tst_exitflush.moc"
