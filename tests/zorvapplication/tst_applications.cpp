// Copyright (c) ZORV framework developers. All rights reserved.
//
// The four application classes: the mix-in behind the meta-object cast and
// getLoggerHandler(), each library's own handler copy, SIGTERM ending exec()
// in order (also when it arrives before the loop), other signals keeping
// their default actions, and the notify() guard. Each case runs the probe of
// its class.
#include "appsandbox.h"

#include <QScopedPointer>
#include <QTest>

#include <csignal>

using AppTest::Result;
using AppTest::Sandbox;

// Each slot builds its own Sandbox, starts the probe of one application kind ("widgets", "gui",
// "core" or "single") with a scenario word, and judges it only by what it prints, how it ends and
// what lands in the sandbox's log files. The data functions pair each kind with its expected
// output.
class tst_Applications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void mixinIdentity_data();
    void mixinIdentity();
    void signalDuringExec_data();
    void signalDuringExec();
    void sigtermBeforeExec_data();
    void sigtermBeforeExec();
    void notifyGuard_data();
    void notifyGuard();
};

void tst_Applications::initTestCase()
{
    // Checked once before any row runs, because every later case depends on the configuration each
    // sandbox writes being the one the probe reads.
    QVERIFY2(!AppTest::buildTreeHasProjectConfig(), "a kyb-xq.conf in the build tree shadows the test's own");
}

void tst_Applications::mixinIdentity_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("className");

    // The row tag and className are the same string: the probe must report the class it really
    // built for the given kind.
    QTest::newRow("ZORVApplication") << "widgets" << QByteArray("ZORVApplication");
    QTest::newRow("ZORVGuiApplication") << "gui" << QByteArray("ZORVGuiApplication");
    QTest::newRow("ZORVCoreApplication") << "core" << QByteArray("ZORVCoreApplication");
    QTest::newRow("ZORVSingleApplication") << "single" << QByteArray("ZORVSingleApplication");
}

void tst_Applications::mixinIdentity()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, className);

    Sandbox box;
    QVERIFY(box.isValid());
    // Default properties are written here because the routing check below looks for the probe's
    // warning in op1_abc.log.
    QVERIFY(box.writeProperties());

    const Result result = box.run(kind, { QStringLiteral("identity") });
    // On an abnormal end, the probe's stderr becomes the failure message.
    QVERIFY2(result.normalExit(), result.err.constData());
    const QList<QByteArray> lines = result.outLines();
    QVERIFY2(lines.contains("metacast=mix-in"), result.out.constData());
    QVERIFY(lines.contains("getLoggerHandler=mix-in"));
    QVERIFY(lines.contains("className=" + className));

    // routed turns true once any record has level WARN, logger ZORV.Qt and exactly the text "disk
    // full". The trailing '|' closes the text field, so a longer message does not match.
    bool routed = false;
    for (const QByteArray& record : box.logLines(QStringLiteral("op1_abc.log")))
        routed = routed || record.startsWith("WARN|ZORV.Qt|disk full|");
    QVERIFY2(routed, "the library's message handler did not route the warning");
}

void tst_Applications::signalDuringExec_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("quitsInOrder");
    // The before column stays empty in every "run" row, so their output must start with
    // "loop-running".
    QTest::addColumn<QByteArray>("before"); // said before "loop-running"

    QTest::newRow("ZORVApplication-SIGTERM") << "widgets"
                                             << "run" << SIGTERM << true << QByteArray();
    QTest::newRow("ZORVGuiApplication-SIGTERM") << "gui"
                                                << "run" << SIGTERM << true << QByteArray();
    QTest::newRow("ZORVCoreApplication-SIGTERM") << "core"
                                                 << "run" << SIGTERM << true << QByteArray();
    QTest::newRow("ZORVSingleApplication-SIGTERM") << "single"
                                                   << "run" << SIGTERM << true << QByteArray();
    // These rows expect the signal's default action: the probe dies from the signal, and nothing
    // after exec() runs.
    QTest::newRow("ZORVCoreApplication-SIGINT") << "core"
                                                << "run" << SIGINT << false << QByteArray();
    QTest::newRow("ZORVApplication-SIGINT") << "widgets"
                                            << "run" << SIGINT << false << QByteArray();
    QTest::newRow("ZORVCoreApplication-SIGHUP") << "core"
                                                << "run" << SIGHUP << false << QByteArray();
    // A forked child keeps the handler: its SIGTERM ends the child as by
    // default and leaves the parent's loop running, until the parent's own.
    const QByteArray childKilled = "child=signal " + QByteArray::number(SIGTERM) + '\n';
    // In "fork" rows the probe first reports its child's end as "child=signal " plus SIGTERM's
    // number, before it says "loop-running".
    QTest::newRow("ZORVCoreApplication-SIGTERM-after-child") << "core"
                                                             << "fork" << SIGTERM << true << childKilled;
    QTest::newRow("ZORVGuiApplication-SIGTERM-after-child") << "gui"
                                                            << "fork" << SIGTERM << true << childKilled;
    QTest::newRow("ZORVApplication-SIGTERM-after-child") << "widgets"
                                                         << "fork" << SIGTERM << true << childKilled;
    QTest::newRow("ZORVSingleApplication-SIGTERM-after-child") << "single"
                                                               << "fork" << SIGTERM << true << childKilled;
}

