// Copyright (c) ZORV framework developers. All rights reserved.
//
// Many threads logging through one appender: every line arrives whole, none
// is lost, each thread's lines in order; also across rollovers, and while the
// configuration is replaced again and again.
#include <log4qt/fileappender.h>
#include <log4qt/helpers/properties.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>
#include <log4qt/propertyconfigurator.h>
#include <log4qt/rollingfileappender.h>
#include <log4qt/varia/listappender.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace Log4Qt;

namespace {
// Number of logging threads in every test, and also the size of the per-thread counters in
// checkLines, so every thread index written into a line must stay below it.
constexpr int kThreads = 8;

// Builds the s-th line of thread t so that a reader can recover both numbers and check the length
// of the x-run. For example, thread 3, sequence 57 gives "T3 S0000057 ", then 67 x's (60 + 57 %
// 50), then " END".
QString message(int thread, int sequence)
{
    // Long enough that a torn write would show.
    return QStringLiteral("T%1 S%2 ").arg(thread).arg(sequence, 7, 10, QLatin1Char('0'))
        + QString(60 + (sequence % 50), QLatin1Char('x')) + QStringLiteral(" END");
}

// Checks the lines of @p files (in order): each has the form of message(),
// each thread's sequence numbers are consecutive from 0. Returns the number
// of lines per thread; -1 entries on a broken line.
QVector<int> checkLines(const QStringList& files, QString* problem)
{
    // next[t] is the sequence number expected next from thread t. After all files have been read,
    // it equals that thread's line count.
    QVector<int> next(kThreads, 0);
    // The x-run is captured on its own so that its length can be compared with the one message()
    // derives from the sequence.
    static const QRegularExpression form(QStringLiteral("^T(\\d+) S(\\d{7}) (x+) END$"));
    for (const QString& fileName : files) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            *problem = QStringLiteral("cannot read ") + fileName;
            // Every failure returns an empty vector with problem set, so callers must test problem
            // before calling counts.at().
            return {};
        }
        while (!file.atEnd()) {
            const QByteArray raw = file.readLine();
            // A last line without its newline means a write stopped partway, so it is reported
            // rather than parsed.
            if (!raw.endsWith('\n')) {
                *problem = QStringLiteral("line without end: ") + QString::fromLatin1(raw.left(100));
                return {};
            }
            const QString line = QString::fromLatin1(raw.chopped(1));
            const QRegularExpressionMatch match = form.match(line);
            if (!match.hasMatch()) {
                *problem = QStringLiteral("broken line: ") + line.left(200);
                return {};
            }
            const int thread = match.captured(1).toInt();
            const int sequence = match.captured(2).toInt();
            // The range test guards the index into next. Requiring exactly next[thread] fails a
            // skipped, repeated or reordered line of one thread, while lines of different threads
            // may interleave freely.
            if (thread < 0 || thread >= kThreads || sequence != next[thread]
                || match.capturedLength(3) != 60 + (sequence % 50)) {
                *problem = QStringLiteral("out of order or torn: ") + line.left(200);
                return {};
            }
            ++next[thread];
        }
    }
    return next;
}
} // namespace

// Each private slot is a Qt Test function, and init and cleanup run around every one. The
// temporary directory lives as long as the object, so the tests keep apart by using distinct file
// names inside it.
class TestThreads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void wholeLines_data();
    void wholeLines();
    void wholeLinesAcrossRollOver();
    void reconfigureWhileLogging();
    void replacedConfigurationLosesNothing_data();
    void replacedConfigurationLosesNothing();
    void appenderChurnWhileLogging();

private:
    QTemporaryDir mDir;
};

void TestThreads::init()
{
    // Starts each test with no appenders left from an earlier test, so they cannot receive its
    // lines.
    LogManager::resetConfiguration();
}

void TestThreads::cleanup()
{
    LogManager::resetConfiguration();
}

void TestThreads::wholeLines_data()
{
    // Each row runs wholeLines once, and its flag goes to setImmediateFlush.
    QTest::addColumn<bool>("immediateFlush");
    QTest::newRow("buffered") << false;
    QTest::newRow("immediate") << true;
}

