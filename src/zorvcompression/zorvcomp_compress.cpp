// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvcomp_compress.h"

#include "IZORVLogger.h"
#include "ZORVLoggerBootstrap.h"
#include "zorvcomp_bzip2iodevice.h"
#include "zorvcomp_tarfilter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <utility>

namespace ZORV {

namespace {
// Runs its action when the scope is left, on every path.
template <typename F> class ScopeExit
{
public:
    explicit ScopeExit(F f)
        : m_f(std::move(f))
    { }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { m_f(); }

private:
    F m_f;
};

// outDir and the entry's path, both cleaned and made absolute: is the path
// that directory or below it?
bool liesInside(const QString& outDir, const QString& path)
{
    const QString base = QDir::cleanPath(QDir::current().absoluteFilePath(outDir));
    const QString target = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (target == base)
        return true;
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : QString(base + QLatin1Char('/'));
    return target.startsWith(prefix);
}
} // namespace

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
    QVector<FileInformations> inFiles = directoryFileList(sourceDir, true);
    const int len = int(sourceDir.size()) + (sourceDir.endsWith(QLatin1Char('/')) ? 0 : 1);
    for (FileInformations& fi : inFiles) {
        fi.inputFileName = fi.inputFileName.mid(len);
        fi.bAbsInputPath = false;
        ZORV_LOG_DEBUG(mLogger) << "fi: ifm = " << fi.inputFileName << ", abs = " << fi.bAbsInputPath;
    }
    ZORV_LOG_DEBUG(mLogger) << "FI list size: " << inFiles.size();
    compress(out, sourceDir, inFiles, QVector<FileInformations>(), destRootDir);
}

void Compress::compress(QIODevice* out, const QString& filesRootDir, const QVector<FileInformations>& files,
    const QVector<FileInformations>& memFiles, const QString& destRootDir)
{
    ZORV_LOG_DEBUG(mLogger) << "compress #2";
    reset();
    setupFutureWatcher(
        QtConcurrent::run(QThreadPool::globalInstance(), [this, out, filesRootDir, files, memFiles, destRootDir]() {
            return _compress(out, filesRootDir, files, memFiles, destRootDir);
        }));
}

void Compress::uncompress(QIODevice* in, const QString& outDir)
{
    ZORV_LOG_DEBUG(mLogger) << "uncompress #1";
    reset();
    setupFutureWatcher(QtConcurrent::run(
        QThreadPool::globalInstance(), [this, in, outDir]() { return _uncompressDirectory(in, outDir); }));
}

void Compress::uncompress(QIODevice* in)
{
    ZORV_LOG_DEBUG(mLogger) << "uncompress #2!";
    reset();
    setupFutureWatcher(
        QtConcurrent::run(QThreadPool::globalInstance(), [this, in]() { return _uncompressBuffer(in); }));
}

QVector<Compress::FileInformations> Compress::directoryFileList(const QString& dir, bool recursive)
{
    QSet<QString> ancestors;
    return directoryFileList(dir, recursive, ancestors);
}

QVector<Compress::FileInformations> Compress::directoryFileList(
    const QString& dir, bool recursive, QSet<QString>& ancestors)
{
    ZORV_LOG_DEBUG(mLogger) << "directoryFileList";
    QVector<FileInformations> result;
    const QDir d(dir);
    // Links to directories are followed; one that leads back to a directory
    // being listed would recurse forever, so that directory is not entered again.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (!canonical.isEmpty()) {
        if (ancestors.contains(canonical))
            return result;
        ancestors.insert(canonical);
    }
    if (d.exists()) {
        ZORV_LOG_DEBUG(mLogger) << "exists";
        const QStringList entries = d.entryList(QDir::Files, QDir::NoSort);
        for (const QString& entry : entries)
            result.append(FileInformations(QFileInfo(d, entry).absoluteFilePath(), true));
    }
    if (recursive) {
        ZORV_LOG_DEBUG(mLogger) << "recursive";
        const QStringList entries = d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString& entry : entries)
            result.append(directoryFileList(dir + QLatin1Char('/') + entry, true, ancestors));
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
    m_abort.storeRelease(1);
    QMutexLocker lock(&m_mutex);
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

bool Compress::fail(const QString& text)
{
    QString error = text;
    {
        QMutexLocker lock(&m_mutex);
        // An aborted layer fails without a text; the abort's own text says more.
        if (error.isEmpty() && checkPoint())
            error = m_lastError;
        m_lastError = error;
    }
    ZORV_LOG_ERROR(mLogger) << "compress failed: " << error;
    return false;
}

