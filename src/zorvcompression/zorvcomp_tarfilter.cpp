// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvcomp_tarfilter.h"

#include "zorvcomp_names_p.h"

#include <QAtomicInt>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {
constexpr unsigned int s_defaultBufSize = 1024 * 1024;
constexpr unsigned int s_minBufSize = 1024;
constexpr qint64 s_blockSize = 512;
// Bytes of a long name's data (the name and its NUL) that the reader takes
// and the writer writes; far above PATH_MAX, small enough that a hostile
// size field cannot make the reader allocate much.
constexpr qint64 s_maxLongNameData = 65536;
const char s_longLinkName[] = "././@LongLink";

qint64 paddedToBlock(qint64 size)
{
    return (size + s_blockSize - 1) / s_blockSize * s_blockSize;
}

// GNU's base-256 form for numbers the octal digits cannot hold: a marker byte
// (0x80 positive, 0xff negative) and the value in two's complement,
// big-endian, in the remaining bytes.
void putBase256(char* field, size_t width, qint64 value)
{
    const bool negative = value < 0;
    quint64 v = quint64(value);
    for (size_t i = width - 1; i > 0; --i) {
        field[i] = char(v & 0xffu);
        v = (v >> 8) | (negative ? 0xff00000000000000ULL : 0u);
    }
    field[0] = negative ? char(0xff) : char(0x80);
}

// Octal when the value fits the digits (the form every tar reads), base-256
// otherwise.
void putNumber(char* field, size_t width, qint64 value)
{
    const qint64 maxOctal = (qint64(1) << (3 * (width - 1))) - 1;
    if (value >= 0 && value <= maxOctal)
        std::snprintf(field, width, "%0*llo", int(width - 1), static_cast<unsigned long long>(value));
    else
        putBase256(field, width, value);
}

// Reads a numeric header field: octal digits between blanks, ended by the
// field's end or a NUL, or GNU's base-256 form. False when the field holds
// neither or the value does not fit a qint64.
bool readNumber(const char* field, size_t width, qint64* value)
{
    const auto* p = reinterpret_cast<const unsigned char*>(field);
    if (p[0] == 0x80 || p[0] == 0xff) {
        const bool negative = p[0] == 0xff;
        const unsigned char fill = negative ? 0xff : 0x00;
        size_t i = 1;
        // Bytes above the eight of a qint64 may only repeat the sign.
        for (; i + 8 < width; ++i) {
            if (p[i] != fill)
                return false;
        }
        quint64 v = negative ? ~quint64(0) : 0u;
        for (; i < width; ++i)
            v = (v << 8) | p[i];
        if ((qint64(v) < 0) != negative)
            return false;
        *value = qint64(v);
        return true;
    }
    size_t i = 0;
    while (i < width && p[i] == ' ')
        ++i;
    const size_t firstDigit = i;
    quint64 v = 0;
    for (; i < width && p[i] >= '0' && p[i] <= '7'; ++i) {
        if (v > (quint64(std::numeric_limits<qint64>::max()) >> 3))
            return false;
        v = (v << 3) | quint64(p[i] - '0');
    }
    if (i == firstDigit)
        return false;
    while (i < width && p[i] == ' ')
        ++i;
    // Like C readers, stop at a NUL: what follows it is not looked at.
    if (i < width && p[i] != '\0')
        return false;
    *value = qint64(v);
    return true;
}

// Owner and group are read into the record as the unsigned ids they are;
// what does not read stays 0, as these fields are not applied.
int readId(const char* field, size_t width)
{
    qint64 v = 0;
    return readNumber(field, width, &v) && v >= 0 && v <= qint64(0xffffffffu) ? int(quint32(v)) : 0;
}

bool isZeroBlock(const char* block)
{
    static const char zeros[512] = {};
    return std::memcmp(block, zeros, sizeof(zeros)) == 0;
}

