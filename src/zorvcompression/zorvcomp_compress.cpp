// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvcomp_compress.h"

#include "IZORVLogger.h"
#include "ZORVLoggerBootstrap.h"
#include "zorvcomp_bzip2iodevice.h"
#include "zorvcomp_guards_p.h"
#include "zorvcomp_names_p.h"
#include "zorvcomp_tarfilter.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <utility>

#include <unistd.h>

#include <cerrno>

namespace ZORV {

namespace {
// A single wait of a pack job on its device; between two, the job looks for
// an abort.
constexpr int s_waitSliceMs = 100;

// Sockets and processes keep written bytes in a buffer of their own, which
// only a wait writes out, as no event loop runs in the pool thread: beyond this
// much a pack job waits, so that its memory stays flat in the archive's size.
constexpr qint64 s_maxPendingOutput = qint64(4) << 20;

// What one entry held in memory costs beyond its data and its name: the record
// in the list (which holds up to as much room again while it grows) and the
// allocation headers of the name and the data.
constexpr qint64 s_heldEntryCost = 2 * qint64(sizeof(Compress::FileInformations)) + 64;
} // namespace

using Internal::ArchiveFile;
using Internal::canonicalPath;
using Internal::escapedName;
using Internal::listingFailure;
using Internal::OutputFile;
using Internal::prepareDevice;
using Internal::resolveSourceDirectory;
using Internal::SourceDirectory;
using Internal::ThreadlessDevice;

Compress::Compress(QObject* parent)
    : QObject(parent)
    , mLogger(ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger("zorvcompress"))
{
    ZORV_LOG_DEBUG(mLogger) << "c_tor";
    auto* timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &Compress::heartbeat);
    timer->start();
}

Compress::~Compress()
{
    qWarning("## COMPRESS DTOR!!!!");
    ZORV_LOG_DEBUG(mLogger) << "~";
    abort();
    m_future.waitForFinished();
    ZORV_LOG_DEBUG(mLogger) << "~ finished";
    // Watchers whose finished() was not relayed yet go now, while the members
    // their handlers log through still exist.
    const auto watchers = findChildren<QFutureWatcher<bool>*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(watchers);
}

void Compress::heartbeat()
{
    qWarning("still alive ...");
}

void Compress::compress(QIODevice* out, const QString& sourceDir, const QString& destRootDir)
{
    ZORV_LOG_DEBUG(mLogger) << "compress #1 source dir: " << sourceDir << ", destRootDir: " << destRootDir;
    reset();
    // Names in the archive are the listed paths less the source directory's,
    // which only works for an absolute, clean one. It is the directory that
    // the system means: "lex/link/.." is the parent of the link's target, not
    // "lex".
    const SourceDirectory source = resolveSourceDirectory(sourceDir);
    QString failure = source.failure;
    // An archive written into its own tree would hold a partial copy of
    // itself; as GNU tar does, the listing leaves its file out.
    const ArchiveFile archive(out);
    QVector<FileInformations> inFiles;
    if (failure.isEmpty() && source.bExists)
        inFiles = directoryFileList(source.path, true, archive, &failure);
    if (!failure.isEmpty()) {
        // A device given without thread comes back as from every other job.
        startFailedJob(out, failure);
        return;
    }
    const int len = int(source.path.size()) + (source.path.endsWith(QLatin1Char('/')) ? 0 : 1);
    for (FileInformations& fi : inFiles) {
        fi.inputFileName = fi.inputFileName.mid(len);
        fi.bAbsInputPath = false;
        ZORV_LOG_DEBUG(mLogger) << "fi: ifm = " << fi.inputFileName << ", abs = " << fi.bAbsInputPath;
    }
    ZORV_LOG_DEBUG(mLogger) << "FI list size: " << inFiles.size();
    compress(out, source.path, inFiles, QVector<FileInformations>(), destRootDir);
}

void Compress::compress(QIODevice* out, const QString& filesRootDir, const QVector<FileInformations>& files,
    const QVector<FileInformations>& memFiles, const QString& destRootDir)
{
    ZORV_LOG_DEBUG(mLogger) << "compress #2";
    reset();
    startJob(out, [this, out, filesRootDir, files, memFiles, destRootDir]() {
        return _compress(out, filesRootDir, files, memFiles, destRootDir);
    });
}