bool Compress::endOfArchive(const TarFilter& tf, const BZip2IODevice& bzip2, bool bAbortBeforeStart)
{
    // The entry loop also ends on a damaged header, a failed read or an abort
    // that reached the tar layer; only the clean end of the tar stream is a
    // success.
    if (checkPoint() && !bAbortBeforeStart)
        return false;
    if (!tf.error())
        return true;
    const QString bzip2Error = bzip2.errorString();
    if (bzip2Error.isEmpty() || bzip2Error == QBuffer().errorString())
        return fail(tf.lastError());
    return fail(tf.lastError() + QStringLiteral(" (") + bzip2Error + QLatin1Char(')'));
}

void Compress::registerLayers(BZip2IODevice* bzip2, TarFilter* tarFilter)
{
    QMutexLocker lock(&m_mutex);
    m_bzip2 = bzip2;
    m_tarFilter = tarFilter;
}

bool Compress::_compress(QIODevice* output, const QString& filesRootDir, const QVector<FileInformations>& files,
    const QVector<FileInformations>& memFiles, const QString& _destRootDir)
{
    // Declared before the guard so that the guard unregisters them before they
    // are destroyed (tf before bzip2).
    std::optional<BZip2IODevice> bzip2;
    std::optional<TarFilter> tf;
    const ScopeExit invalidatePointersOnScopeLeave([this]() {
        registerLayers(nullptr, nullptr);
        ZORV_LOG_DEBUG(mLogger) << "invalidatePointersOnScopeLeave #1";
    });

    // An abort that came before this job never reached its layers.
    const bool bAbortBeforeStart = checkPoint();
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
            return false;
        bytesTotal += QFileInfo(diskPath(fi)).size();
    }

    qint64 currentFileSize = 0;
    QString currentFileName;
    const auto readCallback = [&](qint64 iSize) {
        ZORV_LOG_DEBUG(mLogger) << "readCallback: maxCount = " << maxCount << ", count = " << count
                                << ", currentFileSize = " << currentFileSize
                                << ", currentFileName = " << currentFileName << ", iSize = " << iSize;
        Q_EMIT compressInfoEx(maxCount, count, currentFileSize, currentFileSize - iSize, currentFileName, bytesTotal);
    };

    tf.emplace(&*bzip2, readCallback);
    registerLayers(&*bzip2, &*tf);

    const QStringList paths = destRootDir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString curPath;
    ZORV_LOG_DEBUG(mLogger) << "prepairing tar filter";
    for (const QString& path : paths) {
        ZORV_LOG_DEBUG(mLogger) << "path = " << path;
        if (checkPoint())
            return false;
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
            return fail(tf->lastError());
    }

    for (const FileInformations& fi : memFiles) {
        ZORV_LOG_DEBUG(mLogger) << "(mem) file = " << fi.inputFileName;
        ++count;
        Q_EMIT compressInfo(maxCount, count, fi.inputFileName);
        if (checkPoint())
            return false;
        currentFileName = fi.inputFileName;
        currentFileSize = fi.fileData.size();
        m_c_sizeInfo.realSize += currentFileSize;
        ZORV_LOG_DEBUG(mLogger) << "(mem) currentFileName = " << currentFileName
                                << ", currentFileSize = " << currentFileSize << "m_c_sizeInfo.realSize"
                                << m_c_sizeInfo.realSize;
        if (!tf->addData(fi.inputFileName, fi.fileData, false))
            return fail(tf->lastError());
    }

    // An archive without its end blocks or without the end of its bzip2 stream
    // cannot be unpacked whole: that is a failure, not a success.
    ZORV_LOG_DEBUG(mLogger) << "writing eos";
    if (!tf->writeEOS())
        return checkPoint() ? false : fail(QStringLiteral("Error writing to QIODevice"));
    ZORV_LOG_DEBUG(mLogger) << "closing bzip";
    const QString errorBeforeClose = bzip2->errorString();
    bzip2->close();
    // An aborted bzip2 layer does not finish its stream.
    if (checkPoint() && !bAbortBeforeStart)
        return false;
    if (bzip2->errorString() != errorBeforeClose)
        return fail(bzip2->errorString());
    m_c_sizeInfo.compressedSize = output->size();
    ZORV_LOG_DEBUG(mLogger) << "m_c_sizeInfo.compressedSize = " << m_c_sizeInfo.compressedSize;
    m_success = true;
    ZORV_LOG_DEBUG(mLogger) << "DONE!";
    return true;
}

