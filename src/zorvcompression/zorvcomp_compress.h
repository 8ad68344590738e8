// Copyright (c) ZORV framework developers. All rights reserved.
//
// Packing and unpacking of bzip2-compressed tar archives as jobs on Qt's
// global thread pool.
#pragma once

#include "zorvcomp_tarfilter.h"
#include "zorvcompression_export.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <optional>

class BZip2IODevice;

namespace ZORV {

class IZORVLogger;
namespace Internal {
class ArchiveFile;
}

/// Packs a directory tree, or disk files plus in-memory entries, into one
/// archive (a bzip2 stream, block size 9, holding a tar stream) written to a
/// caller's device, and unpacks such an archive into a directory or into
/// memory.
///
/// Every start operation returns at once and runs the work as one job on
/// QThreadPool::globalInstance(). The progress signals come from the pool
/// thread (queued to receivers in other threads); finished() is emitted once
/// per started job in this object's thread, from its event loop. Start the next
/// job only after the previous one has returned (finished() or
/// waitForFinished()). The caller's device is never opened, closed or deleted
/// here.
///
/// Devices: the job uses the device from its pool thread for the whole run.
/// While a job runs the device is the job's alone: the caller neither reads
/// nor writes it, not from slots connected to its signals either (a slot of
/// the caller's thread that reads a process's standard error during the job
/// breaks the process's buffers); it is the caller's again once the job has
/// returned (finished(), waitForFinished()). A QFile, a QBuffer or a device of
/// your own that is not tied to a thread is given as it is. A QProcess or a
/// socket (QAbstractSocket, QLocalSocket) belongs to its thread, whose event
/// loop works on it, so the job takes it into its pool thread and hands it to
/// this object's thread when it ends: give it without parent, either as it is
/// in the thread that starts the job (it is taken from there) or moved to no
/// thread (moveToThread(nullptr)). While the job has it, its signals come from
/// the pool thread; a slot that touches it waits for finished(). One with a
/// parent fails the job ("The %1 has a parent, so the job cannot take it into
/// its thread: give it without parent", %1 its class), and so does one of
/// another thread ("The %1 belongs to another thread: start the job in that
/// thread, or move the device to no thread there first
/// (moveToThread(nullptr))"); such a device is not touched. Packing into a
/// process or socket waits whenever it holds more than 4 MiB not yet written
/// out, so the memory of a pack stays flat in the archive's size.
/// Unpacking reads what the device gives and does not wait for more, so a
/// process or socket must have delivered the whole archive before (or read it
/// into a file first). A QFile on a pipe or FIFO whose reader stops blocks in
/// the kernel, where no abort reaches.
///
/// Outcome: success() with lastError(), fileSizeInfo() after packing and
/// uncompressedFiles() after unpacking into memory. Start operations report
/// nothing themselves; a missing or unusable device is found by the job, and
/// so is a failure of the listing that the directory form of compress() makes
/// in the calling thread: success() false, lastError(), finished().
///
/// A pack job fails (the text says why) when the device is null or not
/// writable, the bzip2 layer does not open, a directory of the source tree
/// cannot be listed ("Directory %1 cannot be listed (%2)"), a file or
/// directory in it cannot be reached ("File %1 cannot be reached (%2)", a path
/// longer than PATH_MAX included), a file is missing, unreadable or not a
/// regular file or directory (tested again on the file as opened, without
/// blocking: a FIFO put at its name meanwhile fails the job, "%1 isn't a
/// directory or a regular file", and never holds it in the kernel), the
/// source directory is given empty or is no directory, a name below it is no
/// valid UTF-8 ("File name %1 is not valid UTF-8"; nothing is written after a
/// failed listing), a name is longer than the tar layer takes (65535 bytes), a
/// write of the archive fails, finishing the bzip2 stream fails, or the device
/// does not take the bytes it holds ("Error flushing the archive device (%1)";
/// a QFileDevice is flushed at the end; other devices are waited for whenever
/// bytesToWrite() passes 4 MiB, and at the end until it is 0, in slices that
/// an abort ends). Errors that a file system reports only at close() or fsync
/// of the caller's file are the caller's to check. A pack job that fails or is
/// aborted leaves no complete bzip2 stream, with one exception: when the
/// device fails or is aborted while it still holds the archive's last bytes (a
/// QFile whose flush failed, a process or socket that was being waited for),
/// those bytes are in the device's own buffer, from where your later close()
/// or event loop may still write them; judge an archive by success(), never by
/// its bytes. An abort
/// that comes while the bzip2 stream is being finished is too late for that
/// job, which then ends well, unless the wait for a process or socket follows.
///
/// An unpack job ends well only at the clean end of the tar stream (with or
/// without its end blocks), after every bzip2 stream of the input (streams
/// written one after the other are read as one, as bzip2 -d does). It fails,
/// keeping the entries unpacked before (and, into a directory, the part of the
/// entry that failed), when the device is null or not readable, the input is
/// not bzip2, breaks off, or has bytes after a stream that are no bzip2
/// stream, a header is damaged or unsupported, an entry's data cannot be
/// read, or on abort. Into a directory also: an entry's name leads outside the
/// output directory ("Entry %1 leads outside the output directory") or meets
/// a symbolic link below it ("Entry %1 would follow the symbolic link %2";
/// links are never followed there), a directory cannot be created, a file
/// cannot be opened, or a write or the close of it fails ("Error writing %1
/// (%2)"; files are written unbuffered, so nothing waits for a later flush).
/// Whatever else stands at a file entry's name (a file, a hard link, a FIFO, a
/// socket, a device node) is removed first and the file created anew, as GNU
/// tar does, so nothing outside the output directory is written through it.
/// The mode, owner and time stored in the archive are not applied. Into
/// memory also: an entry would take what the job holds for its result (the
/// entries' data, their names and records) beyond s_maxMemoryUnpackSize
/// ("Entry %1 of %2 bytes takes the data unpacked into memory beyond %3
/// bytes", %2 the entry's data size), refused before its data is read.
///
/// abort() may be called from any thread. A job that fails after it, at a
/// check point or in whichever layer noticed it first, ends with lastError()
/// "Aborted". It is sticky: every later job of the same object fails with
/// "Aborted", also one whose device or listing would make it fail otherwise.
///
/// The constructor needs the root logger (ZORVLoggerBootstrap); without one
/// its exception passes out. A 1 s heartbeat writes the Qt warning
/// "still alive ..." while the object's thread runs an event loop.
class ZORVCOMPRESSION_EXPORT Compress : public QObject
{
    Q_OBJECT
public:
    /// One entry of a pack request or of an unpack-into-memory result.
    struct FileInformations
    {
        FileInformations() = default;
        FileInformations(const QString& name, bool isAbsolute)
            : inputFileName(name)
            , bAbsInputPath(isAbsolute)
        { }

