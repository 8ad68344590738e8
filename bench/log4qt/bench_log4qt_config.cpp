// Copyright (c) ZORV framework developers. All rights reserved.
//
// Costs that must follow what exists, not what is configured:
// - BM_RollOver/<MaxBackupIndex>: 40 lines of 100 bytes into a rolling file
//   of at most 100 bytes, so 39 roll-overs, from an empty directory. With a
//   maximum of 40 or more every case ends with the same 39 backups, so the
//   times of 40, 1,000,000 and INT_MAX must be alike; 3 keeps 3 backups.
// - BM_ConfigureAppenders/<N>: configuring from a properties file that
//   defines N console appenders (class, layout, pattern, target, threshold)
//   used by the root logger; 4,000 must take about 4 times 1,000.
//
// Files go to a fresh directory under $ZORV_BENCH_DIR (default: the temporary
// directory). Run: bench_log4qt_config [--benchmark_min_time=1] ; compare the
// medians.

#include <log4qt/helpers/configuratorhelper.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>
#include <log4qt/propertyconfigurator.h>
#include <log4qt/rollingfileappender.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "benchmain.h"

#include <cstdio>
#include <limits>

namespace {

QString gDirectory;

void BM_RollOver(benchmark::State& state)
{
    const int maxBackupIndex = int(state.range(0));
    const QString message = QStringLiteral("x").repeated(99); // a line of 100 bytes
    Log4Qt::Logger* logger = Log4Qt::LogManager::logger(QStringLiteral("zorv.bench.rolling"));
    logger->setAdditivity(false);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString directory = gDirectory + QStringLiteral("/roll-%1-%2").arg(maxBackupIndex).arg(round++);
        QDir().mkpath(directory);
        auto* appender = new Log4Qt::RollingFileAppender(
            Log4Qt::LayoutSharedPtr(new Log4Qt::PatternLayout(QStringLiteral("%m%n"))), directory + "/app.log", false);
        appender->setMaximumFileSize(100);
        appender->setMaxBackupIndex(maxBackupIndex);
        appender->activateOptions();
        const Log4Qt::AppenderSharedPtr shared(appender);
        logger->addAppender(shared);
        state.ResumeTiming();

        for (int line = 0; line < 40; ++line)
            logger->log(Log4Qt::Level::INFO_INT, message);

        state.PauseTiming();
        logger->removeAllAppenders();
        appender->close();
        const bool kept = QFile::exists(directory + QStringLiteral("/app.log.%1").arg(qMin(maxBackupIndex, 39)));
        QDir(directory).removeRecursively();
        if (!kept) {
            state.SkipWithError("the expected oldest backup is missing");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_RollOver)
    ->Arg(3)
    ->Arg(40)
    ->Arg(1000000)
    ->Arg(std::numeric_limits<int>::max())
    ->Unit(benchmark::kMillisecond);

QString writeAppendersFile(int count)
{
    const QString fileName = gDirectory + QStringLiteral("/appenders-%1.properties").arg(count);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QByteArray root = "log4j.reset=true\nlog4j.rootLogger=FATAL";
    QByteArray definitions;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "A" + QByteArray::number(i);
        root += ", " + name;
        const QByteArray key = "log4j.appender." + name;
        definitions += key + "=org.apache.log4j.ConsoleAppender\n" + key + ".Target=System.err\n" + key
            + ".Threshold=FATAL\n" + key + ".layout=org.apache.log4j.PatternLayout\n" + key
            + ".layout.ConversionPattern=%d %-5p %c %m%n\n";
    }
    file.write(root + "\n" + definitions);
    return file.error() == QFileDevice::NoError ? fileName : QString();
}

void BM_ConfigureAppenders(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QString fileName = writeAppendersFile(count);
    for (auto _ : state) {
        if (!Log4Qt::PropertyConfigurator::configure(fileName)
            || Log4Qt::LogManager::rootLogger()->appenders().size() != count) {
            state.SkipWithError("the configuration failed");
            break;
        }
    }
    Log4Qt::LogManager::resetConfiguration();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ConfigureAppenders)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const QString base = qEnvironmentVariable("ZORV_BENCH_DIR", QDir::tempPath());
    QDir().mkpath(base);
    const QTemporaryDir directory(base + QStringLiteral("/bench_log4qt_config-XXXXXX"));
    gDirectory = directory.path();
    return ZORVBench::runBenchmarks(argc, argv, 3);
}
