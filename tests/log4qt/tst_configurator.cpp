// Copyright (c) ZORV framework developers. All rights reserved.
//
// PropertyConfigurator and Factory: a working configuration, the error list
// for a table of broken files (the rest of each file still applies), and the
// class names and option conversions of the factory.
#include <log4qt/consoleappender.h>
#include <log4qt/dailyrollingfileappender.h>
#include <log4qt/fileappender.h>
#include <log4qt/helpers/configuratorhelper.h>
#include <log4qt/helpers/factory.h>
#include <log4qt/helpers/properties.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>
#include <log4qt/propertyconfigurator.h>
#include <log4qt/rollingfileappender.h>
#include <log4qt/simplelayout.h>
#include <log4qt/ttcclayout.h>
#include <log4qt/varia/listappender.h>
#include <log4qt/varia/nullappender.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Log4Qt;

namespace {
// Gathers the message of every event the last configure call recorded, one per line, so a failing
// QVERIFY2 shows the whole error list. With no errors it yields an empty text.
QString joinedErrors()
{
    QStringList texts;
    for (const LoggingEvent& event : ConfiguratorHelper::configureError())
        texts.append(event.message());
    return texts.join(QLatin1Char('\n'));
}

// Gives an empty array when the file cannot be opened, so a log file that was never written fails
// the later QCOMPARE with a readable difference instead of an error here.
QByteArray readAll(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Serves only to hold the static counter; neither creator below returns an object of this class.
class CustomAppender : public ListAppender
{
public:
    // Counts calls of the two creators: createCustom adds 1 and createCustomReplacement adds 100.
    // The count therefore shows which creator ran and how often.
    static int created;
};
// Starts at zero and nothing resets it, so the exact counts in factoryRegistration hold only when
// that test is the sole caller of the creators.
int CustomAppender::created = 0;

// Creator registered for "Kyb::TestAppender". It returns a new plain ListAppender, which the
// caller then owns.
Appender* createCustom()
{
    ++CustomAppender::created;
    auto* appender = new ListAppender;
    appender->setObjectName(QStringLiteral("custom-1"));
    return appender;
}

// Replacement creator: adding 100 keeps its calls apart from createCustom's. After two
// createCustom calls and one call here, the count is 102. Its NullAppender lets the test check the
// type as well.
Appender* createCustomReplacement()
{
    CustomAppender::created += 100;
    return new NullAppender;
}
} // namespace

// Every slot runs between init and cleanup, which both reset the whole logging configuration, so
// no levels or appenders carry over from one test to the next. Every test shares the one temporary
// directory, so a file name used again is overwritten.
class TestConfigurator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void workingFile();
    void loggerKeys();
    void namingAppendersReplaces();
    void sharedAppender();
    void environmentSubstitution();
    // Qt Test runs a slot named X_data before X and runs X once per row it adds.
    void errorTable_data();
    void errorTable();
    void missingFile();
    void unreadableFileTexts_data();
    void unreadableFileTexts();
    void resourceFile();
    void directoryAsFile();
    void resetKeepsLaterErrors();
    void errorsClearedBySuccess();
    void builtinConsoleConfiguration();
    void factoryClassNames_data();
    void factoryClassNames();
    void factoryRegistration();
    void setObjectProperty_data();
    void setObjectProperty();

private:
    // Writes the content to a file in the temporary directory and returns the full path. It ends
    // the whole run with qFatal when the file cannot be written.
    QString writeFile(const QString& name, const QByteArray& content);
    // Lives as long as the test object. It is removed with everything in it when the object is
    // destroyed.
    QTemporaryDir mDir;
};

// Resetting before each test means even the first test starts from a known, empty configuration.
void TestConfigurator::init()
{
    LogManager::resetConfiguration();
}

// Resetting after each test drops the appenders it made, including any file appender still holding
// a log file in the temporary directory.
void TestConfigurator::cleanup()
{
    LogManager::resetConfiguration();
}

// Truncate matters because names such as "blocker" and "broken.properties" are written again for
// every errorTable row. The QFile closes when it goes out of scope, so the content is on disk
// before the configurator reads it.
QString TestConfigurator::writeFile(const QString& name, const QByteArray& content)
{
    const QString fileName = mDir.filePath(name);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(fileName));
    file.write(content);
    return fileName;
}

