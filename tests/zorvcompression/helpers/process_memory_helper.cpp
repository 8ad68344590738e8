// Copyright (c) ZORV framework developers. All rights reserved.
//
// Child process for the test of the memory that packing into a process
// takes: writes a file of random bytes (the size in MiB is the only argument)
// and packs it into a process that reads everything; beforehand 4 MiB of them
// into /dev/null as a file, to show what a pack job takes anyway (the bzip2
// layer and the buffers).
// Prints "ok", the growth of the peak resident set (VmHWM over the VmRSS
// before) of each job in KiB, on one line; or "failed: " and the reason.
#include "zorvcomp_compress.h"

#include "ZORVLoggerBootstrap.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {
qint64 statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The growth of the peak resident set while @p job runs, in KiB; -1 when the
// peak cannot be reset.
qint64 peakGrowthKiB(ZORV::Compress& c, QIODevice* out, const QString& dir, const QString& file)
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        return -1;
    clearRefs.close();
    const qint64 before = statusKiB("VmRSS:");
    c.compress(out, dir, { ZORV::Compress::FileInformations(file, false) }, {}, QString());
    if (!c.waitForFinished())
        return -1;
    return statusKiB("VmHWM:") - before;
}

bool writeRandomFile(const QString& path, qint64 mib)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator gen(7);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < mib; ++i) {
        gen.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        if (f.write(chunk) != chunk.size())
            return false;
    }
    return f.flush();
}

int failed(const QString& reason)
{
    std::printf("failed: %s\n", reason.toUtf8().constData());
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <MiB of data>\n", argv[0]);
        return 2;
    }
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);
    QTemporaryDir tmp;
    // What a job takes beside the archive does not grow with the data: a few
    // bzip2 blocks show it.
    const QString reference = QStringLiteral("reference.bin");
    const QString file = QStringLiteral("data.bin");
    if (!writeRandomFile(tmp.filePath(reference), 4)
        || !writeRandomFile(tmp.filePath(file), QByteArray(argv[1]).toLongLong()))
        return failed(QStringLiteral("cannot write the data"));

    ZORV::Compress c;
    QFile devNull(QStringLiteral("/dev/null"));
    if (!devNull.open(QIODevice::WriteOnly))
        return failed(QStringLiteral("cannot open /dev/null"));
    const qint64 intoFile = peakGrowthKiB(c, &devNull, tmp.path(), reference);

    QProcess sink;
    sink.setStandardOutputFile(QProcess::nullDevice());
    sink.start(QStringLiteral("cat"));
    if (!sink.waitForStarted())
        return failed(QStringLiteral("cat did not start"));
    sink.moveToThread(nullptr);
    const qint64 intoProcess = peakGrowthKiB(c, &sink, tmp.path(), file);
    if (intoFile < 0 || intoProcess < 0)
        return failed(c.lastError().isEmpty() ? QStringLiteral("no peak") : c.lastError());
    sink.closeWriteChannel();
    sink.waitForFinished();
    std::printf("ok %lld %lld\n", intoFile, intoProcess);
    return 0;
}