void TestThreads::wholeLines()
{
    QFETCH(bool, immediateFlush);
    // 8 threads give 40000 lines in the unbuffered row and 240000 in the buffered row, all in one
    // file.
    const int perThread = immediateFlush ? 5000 : 30000;
    // Each row gets its own file name, so the rows never read each other's output.
    const QString fileName = mDir.filePath(QStringLiteral("whole-%1.log").arg(immediateFlush));
    // Opens without appending, so the file holds only this run's lines.
    auto* appender = new FileAppender(LayoutSharedPtr(new PatternLayout(QStringLiteral("%m%n"))), fileName, false);
    appender->setImmediateFlush(immediateFlush);
    // Opening the file happens here, and isActive is checked so that a failed open stops the test
    // before any thread starts.
    appender->activateOptions();
    QVERIFY(appender->isActive());
    const AppenderSharedPtr shared(appender);
    LogManager::rootLogger()->addAppender(shared);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, perThread] {
            // Only three logger names exist for eight threads, so several threads share one
            // Logger, and all of them reach the root appender by inheritance.
            Logger* logger = LogManager::logger(QStringLiteral("threads.t%1").arg(t % 3));
            for (int s = 0; s < perThread; ++s)
                logger->logWithLocation(Level::INFO_INT, __FILE__, __LINE__, Q_FUNC_INFO, message(t, s));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Close comes after the join so that buffered lines are written out before checkLines reads
    // the file; otherwise the buffered row could come up short.
    appender->close();

    QString problem;
    const QVector<int> counts = checkLines({ fileName }, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (int t = 0; t < kThreads; ++t)
        QCOMPARE(counts.at(t), perThread);
}

void TestThreads::wholeLinesAcrossRollOver()
{
    // Lines run 77 to 126 bytes, so 160000 lines of about 101 bytes on average make roughly 16 MB,
    // or about 31 files of 512 KB: many rollovers, yet well under the 100 backups.
    const int perThread = 20000;
    const QString fileName = mDir.filePath(QStringLiteral("roll/threads.log"));
    auto* appender = new RollingFileAppender(LayoutSharedPtr(new PatternLayout(QStringLiteral("%m%n"))), fileName);
    appender->setImmediateFlush(false);
    appender->setMaximumFileSize(512 * 1024);
    appender->setMaxBackupIndex(100);
    appender->activateOptions();
    const AppenderSharedPtr shared(appender);
    LogManager::rootLogger()->addAppender(shared);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int s = 0; s < perThread; ++s)
                LogManager::rootLogger()->log(Level::INFO_INT, message(t, s));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    appender->close();

    QStringList files;
    // Files are read oldest first (the highest backup index down to 1, then the live file), so
    // each thread's sequence continues from one file to the next.
    for (int i = 100; i >= 1; --i) {
        const QString backup = fileName + QLatin1Char('.') + QString::number(i);
        if (QFile::exists(backup))
            files.append(backup);
    }
    files.append(fileName);
    // More than five files proves that several rollovers happened.
    QVERIFY(files.size() > 5);
    QVERIFY(!QFile::exists(fileName + QLatin1String(".100"))); // nothing dropped
    for (const QString& file : std::as_const(files))
        QVERIFY(QFileInfo(file).size() <= 512 * 1024);
    QString problem;
    const QVector<int> counts = checkLines(files, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (int t = 0; t < kThreads; ++t)
        QCOMPARE(counts.at(t), perThread);
}

void TestThreads::reconfigureWhileLogging()
{
    // stop ends the workers' loops, and logged sums their iterations so the test can confirm
    // logging actually ran.
    std::atomic<bool> stop { false };
    std::atomic<long> logged { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &stop, &logged] {
            Logger* logger = LogManager::logger(QStringLiteral("reconf.t%1").arg(t));
            int s = 0;
            while (!stop.load()) {
                logger->logWithLocation(Level::WARN_INT, __FILE__, __LINE__, Q_FUNC_INFO, message(t, s++));
                // The root level changes between rounds, so some rounds enable debug and write a
                // "debug" line to F; the check below accepts such lines.
                if (logger->isDebugEnabled())
                    logger->log(Level::DEBUG_INT, QStringLiteral("debug"));
                ++logged;
            }
        });
    }
    // Round parity switches the root level, the appender set and the flush mode. round % 3 either
    // silences reconf.t1 with ERROR or lets it inherit, and round % 4 cycles among four files.
    for (int round = 0; round < 60; ++round) {
        Properties properties;
        properties.setProperty(QStringLiteral("log4j.reset"), QStringLiteral("true"));
        properties.setProperty(
            QStringLiteral("log4j.rootLogger"), round % 2 ? QStringLiteral("DEBUG, F, L") : QStringLiteral("WARN, F"));
        properties.setProperty(QStringLiteral("log4j.logger.reconf.t1"),
            round % 3 ? QStringLiteral("ERROR") : QStringLiteral("INHERITED"));
        properties.setProperty(QStringLiteral("log4j.appender.F"), QStringLiteral("RollingFileAppender"));
        properties.setProperty(
            QStringLiteral("log4j.appender.F.File"), mDir.filePath(QStringLiteral("reconf/r%1.log").arg(round % 4)));
        // With 64KB files and two backups, rollover is frequent and old content is discarded, so
        // only the shape of the lines can be checked here, not counts or order.
        properties.setProperty(QStringLiteral("log4j.appender.F.MaxFileSize"), QStringLiteral("64KB"));
        properties.setProperty(QStringLiteral("log4j.appender.F.MaxBackupIndex"), QStringLiteral("2"));
        properties.setProperty(QStringLiteral("log4j.appender.F.ImmediateFlush"),
            round % 2 ? QStringLiteral("false") : QStringLiteral("true"));
        properties.setProperty(QStringLiteral("log4j.appender.F.layout"), QStringLiteral("PatternLayout"));
        properties.setProperty(QStringLiteral("log4j.appender.F.layout.ConversionPattern"), QStringLiteral("%m%n"));
        properties.setProperty(QStringLiteral("log4j.appender.L"), QStringLiteral("ListAppender"));
        properties.setProperty(QStringLiteral("log4j.appender.L.MaxCount"), QStringLiteral("100"));
        QVERIFY(PropertyConfigurator::configure(properties));
        // Lets the workers log under each configuration before the next one replaces it.
        QTest::qWait(5);
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    QVERIFY(logged.load() > 0);
    // Done after the join, so no worker is still logging while the last appenders are removed and
    // the files are read.
    LogManager::resetConfiguration();
    // Whatever reached the files is whole lines.
    static const QRegularExpression form(QStringLiteral("^T(\\d+) S(\\d{7}) (x+) END$"));
    const QDir dir(mDir.filePath(QStringLiteral("reconf")));
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            // The failure message shows the offending line.
            QVERIFY2(line == "debug\n"
                    || (line.endsWith('\n') && form.match(QString::fromLatin1(line.chopped(1))).hasMatch()),
                line.constData());
        }
    }
}

