// Copyright (c) ZORV framework developers. All rights reserved.
//
// The Qt message handler installed by createLogger: level mapping, the
// handler's own source location, disabled levels, the once-only PulseAudio
// filter (also under eight racing threads) and the fallback output once the
// root logger is gone or when logging throws. Each case runs a probe program.
#include "appsandbox.h"

#include <QTest>

using AppTest::Result;
using AppTest::Sandbox;

namespace {

// This is the function field every ZORV.Qt record must carry: the handler's own signature, not the
// emitter's.
const QByteArray handlerFunction = "void qtMsgHandler(QtMsgType, const QMessageLogContext&, const QString&)";
// Messages that start with this text, in this case, are the ones the once-only filter acts on.
const QByteArray pulseText = "PulseAudioService: pa_context_connect() failed";

// "level|text" of each record of "ZORV.Qt". The location must be the
// handler's own statement for that level, never the emitter's (Qt's context
// is not used).
QList<QByteArray> qtRecords(const QList<QByteArray>& lines, QByteArray* locationError)
{
    // The handler's source is read once and split into lines. If it cannot be opened, the list is
    // empty, so every line-number check fails and reports a location error.
    static const QList<QByteArray> sourceLines = [] {
        QFile source(QStringLiteral(ZORV_MSG_HANDLER_SOURCE));
        return source.open(QIODevice::ReadOnly) ? source.readAll().split('\n') : QList<QByteArray>();
    }();
    // The level test and level of the handler's statement for each level.
    static const QHash<QByteArray, QByteArray> statementOfLevel { { "DEBUG", "isDebugEnabled, Debug)" },
        { "INFO", "isInfoEnabled, Info)" }, { "WARN", "isWarningEnabled, Warning)" },
        { "ERROR", "isErrorEnabled, Error)" }, { "FATAL", "isFatalEnabled, Fatal)" } };

    // Records have six '|' fields: level, logger, text, file, line and function. Only those of
    // ZORV.Qt are kept, returned as "level|text". A text containing '|' gives more fields, so that
    // record is skipped.
    QList<QByteArray> records;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.split('|');
        if (f.size() != 6 || f.at(1) != "ZORV.Qt")
            continue;
        records.append(f.at(0) + '|' + f.at(2));
        const int sourceLine = f.at(4).toInt();
        const bool fileOk = f.at(3).endsWith("src/zorvapplication/zorv_qt_msg_handler.h");
        const bool lineOk = sourceLine > 0 && sourceLine <= sourceLines.size()
            && sourceLines.at(sourceLine - 1).contains(statementOfLevel.value(f.at(0), "no such level"));
        // Only the first bad location is kept, so the failure message names the earliest wrong
        // record.
        if ((!fileOk || !lineOk || f.at(5) != handlerFunction) && locationError->isEmpty())
            *locationError = "wrong location in: " + line;
    }
    return records;
}

} // namespace

class tst_QtMsgHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void levels_data();
    void levels();
    void fatal();
    void pulseAudioFilter_data();
    void pulseAudioFilter();
    void pulseAudioFilterRacingThreads();
    void fallbackAfterRootLoggerIsGone_data();
    void fallbackAfterRootLoggerIsGone();
    void fallbackWhenLoggingThrows_data();
    void fallbackWhenLoggingThrows();
};

void tst_QtMsgHandler::initTestCase()
{
    QVERIFY2(!AppTest::buildTreeHasProjectConfig(), "a kyb-xq.conf in the build tree shadows the test's own");
    // qtRecords compares line numbers against this file, so it must exist before any case runs.
    QVERIFY(QFile::exists(QStringLiteral(ZORV_MSG_HANDLER_SOURCE)));
}

void tst_QtMsgHandler::levels_data()
{
    QTest::addColumn<QByteArray>("threshold");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<QByteArray>>("records");

    const QStringList all { "D:a debug text", "I:an info text", "W:disk full", "C:a critical text" };
    QTest::newRow("all-enabled") << QByteArray("TRACE") << all
                                 << QList<QByteArray> { "DEBUG|a debug text", "INFO|an info text", "WARN|disk full",
                                        "ERROR|a critical text" };
    QTest::newRow("warning-and-above") << QByteArray("WARN") << all
                                       << QList<QByteArray> { "WARN|disk full", "ERROR|a critical text" };
    // At threshold ERROR, a warning leaves no record and no output at all.
    QTest::newRow("warning-disabled") << QByteArray("ERROR") << QStringList { "W:disk full" } << QList<QByteArray>();
    QTest::newRow("all-disabled") << QByteArray("OFF") << all << QList<QByteArray>();
}

