// Copyright (c) ZORV framework developers. All rights reserved.
//
// Every conversion character and modifier of PatternLayout, bad patterns,
// SimpleLayout and TTCCLayout.
#include <log4qt/logger.h>
#include <log4qt/loggingevent.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>
#include <log4qt/simplelayout.h>
#include <log4qt/ttcclayout.h>

#include <QDateTime>
#include <QTest>
#include <QThread>

using namespace Log4Qt;

namespace {
// 2024-03-05 07:08:09.012 local time
qint64 fixedTime()
{
    // Built from local date and time, so the %d expectations hold in any time zone. The 12 ms
    // checks that milliseconds are zero-padded to three digits.
    return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 12)).toMSecsSinceEpoch();
}

// The default event used by most rows: a logger with four dot parts, level WARN, message "hello",
// the fixed timestamp, and a context with file, line and function, so every conversion has a value
// to print.
LoggingEvent makeEvent(const QString& loggerName = QStringLiteral("com.example.net.Client"),
    Level level = Level::WARN_INT, const QString& message = QStringLiteral("hello"))
{
    LoggingEvent event(LogManager::logger(loggerName), level, message, fixedTime());
    event.setContext(MessageContext("src/net/client.cpp", 123, "void Client::connect()"));
    return event;
}
} // namespace

class TestPatternLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conversions_data();
    void conversions();
    void relative();
    void threadName();
    void rootLogger();
    void noLocation();
    void utf8();
    void badPattern_data();
    void badPattern();
    void replacePattern();
    void defaults();
    void simpleLayout();
    void ttccLayout();
};

// Each row is a pattern and the exact text it must produce for makeEvent(). %c{n} keeps the last n
// dot parts, and an n above the part count keeps them all. A minimum width pads on the left, or on
// the right with '-'. A maximum width cuts from the front and keeps the end: %.2p on WARN gives
// RN, and %.10F on the 18-character file path gives client.cpp.
void TestPatternLayout::conversions_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");

    QTest::newRow("literal") << "just text"
                             << "just text";
    QTest::newRow("percent") << "100%%"
                             << "100%";
    QTest::newRow("m") << "%m"
                       << "hello";
    QTest::newRow("n") << "%m%n"
                       << "hello\n";
    QTest::newRow("p") << "%p"
                       << "WARN";
    QTest::newRow("c") << "%c"
                       << "com.example.net.Client";
    QTest::newRow("c{1}") << "%c{1}"
                          << "Client";
    QTest::newRow("c{2}") << "%c{2}"
                          << "net.Client";
    QTest::newRow("c{9}") << "%c{9}"
                          << "com.example.net.Client";
    QTest::newRow("F") << "%F"
                       << "src/net/client.cpp";
    QTest::newRow("L") << "%L"
                       << "123";
    QTest::newRow("M") << "%M"
                       << "void Client::connect()";
    QTest::newRow("l") << "%l"
                       << "src/net/client.cpp:123 - void Client::connect()";
    QTest::newRow("d") << "%d"
                       << "2024-03-05 07:08:09.012";
    QTest::newRow("d{ISO8601}") << "%d{ISO8601}"
                                << "2024-03-05 07:08:09.012";
    QTest::newRow("d{ABSOLUTE}") << "%d{ABSOLUTE}"
                                 << "07:08:09.012";
    QTest::newRow("d{DATE}") << "%d{DATE}"
                             << "05 03 2024 07:08:09.012";
    QTest::newRow("d{Qt format}") << "%d{dd.MM.yy hh-mm}"
                                  << "05.03.24 07-08";
    QTest::newRow("pattern ends in %d") << "at %d"
                                        << "at 2024-03-05 07:08:09.012";
    QTest::newRow("pattern ends in %c") << "from %c"
                                        << "from com.example.net.Client";
    QTest::newRow("min width right") << "[%7p]"
                                     << "[   WARN]";
    QTest::newRow("min width left") << "[%-7p]"
                                    << "[WARN   ]";
    QTest::newRow("min width shorter than value") << "[%2p]"
                                                  << "[WARN]";
    QTest::newRow("max keeps last") << "[%.2p]"
                                    << "[RN]";
    QTest::newRow("max longer than value") << "[%.10p]"
                                           << "[WARN]";
    QTest::newRow("max on file") << "(%.10F:%L)"
                                 << "(client.cpp:123)";
    // A value that was cut is not padded afterwards: %-10.2p gives RN with no fill, even though
    // the minimum is 10.
    QTest::newRow("truncated is not padded") << "[%-10.2p]"
                                             << "[RN]";
    // When the value fits under the maximum, the minimum still applies: WARN is left-aligned and
    // padded to 8.
    QTest::newRow("min and max, short value") << "[%-8.10p]"
                                              << "[WARN    ]";
    QTest::newRow("min width on logger") << "[%25c]"
                                         << "[   com.example.net.Client]";
    // Modifiers apply to the formatted date text. ABSOLUTE ends in the milliseconds, so keeping
    // the last three characters gives 012.
    QTest::newRow("modifier on date") << "[%.3d{ABSOLUTE}]"
                                      << "[012]";
    // A full line mixing most conversions. %.50F is longer than the file path, so it changes
    // nothing.
    QTest::newRow("framework pattern") << "%d %-5p %c |#| %m (%.50F:%L) %n"
                                       << "2024-03-05 07:08:09.012 WARN  com.example.net.Client |#| hello "
                                          "(src/net/client.cpp:123) \n";
}

