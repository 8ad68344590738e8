// Copyright (c) ZORV framework developers. All rights reserved.
#include <QProcess>
#include <QTest>

// The root logger exists once per process, so the time before it is looked at
// in a child process.
class TestZorvdbLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notCreatedPassesOut();
};

void TestZorvdbLogger::notCreatedPassesOut()
{
    QProcess child;
    child.start(QStringLiteral(ZORVDB_HELPER_PATH), QStringList());
    QVERIFY2(child.waitForFinished(60000), qPrintable(child.errorString()));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QByteArray out = child.readAllStandardOutput();
    QCOMPARE(out,
        QByteArray("NSqlQuery: other exception\n"
                   "DBTransaction: other exception\n"
                   "rows after rollback: 0\n"));
}

QTEST_GUILESS_MAIN(TestZorvdbLogger)
#include "tst_zorvdblogger.moc"