QString userName(uid_t uid, char* scratch, size_t scratchSize)
{
    passwd pw;
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, scratch, scratchSize, &found) != 0 || !found || !found->pw_name)
        return QString();
    return QString::fromUtf8(found->pw_name);
}

QString groupName(gid_t gid, char* scratch, size_t scratchSize)
{
    group gr;
    group* found = nullptr;
    if (getgrgid_r(gid, &gr, scratch, scratchSize, &found) != 0 || !found || !found->gr_name)
        return QString();
    return QString::fromUtf8(found->gr_name);
}

// The owner, group and other digits of the hexadecimal mode field, as Qt
// keeps them in QFileDevice::Permissions.
QFileDevice::Permissions modeOf(mode_t mode)
{
    return QFileDevice::Permissions::fromInt(int(((mode >> 6) & 07u) << 8 | ((mode >> 3) & 07u) << 4 | (mode & 07u)));
}

// Qt's "user" digit is what the current user may do; the archive wants the
// owner's rights, as the file system stores them.
QFileDevice::Permissions modeOf(QFileDevice::Permissions permissions)
{
    const int perms = permissions.toInt();
    return QFileDevice::Permissions::fromInt(((perms >> 4) & 0x700) | (perms & 0x077));
}

// Data of this process, not a file of the system: owned by the current user.
void setCurrentUser(TarFilter::FileInformations& fi)
{
    fi.uid = int(getuid());
    fi.gid = int(getgid());
    char scratch[255];
    fi.uname = userName(getuid(), scratch, sizeof(scratch));
    fi.gname = groupName(getgid(), scratch, sizeof(scratch));
}

// Name bytes as stored: UTF-8 with exactly one leading '/' removed.
QByteArray storedName(const QString& fileName)
{
    QByteArray name = fileName.toUtf8();
    if (name.startsWith('/'))
        name.remove(0, 1);
    return name;
}
} // namespace

class TarFilter::Private
{
public:
    struct tar_posix_header
    {
        char name[100];
        char mode[8];
        char uid[8];
        char gid[8];
        char size[12];
        char mtime[12];
        char chksum[8];
        char typeflag;
        char linkname[100];
        char magic[6];
        char version[2];
        char uname[32];
        char gname[32];
        char devmajor[8];
        char devminor[8];
        char prefix[155];
        char unused[12];
    };
    static_assert(sizeof(tar_posix_header) == 512, "a tar header is one 512-byte block");

    Private(QIODevice* dev, const std::function<void(qint64)>& callback)
        : device(dev)
        , readCallback(callback)
    { }

    bool fi2tph(const FileInformations& infos);
    bool addHeader(const FileInformations& infos);
    bool tph2fi(FileInformations& infos);
    bool getHeader(FileInformations& infos);
    bool checkType(FileType type, bool bLongNameAllowed);
    void setName(FileInformations& infos, QByteArrayView stored);
    bool checkDevice(QIODevice* in, QIODevice* out);
    static void takeOpenedFile(const struct stat& st, FileInformations& fi);
    bool copyData(QIODevice* in, QIODevice* out, qint64 iSize);

    static unsigned int headerSum(const tar_posix_header& h);
    bool isAborted() const { return aborted.loadAcquire() != 0; }
    bool fail(const QString& text)
    {
        lastError = text;
        return false;
    }

    QIODevice* device;
    QString lastError;
    quint32 iBufSize = s_defaultBufSize;
    qint64 nextChunkSize = -1;
    QByteArray undecodableFileName;
    QAtomicInt aborted { 0 };
    std::function<void(qint64)> readCallback;
};

unsigned int TarFilter::Private::headerSum(const tar_posix_header& h)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&h);
    const size_t sumBegin = offsetof(tar_posix_header, chksum);
    const size_t sumEnd = sumBegin + sizeof(h.chksum);
    unsigned int sum = 0;
    for (size_t i = 0; i < sizeof(h); ++i)
        sum += (i >= sumBegin && i < sumEnd) ? unsigned(' ') : bytes[i];
    return sum;
}