void tst_QtMsgHandler::levels()
{
    QFETCH(QByteArray, threshold);
    QFETCH(QStringList, messages);
    QFETCH(QList<QByteArray>, records);

    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(box.writeProperties(threshold));

    const Result result = box.run(QStringLiteral("core"), QStringList { QStringLiteral("emit") } + messages);
    QVERIFY2(result.normalExit(), result.err.constData());
    QByteArray locationError;
    QCOMPARE(qtRecords(box.logLines(QStringLiteral("op1_abc.log")), &locationError), records);
    QVERIFY2(locationError.isEmpty(), locationError.constData());
    // A disabled level writes nothing anywhere, not even Qt's default output.
    QCOMPARE(result.out, QByteArray("done\n"));
    QCOMPARE(result.err, QByteArray());
}

void tst_QtMsgHandler::fatal()
{
    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(box.writeProperties());

    // The log must already hold the FATAL record when the process dies: CrashExit, and "done" is
    // never printed.
    const Result result = box.run(QStringLiteral("core"), { QStringLiteral("emit"), QStringLiteral("F:the end") });
    // Ending the process is Qt's own doing.
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::CrashExit);
    QVERIFY(!result.out.contains("done"));
    QByteArray locationError;
    QCOMPARE(
        qtRecords(box.logLines(QStringLiteral("op1_abc.log")), &locationError), QList<QByteArray> { "FATAL|the end" });
    QVERIFY2(locationError.isEmpty(), locationError.constData());
}

void tst_QtMsgHandler::pulseAudioFilter_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<QByteArray>>("records");

    const QString pulse = QString::fromLatin1(pulseText);
    // The first pulse message, whatever its level, is logged once at ERROR. Later ones are
    // dropped, even the critical "again". The marker shows that logging goes on.
    QTest::newRow("first-debug-at-error-then-dropped") << QStringList { "D:" + pulse, "W:" + pulse,
        "C:" + pulse + " again", "D:marker" } << QList<QByteArray> { "ERROR|" + pulseText, "DEBUG|marker" };
    // Text after the filtered prefix stays in the one kept record.
    QTest::newRow("first-info-at-error-then-dropped") << QStringList { "I:" + pulse + " (extra)", "D:" + pulse,
        "I:marker" } << QList<QByteArray> { "ERROR|" + pulseText + " (extra)", "INFO|marker" };
    // Only a message that starts with the text, in the same case, is filtered.
    QTest::newRow("text-not-at-start") << QStringList { "D:note: " + pulse, "D:note: " + pulse }
                                       << QList<QByteArray> { "DEBUG|note: " + pulseText, "DEBUG|note: " + pulseText };
    QTest::newRow("other-case") << QStringList { "W:" + pulse.toLower(), "W:" + pulse.toLower() }
                                << QList<QByteArray> { "WARN|" + pulseText.toLower(), "WARN|" + pulseText.toLower() };
}

void tst_QtMsgHandler::pulseAudioFilter()
{
    QFETCH(QStringList, messages);
    QFETCH(QList<QByteArray>, records);

    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(box.writeProperties());

    const Result result = box.run(QStringLiteral("core"), QStringList { QStringLiteral("emit") } + messages);
    QVERIFY2(result.normalExit(), result.err.constData());
    QByteArray locationError;
    QCOMPARE(qtRecords(box.logLines(QStringLiteral("op1_abc.log")), &locationError), records);
    QVERIFY2(locationError.isEmpty(), locationError.constData());
    // Dropped messages reach no fallback output either.
    QCOMPARE(result.err, QByteArray());
}

// The check is repeated five times, each in a new sandbox and probe.
void tst_QtMsgHandler::pulseAudioFilterRacingThreads()
{
    // A race shows only now and then; a few processes make it likely.
    for (int run = 0; run < 5; ++run) {
        Sandbox box;
        QVERIFY(box.isValid());
        QVERIFY(box.writeProperties());

        const Result result = box.run(QStringLiteral("core"), { QStringLiteral("pulse-threads") });
        QVERIFY2(result.normalExit(), result.err.constData());
        QByteArray locationError;
        const QList<QByteArray> records = qtRecords(box.logLines(QStringLiteral("op1_abc.log")), &locationError);
        QVERIFY2(locationError.isEmpty(), locationError.constData());
        // Exactly two records: one ERROR pulse from whichever thread came first, then the marker.
        // A second ERROR would mean two threads got past the once-only check.
        QCOMPARE(records.size(), 2);
        QVERIFY2(records.at(0).startsWith(QByteArray("ERROR|" + pulseText + " (thread ")), records.at(0).constData());
        QCOMPARE(records.at(1), QByteArray("DEBUG|marker after the threads"));
    }
}

