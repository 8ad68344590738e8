// Copyright (c) ZORV framework developers. All rights reserved.
//
// Packing and unpacking a mixed tree of about 200 MB, beside GNU tar piped
// through bzip2 -9 and beside raw bzip2 on the same tar stream (the limit for
// one bzip2 stream). The tree is made by make_tree.py under /tmp at run time
// (ZORV_BENCH_TREE names another place). Peak memory is reported as counters.
#include "zorvcomp_compress.h"

#include "ZORVLoggerBootstrap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {
QString s_tree;
QTemporaryDir* s_work = nullptr;

QString work(const char* name)
{
    return s_work->filePath(QString::fromUtf8(name));
}

bool shell(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString quoted(const QString& path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

// Resets this process's peak RSS so that one benchmark's peak can be read.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double peakMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// CPU seconds (user and system) of this process, or of its waited-for
// children. On a shared machine they vary far less than the wall time, which
// counts what other guests take as well.
double cpuSeconds(int who)
{
    rusage ru {};
    getrusage(who, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double childrenPeakMiB()
{
    rusage ru {};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

void runTool(benchmark::State& state, const QString& command)
{
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        if (!shell(command))
            state.SkipWithError("command failed");
    }
    state.counters["cpu_s"] = (cpuSeconds(RUSAGE_CHILDREN) - cpuBefore) / double(state.iterations());
    state.counters["children_peak_MiB"] = childrenPeakMiB();
}

void BM_PackZorv(benchmark::State& state)
{
    resetPeak();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        QFile out(work("zorv.tar.bz2"));
        out.open(QIODevice::WriteOnly);
        ZORV::Compress c;
        c.compress(&out, s_tree, QStringLiteral("tree"));
        if (!c.waitForFinished())
            state.SkipWithError(qPrintable(c.lastError()));
        state.counters["archive_MiB"] = double(c.fileSizeInfo().compressedSize) / 1048576.0;
    }
    state.counters["cpu_s"] = (cpuSeconds(RUSAGE_SELF) - cpuBefore) / double(state.iterations());
    state.counters["peak_MiB"] = peakMiB();
}

void BM_PackTarPipeBzip2(benchmark::State& state)
{
    runTool(
        state, QStringLiteral("tar -cf - -C %1 . | bzip2 -9 > %2").arg(quoted(s_tree), quoted(work("tool.tar.bz2"))));
}

void BM_RawBzip2Compress(benchmark::State& state)
{
    runTool(state, QStringLiteral("bzip2 -9 -c %1 > %2").arg(quoted(work("stream.tar")), quoted(work("raw.tar.bz2"))));
}

void BM_UnpackZorv(benchmark::State& state)
{
    resetPeak();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        QDir(work("out-zorv")).removeRecursively();
        QFile in(work("zorv.tar.bz2"));
        in.open(QIODevice::ReadOnly);
        ZORV::Compress c;
        c.uncompress(&in, work("out-zorv"));
        if (!c.waitForFinished())
            state.SkipWithError(qPrintable(c.lastError()));
    }
    state.counters["cpu_s"] = (cpuSeconds(RUSAGE_SELF) - cpuBefore) / double(state.iterations());
    state.counters["peak_MiB"] = peakMiB();
}

void BM_UnpackBzip2PipeTar(benchmark::State& state)
{
    runTool(state,
        QStringLiteral("rm -rf %2 && mkdir %2 && bzip2 -dc %1 | tar -xf - -C %2")
            .arg(quoted(work("tool.tar.bz2")), quoted(work("out-tool"))));
}

void BM_RawBzip2Decompress(benchmark::State& state)
{
    runTool(state, QStringLiteral("bzip2 -dc %1 > %2").arg(quoted(work("raw.tar.bz2")), quoted(work("raw.tar"))));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);
    s_tree = qEnvironmentVariable("ZORV_BENCH_TREE");
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/zorv-bench-XXXXXX"));
    s_work = &work;
    if (s_tree.isEmpty()) {
        s_tree = work.filePath(QStringLiteral("tree"));
        std::fprintf(stderr, "generating the tree in %s\n", qPrintable(s_tree));
        if (!shell(QStringLiteral("python3 %1 %2")
                       .arg(quoted(QStringLiteral(ZORV_BENCH_SOURCE_DIR "/make_tree.py")), quoted(s_tree))))
            return 1;
    }
    // The tar stream that raw bzip2 compresses: GNU tar's, of the same tree.
    if (!shell(QStringLiteral("tar -cf %1 -C %2 .")
                   .arg(quoted(work.filePath(QStringLiteral("stream.tar"))), quoted(s_tree))))
        return 1;

    for (auto* b : { benchmark::RegisterBenchmark("PackZorv", BM_PackZorv),
             benchmark::RegisterBenchmark("PackTarPipeBzip2", BM_PackTarPipeBzip2),
             benchmark::RegisterBenchmark("RawBzip2Compress", BM_RawBzip2Compress),
             benchmark::RegisterBenchmark("UnpackZorv", BM_UnpackZorv),
             benchmark::RegisterBenchmark("UnpackBzip2PipeTar", BM_UnpackBzip2PipeTar),
             benchmark::RegisterBenchmark("RawBzip2Decompress", BM_RawBzip2Decompress) })
        b->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