// Nothing in the test creates the "logs" directory, so the final comparison also checks that the
// appender made the missing directory and opened the file in it.
void TestConfigurator::workingFile()
{
    const QString logFile = mDir.filePath(QStringLiteral("logs/work.log"));
    const QByteArray text = "# a working file\n"
                            "log4j.rootLogger = info, F\n"
                            "log4j.appender.F = org.apache.log4j.FileAppender\n"
                            "log4j.appender.F.File = "
        + logFile.toUtf8()
        + "\n"
          "log4j.appender.F.AppendFile = false\n"
          "log4j.appender.F.ImmediateFlush = true\n"
          "log4j.appender.F.Threshold = DEBUG\n"
          "log4j.appender.F.layout = org.apache.log4j.PatternLayout\n"
          "log4j.appender.F.layout.ConversionPattern = %p %c: %m%n\n"
          "log4j.logger.quiet = ERROR\n";
    QVERIFY(PropertyConfigurator::configure(writeFile(QStringLiteral("work.properties"), text)));
    QVERIFY2(ConfiguratorHelper::configureError().isEmpty(), qPrintable(joinedErrors()));
    QCOMPARE(LogManager::rootLogger()->level(), Level(Level::INFO_INT));
    QCOMPARE(LogManager::logger(QStringLiteral("quiet"))->level(), Level(Level::ERROR_INT));
    const QList<AppenderSharedPtr> appenders = LogManager::rootLogger()->appenders();
    QCOMPARE(appenders.size(), 1);
    auto* file = qobject_cast<FileAppender*>(appenders.first().data());
    QVERIFY(file);
    QCOMPARE(file->name(), QStringLiteral("F"));
    QCOMPARE(file->file(), logFile);
    QCOMPARE(file->threshold(), Level(Level::DEBUG_INT));
    QVERIFY(file->immediateFlush());

    // Trace against the file: the root level INFO lets this event pass. The pattern "%p %c: %m%n"
    // turns it into "INFO app: written". AppendFile=false means no earlier content precedes it.
    LogManager::logger(QStringLiteral("app"))->log(Level::INFO_INT, QStringLiteral("written"));
    // DEBUG is below the logger's effective level INFO, so the event is dropped before it reaches
    // the appender. The appender's own DEBUG threshold does not let it through.
    LogManager::logger(QStringLiteral("app"))->log(Level::DEBUG_INT, QStringLiteral("below the level"));
    // "quiet" has level ERROR, so its WARN event is dropped.
    LogManager::logger(QStringLiteral("quiet"))->log(Level::WARN_INT, QStringLiteral("below quiet's level"));
    // "quiet.child" has no level of its own and inherits ERROR from "quiet", so an ERROR event
    // passes and appears as the second line.
    LogManager::logger(QStringLiteral("quiet.child"))->log(Level::ERROR_INT, QStringLiteral("inherited"));
    QCOMPARE(readAll(logFile), QByteArray("INFO app: written\nERROR quiet.child: inherited\n"));
}

// Checks how a Properties object sets levels, additivity and the repository-wide threshold. It
// also checks that loggers the properties do not name keep what the code set on them.
void TestConfigurator::loggerKeys()
{
    Logger* untouched = LogManager::logger(QStringLiteral("untouched"));
    untouched->setLevel(Level::FATAL_INT);
    Properties properties;
    properties.setProperty(QStringLiteral("log4j.rootLogger"), QStringLiteral("WARN"));
    properties.setProperty(QStringLiteral("log4j.logger.a"), QStringLiteral("  debug  "));
    properties.setProperty(QStringLiteral("log4j.logger.a.b"), QStringLiteral("INHERITED"));
    properties.setProperty(QStringLiteral("log4j.logger.c"), QStringLiteral("Trace"));
    properties.setProperty(QStringLiteral("log4j.additivity.c"), QStringLiteral("false"));
    properties.setProperty(QStringLiteral("log4j.threshold"), QStringLiteral("INFO"));
    LogManager::logger(QStringLiteral("a.b"))->setLevel(Level::ERROR_INT);
    QVERIFY2(PropertyConfigurator::configure(properties), qPrintable(joinedErrors()));
    QCOMPARE(LogManager::rootLogger()->level(), Level(Level::WARN_INT));
    QCOMPARE(LogManager::logger(QStringLiteral("a"))->level(), Level(Level::DEBUG_INT));
    QCOMPARE(LogManager::logger(QStringLiteral("a.b"))->level(), Level());
    // With its own level cleared, "a.b" takes DEBUG from its parent "a".
    QCOMPARE(LogManager::logger(QStringLiteral("a.b"))->effectiveLevel(), Level(Level::DEBUG_INT));
    QCOMPARE(LogManager::logger(QStringLiteral("c"))->level(), Level(Level::TRACE_INT));
    QVERIFY(!LogManager::logger(QStringLiteral("c"))->additivity());
    QCOMPARE(LogManager::threshold(), Level(Level::INFO_INT));
    QVERIFY(!LogManager::logger(QStringLiteral("c"))->isDebugEnabled()); // the threshold
    // Loggers the file does not mention keep their settings.
    QCOMPARE(untouched->level(), Level(Level::FATAL_INT));

    // A name of 64 parts is the longest a file may name; a longer one
    // creates no logger at all.
    const QString parts64 = QStringLiteral("d") + QStringLiteral(".d").repeated(63);
    // parts64 is "d" followed by 63 copies of ".d", so 64 dot-separated parts.
    Properties deep;
    deep.setProperty(QStringLiteral("log4j.logger.") + parts64, QStringLiteral("ERROR"));
    QVERIFY2(PropertyConfigurator::configure(deep), qPrintable(joinedErrors()));
    QCOMPARE(LogManager::logger(parts64)->level(), Level(Level::ERROR_INT));
    const QString parts65 = parts64 + QStringLiteral(".e");
    // The same Properties object is reused, so this second configure carries both keys. The
    // 64-part key applies again and only the 65-part one fails.
    deep.setProperty(QStringLiteral("log4j.logger.") + parts65, QStringLiteral("ERROR"));
    QVERIFY(!PropertyConfigurator::configure(deep));
    // exists is used here because calling LogManager::logger with this name would create the
    // logger and hide the result.
    QVERIFY(!LogManager::exists(parts65));
}