void Compress::uncompress(QIODevice* in, const QString& outDir)
{
    ZORV_LOG_DEBUG(mLogger) << "uncompress #1";
    reset();
    startJob(in, [this, in, outDir]() { return _uncompressDirectory(in, outDir); });
}

void Compress::uncompress(QIODevice* in)
{
    ZORV_LOG_DEBUG(mLogger) << "uncompress #2!";
    reset();
    startJob(in, [this, in]() { return _uncompressBuffer(in); });
}

void Compress::startJob(QIODevice* device, const std::function<bool()>& job)
{
    // A device tied to a thread can only be taken from that thread, before
    // the job runs; one that cannot be taken is never used.
    const QString refusal = prepareDevice(device);
    if (!refusal.isEmpty())
        startFailedJob(nullptr, refusal);
    else
        setupFutureWatcher(QtConcurrent::run(QThreadPool::globalInstance(), job));
}

void Compress::startFailedJob(QIODevice* device, const QString& failure)
{
    // Found before the job, the failure is still its outcome, with finished()
    // like every other.
    setupFutureWatcher(QtConcurrent::run(QThreadPool::globalInstance(), [this, device, failure]() {
        const ThreadlessDevice handedBack(device, thread());
        return checkPoint() ? stopForAbort() : fail(failure);
    }));
}

QVector<Compress::FileInformations> Compress::directoryFileList(
    const QString& dir, bool recursive, const ArchiveFile& archive, QString* failure)
{
    QSet<QByteArray> ancestors;
    return directoryFileList(dir, recursive, archive, ancestors, failure);
}

QVector<Compress::FileInformations> Compress::directoryFileList(
    const QString& dir, bool recursive, const ArchiveFile& archive, QSet<QByteArray>& ancestors, QString* failure)
{
    ZORV_LOG_DEBUG(mLogger) << "directoryFileList";
    QVector<FileInformations> result;
    const QDir d(dir);
    // Links to directories are followed; one that leads back to a directory
    // being listed would recurse forever, so that directory is not entered again.
    const QByteArray canonical = canonicalPath(dir);
    if (!canonical.isEmpty()) {
        if (ancestors.contains(canonical))
            return result;
        ancestors.insert(canonical);
    }
    if (d.exists()) {
        ZORV_LOG_DEBUG(mLogger) << "exists";
        QStringList archiveNames;
        // What QDir shows of Qt's resources is all there is: nothing to miss,
        // and no archive can be written there.
        if (QFileInfo(dir).isNativePath())
            *failure = listingFailure(dir, archive, &archiveNames);
        if (!failure->isEmpty())
            return result;
        // Names are joined to the directory as text: QFileInfo and QDir read
        // one that begins with ':' as a path of Qt's resources. The directory
        // stays as it is given, absolute and clean or relative to a working
        // directory whose path is no UTF-8.
        const QString prefix = dir.endsWith(QLatin1Char('/')) ? dir : QString(dir + QLatin1Char('/'));
        const QStringList entries = d.entryList(QDir::Files, QDir::NoSort);
        for (const QString& entry : entries) {
            const QString path = prefix + entry;
            if (archiveNames.contains(entry)) {
                ZORV_LOG_WARNING(mLogger) << "File " << path << " is the archive; not packed";
                continue;
            }
            result.append(FileInformations(path, true));
        }
    }
    if (recursive) {
        ZORV_LOG_DEBUG(mLogger) << "recursive";
        const QStringList entries = d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString& entry : entries) {
            result.append(directoryFileList(dir + QLatin1Char('/') + entry, true, archive, ancestors, failure));
            if (!failure->isEmpty())
                return result;
        }
    }
    if (!canonical.isEmpty())
        ancestors.remove(canonical);
    ZORV_LOG_DEBUG(mLogger) << "done";
    return result;
}