bool Compress::_uncompressDirectory(QIODevice* input, const QString& outDir)
{
    ZORV_LOG_DEBUG(mLogger) << "_uncompressDirectory";
    std::optional<BZip2IODevice> bzip2;
    std::optional<TarFilter> tf;
    const ScopeExit invalidatePointersOnScopeLeave([this]() {
        registerLayers(nullptr, nullptr);
        ZORV_LOG_DEBUG(mLogger) << "invalidatePointersOnScopeLeave #2";
    });

    const bool bAbortBeforeStart = checkPoint();
    if (!input || !input->isReadable())
        return fail(tr("Device is not readable"));

    bzip2.emplace(input, 9);
    registerLayers(&*bzip2, nullptr);
    if (!bzip2->open(QIODevice::ReadOnly))
        return fail(bzip2->errorString());

    tf.emplace(&*bzip2, std::function<void(qint64)>());
    registerLayers(&*bzip2, &*tf);
    TarFilter::FileInformations tfi;
    const QDir dir(outDir);
    ZORV_LOG_DEBUG(mLogger) << "dir = " << dir.path();

    while (tf->getData(tfi)) {
        ZORV_LOG_DEBUG(mLogger) << "tfi.fileName = " << tfi.fileName;
        Q_EMIT uncompressInfo(input->size(), input->pos(), tfi.fileName);
        if (checkPoint())
            return false;
        const QString rawPath = outDir + QLatin1Char('/') + tfi.fileName;
        ZORV_LOG_DEBUG(mLogger) << "path = " << rawPath;
        // Names come from the archive: "../" must not reach outside outDir.
        if (!liesInside(outDir, rawPath))
            return fail(tr("Entry %1 leads outside the output directory").arg(tfi.fileName));
        // "a/../x" goes to x, without needing a directory a.
        const QString path = QDir::cleanPath(rawPath);

        if (tfi.fileType == TarFilter::directory) {
            ZORV_LOG_DEBUG(mLogger) << "tfi.fileType == TarFilter::directory";
            if (!QFileInfo::exists(path) && !QDir().mkpath(path))
                return fail(tr("Error creating directory %1").arg(path));
            continue;
        }

        const QString pathName = QFileInfo(path).absolutePath();
        if (!QFileInfo::exists(pathName) && !QDir().mkpath(pathName))
            return fail(tr("Error creating directory %1").arg(pathName));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return fail(tr("Error opening %1 for writing (%2)").arg(path, file.errorString()));
        if (!tf->getData(&file))
            return fail(tf->lastError());
        file.close();
    }

    if (!endOfArchive(*tf, *bzip2, bAbortBeforeStart))
        return false;
    ZORV_LOG_DEBUG(mLogger) << "uncompress done!";
    m_success = true;
    return true;
}

bool Compress::_uncompressBuffer(QIODevice* input)
{
    ZORV_LOG_DEBUG(mLogger) << "uncompressBuffer";
    std::optional<BZip2IODevice> bzip2;
    std::optional<TarFilter> tf;
    const ScopeExit invalidatePointersOnScopeLeave([this]() {
        registerLayers(nullptr, nullptr);
        ZORV_LOG_DEBUG(mLogger) << "invalidatePointersOnScopeLeave #2";
    });

    const bool bAbortBeforeStart = checkPoint();
    if (!input || !input->isReadable())
        return fail(tr("Device is not readable"));

    bzip2.emplace(input, 9);
    registerLayers(&*bzip2, nullptr);
    if (!bzip2->open(QIODevice::ReadOnly))
        return fail(bzip2->errorString());

    tf.emplace(&*bzip2, std::function<void(qint64)>());
    registerLayers(&*bzip2, &*tf);
    TarFilter::FileInformations tfi;

    while (tf->getData(tfi)) {
        ZORV_LOG_DEBUG(mLogger) << "tfi.fileName = " << tfi.fileName;
        Q_EMIT uncompressInfo(input->size(), input->pos(), tfi.fileName);
        if (checkPoint())
            return false;
        FileInformations fi;
        fi.outputFileName = tfi.fileName;
        ZORV_LOG_DEBUG(mLogger) << "fi.outputFileName = " << fi.outputFileName;
        if (tfi.fileType == TarFilter::directory) {
            fi.outputFileName += QLatin1Char('/');
            ZORV_LOG_DEBUG(mLogger) << "> fi.outputFileName = " << fi.outputFileName;
        } else {
            ZORV_LOG_DEBUG(mLogger) << "stuff";
            QBuffer buffer(&fi.fileData);
            if (!buffer.open(QIODevice::WriteOnly))
                return fail(tr("Error opening buffer for writing (%1)").arg(buffer.errorString()));
            if (!tf->getData(&buffer))
                return fail(tf->lastError());
        }
        fi.bAbsInputPath = fi.outputFileName.startsWith(QLatin1Char('/'));
        ZORV_LOG_DEBUG(mLogger) << "added fi.bAbsInputPath = " << fi.bAbsInputPath;
        m_uncompressedFiles.append(fi);
    }

    if (!endOfArchive(*tf, *bzip2, bAbortBeforeStart))
        return false;
    m_success = true;
    return true;
}

} // namespace ZORV
