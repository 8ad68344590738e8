// Copyright (c) ZORV framework developers. All rights reserved.
//
// The header-inline builder, inserters and statement macros, against a logger
// that records what reaches log() (the builder only ever talks to the
// interface, so no back end is involved); and the hex dump, which this
// header alone declares for programs.
#include "IZORVLogger.h"

#include <QProcess>
#include <QTest>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One call to log() as the recording logger received it; null file or function pointers are stored
// as empty strings, so tests compare plain strings without a null check.
struct Record
{
    ZORV::LogLevel level;
    std::string message;
    std::string file;
    int line;
    std::string function;
};

// Test double for the interface: only log() keeps anything, appending a Record or throwing when
// bThrowFromLog is set, while the level-specific helpers and startup/shutdown calls do nothing. So
// every record comes from the builder's own call to log(). levelTests and noSpaceQueries count the
// queries, so tests can prove how often the builder and the macros ask.
class RecordingLogger : public ZORV::IZORVLogger
{
public:
    // The default threshold Trace enables every level; a higher threshold makes isLevelEnabled
    // false for every level below it.
    explicit RecordingLogger(ZORV::LogLevel threshold = ZORV::LogLevel::Trace)
        : m_threshold(threshold)
    { }

    IZORVLogger& getZORVLogger(const char*) override { return *this; }
    IZORVLogger& getZORVLogger(const String&) override { return *this; }
    bool isTraceEnabled() const override { return isLevelEnabled(ZORV::LogLevel::Trace); }
    bool isDebugEnabled() const override { return isLevelEnabled(ZORV::LogLevel::Debug); }
    bool isInfoEnabled() const override { return isLevelEnabled(ZORV::LogLevel::Info); }
    bool isWarningEnabled() const override { return isLevelEnabled(ZORV::LogLevel::Warning); }
    bool isErrorEnabled() const override { return isLevelEnabled(ZORV::LogLevel::Error); }
    // Fatal is answered without going through isLevelEnabled, so it never raises levelTests;
    // macroLevels relies on this when it expects 5 tests for 6 statements.
    bool isFatalEnabled() const override { return true; }
    bool isLevelEnabled(ZORV::LogLevel level) const override
    {
        // Counted inside a const method, hence the mutable counter.
        ++levelTests;
        // Relies on LogLevel values rising with severity: with threshold Warning, only Warning,
        // Error and Fatal pass.
        return level >= m_threshold;
    }
    void log(ZORV::LogLevel level, const String& message, const char* file, int line, const char* function) override
    {
        // Lets exceptionOfLogLeavesTheStatement check that an exception thrown by log() travels
        // out of the logging statement.
        if (bThrowFromLog)
            throw std::runtime_error("log failed");
        records.push_back({ level, message, file ? file : "", line, function ? function : "" });
    }
    void logTrace(const String&, const char*, int, const char*) override { }
    void logDebug(const String&, const char*, int, const char*) override { }
    void logInfo(const String&, const char*, int, const char*) override { }
    void logWarning(const String&, const char*, int, const char*) override { }
    void logError(const String&, const char*, int, const char*) override { }
    void logFatal(const String&, const char*, int, const char*) override { }
    void logStartup(const char*, int, const char*) override { }
    void logShutdown(const char*, int, const char*) override { }
    String getLoggerName() const override { return "recording"; }
    void setNoSpace(bool bNoSpace) override { m_noSpace = bNoSpace; }
    bool noSpace() const override
    {
        // Counted so that separator can check the separator choice is asked at each insertion, not
        // once per statement.
        ++noSpaceQueries;
        return m_noSpace;
    }

    std::vector<Record> records;
    bool bThrowFromLog = false;
    mutable int levelTests = 0;
    mutable int noSpaceQueries = 0;

private:
    ZORV::LogLevel m_threshold;
    // Starts true, so by default items are joined with no blank, as the "a1" row of separator
    // expects.
    bool m_noSpace = true;
};

// PlainSeven has the value 7 rather than its position 2, so output of "7" shows that the value is
// written, not an index.
enum PlainEnum { PlainZero, PlainOne, PlainSeven = 7 };

// Raised by countedCall, so a test can see whether the operands of a << chain were evaluated.
int sideEffects = 0;
int countedCall()
{
    ++sideEffects;
    return 42;
}

} // namespace