void Compress::setupFutureWatcher(const QFuture<bool>& future)
{
    ZORV_LOG_DEBUG(mLogger) << "setupFutureWatcher";
    m_future = future;
    auto* fw = new QFutureWatcher<bool>(this);
    connect(fw, &QObject::destroyed, this, [this]() { ZORV_LOG_DEBUG(mLogger) << "Future Watcher destroyed"; });
    connect(fw, &QFutureWatcher<bool>::finished, this, &Compress::finished);
    connect(fw, &QFutureWatcher<bool>::finished, fw, &QObject::deleteLater);
    connect(fw, &QFutureWatcher<bool>::finished, fw,
        [this]() { ZORV_LOG_DEBUG(mLogger) << "Future Watcher about to be deleted"; });
    fw->setFuture(m_future);
}

void Compress::abort()
{
    ZORV_LOG_DEBUG(mLogger) << "ABORT";
    // Set under the lock that registration holds too: either a layer is
    // registered already and is told here, or registration sees the flag.
    QMutexLocker lock(&m_mutex);
    m_abort.storeRelease(1);
    m_lastError = tr("Aborted");
    if (m_tarFilter) {
        ZORV_LOG_DEBUG(mLogger) << "aborting tar";
        m_tarFilter->abort();
    }
    if (m_bzip2) {
        ZORV_LOG_DEBUG(mLogger) << "aborting bzip";
        m_bzip2->abort();
    }
}

void Compress::reset()
{
    ZORV_LOG_DEBUG(mLogger) << "reset";
    m_uncompressedFiles.clear();
    {
        QMutexLocker lock(&m_mutex);
        m_lastError.clear();
    }
    m_c_sizeInfo.realSize = 0;
    m_c_sizeInfo.compressedSize = 0;
    m_success = false;
}

bool Compress::success() const
{
    const bool bFinished = m_future.isFinished();
    const bool bNotCanceled = !m_future.isCanceled();
    const bool bSuccess = m_success;
    const bool result = bFinished && bNotCanceled && bSuccess;
    ZORV_LOG_ERROR(mLogger) << "success? " << result;
    ZORV_LOG_ERROR(mLogger) << "success details: "
                            << "success m_future.isFinished() = " << bFinished
                            << " !m_future.isCanceled() = " << bNotCanceled << " m_success = " << bSuccess;
    return result;
}

bool Compress::waitForFinished()
{
    ZORV_LOG_DEBUG(mLogger) << "waitForFinished...";
    m_future.waitForFinished();
    ZORV_LOG_DEBUG(mLogger) << "waitForFinished... done!";
    return success();
}

QString Compress::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

Compress::FileSizeInfo Compress::fileSizeInfo() const
{
    return m_c_sizeInfo;
}

QVector<Compress::FileInformations> Compress::uncompressedFiles() const
{
    return m_uncompressedFiles;
}

bool Compress::checkPoint() const
{
    return m_abort.loadAcquire() != 0;
}

bool Compress::stopForAbort()
{
    QMutexLocker lock(&m_mutex);
    // reset() clears the text of an abort that came before this job.
    m_lastError = tr("Aborted");
    return false;
}

bool Compress::fail(const QString& text)
{
    {
        QMutexLocker lock(&m_mutex);
        // Whichever layer noticed an abort first fails with a text of its own
        // or none (the tar layer's "Could not write" when the aborted bzip2
        // layer takes nothing): the job failed because of the abort. The
        // request is set before any layer is told, so it is seen here.
        if (m_abort.loadAcquire() != 0) {
            m_lastError = tr("Aborted");
            return false;
        }
        m_lastError = text;
    }
    ZORV_LOG_ERROR(mLogger) << "compress failed: " << text;
    return false;
}

bool Compress::endOfArchive(const TarFilter& tf, const BZip2IODevice& bzip2)
{
    // The entry loop also ends on a damaged header, a failed read or an abort
    // that reached the tar layer; only the clean end of the tar stream is a
    // success.
    if (checkPoint())
        return stopForAbort();
    if (!tf.error())
        return true;
    if (!bzip2.failed())
        return fail(tf.lastError());
    return fail(tf.lastError() + QStringLiteral(" (") + bzip2.errorString() + QLatin1Char(')'));
}