bool TarFilter::Private::fi2tph(const FileInformations& infos)
{
    const QByteArray name = storedName(infos.fileName);
    const qint64 size = infos.fileType == directory ? 0 : infos.fileSize;
    const qint64 mtime = infos.mtime == -1 ? qint64(time(nullptr)) : qint64(infos.mtime);

    tar_posix_header h;
    std::memset(&h, 0, sizeof(h));
    std::memcpy(h.name, name.constData(), size_t(qMin<qsizetype>(name.size(), sizeof(h.name))));
    std::snprintf(h.mode, sizeof(h.mode), "%07x", unsigned(infos.mode.toInt()) & 0xfffu);
    // Ids are uid_t/gid_t: an int below 0 stands for an id of 2^31 and above.
    putNumber(h.uid, sizeof(h.uid), qint64(quint32(infos.uid)));
    putNumber(h.gid, sizeof(h.gid), qint64(quint32(infos.gid)));
    putNumber(h.size, sizeof(h.size), size);
    putNumber(h.mtime, sizeof(h.mtime), mtime);
    std::memset(h.chksum, ' ', sizeof(h.chksum));
    h.typeflag = char(infos.fileType);
    std::memcpy(h.magic, "ustar ", 6);
    std::memcpy(h.version, "  ", 2);
    qstrncpy(h.uname, infos.uname.toUtf8().constData(), sizeof(h.uname));
    qstrncpy(h.gname, infos.gname.toUtf8().constData(), sizeof(h.gname));

    // Six digits and a NUL; the eighth byte stays a blank.
    std::snprintf(h.chksum, 7, "%06o", headerSum(h));

    if (device->write(reinterpret_cast<const char*>(&h), s_blockSize) != s_blockSize)
        return fail(QStringLiteral("Error writing to QIODevice"));
    return true;
}

bool TarFilter::Private::addHeader(const FileInformations& infos)
{
    const QByteArray name = storedName(infos.fileName);
    // Every other value has a form (base-256 where octal is too narrow); a
    // negative size has none. Tested before the long-name entry goes out.
    const qint64 size = infos.fileType == directory ? 0 : infos.fileSize;
    if (size < 0)
        return fail(QStringLiteral("Value %1 of size does not fit into a tar header").arg(size));
    if (name.size() > s_maxLongNameData - 1)
        return fail(QStringLiteral("Can't handle filenames with more then %1 bytes").arg(s_maxLongNameData - 1));
    if (name.size() > 100) {
        char scratch[255];
        FileInformations longName;
        longName.fileName = QString::fromLatin1(s_longLinkName);
        longName.fileType = gnu_longname;
        longName.fileSize = name.size() + 1;
        longName.mtime = 0;
        longName.uid = 0;
        longName.gid = 0;
        longName.uname = userName(0, scratch, sizeof(scratch));
        longName.gname = groupName(0, scratch, sizeof(scratch));
        if (!fi2tph(longName))
            return false;
        // The name, its NUL and NUL padding, in as many blocks as they need.
        QByteArray blocks(paddedToBlock(longName.fileSize), '\0');
        std::memcpy(blocks.data(), name.constData(), size_t(name.size()));
        if (device->write(blocks) != blocks.size())
            return fail(QStringLiteral("Error writing to QIODevice"));
    }
    return fi2tph(infos);
}

void TarFilter::Private::takeOpenedFile(const struct stat& st, FileInformations& fi)
{
    fi.fileSize = qint64(st.st_size);
    fi.mode = modeOf(st.st_mode);
    fi.mtime = time_t(st.st_mtim.tv_sec);
    // The names were looked up for the ids the path showed; another file
    // may belong to someone else.
    char scratch[255];
    if (uid_t(fi.uid) != st.st_uid) {
        fi.uid = int(st.st_uid);
        fi.uname = userName(st.st_uid, scratch, sizeof(scratch));
    }
    if (gid_t(fi.gid) != st.st_gid) {
        fi.gid = int(st.st_gid);
        fi.gname = groupName(st.st_gid, scratch, sizeof(scratch));
    }
}

