// Copyright (c) ZORV framework developers. All rights reserved.
//
// ZORV::LoggerHandler: log file and properties file names, the environment it
// publishes, a second root-logger creation, logger lookup and the mix-in
// lookup. The root logger exists once per process, so every case runs a
// probe program.
#include "appsandbox.h"

#include <QTest>

using AppTest::Result;
using AppTest::Sandbox;

// Every slot runs the "core" probe with a scenario word as its first argument, then checks the
// key=value lines it prints and the records in the sandbox's log directory.
class tst_LoggerHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void logFileNames_data();
    void logFileNames();
    void alreadyCreated_data();
    void alreadyCreated();
    void loggerLookup();
    void noMixinWithoutFrameApplication_data();
    void noMixinWithoutFrameApplication();
};

void tst_LoggerHandler::initTestCase()
{
    QVERIFY2(!AppTest::buildTreeHasProjectConfig(), "a kyb-xq.conf in the build tree shadows the test's own");
}

void tst_LoggerHandler::logFileNames_data()
{
    // The rows pair the argument "AB%C4" with the byte 0xC4 in baseLogger and with "Ä" in file
    // names, so non-ASCII names are carried through into both.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("user"); // null: USER unset
    QTest::addColumn<QString>("propertiesFile");
    QTest::addColumn<QString>("stem"); // log directory + "/" + stem + ".log"
    QTest::addColumn<QByteArray>("baseLogger");

    const QString op1 = QStringLiteral("op1");
    // Worked stem: USER "op1" + "_" + the name in lower case, "abc", gives op1_abc. With a named
    // properties file, the base logger is the name unchanged.
    QTest::newRow("named-properties") << QStringList { "names-props", "ABC", "my.props" } << op1 << "my.props"
                                      << "op1_abc" << QByteArray("ABC");
    // The id rows work out as follows: 0 and 5 give op1_abc_5; 12 and 0 give op1_mapper_12; 12 and
    // 3 give op1_mapper_12_3; -1 and -1 give op1_abc. The properties file is log4cxx_<lower-case
    // name>.props, and the base logger gains ".main".
    QTest::newRow("ids-0-and-5") << QStringList { "names-ids", "ABC", "0", "5" } << op1 << "log4cxx_abc.props"
                                 << "op1_abc_5" << QByteArray("ABC.main");
    QTest::newRow("ids-12-and-0") << QStringList { "names-ids", "Mapper", "12", "0" } << op1 << "log4cxx_mapper.props"
                                  << "op1_mapper_12" << QByteArray("Mapper.main");
    QTest::newRow("ids-12-and-3") << QStringList { "names-ids", "Mapper", "12", "3" } << op1 << "log4cxx_mapper.props"
                                  << "op1_mapper_12_3" << QByteArray("Mapper.main");
    QTest::newRow("ids-negative") << QStringList { "names-ids", "ABC", "-1", "-1" } << op1 << "log4cxx_abc.props"
                                  << "op1_abc" << QByteArray("ABC.main");
    QTest::newRow("non-ascii-named-properties")
        << QStringList { "names-props", "AB%C4", "my.props" } << op1 << "my.props" << QString::fromUtf8("op1_ab\u00c4")
        << QByteArray("AB\xc4");
    QTest::newRow("non-ascii-ids") << QStringList { "names-ids", "AB%C4", "0", "0" } << op1
                                   << QString::fromUtf8("log4cxx_ab\u00c4.props") << QString::fromUtf8("op1_ab\u00c4")
                                   << QByteArray("AB\xc4.main");
    // With USER missing, the stem starts with "_", and LOG4QT_USER below is expected empty.
    QTest::newRow("user-unset") << QStringList { "names-props", "ABC", "my.props" } << QString() << "my.props"
                                << "_abc" << QByteArray("ABC");
}

void tst_LoggerHandler::logFileNames()
{
    QFETCH(QStringList, args);
    QFETCH(QString, user);
    QFETCH(QString, propertiesFile);
    QFETCH(QString, stem);
    QFETCH(QByteArray, baseLogger);

    Sandbox box;
    QVERIFY(box.isValid());
    // Found only under the expected name: with any other name the built-in
    // console configuration would write no log file at all.
    QVERIFY(box.writeProperties(QByteArray(), propertiesFile));
    // A null QString means USER is removed, not set to an empty value.
    if (user.isNull())
        box.environment().remove(QStringLiteral("USER"));
    else
        box.environment().insert(QStringLiteral("USER"), user);

    const Result result = box.run(QStringLiteral("core"), args);
    QVERIFY2(result.normalExit(), result.err.constData());
    const QList<QByteArray> lines = result.outLines();
    const QByteArray logDir = QFile::encodeName(box.logDir());
    // The printed postfix must be the log directory, "/" and the stem, and the prefix must be
    // ".log".
    QVERIFY2(lines.contains("postfix=" + logDir + "/" + stem.toUtf8()), result.out.constData());
    QVERIFY(lines.contains("prefix=.log"));
    QVERIFY(lines.contains("LOG4QT_LOGDIR=" + logDir));
    // For the user-unset row, user.toUtf8() is empty, so the line must be exactly "LOG4QT_USER=".
    QVERIFY(lines.contains("LOG4QT_USER=" + user.toUtf8()));
    QVERIFY2(lines.contains("base=" + baseLogger), result.out.constData());

    const QList<QByteArray> records = box.logLines(stem + QLatin1String(".log"));
    // Exactly one record, the base logger's, goes to the computed file.
    QCOMPARE(records.size(), 1);
    QVERIFY2(records.first().contains("|record of the base logger|"), records.first().constData());
    // The name handed on replaces the appender's own file.
    QVERIFY(!QFile::exists(box.path(QStringLiteral("log/props.log"))));
}

