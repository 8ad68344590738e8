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

class QIODevice;

/// Appends entries to, or reads entries from, a tar stream on one archive
/// device that the caller creates, opens and keeps (it is not owned).
///
/// Format written: a 512-byte header per entry with the name (one leading '/'
/// removed), the mode as seven hexadecimal digits (Qt's permission digits,
/// which read like the usual octal mode), uid/gid as seven octal digits, size
/// and mtime as eleven octal digits, the header sum as six octal digits, NUL
/// and blank, and the magic "ustar" followed by three blanks. Names above 100
/// bytes are preceded by a GNU long-name entry ("././@LongLink", type 'L') and
/// one 512-byte name block. Data is padded with NUL bytes to 512.
///
/// Values that the header fields cannot hold are refused, never written
/// truncated: a size or time beyond 8^11 - 1, a negative size, a negative time
/// other than -1 (the time of writing), a uid or gid outside 0 to 8^7 - 1
/// ("Value %1 of %2 does not fit into a tar header"). A name of exactly 512
/// bytes is refused too ("Can't handle filenames of exactly 512 bytes"),
/// since the one name block has room for 511 bytes and its NUL.
///
/// Reading accepts the magic "ustar" plus a blank (GNU tar's default format,
/// and this writer) and the types regular ('0' or NUL), directory ('5') and
/// long names ('L'); POSIX ustar archives and other entry types are refused.
/// All-NUL blocks between entries are skipped.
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
        int uid = 1000;
        int gid = 100;
        QString uname; ///< at most 31 UTF-8 bytes are stored
        QString gname; ///< at most 31 UTF-8 bytes are stored
        time_t mtime = -1; ///< seconds since the epoch; -1: the time of writing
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
    /// links are followed; other file types are refused.
    bool addFile(const QString& filename, const QString& filenameInArchive);
    /// Appends @p data as a regular file (mode 0644), or an empty directory
    /// entry (mode 0755) when @p bIsDir; owner is the current user.
    bool addData(const QString& filename, const QByteArray& data, bool bIsDir);
    /// Appends the 1024 NUL bytes that end the archive; sets no text.
    bool writeEOS();

    /// Reads the next header. False at the end of the stream (lastError()
    /// empty) or on failure (with the text).
    bool getData(FileInformations& fi);
    /// Copies the data of the entry whose header was read last, then skips its
    /// padding.
    bool getData(QIODevice* out);
    bool getData(FileInformations& fi, QIODevice* out);
    /// Reads the next header and writes its data into @p data from the start.
    bool getData(FileInformations& fi, QByteArray& data);

private:
    class Private;
    Private* const d;
};