// The ListAppender "old" is attached directly, not through a configuration. Root keeps it while
// the properties give only a level, and loses it once they name an appender list.
void TestConfigurator::namingAppendersReplaces()
{
    auto* old = new ListAppender;
    old->setName(QStringLiteral("old"));
    old->activateOptions();
    LogManager::rootLogger()->addAppender(AppenderSharedPtr(old));
    Properties levelOnly;
    levelOnly.setProperty(QStringLiteral("log4j.rootLogger"), QStringLiteral("ERROR"));
    QVERIFY(PropertyConfigurator::configure(levelOnly));
    QCOMPARE(LogManager::rootLogger()->appenders().size(), 1); // a level alone keeps the appenders

    Properties withAppender;
    withAppender.setProperty(QStringLiteral("log4j.rootLogger"), QStringLiteral("ERROR, N"));
    withAppender.setProperty(QStringLiteral("log4j.appender.N"), QStringLiteral("org.apache.log4j.varia.NullAppender"));
    QVERIFY2(PropertyConfigurator::configure(withAppender), qPrintable(joinedErrors()));
    const QList<AppenderSharedPtr> appenders = LogManager::rootLogger()->appenders();
    QCOMPARE(appenders.size(), 1);
    QCOMPARE(appenders.first()->name(), QStringLiteral("N"));
}

// Two loggers name the same appender "L". The comparison of shared pointers shows that one
// appender object is made and attached to both loggers, not two copies.
void TestConfigurator::sharedAppender()
{
    Properties properties;
    properties.setProperty(QStringLiteral("log4j.rootLogger"), QStringLiteral("DEBUG, L"));
    properties.setProperty(QStringLiteral("log4j.logger.x"), QStringLiteral("INFO, L"));
    properties.setProperty(QStringLiteral("log4j.appender.L"), QStringLiteral("Log4Qt::ListAppender"));
    QVERIFY2(PropertyConfigurator::configure(properties), qPrintable(joinedErrors()));
    QCOMPARE(
        LogManager::logger(QStringLiteral("x"))->appenders().first(), LogManager::rootLogger()->appenders().first());
}

// ${name} is resolved from the file's own key "name", and the two ${LOG4QT_...} names from the
// environment. The path becomes <dir>/envlogs/app-tester.log. The short class names FileAppender
// and SimpleLayout are accepted as well. The variables stay set for the rest of the process.
void TestConfigurator::environmentSubstitution()
{
    qputenv("LOG4QT_LOGDIR", mDir.filePath(QStringLiteral("envlogs")).toUtf8());
    qputenv("LOG4QT_USER", "tester");
    const QByteArray text = "log4j.rootLogger=INFO, F\n"
                            "name=app\n"
                            "log4j.appender.F=FileAppender\n"
                            "log4j.appender.F.File=${LOG4QT_LOGDIR}/${name}-${LOG4QT_USER}.log\n"
                            "log4j.appender.F.ImmediateFlush=true\n"
                            "log4j.appender.F.layout=SimpleLayout\n";
    QVERIFY2(
        PropertyConfigurator::configure(writeFile(QStringLiteral("env.properties"), text)), qPrintable(joinedErrors()));
    LogManager::rootLogger()->log(Level::WARN_INT, QStringLiteral("env"));
    // SimpleLayout writes the level, " - " and the message, giving "WARN - env\n". Nothing creates
    // "envlogs" beforehand, so the appender made that directory too.
    QCOMPARE(readAll(mDir.filePath(QStringLiteral("envlogs/app-tester.log"))), QByteArray("WARN - env\n"));
}