void Compress::registerLayers(BZip2IODevice* bzip2, TarFilter* tarFilter)
{
    QMutexLocker lock(&m_mutex);
    m_bzip2 = bzip2;
    m_tarFilter = tarFilter;
    // An abort that came before (this job included) reaches new layers at once.
    if (m_abort.loadAcquire() != 0) {
        if (bzip2)
            bzip2->abort();
        if (tarFilter)
            tarFilter->abort();
    }
}

bool Compress::leaveAbortableState()
{
    QMutexLocker lock(&m_mutex);
    if (m_abort.loadAcquire() != 0)
        return false;
    m_bzip2 = nullptr;
    m_tarFilter = nullptr;
    return true;
}

bool Compress::flushOutput(QIODevice* output)
{
    if (auto* file = qobject_cast<QFileDevice*>(output))
        return file->flush() || fail(tr("Error flushing the archive device (%1)").arg(output->errorString()));
    return drainOutput(output, 0);
}

bool Compress::drainOutput(QIODevice* output, qint64 keep)
{
    // A peer that stops reading keeps the bytes in the device: the wait goes
    // in slices, so that an abort (the destructor's too) ends it. A wait that
    // gives up well before its time is a failure of the device; one that
    // timed out is not.
    while (output->bytesToWrite() > keep) {
        if (checkPoint())
            return stopForAbort();
        QElapsedTimer slice;
        slice.start();
        if (!output->waitForBytesWritten(s_waitSliceMs) && slice.elapsed() < s_waitSliceMs / 2)
            return fail(tr("Error flushing the archive device (%1)").arg(output->errorString()));
    }
    return true;
}

