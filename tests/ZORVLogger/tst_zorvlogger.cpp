// Copyright (c) ZORV framework developers. All rights reserved.
//
// The logger class, its registry and the helpers, in one process whose root
// logger is configured once from a watched properties file that writes
// "level|logger|message|line|function" lines into a log file.
#include "IZORVLogger.h"
#include "ZORVLoggerBootstrap.h"
#include "ZORVLoggerHelper.h"
#include "ZORVMemoryValue_p.h"

#include <log4qt/helpers/configuratorhelper.h>

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

Q_DECLARE_METATYPE(ZORV::LogLevel)

namespace {

// Two names with the same 32-bit MurmurHash2 (seed 0): 0xdfee2373.
const char collidingA[] = "Coll.138050";
const char collidingB[] = "Coll.1003945";

// Trace through Fatal in the same order as the is*Enabled results in levelTests, so one index
// serves both.
const ZORV::LogLevel allLevels[] = { ZORV::LogLevel::Trace, ZORV::LogLevel::Debug, ZORV::LogLevel::Info,
    ZORV::LogLevel::Warning, ZORV::LogLevel::Error, ZORV::LogLevel::Fatal };

// One log file line split at '|' into the five fields of the layout pattern "%p|%c|%m|%L|%M".
struct LogLine
{
    QByteArray level, logger, message, line, function;
};

} // namespace

class tst_Logger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameNameSameObject();
    void emptyNameIsTheRootLogger();
    void collidingNamesGetTheirOwnLoggers();
    void levelTests_data();
    void levelTests();
    void levelHelpersFollowTheCache();
    void startupAndShutdownLines();
    void hexDump_data();
    void hexDump();
    void hexDumpWritesNothing_data();
    void hexDumpWritesNothing();
    void memoryData();
    void parseLine_data();
    void parseLine();
    void watchedFileChangeRefreshesEveryLogger();
    void faultyReconfigurationStillRefreshes();
    void manyThreads_data();
    void manyThreads();

private:
    QByteArray properties(const QByteArray& rootLevel, const QByteArray& flipLevel) const;
    bool writeProperties(
        const QByteArray& rootLevel, const QByteArray& flipLevel, const QByteArray& extra = QByteArray()) const;
    QList<LogLine> takeLog();

    // Every test function shares this directory, the properties file, the log file and the root
    // logger, all set up once in initTestCase.
    QTemporaryDir m_dir;
    QString m_props;
    QString m_log;
    // How far takeLog has consumed the log file; it only grows, so each call returns just the
    // newer lines.
    qint64 m_logOffset = 0;
    ZORV::IZORVLogger* m_root = nullptr;
};

QByteArray tst_Logger::properties(const QByteArray& rootLevel, const QByteArray& flipLevel) const
{
    // Root at rootLevel writing through appender F into m_log; Dbg is fixed at DEBUG, while Flip
    // takes flipLevel, the level tests change to see a reconfiguration arrive.
    return "log4j.rootLogger=" + rootLevel
        + ", F\n"
          "log4j.appender.F=Kyb::RollingFileAppender\n"
          "log4j.appender.F.File="
        + m_log.toUtf8()
        + "\n"
          "log4j.appender.F.MaxFileSize=1GB\n"
          "log4j.appender.F.layout=org.apache.log4j.PatternLayout\n"
          "log4j.appender.F.layout.ConversionPattern=%p|%c|%m|%L|%M%n\n"
          "log4j.logger.Dbg=DEBUG\n"
          "log4j.logger.Flip="
        + flipLevel + "\n";
}

