// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvcomp_compress.h"

#include "IZORVLogger.h"
#include "ZORVLoggerBootstrap.h"
#include "zorvcomp_bzip2iodevice.h"
#include "zorvcomp_tarfilter.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutexLocker>
#include <QThread>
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

// A symbolic link that leads nowhere: QDir does not list it, and there is no
// file behind it to leave out.
bool isDanglingLink(int dirFd, const char* name, int statError)
{
    struct stat st = {};
    return (statError == ENOENT || statError == ENOTDIR || statError == ELOOP)
        && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// QDir leaves out without a word what it cannot list or reach: a directory it
// may not read, an entry it may not stat, a path longer than PATH_MAX, a name
// that does not decode as UTF-8. The text of the first such entry of @p dir
// that would be packed otherwise (not hidden, a regular file or a directory,
// links followed as QDir does); empty when there is none. One pass of readdir
// and two stats per entry, beside QDir's own.
QString listingFailure(const QString& dir)
{
    const QByteArray encodedDir = QFile::encodeName(dir);
    DIR* d = ::opendir(encodedDir.constData());
    if (!d)
        return Compress::tr("Directory %1 cannot be listed (%2)").arg(dir, qt_error_string(errno));
    QString failure;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(d);
        if (!entry) {
            if (errno != 0)
                failure = Compress::tr("Directory %1 cannot be listed (%2)").arg(dir, qt_error_string(errno));
            break;
        }
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue;
        const bool bDecodable = QFile::encodeName(QFile::decodeName(raw)) == raw;
        const QString path
            = QDir::cleanPath(dir + QLatin1Char('/') + (bDecodable ? QFile::decodeName(raw) : escapedName(raw)));
        // The type, relative to the directory, so that a long path does not hide it.
        struct stat st = {};
        if (::fstatat(::dirfd(d), entry->d_name, &st, 0) != 0) {
            const int error = errno;
            if (isDanglingLink(::dirfd(d), entry->d_name, error))
                continue;
            failure = Compress::tr("File %1 cannot be reached (%2)").arg(path, qt_error_string(error));
            break;
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            continue;
        if (!bDecodable) {
            failure = Compress::tr("File name %1 is not valid UTF-8").arg(path);
            break;
        }
        // The job opens every file by its path, as QDir lists it.
        const bool bIsDir = S_ISDIR(st.st_mode);
        if (::stat(QByteArray(encodedDir + '/' + raw).constData(), &st) != 0) {
            const QString text = bIsDir ? Compress::tr("Directory %1 cannot be listed (%2)")
                                        : Compress::tr("File %1 cannot be reached (%2)");
            failure = text.arg(path, qt_error_string(errno));
            break;
        }
    }
    ::closedir(d);
    return failure;
}

// A QProcess or a socket belongs to its thread. One that the caller gave
// without thread (moveToThread(nullptr)) is taken into the pool thread for the
// job's run, and handed to the controller's thread when the job ends; other
// devices are used as they are.
class ThreadlessDevice
{
public:
    ThreadlessDevice(QIODevice* device, QThread* home)
        : m_device(device && !device->thread() ? device : nullptr)
        , m_home(home)
    {
        if (m_device)
            m_device->moveToThread(QThread::currentThread());
    }
    ThreadlessDevice(const ThreadlessDevice&) = delete;
    ThreadlessDevice& operator=(const ThreadlessDevice&) = delete;
    ~ThreadlessDevice()
    {
        if (m_device)
            m_device->moveToThread(m_home);
    }

private:
    QIODevice* const m_device;
    QThread* const m_home;
};

// A single wait of a pack job on its device; between two, the job looks for
// an abort.
constexpr int s_waitSliceMs = 100;

// What one entry held in memory costs beyond its data and its name: the record
// in the list (which holds up to as much room again while it grows) and the
// allocation headers of the name and the data.
constexpr qint64 s_heldEntryCost = 2 * qint64(sizeof(Compress::FileInformations)) + 64;
} // namespace

