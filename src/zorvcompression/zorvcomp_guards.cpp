// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvcomp_guards_p.h"

#include "zorvcomp_names_p.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ZORV {

namespace {
// A symbolic link that leads nowhere: QDir does not list it, and there is no
// file behind it to leave out.
bool isDanglingLink(int dirFd, const char* name, int statError)
{
    struct stat st = {};
    return (statError == ENOENT || statError == ENOTDIR || statError == ELOOP)
        && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The working directory as the system names it; empty when it has none.
QByteArray workingDirectory()
{
    char* const cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        return QByteArray();
    const QByteArray result(cwd);
    std::free(cwd);
    return result;
}

// A canonical path below the working directory, relative to it ("." for the
// directory itself); nothing for another path.
std::optional<QByteArray> belowWorkingDirectory(const QByteArray& canonical)
{
    const QByteArray cwd = workingDirectory();
    if (cwd.isEmpty())
        return std::nullopt;
    if (canonical == cwd)
        return QByteArray(".");
    const QByteArray prefix = cwd.endsWith('/') ? cwd : QByteArray(cwd + '/');
    if (!canonical.startsWith(prefix))
        return std::nullopt;
    return canonical.mid(prefix.size());
}

// An absolute path cleaned as QDir::cleanPath cleans it: no ".", no empty
// components, each ".." taking away the component before it.
QByteArray cleanAbsolutePath(const QByteArray& path)
{
    QByteArrayList kept;
    for (const QByteArray& component : path.split('/')) {
        if (component.isEmpty() || component == ".")
            continue;
        if (component == "..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(component);
    }
    return '/' + kept.join('/');
}

// Creates the absolute @p path and its missing parents, as QDir::mkpath does.
bool makePath(const QByteArray& path)
{
    for (qsizetype end = path.indexOf('/', 1);; end = path.indexOf('/', end + 1)) {
        const QByteArray prefix = end < 0 ? path : path.left(end);
        struct stat st = {};
        if (::stat(prefix.constData(), &st) != 0
            && (errno != ENOENT || (::mkdir(prefix.constData(), 0777) != 0 && errno != EEXIST)))
            return false;
        if (end < 0)
            break;
    }
    struct stat st = {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sockets by class name: they are Qt Network's, which this library does not link.
bool isTiedToThread(const QIODevice* device)
{
    return qobject_cast<const QProcess*>(device) || device->inherits("QAbstractSocket")
        || device->inherits("QLocalSocket");
}
} // namespace

namespace Internal {

QByteArray canonicalPath(const QString& path)
{
    char* const resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return QByteArray();
    const QByteArray result(resolved);
    std::free(resolved);
    return result;
}

void closeDescriptor(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

OutputFile::OutputFile(int fd)
    : m_fd(fd)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

OutputFile::~OutputFile()
{
    closeDescriptor(m_fd);
}

bool OutputFile::finish()
{
    QIODevice::close();
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        setFailure(errno);
    return !m_bFailed;
}

qint64 OutputFile::writeData(const char* data, qint64 len)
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

void OutputFile::setFailure(int error)
{
    m_bFailed = true;
    setErrorString(qt_error_string(error));
}

// QDir leaves out without a word what it cannot list or reach: a directory it
// may not read, an entry it may not stat, a path longer than PATH_MAX, a name
// that does not decode as UTF-8. The text of the first such entry that would
// be packed otherwise (not hidden, a regular file or a directory, links
// followed as QDir does). One pass of readdir and two stats per entry, beside
// QDir's own; the first of them also finds the archive's file.
QString listingFailure(const QString& dir, const ArchiveFile& archive, QStringList* archiveNames)
{
    const QByteArray encodedDir = QFile::encodeName(dir);
    DIR* d = ::opendir(encodedDir.constData());
    if (!d) {
        const int error = errno;
        return Compress::tr("Directory %1 cannot be listed (%2)").arg(dir, qt_error_string(error));
    }
    QString failure;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(d);
        if (!entry) {
            const int error = errno;
            if (error != 0)
                failure = Compress::tr("Directory %1 cannot be listed (%2)").arg(dir, qt_error_string(error));
            break;
        }
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue;
        bool bDecodable = false;
        const QString name = nameFromBytes(raw, &bDecodable);
        const QString path = QDir::cleanPath(dir + QLatin1Char('/') + (bDecodable ? name : escapedName(raw)));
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
        if (S_ISREG(st.st_mode) && archive.is(st.st_dev, st.st_ino))
            archiveNames->append(name);
        // The job opens every file by its path, as QDir lists it.
        const bool bIsDir = S_ISDIR(st.st_mode);
        if (::stat(QByteArray(encodedDir + '/' + raw).constData(), &st) != 0) {
            const int error = errno;
            const QString text = bIsDir ? Compress::tr("Directory %1 cannot be listed (%2)")
                                        : Compress::tr("File %1 cannot be reached (%2)");
            failure = text.arg(path, qt_error_string(error));
            break;
        }
    }
    ::closedir(d);
    return failure;
}

QString prepareDevice(QIODevice* device)
{
    if (!device || !isTiedToThread(device))
        return QString();
    const QString name = QString::fromLatin1(device->metaObject()->className());
    if (device->parent())
        return Compress::tr("The %1 has a parent, so the job cannot take it into its thread: give it without parent")
            .arg(name);
    if (device->thread() == QThread::currentThread())
        device->moveToThread(nullptr);
    else if (device->thread())
        return Compress::tr("The %1 belongs to another thread: start the job in that thread, or move the device to "
                            "no thread there first (moveToThread(nullptr))")
            .arg(name);
    return QString();
}

SourceDirectory resolveSourceDirectory(const QString& sourceDir)
{
    SourceDirectory source;
    if (sourceDir.isEmpty()) {
        source.failure = Compress::tr("No source directory given");
        return source;
    }
    // A directory of Qt's resources is what QDir shows of it: the system has
    // no such path to resolve.
    if (!QFileInfo(sourceDir).isNativePath()) {
        const QFileInfo info(QDir::cleanPath(sourceDir));
        source.path = info.filePath();
        source.bExists = info.exists();
        if (source.bExists && !info.isDir())
            source.failure = Compress::tr("Source %1 is not a directory").arg(source.path);
        return source;
    }
    // The system resolves the path as given, in the working directory; the
    // texts name it made absolute as the current directory is now. A trailing
    // '/' only asks for a directory, which is tested below with a text of its
    // own.
    QString given = sourceDir;
    while (given.size() > 1 && given.endsWith(QLatin1Char('/')))
        given.chop(1);
    const QString absolute = QDir::current().absoluteFilePath(given);
    source.path = absolute;
    char* const resolved = ::realpath(QFile::encodeName(given).constData(), nullptr);
    if (!resolved) {
        // One that does not exist lists no files; one that cannot be reached
        // is no such directory.
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            source.failure = Compress::tr("Directory %1 cannot be listed (%2)").arg(absolute, qt_error_string(error));
        return source;
    }
    const QByteArray raw(resolved);
    std::free(resolved);
    struct stat st = {};
    if (::stat(raw.constData(), &st) != 0) {
        const int error = errno;
        if (error != ENOENT)
            source.failure = Compress::tr("Directory %1 cannot be listed (%2)").arg(absolute, qt_error_string(error));
        return source;
    }
    if (!S_ISDIR(st.st_mode)) {
        source.failure = Compress::tr("Source %1 is not a directory").arg(absolute);
        return source;
    }
    bool bDecodable = false;
    QString path = nameFromBytes(raw, &bDecodable);
    // In a working directory whose path is no UTF-8, a source below it is
    // taken by its path relative to it, for the system to resolve there. A
    // link may lead to such a path elsewhere, which the listing could not
    // find again.
    const std::optional<QByteArray> relative = bDecodable ? std::nullopt : belowWorkingDirectory(raw);
    if (relative)
        path = nameFromBytes(*relative, &bDecodable);
    if (!bDecodable) {
        source.failure = Compress::tr("File name %1 is not valid UTF-8").arg(escapedName(raw));
        return source;
    }
    source.path = path;
    source.bExists = true;
    return source;
}

ArchiveFile::ArchiveFile(QIODevice* device)
{
    const auto* file = qobject_cast<QFileDevice*>(device);
    struct stat st = {};
    if (file && file->handle() >= 0 && ::fstat(file->handle(), &st) == 0 && S_ISREG(st.st_mode)) {
        m_bKnown = true;
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
}

ThreadlessDevice::ThreadlessDevice(QIODevice* device, QThread* home)
    : m_device(device && !device->thread() && !device->parent() ? device : nullptr)
    , m_home(home)
{
    if (m_device)
        m_device->moveToThread(QThread::currentThread());
}

ThreadlessDevice::~ThreadlessDevice()
{
    if (m_device)
        m_device->moveToThread(m_home);
}

} // namespace Internal

using Internal::closeDescriptor;
using Internal::nameFromBytes;

Compress::OutputDirectory::OutputDirectory(const QString& outDir)
    : m_outDir(QFile::encodeName(outDir))
    , m_workingDirectory(m_outDir.startsWith('/') ? QByteArray() : workingDirectory())
    , m_root(absoluteCleanPath(m_outDir))
{ }

Compress::OutputDirectory::~OutputDirectory()
{
    if (m_dirFd != m_rootFd)
        closeDescriptor(m_dirFd);
    closeDescriptor(m_rootFd);
}

QByteArray Compress::OutputDirectory::absoluteCleanPath(const QByteArray& path) const
{
    return cleanAbsolutePath(path.startsWith('/') ? path : QByteArray(m_workingDirectory + '/' + path));
}

std::optional<QByteArrayList> Compress::OutputDirectory::componentsOf(const QString& name) const
{
    const QByteArray raw = QFile::encodeName(name);
    // Most names hold no "..": their components are those below the output
    // directory, without "." and empty ones.
    QByteArrayList components;
    bool bUp = m_outDir.isEmpty(); // then outDir + '/' + name is an absolute path of its own
    for (qsizetype start = 0; start <= raw.size() && !bUp;) {
        qsizetype end = raw.indexOf('/', start);
        if (end < 0)
            end = raw.size();
        const QByteArrayView component(raw.constData() + start, end - start);
        bUp = component == "..";
        if (!component.isEmpty() && component != ".")
            components.append(component.toByteArray());
        start = end + 1;
    }
    if (!bUp)
        return components;

    const QByteArray target = absoluteCleanPath(m_outDir + '/' + raw);
    if (target == m_root)
        return QByteArrayList();
    const QByteArray prefix = m_root.endsWith('/') ? m_root : QByteArray(m_root + '/');
    if (!target.startsWith(prefix))
        return std::nullopt;
    return target.mid(prefix.size()).split('/');
}

Compress::OutputDirectory::Directory Compress::OutputDirectory::directory(const QByteArrayList& components)
{
    if (m_dirFd >= 0 && components == m_dirComponents)
        return { m_dirFd, QString() };
    if (m_rootFd < 0) {
        // A path that begins with ':' is one of Qt's resources, as QDir reads
        // it: nothing can be written there, nor into a directory of that name.
        // A relative one in a working directory that has no path any more
        // (removed) is nowhere: its root would be taken for "/".
        if (m_outDir.startsWith(':') || (!m_outDir.startsWith('/') && m_workingDirectory.isEmpty())
            || !makePath(m_root))
            return {};
        m_rootFd = ::open(m_root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_rootFd < 0)
            return {};
    }
    int fd = m_rootFd;
    QByteArray walked = m_root;
    for (const QByteArray& name : components) {
        walked += '/' + name;
        int next = openDir(fd, name);
        if (next < 0 && errno == ENOENT && (::mkdirat(fd, name.constData(), 0777) == 0 || errno == EEXIST))
            next = openDir(fd, name);
        const bool bLink = next < 0 && isLink(fd, name);
        if (fd != m_rootFd)
            ::close(fd);
        if (next < 0)
            return { -1, bLink ? nameFromBytes(walked) : QString() };
        fd = next;
    }
    if (m_dirFd != m_rootFd)
        closeDescriptor(m_dirFd);
    m_dirFd = fd;
    m_dirComponents = components;
    return { fd, QString() };
}

// Opening what stands at the name would write through it: into the file
// elsewhere that a hard link shares, or into a FIFO, which blocks until
// someone reads. So it is removed first, as GNU tar does; whoever keeps
// putting something back in between wins after a few rounds, and the entry
// fails.
int Compress::OutputDirectory::createFile(int dirFd, const QByteArray& name)
{
    for (int round = 0; round < 3; ++round) {
        const int fd = ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        struct stat st = {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return -1;
        }
        if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) {
            errno = S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
            return -1;
        }
        if (::unlinkat(dirFd, name.constData(), 0) != 0 && errno != ENOENT)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int Compress::OutputDirectory::openDir(int parentFd, const QByteArray& name)
{
    return ::openat(parentFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool Compress::OutputDirectory::isLink(int parentFd, const QByteArray& name)
{
    struct stat st = {};
    return ::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

} // namespace ZORV
