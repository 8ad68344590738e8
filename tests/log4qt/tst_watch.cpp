// Copyright (c) ZORV framework developers. All rights reserved.
//
// configureAndWatch: a change of the file (rewritten in place or replaced by
// rename, as editors do) is re-read (reset, then configure) and
// configurationFileChanged emitted with the error flag; a version with an
// error is not applied, also while threads log; after a change of the working
// directory, the relative names of a re-read mean what they meant before.
#include "stderrcapture.h"

#include <log4qt/appender.h>
#include <log4qt/helpers/configuratorhelper.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/propertyconfigurator.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace Log4Qt;

class TestWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rewriteInPlace();
    void replaceByRename();
    void brokenChange();
    void deletedAndRecreated();
    void unchangedTouchIsNoChange();
    void faultyChangeWhileLogging_data();
    void faultyChangeWhileLogging();
    void changeOfDirectory_data();
    void changeOfDirectory();

private:
    void write(const QString& fileName, const QByteArray& content);
    void replace(const QByteArray& content);
    QTemporaryDir mDir;
    QString mFile;
};

void TestWatch::write(const QString& fileName, const QByteArray& content)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void TestWatch::replace(const QByteArray& content)
{
    const QString temporary = mFile + QLatin1String(".tmp");
    write(temporary, content);
    QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(mFile).constData()) == 0);
}

void TestWatch::initTestCase()
{
    mFile = mDir.filePath(QStringLiteral("watched.properties"));
    write(mFile, "log4j.rootLogger=WARN\nlog4j.logger.watched=ERROR\n");
    QVERIFY(PropertyConfigurator::configureAndWatch(mFile));
    QCOMPARE(ConfiguratorHelper::configurationFile(), mFile);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::ERROR_INT));
}

void TestWatch::rewriteInPlace()
{
    QSignalSpy spy(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged);
    LogManager::logger(QStringLiteral("other"))->setLevel(Level::FATAL_INT);
    write(mFile, "log4j.rootLogger=INFO\nlog4j.logger.watched=DEBUG\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    QCOMPARE(spy.at(0).at(0).toString(), mFile);
    QCOMPARE(spy.at(0).at(1).toBool(), false);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::DEBUG_INT));
    QVERIFY(LogManager::logger(QStringLiteral("watched"))->isDebugEnabled());
    QCOMPARE(LogManager::rootLogger()->level(), Level(Level::INFO_INT));
    // Reset before configuring: a logger the file does not name lost its level.
    QCOMPARE(LogManager::logger(QStringLiteral("other"))->level(), Level());
}