// The output directory of an unpack job. Below it no symbolic link is ever
// followed (each component is opened with O_NOFOLLOW relative to its parent),
// so a link already there cannot lead an entry elsewhere; the directory itself
// and the path to it are the caller's, links included.
class Compress::OutputDirectory
{
public:
    // A directory below the output directory: its descriptor, or -1 with the
    // path of the symbolic link met on the way (empty when none was met).
    struct Directory
    {
        int fd = -1;
        QString link;
    };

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

    const QString& root() const { return m_root; }

    // The directory made of @p components, created where missing. The last
    // one is kept open: entries mostly come directory by directory.
    Directory directory(const QStringList& components)
    {
        if (m_dirFd >= 0 && components == m_dirComponents)
            return { m_dirFd, QString() };
        if (m_rootFd < 0) {
            if (!QDir().mkpath(m_root))
                return {};
            m_rootFd = ::open(QFile::encodeName(m_root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_rootFd < 0)
                return {};
        }
        int fd = m_rootFd;
        QString walked = m_root;
        for (const QString& component : components) {
            const QByteArray name = QFile::encodeName(component);
            walked += QLatin1Char('/') + component;
            int next = openDir(fd, name);
            if (next < 0 && errno == ENOENT && (::mkdirat(fd, name.constData(), 0777) == 0 || errno == EEXIST))
                next = openDir(fd, name);
            const bool bLink = next < 0 && isLink(fd, name);
            if (fd != m_rootFd)
                ::close(fd);
            if (next < 0)
                return { -1, bLink ? walked : QString() };
            fd = next;
        }
        if (m_dirFd != m_rootFd)
            closeDescriptor(m_dirFd);
        m_dirFd = fd;
        m_dirComponents = components;
        return { fd, QString() };
    }

    // Creates the file @p name in @p dirFd anew; -1 and errno when it cannot
    // (ELOOP for a symbolic link, EISDIR for a directory). Opening what stands
    // there would write through it: into the file elsewhere that a hard link
    // shares, or into a FIFO, which blocks until someone reads. So it is
    // removed first, as GNU tar does; whoever keeps putting something back in
    // between wins after a few rounds, and the entry fails.
    static int createFile(int dirFd, const QString& name)
    {
        const QByteArray raw = QFile::encodeName(name);
        for (int round = 0; round < 3; ++round) {
            const int fd = ::openat(dirFd, raw.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST)
                return fd;
            struct stat st = {};
            if (::fstatat(dirFd, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;
                return -1;
            }
            if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) {
                errno = S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
                return -1;
            }
            if (::unlinkat(dirFd, raw.constData(), 0) != 0 && errno != ENOENT)
                return -1;
        }
        errno = EEXIST;
        return -1;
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
    // which only works for an absolute, clean one: "tree", "./tree" and
    // "/a/b/../b" are made so first.
    const QString source = QDir::cleanPath(QDir::current().absoluteFilePath(sourceDir));
    // One that does not exist lists no files; one that cannot be reached is
    // no such directory.
    QString failure;
    struct stat st = {};
    if (::stat(QFile::encodeName(source).constData(), &st) != 0 && errno != ENOENT && errno != ENOTDIR)
        failure = tr("Directory %1 cannot be listed (%2)").arg(source, qt_error_string(errno));
    QVector<FileInformations> inFiles
        = failure.isEmpty() ? directoryFileList(source, true, &failure) : QVector<FileInformations>();
    if (!failure.isEmpty()) {
        // The listing runs here, before the job; its failure is still the
        // job's outcome, with finished() like every other, and a device
        // given without thread comes back as from every other job.
        setupFutureWatcher(QtConcurrent::run(QThreadPool::globalInstance(), [this, out, failure]() {
            const ThreadlessDevice device(out, thread());
            return checkPoint() ? stopForAbort() : fail(failure);
        }));
        return;
    }
    const int len = int(source.size()) + (source.endsWith(QLatin1Char('/')) ? 0 : 1);
    for (FileInformations& fi : inFiles) {
        fi.inputFileName = fi.inputFileName.mid(len);
        fi.bAbsInputPath = false;
        ZORV_LOG_DEBUG(mLogger) << "fi: ifm = " << fi.inputFileName << ", abs = " << fi.bAbsInputPath;
    }
    ZORV_LOG_DEBUG(mLogger) << "FI list size: " << inFiles.size();
    compress(out, source, inFiles, QVector<FileInformations>(), destRootDir);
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

QVector<Compress::FileInformations> Compress::directoryFileList(const QString& dir, bool recursive, QString* failure)
{
    QSet<QString> ancestors;
    return directoryFileList(dir, recursive, ancestors, failure);
}

QVector<Compress::FileInformations> Compress::directoryFileList(
    const QString& dir, bool recursive, QSet<QString>& ancestors, QString* failure)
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
        *failure = listingFailure(dir);
        if (!failure->isEmpty())
            return result;
        const QStringList entries = d.entryList(QDir::Files, QDir::NoSort);
        for (const QString& entry : entries)
            result.append(FileInformations(QFileInfo(d, entry).absoluteFilePath(), true));
    }
    if (recursive) {
        ZORV_LOG_DEBUG(mLogger) << "recursive";
        const QStringList entries = d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString& entry : entries) {
            result.append(directoryFileList(dir + QLatin1Char('/') + entry, true, ancestors, failure));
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
    if (m_lastError.isEmpty())
        m_lastError = tr("Aborted");
    return false;
}

bool Compress::fail(const QString& text)
{
    if (text.isEmpty() && checkPoint())
        return stopForAbort(); // an aborted layer fails without a text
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
    // Sockets and processes keep written bytes in a buffer of their own, and
    // a peer that stops reading keeps them there: the wait goes in slices, so
    // that an abort (the destructor's too) ends it. A wait that gives up well
    // before its time is a failure of the device; one that timed out is not.
    while (output->bytesToWrite() > 0) {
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
    const ScopeExit invalidatePointersOnScopeLeave([this, &bzip2]() {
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
            return stopForAbort();
        currentFileName = fi.inputFileName;
        currentFileSize = fi.fileData.size();
        m_c_sizeInfo.realSize += currentFileSize;
        ZORV_LOG_DEBUG(mLogger) << "(mem) currentFileName = " << currentFileName
                                << ", currentFileSize = " << currentFileSize << "m_c_sizeInfo.realSize"
                                << m_c_sizeInfo.realSize;
        if (!tf->addData(fi.inputFileName, fi.fileData, false))
            return fail(tf->lastError());
    }

    if (!finishArchive(*tf, *bzip2, output))
        return false;
    m_c_sizeInfo.compressedSize = output->size();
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
    const ScopeExit invalidatePointersOnScopeLeave([this]() {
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
    OutputDirectory out(QDir::cleanPath(QDir::current().absoluteFilePath(outDir)));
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
    const std::optional<QStringList> components = componentsInside(out.root(), rawPath);
    if (!components)
        return fail(tr("Entry %1 leads outside the output directory").arg(tfi.fileName));
    const QString path = QDir::cleanPath(rawPath);
    const bool bIsDir = tfi.fileType == TarFilter::directory;
    if (bIsDir) {
        ZORV_LOG_DEBUG(mLogger) << "tfi.fileType == TarFilter::directory";
    }

    const QStringList dirComponents = bIsDir ? *components : components->mid(0, components->size() - 1);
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
    TarFilter& tf, const QString& name, const QString& path, int dirFd, const QString& fileName)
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
    // counts, refused before any data is read.
    const qint64 dataSize = bIsDir ? 0 : tfi.fileSize;
    const qint64 cost = qint64(fi.outputFileName.size()) * qint64(sizeof(QChar)) + s_heldEntryCost;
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