// Lets LogLevel be used as a QTest data column and as a QFETCH type.
Q_DECLARE_METATYPE(ZORV::LogLevel)

class tst_LogStreamHelper : public QObject
{
    Q_OBJECT

private slots:
    void emptyStatementLogsOnce();
    void separator_data();
    void separator();
    void valueTypes_data();
    void valueTypes();
    void byteArrayKeepsZeroBytes();
    void sourceLocationAndLevel();
    void macroLevels_data();
    void macroLevels();
    void disabledStatementEvaluatesNothing();
    void loggerExpressionEvaluatedOnce();
    void notice();
    void danglingElse();
    void exceptionOfLogLeavesTheStatement();
    void hexDumpNeedsOnlyThisHeader();
};

// A builder with nothing inserted still reaches log() exactly once, with an empty message, and
// decides nothing by level.
void tst_LogStreamHelper::emptyStatementLogsOnce()
{
    RecordingLogger logger;
    {
        // An unnamed temporary is destroyed at the end of its full expression, so the record
        // already exists when the block closes.
        ZORV::LogStreamHelper(logger, ZORV::LogLevel::Error, "f.cpp", 7, "void f()");
    }
    QCOMPARE(logger.records.size(), size_t(1));
    QCOMPARE(logger.records[0].message, std::string());
    QCOMPARE(logger.levelTests, 0); // the builder never asks for the level
}

void tst_LogStreamHelper::separator_data()
{
    QTest::addColumn<bool>("noSpace");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no-space-default") << true << QByteArray("a1");
    // With noSpace false a blank follows every item, the last one included, hence the trailing
    // blank in "a 1 ".
    QTest::newRow("space-after-every-item") << false << QByteArray("a 1 ");
}

void tst_LogStreamHelper::separator()
{
    QFETCH(bool, noSpace);
    QFETCH(QByteArray, expected);
    RecordingLogger logger;
    logger.setNoSpace(noSpace);
    // Starts the count from zero just before the statement, so only its two insertions are
    // counted.
    logger.noSpaceQueries = 0;
    ZORV::LogStreamHelper(logger, ZORV::LogLevel::Info, __FILE__, __LINE__, "") << "a" << 1;
    QCOMPARE(logger.records.size(), size_t(1));
    QCOMPARE(QByteArray::fromStdString(logger.records[0].message), expected);
    QCOMPARE(logger.noSpaceQueries, 2); // asked at every insertion
}

// Each row's number selects one case of the switch in valueTypes; the expected text shows how each
// type is rendered: bools as 1 or 0, and enums and flags as numbers rather than names.
void tst_LogStreamHelper::valueTypes_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("bool-true") << 0 << QByteArray("1");
    QTest::newRow("bool-false") << 1 << QByteArray("0");
    QTest::newRow("plain-enum-as-number") << 2 << QByteArray("7");
    QTest::newRow("exit-status-as-number") << 3 << QByteArray("1"); // QProcess::CrashExit
    QTest::newRow("qt-enum-as-number") << 4 << QByteArray("5"); // QProcess::UnknownError
    // AlignLeft is 0x1 and AlignRight is 0x2, so the combined flags print as their number 3.
    QTest::newRow("qflags-as-number") << 5 << QByteArray("3");
    QTest::newRow("long-long") << 6 << QByteArray("-9000000000");
    QTest::newRow("qstring-utf8") << 7 << QByteArray("gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
    QTest::newRow("string-literal") << 8 << QByteArray("query: ");
    // A scoped enum is expected to print as its underlying number, not as a name.
    QTest::newRow("scoped-enum-as-number") << 9 << QByteArray("150");
}

void tst_LogStreamHelper::valueTypes()
{
    QFETCH(int, which);
    QFETCH(QByteArray, expected);
    RecordingLogger logger;
    {
        // A named builder lives to the end of the block, so its log() call comes at the closing
        // brace, after the switch has inserted its one item.
        ZORV::LogStreamHelper helper(logger, ZORV::LogLevel::Info, __FILE__, __LINE__, "");
        switch (which) {
        case 0:
            helper << true;
            break;
        case 1:
            helper << false;
            break;
        case 2:
            helper << PlainSeven;
            break;
        case 3:
            helper << QProcess::CrashExit;
            break;
        case 4:
            helper << QProcess::UnknownError;
            break;
        case 5:
            helper << QFlags<Qt::AlignmentFlag>(Qt::AlignLeft | Qt::AlignRight);
            break;
        case 6:
            helper << -9000000000LL;
            break;
        case 7:
            helper << QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
            break;
        case 8:
            helper << "query: ";
            break;
        case 9:
            helper << ZORV::LogLevel::Warning;
            break;
        }
    }
    QCOMPARE(logger.records.size(), size_t(1));
    QCOMPARE(QByteArray::fromStdString(logger.records[0].message), expected);
}