// Checks that the pattern parses and is stored verbatim. It also checks that formatUtf8 appends
// the same text to an existing std::string rather than replacing its contents.
void TestPatternLayout::conversions()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    PatternLayout layout(pattern);
    QVERIFY2(layout.isValid(), qPrintable(layout.errorString()));
    QCOMPARE(layout.conversionPattern(), pattern);
    const LoggingEvent event = makeEvent();
    QCOMPARE(layout.format(event), expected);
    std::string utf8 = "prefix:";
    layout.formatUtf8(event, utf8);
    QCOMPARE(QString::fromStdString(utf8), QLatin1String("prefix:") + expected);
}

// %r and %d{RELATIVE} both print milliseconds since LoggingEvent::startTime(), so an event stamped
// 4711 ms after it prints 4711 twice.
void TestPatternLayout::relative()
{
    PatternLayout layout(QStringLiteral("%r|%d{RELATIVE}"));
    LoggingEvent event(LogManager::rootLogger(), Level::INFO_INT, QString(), LoggingEvent::startTime() + 4711);
    QCOMPARE(layout.format(event), QStringLiteral("4711|4711"));
}

// %t prints the current thread's objectName. The second format runs in a QThread that has no name,
// and its text between the brackets must parse as an integer.
void TestPatternLayout::threadName()
{
    PatternLayout layout(QStringLiteral("[%t]"));
    QThread::currentThread()->setObjectName(QStringLiteral("main-thread"));
    QCOMPARE(layout.format(makeEvent()), QStringLiteral("[main-thread]"));
    QString other;
    // The lambda captures other and layout by reference, so wait() must return before either is
    // read or leaves scope; the 10 s bound keeps a hang from blocking the test.
    QThread* thread = QThread::create([&] { other = layout.format(makeEvent()); });
    thread->start();
    QVERIFY(thread->wait(10000));
    delete thread;
    // An unnamed thread gives its id.
    QVERIFY(other.size() > 2);
    bool numeric = false;
    // mid drops the two brackets, and toLongLong sets numeric only if the whole remainder parses.
    other.mid(1, other.size() - 2).toLongLong(&numeric);
    QVERIFY2(numeric, qPrintable(other));
}

void TestPatternLayout::rootLogger()
{
    PatternLayout layout(QStringLiteral("%c"));
    // Built with no explicit timestamp; only the logger name matters here, and for the root it
    // prints as root.
    LoggingEvent event(LogManager::rootLogger(), Level::INFO_INT, QStringLiteral("x"));
    QCOMPARE(layout.format(event), QStringLiteral("root"));
}

// An event built without setContext has no location. %F, %L and %M print empty, and %l keeps only
// its separators.
void TestPatternLayout::noLocation()
{
    PatternLayout layout(QStringLiteral("(%F:%L) %M|%l"));
    LoggingEvent event(LogManager::rootLogger(), Level::INFO_INT, QStringLiteral("x"));
    QCOMPARE(layout.format(event), QStringLiteral("(:) |: - "));
}

// Widths count code points, not UTF-16 units or bytes. The emoji is one character, so %.3m keeps "
// €😀". The message is 8 code points long, so %6m adds no padding.
void TestPatternLayout::utf8()
{
    PatternLayout layout(QStringLiteral("%m|%.3m|%6m|%c"));
    const QString message = QString::fromUtf8("Grüße €\U0001F600");
    LoggingEvent event(LogManager::logger(QString::fromUtf8("ünïcode")), Level::INFO_INT, message);
    // %.3m keeps the last three characters (code points): " €😀" has 3.
    QCOMPARE(
        layout.format(event), message + QString::fromUtf8("| €\U0001F600|") + message + QString::fromUtf8("|ünïcode"));
    // Padding two code points to five adds three spaces; counting UTF-8 bytes, which are four
    // here, would have added only one.
    PatternLayout padded(QStringLiteral("[%5m]"));
    LoggingEvent shortEvent(LogManager::rootLogger(), Level::INFO_INT, QString::fromUtf8("äö"));
    QCOMPARE(padded.format(shortEvent), QString::fromUtf8("[   äö]"));
}

