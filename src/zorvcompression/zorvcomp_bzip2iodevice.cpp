// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvcomp_bzip2iodevice.h"

#include <QAtomicInt>
#include <QByteArray>

#include <bzlib.h>

#include <cstring>

namespace {
constexpr unsigned int s_defaultBufSize = 1024 * 1024;
constexpr unsigned int s_minBufSize = 1024;
constexpr qint64 s_maxRequest = qint64(1) << 31;
} // namespace

class BZip2IODevice::Private
{
public:
    Private(BZip2IODevice* p, QIODevice* dev, unsigned int bs)
        : parent(p)
        , device(dev)
        , blocksize(bs)
    {
        buffer = QByteArray(int(iMaxBufSize), Qt::Uninitialized);
        std::memset(&stream, 0, sizeof(stream));
    }

    bool initializeCompress();
    qint64 doCompress(const char* in, qint64 len);
    bool finishCompress();
    bool initializeDecompress();
    qint64 doDecompress(char* out, qint64 len);
    bool finishDecompress();
    static QString bzipError2String(int errCode);

    // QIODevice::errorString() reports "Unknown error" for an empty text, so
    // whether a text is set is kept here.
    void setError(const QString& text)
    {
        bErrorSet = !text.isEmpty();
        parent->setErrorString(text);
    }
    // A step of the open direction failed; the text says why.
    void setFailure(const QString& text)
    {
        bFailed = true;
        setError(text);
    }
    enum class NextStream { Started, None, Failed };
    NextStream startNextStream();
    void setInternalErrorIfNone()
    {
        bFailed = true;
        if (!bErrorSet)
            setError(QStringLiteral("Internal Error - bzip not initialized"));
    }

    QAtomicInt aborted { 0 };
    BZip2IODevice* parent;
    QIODevice* device;
    quint32 iMaxBufSize = s_defaultBufSize;
    quint32 blocksize;
    bool initialized = false;
    bool decomressStreamEnd = false;
    QByteArray buffer;
    bz_stream stream;
    bool bErrorSet = false;
    bool bFailed = false;
    qint64 written = 0;
};

QString BZip2IODevice::Private::bzipError2String(int errCode)
{
    switch (errCode) {
    case BZ_SEQUENCE_ERROR:
        return QStringLiteral("Sequence error");
    case BZ_PARAM_ERROR:
        return QStringLiteral("Parameter not correct");
    case BZ_MEM_ERROR:
        return QStringLiteral("Memory allocation error");
    case BZ_DATA_ERROR:
        return QStringLiteral("Invalid input data");
    case BZ_DATA_ERROR_MAGIC:
        return QStringLiteral("Not a bzip2 file");
    case BZ_IO_ERROR:
        return QStringLiteral("I/O error");
    case BZ_UNEXPECTED_EOF:
        return QStringLiteral("Unexpected end of file");
    case BZ_OUTBUFF_FULL:
        return QStringLiteral("Output buffer full");
    case BZ_CONFIG_ERROR:
        return QStringLiteral("Wrong config parameter");
    default:
        return QString::number(errCode, 10);
    }
}

bool BZip2IODevice::Private::initializeCompress()
{
    if (initialized)
        return true;
    std::memset(&stream, 0, sizeof(stream));
    // libbz2 refuses 10, so an out-of-range block size fails the open instead
    // of silently compressing with some other size.
    const int blockSize = (blocksize >= 1 && blocksize <= 9) ? int(blocksize) : 10;
    const int rc = BZ2_bzCompressInit(&stream, blockSize, 0, 0);
    if (rc != BZ_OK) {
        setError(QStringLiteral("Error initializing bzip2 %1").arg(bzipError2String(rc)));
        return false;
    }
    initialized = true;
    return true;
}

qint64 BZip2IODevice::Private::doCompress(const char* in, qint64 len)
{
    if (!initialized) {
        setInternalErrorIfNone();
        finishCompress();
        return -1;
    }
    if (len > s_maxRequest) {
        finishCompress();
        setFailure(QStringLiteral("Currently can't handle more than 2GB!"));
        return -1;
    }
    // libbz2 reports a run step without input as an error; taken as such, an
    // empty write would end the stream and lose everything written after it.
    if (len == 0)
        return 0;
    stream.next_in = const_cast<char*>(in);
    stream.avail_in = static_cast<unsigned int>(len);
    do {
        if (aborted.loadAcquire())
            return 0;
        stream.next_out = buffer.data();
        stream.avail_out = iMaxBufSize;
        const int rc = BZ2_bzCompress(&stream, BZ_RUN);
        if (rc != BZ_RUN_OK) {
            finishCompress();
            setFailure(QStringLiteral("Error executing BZ2_bzCompress: %1").arg(bzipError2String(rc)));
            return -1;
        }
        const qint64 produced = qint64(iMaxBufSize) - stream.avail_out;
        if (produced != 0 && device->write(buffer.constData(), produced) != produced) {
            finishCompress();
            setFailure(QStringLiteral("Error writing to QIODevice"));
            return -1;
        }
        written += produced;
    } while (stream.avail_in != 0);
    return stream.next_in - in;
}