void tst_LogStreamHelper::byteArrayKeepsZeroBytes()
{
    // Built with an explicit length of 4, so the zero bytes stay part of the data instead of
    // ending it.
    const QByteArray data("a\0b\0", 4);
    // First checks that the plain stream inserter writes all four bytes, then that the same bytes
    // reach the logger through the macro.
    std::ostringstream stream;
    stream << data;
    QCOMPARE(stream.str().size(), size_t(4));

    RecordingLogger logger;
    ZORV_LOG_INFO(logger) << data << "!";
    QCOMPARE(logger.records.size(), size_t(1));
    // The explicit length 5 keeps the zeros; built from the literal alone, the string would end
    // after "a".
    QCOMPARE(logger.records[0].message, std::string("a\0b\0!", 5));
}

void tst_LogStreamHelper::sourceLocationAndLevel()
{
    RecordingLogger logger;
    // The line of the next statement; the macro must report the line where it is written.
    const int line = __LINE__ + 1;
    ZORV_LOG_WARNING(logger) << "x";
    QCOMPARE(logger.records.size(), size_t(1));
    const Record& r = logger.records[0];
    QCOMPARE(r.level, ZORV::LogLevel::Warning);
    QCOMPARE(r.file, std::string(__FILE__));
    QCOMPARE(r.line, line);
    // The full signature, as the compiler spells it.
    QCOMPARE(r.function, std::string("void tst_LogStreamHelper::sourceLocationAndLevel()"));
}

void tst_LogStreamHelper::macroLevels_data()
{
    QTest::addColumn<ZORV::LogLevel>("threshold");
    QTest::addColumn<QByteArray>("expected");
    // Each row gives the letters expected in statement order: every level at or above the
    // threshold, with F always present.
    QTest::newRow("trace-lets-all") << ZORV::LogLevel::Trace << QByteArray("TDIWEF");
    QTest::newRow("debug") << ZORV::LogLevel::Debug << QByteArray("DIWEF");
    QTest::newRow("warning") << ZORV::LogLevel::Warning << QByteArray("WEF");
    QTest::newRow("error") << ZORV::LogLevel::Error << QByteArray("EF");
    QTest::newRow("fatal-always") << ZORV::LogLevel::Fatal << QByteArray("F");
}

void tst_LogStreamHelper::macroLevels()
{
    QFETCH(ZORV::LogLevel, threshold);
    QFETCH(QByteArray, expected);
    RecordingLogger logger(threshold);
    ZORV_LOG_TRACE(logger) << "T";
    ZORV_LOG_DEBUG(logger) << "D";
    ZORV_LOG_INFO(logger) << "I";
    ZORV_LOG_WARNING(logger) << "W";
    ZORV_LOG_ERROR(logger) << "E";
    ZORV_LOG_FATAL(logger) << "F";
    QByteArray got;
    for (const Record& r : logger.records)
        got += QByteArray::fromStdString(r.message);
    QCOMPARE(got, expected);
    // One level test per guarded statement (the FATAL test never reaches
    // isLevelEnabled in this logger).
    QCOMPARE(logger.levelTests, 5);
    // Maps each message letter back to a level by its position in "TDIWEF", e.g. "W" is at index
    // 3, giving Warning, so every record must carry the level of its own macro.
    const ZORV::LogLevel levels[] = { ZORV::LogLevel::Trace, ZORV::LogLevel::Debug, ZORV::LogLevel::Info,
        ZORV::LogLevel::Warning, ZORV::LogLevel::Error, ZORV::LogLevel::Fatal };
    for (const Record& r : logger.records)
        QCOMPARE(r.level, levels[QByteArray("TDIWEF").indexOf(QByteArray::fromStdString(r.message))]);
}