        /// Packing: the disk file's path (see bAbsInputPath), or the archive
        /// name of an in-memory entry. Unpacking: empty.
        QString inputFileName;
        /// Packing: the disk file's name below the destination root (empty:
        /// inputFileName). Unpacking: the entry's name, with a '/' appended
        /// for a directory.
        QString outputFileName;
        /// Packing: an in-memory entry's content. Unpacking: a file's content.
        QByteArray fileData;
        /// Packing: inputFileName is used as it is (true) or below the files
        /// root (false). Unpacking: the entry's name begins with '/'.
        bool bAbsInputPath = true;
    };

    /// Sizes of the last pack job.
    struct FileSizeInfo
    {
        qint64 realSize = 0; ///< summed sizes of the packed files and entries
        /// size() of the output device at the end; for a sequential one (a
        /// process, a socket, a pipe) the bytes of the archive written to it.
        qint64 compressedSize = 0;
    };

    /// Most memory that one unpack-into-memory job holds for its result, all
    /// entries together: 128 MiB, counting each entry's data, its name (kept
    /// without spare room, two bytes a UTF-16 unit) and its record. Sizes and
    /// names come from the archive, and bzip2 packs runs of equal bytes about a
    /// million-fold (275 bytes hold 256 MiB of NUL bytes), so without a bound a
    /// small archive could make the process hold gigabytes. In-memory entries
    /// are meant for small data; larger archives are unpacked into a directory,
    /// which streams.
    static constexpr qint64 s_maxMemoryUnpackSize = qint64(128) << 20;