void tst_QtMsgHandler::fallbackAfterRootLoggerIsGone_data()
{
    QTest::addColumn<QStringList>("lateMessages");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // Unchanged, without a line end.
    QTest::newRow("debug-to-stdout") << QStringList { "D:late debug" } << QByteArray("late debug") << QByteArray();
    QTest::newRow("info-to-stdout") << QStringList { "I:late info" } << QByteArray("late info") << QByteArray();
    QTest::newRow("warning-to-stderr") << QStringList { "W:late warning" } << QByteArray()
                                       << QByteArray("late warning");
    QTest::newRow("critical-to-stderr") << QStringList { "C:late critical" } << QByteArray()
                                        << QByteArray("late critical");
    // Debug and info go to stdout and critical goes to stderr, joined without separators:
    // "onethree" and "two".
    QTest::newRow("both-streams") << QStringList { "D:one", "C:two", "I:three" } << QByteArray("onethree")
                                  << QByteArray("two");
    // A first filtered message counts as critical by then.
    QTest::newRow("filtered-debug-to-stderr")
        << QStringList { "D:" + QString::fromLatin1(pulseText), "D:" + QString::fromLatin1(pulseText) } << QByteArray()
        << pulseText;
}

void tst_QtMsgHandler::fallbackAfterRootLoggerIsGone()
{
    QFETCH(QStringList, lateMessages);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(box.writeProperties());

    const Result result = box.run(QStringLiteral("core"), QStringList { QStringLiteral("fallback") } + lateMessages);
    QVERIFY2(result.normalExit(), result.err.constData());
    // "done\n" is printed before the late messages, so their fallback output comes after it.
    QCOMPARE(result.out, "done\n" + out);
    QCOMPARE(result.err, err);
    QByteArray locationError;
    // The log holds only the message emitted while the root logger existed.
    QCOMPARE(qtRecords(box.logLines(QStringLiteral("op1_abc.log")), &locationError),
        QList<QByteArray> { "DEBUG|while the root logger exists" });
}

void tst_QtMsgHandler::fallbackWhenLoggingThrows_data()
{
    // This column chooses what the throwing appender throws: a std exception or an int.
    QTest::addColumn<QString>("exception");
    QTest::newRow("std-exception") << QStringLiteral("std");
    QTest::newRow("int") << QStringLiteral("int");
}

// The appender of "ZORV.Qt" throws on every record: each message goes to the
// fallback output instead, and the program goes on.
void tst_QtMsgHandler::fallbackWhenLoggingThrows()
{
    QFETCH(QString, exception);
    Sandbox box;
    QVERIFY(box.isValid());
    // The base properties, plus logger ZORV.Qt at TRACE sent only to appender T, whose class is
    // Probe::ThrowingAppender.
    QVERIFY(box.writeFile(QStringLiteral("probe.props"),
        AppTest::propertiesText(box.path(QStringLiteral("log/props.log")))
            + "log4j.logger.ZORV.Qt=TRACE, T\nlog4j.appender.T=Probe::ThrowingAppender\n"));

    const Result result = box.run(QStringLiteral("core"),
        { QStringLiteral("emit-throwing"), exception, QStringLiteral("D:a debug text"),
            QStringLiteral("I:an info text"), QStringLiteral("W:disk full"), QStringLiteral("C:a critical text") });
    QVERIFY2(result.normalExit(), result.err.constData());
    // The fallback splits the messages: debug and info to stdout, warning and critical to stderr,
    // with no line ends. "done" shows the probe kept running.
    QCOMPARE(result.out, QByteArray("a debug textan info textdone\n"));
    QCOMPARE(result.err, QByteArray("disk fulla critical text"));
    const QList<QByteArray> lines = box.logLines(QStringLiteral("op1_abc.log"));
    // The single line in op1_abc.log is the probe's own ERROR record from logger ABC, so the other
    // loggers still write after the throws.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("ERROR|ABC|program code logs on|"), lines.first().constData());
}

// Like the other test files, this one needs no GUI in the test process itself.
QTEST_GUILESS_MAIN(tst_QtMsgHandler)
#include "tst_qtmsghandler.moc"