void tst_LogStreamHelper::disabledStatementEvaluatesNothing()
{
    // At threshold Error the DEBUG statement is disabled and must not evaluate any operand, so
    // countedCall must not run; the enabled ERROR statement runs it exactly once.
    RecordingLogger logger(ZORV::LogLevel::Error);
    sideEffects = 0;
    ZORV_LOG_DEBUG(logger) << "value " << countedCall();
    QCOMPARE(sideEffects, 0);
    QVERIFY(logger.records.empty());
    ZORV_LOG_ERROR(logger) << "value " << countedCall();
    QCOMPARE(sideEffects, 1);
    QCOMPARE(logger.records.size(), size_t(1));
    // No blank between "value " and 42, because noSpace is true by default.
    QCOMPARE(logger.records[0].message, std::string("value 42"));
}

void tst_LogStreamHelper::loggerExpressionEvaluatedOnce()
{
    RecordingLogger logger;
    int lookups = 0;
    // Counts how often the macro evaluates its logger argument; a second evaluation would repeat
    // any side effects of that expression.
    auto fetch = [&]() -> ZORV::IZORVLogger& {
        ++lookups;
        return logger;
    };
    ZORV_LOG_INFO(fetch()) << "once";
    QCOMPARE(lookups, 1);
    QCOMPARE(logger.records.size(), size_t(1));
}

void tst_LogStreamHelper::notice()
{
    // Threshold Fatal would disable Info, yet the notice must be written at Info without any level
    // test, so NOTICE ignores the threshold.
    RecordingLogger logger(ZORV::LogLevel::Fatal);
    ZORV_LOG_NOTICE(logger) << "Gui - NOTICE";
    QCOMPARE(logger.levelTests, 0);
    QCOMPARE(logger.records.size(), size_t(1));
    QCOMPARE(logger.records[0].level, ZORV::LogLevel::Info);
    QCOMPARE(logger.records[0].message, std::string("Gui - NOTICE"));
}

void tst_LogStreamHelper::danglingElse()
{
    RecordingLogger logger(ZORV::LogLevel::Error);
    bool elseTaken = false;
    // With condition false the else branch must run; if the else bound to an if inside the macro,
    // nothing would run and elseTaken would stay false.
    const bool condition = false;
    if (condition)
        ZORV_LOG_ERROR(logger) << "never";
    else
        elseTaken = true;
    QVERIFY(elseTaken);
    QVERIFY(logger.records.empty());
}

// The Qt message handler relies on catching what log() throws.
void tst_LogStreamHelper::exceptionOfLogLeavesTheStatement()
{
    RecordingLogger logger;
    // Makes the log() call at the end of the statement throw.
    logger.bThrowFromLog = true;
    bool bCaught = false;
    try {
        // The chain is built and log() throws as the statement ends; the exception must reach the
        // catch below with its message unchanged.
        ZORV_LOG_ERROR(logger) << "lost " << countedCall();
    } catch (const std::runtime_error& e) {
        bCaught = std::string(e.what()) == "log failed";
    }
    QVERIFY(bCaught);
}

void tst_LogStreamHelper::hexDumpNeedsOnlyThisHeader()
{
    RecordingLogger logger;
    // Nine bytes fill one line of eight and start a second with a single byte.
    const unsigned char bytes[] = { 0x00, 0x0A, 0x10, 0x7F, 0x80, 0xAB, 0xFE, 0xFF, 0x42 };
    ZORV::ZORVLoggerHelper::hexDumpHelper(logger, ZORV::LogLevel::Warning, bytes, sizeof bytes);
    QCOMPARE(logger.records.size(), size_t(2));
    // Each line is an 8-digit hex offset followed by two uppercase hex digits per byte, separated
    // by blanks.
    QCOMPARE(logger.records[0].message, std::string("00000000 00 0A 10 7F 80 AB FE FF"));
    // The second line's offset 00000008 counts the eight bytes already shown.
    QCOMPARE(logger.records[1].message, std::string("00000008 42"));
    // The level given to hexDumpHelper is kept on every line of the dump.
    QCOMPARE(logger.records[1].level, ZORV::LogLevel::Warning);
}

QTEST_GUILESS_MAIN(tst_LogStreamHelper)
#include "tst_logstreamhelper.moc"