bool tst_Logger::writeProperties(
    const QByteArray& rootLevel, const QByteArray& flipLevel, const QByteArray& extra) const
{
    QFile file(m_props);
    const QByteArray content = properties(rootLevel, flipLevel) + extra;
    // Truncate keeps a shorter new version from leaving the tail of the old one behind.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Reads from m_logOffset up to the last newline only; an unfinished last line stays for the next
// call. E.g. "WARN|Gui|a|3|f()\nERR" gives end = 17, advances the offset by 17 and yields one
// line. A line without exactly five fields, such as a message containing '|', is kept as a "?"
// entry so it still counts.
QList<LogLine> tst_Logger::takeLog()
{
    QFile file(m_log);
    QList<LogLine> result;
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_logOffset))
        return result;
    const QByteArray text = file.readAll();
    // With no newline lastIndexOf gives -1, so end is 0 and nothing is consumed.
    const int end = int(text.lastIndexOf('\n')) + 1;
    m_logOffset += end;
    for (const QByteArray& line : text.left(end).split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split('|');
        if (f.size() == 5)
            result.append({ f[0], f[1], f[2], f[3], f[4] });
        else
            result.append({ "?", "?", line, "", "" });
    }
    return result;
}

void tst_Logger::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_props = m_dir.filePath(QStringLiteral("logger.props"));
    m_log = m_dir.filePath(QStringLiteral("logger.log"));
    // Every test starts from root and Flip at WARN; the reconfiguration tests restore this before
    // they end.
    QVERIFY(writeProperties("WARN", "WARN"));
    // The root logger is created once here; afterwards getZORVRootLogger must return the same
    // object, and the root's name is empty.
    m_root = &ZORV::ZORVLoggerBootstrap::createZORVRootLogger(m_props, false, QString(), false);
    QCOMPARE(&ZORV::ZORVLoggerBootstrap::getZORVRootLogger(), m_root);
    QCOMPARE(m_root->getLoggerName(), std::string());
}

void tst_Logger::sameNameSameObject()
{
    // Lookups by const char* and by std::string must give the same object for the same name.
    ZORV::IZORVLogger& gui = m_root->getZORVLogger("Gui");
    QCOMPARE(&m_root->getZORVLogger("Gui"), &gui);
    QCOMPARE(&m_root->getZORVLogger(std::string("Gui")), &gui);
    ZORV::IZORVLogger& mox = gui.getZORVLogger("Gui.MOX");
    QVERIFY(&mox != &gui);
    QCOMPARE(&m_root->getZORVLogger("Gui.MOX"), &mox);
    QCOMPARE(&mox.getZORVLogger("Gui"), &gui); // names are absolute
    QCOMPARE(mox.getLoggerName(), std::string("Gui.MOX"));
    // Real loggers also start with noSpace true.
    QVERIFY(gui.noSpace());
}

void tst_Logger::emptyNameIsTheRootLogger()
{
    // The empty name gives back the root, even when asked through a child.
    QCOMPARE(&m_root->getZORVLogger(""), m_root);
    QCOMPARE(&m_root->getZORVLogger("Gui").getZORVLogger(std::string()), m_root);
}

void tst_Logger::collidingNamesGetTheirOwnLoggers()
{
    // The two names share a hash, yet each must get its own logger, found again on a later lookup.
    ZORV::IZORVLogger& a = m_root->getZORVLogger(collidingA);
    ZORV::IZORVLogger& b = m_root->getZORVLogger(collidingB);
    QVERIFY(&a != &b);
    QCOMPARE(a.getLoggerName(), std::string(collidingA));
    QCOMPARE(b.getLoggerName(), std::string(collidingB));
    QCOMPARE(&m_root->getZORVLogger(collidingA), &a);
    QCOMPARE(&m_root->getZORVLogger(collidingB), &b);

    // Discards earlier lines, so only the next statement's output is examined.
    takeLog();
    ZORV_LOG_ERROR(b) << "from b";
    const QList<LogLine> log = takeLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].logger, QByteArray(collidingB));
}

void tst_Logger::levelTests_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<ZORV::LogLevel>("lowest");
    // Each row gives a logger and its lowest enabled level: Plain.Child inherits WARN from the
    // root, Dbg.Sub inherits DEBUG from Dbg.
    QTest::newRow("root-at-warn") << QByteArray() << ZORV::LogLevel::Warning;
    QTest::newRow("inherits-warn") << QByteArray("Plain.Child") << ZORV::LogLevel::Warning;
    QTest::newRow("own-debug") << QByteArray("Dbg") << ZORV::LogLevel::Debug;
    QTest::newRow("inherits-debug") << QByteArray("Dbg.Sub") << ZORV::LogLevel::Debug;
}