bool TarFilter::Private::checkDevice(QIODevice* in, QIODevice* out)
{
    if (!in)
        return fail(QStringLiteral("No QIODevice for reading available"));
    if (!(in->openMode() & QIODevice::ReadOnly))
        return fail(QStringLiteral("QIODevice not opened for reading"));
    if (!out)
        return fail(QStringLiteral("No QIODevice for writing available"));
    if (!(out->openMode() & QIODevice::WriteOnly))
        return fail(QStringLiteral("QIODevice not opened for writing"));
    return true;
}

bool TarFilter::Private::copyData(QIODevice* in, QIODevice* out, qint64 iSize)
{
    qint64 remaining = iSize;
    while (remaining > 0) {
        if (isAborted())
            return false;
        const qint64 wanted = qMin<qint64>(iBufSize, remaining);
        const QByteArray piece = in->read(wanted);
        if (isAborted())
            return false;
        if (piece.isEmpty())
            return fail(QStringLiteral("Could not read %1 bytes from QIODevice").arg(wanted));
        if (out->write(piece) != piece.size())
            return fail(QStringLiteral("Could not write %1 bytes to QIODevice").arg(piece.size()));
        remaining -= piece.size();
        if (readCallback)
            readCallback(remaining);
    }
    return true;
}

bool TarFilter::Private::tph2fi(FileInformations& infos)
{
    tar_posix_header h;
    for (;;) {
        const qint64 got = device->read(reinterpret_cast<char*>(&h), s_blockSize);
        if (got == 0 && device->atEnd()) {
            lastError.clear();
            return false;
        }
        if (got != s_blockSize)
            return fail(QStringLiteral("Error reading from QIODevice! needed: %1, got: %2").arg(s_blockSize).arg(got));
        if (std::memcmp(h.magic, "ustar ", 6) == 0)
            break;
        // Only the end blocks' kind of block is passed over; a header without
        // the magic (damaged, or another format) would lose its entry.
        if (!isZeroBlock(reinterpret_cast<const char*>(&h)))
            return fail(QStringLiteral("The archive is not supported"));
    }

    const unsigned int stored = QByteArray(h.chksum, sizeof(h.chksum)).toUInt(nullptr, 8);
    const unsigned int computed = headerSum(h);
    if (stored != computed)
        return fail(QStringLiteral("Checksum does not match! needed: %1, got: %2").arg(stored).arg(computed));

    setName(infos, QByteArrayView(h.name, qsizetype(qstrnlen(h.name, sizeof(h.name)))));
    qint64 size = 0;
    if (!readNumber(h.size, sizeof(h.size), &size) || size < 0)
        return fail(QStringLiteral("Invalid size field in the header of %1").arg(infos.fileName));
    infos.fileSize = size;
    infos.mode = QFileDevice::Permissions::fromInt(int(QByteArray(h.mode, sizeof(h.mode)).toUInt(nullptr, 16)));
    infos.uid = readId(h.uid, sizeof(h.uid));
    infos.gid = readId(h.gid, sizeof(h.gid));
    qint64 mtime = 0;
    infos.mtime = readNumber(h.mtime, sizeof(h.mtime), &mtime) ? time_t(mtime) : time_t(0);
    infos.fileType = FileType(static_cast<signed char>(h.typeflag));
    infos.uname = QString::fromUtf8(h.uname, int(qstrnlen(h.uname, sizeof(h.uname))));
    infos.gname = QString::fromUtf8(h.gname, int(qstrnlen(h.gname, sizeof(h.gname))));
    return true;
}

void TarFilter::Private::setName(FileInformations& infos, QByteArrayView stored)
{
    bool bValid = false;
    infos.fileName = ZORV::Internal::nameFromBytes(stored, &bValid);
    undecodableFileName = bValid ? QByteArray() : stored.toByteArray();
}

