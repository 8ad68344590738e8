// Copyright (c) ZORV framework developers. All rights reserved.
//
// A sequential QIODevice that turns another, already open device into one
// bzip2 stream (libbz2's stream interface).
#pragma once

#include "zorvcompression_export.h"

#include <QIODevice>

/// Compresses into, or decompresses out of, the underlying device.
///
/// One open serves one direction only:
/// - open(WriteOnly): every write() is compressed and the compressed bytes are
///   written to the underlying device within the same call; close() (or the
///   destructor) finishes the bzip2 stream. The underlying device must be open
///   for writing.
/// - open(ReadOnly): read() hands out the decompressed bytes of every bzip2
///   stream of the underlying device, one after the other as bzip2 -d reads
///   them (pbzip2, lbzip2 and cat write such input), then 0 once the
///   underlying device has no more bytes. Bytes after a stream that do not
///   begin another one make the read fail ("Error executing BZ2_bzDecompress:
///   Not a bzip2 file"); bytes that begin like a stream ("BZh" and a block
///   size digit) but go on as no stream fail with "Error executing
///   BZ2_bzDecompress: Invalid input data"; input that ends inside what begins
///   as a stream (a lone "B" included) ends reading like a truncated stream.
///   The underlying device must be open for reading.
///
/// The underlying device stays the caller's: it is neither opened, closed nor
/// deleted here and must outlive this device, its destructor included.
///
/// Failures give false or -1 and an errorString(); a successful open() clears
/// it (errorString() then gives QIODevice's "Unknown error"). A truncated
/// stream, or an underlying read that fails, ends reading with -1 and no
/// text; corrupt input or input that is not bzip2 gives -1 and a text naming
/// the failed call. Writing zero bytes does nothing and returns 0. A single
/// read or write request is limited to 2^31 bytes. failed() tells whether a
/// step failed, so callers never need to compare texts.
///
/// Threads: one thread uses the device; abort() may be called from any thread.
class ZORVCOMPRESSION_EXPORT BZip2IODevice : public QIODevice
{
public:
    /// @p blocksize in units of 100,000 bytes, 1 to 9; any other value makes
    /// the open for writing fail ("Error initializing bzip2 Parameter not
    /// correct"). Nothing is opened here.
    BZip2IODevice(QIODevice* device, int blocksize);
    BZip2IODevice(const BZip2IODevice&) = delete;
    BZip2IODevice& operator=(const BZip2IODevice&) = delete;
    /// Closes the device, which finishes a stream open for writing (unless
    /// aborted); an aborted compressor is released without writing anything.
    ~BZip2IODevice() override;

    /// Size of the work buffer, at least 1024 bytes (default 1 MiB). Ignored
    /// while the device is open for reading, since undecoded input lives in it.
    void setBufferSize(unsigned int size);
    /// Takes effect at the next open for writing; ignored while open.
    void setBlockSize(unsigned int size);

    bool isSequential() const override;
    /// Exactly one of ReadOnly and WriteOnly. Opening a device that is already
    /// open fails with "Device is already open" and changes nothing.
    bool open(QIODevice::OpenMode mode) override;
    void close() override;
    /// Reading: true once the bzip2 stream has ended, the underlying device is
    /// at its end and nothing is left buffered. True without underlying device.
    bool atEnd() const override;

    /// True once a write, the finish of the stream (close()) or a read of the
    /// current open has failed with a text in errorString(); cleared by open().
    /// A truncated stream is reported by read()'s -1 alone.
    bool failed() const;

    /// Writing: the bytes written to the underlying device since open(), the
    /// compressed stream so far.
    qint64 bytesWrittenToDevice() const;

    /// Makes every later compression pass return 0 and finishing do nothing, so
    /// no bzip2 end-of-stream data is written and what was written so far is
    /// no complete stream. Sticky. Reading is not affected.
    void abort();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    class Private;
    Private* const d;
};