void TestWatch::replaceByRename()
{
    QSignalSpy spy(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged);
    replace("log4j.rootLogger=INFO\nlog4j.logger.watched=WARN\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::WARN_INT));
    // The replaced file is still watched.
    replace("log4j.rootLogger=INFO\nlog4j.logger.watched=TRACE\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 10000);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::TRACE_INT));
    write(mFile, "log4j.rootLogger=INFO\nlog4j.logger.watched=INFO\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, 10000);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::INFO_INT));
}

// A version with an error is not applied, not even its sound parts.
void TestWatch::brokenChange()
{
    QSignalSpy spy(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::INFO_INT));
    write(mFile, "log4j.rootLogger=INFO, Missing\nlog4j.logger.watched=ERROR\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QCOMPARE(ConfiguratorHelper::configureError().size(), 1);
    QVERIFY(ConfiguratorHelper::configureError().first().message().contains(QLatin1String("Missing")));
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::INFO_INT));
    write(mFile, "log4j.rootLogger=INFO\nlog4j.logger.watched=DEBUG\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 10000);
    QCOMPARE(spy.at(1).at(1).toBool(), false);
    QVERIFY(ConfiguratorHelper::configureError().isEmpty());
}

void TestWatch::deletedAndRecreated()
{
    QSignalSpy spy(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged);
    QVERIFY(QFile::remove(mFile));
    QTest::qWait(400);
    QCOMPARE(spy.size(), 0); // a missing file leaves the configuration alone
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::DEBUG_INT));
    write(mFile, "log4j.rootLogger=INFO\nlog4j.logger.watched=FATAL\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::FATAL_INT));
}

void TestWatch::unchangedTouchIsNoChange()
{
    QSignalSpy spy(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged);
    // A change of another file in the directory is not a change of this one.
    write(mDir.filePath(QStringLiteral("unrelated.txt")), "x");
    QVERIFY(
        QFile::rename(mDir.filePath(QStringLiteral("unrelated.txt")), mDir.filePath(QStringLiteral("unrelated2.txt"))));
    QTest::qWait(400);
    QCOMPARE(spy.size(), 0);
}

namespace {
constexpr int kThreads = 4;

QString message(int thread, int sequence)
{
    return QStringLiteral("T%1 S%2 ").arg(thread).arg(sequence, 7, 10, QLatin1Char('0'))
        + QString(40, QLatin1Char('x'));
}

QByteArray appender(const QByteArray& name, const QByteArray& className, const QString& file, const QByteArray& extra)
{
    const QByteArray prefix = "log4j.appender." + name;
    return prefix + "=" + className + "\n" + prefix + ".File=" + QFile::encodeName(file) + "\n" + prefix
        + ".layout=PatternLayout\n" + prefix + ".layout.ConversionPattern=%m%n\n" + extra;
}
} // namespace

void TestWatch::faultyChangeWhileLogging_data()
{
    QTest::addColumn<QByteArray>("fault"); // lines put into the running configuration
    QTest::addColumn<QStringList>("reported"); // parts of the first error

    const QByteArray rolling = "log4j.appender.F=RollingFileAppender\nlog4j.appender.F.AppendFile=true\n";
    QTest::newRow("bad size") << QByteArray("log4j.appender.F.MaxFileSize=1XB\n")
                              << QStringList { "log4j.appender.F.MaxFileSize", "1XB" };
    QTest::newRow("unknown option") << QByteArray("log4j.appender.F.Colour=blue\n")
                                    << QStringList { "log4j.appender.F.Colour", "unknown option" };
    QTest::newRow("unknown appender class") << QByteArray("log4j.appender.F=NoSuchAppender\n")
                                            << QStringList { "log4j.appender.F", "unknown appender class" };
    QTest::newRow("syntax") << QByteArray("some.text=caf\\u00\n") << QStringList { "\\u" };
    QByteArray doubling;
    for (int i = 0; i < 40; ++i)
        doubling += QStringLiteral("X%1=${X%2}${X%2}\n").arg(i).arg(i + 1).toLatin1();
    QTest::newRow("substitution nested too deep") << doubling + "X40=x\nlog4j.appender.F.MaxBackupIndex=${X0}\n"
                                                  << QStringList { "log4j.appender.F.MaxBackupIndex", "nest deeper" };
    // Found only when the new appenders are activated; the one that would
    // truncate its file must not have done so.
    QTest::newRow("log file cannot be opened") << "log4j.rootLogger=WARN, T, F\nlog4j.appender.F.File=@BLOCKED@/x.log\n"
            + appender("T", "FileAppender", QStringLiteral("@KEPT@"), "log4j.appender.T.AppendFile=false\n")
                                               << QStringList { "log4j.appender.F.File", "cannot open log file" };
}

// A change with an error, written while threads log: the appender in use
// keeps writing, every line arrives exactly once, and the error is reported.
void TestWatch::faultyChangeWhileLogging()
{
    QFETCH(QByteArray, fault);
    QFETCH(QStringList, reported);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString logFile = mDir.filePath(tag + QStringLiteral(".log"));
    const QString kept = mDir.filePath(tag + QStringLiteral(".kept"));
    const QString blocker = mDir.filePath(QStringLiteral("blocker"));
    write(blocker, "a file where a directory is needed");
    write(kept, "line of an earlier run\n");
    fault.replace("@BLOCKED@", QFile::encodeName(blocker)).replace("@KEPT@", QFile::encodeName(kept));

    // The file's appender F, which the fault's lines override.
    const QByteArray sound = "log4j.rootLogger=WARN, F\nlog4j.logger.watched=ERROR\n"
        + appender("F", "RollingFileAppender", logFile,
            "log4j.appender.F.AppendFile=true\nlog4j.appender.F.MaxFileSize=1GB\n");
    QSignalSpy spy(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged);
    write(mFile, sound);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    QCOMPARE(spy.at(0).at(1).toBool(), false);
    const QList<AppenderSharedPtr> before = LogManager::rootLogger()->appenders();
    QCOMPARE(before.size(), 1);

    std::atomic<bool> stop { false };
    std::vector<std::atomic<int>> logged(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &stop, &logged] {
            Logger* logger = LogManager::logger(QStringLiteral("load.t%1").arg(t));
            for (int s = 0; !stop.load(); ++s) {
                logger->log(Level::WARN_INT, message(t, s));
                logged[t].store(s + 1);
            }
        });
    }
    StderrCapture capture(mDir.filePath(tag + QStringLiteral(".stderr")));
    QVERIFY(capture.isValid());
    write(mFile, sound + "log4j.logger.watched=DEBUG\n" + fault);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 10000);
    // Lines logged after the faulty version was handled reach the file too.
    std::vector<int> atChange(kThreads);
    for (int t = 0; t < kThreads; ++t)
        atChange[t] = logged[t].load();
    for (int t = 0; t < kThreads; ++t)
        QTRY_VERIFY(logged[t].load() > atChange[t] + 1000);
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    const QByteArray err = capture.take();

    const QList<AppenderSharedPtr> after = LogManager::rootLogger()->appenders();
    const Level watchedLevel = LogManager::logger(QStringLiteral("watched"))->level();
    LogManager::resetConfiguration(); // closes F, so that its file is complete
    static const QRegularExpression form(QStringLiteral("^T(\\d) S(\\d{7}) x{40}$"));
    std::vector<int> next(kThreads, 0);
    QFile file(logFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const QRegularExpressionMatch match = form.match(QString::fromLatin1(line.chopped(1)));
        QVERIFY2(line.endsWith('\n') && match.hasMatch(), line.constData());
        const int t = match.captured(1).toInt();
        QVERIFY2(t < kThreads && match.captured(2).toInt() == next[t], line.constData());
        ++next[t];
    }
    for (int t = 0; t < kThreads; ++t)
        QCOMPARE(next[t], logged[t].load());
    // Nothing of the faulty version applied.
    QCOMPARE(after, before);
    QCOMPARE(watchedLevel, Level(Level::ERROR_INT));
    QCOMPARE(QFile(kept).size(), qint64(sizeof "line of an earlier run\n" - 1));

    QCOMPARE(spy.at(1).at(1).toBool(), true);
    const QList<LoggingEvent> errors = ConfiguratorHelper::configureError();
    QVERIFY(!errors.isEmpty());
    for (const QString& part : std::as_const(reported))
        QVERIFY2(errors.first().message().contains(part), qPrintable(errors.first().message()));
    QVERIFY2(err.contains(errors.first().message().toUtf8()), err.constData());
    const QByteArray notApplied = "log4qt: configuration file \"" + QFile::encodeName(mFile)
        + "\" has errors and was not applied; the configuration in use stays\n";
    QVERIFY2(err.contains(notApplied), err.constData());
}