    explicit Compress(QObject* parent = nullptr);
    /// Aborts a running job and waits for it; its finished() is not emitted.
    /// Returns once the job has stopped, also when its device takes no more.
    ~Compress() override;

    /// Packs every regular file below @p sourceDir under @p destRootDir;
    /// hidden entries, FIFOs, sockets, device nodes and dangling links are left
    /// out, other symbolic links followed. @p sourceDir is the directory that
    /// the system means by it (taken against the current directory, each
    /// symbolic link resolved before a ".." after it: "lex/link/.." is the
    /// parent of the link's target), so every spelling of a directory packs
    /// the same tree under the same names. In a working directory whose path
    /// is no valid UTF-8 (Qt's text of it names another path), a source below
    /// it is packed by its path relative to it: keep that working directory
    /// until the job has returned. An empty @p sourceDir ("No source
    /// directory given") and one that is no directory ("Source %1 is not a
    /// directory") fail the job before anything is written. One that does not
    /// exist lists no files: with an empty @p destRootDir the archive holds the
    /// end blocks only, with a root the job fails ("File %1 does not exist"),
    /// as the root's entries take the source directory's metadata. When @p out
    /// is a QFileDevice (QFile, QSaveFile, QTemporaryFile) on a regular file
    /// inside the tree, that file (same device and inode, also through a link)
    /// is left out, as GNU tar does, with the Warning record "File %1 is the
    /// archive; not packed" to the logger "zorvcompress". A directory of Qt's
    /// resources (":/...") packs what QDir lists in it and QFile reads. The
    /// tree is listed in the calling thread before the job starts.
    void compress(QIODevice* out, const QString& sourceDir, const QString& destRootDir);
    /// Packs directory entries for each component of @p destRootDir, then
    /// @p files (below @p filesRootDir unless bAbsInputPath) named
    /// @p destRootDir + outputFileName (or inputFileName), then @p memFiles
    /// named by their inputFileName alone. Files of Qt's resources (":/...",
    /// also below a resource @p filesRootDir) go in as QFile reads them.
    void compress(QIODevice* out, const QString& filesRootDir, const QVector<FileInformations>& files,
        const QVector<FileInformations>& memFiles, const QString& destRootDir);
    /// Unpacks the archive read from @p in below @p outDir (created as needed;
    /// existing files are overwritten; a relative one is taken in the working
    /// directory of the job's start, by the bytes of its path; one that begins
    /// with ':' is one of Qt's resources, where the job fails with "Error
    /// creating directory %1" and writes nothing). Both unpack
    /// jobs fail at an entry whose name is not valid UTF-8 ("Entry name %1 is
    /// not valid UTF-8", the bytes outside printable ASCII as \xNN), before
    /// anything of it is written; the entries before it stay.
    void uncompress(QIODevice* in, const QString& outDir);
    /// Unpacks the archive read from @p in into uncompressedFiles().
    void uncompress(QIODevice* in);

    /// Asks the running job, and every later one, to stop. Any thread; it
    /// reaches the job whenever it comes (before the job's start included),
    /// also while a pack job waits for its device to take the last bytes.
    void abort();
    /// The last job has finished and ended well.
    bool success() const;
    /// Blocks until the last job's task has returned; then success().
    bool waitForFinished();

    /// Text of the last failure; "Aborted" after abort().
    QString lastError() const;
    /// Sizes of the last pack job; read after the job has returned.
    FileSizeInfo fileSizeInfo() const;
    /// Entries of the last unpack-into-memory job, in archive order; read
    /// after the job has returned.
    QVector<FileInformations> uncompressedFiles() const;

Q_SIGNALS:
    /// Pack job, before each entry: entry count, number of this entry (from
    /// 1), its inputFileName.
    void compressInfo(qint64, qint64, const QString&);
    /// Pack job, after each copied chunk: entry count, number of the entry,
    /// its size, bytes of it copied so far, its file name, summed size of all
    /// disk files of the request.
    void compressInfoEx(qint64, qint64, qint64, qint64, const QString&, qint64);
    /// Unpack jobs, after each header: size() and pos() of the input device,
    /// the entry's name.
    void uncompressInfo(qint64, qint64, const QString&);
    /// Once per started job, after it has returned.
    void finished();

private:
    Q_DISABLE_COPY(Compress)
    class OutputDirectory;
    /// One step of an unpack job: takes the data of the entry whose header
    /// was read; false when the job fails.
    using EntryStep = std::function<bool(TarFilter&, const TarFilter::FileInformations&)>;