// Each row is a properties file with one fault, the pieces its single error message must contain,
// and the number of appenders root must end up with. Every row expects exactly one, the "Good"
// appender.
void TestConfigurator::errorTable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected"); // parts of the one error text
    QTest::addColumn<int>("goodAppenders"); // appenders the root logger gets

    // Each file configures the root with a good appender "Good" besides the
    // broken part; the good part must apply.
    const QByteArray good = "log4j.appender.Good=org.apache.log4j.varia.ListAppender\n";

    // "Missing" is listed on the root logger, but the file has no log4j.appender.Missing line.
    QTest::newRow("appender not defined") << good + "log4j.rootLogger=INFO, Good, Missing\n"
                                          << QStringList { "log4j.rootLogger", "Missing", "not defined" } << 1;
    QTest::newRow("unknown appender class")
        << good + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=org.apache.log4j.NoSuchAppender\n"
        << QStringList { "log4j.appender.B", "org.apache.log4j.NoSuchAppender", "unknown appender class" } << 1;
    QTest::newRow("unknown layout class")
        << good
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=ConsoleAppender\nlog4j.appender.B.layout=FancyLayout\n"
        << QStringList { "log4j.appender.B.layout", "FancyLayout", "unknown layout class" } << 1;
    QTest::newRow("layout required") << good
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=org.apache.log4j.ConsoleAppender\n"
                                     << QStringList { "log4j.appender.B", "requires a layout" } << 1;
    QTest::newRow("unknown option") << good
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=NullAppender\nlog4j.appender.B.Colour=blue\n"
                                    << QStringList { "log4j.appender.B.Colour", "blue", "unknown option" } << 1;
    QTest::newRow("unknown layout option")
        << good
            + "log4j.rootLogger=INFO, Good, "
              "B\nlog4j.appender.B=ConsoleAppender\nlog4j.appender.B.layout=PatternLayout\n"
              "log4j.appender.B.layout.Pattern=%m\n"
        << QStringList { "log4j.appender.B.layout.Pattern", "%m", "unknown option" } << 1;
    // With the root level unknown, root cannot end up at INFO. errorTable therefore skips its
    // level check for the row whose text contains "LOUD".
    QTest::newRow("unknown root level") << good + "log4j.rootLogger=LOUD, Good\n"
                                        << QStringList { "log4j.rootLogger", "LOUD", "unknown level" } << 1;
    QTest::newRow("unknown logger level") << good + "log4j.rootLogger=INFO, Good\nlog4j.logger.x.y=VERBOSE\n"
                                          << QStringList { "log4j.logger.x.y", "VERBOSE", "unknown level" } << 1;
    QTest::newRow("unknown threshold") << good + "log4j.rootLogger=INFO, Good\nlog4j.threshold=SOMETIMES\n"
                                       << QStringList { "log4j.threshold", "SOMETIMES", "unknown level" } << 1;
    QTest::newRow("bad appender threshold")
        << good + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=NullAppender\nlog4j.appender.B.Threshold=WARNX\n"
        << QStringList { "log4j.appender.B.Threshold", "WARNX", "unknown level" } << 1;
    QTest::newRow("bad additivity") << good + "log4j.rootLogger=INFO, Good\nlog4j.additivity.x=perhaps\n"
                                    << QStringList { "log4j.additivity.x", "perhaps", "boolean" } << 1;
    QTest::newRow("bad boolean option") << good
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=FileAppender\nlog4j.appender.B.File=x.log\n"
              "log4j.appender.B.AppendFile=sometimes\nlog4j.appender.B.layout=SimpleLayout\n"
                                        << QStringList { "log4j.appender.B.AppendFile", "sometimes", "boolean" } << 1;
    QTest::newRow("bad integer option") << good
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=RollingFileAppender\nlog4j.appender.B.File=x.log\n"
              "log4j.appender.B.MaxBackupIndex=many\nlog4j.appender.B.layout=SimpleLayout\n"
                                        << QStringList { "log4j.appender.B.MaxBackupIndex", "many", "integer" } << 1;
    // "-1" is a valid integer, so this row reaches a different check from the "many" row above and
    // gets its own reason.
    QTest::newRow("negative backup index")
        << good
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=RollingFileAppender\nlog4j.appender.B.File=x.log\n"
              "log4j.appender.B.MaxBackupIndex=-1\nlog4j.appender.B.layout=SimpleLayout\n"
        << QStringList { "log4j.appender.B.MaxBackupIndex", "-1", "invalid backup index" } << 1;
    QTest::newRow("bad size option") << good
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=RollingFileAppender\nlog4j.appender.B.File=x.log\n"
              "log4j.appender.B.MaxFileSize=10XB\nlog4j.appender.B.layout=SimpleLayout\n"
                                     << QStringList { "log4j.appender.B.MaxFileSize", "10XB", "invalid file size" }
                                     << 1;
    QTest::newRow("bad target") << good
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=ConsoleAppender\nlog4j.appender.B.Target=System.in\n"
              "log4j.appender.B.layout=SimpleLayout\n"
                                << QStringList { "log4j.appender.B.Target", "System.in", "invalid target" } << 1;
    // The "${" is never closed with "}", and the error quotes the value unchanged.
    QTest::newRow("unterminated substitution")
        << good
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=FileAppender\nlog4j.appender.B.File=${LOGDIR/x.log\n"
              "log4j.appender.B.layout=SimpleLayout\n"
        << QStringList { "log4j.appender.B.File", "${LOGDIR/x.log", "unterminated" } << 1;
    QTest::newRow("unterminated substitution in logger")
        << good + "log4j.rootLogger=INFO, Good\nlog4j.logger.x=${LEVEL\n"
        << QStringList { "log4j.logger.x", "${LEVEL", "unterminated" } << 1;
    // 41 lines, each doubling the next: 2^40 characters if unbounded.
    QByteArray doubling;
    // Example of one line: i = 0 gives "X0=${X1}${X1}". Expanding X0 would need 40 nested lookups
    // down to X40, past the 8-level limit the expected message names.
    for (int i = 0; i < 40; ++i)
        doubling += QStringLiteral("X%1=${X%2}${X%2}\n").arg(i).arg(i + 1).toLatin1();
    doubling += "X40=x\n";
    QTest::newRow("substitution nested too deep")
        << good + doubling
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=FileAppender\nlog4j.appender.B.File=${X0}\n"
              "log4j.appender.B.layout=SimpleLayout\n"
        << QStringList { "log4j.appender.B.File", "${X0}", "nest deeper than 8 levels" } << 1;
    QByteArray growing;
    // Each of G0 to G4 is 16 copies of a reference to the next name, and G5 is "x". Expanding G0
    // gives 16^5 = 1,048,576 characters (G1 alone is 16^4 = 65,536). The depth is only 5 levels,
    // so the size bound, not the depth bound, is what stops it.
    for (int i = 0; i < 5; ++i)
        growing += QStringLiteral("G%1=%2\n").arg(i).arg(QStringLiteral("${G%1}").arg(i + 1).repeated(16)).toLatin1();
    growing += "G5=x\n";
    QTest::newRow("substitution growing too large")
        << good + growing + "log4j.rootLogger=INFO, Good\nlog4j.logger.x=${G0}\n"
        << QStringList { "log4j.logger.x", "${G0}", "insert more than 65536 characters" } << 1;
    // "%q" is not a conversion the pattern knows, and the message must quote the letter as 'q'.
    QTest::newRow("bad pattern") << good
            + "log4j.rootLogger=INFO, Good, "
              "B\nlog4j.appender.B=ConsoleAppender\nlog4j.appender.B.layout=PatternLayout\n"
              "log4j.appender.B.layout.ConversionPattern=%d %q %m%n\n"
                                 << QStringList { "log4j.appender.B.layout.ConversionPattern", "%d %q %m%n", "'q'" }
                                 << 1;
    // The layout's later options are sound and not reported with the
    // pattern's fault; the message names the conversion with one "%".
    QTest::newRow("bad pattern, then header and footer")
        << good
            + "log4j.rootLogger=INFO, Good, "
              "B\nlog4j.appender.B=ConsoleAppender\nlog4j.appender.B.layout=PatternLayout\n"
              "log4j.appender.B.layout.ConversionPattern=%x %m%n\nlog4j.appender.B.layout.Footer=bye\n"
              "log4j.appender.B.layout.Header=hello\n"
        << QStringList { "log4j.appender.B.layout.ConversionPattern", "'%x %m%n': %x (diagnostic context)" } << 1;
    // FileAppender with a layout but no File option.
    QTest::newRow("file appender without file") << good
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=FileAppender\nlog4j.appender.B.layout=SimpleLayout\n"
                                                << QStringList { "log4j.appender.B", "FileAppender", "no file" } << 1;
    // "@BLOCKED@" becomes, in errorTable, the path of a regular file. The directory part of the
    // log file's path is therefore not a directory, and the file cannot be opened.
    QTest::newRow("log file cannot be opened")
        << good
            + "log4j.rootLogger=INFO, Good, B\nlog4j.appender.B=FileAppender\nlog4j.appender.B.File=@BLOCKED@/x.log\n"
              "log4j.appender.B.layout=SimpleLayout\n"
        << QStringList { "log4j.appender.B.File", "@BLOCKED@/x.log", "cannot open log file" } << 1;
    // Each ancestor is a logger with its full name: without a bound, a name
    // of 16,000 parts in a 32 KB file would take hundreds of megabytes.
    const auto deepName = [](int parts) { return QByteArray("a").append(QByteArray(".a").repeated(parts - 1)); };
    // deepName(n) is "a" followed by n - 1 copies of ".a". For example, deepName(3) is "a.a.a" and
    // deepName(65) has 65 parts.
    QTest::newRow("logger name of 65 parts")
        << good + "log4j.rootLogger=INFO, Good\nlog4j.logger." + deepName(65) + "=DEBUG\n"
        << QStringList { QString::fromLatin1("log4j.logger." + deepName(65)), "DEBUG", "more than 64 parts" } << 1;
    // The "log4j.category." prefix is checked like "log4j.logger.". The expected pieces here are
    // only the key and the reason.
    QTest::newRow("logger name of 16000 parts")
        << good + "log4j.rootLogger=INFO, Good\nlog4j.category." + deepName(16000) + "=DEBUG\n"
        << QStringList { QString::fromLatin1("log4j.category." + deepName(16000)), "more than 64 parts" } << 1;
    // "x%1" followed by 64 copies of ".a" is 65 parts. The expected text contains "%1" exactly as
    // written, so the message must keep the name's percent sign rather than treat it as a
    // placeholder.
    QTest::newRow("logger name of 65 parts with a percent sign")
        << good + "log4j.rootLogger=INFO, Good\nlog4j.logger.x%1" + QByteArray(".a").repeated(64) + "=DEBUG\n"
        << QStringList { QString::fromLatin1("log4j.logger.x%1" + QByteArray(".a").repeated(64)), "more than 64 parts" }
        << 1;
    QTest::newRow("additivity name of 65 parts")
        << good + "log4j.rootLogger=INFO, Good\nlog4j.additivity." + deepName(65) + "=false\n"
        << QStringList { QString::fromLatin1("log4j.additivity." + deepName(65)), "false", "more than 64 parts" } << 1;
    // It differs from "log4j.rootLogger" only in case, and the file still gets an "unknown key"
    // error.
    QTest::newRow("unknown log4j key") << good + "log4j.rootLogger=INFO, Good\nlog4j.rootlogger=DEBUG\n"
                                       << QStringList { "log4j.rootlogger", "DEBUG", "unknown key" } << 1;
    QTest::newRow("malformed unicode escape") << good + "log4j.rootLogger=INFO, Good\nsome.text=caf\\u00\n"
                                              << QStringList { "line 3", "\\u" } << 1;
    // No logger lists "Unused", yet its unknown class is still reported.
    QTest::newRow("error in an unused appender")
        << good + "log4j.rootLogger=INFO, Good\nlog4j.appender.Unused=Log4Qt::Nope\n"
        << QStringList { "log4j.appender.Unused", "Log4Qt::Nope", "unknown appender class" } << 1;
    // Options under log4j.appender.Orphan exist, but no line gives Orphan a class.
    QTest::newRow("appender options without class")
        << good + "log4j.rootLogger=INFO, Good\nlog4j.appender.Orphan.File=x.log\n"
        << QStringList { "log4j.appender.Orphan", "no class" } << 1;
}

