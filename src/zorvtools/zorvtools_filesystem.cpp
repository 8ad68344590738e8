// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvtools_filesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// Canonical paths of the directories being walked, from the top down: a
// symbolic link that leads back to one of them would never end.
using WalkPath = QStringList;

bool leadsBack(const QFileInfo& entry, const WalkPath& walk)
{
    return entry.isSymLink() && walk.contains(entry.canonicalFilePath());
}

// @p topDestination is the canonical path of the directory the whole copy goes
// to: when it lies inside the source it is not copied into itself.
bool copyDirContents(const QString& sourcePath, const QString& destination, WalkPath& walk, QString& topDestination)
{
    QDir destDir(destination);
    if (!destDir.exists() && !destDir.mkdir(destination))
        return false;
    const QString sourceCanonical = QFileInfo(sourcePath).canonicalFilePath();
    const QString destCanonical = QFileInfo(destination).canonicalFilePath();
    // A directory copied onto itself would lose every file: each target is
    // removed before it is copied.
    if (destCanonical == sourceCanonical)
        return false;
    if (topDestination.isNull())
        topDestination = destCanonical;

    const QDir sourceDir(sourcePath);
    walk.append(sourceCanonical);
    const QString destAbsolute = destDir.absolutePath();
    const QFileInfoList subdirs = sourceDir.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& subdir : subdirs) {
        if (leadsBack(subdir, walk) || subdir.canonicalFilePath() == topDestination)
            continue;
        if (!copyDirContents(subdir.filePath(), joinPath(destAbsolute, subdir.fileName()), walk, topDestination)) {
            walk.removeLast();
            return false;
        }
    }
    walk.removeLast();

    const QFileInfoList files = sourceDir.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& file : files) {
        const QString target = joinPath(destAbsolute, file.fileName());
        QFile::remove(target);
        if (!QFile::copy(file.absoluteFilePath(), target))
            return false;
    }
    return true;
}

qint64 directorySize(const QString& dir, WalkPath& walk)
{
    const QFileInfo info(dir);
    qint64 total = info.size();
    if (!info.isDir())
        return total;

    const QDir d(dir);
    walk.append(info.canonicalFilePath());
    const QFileInfoList subdirs = d.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& subdir : subdirs) {
        if (!leadsBack(subdir, walk))
            total += directorySize(subdir.absoluteFilePath(), walk);
    }
    walk.removeLast();

    const QFileInfoList files = d.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& file : files)
        total += file.size();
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
    QString sourcePath = source;
    if (sourceIsRelative) {
        const QStringList bases = directories(FileType::ConfigFile) + directories(FileType::ProjectConfigFile);
        for (const QString& base : bases) {
            const QString candidate = joinPath(base, source);
            if (QDir(candidate).exists()) {
                sourcePath = candidate;
                break;
            }
        }
    }
    // A missing source is a failed copy, not an empty one. An empty destination
    // would be the working directory, whose files the copy would replace.
    if (!QFileInfo(sourcePath).isDir() || destination.isEmpty())
        return false;
    WalkPath walk;
    QString topDestination;
    return copyDirContents(sourcePath, destination, walk, topDestination);
}

bool removeDirContentsRecursively(const QString& d, bool bAlsoDeleteBaseDir)
{
    // An empty path would name the working directory: an unset path must not
    // empty it.
    if (d.isEmpty())
        return false;
    QDir dir(d);
    if (!dir.exists())
        return false;

    bool ok = true;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // By the full path: QDir reads a name that begins with ':' as a path
        // of Qt's resources.
        const QString path = entry.absoluteFilePath();
        if (entry.isDir() && !entry.isSymLink()) {
            ok = removeDirContentsRecursively(path, false) && dir.rmdir(path) && ok;
        } else {
            // A link goes as a link; what it points to is someone else's.
            ok = QFile::remove(path) && ok;
        }
    }
    if (bAlsoDeleteBaseDir)
        ok = dir.rmpath(d) && ok;
    return ok;
}

qint64 getDirectorySize(const QString& dir)
{
    WalkPath walk;
    return directorySize(dir, walk);
}

QString postgresExecutablePath(const QString& psqlProgram, QString& errStr)
{
    errStr.clear();
    return QLatin1String("/usr/bin/") + psqlProgram;
}

} // namespace ZORV
