// Copyright (c) ZORV framework developers. All rights reserved.
//
// Root-logger creation, one child process per scenario (a process has one
// root logger, and a faulty properties file ends it).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Path of the helper program, supplied as a build-time macro; each scenario starts it as a
// separate process unless a test passes another program path to runHelper.
const QString helperPath = QStringLiteral(ZORV_BOOTSTRAP_HELPER);

// Result of one helper run. The defaults (exit code -1, CrashExit, empty output) are what a
// timed-out run returns, so a hung helper fails the comparisons instead of looking like a clean
// exit.
struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// Starts program with args in workDir and the given environment, waits up to 60 seconds, then
// collects exit code, exit status and both output streams. Output is read only after the process
// has finished; the test that must react to the helper while it runs drives its own QProcess
// instead.
Run runHelper(const QStringList& args, const QString& workDir, const QString& program = helperPath,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(environment);
    process.start(program, args);
    Run run;
    // On timeout the process is killed and waited for, so no child outlives the test, and the
    // default Run with exit code -1 and CrashExit is returned.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// True only if the file opened, with any old content truncated, and every byte was written; a
// short write counts as failure.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A missing or unreadable file yields an empty array, so comparisons against expected content fail
// instead of the test aborting.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Splits on newlines and drops the one empty element a trailing newline leaves: "a\nb\n" gives "a"
// and "b", and an empty text gives an empty list. Empty lines in the middle are kept.
QList<QByteArray> lines(const QByteArray& text)
{
    QList<QByteArray> result = text.split('\n');
    if (!result.isEmpty() && result.constLast().isEmpty())
        result.removeLast();
    return result;
}

// The built-in console layout "%d %-5p %c |#| %m (%.50F:%L) %n".
void verifyConsoleLine(const QByteArray& line, const QByteArray& level, const QByteArray& message)
{
    // The expected file name is the last 50 characters of the helper's source path, to match the
    // layout's %.50F conversion; static, so it is computed once per process.
    static const QString file = QStringLiteral(ZORV_TEST_SOURCE_DIR "/helpers/bootstraphelper.cpp").right(50);
    // Anchored pattern: a timestamp with milliseconds, the level padded to five characters ("WARN"
    // becomes "WARN "), the logger name Helper, the separator, the message, the file and a line
    // number in parentheses, and the space that stands before the line break that lines() removed.
    // Level, message and file are escaped so they match literally.
    const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ")
        + QRegularExpression::escape(QString::fromLatin1(level.leftJustified(5, ' ')))
        + QStringLiteral(" Helper \\|#\\| ") + QRegularExpression::escape(QString::fromUtf8(message))
        + QStringLiteral(" \\(") + QRegularExpression::escape(file) + QStringLiteral(":\\d+\\) $"));
    // The offending line itself becomes the failure message.
    QVERIFY2(pattern.match(QString::fromUtf8(line)).hasMatch(), line.constData());
}

// Properties text for one appender: its class, its File, and a PatternLayout whose pattern starts
// each line with the appender's name, so "A INFO Helper info line" shows that appender A wrote it.
// For name "K" the keys are log4j.appender.K, .File, .layout and .layout.ConversionPattern; extra
// is appended as it is.
QByteArray fileAppenderProperties(
    const QString& name, const QString& className, const QString& file, const QByteArray& extra = QByteArray())
{
    const QByteArray a = name.toUtf8();
    return "log4j.appender." + a + "=" + className.toUtf8() + "\n" + "log4j.appender." + a + ".File=" + file.toUtf8()
        + "\n" + "log4j.appender." + a + ".layout=org.apache.log4j.PatternLayout\n" + "log4j.appender." + a
        + ".layout.ConversionPattern=" + a + " %p %c %m%n\n" + extra;
}

} // namespace