// Runs one row: it writes the file, expects configure to fail with exactly one ERROR-level message
// containing every expected piece, and then checks that the rest of the file still took effect.
void TestConfigurator::errorTable()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);
    QFETCH(int, goodAppenders);
    // A regular file where a directory is needed makes a file that cannot be opened.
    const QString blocker = writeFile(QStringLiteral("blocker"), "not a directory");
    // The placeholder is replaced in the row's text and in the expected pieces, so the "cannot
    // open log file" row can match the real path.
    text.replace("@BLOCKED@", blocker.toUtf8());
    for (QString& part : expected)
        part.replace(QLatin1String("@BLOCKED@"), blocker);
    const QString fileName = writeFile(QStringLiteral("broken.properties"), text);

    QVERIFY(!PropertyConfigurator::configure(fileName));
    const QList<LoggingEvent> errors = ConfiguratorHelper::configureError();
    QVERIFY2(errors.size() == 1, qPrintable(joinedErrors()));
    // std::as_const keeps the range-for from detaching the list it reads.
    for (const QString& part : std::as_const(expected))
        QVERIFY2(errors.first().message().contains(part),
            qPrintable(errors.first().message() + QStringLiteral(" lacks ") + part));
    QCOMPARE(errors.first().level(), Level(Level::ERROR_INT));

    // The rest of the file applies: the root logger has its level and only
    // the good appender, which receives events.
    const QList<AppenderSharedPtr> appenders = LogManager::rootLogger()->appenders();
    QCOMPARE(appenders.size(), goodAppenders);
    QCOMPARE(appenders.first()->name(), QStringLiteral("Good"));
    // Only the "unknown root level" row contains "LOUD"; for that row root's level is not INFO.
    if (!text.contains("LOUD"))
        QCOMPARE(LogManager::rootLogger()->level(), Level(Level::INFO_INT));
    // An ERROR event passes root's INFO level. Exactly one entry in Good's list shows the good
    // appender is attached and receives events.
    LogManager::rootLogger()->log(Level::ERROR_INT, QStringLiteral("still logging"));
    QCOMPARE(qobject_cast<ListAppender*>(appenders.first().data())->list().size(), 1);
    QVERIFY(!QFile::exists(mDir.filePath(QStringLiteral("x.log")))); // a left-out appender touched no file
}