    void reset();
    /// Runs @p job on the pool once @p device is ready for it; a device that
    /// cannot be handed to the job fails it, untouched.
    void startJob(QIODevice* device, const std::function<bool()>& job);
    /// A job that only reports @p failure (or "Aborted"); @p device, when
    /// given without thread, is handed back as by every job.
    void startFailedJob(QIODevice* device, const QString& failure);
    void setupFutureWatcher(const QFuture<bool>& future);
    /// Sets *failure to the text of the first directory that cannot be listed,
    /// entry that cannot be reached or name that is no valid UTF-8 (the listing
    /// then stops). The file of @p archive is left out, with a record.
    QVector<FileInformations> directoryFileList(
        const QString& dir, bool recursive, const Internal::ArchiveFile& archive, QString* failure);
    QVector<FileInformations> directoryFileList(const QString& dir, bool recursive,
        const Internal::ArchiveFile& archive, QSet<QByteArray>& ancestors, QString* failure);
    void heartbeat();

    bool _compress(QIODevice* output, const QString& filesRootDir, const QVector<FileInformations>& files,
        const QVector<FileInformations>& memFiles, const QString& _destRootDir);
    bool _uncompressDirectory(QIODevice* input, const QString& outDir);
    bool _uncompressBuffer(QIODevice* input);

    /// Pack job: end blocks, end of the bzip2 stream, device written out.
    bool finishArchive(TarFilter& tf, BZip2IODevice& bzip2, QIODevice* output);
    /// Writes out what the archive device still buffers; false when it fails
    /// or an abort ends the wait.
    bool flushOutput(QIODevice* output);
    /// Waits until the device buffers no more than @p keep bytes; false when
    /// it fails or an abort ends the wait.
    bool drainOutput(QIODevice* output, qint64 keep);
    /// The layers, entry loop and end that both unpack jobs share; true at the
    /// clean end of the archive.
    bool unpackEntries(QIODevice* input, const EntryStep& unpackEntry);
    bool openUnpackLayers(QIODevice* input, std::optional<BZip2IODevice>& bzip2, std::optional<TarFilter>& tf);
    bool unpackIntoDirectory(
        OutputDirectory& out, const QString& outDir, TarFilter& tf, const TarFilter::FileInformations& tfi);
    bool writeFileEntry(TarFilter& tf, const QString& name, const QString& path, int dirFd, const QByteArray& fileName);
    /// Unpack into memory: appends the entry, counting it into @p held.
    bool holdEntry(TarFilter& tf, const TarFilter::FileInformations& tfi, qint64& held);

    bool checkPoint() const;
    /// Ends the job for an abort: false, with the text "Aborted".
    bool stopForAbort();
    bool fail(const QString& text);
    bool endOfArchive(const TarFilter& tf, const BZip2IODevice& bzip2);
    /// Registers the running job's layers; while an abort is pending they are
    /// aborted at once.
    void registerLayers(BZip2IODevice* bzip2, TarFilter* tarFilter);
    /// Before the bzip2 stream is finished: false when an abort came;
    /// otherwise the layers are unregistered, so a later abort is too late to
    /// cut the stream's end.
    bool leaveAbortableState();

    FileSizeInfo m_c_sizeInfo;
    QVector<FileInformations> m_uncompressedFiles;
    QString m_lastError;
    QAtomicInt m_abort { 0 };
    TarFilter* m_tarFilter = nullptr;
    BZip2IODevice* m_bzip2 = nullptr;
    QFuture<bool> m_future;
    std::atomic<bool> m_success { false };
    IZORVLogger& mLogger;
    /// Guards m_tarFilter, m_bzip2 and m_lastError across threads.
    mutable QMutex m_mutex;
};

} // namespace ZORV