// Each slot runs the helper in its own process with a fresh temporary working directory; the first
// argument chooses the helper's scenario.
class tst_Bootstrap : public QObject
{
    Q_OBJECT

private slots:
    void notCreatedIsCaughtByType();
    void notFound_data();
    void notFound();
    void unreadableFileIsNotUsed();
    void foundInApplicationDirectory();
    void noApplicationObjectNoApplicationDirectory();
    void noApplicationObjectNoWatcher();
    void configurationErrorsEndTheProcess_data();
    void configurationErrorsEndTheProcess();
    void logOutputNameOverridesKybAppenders_data();
    void logOutputNameOverridesKybAppenders();
    void appendMode_data();
    void appendMode();
    void watchedAfterAChangeOfDirectory_data();
    void watchedAfterAChangeOfDirectory();
    void secondCreation();
    void exampleProperties_data();
    void exampleProperties();
    void readmeShowsExample();
};

// The helper is expected to print NotCreatedError for each of the two getters and still end
// normally with exit code 0, so the errors are reported on standard output instead of ending the
// process.
void tst_Bootstrap::notCreatedIsCaughtByType()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Run run = runHelper({ QStringLiteral("notcreated") }, dir.path());
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("getZORVRootLogger: NotCreatedError\ngetMemoryLogger: NotCreatedError\n"));
}

// For "create", the arguments after the scenario are the properties name, a log output name (empty
// for none) and a quiet flag.
void tst_Bootstrap::notFound_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("makeDirectory");
    QTest::addColumn<QByteArray>("expectedErr");

    // Every row that is not quiet ends with this second notice after the not-found line.
    const QByteArray tail("Using default logging to stdout\n");
    QTest::newRow("missing-file") << QStringList { "create", "missing.props", "", "0" } << false
                                  << "Could not find log4cxx configuration file missing.props\n" + tail;
    QTest::newRow("empty-name") << QStringList { "create", "", "", "0" } << false
                                << "Could not find log4cxx configuration file \n" + tail;
    // A directory under the properties name must count as not found, just like a missing file.
    QTest::newRow("directory-is-not-a-file") << QStringList { "create", "dir.props", "", "0" } << true
                                             << "Could not find log4cxx configuration file dir.props\n" + tail;
    // Quiet flag "1" suppresses both notices; the console configuration still applies.
    QTest::newRow("quiet") << QStringList { "create", "missing.props", "", "1" } << false << QByteArray();
    // A null C string must be reported like the empty name.
    QTest::newRow("c-string-null") << QStringList { "cstr", "-null" } << false
                                   << "Could not find log4cxx configuration file \n" + tail;
    // A non-ASCII name must reach the notice unchanged as UTF-8.
    QTest::newRow("c-string-utf8") << QStringList { "cstr", QString::fromUtf8("fehlt-\xc3\xbc.props") } << false
                                   << "Could not find log4cxx configuration file fehlt-\xc3\xbc.props\n" + tail;
}

// Without a properties file: the notices (unless quiet) and the console
// configuration, WARN and above on standard output.
void tst_Bootstrap::notFound()
{
    QFETCH(QStringList, args);
    QFETCH(bool, makeDirectory);
    QFETCH(QByteArray, expectedErr);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (makeDirectory)
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dir.props")));

    const Run run = runHelper(args, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, expectedErr);
    const QList<QByteArray> out = lines(run.out);
    // The default console configuration lets only WARN and above through, so of the helper's lines
    // just the warning and the error appear.
    QCOMPARE(out.size(), 2);
    verifyConsoleLine(out[0], "WARN", "warning line");
    verifyConsoleLine(out[1], "ERROR", "error line");
}

void tst_Bootstrap::unreadableFileIsNotUsed()
{
    // Read permission is what makes the file unusable here, so the scenario means nothing for a
    // process running as root.
    if (::geteuid() == 0)
        QSKIP("root reads files without read permission");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString props = dir.filePath(QStringLiteral("locked.props"));
    QVERIFY(writeFile(props,
        "log4j.rootLogger=INFO, A\n"
            + fileAppenderProperties("A", "org.apache.log4j.FileAppender", dir.filePath("a.log"))));
    // Leaves the owner only write permission: the file exists but cannot be opened for reading,
    // and must be treated as not found.
    QVERIFY(QFile::setPermissions(props, QFileDevice::WriteOwner));
    const Run run = runHelper({ "create", "locked.props", "", "0" }, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err,
        QByteArray("Could not find log4cxx configuration file locked.props\nUsing default logging to stdout\n"));
    // The missing log file shows that appender A was never configured.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("a.log"))));
}