void tst_Logger::levelTests()
{
    QFETCH(QByteArray, name);
    QFETCH(ZORV::LogLevel, lowest);
    ZORV::IZORVLogger& logger = name.isEmpty() ? *m_root : m_root->getZORVLogger(name.constData());
    const bool tests[] = { logger.isTraceEnabled(), logger.isDebugEnabled(), logger.isInfoEnabled(),
        logger.isWarningEnabled(), logger.isErrorEnabled(), logger.isFatalEnabled() };
    for (int i = 0; i < 6; ++i) {
        // E.g. with lowest Warning, Trace, Debug and Info are false and Warning, Error and Fatal
        // are true.
        const bool expected = allLevels[i] >= lowest;
        QCOMPARE(tests[i], expected);
        QCOMPARE(logger.isLevelEnabled(allLevels[i]), expected);
    }
    // Undefined is never reported as enabled.
    QVERIFY(!logger.isLevelEnabled(ZORV::LogLevel::Undefined));
}

void tst_Logger::levelHelpersFollowTheCache()
{
    // Plain inherits the root's WARN, so the trace, debug and info helpers write nothing; the
    // three lines left keep the given level, message, line and function.
    ZORV::IZORVLogger& logger = m_root->getZORVLogger("Plain");
    takeLog();
    logger.logTrace("trace", "f.cpp", 1, "t()");
    logger.logDebug("debug", "f.cpp", 2, "d()");
    logger.logInfo("info", "f.cpp", 3, "i()");
    logger.logWarning("warning", "f.cpp", 4, "w()");
    logger.logError("error", "f.cpp", 5, "e()");
    logger.logFatal("fatal", "f.cpp", 6, "f()");
    const QList<LogLine> log = takeLog();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0].level + '|' + log[0].message + '|' + log[0].line + '|' + log[0].function,
        QByteArray("WARN|warning|4|w()"));
    QCOMPARE(log[1].level + '|' + log[1].message + '|' + log[1].line + '|' + log[1].function,
        QByteArray("ERROR|error|5|e()"));
    QCOMPARE(log[2].level + '|' + log[2].message + '|' + log[2].line + '|' + log[2].function,
        QByteArray("FATAL|fatal|6|f()"));
    QCOMPARE(log[0].logger, QByteArray("Plain"));
}

void tst_Logger::startupAndShutdownLines()
{
    ZORV::IZORVLogger& logger = m_root->getZORVLogger("Dbg");
    takeLog();
    // Dbg is at DEBUG, so the Info startup and shut-down lines are written with text chosen by the
    // logger itself.
    logger.logStartup("s.cpp", 10, "int main(int, char**)");
    logger.logShutdown("s.cpp", 11, "int main(int, char**)");
    const QList<LogLine> log = takeLog();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0].level, QByteArray("INFO"));
    QCOMPARE(log[0].message, QByteArray("Application is started (1.2-unknown rev0 from 01.01.2018)"));
    QCOMPARE(log[0].function, QByteArray("int main(int, char**)"));
    QCOMPARE(log[1].message, QByteArray("Application is shut down (1.2-unknown rev0 from 01.01.2018)"));
    QCOMPARE(log[1].line, QByteArray("11"));
}

void tst_Logger::hexDump_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<QByteArray>>("expected");
    // Each row dumps size bytes counting up from 0 and lists only the last lines expected.
    QTest::newRow("one-full-line") << 8 << QList<QByteArray> { "00000000 00 01 02 03 04 05 06 07" };
    QTest::newRow("two-full-lines") << 16
                                    << QList<QByteArray> { "00000000 00 01 02 03 04 05 06 07",
                                           "00000008 08 09 0A 0B 0C 0D 0E 0F" };
    QTest::newRow("partial-last-line") << 9 << QList<QByteArray> { "00000000 00 01 02 03 04 05 06 07", "00000008 08" };
    QTest::newRow("one-byte") << 1 << QList<QByteArray> { "00000000 00" };
    // 259 bytes give 32 full lines and one of 3; the last full line starts at 248 (0xF8), the
    // final one at 256 (0x100), where the byte values start over at 00.
    QTest::newRow("offset-256") << 259 << QList<QByteArray> { "000000F8 F8 F9 FA FB FC FD FE FF", "00000100 00 01 02" };
}