bool Compress::_compress(QIODevice* output, const QString& filesRootDir, const QVector<FileInformations>& files,
    const QVector<FileInformations>& memFiles, const QString& _destRootDir)
{
    // Declared before the layers: handed back after their destructors wrote
    // their last bytes.
    const ThreadlessDevice device(output, thread());
    // Declared before the guard so that the guard unregisters them before they
    // are destroyed (tf before bzip2).
    std::optional<BZip2IODevice> bzip2;
    std::optional<TarFilter> tf;
    const auto invalidatePointersOnScopeLeave = qScopeGuard([this, &bzip2]() {
        registerLayers(nullptr, nullptr);
        // What a failed or aborted job leaves on the device must not read as a
        // whole archive: the bzip2 stream stays unfinished.
        if (bzip2 && !m_success)
            bzip2->abort();
        ZORV_LOG_DEBUG(mLogger) << "invalidatePointersOnScopeLeave #1";
    });

    if (checkPoint())
        return stopForAbort();
    if (!output || !output->isWritable())
        return fail(tr("Device is not writeable"));

    const QString destRootDir
        = _destRootDir.endsWith(QLatin1Char('/')) ? _destRootDir : QString(_destRootDir + QLatin1Char('/'));
    const qint64 maxCount = qint64(files.size()) + qint64(memFiles.size());
    qint64 count = 0;
    ZORV_LOG_DEBUG(mLogger) << "destRootDir = " << destRootDir << ", maxCount = " << maxCount << ", count = " << count;

    bzip2.emplace(output, 9);
    registerLayers(&*bzip2, nullptr);
    if (!bzip2->open(QIODevice::WriteOnly))
        return fail(bzip2->errorString());

    const auto diskPath = [&filesRootDir](const FileInformations& fi) {
        return fi.bAbsInputPath ? fi.inputFileName : QString(filesRootDir + QLatin1Char('/') + fi.inputFileName);
    };

    qint64 bytesTotal = 0;
    for (const FileInformations& fi : files) {
        if (checkPoint())
            return stopForAbort();
        bytesTotal += QFileInfo(diskPath(fi)).size();
    }

    // Once a wait for the device failed or was aborted, the job is over, its
    // text set: the tar layer is stopped, and nothing else is reported.
    bool bDeviceStopped = false;
    const auto deviceTakesMore = [&]() {
        if (!bDeviceStopped && output->bytesToWrite() > s_maxPendingOutput
            && !drainOutput(output, s_maxPendingOutput)) {
            bDeviceStopped = true;
            tf->abort();
        }
        return !bDeviceStopped;
    };
    const auto entryFailed = [&]() { return bDeviceStopped ? false : fail(tf->lastError()); };

    qint64 currentFileSize = 0;
    QString currentFileName;
    const auto readCallback = [&](qint64 iSize) {
        ZORV_LOG_DEBUG(mLogger) << "readCallback: maxCount = " << maxCount << ", count = " << count
                                << ", currentFileSize = " << currentFileSize
                                << ", currentFileName = " << currentFileName << ", iSize = " << iSize;
        Q_EMIT compressInfoEx(maxCount, count, currentFileSize, currentFileSize - iSize, currentFileName, bytesTotal);
        deviceTakesMore();
    };

    tf.emplace(&*bzip2, readCallback);
    registerLayers(&*bzip2, &*tf);

    const QStringList paths = destRootDir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString curPath;
    ZORV_LOG_DEBUG(mLogger) << "prepairing tar filter";
    for (const QString& path : paths) {
        ZORV_LOG_DEBUG(mLogger) << "path = " << path;
        if (checkPoint())
            return stopForAbort();
        curPath = curPath.isEmpty() ? QString(path + QLatin1Char('/')) : QString(curPath + path + QLatin1Char('/'));
        ZORV_LOG_DEBUG(mLogger) << "curPath = " << curPath << ", filesRootDir.isEmpty() = " << filesRootDir.isEmpty();
        const bool bAdded
            = filesRootDir.isEmpty() ? tf->addData(curPath, QByteArray(), true) : tf->addFile(filesRootDir, curPath);
        if (!bAdded)
            return fail(tf->lastError());
    }

    m_c_sizeInfo.realSize = 0;

    for (const FileInformations& fi : files) {
        ZORV_LOG_DEBUG(mLogger) << "file = " << fi.inputFileName;
        ++count;
        Q_EMIT compressInfo(maxCount, count, fi.inputFileName);
        if (checkPoint())
            return stopForAbort();
        if (!deviceTakesMore())
            return false;
        const QString in = diskPath(fi);
        const QString out = destRootDir + (fi.outputFileName.isEmpty() ? fi.inputFileName : fi.outputFileName);
        ZORV_LOG_DEBUG(mLogger) << "in = " << in << ", out = " << out;
        const QFileInfo info(in);
        currentFileName = info.fileName();
        currentFileSize = info.size();
        m_c_sizeInfo.realSize += currentFileSize;
        ZORV_LOG_DEBUG(mLogger) << "currentFileName = " << currentFileName << ", currentFileSize = " << currentFileSize
                                << "m_c_sizeInfo.realSize" << m_c_sizeInfo.realSize;
        if (!tf->addFile(in, out))
            return entryFailed();
    }

    for (const FileInformations& fi : memFiles) {
        ZORV_LOG_DEBUG(mLogger) << "(mem) file = " << fi.inputFileName;
        ++count;
        Q_EMIT compressInfo(maxCount, count, fi.inputFileName);
        if (checkPoint())
            return stopForAbort();
        if (!deviceTakesMore())
            return false;
        currentFileName = fi.inputFileName;
        currentFileSize = fi.fileData.size();
        m_c_sizeInfo.realSize += currentFileSize;
        ZORV_LOG_DEBUG(mLogger) << "(mem) currentFileName = " << currentFileName
                                << ", currentFileSize = " << currentFileSize << "m_c_sizeInfo.realSize"
                                << m_c_sizeInfo.realSize;
        if (!tf->addData(fi.inputFileName, fi.fileData, false))
            return entryFailed();
    }

    if (!deviceTakesMore() || !finishArchive(*tf, *bzip2, output))
        return false;
    // The size of a process or socket is what it has to read, not what it
    // was given.
    m_c_sizeInfo.compressedSize = output->isSequential() ? bzip2->bytesWrittenToDevice() : output->size();
    ZORV_LOG_DEBUG(mLogger) << "m_c_sizeInfo.compressedSize = " << m_c_sizeInfo.compressedSize;
    m_success = true;
    ZORV_LOG_DEBUG(mLogger) << "DONE!";
    return true;
}