void TestWatch::changeOfDirectory_data()
{
    QTest::addColumn<QByteArray>("file"); // the File option of the watched file
    // Steps of log4qt_watch_helper, run in "start" (@START@, @ELSEWHERE@ and
    // @ROOT@ stand for the directories), each with its answer; at "=edit"
    // the test lowers the level of "w" in the watched file from WARN to INFO.
    QTest::addColumn<QList<QByteArray>>("steps");
    QTest::addColumn<QStringList>("files"); // "name|content" below @ROOT@; content "-": none there
    QTest::addColumn<QByteArray>("reported"); // a part of the helper's standard error; empty: nothing
    const QList<QByteArray> afterWatch { "log WARN before", "logged", "log INFO hidden", "logged", "cd @ELSEWHERE@",
        "cd 0", "=edit", "", "wait", "changed 0", "log INFO after", "logged", "file", "file @FILE@" };
    const QStringList inStart { "start/rel.log|before\nafter\n", "elsewhere/rel.log|-" };
    QTest::newRow("a relative name, watched from the main thread")
        << QByteArray("rel.log") << QList<QByteArray> { "watch w.props", "configured 1" } + afterWatch << inStart
        << QByteArray();
    // The watch is set up in the main thread's event loop, here only after
    // the change of directory.
    QTest::newRow("a relative name, watched from another thread")
        << QByteArray("rel.log")
        << QList<QByteArray> { "watch-from-thread w.props", "configured 1", "cd @ELSEWHERE@", "cd 0", "events",
               "events", "log WARN before", "logged", "=edit", "", "wait", "changed 0", "log INFO after", "logged" }
        << inStart << QByteArray();
    QTest::newRow("an absolute name") << QByteArray("@ROOT@/abs.log")
                                      << QList<QByteArray> { "watch w.props", "configured 1" } + afterWatch
                                      << QStringList { "abs.log|before\nafter\n", "elsewhere/abs.log|-" }
                                      << QByteArray();
    // A configuration that is not watched means the directory of its open.
    QTest::newRow("configure() after the change of directory")
        << QByteArray("rel.log")
        << QList<QByteArray> { "watch w.props", "configured 1", "cd @ELSEWHERE@", "cd 0", "configure @START@/w.props",
               "configured 1", "log WARN there", "logged" }
        << QStringList { "start/rel.log|", "elsewhere/rel.log|there\n" } << QByteArray();
    // A QString cannot hold the name; decoded, it would be another one.
    QTest::newRow("a working directory whose name is not UTF-8")
        << QByteArray("rel.log")
        << QList<QByteArray> { "cd @START@/\xff", "cd 0", "watch @START@/w.props", "configured 0", "log WARN lost",
               "logged" }
        << QStringList { QString::fromUtf8("start/\xef\xbf\xbd|-") }
        << QByteArray("log4qt: log4j.appender.F.File = \"rel.log\": cannot open log file: 'rel.log' is relative to "
                      "the directory '");
    QTest::newRow("a watched file named relative to a directory whose name is not UTF-8")
        << QByteArray("@ROOT@/abs.log")
        << QList<QByteArray> { "cd @START@/\xff", "cd 0", "watch w.props", "configured 1", "log WARN kept", "logged" }
        << QStringList { "abs.log|kept\n" }
        << QByteArray("log4qt: configuration file \"w.props\" is not watched: 'w.props' is relative to the "
                      "directory '");
}