void tst_LoggerHandler::alreadyCreated_data()
{
    // firstCreation chooses how the root logger already exists when the probe's createLogger
    // fails. logFile is where the later warning lands if a handler is installed.
    QTest::addColumn<QString>("firstCreation");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<bool>("handlerInstalled");

    // Created without the handler: a failing createLogger must not install it.
    QTest::newRow("after-plain-bootstrap") << "bootstrap"
                                           << "props.log" << false;
    // After a successful first createLogger, that call's handler stays installed, so the warning
    // reaches op1_first.log.
    QTest::newRow("after-first-createLogger") << "twice"
                                              << "op1_first.log" << true;
}

void tst_LoggerHandler::alreadyCreated()
{
    QFETCH(QString, firstCreation);
    QFETCH(QString, logFile);
    QFETCH(bool, handlerInstalled);

    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(box.writeProperties());

    const Result result = box.run(QStringLiteral("core"), { QStringLiteral("already-created"), firstCreation });
    QVERIFY2(result.normalExit(), result.err.constData());
    const QList<QByteArray> lines = result.outLines();
    QVERIFY2(lines.contains("already-created"), result.out.constData());
    // The steps before the creation have run.
    const QByteArray logDir = QFile::encodeName(box.logDir());
    QVERIFY(lines.contains("postfix=" + logDir + "/op1_abc"));
    QVERIFY(lines.contains("LOG4QT_LOGDIR=" + logDir));

    // The warning must show up in exactly one place: in the log through the handler, or on stderr
    // through Qt's default output when no handler is installed.
    const QByteArray warning = "warning after the failed set-up";
    const QList<QByteArray> records = box.logLines(logFile);
    bool inLog = false;
    for (const QByteArray& record : records)
        inLog = inLog || record.startsWith(QByteArray("WARN|ZORV.Qt|" + warning + "|"));
    QCOMPARE(inLog, handlerInstalled);
    QCOMPARE(result.err.contains(warning), !handlerInstalled);
}

// Lookups made before the root logger exists report not-created. Afterwards, names are used as
// given, as checked below.
void tst_LoggerHandler::loggerLookup()
{
    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(box.writeProperties());

    const Result result = box.run(QStringLiteral("core"), { QStringLiteral("loggers"), QStringLiteral("Base") });
    QVERIFY2(result.normalExit(), result.err.constData());
    const QList<QByteArray> lines = result.outLines();
    QVERIFY2(lines.contains("baseLogger not-created"), result.out.constData());
    QVERIFY(lines.contains("logger not-created"));
    // Absolute names: the base logger name is not put in front.
    QVERIFY(lines.contains("X.Y=X.Y"));
    QVERIFY(lines.contains("Net=Net"));
    QVERIFY(lines.contains("base=Base"));
}

void tst_LoggerHandler::noMixinWithoutFrameApplication_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QList<QByteArray>>("expected");

    // Without any application object, only getLoggerHandler() is checked. A plain QCoreApplication
    // must also fail the meta-object cast.
    QTest::newRow("no-application-object") << "no-app" << QList<QByteArray> { "getLoggerHandler=none" };
    QTest::newRow("plain-QCoreApplication")
        << "plain" << QList<QByteArray> { "getLoggerHandler=none", "metacast=none" };
}

void tst_LoggerHandler::noMixinWithoutFrameApplication()
{
    QFETCH(QString, scenario);
    QFETCH(QList<QByteArray>, expected);

    Sandbox box;
    QVERIFY(box.isValid());
    const Result result = box.run(QStringLiteral("core"), { scenario });
    QVERIFY2(result.normalExit(), result.err.constData());
    // Each expected line must appear somewhere in the output; other lines are allowed.
    for (const QByteArray& line : expected)
        QVERIFY2(result.outLines().contains(line), result.out.constData());
}

QTEST_GUILESS_MAIN(tst_LoggerHandler)
#include "tst_loggerhandler.moc"