bool TarFilter::Private::checkType(FileType type, bool bLongNameAllowed)
{
    if (type == regular2 || type == regular || type == directory || (bLongNameAllowed && type == gnu_longname))
        return true;
    return fail(QStringLiteral("Unsupported fileType %1").arg(int(type)));
}

bool TarFilter::Private::getHeader(FileInformations& infos)
{
    if (!tph2fi(infos))
        return false;
    if (!checkType(infos.fileType, true))
        return false;
    if (infos.fileType != gnu_longname)
        return true;

    const qint64 nameSize = infos.fileSize;
    if (nameSize > s_maxLongNameData)
        return fail(QStringLiteral("Long name entry of %1 bytes exceeds the limit of %2 bytes")
                        .arg(nameSize)
                        .arg(s_maxLongNameData));
    QByteArray blocks(paddedToBlock(nameSize), Qt::Uninitialized);
    if (device->read(blocks.data(), blocks.size()) != blocks.size())
        return fail(QStringLiteral("Unexpected end of inputstream"));
    // The entry the name belongs to: tested like any other, and one name only.
    if (!tph2fi(infos) || !checkType(infos.fileType, false))
        return false;
    setName(infos, QByteArrayView(blocks.constData(), qsizetype(qstrnlen(blocks.constData(), size_t(nameSize)))));
    return true;
}

TarFilter::TarFilter(QIODevice* device, const std::function<void(qint64)>& readCallback)
    : d(new Private(device, readCallback))
{ }

TarFilter::~TarFilter()
{
    delete d;
}

void TarFilter::abort()
{
    d->aborted.storeRelease(1);
}

void TarFilter::setBufferSize(unsigned int size)
{
    d->iBufSize = size < s_minBufSize ? s_minBufSize : size;
}

bool TarFilter::error() const
{
    return !d->lastError.isEmpty();
}

QString TarFilter::lastError() const
{
    return d->lastError;
}

QByteArray TarFilter::undecodableFileName() const
{
    return d->undecodableFileName;
}

bool TarFilter::addData(const FileInformations& fi, QIODevice* in)
{
    if (d->isAborted())
        return false;
    if (!d->checkDevice(in, d->device))
        return false;
    if (!d->addHeader(fi))
        return false;
    // A directory header says size 0; data behind it would be read as headers.
    const qint64 size = fi.fileType == directory ? 0 : fi.fileSize;
    if (size == 0)
        return true;
    if (!d->copyData(in, d->device, size))
        return false;
    const qint64 rest = size % s_blockSize;
    if (rest != 0) {
        const QByteArray padding(int(s_blockSize - rest), '\0');
        if (d->device->write(padding) != padding.size())
            return d->fail(QStringLiteral("Could not write %1 bytes to QIODevice").arg(padding.size()));
    }
    return true;
}

bool TarFilter::addFile(const QString& filename, const QString& filenameInArchive)
{
    const QFileInfo info(filename);
    if (!info.exists())
        return d->fail(QStringLiteral("File %1 does not exist").arg(filename));
    if (!info.isDir() && !info.isFile())
        return d->fail(QStringLiteral("%1 isn't a directory or a regular file").arg(filename));

    FileInformations fi;
    fi.fileName = filenameInArchive.isEmpty() ? filename : filenameInArchive;
    if (!info.isNativePath())
        return addQtFile(info, fi);
    fi.fileSize = info.isDir() ? 0 : info.size();
    fi.mode = modeOf(info.permissions());
    fi.uid = int(info.ownerId());
    fi.gid = int(info.groupId());
    fi.uname = info.owner();
    fi.gname = info.group();
    fi.mtime = time_t(info.lastModified().toSecsSinceEpoch());
    fi.fileType = info.isDir() ? directory : regular;

    if (info.isDir()) {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        return addData(fi, &empty);
    }
    // Another process may have put a FIFO or a device at the name since the
    // test above: a blocking open would wait in the kernel for a writer, where
    // no abort reaches. So the open does not block, and the type is tested
    // again on what was opened.
    const int fd = ::open(QFile::encodeName(filename).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return d->fail(QStringLiteral("Error opening %1 for reading").arg(filename));
    struct stat st = {};
    const bool bStat = ::fstat(fd, &st) == 0;
    if (bStat && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return d->fail(QStringLiteral("%1 isn't a directory or a regular file").arg(filename));
    }
    // Another file may have been renamed over the name since it was looked
    // at: the header describes what was opened, so the entry holds one whole
    // version of the file.
    if (bStat)
        d->takeOpenedFile(st, fi);
    // Regular files do not heed O_NONBLOCK; it is cleared all the same, so
    // that the reads are the usual ones.
    const int flags = bStat ? ::fcntl(fd, F_GETFL) : -1;
    QFile file;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return d->fail(QStringLiteral("Error opening %1 for reading").arg(filename));
    }
    if (d->isAborted())
        return false;
    return addData(fi, &file);
}