// Not in the working directory, but beside the program: used from there.
void tst_Bootstrap::foundInApplicationDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("work")));
    const QString program = dir.filePath(QStringLiteral("bin/bootstraphelper"));
    // The copy's application directory is bin, which holds beside.props, while the working
    // directory work does not.
    QVERIFY(QFile::copy(helperPath, program));
    const QString logFile = dir.filePath(QStringLiteral("app.log"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("bin/beside.props")),
        "log4j.rootLogger=INFO, A\n" + fileAppenderProperties("A", "org.apache.log4j.FileAppender", logFile)));

    const Run run = runHelper({ "create", "beside.props", "", "0" }, dir.filePath(QStringLiteral("work")), program);
    QCOMPARE(run.exitCode, 0);
    // No notice and no console output: the file's configuration replaced the default console one.
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QByteArray());
    // The root level INFO lets all three helper lines through, in order.
    QCOMPARE(readFile(logFile),
        QByteArray("A INFO Helper info line\nA WARN Helper warning line\nA ERROR Helper error line\n"));
}

// Without an application object there is no application directory: the name
// must not be tried under the file-system root instead. The name given is the
// file's absolute path without its leading "/", so "/" + name would find it.
void tst_Bootstrap::noApplicationObjectNoApplicationDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("work")));
    const QString props = dir.filePath(QStringLiteral("rooted.props"));
    const QString logFile = dir.filePath(QStringLiteral("rooted.log"));
    QVERIFY(writeFile(
        props, "log4j.rootLogger=INFO, A\n" + fileAppenderProperties("A", "org.apache.log4j.FileAppender", logFile)));
    QVERIFY(props.startsWith(QLatin1Char('/')));
    // Drops the leading slash, for example "/tmp/x/rooted.props" becomes "tmp/x/rooted.props":
    // relative to work it does not exist, and only a lookup under "/" would find it.
    const QString name = props.mid(1);

    const Run run = runHelper({ QStringLiteral("noapp"), name }, dir.filePath(QStringLiteral("work")));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(
        run.err, "Could not find log4cxx configuration file " + name.toUtf8() + "\nUsing default logging to stdout\n");
    // The two default console lines prove the default configuration was used.
    QCOMPARE(lines(run.out).size(), 2);
    QVERIFY(!QFile::exists(logFile));
}

// A file watcher needs an application object's event loop; without one the
// file is read once and nothing complains on standard error.
void tst_Bootstrap::noApplicationObjectNoWatcher()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString props = dir.filePath(QStringLiteral("found.props"));
    const QString logFile = dir.filePath(QStringLiteral("found.log"));
    QVERIFY(writeFile(
        props, "log4j.rootLogger=INFO, A\n" + fileAppenderProperties("A", "org.apache.log4j.FileAppender", logFile)));

    // An absolute path is found directly from the working directory.
    const Run run = runHelper({ QStringLiteral("noapp"), props }, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(readFile(logFile),
        QByteArray("A INFO Helper info line\nA WARN Helper warning line\nA ERROR Helper error line\n"));
}

void tst_Bootstrap::configurationErrorsEndTheProcess_data()
{
    QTest::addColumn<QString>("quiet");
    QTest::newRow("not-quiet") << QStringLiteral("0");
    // The quiet flag must not silence configuration errors.
    QTest::newRow("quiet-has-no-effect") << QStringLiteral("1");
}

