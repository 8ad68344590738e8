// Copyright (c) ZORV framework developers. All rights reserved.
//
// Runs zorvlogdemo in a scratch working directory, without and with a
// "log4cxx.props", and checks every line it writes.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Both paths come from build-time macros; the demo's source is read to find the line numbers its
// records must carry.
const QString demoPath = QStringLiteral(ZORV_LOGDEMO_PROGRAM);
const QString demoSource = QStringLiteral(ZORV_LOGDEMO_SOURCE);

// The line of the demo's statement that contains @p text.
int sourceLine(const QByteArray& text)
{
    // Returns the 1-based number of the first line containing text, or -1 if the file can't be
    // opened or no line matches; expectations rely on that first match being the demo's logging
    // statement.
    QFile file(demoSource);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        if (file.readLine().contains(text))
            return number;
    }
    return -1;
}

// exitCode stays -1 if the demo times out or does not exit normally, so a comparison with 0 or 255
// then fails.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runDemo(const QString& workDir)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(demoPath, QStringList());
    Run run;
    // After 60 s the demo is killed and waited for, so it cannot outlive the test; the run keeps
    // exitCode -1 and empty output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // exitCode() means nothing after a crash, so it is only taken for a normal exit.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A short write counts as failure, like a failed open.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The function text of a record as gcc writes it: clang puts a blank
// between a type and its "*" ("int main(int, char **)").
QByteArray gccSignature(QByteArray function)
{
    // Replaces every " *" occurrence, so text already written the gcc way passes through
    // unchanged.
    return function.replace(" *", "*");
}

QList<QByteArray> lines(const QByteArray& text)
{
    // The demo's output ends in a newline, so the split leaves an empty last element; dropping it
    // makes the list size equal the record count.
    QList<QByteArray> result = text.split('\n');
    if (!result.isEmpty() && result.constLast().isEmpty())
        result.removeLast();
    return result;
}

} // namespace

class tst_ZorvLogDemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void builtInConsoleConfiguration();
    void propertiesFile();
    void faultyPropertiesFile();
};

void tst_ZorvLogDemo::initTestCase()
{
    QVERIFY(QFile::exists(demoPath));
    // Fails early if the source can't be read or lacks the statement the later line numbers depend
    // on.
    QVERIFY(sourceLine("\"Gui - WARNING\"") > 0);
}

void tst_ZorvLogDemo::builtInConsoleConfiguration()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Run run = runDemo(dir.path());
    QCOMPARE(run.exitCode, 0);
    // With no "log4cxx.props" in the working directory, the demo reports this on stderr and still
    // exits with 0.
    QCOMPARE(run.err,
        QByteArray("Could not find log4cxx configuration file log4cxx.props\nUsing default logging to stdout\n"));

    const QList<QByteArray> out = lines(run.out);
    const QList<QByteArray> expected {
        "WARN  Gui |#| Gui - WARNING",
        "ERROR Gui |#| Gui - ERROR",
        "FATAL Gui |#| Gui - FATAL",
        "WARN  Gui.MOX |#| Gui.MOX - WARNING",
        "ERROR Gui.MOX |#| Gui.MOX - ERROR",
        "FATAL Gui.MOX |#| Gui.MOX - FATAL",
    };
    QCOMPARE(out.size(), expected.size());
    // The timestamp prefix "YYYY-MM-DD hh:mm:ss.mmm " is 24 characters long, which is why lines
    // are compared from mid(24).
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    for (int i = 0; i < out.size(); ++i) {
        const QString line = QString::fromUtf8(out[i]);
        QVERIFY2(stamp.match(line).hasMatch(), out[i].constData());
        // The message follows the 4-character separator "|#| ", e.g. "Gui - ERROR".
        const QByteArray message = expected[i].mid(expected[i].indexOf("|#| ") + 4);
        const QByteArray tail
            = " (" + demoSource.right(50).toUtf8() + ':' + QByteArray::number(sourceLine('"' + message + '"')) + ") ";
        QCOMPARE(out[i].mid(24), expected[i] + tail);
    }
}

// "Gui" at DEBUG builds all but TRACE; "Gui.MOX" at ERROR writes ERROR and
// FATAL only (its notice and shut-down line are Info, below its level).
void tst_ZorvLogDemo::propertiesFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Gui at DEBUG and Gui.MOX at ERROR override the root's WARN; the pattern ends each line with
    // the file and line in brackets and the function in braces.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("log4cxx.props")),
        "log4j.rootLogger=WARN, A\n"
        "log4j.appender.A=org.apache.log4j.ConsoleAppender\n"
        "log4j.appender.A.layout=org.apache.log4j.PatternLayout\n"
        "log4j.appender.A.layout.ConversionPattern=%d{ISO8601} %-5p %c %m [%F:%L] {%M}%n\n"
        "log4j.logger.Gui=DEBUG\n"
        "log4j.logger.Gui.MOX=ERROR\n"));
    const Run run = runDemo(dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());

    struct Expected
    {
        QByteArray levelAndLogger;
        QByteArray message;
        QByteArray sourceText;
    };
    const QList<Expected> expected {
        { "INFO  Gui", "Application is started (1.2-unknown rev0 from 01.01.2018)", "gui.logStartup" },
        { "INFO  Gui", "Application is shut down (1.2-unknown rev0 from 01.01.2018)", "gui.logShutdown" },
        { "INFO  Gui", "Gui - NOTICE", "\"Gui - NOTICE\"" },
        { "DEBUG Gui", "Gui - DEBUG", "\"Gui - DEBUG\"" },
        { "INFO  Gui", "Gui - INFO", "\"Gui - INFO\"" },
        { "WARN  Gui", "Gui - WARNING", "\"Gui - WARNING\"" },
        { "ERROR Gui", "Gui - ERROR", "\"Gui - ERROR\"" },
        { "FATAL Gui", "Gui - FATAL", "\"Gui - FATAL\"" },
        { "ERROR Gui.MOX", "Gui.MOX - ERROR", "\"Gui.MOX - ERROR\"" },
        { "FATAL Gui.MOX", "Gui.MOX - FATAL", "\"Gui.MOX - FATAL\"" },
    };
    const QList<QByteArray> out = lines(run.out);
    QCOMPARE(out.size(), expected.size());
    for (int i = 0; i < out.size(); ++i) {
        const Expected& e = expected[i];
        const QByteArray line = e.levelAndLogger + ' ' + e.message + " [" + demoSource.toUtf8() + ':'
            + QByteArray::number(sourceLine(e.sourceText)) + "] {";
        // The closing brace of the function field must end the line; chopped(1) below drops it.
        QVERIFY2(out[i].endsWith('}'), out[i].constData());
        QCOMPARE(out[i].mid(24, line.size()), line);
        // What lies between "{" and "}" is the function text, compared after normalising the
        // blanks before "*".
        QCOMPARE(gccSignature(out[i].mid(24 + line.size()).chopped(1)), QByteArray("int main(int, char**)"));
    }
}

void tst_ZorvLogDemo::faultyPropertiesFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An appender with no layout; the demo is expected to exit with 255, write nothing to stdout,
    // and report on stderr.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("log4cxx.props")),
        "log4j.rootLogger=WARN, A\n"
        "log4j.appender.A=org.apache.log4j.ConsoleAppender\n"));
    const Run run = runDemo(dir.path());
    QCOMPARE(run.exitCode, 255);
    QCOMPARE(run.out, QByteArray());
    QVERIFY(!run.err.isEmpty());
}

QTEST_GUILESS_MAIN(tst_ZorvLogDemo)
#include "tst_zorvlogdemo.moc"