void tst_Logger::hexDump()
{
    QFETCH(int, size);
    QFETCH(QList<QByteArray>, expected);
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(char(i & 0xFF));
    takeLog();
    ZORV::ZORVLoggerHelper::hexDumpHelper(
        m_root->getZORVLogger("Dbg"), ZORV::LogLevel::Debug, data.constData(), unsigned(size));
    const QList<LogLine> log = takeLog();
    // Line count rounds up: (9 + 7) / 8 = 2, (259 + 7) / 8 = 33.
    QCOMPARE(log.size(), (size + 7) / 8);
    // Only the last lines are compared in the long rows.
    for (int i = 0; i < expected.size(); ++i) {
        const LogLine& line = log[log.size() - expected.size() + i];
        QCOMPARE(line.message, expected[i]);
        QCOMPARE(line.level, QByteArray("DEBUG"));
        // The dump passes no function name, so the %M field is empty.
        QCOMPARE(line.function, QByteArray()); // no function name
    }
}

void tst_Logger::hexDumpWritesNothing_data()
{
    QTest::addColumn<bool>("nullData");
    QTest::addColumn<unsigned>("size");
    QTest::addColumn<ZORV::LogLevel>("level");
    // Zero size, null data, a level below Plain's WARN, and Undefined: each case must write no
    // line at all.
    QTest::newRow("size-0") << false << 0u << ZORV::LogLevel::Error;
    QTest::newRow("null-data") << true << 8u << ZORV::LogLevel::Error;
    QTest::newRow("level-disabled") << false << 8u << ZORV::LogLevel::Info;
    QTest::newRow("undefined-level") << false << 8u << ZORV::LogLevel::Undefined;
}

void tst_Logger::hexDumpWritesNothing()
{
    QFETCH(bool, nullData);
    QFETCH(unsigned, size);
    QFETCH(ZORV::LogLevel, level);
    const char data[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    ZORV::IZORVLogger& logger = m_root->getZORVLogger("Plain");
    takeLog();
    ZORV::ZORVLoggerHelper::hexDumpHelper(logger, level, nullData ? nullptr : data, size);
    // The marker shows that logging still works and that nothing from the dump came before it.
    ZORV_LOG_ERROR(logger) << "marker";
    const QList<LogLine> log = takeLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].message, QByteArray("marker"));
}

void tst_Logger::memoryData()
{
    // Expected as "VmRSS: <n> kB #" with a positive n; the memory logger must be the one
    // registered under "memorystate".
    const QString text = QString::fromStdString(ZORV::getMemoryData());
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^VmRSS: (\\d+) kB #$")).match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    QVERIFY(match.captured(1).toInt() > 0);
    QCOMPARE(ZORV::getMemoryLogger().getLoggerName(), std::string("memorystate"));
    QCOMPARE(&ZORV::getMemoryLogger(), &m_root->getZORVLogger("memorystate"));
}

void tst_Logger::parseLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("expected");
    // The number between "VmRSS:" and "kB" is read across blanks and tabs; a line with no digit
    // gives -1.
    QTest::newRow("kernel-format") << QByteArray("VmRSS:\t    2048 kB\n") << 2048;
    QTest::newRow("single-digit") << QByteArray("VmRSS: 7 kB\n") << 7;
    QTest::newRow("large") << QByteArray("VmRSS:\t12345678 kB\n") << 12345678;
    QTest::newRow("no-digit") << QByteArray("VmRSS:\t kB\n") << -1;
}

void tst_Logger::parseLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, expected);
    QCOMPARE(ZORV::parseLine(line.data()), expected);
    QVERIFY(ZORV::getMemoryValue() > 0);
}