// Every error is printed, then the process ends with exit(-1) before it logs.
void tst_Bootstrap::configurationErrorsEndTheProcess()
{
    QFETCH(QString, quiet);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two separate faults, an unknown appender class and an unknown option on a valid appender, so
    // the test can see that both are reported and not only the first.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("bad.props")),
        "log4j.rootLogger=INFO, A, B\n"
        "log4j.appender.A=org.apache.log4j.NoSuchAppender\n"
        "log4j.appender.B=org.apache.log4j.ConsoleAppender\n"
        "log4j.appender.B.layout=org.apache.log4j.SimpleLayout\n"
        "log4j.appender.B.NoSuchOption=1\n"));
    const Run run = runHelper({ "create", "bad.props", "", quiet }, dir.path());
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // The parent sees exit(-1) as 255 because only the low eight bits of the status reach it.
    QCOMPARE(run.exitCode, 255);
    // Nothing is logged, not even by the valid console appender B.
    QCOMPARE(run.out, QByteArray());
    // The back end may report the errors on standard error itself, prefixed
    // "log4qt: "; the other lines are the ones printed at creation.
    QList<QByteArray> err;
    // Lines prefixed "log4qt: " are dropped because the back end may or may not print them.
    for (const QByteArray& line : lines(run.err)) {
        if (!line.startsWith("log4qt: "))
            err.append(line);
    }
    // Exactly two remaining lines, one per fault, in either order.
    QCOMPARE(err.size(), 2);
    QVERIFY2(err[0].contains("NoSuchAppender") || err[1].contains("NoSuchAppender"), run.err.constData());
    QVERIFY2(err[0].contains("NoSuchOption") || err[1].contains("NoSuchOption"), run.err.constData());
}

void tst_Bootstrap::logOutputNameOverridesKybAppenders_data()
{
    QTest::addColumn<bool>("override");
    QTest::newRow("override") << true;
    QTest::newRow("properties-decide") << false;
}

void tst_Bootstrap::logOutputNameOverridesKybAppenders()
{
    QFETCH(bool, override);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString one = dir.filePath(QStringLiteral("one.log"));
    const QString two = dir.filePath(QStringLiteral("two.log"));
    const QString plain = dir.filePath(QStringLiteral("plain.log"));
    const QString forced = dir.filePath(QStringLiteral("forced.log"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("kyb.props")),
        "log4j.rootLogger=WARN, K1, K2, P\n" + fileAppenderProperties("K1", "Kyb::RollingFileAppender", one)
            + fileAppenderProperties("K2", "Kyb::RollingFileAppender", two)
            + fileAppenderProperties("P", "org.apache.log4j.FileAppender", plain)));

    // The third argument is the log output name; an empty string leaves each appender's File as
    // the properties give it.
    const Run run = runHelper({ "create", "kyb.props", override ? forced : QString(), "0" }, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());

    // The plain appender keeps its own file either way.
    QCOMPARE(readFile(plain), QByteArray("P WARN Helper warning line\nP ERROR Helper error line\n"));
    const QByteArray k1("K1 WARN Helper warning line\nK1 ERROR Helper error line\n");
    const QByteArray k2("K2 WARN Helper warning line\nK2 ERROR Helper error line\n");
    // With an override, both Kyb::RollingFileAppender instances write to forced and neither named
    // file is created.
    if (override) {
        QVERIFY(!QFile::exists(one));
        QVERIFY(!QFile::exists(two));
        QList<QByteArray> got = lines(readFile(forced));
        // The test does not fix how the two appenders' lines interleave in the shared file, so
        // both sides are sorted before comparing.
        std::sort(got.begin(), got.end());
        QList<QByteArray> expected = lines(k1 + k2);
        std::sort(expected.begin(), expected.end());
        QCOMPARE(got, expected);
    } else {
        QVERIFY(!QFile::exists(forced));
        QCOMPARE(readFile(one), k1);
        QCOMPARE(readFile(two), k2);
    }
}

void tst_Bootstrap::appendMode_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<bool>("keepsOldContent");
    QTest::newRow("appends-by-default") << QByteArray() << true;
    // The option is added to appender K through the extra argument of fileAppenderProperties.
    QTest::newRow("append-switched-off") << QByteArray("log4j.appender.K.AppendFile=false\n") << false;
}