// A program watches its file (File a relative name), then changes its working
// directory, as daemon(3) does; the file is then changed. The re-read applies
// (the level), and its relative names mean what they meant when the watch
// began: the lines go on into the same file.
void TestWatch::changeOfDirectory()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<QByteArray>, steps);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, reported);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray start = root + "/start";
    const QByteArray elsewhere = root + "/elsewhere";
    const auto expand = [&](QByteArray text) {
        return text.replace("@START@", start).replace("@ELSEWHERE@", elsewhere).replace("@ROOT@", root);
    };
    // The answers name the File option as the file gives it.
    const auto expandAnswer = [&](QByteArray text) { return expand(text.replace("@FILE@", file)); };
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("start"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
    // QTemporaryDir cannot remove these.
    const QByteArray notUtf8 = start + "/\xff";
    QCOMPARE(::mkdir(notUtf8.constData(), 0755), 0);
    QCOMPARE(::symlink("../w.props", QByteArray(notUtf8 + "/w.props").constData()), 0);
    const auto removeNotUtf8 = qScopeGuard([&notUtf8] {
        ::unlink(QByteArray(notUtf8 + "/w.props").constData());
        ::rmdir(notUtf8.constData());
    });
    const QString watched = dir.filePath(QStringLiteral("start/w.props"));
    const QByteArray properties = "log4j.rootLogger=INFO, F\nlog4j.logger.w=WARN\nlog4j.appender.F=FileAppender\n"
                                  "log4j.appender.F.File="
        + expand(file)
        + "\nlog4j.appender.F.AppendFile=true\nlog4j.appender.F.layout=PatternLayout\n"
          "log4j.appender.F.layout.ConversionPattern=%m%n\n";
    write(watched, properties);

    QProcess helper;
    helper.setWorkingDirectory(dir.filePath(QStringLiteral("start")));
    helper.start(QStringLiteral(LOG4QT_WATCH_HELPER), QStringList());
    QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
    for (qsizetype i = 0; i + 1 < steps.size(); i += 2) {
        if (steps.at(i) == "=edit") {
            write(watched, QByteArray(properties).replace("log4j.logger.w=WARN", "log4j.logger.w=INFO"));
            continue;
        }
        helper.write(expand(steps.at(i)) + '\n');
        while (!helper.canReadLine())
            QVERIFY2(helper.waitForReadyRead(30000), steps.at(i).constData());
        QCOMPARE(helper.readLine().chopped(1), expandAnswer(steps.at(i + 1)));
    }
    helper.closeWriteChannel();
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    const QByteArray errors = helper.readAllStandardError();
    if (reported.isEmpty())
        QCOMPARE(errors, QByteArray());
    else
        QVERIFY2(errors.contains(reported), errors.constData());

    for (const QString& entry : std::as_const(files)) {
        const QString name = dir.filePath(entry.section(QLatin1Char('|'), 0, 0));
        const QString content = entry.section(QLatin1Char('|'), 1);
        if (content == QLatin1String("-")) {
            QVERIFY2(!QFileInfo::exists(name), qPrintable(name));
            continue;
        }
        QFile log(name);
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(name));
        QCOMPARE(log.readAll(), content.toUtf8());
    }
}

QTEST_GUILESS_MAIN(TestWatch)
#include "tst_watch.moc"