// A path that does not exist: the one error names the path and says it "cannot be read".
void TestConfigurator::missingFile()
{
    const QString fileName = mDir.filePath(QStringLiteral("does-not-exist.properties"));
    QVERIFY(!PropertyConfigurator::configure(fileName));
    const QList<LoggingEvent> errors = ConfiguratorHelper::configureError();
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().message().contains(fileName));
    QVERIFY(errors.first().message().contains(QLatin1String("cannot be read")));
}

// Gives the temporary directory itself as the configuration file. The single error must name that
// path.
void TestConfigurator::directoryAsFile()
{
    QVERIFY(!PropertyConfigurator::configure(mDir.path()));
    QCOMPARE(ConfiguratorHelper::configureError().size(), 1);
    QVERIFY(ConfiguratorHelper::configureError().first().message().contains(mDir.path()));
}

// log4j.reset clears the level set on "r" before configuring. The error for the undefined
// "Missing" appender is still recorded, so the reset does not wipe errors that come after it.
void TestConfigurator::resetKeepsLaterErrors()
{
    Properties properties;
    properties.setProperty(QStringLiteral("log4j.reset"), QStringLiteral("true"));
    properties.setProperty(QStringLiteral("log4j.rootLogger"), QStringLiteral("INFO, Missing"));
    LogManager::logger(QStringLiteral("r"))->setLevel(Level::FATAL_INT);
    QVERIFY(!PropertyConfigurator::configure(properties));
    QCOMPARE(ConfiguratorHelper::configureError().size(), 1);
    QCOMPARE(LogManager::logger(QStringLiteral("r"))->level(), Level()); // the reset happened
}

// Each configure call replaces the recorded errors. After a successful call the list is empty,
// even though the previous call left one error.
void TestConfigurator::errorsClearedBySuccess()
{
    Properties bad;
    bad.setProperty(QStringLiteral("log4j.rootLogger"), QStringLiteral("NOPE"));
    QVERIFY(!PropertyConfigurator::configure(bad));
    QCOMPARE(ConfiguratorHelper::configureError().size(), 1);
    Properties fine;
    fine.setProperty(QStringLiteral("log4j.rootLogger"), QStringLiteral("INFO"));
    QVERIFY(PropertyConfigurator::configure(fine));
    QVERIFY(ConfiguratorHelper::configureError().isEmpty());
}

// ImmediateFlush and Target are not set here. The checks below show what the console appender
// takes by default and that it is active after configuring.
void TestConfigurator::builtinConsoleConfiguration()
{
    // The framework's built-in configuration.
    Properties properties;
    properties.setProperty(QStringLiteral("log4j.rootLogger"), QStringLiteral("WARN, stdout"));
    properties.setProperty(QStringLiteral("log4j.appender.stdout"), QStringLiteral("org.apache.log4j.ConsoleAppender"));
    properties.setProperty(
        QStringLiteral("log4j.appender.stdout.layout"), QStringLiteral("org.apache.log4j.PatternLayout"));
    properties.setProperty(QStringLiteral("log4j.appender.stdout.layout.ConversionPattern"),
        QStringLiteral("%d %-5p %c |#| %m (%.50F:%L) %n"));
    QVERIFY2(PropertyConfigurator::configure(properties), qPrintable(joinedErrors()));
    auto* console = qobject_cast<ConsoleAppender*>(LogManager::rootLogger()->appenders().value(0).data());
    QVERIFY(console);
    QCOMPARE(console->target(), QStringLiteral("STDOUT_TARGET"));
    QVERIFY(console->isActive());
    QVERIFY(console->immediateFlush());
    QCOMPARE(LogManager::rootLogger()->level(), Level(Level::WARN_INT));
}