void tst_Bootstrap::appendMode()
{
    QFETCH(QByteArray, extra);
    QFETCH(bool, keepsOldContent);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logFile = dir.filePath(QStringLiteral("kyb.log"));
    // Content that exists before the run; it survives only if the appender appends.
    QVERIFY(writeFile(logFile, "old line\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("kyb.props")),
        "log4j.rootLogger=ERROR, K\n" + fileAppenderProperties("K", "Kyb::RollingFileAppender", logFile, extra)));
    const Run run = runHelper({ "create", "kyb.props", "", "0" }, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    const QByteArray fresh("K ERROR Helper error line\n");
    // ERROR is the root level, so only the error line is added.
    QCOMPARE(readFile(logFile), keepsOldContent ? "old line\n" + fresh : fresh);
}

void tst_Bootstrap::watchedAfterAChangeOfDirectory_data()
{
    QTest::addColumn<QString>("logOutputName");
    QTest::addColumn<QString>("file"); // of the properties
    QTest::newRow("a relative log file name") << QStringLiteral("rel.log") << QStringLiteral("ignored.log");
    // In the first row the log output name rel.log overrides the File ignored.log; in the second
    // the File itself is rel.log.
    QTest::newRow("a relative File of the properties") << QString() << QStringLiteral("rel.log");
}

// The program creates its root logger (a relative properties file and log
// file name), then changes its working directory; the properties file is
// changed (INFO let through). The change applies, and the log file of the
// re-read is the one of the start.
void tst_Bootstrap::watchedAfterAChangeOfDirectory()
{
    QFETCH(QString, logOutputName);
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString start = dir.filePath(QStringLiteral("start"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(start) && QDir().mkpath(elsewhere));
    const QByteArray properties
        = "log4j.rootLogger=INFO, K\n" + fileAppenderProperties("K", "Kyb::RollingFileAppender", file);
    const QString propertiesFile = start + QStringLiteral("/kyb.props");
    // The Helper logger starts at WARN; the rewrite at INFO lets INFO lines through, which shows
    // whether the change was applied.
    QVERIFY(writeFile(propertiesFile, properties + "log4j.logger.Helper=WARN\n"));

    QProcess helper;
    helper.setWorkingDirectory(start);
    // watchcd takes the properties name, the log output name and the directory to change to after
    // creation.
    helper.start(helperPath, { QStringLiteral("watchcd"), QStringLiteral("kyb.props"), logOutputName, elsewhere });
    QVERIFY(helper.waitForStarted());
    // Waits for a whole line, so the properties file is rewritten only after the helper has
    // signalled "ready" instead of racing its start-up.
    while (!helper.canReadLine())
        QVERIFY(helper.waitForReadyRead(30000));
    QCOMPARE(helper.readLine(), QByteArray("ready\n"));
    QVERIFY(writeFile(propertiesFile, properties + "log4j.logger.Helper=INFO\n"));
    // The helper ends on its own; 30 seconds bounds the wait for the change to be picked up.
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(helper.readAllStandardError(), QByteArray());

    // In both rows rel.log resolves against start, the working directory at creation, even though
    // the re-read happens after the change of directory.
    QCOMPARE(readFile(start + QStringLiteral("/rel.log")), QByteArray("K WARN Helper before\nK INFO Helper after\n"));
    // Nothing may be created in the directory the helper changed to.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFile::exists(start + QStringLiteral("/ignored.log")));
}

// A second creation with ignorealreadycreated returns the first root logger and
// changes nothing; without it, AlreadyCreatedError.
void tst_Bootstrap::secondCreation()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logFile = dir.filePath(QStringLiteral("first.log"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("kyb.props")),
        "log4j.rootLogger=WARN, K\n"
            + fileAppenderProperties("K", "Kyb::RollingFileAppender", dir.filePath("props.log"))));
    // twice takes the properties name and a log output name; the helper prints "same object" when
    // the second creation returned the first root logger.
    const Run run = runHelper({ "twice", "kyb.props", logFile }, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QByteArray("same object\nAlreadyCreatedError\n"));
    QCOMPARE(readFile(logFile), QByteArray("K WARN Helper warning line\nK ERROR Helper error line\n"));
    QVERIFY(!QFile::exists(logFile + QStringLiteral(".other")));
    // The log output name overrides the File of the Kyb appender, so props.log is never created.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("props.log"))));
}