bool TarFilter::addQtFile(const QFileInfo& info, FileInformations& fi)
{
    // A resource is data of this process, like an in-memory entry: no FIFO or
    // device can stand at its name, and Qt knows no owner of it. What QFile
    // reads is what goes in, uncompressed; a directory of it can be entered.
    fi.mode = modeOf(info.permissions());
    if (info.isDir())
        fi.mode |= QFileDevice::Permissions::fromInt((fi.mode.toInt() & 0x444) >> 2);
    const QDateTime modified = info.lastModified();
    fi.mtime = modified.isValid() ? time_t(modified.toSecsSinceEpoch()) : time_t(-1);
    setCurrentUser(fi);
    if (info.isDir()) {
        fi.fileType = directory;
        fi.fileSize = 0;
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        return addData(fi, &empty);
    }
    fi.fileType = regular;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return d->fail(QStringLiteral("Error opening %1 for reading").arg(info.filePath()));
    fi.fileSize = file.size();
    if (d->isAborted())
        return false;
    return addData(fi, &file);
}

bool TarFilter::addData(const QString& filename, const QByteArray& data, bool bIsDir)
{
    if (d->isAborted())
        return false;
    FileInformations fi;
    fi.fileName = filename;
    fi.fileSize = bIsDir ? 0 : data.size();
    fi.mode = bIsDir
        ? (QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther)
        : (QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    fi.fileType = bIsDir ? directory : regular;
    setCurrentUser(fi);

    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return d->fail(QStringLiteral("Internal Error - can't open QBuffer for reading!"));
    return addData(fi, &buffer);
}

bool TarFilter::writeEOS()
{
    const QByteArray end(1024, '\0');
    return d->device->write(end) == end.size();
}

bool TarFilter::getData(FileInformations& fi)
{
    if (d->isAborted())
        return false;
    d->nextChunkSize = -1;
    d->undecodableFileName.clear();
    if (!d->getHeader(fi))
        return false;
    d->nextChunkSize = fi.fileSize;
    return true;
}

bool TarFilter::getData(QIODevice* out)
{
    if (d->isAborted())
        return false;
    if (!d->checkDevice(d->device, out))
        return false;
    if (d->nextChunkSize < 0)
        return d->fail(QStringLiteral(
            "No informations about next chunk size. Did you call getData(FileInformations &fi) before?"));
    if (!d->copyData(d->device, out, d->nextChunkSize))
        return false;
    const qint64 rest = d->nextChunkSize % s_blockSize;
    if (rest != 0)
        d->device->read(s_blockSize - rest);
    d->nextChunkSize = -1;
    return true;
}

bool TarFilter::getData(FileInformations& fi, QIODevice* out)
{
    return getData(fi) && getData(out);
}

bool TarFilter::getData(FileInformations& fi, QByteArray& data)
{
    if (!getData(fi))
        return false;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    return getData(&buffer);
}