// Each appender name gets three rows: the org.apache.log4j. form, the Log4Qt:: form and the bare
// name, all expected to yield the same Log4Qt:: class. addRow formats the row name printf-style.
void TestConfigurator::factoryClassNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    const QStringList appenders { "ConsoleAppender", "FileAppender", "RollingFileAppender",
        "DailyRollingFileAppender" };
    for (const QString& appender : appenders) {
        QTest::addRow("org.apache.log4j.%s", qPrintable(appender))
            << "org.apache.log4j." + appender << "Log4Qt::" + appender;
        QTest::addRow("Log4Qt::%s", qPrintable(appender)) << "Log4Qt::" + appender << "Log4Qt::" + appender;
        QTest::addRow("%s", qPrintable(appender)) << appender << "Log4Qt::" + appender;
    }
    // These two live under "org.apache.log4j.varia." in the long form. The extra row below adds
    // NullAppender under the plain org.apache.log4j. prefix too.
    for (const QString& appender : { QStringLiteral("NullAppender"), QStringLiteral("ListAppender") }) {
        QTest::addRow("org.apache.log4j.varia.%s", qPrintable(appender))
            << "org.apache.log4j.varia." + appender << "Log4Qt::" + appender;
        QTest::addRow("Log4Qt::%s", qPrintable(appender)) << "Log4Qt::" + appender << "Log4Qt::" + appender;
        QTest::addRow("%s", qPrintable(appender)) << appender << "Log4Qt::" + appender;
    }
    QTest::newRow("org.apache.log4j.NullAppender") << "org.apache.log4j.NullAppender"
                                                   << "Log4Qt::NullAppender";
    const QStringList layouts { "PatternLayout", "SimpleLayout", "TTCCLayout" };
    for (const QString& layout : layouts) {
        QTest::addRow("org.apache.log4j.%s", qPrintable(layout)) << "org.apache.log4j." + layout << "Log4Qt::" + layout;
        QTest::addRow("Log4Qt::%s", qPrintable(layout)) << "Log4Qt::" + layout << "Log4Qt::" + layout;
        QTest::addRow("%s", qPrintable(layout)) << layout << "Log4Qt::" + layout;
    }
}

// Every layout name in the data ends in "Layout" and no appender name does, so the suffix chooses
// which factory method to call. The test owns the returned object and deletes it.
void TestConfigurator::factoryClassNames()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QObject* object = nullptr;
    if (name.endsWith(QLatin1String("Layout")))
        object = Factory::createLayout(name);
    else
        object = Factory::createAppender(name);
    QVERIFY(object);
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    delete object;
}

// Trace of the counter: the direct create makes it 1, configuring appender K calls the creator
// again for 2, and the replacement adds 100 for 102. Before registering and after unregistering,
// the name yields no appender.
void TestConfigurator::factoryRegistration()
{
    QVERIFY(!Factory::createAppender(QStringLiteral("Kyb::TestAppender")));
    QVERIFY(!Factory::createLayout(QStringLiteral("NoLayout")));
    Factory::registerAppender(QStringLiteral("Kyb::TestAppender"), &createCustom);
    QVERIFY(Factory::registeredAppenders().contains(QStringLiteral("Kyb::TestAppender")));
    // The factory hands back an object the caller owns, so it is deleted here.
    Appender* first = Factory::createAppender(QStringLiteral("Kyb::TestAppender"));
    QVERIFY(first);
    QCOMPARE(CustomAppender::created, 1);
    delete first;

    Properties properties;
    properties.setProperty(QStringLiteral("log4j.rootLogger"), QStringLiteral("INFO, K"));
    properties.setProperty(QStringLiteral("log4j.appender.K"), QStringLiteral("Kyb::TestAppender"));
    QVERIFY2(PropertyConfigurator::configure(properties), qPrintable(joinedErrors()));
    QCOMPARE(CustomAppender::created, 2);
    // The creator named its object "custom-1", yet the appender on root is named "K". The name
    // from the configuration key is what it ends up with.
    QCOMPARE(LogManager::rootLogger()->appenders().first()->name(), QStringLiteral("K"));

    // A second registration replaces the first.
    Factory::registerAppender(QStringLiteral("Kyb::TestAppender"), &createCustomReplacement);
    Appender* second = Factory::createAppender(QStringLiteral("Kyb::TestAppender"));
    QVERIFY(qobject_cast<NullAppender*>(second));
    QCOMPARE(CustomAppender::created, 102);
    delete second;
    Factory::unregisterAppender(QStringLiteral("Kyb::TestAppender"));
    QVERIFY(!Factory::createAppender(QStringLiteral("Kyb::TestAppender")));
}