void TestThreads::replacedConfigurationLosesNothing_data()
{
    // The reset row clears the old configuration before each round is applied; the merge row
    // applies each round over the previous one.
    QTest::addColumn<bool>("reset");
    QTest::newRow("reset") << true;
    QTest::newRow("merge") << false;
}

// Each round puts new appenders on the same file in place of the old ones,
// buffered and unbuffered by turns: every line logged meanwhile reaches the
// file exactly once, whole.
void TestThreads::replacedConfigurationLosesNothing()
{
    QFETCH(bool, reset);
    const QString fileName = mDir.filePath(QStringLiteral("swap-%1.log").arg(reset));
    // round % 3 picks RollingFileAppender or FileAppender. AppendFile keeps each new appender from
    // truncating the file, and the 1GB limit keeps every line in fileName, which is the only file
    // read below.
    const auto configure = [&](int round) {
        Properties properties;
        properties.setProperty(QStringLiteral("log4j.reset"), reset ? QStringLiteral("true") : QStringLiteral("false"));
        properties.setProperty(
            QStringLiteral("log4j.rootLogger"), round % 2 ? QStringLiteral("DEBUG, F, L") : QStringLiteral("WARN, F"));
        properties.setProperty(
            QStringLiteral("log4j.logger.swap.t1"), round % 2 ? QStringLiteral("WARN") : QStringLiteral("INHERITED"));
        properties.setProperty(QStringLiteral("log4j.appender.F"),
            round % 3 ? QStringLiteral("RollingFileAppender") : QStringLiteral("FileAppender"));
        properties.setProperty(QStringLiteral("log4j.appender.F.File"), fileName);
        properties.setProperty(QStringLiteral("log4j.appender.F.AppendFile"), QStringLiteral("true"));
        if (round % 3)
            properties.setProperty(QStringLiteral("log4j.appender.F.MaxFileSize"), QStringLiteral("1GB"));
        properties.setProperty(QStringLiteral("log4j.appender.F.ImmediateFlush"),
            round % 2 ? QStringLiteral("false") : QStringLiteral("true"));
        properties.setProperty(QStringLiteral("log4j.appender.F.layout"), QStringLiteral("PatternLayout"));
        properties.setProperty(QStringLiteral("log4j.appender.F.layout.ConversionPattern"), QStringLiteral("%m%n"));
        properties.setProperty(QStringLiteral("log4j.appender.L"), QStringLiteral("ListAppender"));
        properties.setProperty(QStringLiteral("log4j.appender.L.MaxCount"), QStringLiteral("100"));
        return PropertyConfigurator::configure(properties);
    };
    // The first configuration is in place before any thread logs; otherwise early lines would have
    // no appender and would count as missing.
    QVERIFY(configure(0));
    std::atomic<bool> stop { false };
    std::vector<int> logged(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &stop, &logged] {
            Logger* logger = LogManager::logger(QStringLiteral("swap.t%1").arg(t));
            int s = 0;
            // Each thread logs at least 1000 lines even if stop comes early, and s ends as the
            // exact number it logged.
            while (!stop.load() || s < 1000)
                logger->log(Level::WARN_INT, message(t, s++));
            // Each thread writes only its own element, and the join makes the value visible to the
            // main thread.
            logged[t] = s;
        });
    }
    int failedRound = -1;
    // Stops at the first failed configure. The threads are still stopped and joined before
    // QCOMPARE, because that macro returns early, and destroying a joinable std::thread terminates
    // the program.
    for (int round = 1; round < 40 && failedRound < 0; ++round) {
        if (!configure(round))
            failedRound = round;
        QTest::qWait(5);
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    // The final appenders are removed before the file is read, so any line still buffered in them
    // must be written out by then or it counts as missing.
    LogManager::resetConfiguration();
    QCOMPARE(failedRound, -1);

    // A buffered appender closed after its successor wrote may leave its
    // last lines later in the file, so lines are counted, not ordered.
    static const QRegularExpression form(QStringLiteral("^T(\\d+) S(\\d{7}) (x+) END$"));
    // seen[t][s] counts sightings of sequence s from thread t. A char is enough, since a second
    // sighting already fails.
    std::vector<std::vector<char>> seen(kThreads);
    for (int t = 0; t < kThreads; ++t)
        seen[t].assign(size_t(logged[t]), 0);
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const QRegularExpressionMatch match = form.match(QString::fromLatin1(line.chopped(1)));
        QVERIFY2(line.endsWith('\n') && match.hasMatch(), line.left(200).constData());
        const int t = match.captured(1).toInt();
        const int s = match.captured(2).toInt();
        // The bounds are checked before indexing seen. t comes from \d+ and cannot be negative.
        QVERIFY2(t < kThreads && s < logged[t], line.constData());
        QVERIFY2(match.capturedLength(3) == 60 + (s % 50), line.constData());
        // The post-increment reads 0 on the first sighting, which passes, and 1 on a duplicate,
        // which fails.
        QVERIFY2(seen[t][size_t(s)]++ == 0, line.constData());
    }
    for (int t = 0; t < kThreads; ++t) {
        // Entries still zero are lines that were logged but never written.
        const auto missing = std::count(seen[t].begin(), seen[t].end(), 0);
        QVERIFY2(missing == 0,
            qPrintable(QStringLiteral("thread %1: %2 of %3 lines missing").arg(t).arg(missing).arg(logged[t])));
    }
}

void TestThreads::appenderChurnWhileLogging()
{
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
    // All workers share this one logger, while the main thread adds and removes appenders on it
    // during their log calls.
    Logger* logger = LogManager::logger(QStringLiteral("churn"));
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &stop, logger] {
            int s = 0;
            while (!stop.load())
                logger->log(Level::INFO_INT, message(t, s++));
        });
    }
    for (int round = 0; round < 2000; ++round) {
        // Each round adds a fresh ListAppender capped at 10 entries and then removes it, every
        // third round through removeAllAppenders. Rounds 0, 100, …, 1900 also reset the whole
        // configuration, 20 times in all.
        auto* list = new ListAppender;
        list->setMaxCount(10);
        list->activateOptions();
        const AppenderSharedPtr appender(list);
        logger->addAppender(appender);
        if (round % 3 == 0)
            logger->removeAllAppenders();
        else
            logger->removeAppender(appender);
        if (round % 100 == 0)
            LogManager::resetConfiguration();
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    // Every round removes what it added, so the logger must end with no appenders.
    QVERIFY(logger->appenders().isEmpty());
}

// Provides main with a QCoreApplication. The moc include is needed because the Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(TestThreads)
#include "tst_threads.moc"
