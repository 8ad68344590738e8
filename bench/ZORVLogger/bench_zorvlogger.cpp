// Copyright (c) ZORV framework developers. All rights reserved.
//
// The cost of a logging statement: disabled (the level test alone), and
// enabled through the whole path into a rolling log file, on one and four
// threads; log4cplus and log4cxx write the same lines with their own stream
// macros into their own rolling files when they are built in. Five
// repetitions in random order by default; compare the medians.
#include "IZORVLogger.h"
#include "ZORVLoggerBootstrap.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "benchmain.h"

#include <cstdio>

#ifdef ZORV_BENCH_WITH_LOG4CPLUS
#include <log4cplus/configurator.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#endif

#ifdef ZORV_BENCH_WITH_LOG4CXX
#include <log4cxx/helpers/properties.h>
#include <log4cxx/logger.h>
#include <log4cxx/propertyconfigurator.h>
#endif

namespace {

// Directory set by main before configure runs. configure builds the properties file and every log
// file path from it.
QString g_dir;
// Counts calls of costly(). BM_Zorv_Disabled expects it to still be zero after its loop, so
// evaluated arguments turn into a skipped case instead of a hidden extra cost.
int g_sideEffect = 0;

// An argument that a disabled statement must never evaluate.
int costly()
{
    // Increments instead of returning a constant, so each call leaves a trace that can be tested
    // after the timed loop.
    return ++g_sideEffect;
}

// Each benchmark calls this once, before its timed loop, so the lookup through the root logger
// created in configure is not part of the measured cost.
ZORV::IZORVLogger& zorvLogger(const char* name)
{
    return ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger(name);
}

void BM_Zorv_Disabled(benchmark::State& state)
{
    // "Bench.Quiet" gets no level of its own in configure, so it takes the root's WARN and a DEBUG
    // statement fails the level test.
    ZORV::IZORVLogger& logger = zorvLogger("Bench.Quiet");
    for (auto _ : state)
        ZORV_LOG_DEBUG(logger) << "value " << costly();
    // Tested after the loop so that the check adds nothing to the timed iterations.
    if (g_sideEffect != 0)
        state.SkipWithError("a disabled statement evaluated its arguments");
}
BENCHMARK(BM_Zorv_Disabled);

void BM_Zorv_Enabled(benchmark::State& state)
{
    // configure sets "Bench.Loud" to INFO, so every INFO statement passes the level test and is
    // written to the rolling file.
    ZORV::IZORVLogger& logger = zorvLogger("Bench.Loud");
    // Local to each thread's call, so with four threads each counts 1, 2, 3… on its own, and the
    // thread index tells their lines apart.
    int i = 0;
    for (auto _ : state)
        ZORV_LOG_INFO(logger) << "message number " << ++i << " from thread " << state.thread_index();
    // One line per iteration, so items_per_second reads as lines per second.
    state.SetItemsProcessed(state.iterations());
}
// UseRealTime measures wall time, so the four threads waiting on each other show in the result
// instead of being hidden by per-thread CPU time.
BENCHMARK(BM_Zorv_Enabled)->Threads(1)->Threads(4)->UseRealTime();

#ifdef ZORV_BENCH_WITH_LOG4CPLUS
void BM_Log4cplus_Disabled(benchmark::State& state)
{
    // Uses the same logger names as the ZORV cases, so configure gives log4cplus the same WARN and
    // INFO split.
    log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("Bench.Quiet"));
    for (auto _ : state)
        LOG4CPLUS_DEBUG(logger, "value " << costly());
}
BENCHMARK(BM_Log4cplus_Disabled);

void BM_Log4cplus_Enabled(benchmark::State& state)
{
    log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("Bench.Loud"));
    int i = 0;
    for (auto _ : state)
        LOG4CPLUS_INFO(logger, "message number " << ++i << " from thread " << state.thread_index());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Log4cplus_Enabled)->Threads(1)->Threads(4)->UseRealTime();
#endif

#ifdef ZORV_BENCH_WITH_LOG4CXX
void BM_Log4cxx_Disabled(benchmark::State& state)
{
    log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("Bench.Quiet");
    for (auto _ : state)
        LOG4CXX_DEBUG(logger, "value " << costly());
}
BENCHMARK(BM_Log4cxx_Disabled);

void BM_Log4cxx_Enabled(benchmark::State& state)
{
    log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("Bench.Loud");
    int i = 0;
    for (auto _ : state)
        LOG4CXX_INFO(logger, "message number " << ++i << " from thread " << state.thread_index());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Log4cxx_Enabled)->Threads(1)->Threads(4)->UseRealTime();
#endif

