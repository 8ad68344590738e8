// Copyright (c) ZORV framework developers. All rights reserved.
//
// Lines per second through a pattern layout into a buffered file appender,
// for our Log4Qt and, when built in, log4cplus and Apache log4cxx, in the same
// run: one thread and four threads logging through one logger and appender.
// Every library writes the same kind of line with the pattern
// "%d %-5p %c |#| %m (%.50F:%L) %n" and a prepared message, so the figures
// compare the logging path itself. Files go to $ZORV_BENCH_DIR (default: a
// fresh directory under the temporary directory); after the run the lines of
// our file are counted to show that none was lost or broken.
//
// Run: bench_log4qt [--benchmark_min_time=2] ; the items_per_second column is
// the total number of lines per second of all threads (three repetitions in
// random order by default; compare the medians).

#include <log4qt/fileappender.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "benchmain.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef ZORV_BENCH_LOG4CPLUS
#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#endif

#ifdef ZORV_BENCH_LOG4CXX
#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#endif

namespace {

const char* const kPattern = "%d %-5p %c |#| %m (%.50F:%L) %n";
const char* const kMessage = "The quick brown fox jumps over the lazy dog: processing request 4711 of client 42";

QString gDirectory;
std::atomic<long long> gLog4QtLines { 0 };

QString filePath(const char* name)
{
    return gDirectory + QLatin1Char('/') + QLatin1String(name);
}

// --- our Log4Qt ---------------------------------------------------------------

Log4Qt::Logger* gLog4QtLogger = nullptr;
Log4Qt::AppenderSharedPtr gLog4QtAppender;

void setUpLog4Qt()
{
    Log4Qt::LayoutSharedPtr layout(new Log4Qt::PatternLayout(QString::fromLatin1(kPattern)));
    auto* appender = new Log4Qt::FileAppender(layout, filePath("log4qt.log"), false);
    appender->setName(QStringLiteral("bench"));
    appender->setImmediateFlush(false);
    appender->activateOptions();
    gLog4QtAppender = Log4Qt::AppenderSharedPtr(appender);
    gLog4QtLogger = Log4Qt::LogManager::logger(QStringLiteral("zorv.bench.log4qt"));
    gLog4QtLogger->setAdditivity(false);
    gLog4QtLogger->setLevel(Log4Qt::Level::DEBUG_INT);
    gLog4QtLogger->addAppender(gLog4QtAppender);
}

void BM_Log4Qt(benchmark::State& state)
{
    const QString message = QString::fromLatin1(kMessage);
    for (auto _ : state)
        gLog4QtLogger->logWithLocation(Log4Qt::Level::INFO_INT, __FILE__, __LINE__, Q_FUNC_INFO, message);
    state.SetItemsProcessed(state.iterations());
    gLog4QtLines.fetch_add(state.iterations());
}
BENCHMARK(BM_Log4Qt)->Threads(1)->Threads(4)->UseRealTime();

// --- log4cplus ----------------------------------------------------------------

#ifdef ZORV_BENCH_LOG4CPLUS
std::unique_ptr<log4cplus::Initializer> gLog4cplusInit;
log4cplus::Logger gLog4cplusLogger;

void setUpLog4cplus()
{
    gLog4cplusInit = std::make_unique<log4cplus::Initializer>();
    log4cplus::SharedAppenderPtr appender(new log4cplus::FileAppender(
        filePath("log4cplus.log").toStdString(), std::ios_base::trunc, /*immediateFlush*/ false));
    appender->setLayout(std::make_unique<log4cplus::PatternLayout>(kPattern));
    gLog4cplusLogger = log4cplus::Logger::getInstance("zorv.bench.log4cplus");
    gLog4cplusLogger.setAdditivity(false);
    gLog4cplusLogger.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
    gLog4cplusLogger.addAppender(appender);
}

void BM_Log4cplus(benchmark::State& state)
{
    const std::string message = kMessage;
    for (auto _ : state)
        LOG4CPLUS_INFO_STR(gLog4cplusLogger, message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Log4cplus)->Threads(1)->Threads(4)->UseRealTime();
#endif

// --- Apache log4cxx -----------------------------------------------------------

#ifdef ZORV_BENCH_LOG4CXX
log4cxx::LoggerPtr gLog4cxxLogger;

void setUpLog4cxx()
{
    auto layout = std::make_shared<log4cxx::PatternLayout>(kPattern);
    auto appender = std::make_shared<log4cxx::FileAppender>();
    appender->setLayout(layout);
    appender->setFile(filePath("log4cxx.log").toStdString());
    appender->setAppend(false);
    appender->setBufferedIO(true);
    appender->setImmediateFlush(false);
    log4cxx::helpers::Pool pool;
    appender->activateOptions(pool);
    gLog4cxxLogger = log4cxx::Logger::getLogger("zorv.bench.log4cxx");
    gLog4cxxLogger->setAdditivity(false);
    gLog4cxxLogger->setLevel(log4cxx::Level::getDebug());
    gLog4cxxLogger->addAppender(appender);
}

void BM_Log4cxx(benchmark::State& state)
{
    const std::string message = kMessage;
    for (auto _ : state)
        LOG4CXX_INFO(gLog4cxxLogger, message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Log4cxx)->Threads(1)->Threads(4)->UseRealTime();
#endif

// Counts the lines of our file and checks that each is whole.
bool checkLog4QtFile()
{
    Log4Qt::LogManager::logger(QStringLiteral("zorv.bench.log4qt"))->removeAllAppenders();
    gLog4QtAppender->close();
    QFile file(filePath("log4qt.log"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    long long lines = 0;
    long long broken = 0;
    const QByteArray tail = QByteArray(" |#| ") + kMessage + " (";
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        ++lines;
        if (!line.endsWith(" \n") || !line.contains(tail) || !line.contains(" INFO  zorv.bench.log4qt "))
            ++broken;
    }
    std::printf("log4qt file: %lld lines written, %lld logged, %lld broken\n", lines, gLog4QtLines.load(), broken);
    return lines == gLog4QtLines.load() && broken == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temporary;
    gDirectory = qEnvironmentVariable("ZORV_BENCH_DIR");
    if (gDirectory.isEmpty())
        gDirectory = temporary.path();
    QDir().mkpath(gDirectory);

    setUpLog4Qt();
#ifdef ZORV_BENCH_LOG4CPLUS
    setUpLog4cplus();
#endif
#ifdef ZORV_BENCH_LOG4CXX
    setUpLog4cxx();
#endif

    if (ZORVBench::runBenchmarks(argc, argv, 3) != 0)
        return 1;
    if (qEnvironmentVariableIsSet("ZORV_BENCH_SKIP_CHECK"))
        return 0;
    return checkLog4QtFile() ? 0 : 1;
}