// Each row names an option as a configuration file would spell it, the text to set, whether
// setting should succeed, the Qt property to read back and the value expected there. For rejected
// values, expected is what the property still holds afterwards, for example maxBackupIndex 1 or a
// 10 MiB maximum size.
void TestConfigurator::setObjectProperty_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("bool exact name") << "appendFile"
                                     << "true" << true << "appendFile" << QVariant(true);
    // The capital first letter still reaches the property "appendFile", and "enabled" counts as
    // true.
    QTest::newRow("bool first letter upper") << "AppendFile"
                                             << "enabled" << true << "appendFile" << QVariant(true);
    QTest::newRow("bool 0") << "ImmediateFlush"
                            << "0" << true << "immediateFlush" << QVariant(false);
    QTest::newRow("bool bad") << "AppendFile"
                              << "maybe" << false << "appendFile" << QVariant(false);
    QTest::newRow("int") << "MaxBackupIndex"
                         << "7" << true << "maxBackupIndex" << QVariant(7);
    QTest::newRow("int bad") << "MaxBackupIndex"
                             << "seven" << false << "maxBackupIndex" << QVariant(1);
    QTest::newRow("qint64") << "MaximumFileSize"
                            << "2048" << true << "maximumFileSize" << QVariant(qint64(2048));
    // "512KB" is read with 1024 bytes per KB, so 512 * 1024 = 524,288.
    QTest::newRow("size text") << "MaxFileSize"
                               << "512KB" << true << "maximumFileSize" << QVariant(qint64(512 * 1024));
    QTest::newRow("size text bad") << "MaxFileSize"
                                   << "lots" << false << "maximumFileSize" << QVariant(qint64(10 * 1024 * 1024));
    QTest::newRow("level") << "Threshold"
                           << "warn" << true << "threshold" << QVariant::fromValue(Level(Level::WARN_INT));
    QTest::newRow("level bad") << "Threshold"
                               << "warm" << false << "threshold" << QVariant::fromValue(Level());
    QTest::newRow("string") << "File"
                            << "/tmp/a b.log" << true << "file" << QVariant(QStringLiteral("/tmp/a b.log"));
    QTest::newRow("unknown") << "Frobnicate"
                             << "1" << false << "file" << QVariant(QString());
    // "IsActive" is a property that cannot be written, and setting it through the factory fails.
    QTest::newRow("read-only") << "IsActive"
                               << "true" << false << "isActive" << QVariant(false);
    // An invalid QVariant tells setObjectProperty not to read the property back. These rows check
    // only the result and the error text.
    QTest::newRow("encoding") << "Encoding"
                              << "UTF-8" << true << "encoding" << QVariant();
    QTest::newRow("encoding bad") << "Encoding"
                                  << "EBCDIC-42" << false << "encoding" << QVariant();
}

// Uses a fresh appender for each row. The call must succeed exactly when it leaves the error text
// empty, and on failure the text must name the value or the option.
void TestConfigurator::setObjectProperty()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(bool, ok);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    RollingFileAppender appender;
    QString error;
    QCOMPARE(Factory::trySetObjectProperty(&appender, option, value, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
    if (!ok)
        QVERIFY2(error.contains(value) || error.contains(option), qPrintable(error));
    if (expected.isValid())
        QCOMPARE(appender.property(property.toLatin1().constData()), expected);
    QVERIFY(appender.errorString().isEmpty()); // the option error is not kept as the appender's error
}

void TestConfigurator::unreadableFileTexts_data()
{
    QTest::addColumn<QString>("name"); // below the temporary directory; empty: the empty name
    QTest::addColumn<QByteArray>("kind"); // what is made there
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.properties" << QByteArray() << "No such file or directory";
    QTest::newRow("a directory") << "dir.properties" << QByteArray("directory") << "file to open is a directory";
    QTest::newRow("a loop of links") << "loop.properties" << QByteArray("loop") << "Too many levels of symbolic links";
    QTest::newRow("the empty name") << QString() << QByteArray() << "No file name specified";
}

// The texts of a configuration file that cannot be read, as QFile gave them
// (the library reads the file with system calls; the texts stay).
void TestConfigurator::unreadableFileTexts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, kind);
    QFETCH(QString, reason);
    const QString fileName = name.isEmpty() ? QString() : mDir.filePath(name);
    const QByteArray path = QFile::encodeName(fileName);
    if (kind == "directory")
        QVERIFY(QDir().mkdir(fileName));
    else if (kind == "loop")
        QCOMPARE(::symlink(path.constData(), path.constData()), 0);
    QVERIFY(!PropertyConfigurator::configure(fileName));
    const QList<LoggingEvent> errors = ConfiguratorHelper::configureError();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().message(),
        QStringLiteral("configuration file \"%1\" cannot be read: %2").arg(fileName, reason));
}

// A name that begins with ':' is one of Qt's resources, read as QFile reads
// it; a missing one is an error of its own.
void TestConfigurator::resourceFile()
{
    // The failure text shows the first recorded error, if there is one, so a failed resource read
    // explains itself.
    QVERIFY2(PropertyConfigurator::configure(QStringLiteral(":/log4qt-test/resource.properties")),
        qPrintable(ConfiguratorHelper::configureError().isEmpty()
                ? QString()
                : ConfiguratorHelper::configureError().first().message()));
    QCOMPARE(LogManager::rootLogger()->level(), Level(Level::WARN_INT));
    QCOMPARE(LogManager::logger(QStringLiteral("fromresource"))->level(), Level(Level::ERROR_INT));
    const QString missing = QStringLiteral(":/log4qt-test/missing.properties");
    // Only the fixed prefix is compared here; the reason that follows it is left unchecked.
    QVERIFY(!PropertyConfigurator::configure(missing));
    const QList<LoggingEvent> errors = ConfiguratorHelper::configureError();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().message().startsWith(
                 QStringLiteral("configuration file \"%1\" cannot be read: ").arg(missing)),
        qPrintable(errors.first().message()));
}

// Builds a main that runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestConfigurator)
#include "tst_configurator.moc"