bool BZip2IODevice::Private::finishCompress()
{
    if (!initialized || aborted.loadAcquire())
        return true;
    int rc;
    do {
        stream.next_out = buffer.data();
        stream.avail_out = iMaxBufSize;
        rc = BZ2_bzCompress(&stream, BZ_FINISH);
        if (rc != BZ_FINISH_OK && rc != BZ_STREAM_END) {
            BZ2_bzCompressEnd(&stream);
            initialized = false;
            setFailure(QStringLiteral("Error executing BZ2_bzCompress: %1").arg(bzipError2String(rc)));
            return false;
        }
        const qint64 produced = qint64(iMaxBufSize) - stream.avail_out;
        if (device->write(buffer.constData(), produced) != produced) {
            BZ2_bzCompressEnd(&stream);
            initialized = false;
            setFailure(QStringLiteral("Error writing to QIODevice"));
            return false;
        }
        written += produced;
    } while (rc != BZ_STREAM_END);
    BZ2_bzCompressEnd(&stream);
    initialized = false;
    return true;
}

bool BZip2IODevice::Private::initializeDecompress()
{
    if (initialized)
        return true;
    std::memset(&stream, 0, sizeof(stream));
    const int rc = BZ2_bzDecompressInit(&stream, 0, 0);
    decomressStreamEnd = false;
    if (rc != BZ_OK) {
        setError(QStringLiteral("Error initializing bzip2: %1").arg(bzipError2String(rc)));
        return false;
    }
    initialized = true;
    return true;
}

qint64 BZip2IODevice::Private::doDecompress(char* out, qint64 len)
{
    if (!initialized) {
        setInternalErrorIfNone();
        finishDecompress();
        return -1;
    }
    if (decomressStreamEnd)
        return 0;
    if (len > s_maxRequest) {
        finishDecompress();
        setFailure(QStringLiteral("Currently can't handle more than 2GB!"));
        return -1;
    }
    stream.next_out = out;
    stream.avail_out = static_cast<unsigned int>(len);
    // Bytes of streams that ended whole in this call: a failure after them
    // (in the stream that follows) still hands them out, and the next call
    // fails, so no good data is dropped at the failure.
    qint64 whole = 0;
    // The result of a call that stops early: those bytes, or -1 without any.
    const auto stopEarly = [&whole]() { return whole > 0 ? whole : qint64(-1); };
    for (;;) {
        if (stream.avail_in == 0) {
            const qint64 got = device->read(buffer.data(), iMaxBufSize);
            // The stream breaks off before its end: an error without text,
            // the decompressor stays as it is.
            if (got <= 0)
                return stopEarly();
            stream.next_in = buffer.data();
            stream.avail_in = static_cast<unsigned int>(got);
        }
        const int rc = BZ2_bzDecompress(&stream);
        if (rc != BZ_OK && rc != BZ_STREAM_END) {
            setFailure(QStringLiteral("Error executing BZ2_bzDecompress: %1").arg(bzipError2String(rc)));
            finishDecompress();
            return stopEarly();
        }
        if (rc == BZ_STREAM_END) {
            whole = stream.next_out - out;
            const NextStream next = startNextStream();
            if (next == NextStream::Failed)
                return stopEarly();
            if (next == NextStream::None) {
                decomressStreamEnd = true;
                return whole;
            }
        }
        if (stream.avail_out == 0)
            return stream.next_out - out;
    }
}