// Succeeds only if the file opens and the whole content is written. A short write counts as
// failure.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Same shape for all three: root at WARN, "Bench.Loud" at INFO, one rolling
// file of up to 50 MB with one backup, "date level logger - message" lines.
bool configure()
{
    // UTF-8 bytes of the directory. All three configurations use them to build their file paths,
    // e.g. "<dir>/zorv.log".
    const QByteArray dir = g_dir.toUtf8();
    const QByteArray props = "log4j.rootLogger=WARN, R\n"
                             "log4j.logger.Bench.Loud=INFO\n"
                             "log4j.appender.R=Kyb::RollingFileAppender\n"
                             "log4j.appender.R.File="
        + dir
        + "/zorv.log\n"
          "log4j.appender.R.MaxFileSize=50MB\n"
          "log4j.appender.R.MaxBackupIndex=1\n"
          "log4j.appender.R.layout=org.apache.log4j.PatternLayout\n"
          "log4j.appender.R.layout.ConversionPattern=%d %-5p %c - %m%n\n";
    const QString propsPath = g_dir + QStringLiteral("/zorv.props");
    if (!writeFile(propsPath, props))
        return false;
    // Must run before any benchmark calls zorvLogger, which reaches its loggers through the root
    // logger created here from the file just written.
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(propsPath, false, QString(), false);

#ifdef ZORV_BENCH_WITH_LOG4CPLUS
    {
        // The same keys under the log4cplus prefix, handed over in memory instead of through a
        // file.
        log4cplus::helpers::Properties p;
        p.setProperty(LOG4CPLUS_TEXT("log4cplus.rootLogger"), LOG4CPLUS_TEXT("WARN, R"));
        p.setProperty(LOG4CPLUS_TEXT("log4cplus.logger.Bench.Loud"), LOG4CPLUS_TEXT("INFO"));
        p.setProperty(LOG4CPLUS_TEXT("log4cplus.appender.R"), LOG4CPLUS_TEXT("log4cplus::RollingFileAppender"));
        p.setProperty(LOG4CPLUS_TEXT("log4cplus.appender.R.File"), QByteArray(dir + "/log4cplus.log").toStdString());
        p.setProperty(LOG4CPLUS_TEXT("log4cplus.appender.R.MaxFileSize"), LOG4CPLUS_TEXT("50MB"));
        p.setProperty(LOG4CPLUS_TEXT("log4cplus.appender.R.MaxBackupIndex"), LOG4CPLUS_TEXT("1"));
        p.setProperty(LOG4CPLUS_TEXT("log4cplus.appender.R.layout"), LOG4CPLUS_TEXT("log4cplus::PatternLayout"));
        p.setProperty(LOG4CPLUS_TEXT("log4cplus.appender.R.layout.ConversionPattern"),
            LOG4CPLUS_TEXT("%D{%Y-%m-%d %H:%M:%S.%q} %-5p %c - %m%n"));
        log4cplus::PropertyConfigurator configurator(p);
        configurator.configure();
    }
#endif

#ifdef ZORV_BENCH_WITH_LOG4CXX
    {
        // log4cxx takes the log4j keys as they are, so only the appender class and the File path
        // differ from the ZORV properties.
        log4cxx::helpers::Properties p;
        p.setProperty(LOG4CXX_STR("log4j.rootLogger"), LOG4CXX_STR("WARN, R"));
        p.setProperty(LOG4CXX_STR("log4j.logger.Bench.Loud"), LOG4CXX_STR("INFO"));
        p.setProperty(LOG4CXX_STR("log4j.appender.R"), LOG4CXX_STR("org.apache.log4j.RollingFileAppender"));
        p.setProperty(LOG4CXX_STR("log4j.appender.R.File"), QByteArray(dir + "/log4cxx.log").toStdString());
        p.setProperty(LOG4CXX_STR("log4j.appender.R.MaxFileSize"), LOG4CXX_STR("50MB"));
        p.setProperty(LOG4CXX_STR("log4j.appender.R.MaxBackupIndex"), LOG4CXX_STR("1"));
        p.setProperty(LOG4CXX_STR("log4j.appender.R.layout"), LOG4CXX_STR("org.apache.log4j.PatternLayout"));
        p.setProperty(LOG4CXX_STR("log4j.appender.R.layout.ConversionPattern"), LOG4CXX_STR("%d %-5p %c - %m%n"));
        log4cxx::PropertyConfigurator::configure(p);
    }
#endif
    return true;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef ZORV_BENCH_WITH_LOG4CPLUS
    // Declared first in main, so it is destroyed last and log4cplus stays initialised until the
    // benchmarks, app and dir are gone.
    log4cplus::Initializer log4cplusInitializer;
#endif
    QCoreApplication app(argc, argv);
    // QTemporaryDir removes the directory and the log files in it when dir goes out of scope at
    // the end of main.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    g_dir = dir.path();
    if (!configure()) {
        std::fputs("cannot write the benchmark configuration\n", stderr);
        return 1;
    }
    // Passes five as the default number of repetitions. A --benchmark_repetitions option on the
    // command line replaces the defaults.
    return ZORVBench::runBenchmarks(argc, argv, 5);
}
