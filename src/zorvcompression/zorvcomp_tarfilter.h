// Copyright (c) ZORV framework developers. All rights reserved.
//
// Writer and reader of the tar stream inside an archive: "ustar" headers with
// GNU long-name entries, NUL padding to 512-byte blocks, 1024 NUL bytes at the
// end.
#pragma once

#include "zorvcompression_export.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <ctime>
#include <functional>

class QFileInfo;
class QIODevice;

/// Appends entries to, or reads entries from, a tar stream on one archive
/// device that the caller creates, opens and keeps (it is not owned).
///
/// Format written: a 512-byte header per entry with the name (one leading '/'
/// removed), the mode as seven hexadecimal digits (Qt's permission digits,
/// which read like the usual octal mode), the header sum as six octal digits,
/// NUL and blank, and the magic "ustar" followed by three blanks (GNU tar's
/// format). uid/gid are written as seven octal digits up to 8^7 - 1, size and
/// mtime as eleven octal digits from 0 to 8^11 - 1; other values in GNU's
/// base-256 form (marker byte 0x80, or 0xff for a negative time, then the two's
/// complement value big-endian), which GNU tar and Python's tarfile read. The
/// record's int uid/gid are taken as uid_t/gid_t, so a negative one is an id
/// of 2^31 and above. Names above 100 bytes are preceded by a GNU long-name
/// entry ("././@LongLink", type 'L', size = name bytes + 1) and as many
/// 512-byte blocks as the name and its NUL need. Data is padded with NUL
/// bytes to 512.
///
/// Of the values and names, writing refuses only a negative size ("Value %1
/// of size does not fit into a tar header") and a name of more than 65535
/// bytes ("Can't handle filenames with more then 65535 bytes", the reader's
/// bound); a refused entry writes nothing. An mtime of -1 is written as the
/// time of writing, so a file dated one second before 1970 gets that time.
///
/// Reading accepts the magic "ustar" plus a blank (GNU tar's default format,
/// and this writer) and the types regular ('0' or NUL) and directory ('5'),
/// alone or behind one long-name entry ('L') of at most 65536 bytes of name
/// data. It fails with a text on: a block that is neither a header with that
/// magic nor all 512 bytes NUL ("The archive is not supported": POSIX ustar,
/// v7 archives, damaged headers); a wrong header sum; another entry type,
/// after a long name too ("Unsupported fileType %1"); a size field that holds
/// neither octal digits (blanks before and after, ended by a NUL or the
/// field's end) nor a base-256 number, or a negative size ("Invalid size field
/// in the header of %1"); a larger long name ("Long name entry of %1 bytes
/// exceeds the limit of 65536 bytes"); a stream that ends inside a header, a
/// name or data. All-NUL blocks are skipped; the end of the stream after an
/// entry's data (with or without the end blocks) ends reading cleanly.
/// uid, gid and mtime are read in both forms; one that does not read is 0.
///
/// Every failure returns false and sets lastError(), which is kept until the
/// next failure and cleared only when reading reaches the end of the stream.
/// Failed writes leave the partial entry on the device. After abort() every add
/// and get operation returns false without a text.
///
/// Threads: one thread uses a filter; abort() may come from any thread. The
/// progress callback runs in the thread that copies.
class ZORVCOMPRESSION_EXPORT TarFilter
{
public:
    /// The tar type bytes.
    enum FileType : int {
        regular = 48,
        regular2 = 0,
        link = 49,
        reserved = 50,
        charType = 51,
        block = 52,
        directory = 53,
        fifo = 54,
        reserved2 = 55,
        gnu_longLink = 75,
        gnu_longname = 76
    };

    /// The record of one entry.
    struct FileInformations
    {
        QString fileName;
        qint64 fileSize = 0;
        int uid = 1000; ///< a uid_t: ids of 2^31 and above are negative here
        int gid = 100; ///< a gid_t, like uid
        QString uname; ///< at most 31 UTF-8 bytes are stored
        QString gname; ///< at most 31 UTF-8 bytes are stored
        /// Seconds since the epoch, negative before 1970; -1: the time of writing.
        time_t mtime = -1;
        FileType fileType = regular;
        QFileDevice::Permissions mode
            = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    };

    /// @p readCallback (may be empty) gets, after every copied piece in either
    /// direction, the number of data bytes of the current entry still to copy.
    TarFilter(QIODevice* device, const std::function<void(qint64)>& readCallback);
    TarFilter(const TarFilter&) = delete;
    TarFilter& operator=(const TarFilter&) = delete;
    /// Writes nothing; the end blocks come only from writeEOS().
    ~TarFilter();

    void abort();
    /// Largest piece copied in one step, at least 1024 bytes (default 1 MiB).
    void setBufferSize(unsigned int size);

    bool error() const;
    QString lastError() const;

    /// Appends an entry whose fi.fileSize data bytes are read from @p in.
    /// A directory record gets no data, whatever its fileSize says.
    bool addData(const FileInformations& fi, QIODevice* in);
    /// Appends a file or directory from disk with its metadata (owner, group,
    /// modification time, the owner/group/other permission digits), named
    /// @p filenameInArchive (or @p filename when that is empty). Symbolic
    /// links are followed; other file types are refused ("%1 isn't a directory
    /// or a regular file"). A file is opened without blocking and its type
    /// tested again on what was opened, so a FIFO or device put at its name
    /// after the first test is refused too and never blocks the open; its
    /// size, mode, time and owner are those of the file opened, so a file
    /// renamed over the name meanwhile goes in whole. A file or directory of
    /// Qt's resources (":/...") goes in as QFile reads it, mode as Qt reports
    /// it (a directory with x where r), owned by the current user, its time
    /// the time of writing when Qt knows none.
    bool addFile(const QString& filename, const QString& filenameInArchive);
    /// Appends @p data as a regular file (mode 0644), or an empty directory
    /// entry (mode 0755) when @p bIsDir; owner is the current user.
    bool addData(const QString& filename, const QByteArray& data, bool bIsDir);
    /// Appends the 1024 NUL bytes that end the archive; sets no text.
    bool writeEOS();

    /// Reads the next header. False at the end of the stream (lastError()
    /// empty) or on failure (with the text). The name is read as UTF-8, a
    /// leading U+FEFF included.
    bool getData(FileInformations& fi);
    /// After getData(fi): the bytes of the entry's name as stored when they are
    /// no valid UTF-8 (fi.fileName then holds U+FFFD for each sequence that is
    /// none, and so names another file); empty for a valid name.
    QByteArray undecodableFileName() const;
    /// Copies the data of the entry whose header was read last, then skips its
    /// padding.
    bool getData(QIODevice* out);
    bool getData(FileInformations& fi, QIODevice* out);
    /// Reads the next header and writes its data into @p data from the start.
    bool getData(FileInformations& fi, QByteArray& data);

private:
    /// addFile() for a file or directory of Qt's resources.
    bool addQtFile(const QFileInfo& info, FileInformations& fi);

    class Private;
    Private* const d;
};