bool Compress::finishArchive(TarFilter& tf, BZip2IODevice& bzip2, QIODevice* output)
{
    // An archive without its end blocks or without the end of its bzip2 stream
    // cannot be unpacked whole: that is a failure, not a success.
    ZORV_LOG_DEBUG(mLogger) << "writing eos";
    if (!tf.writeEOS())
        return checkPoint() ? stopForAbort() : fail(QStringLiteral("Error writing to QIODevice"));
    ZORV_LOG_DEBUG(mLogger) << "closing bzip";
    if (!leaveAbortableState())
        return stopForAbort();
    bzip2.close();
    if (bzip2.failed())
        return fail(bzip2.errorString());
    return flushOutput(output);
}

bool Compress::unpackEntries(QIODevice* input, const EntryStep& unpackEntry)
{
    // Declared before the layers, as in _compress.
    const ThreadlessDevice device(input, thread());
    std::optional<BZip2IODevice> bzip2;
    std::optional<TarFilter> tf;
    const auto invalidatePointersOnScopeLeave = qScopeGuard([this]() {
        registerLayers(nullptr, nullptr);
        ZORV_LOG_DEBUG(mLogger) << "invalidatePointersOnScopeLeave #2";
    });
    if (checkPoint())
        return stopForAbort();
    if (!openUnpackLayers(input, bzip2, tf))
        return false;

    TarFilter::FileInformations tfi;
    while (tf->getData(tfi)) {
        ZORV_LOG_DEBUG(mLogger) << "tfi.fileName = " << tfi.fileName;
        Q_EMIT uncompressInfo(input->size(), input->pos(), tfi.fileName);
        if (checkPoint())
            return stopForAbort();
        // Such a name has no text that names it: refused before anything of
        // the entry is written, as the packer refuses it.
        const QByteArray undecodable = tf->undecodableFileName();
        if (!undecodable.isEmpty())
            return fail(tr("Entry name %1 is not valid UTF-8").arg(escapedName(undecodable)));
        if (!unpackEntry(*tf, tfi))
            return false;
    }
    return endOfArchive(*tf, *bzip2);
}

bool Compress::openUnpackLayers(QIODevice* input, std::optional<BZip2IODevice>& bzip2, std::optional<TarFilter>& tf)
{
    if (!input || !input->isReadable())
        return fail(tr("Device is not readable"));
    bzip2.emplace(input, 9);
    registerLayers(&*bzip2, nullptr);
    if (!bzip2->open(QIODevice::ReadOnly))
        return fail(bzip2->errorString());
    tf.emplace(&*bzip2, std::function<void(qint64)>());
    registerLayers(&*bzip2, &*tf);
    return true;
}

bool Compress::_uncompressDirectory(QIODevice* input, const QString& outDir)
{
    ZORV_LOG_DEBUG(mLogger) << "_uncompressDirectory";
    ZORV_LOG_DEBUG(mLogger) << "dir = " << QDir(outDir).path();
    OutputDirectory out(outDir);
    const bool bUnpacked = unpackEntries(input, [&](TarFilter& tf, const TarFilter::FileInformations& tfi) {
        return unpackIntoDirectory(out, outDir, tf, tfi);
    });
    if (!bUnpacked)
        return false;
    ZORV_LOG_DEBUG(mLogger) << "uncompress done!";
    m_success = true;
    return true;
}

bool Compress::unpackIntoDirectory(
    OutputDirectory& out, const QString& outDir, TarFilter& tf, const TarFilter::FileInformations& tfi)
{
    const QString rawPath = outDir + QLatin1Char('/') + tfi.fileName;
    ZORV_LOG_DEBUG(mLogger) << "path = " << rawPath;
    // Names come from the archive: "../" must not reach outside outDir.
    // "a/../x" goes to x, without needing a directory a.
    const std::optional<QByteArrayList> components = out.componentsOf(tfi.fileName);
    if (!components)
        return fail(tr("Entry %1 leads outside the output directory").arg(tfi.fileName));
    const QString path = QDir::cleanPath(rawPath);
    const bool bIsDir = tfi.fileType == TarFilter::directory;
    if (bIsDir) {
        ZORV_LOG_DEBUG(mLogger) << "tfi.fileType == TarFilter::directory";
    }

    const QByteArrayList dirComponents = bIsDir ? *components : components->mid(0, components->size() - 1);
    const OutputDirectory::Directory dir = out.directory(dirComponents);
    if (dir.fd < 0 && !dir.link.isEmpty())
        return fail(tr("Entry %1 would follow the symbolic link %2").arg(tfi.fileName, dir.link));
    if (dir.fd < 0)
        return fail(tr("Error creating directory %1").arg(bIsDir ? path : QFileInfo(path).absolutePath()));
    if (bIsDir)
        return true;
    if (components->isEmpty()) // the output directory itself
        return fail(tr("Error opening %1 for writing (%2)").arg(path, qt_error_string(EISDIR)));
    return writeFileEntry(tf, tfi.fileName, path, dir.fd, components->last());
}