// Lowering the threshold in the watched file reaches every registered logger
// and the root logger once Log4Qt has reported the change.
void tst_Logger::watchedFileChangeRefreshesEveryLogger()
{
    ZORV::IZORVLogger& flip = m_root->getZORVLogger("Flip");
    ZORV::IZORVLogger& plain = m_root->getZORVLogger("Plain.Child");
    // Flip is configured at WARN and Plain.Child inherits the root's WARN, so debug is off before
    // the change.
    QVERIFY(!flip.isDebugEnabled());
    QVERIFY(!plain.isDebugEnabled());
    QVERIFY(!m_root->isDebugEnabled());

    // The watched file is reloaded asynchronously, so the new level is polled for up to 20 s;
    // Plain.Child, only inheriting, must follow the root.
    QVERIFY(writeProperties("DEBUG", "DEBUG"));
    QTRY_VERIFY_WITH_TIMEOUT(flip.isDebugEnabled(), 20000);
    QVERIFY(plain.isDebugEnabled());
    QVERIFY(m_root->isDebugEnabled());
    // DEBUG still leaves Trace off.
    QVERIFY(!plain.isTraceEnabled());
    takeLog();
    ZORV_LOG_DEBUG(plain) << "now written";
    const QList<LogLine> log = takeLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].message, QByteArray("now written"));

    // Restores WARN so later tests start from the original configuration.
    QVERIFY(writeProperties("WARN", "WARN"));
    QTRY_VERIFY_WITH_TIMEOUT(!flip.isDebugEnabled(), 20000);
    QVERIFY(!plain.isDebugEnabled());
    QVERIFY(!m_root->isDebugEnabled());
}

// An error in a later version of the watched file ends nothing: the process
// goes on, the cached levels are refreshed, and nothing of that version
// applies, so levels and appender stay as they were.
void tst_Logger::faultyReconfigurationStillRefreshes()
{
    ZORV::IZORVLogger& flip = m_root->getZORVLogger("Flip");
    QVERIFY(!flip.isDebugEnabled());
    // The signal's second argument reports whether loading the new file failed.
    QSignalSpy spy(Log4Qt::ConfiguratorHelper::instance(), &Log4Qt::ConfiguratorHelper::configurationFileChanged);
    // The size "1XB" can't be read; the same version raises Flip to DEBUG, which must not take
    // effect.
    QVERIFY(writeProperties("WARN", "DEBUG", "log4j.appender.F.MaxFileSize=1XB\n"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 20000);
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QVERIFY(!flip.isDebugEnabled());
    QVERIFY(!m_root->isDebugEnabled());
    takeLog();
    ZORV_LOG_ERROR(flip) << "still logging";
    const QList<LogLine> log = takeLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].message, QByteArray("still logging"));

    // The same file without the bad line does apply: Flip reaches DEBUG and the signal reports no
    // error.
    QVERIFY(writeProperties("WARN", "DEBUG"));
    QTRY_VERIFY_WITH_TIMEOUT(flip.isDebugEnabled(), 20000);
    QCOMPARE(spy.at(1).at(1).toBool(), false);
    // Back to WARN for the tests that follow.
    QVERIFY(writeProperties("WARN", "WARN"));
    QTRY_VERIFY_WITH_TIMEOUT(!flip.isDebugEnabled(), 20000);
}

void tst_Logger::manyThreads_data()
{
    QTest::addColumn<int>("reconfigurations");
    QTest::addColumn<bool>("faulty"); // each change has an error and must not apply
    QTest::newRow("steady-configuration") << 0 << false;
    QTest::newRow("watched-file-changing") << 3 << false;
    QTest::newRow("watched-file-changing-with-errors") << 3 << true;
}

