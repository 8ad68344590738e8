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

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// outDir and the entry's path, both cleaned and made absolute: the path's
// components below that directory, or nothing when the path lies outside.
std::optional<QStringList> componentsInside(const QString& base, const QString& path)
{
    const QString target = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (target == base)
        return QStringList();
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : QString(base + QLatin1Char('/'));
    if (!target.startsWith(prefix))
        return std::nullopt;
    return target.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

void closeDescriptor(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// The output directory of an unpack job. Below it no symbolic link is ever
// followed (each component is opened with O_NOFOLLOW relative to its parent),
// so a link already there cannot lead an entry elsewhere; the directory itself
// and the path to it are the caller's, links included.
class OutputDirectory
{
public:
    explicit OutputDirectory(const QString& absolutePath)
        : m_root(absolutePath)
    { }
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    ~OutputDirectory()
    {
        if (m_dirFd != m_rootFd)
            closeDescriptor(m_dirFd);
        closeDescriptor(m_rootFd);
    }

    // The directory made of @p components, created where missing; -1 when it
    // cannot be had, with *link set to the path of a link met on the way.
    // The last directory is kept open: entries mostly come directory by
    // directory.
    int directory(const QStringList& components, QString* link)
    {
        if (m_dirFd >= 0 && components == m_dirComponents)
            return m_dirFd;
        if (m_rootFd < 0) {
            if (!QDir().mkpath(m_root))
                return -1;
            m_rootFd = ::open(QFile::encodeName(m_root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_rootFd < 0)
                return -1;
        }
        int fd = m_rootFd;
        QString walked = m_root;
        for (const QString& component : components) {
            const QByteArray name = QFile::encodeName(component);
            walked += QLatin1Char('/') + component;
            int next = openDir(fd, name);
            if (next < 0 && errno == ENOENT && (::mkdirat(fd, name.constData(), 0777) == 0 || errno == EEXIST))
                next = openDir(fd, name);
            if (next < 0 && isLink(fd, name))
                *link = walked;
            if (fd != m_rootFd)
                ::close(fd);
            if (next < 0)
                return -1;
            fd = next;
        }
        if (m_dirFd != m_rootFd)
            closeDescriptor(m_dirFd);
        m_dirFd = fd;
        m_dirComponents = components;
        return fd;
    }

    // Creates or truncates the file @p name in @p dirFd; -1 and errno (ELOOP
    // for a symbolic link) when it cannot.
    static int createFile(int dirFd, const QString& name)
    {
        return ::openat(
            dirFd, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    }

private:
    static int openDir(int parentFd, const QByteArray& name)
    {
        return ::openat(parentFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    static bool isLink(int parentFd, const QByteArray& name)
    {
        struct stat st = {};
        return ::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    }

    const QString m_root;
    int m_rootFd = -1;
    int m_dirFd = -1;
    QStringList m_dirComponents;
};

// An unpacked file on a descriptor of its own, unbuffered: a write that the
// file system refuses (a full disk) fails at once with its reason, and so does
// the close; nothing is held back to be lost later.
class OutputFile : public QIODevice
{
public:
    explicit OutputFile(int fd)
        : m_fd(fd)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override { closeDescriptor(m_fd); }

    bool failed() const { return m_bFailed; }
    // Closes the file; false, with the reason in errorString(), when that fails.
    bool finish()
    {
        QIODevice::close();
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            setFailure(errno);
        return !m_bFailed;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::write(m_fd, data + done, size_t(len - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                setFailure(n < 0 ? errno : EIO);
                return -1;
            }
            done += n;
        }
        return done;
    }

private:
    void setFailure(int error)
    {
        m_bFailed = true;
        setErrorString(qt_error_string(error));
    }

    int m_fd;
    bool m_bFailed = false;
};

// Bytes of a file name as text: printable ASCII as it is, every other byte as
// \xNN, so a name that is no valid UTF-8 can still be found by the reader.
QString escapedName(const QByteArray& raw)
{
    QString result;
    for (const char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f)
            result += QLatin1Char(c);
        else
            result += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return result;
}

// QDir leaves out names that do not decode as UTF-8, so such a file or
// directory would be missing from the archive without a word. The first one
// that would be packed otherwise (not hidden, a regular file or a directory,
// links followed as QDir does), with its directory; empty when there is none.
QString undecodableEntry(const QString& dir)
{
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return QString();
    QString found;
    while (const dirent* entry = ::readdir(d)) {
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.') || QFile::encodeName(QFile::decodeName(raw)) == raw)
            continue;
        struct stat st = {};
        if (::fstatat(::dirfd(d), entry->d_name, &st, 0) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            found = QDir::cleanPath(dir + QLatin1Char('/') + escapedName(raw));
            break;
        }
    }
    ::closedir(d);
    return found;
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
    QString undecodable;
    QVector<FileInformations> inFiles = directoryFileList(sourceDir, true, &undecodable);
    if (!undecodable.isEmpty()) {
        // The listing runs here, before the job; its failure is still the
        // job's outcome, with finished() like every other.
        const QString error = tr("File name %1 is not valid UTF-8").arg(undecodable);
        setupFutureWatcher(QtConcurrent::run(QThreadPool::globalInstance(), [this, error]() { return fail(error); }));
        return;
    }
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

QVector<Compress::FileInformations> Compress::directoryFileList(
    const QString& dir, bool recursive, QString* undecodable)
{
    QSet<QString> ancestors;
    return directoryFileList(dir, recursive, ancestors, undecodable);
}

QVector<Compress::FileInformations> Compress::directoryFileList(
    const QString& dir, bool recursive, QSet<QString>& ancestors, QString* undecodable)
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
        *undecodable = undecodableEntry(dir);
        if (!undecodable->isEmpty())
            return result;
        const QStringList entries = d.entryList(QDir::Files, QDir::NoSort);
        for (const QString& entry : entries)
            result.append(FileInformations(QFileInfo(d, entry).absoluteFilePath(), true));
    }
    if (recursive) {
        ZORV_LOG_DEBUG(mLogger) << "recursive";
        const QStringList entries = d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString& entry : entries) {
            result.append(directoryFileList(dir + QLatin1Char('/') + entry, true, ancestors, undecodable));
            if (!undecodable->isEmpty())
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

bool Compress::stopped()
{
    QMutexLocker lock(&m_mutex);
    // reset() clears the text of an abort that came before this job.
    if (m_lastError.isEmpty())
        m_lastError = tr("Aborted");
    return false;
}

bool Compress::fail(const QString& text)
{
    if (text.isEmpty() && checkPoint())
        return stopped(); // an aborted layer fails without a text
    {
        QMutexLocker lock(&m_mutex);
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
        return stopped();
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
        return file->flush();
    // Sockets and processes keep written bytes in a buffer of their own too.
    while (output->bytesToWrite() > 0) {
        if (!output->waitForBytesWritten(-1))
            return false;
    }
    return true;
}

bool Compress::_compress(QIODevice* output, const QString& filesRootDir, const QVector<FileInformations>& files,
    const QVector<FileInformations>& memFiles, const QString& _destRootDir)
{
    // Declared before the guard so that the guard unregisters them before they
    // are destroyed (tf before bzip2).
    std::optional<BZip2IODevice> bzip2;
    std::optional<TarFilter> tf;
    const ScopeExit invalidatePointersOnScopeLeave([this, &bzip2]() {
        registerLayers(nullptr, nullptr);
        // What a failed or aborted job leaves on the device must not read as a
        // whole archive: the bzip2 stream stays unfinished.
        if (bzip2 && !m_success)
            bzip2->abort();
        ZORV_LOG_DEBUG(mLogger) << "invalidatePointersOnScopeLeave #1";
    });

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
            return stopped();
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
            return stopped();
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
            return stopped();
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
            return stopped();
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
        return checkPoint() ? stopped() : fail(QStringLiteral("Error writing to QIODevice"));
    ZORV_LOG_DEBUG(mLogger) << "closing bzip";
    if (!leaveAbortableState())
        return stopped();
    bzip2->close();
    if (bzip2->failed())
        return fail(bzip2->errorString());
    if (!flushOutput(output))
        return fail(tr("Error flushing the archive device (%1)").arg(output->errorString()));
    m_c_sizeInfo.compressedSize = output->size();
    ZORV_LOG_DEBUG(mLogger) << "m_c_sizeInfo.compressedSize = " << m_c_sizeInfo.compressedSize;
    m_success = true;
    ZORV_LOG_DEBUG(mLogger) << "DONE!";
    return true;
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
    std::optional<BZip2IODevice> bzip2;
    std::optional<TarFilter> tf;
    const ScopeExit invalidatePointersOnScopeLeave([this]() {
        registerLayers(nullptr, nullptr);
        ZORV_LOG_DEBUG(mLogger) << "invalidatePointersOnScopeLeave #2";
    });
    if (!openUnpackLayers(input, bzip2, tf))
        return false;

    TarFilter::FileInformations tfi;
    const QDir dir(outDir);
    ZORV_LOG_DEBUG(mLogger) << "dir = " << dir.path();
    const QString base = QDir::cleanPath(QDir::current().absoluteFilePath(outDir));
    OutputDirectory out(base);

    while (tf->getData(tfi)) {
        ZORV_LOG_DEBUG(mLogger) << "tfi.fileName = " << tfi.fileName;
        Q_EMIT uncompressInfo(input->size(), input->pos(), tfi.fileName);
        if (checkPoint())
            return stopped();
        const QString rawPath = outDir + QLatin1Char('/') + tfi.fileName;
        ZORV_LOG_DEBUG(mLogger) << "path = " << rawPath;
        // Names come from the archive: "../" must not reach outside outDir.
        // "a/../x" goes to x, without needing a directory a.
        const std::optional<QStringList> components = componentsInside(base, rawPath);
        if (!components)
            return fail(tr("Entry %1 leads outside the output directory").arg(tfi.fileName));
        const QString path = QDir::cleanPath(rawPath);
        const bool bIsDir = tfi.fileType == TarFilter::directory;
        if (bIsDir) {
            ZORV_LOG_DEBUG(mLogger) << "tfi.fileType == TarFilter::directory";
        }

        QString link;
        const QStringList dirComponents = bIsDir ? *components : components->mid(0, components->size() - 1);
        const int dirFd = out.directory(dirComponents, &link);
        if (dirFd < 0 && !link.isEmpty())
            return fail(tr("Entry %1 would follow the symbolic link %2").arg(tfi.fileName, link));
        if (dirFd < 0)
            return fail(tr("Error creating directory %1").arg(bIsDir ? path : QFileInfo(path).absolutePath()));
        if (bIsDir)
            continue;

        const int fd = components->isEmpty() ? -1 : OutputDirectory::createFile(dirFd, components->last());
        const int openError = components->isEmpty() ? EISDIR : errno;
        if (fd < 0 && openError == ELOOP)
            return fail(tr("Entry %1 would follow the symbolic link %2").arg(tfi.fileName, path));
        if (fd < 0)
            return fail(tr("Error opening %1 for writing (%2)").arg(path, qt_error_string(openError)));
        OutputFile file(fd);
        const bool bCopied = tf->getData(&file);
        if (!file.failed() && bCopied)
            file.finish();
        if (file.failed())
            return fail(tr("Error writing %1 (%2)").arg(path, file.errorString()));
        if (!bCopied)
            return fail(tf->lastError());
    }

    if (!endOfArchive(*tf, *bzip2))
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
    if (!openUnpackLayers(input, bzip2, tf))
        return false;

    TarFilter::FileInformations tfi;
    qint64 held = 0;
    while (tf->getData(tfi)) {
        ZORV_LOG_DEBUG(mLogger) << "tfi.fileName = " << tfi.fileName;
        Q_EMIT uncompressInfo(input->size(), input->pos(), tfi.fileName);
        if (checkPoint())
            return stopped();
        FileInformations fi;
        fi.outputFileName = tfi.fileName;
        ZORV_LOG_DEBUG(mLogger) << "fi.outputFileName = " << fi.outputFileName;
        if (tfi.fileType == TarFilter::directory) {
            fi.outputFileName += QLatin1Char('/');
            ZORV_LOG_DEBUG(mLogger) << "> fi.outputFileName = " << fi.outputFileName;
        } else {
            ZORV_LOG_DEBUG(mLogger) << "stuff";
            // The size comes from the archive, and a few hundred bytes of
            // bzip2 can stand for gigabytes: refused before anything is read.
            if (tfi.fileSize < 0 || tfi.fileSize > s_maxMemoryUnpackSize - held)
                return fail(
                    tr("Entry %1 of %2 bytes takes the data unpacked into memory beyond %3 bytes")
                        .arg(tfi.fileName, QString::number(tfi.fileSize), QString::number(s_maxMemoryUnpackSize)));
            held += tfi.fileSize;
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

    if (!endOfArchive(*tf, *bzip2))
        return false;
    m_success = true;
    return true;
}

} // namespace ZORV