bool Compress::writeFileEntry(
    TarFilter& tf, const QString& name, const QString& path, int dirFd, const QByteArray& fileName)
{
    const int fd = OutputDirectory::createFile(dirFd, fileName);
    const int openError = errno;
    if (fd < 0 && openError == ELOOP)
        return fail(tr("Entry %1 would follow the symbolic link %2").arg(name, path));
    if (fd < 0)
        return fail(tr("Error opening %1 for writing (%2)").arg(path, qt_error_string(openError)));
    OutputFile file(fd);
    const bool bCopied = tf.getData(&file);
    if (!file.failed() && bCopied)
        file.finish();
    if (file.failed())
        return fail(tr("Error writing %1 (%2)").arg(path, file.errorString()));
    return bCopied || fail(tf.lastError());
}

bool Compress::_uncompressBuffer(QIODevice* input)
{
    ZORV_LOG_DEBUG(mLogger) << "uncompressBuffer";
    qint64 held = 0;
    const bool bUnpacked = unpackEntries(
        input, [&](TarFilter& tf, const TarFilter::FileInformations& tfi) { return holdEntry(tf, tfi, held); });
    if (!bUnpacked)
        return false;
    m_success = true;
    return true;
}

bool Compress::holdEntry(TarFilter& tf, const TarFilter::FileInformations& tfi, qint64& held)
{
    FileInformations fi;
    fi.outputFileName = tfi.fileName;
    ZORV_LOG_DEBUG(mLogger) << "fi.outputFileName = " << fi.outputFileName;
    const bool bIsDir = tfi.fileType == TarFilter::directory;
    if (bIsDir) {
        fi.outputFileName += QLatin1Char('/');
        ZORV_LOG_DEBUG(mLogger) << "> fi.outputFileName = " << fi.outputFileName;
    }
    // Sizes and names come from the archive, and a few hundred bytes of bzip2
    // can stand for gigabytes of either: everything kept for the result
    // counts, refused before any data is read. A name decoded from UTF-8 has
    // room for a character per byte, three times what CJK text needs: it is
    // kept squeezed, and what it takes is counted.
    if (fi.outputFileName.capacity() > fi.outputFileName.size())
        fi.outputFileName.squeeze();
    const qint64 dataSize = bIsDir ? 0 : tfi.fileSize;
    const qint64 cost = qint64(fi.outputFileName.capacity()) * qint64(sizeof(QChar)) + s_heldEntryCost;
    if (dataSize < 0 || dataSize > s_maxMemoryUnpackSize - held - cost)
        return fail(tr("Entry %1 of %2 bytes takes the data unpacked into memory beyond %3 bytes")
                        .arg(tfi.fileName, QString::number(dataSize), QString::number(s_maxMemoryUnpackSize)));
    held += cost + dataSize;
    if (!bIsDir) {
        ZORV_LOG_DEBUG(mLogger) << "stuff";
        // Room for exactly the data: a growing array would take up to twice.
        fi.fileData.reserve(dataSize);
        QBuffer buffer(&fi.fileData);
        if (!buffer.open(QIODevice::WriteOnly))
            return fail(tr("Error opening buffer for writing (%1)").arg(buffer.errorString()));
        if (!tf.getData(&buffer))
            return fail(tf.lastError());
    }
    fi.bAbsInputPath = fi.outputFileName.startsWith(QLatin1Char('/'));
    ZORV_LOG_DEBUG(mLogger) << "added fi.bAbsInputPath = " << fi.bAbsInputPath;
    m_uncompressedFiles.append(fi);
    return true;
}

} // namespace ZORV