// Threads look loggers up and log, while the main thread rewrites the watched
// file (soundly, or with a bad value that must leave the configuration as it
// is): every name maps to one logger and no line is doubled or lost.
void tst_Logger::manyThreads()
{
    QFETCH(int, reconfigurations);
    QFETCH(bool, faulty);
    constexpr int threadCount = 8;
    constexpr int namesCount = 24;
    constexpr int minLines = 2000;
    constexpr int maxLines = 20000;
    // With no rewrites, stop is already set, so each thread writes exactly minLines lines;
    // otherwise threads run until the main thread ends its rounds, capped at maxLines.
    std::atomic<bool> stop { reconfigurations == 0 };
    std::atomic<int> started { 0 };
    // seen[t][n] is the logger thread t first got for name n, written[t] the lines it logged and
    // mismatches[t] later lookups giving a different object; each thread touches only its own row,
    // and the main thread reads them after join.
    std::vector<std::vector<ZORV::IZORVLogger*>> seen(
        threadCount, std::vector<ZORV::IZORVLogger*>(namesCount, nullptr));
    std::vector<int> written(threadCount, 0);
    std::vector<int> mismatches(threadCount, 0);
    ZORV::IZORVLogger& root = *m_root;
    // The prefix differs per data row, e.g. "Threads3F.L", so loggers and lines of earlier rows
    // are not counted again.
    const std::string prefix = "Threads" + std::to_string(reconfigurations) + (faulty ? "F" : "") + ".L";

    takeLog();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            started.fetch_add(1);
            int i = 0;
            for (; i < maxLines && (i < minLines || !stop.load()); ++i) {
                // 7 and 24 share no factor, so each thread visits all 24 names within 24
                // iterations, e.g. thread 0: 0, 7, 14, 21, 4, and so on.
                const int n = (i * 7 + t) % namesCount;
                ZORV::IZORVLogger& logger = root.getZORVLogger(prefix + std::to_string(n));
                if (seen[t][n] == nullptr)
                    seen[t][n] = &logger;
                else if (seen[t][n] != &logger)
                    ++mismatches[t];
                // "t<t> i<i>" is unique per thread and iteration, so a doubled line shows up as a
                // repeated message.
                ZORV_LOG_ERROR(logger) << "t" << t << " i" << i;
            }
            written[t] = i;
        });
    }
    // Waits until every thread runs, so the rewrites overlap the logging.
    QTRY_COMPARE(started.load(), threadCount);

    ZORV::IZORVLogger& flip = root.getZORVLogger("Flip");
    QSignalSpy spy(Log4Qt::ConfiguratorHelper::instance(), &Log4Qt::ConfiguratorHelper::configurationFileChanged);
    for (int round = 0; round < reconfigurations && faulty; ++round) {
        // Faulty rounds alternate Flip between WARN and DEBUG alongside the bad size; each round
        // waits for its own signal, and none may enable debug on Flip.
        QVERIFY(writeProperties("WARN", round % 2 ? "DEBUG" : "WARN", "log4j.appender.F.MaxFileSize=1XB\n"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), round + 1, 20000);
        QCOMPARE(spy.at(round).at(1).toBool(), true);
        QVERIFY(!flip.isDebugEnabled());
    }
    // Sound rounds switch debug on Flip on and off again, each step polled until it applies.
    for (int round = 0; round < reconfigurations && !faulty; ++round) {
        QVERIFY(writeProperties("WARN", "DEBUG"));
        QTRY_VERIFY_WITH_TIMEOUT(flip.isDebugEnabled(), 20000);
        QVERIFY(writeProperties("WARN", "WARN"));
        QTRY_VERIFY_WITH_TIMEOUT(!flip.isDebugEnabled(), 20000);
    }
    // Threads may still finish their current lines after stop; they are joined before the shared
    // vectors are read.
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < threadCount; ++t) {
        QCOMPARE(mismatches[t], 0);
        for (int n = 0; n < namesCount; ++n) {
            const std::string name = prefix + std::to_string(n);
            QVERIFY(seen[t][n] != nullptr);
            // Each name must still map to the same logger that every thread saw.
            QCOMPARE(seen[t][n], &root.getZORVLogger(name));
            QCOMPARE(seen[t][n]->getLoggerName(), name);
        }
    }

    std::set<QByteArray> lines;
    int total = 0;
    // Only lines under this row's prefix count; lines of other loggers in the same span are
    // skipped.
    for (const LogLine& line : takeLog()) {
        if (!line.logger.startsWith(QByteArray::fromStdString(prefix)))
            continue;
        ++total;
        // The insert fails on a message already seen, which means a doubled line.
        QVERIFY2(lines.insert(line.message).second, line.message.constData());
    }
    int expected = 0;
    for (int count : written)
        expected += count;
    // ERROR stays enabled under the root's WARN throughout, even across faulty rounds, so every
    // logged line must be in the file: none lost.
    QCOMPARE(total, expected);
}

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_zorvlogger.moc"
