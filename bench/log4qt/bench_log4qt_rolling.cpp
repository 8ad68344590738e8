// Copyright (c) ZORV framework developers. All rights reserved.
//
// The rolling file appender on its own: lines per second into a rolling file
// (64 MiB, one backup, so it rolls over now and then) with ImmediateFlush off
// (buffered) and on (immediate), from one and from four threads; and the
// time that fork() takes in a process whose eight threads log into such a
// file meanwhile (the parent's side of the call: the fork handlers and the
// copy of the process). Files go to $ZORV_BENCH_DIR (default: a fresh
// directory under the temporary directory). To compare two builds, run both
// binaries one after the other on the same machine.
//
// Run: bench_log4qt_rolling [--benchmark_min_time=2] ; compare the medians of
// items_per_second (lines of all threads) and of the fork's real time.

#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>
#include <log4qt/rollingfileappender.h>

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "benchmain.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kPattern = "%d %-5p %c |#| %m (%.50F:%L) %n";
const char* const kMessage = "The quick brown fox jumps over the lazy dog: processing request 4711 of client 42";

QString gDirectory;
Log4Qt::Logger* gLoggers[2] = { nullptr, nullptr }; // buffered, immediate

void setUp(int immediate)
{
    Log4Qt::LayoutSharedPtr layout(new Log4Qt::PatternLayout(QString::fromLatin1(kPattern)));
    const QString fileName
        = gDirectory + (immediate ? QStringLiteral("/immediate.log") : QStringLiteral("/buffered.log"));
    auto* appender = new Log4Qt::RollingFileAppender(layout, fileName, false);
    appender->setMaximumFileSize(64 * 1024 * 1024);
    appender->setMaxBackupIndex(1);
    appender->setImmediateFlush(immediate != 0);
    appender->activateOptions();
    Log4Qt::Logger* logger
        = Log4Qt::LogManager::logger(immediate ? QStringLiteral("bench.immediate") : QStringLiteral("bench.buffered"));
    logger->setAdditivity(false);
    logger->setLevel(Log4Qt::Level::DEBUG_INT);
    logger->addAppender(Log4Qt::AppenderSharedPtr(appender));
    gLoggers[immediate] = logger;
}

void logLine(int immediate, const QString& message)
{
    gLoggers[immediate]->logWithLocation(Log4Qt::Level::INFO_INT, __FILE__, __LINE__, Q_FUNC_INFO, message);
}

// range(0): 1 for ImmediateFlush.
void BM_Rolling(benchmark::State& state)
{
    const int immediate = int(state.range(0));
    const QString message = QString::fromLatin1(kMessage);
    for (auto _ : state)
        logLine(immediate, message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rolling)->ArgName("immediate")->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();

// range(0): 1 when the eight threads log with ImmediateFlush.
void BM_ForkWhileEightThreadsLog(benchmark::State& state)
{
    const int immediate = int(state.range(0));
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&stop, immediate] {
            const QString message = QString::fromLatin1(kMessage);
            while (!stop.load(std::memory_order_relaxed))
                logLine(immediate, message);
        });
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (pid < 0) {
            state.SkipWithError("fork failed");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
}
BENCHMARK(BM_ForkWhileEightThreadsLog)->ArgName("immediate")->Arg(0)->Arg(1)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temporary;
    gDirectory = qEnvironmentVariable("ZORV_BENCH_DIR");
    if (gDirectory.isEmpty())
        gDirectory = temporary.path();
    QDir().mkpath(gDirectory);
    setUp(0);
    setUp(1);
    const int result = ZORVBench::runBenchmarks(argc, argv, 3);
    Log4Qt::LogManager::resetConfiguration();
    return result;
}
