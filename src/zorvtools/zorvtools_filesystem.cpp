// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvtools_filesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#ifndef ZORV_BUILD_BASE_PATH
#define ZORV_BUILD_BASE_PATH ""
#endif

namespace {

// The build directory of the tree that built this library, so that a
// developer's program run from that tree uses the tree's configuration files.
const char s_buildBasePath[] = ZORV_BUILD_BASE_PATH;

const char s_shareSubdir[] = "/share/Kyb";
const char s_parentShareSubdir[] = "/../share/Kyb";
const char s_sharedTreeRoot[] = "/shd/JOX";
const char s_systemConfigDir[] = "/etc";

QString buildBasePath()
{
    return QString::fromLocal8Bit(s_buildBasePath);
}

// A plain prefix test on the text, as the build tree's programs lie below it.
bool isInBuildTree(const QString& appDir, const QString& base)
{
    return !base.isEmpty() && appDir.startsWith(base);
}

QString joinPath(const QString& base, const QString& name)
{
    return base + QLatin1Char('/') + name;
}

QString searchFileInDir(const QString& path, const QString& filename, bool bRecursive)
{
    const QString candidate = joinPath(path, filename);
    if (QFile::exists(candidate))
        return candidate;
    if (!bRecursive)
        return QString();
    const QStringList subdirs
        = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    for (const QString& subdir : subdirs) {
        const QString found = searchFileInDir(joinPath(path, subdir), filename, bRecursive);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

// The tree functions work on the file system with paths as bytes: a name
// read from a directory is joined to its directory and reaches every system
// call as it is. Qt's text of a name that is no valid UTF-8 holds U+FFFD and
// so names another file, and Qt takes a name that begins with ':' for a path
// of its resources. A relative path stays relative, for the system to resolve
// in the working directory, whatever that is called.
using Path = QByteArray;

// A path that the caller gives beginning with ':' is one of Qt's resources,
// read through Qt as it always was; their names are text. A path joined from
// a name read from the file system never begins with ':'.
bool isResource(const Path& path)
{
    return path.startsWith(':');
}

QString resourceText(const Path& path)
{
    return QString::fromUtf8(path);
}

Path joinPath(const Path& base, const QByteArray& name)
{
    return base + '/' + name;
}

bool isDirectory(const Path& path)
{
    if (isResource(path))
        return QFileInfo(resourceText(path)).isDir();
    struct stat st = {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every symbolic link resolved; empty when the path cannot be resolved.
// Resources have no links.
Path canonicalPath(const Path& path)
{
    if (isResource(path))
        return path;
    char* const resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return Path();
    const Path result(resolved);
    std::free(resolved);
    return result;
}

// A name as QDir shows it, for sorting: UTF-8, a byte sequence that is none
// as U+FFFD, a leading U+FEFF kept (QString::fromUtf8 drops it).
QString nameText(const QByteArray& name)
{
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder.decode(name);
}

// An entry of a directory. A symbolic link is described by what it points to.
struct Entry
{
    QByteArray name;
    bool bHidden = false; ///< a name that begins with '.' (Qt hides none in its resources)
    bool bLink = false;
    bool bExists = false; ///< false for a dangling link
    bool bDir = false;
    bool bFile = false; ///< a regular file
    qint64 size = 0;
};

// The entries of a directory of Qt's resources, in QDir's order.
std::vector<Entry> listResourceDirectory(const Path& dir)
{
    std::vector<Entry> entries;
    const QFileInfoList infos
        = QDir(resourceText(dir))
              .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& info : infos) {
        Entry entry;
        entry.name = info.fileName().toUtf8();
        entry.bHidden = info.isHidden();
        entry.bExists = true;
        entry.bDir = info.isDir();
        entry.bFile = info.isFile();
        entry.size = info.size();
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The entries of @p dir but "." and "..", in QDir's order: by name ignoring
// case, that is by the lower-case texts of the names; names whose texts are
// alike go by their bytes. Nothing when the directory cannot be listed.
std::optional<std::vector<Entry>> listDirectory(const Path& dir)
{
    if (isResource(dir))
        return listResourceDirectory(dir);
    DIR* const d = ::opendir(dir.constData());
    if (!d)
        return std::nullopt;
    std::vector<std::pair<QString, Entry>> keyed;
    bool bFailed = false;
    for (;;) {
        errno = 0;
        const dirent* const found = ::readdir(d);
        if (!found) {
            bFailed = errno != 0;
            break;
        }
        Entry entry;
        entry.name = QByteArray(found->d_name);
        if (entry.name == "." || entry.name == "..")
            continue;
        entry.bHidden = entry.name.startsWith('.');
        struct stat st = {};
        if (::fstatat(::dirfd(d), found->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.bLink = S_ISLNK(st.st_mode);
            entry.bExists = !entry.bLink || ::fstatat(::dirfd(d), found->d_name, &st, 0) == 0;
            entry.bDir = entry.bExists && S_ISDIR(st.st_mode);
            entry.bFile = entry.bExists && S_ISREG(st.st_mode);
            entry.size = entry.bExists ? qint64(st.st_size) : 0;
        }
        QString key = nameText(entry.name).toLower();
        keyed.emplace_back(std::move(key), std::move(entry));
    }
    ::closedir(d);
    if (bFailed)
        return std::nullopt;
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
    });
    std::vector<Entry> entries;
    entries.reserve(keyed.size());
    for (auto& item : keyed)
        entries.push_back(std::move(item.second));
    return entries;
}

// Canonical paths of the directories being walked, from the top down: a
// symbolic link that leads back to one of them would never end.
using WalkPath = QList<Path>;

bool leadsBack(const Entry& entry, const Path& canonical, const WalkPath& walk)
{
    return entry.bLink && walk.contains(canonical);
}

bool writeAll(int out, const char* data, qint64 count)
{
    for (qint64 done = 0; done < count;) {
        const ssize_t written = ::write(out, data + done, size_t(count - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

bool copyData(int in, int out)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        if (!writeAll(out, buffer, got))
            return false;
    }
}

bool copyData(QIODevice& in, int out)
{
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof(buffer));
        if (got <= 0)
            return got == 0 && in.atEnd();
        if (!writeAll(out, buffer, got))
            return false;
    }
}

// The mode that QFile::copy gives a copy: the source's permission bits, the
// owner's widened by what the current user may do with the source.
mode_t copiedMode(const Path& source, mode_t mode)
{
    mode_t result = mode & 0777;
    if (::access(source.constData(), R_OK) == 0)
        result |= S_IRUSR;
    if (::access(source.constData(), W_OK) == 0)
        result |= S_IWUSR;
    if (::access(source.constData(), X_OK) == 0)
        result |= S_IXUSR;
    return result;
}

// The mode that QFile::copy gives a copy of one of Qt's resources: its
// permissions as QFile::setPermissions sets them.
mode_t copiedMode(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    if (permissions & (QFileDevice::ReadOwner | QFileDevice::ReadUser))
        mode |= S_IRUSR;
    if (permissions & (QFileDevice::WriteOwner | QFileDevice::WriteUser))
        mode |= S_IWUSR;
    if (permissions & (QFileDevice::ExeOwner | QFileDevice::ExeUser))
        mode |= S_IXUSR;
    if (permissions & QFileDevice::ReadGroup)
        mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup)
        mode |= S_IWGRP;
    if (permissions & QFileDevice::ExeGroup)
        mode |= S_IXGRP;
    if (permissions & QFileDevice::ReadOther)
        mode |= S_IROTH;
    if (permissions & QFileDevice::WriteOther)
        mode |= S_IWOTH;
    if (permissions & QFileDevice::ExeOther)
        mode |= S_IXOTH;
    return mode;
}

// Makes @p target, which must not exist, from what @p copy writes into its
// descriptor, with @p mode; a failed copy leaves no target behind.
template <class Copy> bool writeNewFile(const Path& target, mode_t mode, Copy copy)
{
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    bool ok = copy(out) && ::fchmod(out, mode) == 0;
    ok = ::close(out) == 0 && ok;
    if (!ok)
        ::unlink(target.constData());
    return ok;
}

// Copies a regular file to @p target, which must not exist.
bool copyFile(const Path& source, const Path& target)
{
    if (isResource(source)) {
        QFile in(resourceText(source));
        return in.open(QIODevice::ReadOnly)
            && writeNewFile(target, copiedMode(in.permissions()), [&in](int out) { return copyData(in, out); });
    }
    // Without blocking: a FIFO put at the name since the listing would wait in
    // the kernel for a writer.
    const int in = ::open(source.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st = {};
    const bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode)
        && writeNewFile(target, copiedMode(source, st.st_mode), [in](int out) { return copyData(in, out); });
    ::close(in);
    return ok;
}

// @p topDestination is the canonical path of the directory the whole copy goes
// to: when it lies inside the source it is not copied into itself.
bool copyDirContents(const Path& source, const Path& destination, WalkPath& walk, Path& topDestination)
{
    if (!isDirectory(destination) && ::mkdir(destination.constData(), 0777) != 0)
        return false;
    const Path sourceCanonical = canonicalPath(source);
    const Path destCanonical = canonicalPath(destination);
    // A directory copied onto itself would lose every file: each target is
    // removed before it is copied.
    if (destCanonical == sourceCanonical)
        return false;
    if (topDestination.isNull())
        topDestination = destCanonical;
    // One that cannot be listed would be copied empty.
    const std::optional<std::vector<Entry>> entries = listDirectory(source);
    if (!entries)
        return false;

    walk.append(sourceCanonical);
    for (const Entry& entry : *entries) {
        if (!entry.bDir || entry.bHidden)
            continue;
        const Path path = joinPath(source, entry.name);
        const Path canonical = canonicalPath(path);
        if (leadsBack(entry, canonical, walk) || canonical == topDestination)
            continue;
        if (!copyDirContents(path, joinPath(destination, entry.name), walk, topDestination)) {
            walk.removeLast();
            return false;
        }
    }
    walk.removeLast();

    for (const Entry& entry : *entries) {
        if (!entry.bFile)
            continue;
        const Path target = joinPath(destination, entry.name);
        ::unlink(target.constData());
        if (!copyFile(joinPath(source, entry.name), target))
            return false;
    }
    return true;
}

// Removes what @p dir holds but hidden entries: FIFOs, sockets, device nodes
// and dangling links too, which would otherwise stay behind a success. A
// link goes as a link; what it points to is someone else's.
bool removeContents(const Path& dir)
{
    const std::optional<std::vector<Entry>> entries = listDirectory(dir);
    if (!entries)
        return false;
    bool ok = true;
    for (const Entry& entry : *entries) {
        if (entry.bHidden)
            continue;
        const Path path = joinPath(dir, entry.name);
        if (entry.bDir && !entry.bLink)
            ok = removeContents(path) && ::rmdir(path.constData()) == 0 && ok;
        else
            ok = ::unlink(path.constData()) == 0 && ok;
    }
    return ok;
}

qint64 directorySize(const Path& dir, WalkPath& walk)
{
    qint64 total = 0;
    if (isResource(dir)) {
        const QFileInfo info(resourceText(dir));
        total = info.size();
        if (!info.isDir())
            return total;
    } else {
        struct stat st = {};
        if (::stat(dir.constData(), &st) != 0)
            return 0;
        total = st.st_size;
        if (!S_ISDIR(st.st_mode))
            return total;
    }
    const std::optional<std::vector<Entry>> entries = listDirectory(dir);
    if (!entries)
        return total;

    walk.append(canonicalPath(dir));
    for (const Entry& entry : *entries) {
        if (!entry.bDir || entry.bHidden)
            continue;
        const Path path = joinPath(dir, entry.name);
        if (!leadsBack(entry, canonicalPath(path), walk))
            total += directorySize(path, walk);
    }
    walk.removeLast();

    for (const Entry& entry : *entries) {
        if (entry.bFile)
            total += entry.size;
    }
    return total;
}

} // namespace

namespace ZORV {

QStringList directories(FileType fileType)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const bool inBuildTree = isInBuildTree(appDir, buildBasePath());
    QStringList dirs;
    switch (fileType) {
    case FileType::ProjectConfigFile:
        if (inBuildTree)
            dirs << buildBasePath();
        dirs << QDir::homePath() << QLatin1String(s_systemConfigDir);
        break;
    case FileType::ConfigFile:
        if (inBuildTree)
            dirs << buildBasePath() + QLatin1String(s_shareSubdir);
        dirs << appDir + QLatin1String(s_shareSubdir) << appDir + QLatin1String(s_parentShareSubdir)
             << QDir::homePath() + QLatin1String(s_shareSubdir)
             << QLatin1String(s_sharedTreeRoot) + QLatin1String(s_shareSubdir);
        break;
    }
    return dirs;
}

bool isAppInBuildBasePath()
{
    return isInBuildTree(QCoreApplication::applicationDirPath(), buildBasePath());
}

QString findFile(FileType fileType, const QString& filename)
{
    if (QFileInfo(filename).isAbsolute())
        return QFileInfo::exists(filename) ? filename : QString();
    const bool recursive = fileType == FileType::ConfigFile;
    const QStringList dirs = directories(fileType);
    for (const QString& dir : dirs) {
        const QString found = searchFileInDir(dir, filename, recursive);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString projectConfigFileName()
{
    return QStringLiteral("kyb-xq.conf");
}

QString findProjectConfigFile()
{
    return findFile(FileType::ProjectConfigFile, projectConfigFileName());
}

QString findServiceXmlFile(const QString& serviceShortName)
{
    return findFile(FileType::ConfigFile, serviceShortName + QLatin1String(".xml"));
}

QString directory(FileType fileType, const QString& subdir)
{
    const QStringList dirs = directories(fileType);
    for (const QString& dir : dirs) {
        const QFileInfo info(joinPath(dir, subdir));
        if (info.isDir() && info.exists() && info.isReadable())
            return info.absoluteFilePath() + QLatin1Char('/');
    }
    return QString();
}

bool copyDirContentsToDir(const QString& source, const QString& destination, bool sourceIsRelative)
{
    // An empty name joined to a search directory is that directory itself:
    // the lookup would copy the first one that exists (the home directory).
    if (source.isEmpty())
        return false;
    Path sourcePath = QFile::encodeName(source);
    if (sourceIsRelative) {
        const QStringList bases = directories(FileType::ConfigFile) + directories(FileType::ProjectConfigFile);
        for (const QString& base : bases) {
            const Path candidate = QFile::encodeName(joinPath(base, source));
            if (isDirectory(candidate)) {
                sourcePath = candidate;
                break;
            }
        }
    }
    // A missing source is a failed copy, not an empty one. An empty destination
    // would be the working directory, whose files the copy would replace.
    const Path destinationPath = QFile::encodeName(destination);
    if (!isDirectory(sourcePath) || destinationPath.isEmpty())
        return false;
    // Qt's resources are read-only.
    if (isResource(destinationPath))
        return false;
    // A missing destination is created relative to itself, which only works
    // for an absolute one.
    if (!destinationPath.startsWith('/') && !isDirectory(destinationPath))
        return false;
    WalkPath walk;
    Path topDestination;
    return copyDirContents(sourcePath, destinationPath, walk, topDestination);
}

bool removeDirContentsRecursively(const QString& d, bool bAlsoDeleteBaseDir)
{
    // An empty path would name the working directory: an unset path must not
    // empty it.
    if (d.isEmpty())
        return false;
    const Path dir = QFile::encodeName(d);
    // Qt's resources are read-only: nothing of them can be removed.
    if (!isDirectory(dir) || isResource(dir))
        return false;
    bool ok = removeContents(dir);
    // Relative to itself, a relative d does not name the base directory.
    if (bAlsoDeleteBaseDir)
        ok = QDir(d).rmpath(d) && ok;
    return ok;
}

qint64 getDirectorySize(const QString& dir)
{
    WalkPath walk;
    return directorySize(QFile::encodeName(dir), walk);
}

QString postgresExecutablePath(const QString& psqlProgram, QString& errStr)
{
    errStr.clear();
    return QLatin1String("/usr/bin/") + psqlProgram;
}

} // namespace ZORV