// bzip2 -d reads streams written one after the other (pbzip2, lbzip2, cat) as
// one; so does this device. Only the end of the input ends the data: bytes
// after a stream that do not begin another one fail the next decompression
// step. Runs once per stream, never per byte.
BZip2IODevice::Private::NextStream BZip2IODevice::Private::startNextStream()
{
    if (stream.avail_in == 0) {
        const qint64 got = device->read(buffer.data(), iMaxBufSize);
        // As inside a stream, a failed read ends with -1 and no text.
        if (got < 0 && !device->atEnd())
            return NextStream::Failed;
        if (got <= 0)
            return NextStream::None;
        stream.next_in = buffer.data();
        stream.avail_in = static_cast<unsigned int>(got);
    }
    char* const nextIn = stream.next_in;
    const unsigned int availIn = stream.avail_in;
    char* const nextOut = stream.next_out;
    const unsigned int availOut = stream.avail_out;
    finishDecompress();
    if (!initializeDecompress()) {
        bFailed = true;
        return NextStream::Failed;
    }
    stream.next_in = nextIn;
    stream.avail_in = availIn;
    stream.next_out = nextOut;
    stream.avail_out = availOut;
    return NextStream::Started;
}

bool BZip2IODevice::Private::finishDecompress()
{
    if (initialized) {
        BZ2_bzDecompressEnd(&stream);
        initialized = false;
    }
    return true;
}

BZip2IODevice::BZip2IODevice(QIODevice* device, int blocksize)
    : d(new Private(this, device, static_cast<unsigned int>(blocksize)))
{ }

BZip2IODevice::~BZip2IODevice()
{
    close();
    // close() releases every decompressor; what is left is a compressor that
    // an abort kept from finishing. Release it without writing anything.
    if (d->initialized) {
        BZ2_bzCompressEnd(&d->stream);
        d->initialized = false;
    }
    delete d;
}

void BZip2IODevice::setBufferSize(unsigned int size)
{
    if (openMode() & QIODevice::ReadOnly)
        return;
    d->iMaxBufSize = size < s_minBufSize ? s_minBufSize : size;
    d->buffer = QByteArray(int(d->iMaxBufSize), Qt::Uninitialized);
}

void BZip2IODevice::setBlockSize(unsigned int size)
{
    if (isOpen())
        return;
    d->blocksize = size;
}

bool BZip2IODevice::isSequential() const
{
    return true;
}

bool BZip2IODevice::open(QIODevice::OpenMode mode)
{
    if (isOpen()) {
        d->setError(QStringLiteral("Device is already open"));
        return false;
    }
    const bool bRead = mode & QIODevice::ReadOnly;
    const bool bWrite = mode & QIODevice::WriteOnly;
    if (!bRead && !bWrite) {
        d->setError(QStringLiteral("Unsupported OpenMode %1").arg(int(mode)));
        return false;
    }
    if (bRead && bWrite) {
        d->setError(QStringLiteral("Can't read and write simultaniously"));
        return false;
    }
    if (bRead) {
        if (!d->device) {
            d->setError(QStringLiteral("No QIODevice for reading available"));
            return false;
        }
        if (!(d->device->openMode() & QIODevice::ReadOnly)) {
            d->setError(QStringLiteral("QIODevice not opened for reading"));
            return false;
        }
        // A closed device can only hold a compressor that an abort left behind;
        // it must not be taken for a decompressor.
        if (d->initialized) {
            BZ2_bzCompressEnd(&d->stream);
            d->initialized = false;
        }
        if (!d->initializeDecompress())
            return false;
    } else {
        if (!d->device) {
            d->setError(QStringLiteral("No QIODevice for writing available"));
            return false;
        }
        if (!(d->device->openMode() & QIODevice::WriteOnly)) {
            d->setError(QStringLiteral("QIODevice not opened for writing"));
            return false;
        }
        if (!d->initializeCompress())
            return false;
    }
    d->setError(QString());
    d->bFailed = false;
    d->written = 0;
    setOpenMode(mode);
    return QIODevice::open(mode);
}

void BZip2IODevice::close()
{
    if (!isOpen())
        return;
    if (openMode() & QIODevice::ReadOnly)
        d->finishDecompress();
    else
        d->finishCompress();
    QIODevice::close();
}

bool BZip2IODevice::atEnd() const
{
    if (!d->device)
        return true;
    return d->device->atEnd() && d->decomressStreamEnd && QIODevice::atEnd();
}

bool BZip2IODevice::failed() const
{
    return d->bFailed;
}

qint64 BZip2IODevice::bytesWrittenToDevice() const
{
    return d->written;
}

void BZip2IODevice::abort()
{
    d->aborted.storeRelease(1);
}

qint64 BZip2IODevice::readData(char* data, qint64 maxSize)
{
    return d->doDecompress(data, maxSize);
}

qint64 BZip2IODevice::writeData(const char* data, qint64 maxSize)
{
    return d->doCompress(data, maxSize);
}