// Each row is a bad pattern and text its error message must contain. Positions count from 0 and
// mark the percent sign of the failing conversion, so "%m %c{%1}" reports position 3.
void TestPatternLayout::badPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("unknown character") << "%m %q"
                                       << "'q'";
    QTest::newRow("lone percent at end") << "%m %"
                                         << "lone";
    QTest::newRow("modifier at end") << "%m %-5"
                                     << "ends inside";
    QTest::newRow("unterminated brace") << "%d{yyyy %m"
                                        << "unterminated '{' of %d at position 0";
    QTest::newRow("MDC") << "%X{user} %m"
                         << "%X (diagnostic context) at position 0 is not supported";
    QTest::newRow("NDC") << "%x %m"
                         << "%x (diagnostic context) at position 0 is not supported";
    QTest::newRow("bad precision") << "%c{x}"
                                   << "invalid precision {x} of %c at position 0";
    // Text of the pattern in the message is not taken for a placeholder.
    QTest::newRow("precision with percent") << "%m %c{%1}"
                                            << "invalid precision {%1} of %c at position 3";
    QTest::newRow("dot without number") << "%.p"
                                        << "maximum width";
}

// An invalid layout keeps its pattern text, reports isValid false and carries an error message.
void TestPatternLayout::badPattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, errorPart);
    PatternLayout layout(pattern);
    QVERIFY(!layout.isValid());
    QVERIFY2(layout.errorString().contains(errorPart), qPrintable(layout.errorString()));
    // A conversion is named as the pattern writes it, with one percent sign.
    QVERIFY2(!layout.errorString().contains(QLatin1String("%%")), qPrintable(layout.errorString()));
    QCOMPARE(layout.conversionPattern(), pattern);
    // Never half-parsed output: the layout formats "%m%n" instead.
    QCOMPARE(layout.format(makeEvent()), QStringLiteral("hello\n"));
}

// setConversionPattern parses the pattern again on each call. An invalid pattern makes isValid
// false, and a later valid one clears errorString and formats normally. The pattern can also be
// written as a Qt property.
void TestPatternLayout::replacePattern()
{
    PatternLayout layout(QStringLiteral("%p"));
    QCOMPARE(layout.format(makeEvent()), QStringLiteral("WARN"));
    layout.setConversionPattern(QStringLiteral("%m!"));
    QCOMPARE(layout.format(makeEvent()), QStringLiteral("hello!"));
    layout.setConversionPattern(QStringLiteral("%z"));
    QVERIFY(!layout.isValid());
    layout.setConversionPattern(QStringLiteral("%c{1}"));
    QVERIFY(layout.isValid());
    QVERIFY(layout.errorString().isEmpty());
    QCOMPARE(layout.format(makeEvent()), QStringLiteral("Client"));
    QVERIFY(layout.setProperty("conversionPattern", QStringLiteral("<%m>")));
    QCOMPARE(layout.format(makeEvent()), QStringLiteral("<hello>"));
}

// A default-built PatternLayout uses "%m%n", and the TTCC_CONVERSION_PATTERN constant must parse.
void TestPatternLayout::defaults()
{
    PatternLayout layout;
    QCOMPARE(layout.conversionPattern(), QStringLiteral("%m%n"));
    QCOMPARE(layout.format(makeEvent()), QStringLiteral("hello\n"));
    PatternLayout ttcc(PatternLayout::TTCC_CONVERSION_PATTERN);
    QVERIFY(ttcc.isValid());
}

// SimpleLayout writes the level, " - ", the message and a newline, with no padding on the level.
void TestPatternLayout::simpleLayout()
{
    SimpleLayout layout;
    QCOMPARE(layout.format(makeEvent()), QStringLiteral("WARN - hello\n"));
    QCOMPARE(layout.format(makeEvent(QStringLiteral("x"), Level::DEBUG_INT, QStringLiteral("bye"))),
        QStringLiteral("DEBUG - bye\n"));
}

// TTCC output is the relative milliseconds, [thread], the level padded to five, the logger name, "
// - " and the message. Each setter removes one part; NONE removes the time, and ABSOLUTE switches
// it to local clock time with milliseconds.
void TestPatternLayout::ttccLayout()
{
    // Names the main thread so [main] is predictable whatever name threadName() left on it.
    QThread::currentThread()->setObjectName(QStringLiteral("main"));
    TTCCLayout layout;
    LoggingEvent event(LogManager::logger(QStringLiteral("a.b")), Level::INFO_INT, QStringLiteral("msg"),
        LoggingEvent::startTime() + 25);
    QCOMPARE(layout.format(event), QStringLiteral("25 [main] INFO  a.b - msg\n"));
    layout.setThreadPrinting(false);
    QCOMPARE(layout.format(event), QStringLiteral("25 INFO  a.b - msg\n"));
    layout.setCategoryPrefixing(false);
    QCOMPARE(layout.format(event), QStringLiteral("25 INFO  - msg\n"));
    layout.setDateFormat(QStringLiteral("NONE"));
    QCOMPARE(layout.format(event), QStringLiteral("INFO  - msg\n"));
    layout.setDateFormat(TTCCLayout::ABSOLUTE);
    QCOMPARE(layout.format(event),
        QDateTime::fromMSecsSinceEpoch(event.timeStamp()).toString(QStringLiteral("HH:mm:ss.zzz"))
            + QStringLiteral(" INFO  - msg\n"));
}

// Makes a main() with no GUI application object; the moc include provides the meta-object code for
// this file's Q_OBJECT class.
QTEST_GUILESS_MAIN(TestPatternLayout)
#include "tst_patternlayout.moc"