void tst_Bootstrap::exampleProperties_data()
{
    QTest::addColumn<bool>("programNamesLogFile");
    QTest::newRow("file names of the example") << false;
    QTest::newRow("log file named by the program") << true;
}

// The example of the README, as it is in the repository, with the environment
// that the application frame sets: no error, and each appender writes the
// lines the example's comments promise, where they promise.
void tst_Bootstrap::exampleProperties()
{
    QFETCH(bool, programNamesLogFile);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logDir = dir.filePath(QStringLiteral("logs"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The expected paths below show these variables in use: LOG4QT_LOGDIR as the log directory and
    // LOG4QT_USER as a name prefix, so "tester" gives logs/tester_example.log.
    environment.insert(QStringLiteral("LOG4QT_LOGDIR"), logDir);
    environment.insert(QStringLiteral("LOG4QT_USER"), QStringLiteral("tester"));
    const QString programLog = dir.filePath(QStringLiteral("program.log"));
    const QString exampleLog = logDir + QStringLiteral("/tester_example.log");

    const Run run = runHelper(
        { "create", QStringLiteral(ZORV_EXAMPLE_PROPERTIES), programNamesLogFile ? programLog : QString(), "0" },
        dir.path(), helperPath, environment);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    // Console output uses a simpler layout than the file appenders and shows only WARN and above.
    QCOMPARE(run.out, QByteArray("WARN - warning line\nERROR - error line\n"));

    // The rolling file appender: every line from INFO up.
    QVERIFY(!QFile::exists(programNamesLogFile ? exampleLog : programLog));
    const QList<QByteArray> logLines = lines(readFile(programNamesLogFile ? programLog : exampleLog));
    QCOMPARE(logLines.size(), 3);
    verifyConsoleLine(logLines[0], "INFO", "info line");
    verifyConsoleLine(logLines[1], "WARN", "warning line");
    verifyConsoleLine(logLines[2], "ERROR", "error line");

    // The file appender: errors only.
    const QList<QByteArray> errorLines = lines(readFile(logDir + QStringLiteral("/tester_errors.log")));
    QCOMPARE(errorLines.size(), 1);
    // The errors file uses its own layout: timestamp, level, logger name, " - " and the message.
    const QRegularExpression errorLine(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ERROR Helper - error line$"));
    QVERIFY2(errorLine.match(QString::fromUtf8(errorLines[0])).hasMatch(), errorLines[0].constData());
}

// The README shows the example file itself: its one "properties" block is
// the file, byte for byte.
void tst_Bootstrap::readmeShowsExample()
{
    const QByteArray readme = readFile(QStringLiteral(ZORV_README));
    QVERIFY(!readme.isEmpty());
    // The opening fence must start a line, hence the leading newline.
    const QByteArray open("\n```properties\n");
    const qsizetype start = readme.indexOf(open);
    QVERIFY2(start >= 0, "README.md has no properties block");
    // A second properties block would make it unclear which one is the example.
    QCOMPARE(readme.indexOf(open, start + 1), qsizetype(-1));
    const qsizetype begin = start + open.size();
    // The closing fence must stand on its own line.
    const qsizetype end = readme.indexOf("\n```\n", begin);
    QVERIFY(end > begin);
    // end + 1 keeps the newline before the closing fence, so the block compares equal to a file
    // ending in a newline.
    QCOMPARE(readme.mid(begin, end + 1 - begin), readFile(QStringLiteral(ZORV_EXAMPLE_PROPERTIES)));
}

// Provides the test process's own application object and main; the helper processes are separate
// programs.
QTEST_GUILESS_MAIN(tst_Bootstrap)
#include "tst_zorvloggerbootstrap.moc"
