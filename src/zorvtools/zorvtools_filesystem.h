// Copyright (c) ZORV framework developers. All rights reserved.
//
// Where configuration files lie, and whole-tree copy, removal and size.
#pragma once

#include "zorvtools_export.h"

#include <QString>
#include <QStringList>

/// The functions keep no state, write no log and report failure through their
/// results (false, or a null QString: test with isEmpty()). The search
/// directories depend on QCoreApplication::applicationDirPath(), so call them
/// once the application object exists. Any thread may call them.
namespace ZORV {

enum class FileType : int {
    ProjectConfigFile = 0, ///< the project configuration file
    ConfigFile = 1 ///< configuration and service description files
};

/// The ordered search directories of a file kind; none is tested for existence.
/// ProjectConfigFile: the build base path (only for a program inside the build
/// tree), the home directory, "/etc". ConfigFile: the build base path +
/// "/share/Kyb" (only inside the build tree), the application directory +
/// "/share/Kyb", the application directory + "/../share/Kyb", the home
/// directory + "/share/Kyb", "/shd/JOX/share/Kyb".
ZORVTOOLS_EXPORT QStringList directories(ZORV::FileType fileType);
/// Whether the application directory begins with the build base path (the
/// build directory fixed when the library was built); false when that is empty.
ZORVTOOLS_EXPORT bool isAppInBuildBasePath();
/// An absolute @p filename when it exists; otherwise the first match in the
/// search directories, searched directly for ProjectConfigFile and in the whole
/// tree (depth-first, by name ignoring case, no hidden directories, no
/// symbolic links to directories) for ConfigFile. A null string when not found.
ZORVTOOLS_EXPORT QString findFile(ZORV::FileType fileType, const QString& filename);
/// "kyb-xq.conf".
ZORVTOOLS_EXPORT QString projectConfigFileName();
/// findFile(ProjectConfigFile, projectConfigFileName()).
ZORVTOOLS_EXPORT QString findProjectConfigFile();
/// findFile(ConfigFile, serviceShortName + ".xml").
ZORVTOOLS_EXPORT QString findServiceXmlFile(const QString& serviceShortName);
/// The absolute path, ending in "/", of the first readable directory @p subdir
/// below one of the search directories; a null string when there is none.
ZORVTOOLS_EXPORT QString directory(ZORV::FileType fileType, const QString& subdir);

/// The three tree functions below work on the file system: every name they
/// read from a directory reaches the system as its bytes, so names that are no
/// valid UTF-8 or begin with ':' are copied, removed and counted like any
/// other, and a relative path is resolved by the system in the working
/// directory, whatever that is called. A path given beginning with ':' is one
/// of Qt's resources, as QDir reads it: copied from and measured, never
/// written into nor removed (false).
/// Entries go by name ignoring case. For the copy and the size a symbolic link
/// counts as what it points to, and FIFOs, sockets, device nodes and dangling
/// links (and links to them) are neither copied nor counted.
///
/// Copies the contents of @p source (with @p sourceIsRelative, the first
/// existing one below the ConfigFile and then the ProjectConfigFile search
/// directories) into @p destination, creating it (one level) when missing.
/// Merges into existing subdirectories and replaces files of the same name;
/// hidden files are copied, hidden directories are not, a symbolic link to a
/// directory is copied as a directory (one that leads back to a directory being
/// copied is skipped, so a link cycle ends). A destination inside the source is
/// not copied into itself. False at the first failure (a directory that cannot
/// be made or listed, a file that cannot be copied), keeping what was copied
/// so far; false, with nothing created, when @p source is empty (it is not
/// looked up in the search directories), when the source is not an existing
/// directory, when @p destination is empty (it would be the working directory)
/// or relative and missing (only an absolute one is created); false, with the
/// files left alone, when a directory would be copied onto itself (also
/// through a symbolic link).
ZORVTOOLS_EXPORT bool copyDirContentsToDir(const QString& source, const QString& destination, bool sourceIsRelative);
/// Removes everything below @p d except hidden entries (FIFOs, sockets, device
/// nodes and dangling links too; symbolic links are removed as links, never
/// followed), and with @p bAlsoDeleteBaseDir then @p d
/// itself and every parent left empty. Goes on after a failure; false when @p d
/// does not exist, a directory cannot be listed or any removal failed (a kept
/// hidden entry keeps its directory and so makes the result false). An empty
/// @p d removes nothing and gives false: it does not stand for the working
/// directory.
ZORVTOOLS_EXPORT bool removeDirContentsRecursively(const QString& d, bool bAlsoDeleteBaseDir);
/// Bytes of a directory tree: the directory entries themselves, the files
/// (hidden ones too) and the subdirectories (not hidden ones; symbolic links
/// to directories are followed, except one that leads back to a directory
/// being measured, which counts 0). Unreadable or missing parts count 0.
ZORVTOOLS_EXPORT qint64 getDirectorySize(const QString& dir);
/// "/usr/bin/" + @p psqlProgram, not tested for existence; clears @p errStr.
ZORVTOOLS_EXPORT QString postgresExecutablePath(const QString& psqlProgram, QString& errStr);

} // namespace ZORV
