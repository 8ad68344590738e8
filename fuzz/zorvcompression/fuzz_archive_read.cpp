// Copyright (c) ZORV framework developers. All rights reserved.
//
// libFuzzer target: reads an archive (bzip2 stream holding a tar stream) with
// the two stream layers, then hands it to the unpack jobs of ZORV::Compress,
// into memory and into a fresh directory. A leading byte chooses whether the
// input is taken as a bzip2 stream or as a bare tar stream (which gets a bzip2
// stream made here for the jobs), so the tar reader is reached without a
// valid bzip2 stream in front.
//
// Besides crashes and sanitizer reports, it stops on a job that ends well
// where the layers read something else: the job into memory must hold exactly
// the entries read here, and the job into a directory may only end well where
// the job into memory does (it refuses more, never less).
#include "ZORVLoggerBootstrap.h"
#include "zorvcomp_bzip2iodevice.h"
#include "zorvcomp_compress.h"
#include "zorvcomp_tarfilter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {
// What the layers may read before the jobs are left out: the job into a
// directory writes all of it to disk, and a few bytes of bzip2 stand for
// gigabytes. Decompression bombs are not what this target looks for.
constexpr qint64 s_maxReadForJobs = 1 << 20;

ZORV::Compress* s_compress = nullptr;

struct Read
{
    QVector<ZORV::Compress::FileInformations> entries; // as the job into memory gives them
    bool bClean = false; // the tar stream ended without an error
    qint64 total = 0; // names, data and a share for each entry
};

// Of what the jobs take for an entry beyond its name and data, at least this
// much: more than the job into memory counts, so that it never refuses where
// the job into a directory does not.
constexpr qint64 s_entryShare = 512;

Read readWithLayers(const QByteArray& bytes, bool bCompressed)
{
    Read result;
    QByteArray copy = bytes;
    QBuffer raw(&copy);
    raw.open(QIODevice::ReadOnly);
    std::optional<BZip2IODevice> bz;
    QIODevice* source = &raw;
    if (bCompressed) {
        bz.emplace(&raw, 9);
        // Small buffers: more runs per second, the piece loops turn more
        // often, and the jobs (with the default sizes) read the same.
        bz->setBufferSize(4096);
        if (!bz->open(QIODevice::ReadOnly))
            return result;
        source = &*bz;
    }
    TarFilter tar(source, {});
    tar.setBufferSize(1024);
    TarFilter::FileInformations fi;
    while (tar.getData(fi)) {
        // Counted before the data is read: a few bytes of bzip2 may stand
        // for gigabytes of it.
        const bool bIsDir = fi.fileType == TarFilter::directory;
        result.total += s_entryShare + 2 * qint64(fi.fileName.size()) + (bIsDir ? 0 : fi.fileSize);
        if (result.total > s_maxReadForJobs)
            return result;
        ZORV::Compress::FileInformations entry;
        entry.outputFileName = bIsDir ? fi.fileName + QLatin1Char('/') : fi.fileName;
        if (!bIsDir) {
            QBuffer out(&entry.fileData);
            out.open(QIODevice::WriteOnly);
            if (!tar.getData(&out))
                return result;
            if (entry.fileData.size() != fi.fileSize)
                __builtin_trap();
        }
        entry.bAbsInputPath = entry.outputFileName.startsWith(QLatin1Char('/'));
        result.entries.append(entry);
    }
    result.bClean = !tar.error();
    return result;
}

QByteArray withBzip2(const QByteArray& tar)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    BZip2IODevice bz(&out, 1); // the smallest block: the jobs' reader allocates less
    bz.open(QIODevice::WriteOnly);
    bz.write(tar);
    bz.close();
    return bytes;
}

bool sameEntries(const QVector<ZORV::Compress::FileInformations>& a, const QVector<ZORV::Compress::FileInformations>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].outputFileName != b[i].outputFileName || a[i].fileData != b[i].fileData
            || a[i].bAbsInputPath != b[i].bAbsInputPath || !a[i].inputFileName.isEmpty())
            return false;
    }
    return true;
}

template <typename Start> bool runJob(QByteArray archive, Start start)
{
    QBuffer in(&archive);
    in.open(QIODevice::ReadOnly);
    start(&in);
    const bool bOk = s_compress->waitForFinished();
    // Relays finished() and deletes the job's watcher.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return bOk;
}

void dropMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The job's timer and watchers want an application object; the root
    // logger comes once per process, with the built-in console configuration.
    static QCoreApplication app(*argc, *argv);
    // The jobs log their failures, and success() its outcome, at Error to
    // standard output; libFuzzer reports on standard error. The heartbeat
    // and the destructor write Qt warnings.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) {
        ::dup2(devNull, STDOUT_FILENO);
        ::close(devNull);
    }
    qInstallMessageHandler(dropMessage);
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);
    s_compress = new ZORV::Compress;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool bCompressed = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const Read read = readWithLayers(bytes, bCompressed);
    if (read.total > s_maxReadForJobs)
        return 0;

    const QByteArray archive = bCompressed ? bytes : withBzip2(bytes);
    const bool bIntoMemory = runJob(archive, [](QIODevice* in) { s_compress->uncompress(in); });
    if (bIntoMemory && (!read.bClean || !sameEntries(s_compress->uncompressedFiles(), read.entries)))
        __builtin_trap();

    QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QString outDir = dir.filePath(QStringLiteral("out"));
    const bool bIntoDirectory = runJob(archive, [&outDir](QIODevice* in) { s_compress->uncompress(in, outDir); });
    if (bIntoDirectory && !bIntoMemory)
        __builtin_trap();
    return 0;
}