void tst_Applications::signalDuringExec()
{
    QFETCH(QString, kind);
    QFETCH(QString, mode);
    QFETCH(int, signalNumber);
    QFETCH(bool, quitsInOrder);
    QFETCH(QByteArray, before);

    Sandbox box;
    QVERIFY(box.isValid());
    // QScopedPointer deletes the QProcess from start() when the case ends, also when a QVERIFY
    // returns early.
    QScopedPointer<QProcess> process(box.start(kind, { QStringLiteral("signal"), mode }));
    QVERIFY(process->waitForStarted());
    QByteArray out;
    // Polls for up to 30 s, gathering stdout, until the probe announces its loop or stops. A
    // signal sent before "loop-running" would exercise the before-exec path instead.
    QVERIFY(QTest::qWaitFor(
        [&] {
            out += process->readAllStandardOutput();
            return out.contains("loop-running\n") || process->state() == QProcess::NotRunning;
        },
        30000));
    // If the probe ended without reaching its loop, the failure shows everything it wrote to both
    // streams.
    QVERIFY2(out.contains("loop-running\n"), QByteArray(out + process->readAllStandardError()).constData());

    // The signal goes straight to the probe's pid; a return of 0 means kill() accepted it.
    QCOMPARE(::kill(static_cast<pid_t>(process->processId()), signalNumber), 0);
    QVERIFY(process->waitForFinished(30000));
    // Output written after "loop-running" and before the end is read here, so the exact
    // comparisons below see all of it.
    out += process->readAllStandardOutput();

    if (quitsInOrder) {
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
        // exec() returned 0 and the code after it ran, destructors included.
        QCOMPARE(out, QByteArray(before + "loop-running\nexec=0\ndestroyed\n"));
    } else {
        // Killed by the signal: the case expects CrashExit with exitCode() equal to the signal
        // number, and output that stops at "loop-running".
        QCOMPARE(process->exitStatus(), QProcess::CrashExit);
        QCOMPARE(process->exitCode(), signalNumber);
        QCOMPARE(out, QByteArray(before + "loop-running\n"));
    }
}

void tst_Applications::sigtermBeforeExec_data()
{
    // mode chooses what the probe does between raising SIGTERM on itself and calling exec(). out
    // is the whole expected stdout.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("out");

    // "raised" then "exec=0": a request made before the loop must still end exec() with 0 once the
    // loop starts.
    QTest::newRow("ZORVCoreApplication") << "core"
                                         << "before-exec" << QByteArray("raised\nexec=0\ndestroyed\n");
    QTest::newRow("ZORVApplication") << "widgets"
                                     << "before-exec" << QByteArray("raised\nexec=0\ndestroyed\n");
    // Events processed before exec() must not use the request up.
    QTest::newRow("ZORVCoreApplication-processEvents-first")
        << "core"
        << "before-exec-processevents" << QByteArray("raised\nprocessed\nexec=0\ndestroyed\n");
    // Qt ignores quit() outside exec(): a local loop must not use it up.
    const QByteArray afterLocalLoop = "raised\nlocal-loop-done\nexec=0\ndestroyed\n";
    QTest::newRow("ZORVCoreApplication-local-loop-first") << "core"
                                                          << "before-exec-local-loop" << afterLocalLoop;
    QTest::newRow("ZORVGuiApplication-local-loop-first") << "gui"
                                                         << "before-exec-local-loop" << afterLocalLoop;
    QTest::newRow("ZORVApplication-local-loop-first") << "widgets"
                                                      << "before-exec-local-loop" << afterLocalLoop;
    QTest::newRow("ZORVSingleApplication-local-loop-first") << "single"
                                                            << "before-exec-local-loop" << afterLocalLoop;
}

void tst_Applications::sigtermBeforeExec()
{
    QFETCH(QString, kind);
    QFETCH(QString, mode);
    QFETCH(QByteArray, out);

    Sandbox box;
    QVERIFY(box.isValid());
    // run() waits for the probe to end. A normal exit plus an exact stdout match shows the early
    // request ended exec() once, in order.
    const Result result = box.run(kind, { QStringLiteral("signal"), mode });
    QVERIFY2(result.normalExit(), result.err.constData());
    QCOMPARE(result.out, out);
}

void tst_Applications::notifyGuard_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // With the guard, sendEvent() reports false, the loop goes on, and exec() later ends with 7.
    const QByteArray guarded = "sendEvent=false\nloop-continued\nexec=7\n";
    // Once from sendEvent() and once from inside the loop.
    const QByteArray twice = "exception boom\nexception boom\n";
    QTest::newRow("ZORVApplication-runtime_error") << "widgets"
                                                   << "runtime" << guarded << twice;
    QTest::newRow("ZORVSingleApplication-runtime_error") << "single"
                                                         << "runtime" << guarded << twice;
    // Without a guard the exception reaches the sender.
    QTest::newRow("ZORVCoreApplication-runtime_error") << "core"
                                                       << "runtime" << QByteArray("escaped boom\n") << QByteArray();
    QTest::newRow("ZORVGuiApplication-runtime_error") << "gui"
                                                      << "runtime" << QByteArray("escaped boom\n") << QByteArray();
    // Other exception types leave notify() unchanged.
    QTest::newRow("ZORVApplication-int") << "widgets"
                                         << "int" << QByteArray("caught int 42\n") << QByteArray();
    QTest::newRow("ZORVSingleApplication-int") << "single"
                                               << "int" << QByteArray("caught int 42\n") << QByteArray();
}

void tst_Applications::notifyGuard()
{
    QFETCH(QString, kind);
    QFETCH(QString, thrown);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    Sandbox box;
    QVERIFY(box.isValid());
    // thrown selects the exception the probe throws from an event. stdout and stderr are compared
    // whole, so any extra diagnostic line fails the row.
    const Result result = box.run(kind, { QStringLiteral("throw"), thrown });
    QVERIFY2(result.normalExit(), result.err.constData());
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err);
}

// The test process itself needs no GUI; only the probe builds the gui and widgets classes.
QTEST_GUILESS_MAIN(tst_Applications)
#include "tst_applications.moc"
