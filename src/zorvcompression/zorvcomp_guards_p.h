// Copyright (c) ZORV framework developers. All rights reserved.
//
// What the archive jobs guard before and around their work: the output
// directory and the files of an unpack job, the checks of a pack job's
// listing, and the hand-over of a device tied to a thread. Internal to the
// library; never installed.
#pragma once

#include "zorvcomp_compress.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

class QThread;

namespace ZORV {
namespace Internal {

/// The canonical path of @p path (every symbolic link resolved) as the system
/// gives it; empty when it cannot be resolved.
QByteArray canonicalPath(const QString& path);

void closeDescriptor(int fd);

/// An unpacked file on a descriptor of its own, unbuffered: a write that the
/// file system refuses (a full disk) fails at once with its reason, and so does
/// the close; nothing is held back to be lost later.
class OutputFile : public QIODevice
{
public:
    explicit OutputFile(int fd);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    bool failed() const { return m_bFailed; }
    /// Closes the file; false, with the reason in errorString(), when that fails.
    bool finish();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    void setFailure(int error);

    int m_fd;
    bool m_bFailed = false;
};

/// The file that a QFileDevice (QFile, QSaveFile, QTemporaryFile) writes the
/// archive to, when that is a regular file: a file of the source tree with its
/// device and inode is the archive itself.
class ArchiveFile
{
public:
    explicit ArchiveFile(QIODevice* device);

    bool is(dev_t device, ino_t inode) const { return m_bKnown && device == m_device && inode == m_inode; }

private:
    bool m_bKnown = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

/// The text of the first entry of @p dir that QDir would leave out without a
/// word though it would be packed otherwise; empty when there is none. The
/// names of the entries that are @p archive's file (links followed) go to
/// @p archiveNames.
QString listingFailure(const QString& dir, const ArchiveFile& archive, QStringList* archiveNames);

/// The source of the directory form of compress(), resolved as the system
/// resolves a path: each symbolic link before the ".." that follows it. A
/// directory of Qt's resources (":/...") is taken as QDir shows it.
struct SourceDirectory
{
    /// The directory's canonical path; for one that does not exist, the path
    /// as given, made absolute; for a resource directory, its clean path.
    QString path;
    bool bExists = false;
    /// Why the job fails before anything is listed or written; empty when it
    /// goes on.
    QString failure;
};
SourceDirectory resolveSourceDirectory(const QString& sourceDir);

/// A QProcess or a socket belongs to its thread, whose event loop works on it:
/// used from the pool thread as well, it breaks. In the thread that starts a
/// job: one without parent that belongs to this thread is taken from it (moved
/// to no thread), one given without thread is taken as it is; one with a
/// parent (which Qt does not move) or of another thread is refused, untouched.
/// Other devices are used as they are. The text of a refusal, else empty.
QString prepareDevice(QIODevice* device);

/// A device without thread (see prepareDevice) is taken into the pool thread
/// for the job's run, and handed to the controller's thread when the job ends;
/// other devices are used as they are.
class ThreadlessDevice
{
public:
    ThreadlessDevice(QIODevice* device, QThread* home);
    ThreadlessDevice(const ThreadlessDevice&) = delete;
    ThreadlessDevice& operator=(const ThreadlessDevice&) = delete;
    ~ThreadlessDevice();

private:
    QIODevice* const m_device;
    QThread* const m_home;
};

} // namespace Internal

/// The output directory of an unpack job. Below it no symbolic link is ever
/// followed (each component is opened with O_NOFOLLOW relative to its parent),
/// so a link already there cannot lead an entry elsewhere; the directory itself
/// and the path to it are the caller's, links included.
class Compress::OutputDirectory
{
public:
    /// A directory below the output directory: its descriptor, or -1 with the
    /// path of the symbolic link met on the way (empty when none was met).
    struct Directory
    {
        int fd = -1;
        QString link;
    };

    /// @p outDir as the job is given it; a relative one is taken in the
    /// working directory of this moment, by the bytes of its path.
    explicit OutputDirectory(const QString& outDir);
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    ~OutputDirectory();

    /// The components below the output directory of outDir, '/' and an
    /// entry's @p name, made absolute and cleaned like the output directory
    /// (".." lexically); nothing when that path lies outside.
    std::optional<QByteArrayList> componentsOf(const QString& name) const;

    /// The directory made of @p components, created where missing. The last
    /// one is kept open: entries mostly come directory by directory.
    Directory directory(const QByteArrayList& components);

    /// Creates the file @p name in @p dirFd anew; -1 and errno when it cannot
    /// (ELOOP for a symbolic link, EISDIR for a directory).
    static int createFile(int dirFd, const QByteArray& name);

private:
    QByteArray absoluteCleanPath(const QByteArray& path) const;
    static int openDir(int parentFd, const QByteArray& name);
    static bool isLink(int parentFd, const QByteArray& name);

    // Bytes, not text: Qt's text of a working directory whose name is no
    // valid UTF-8 names another directory.
    const QByteArray m_outDir;
    const QByteArray m_workingDirectory;
    const QByteArray m_root;
    int m_rootFd = -1;
    int m_dirFd = -1;
    QByteArrayList m_dirComponents;
};

} // namespace ZORV
