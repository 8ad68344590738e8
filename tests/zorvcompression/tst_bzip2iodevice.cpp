// Copyright (c) ZORV framework developers. All rights reserved.
#include "archivehelpers.h"
#include "zorvcomp_bzip2iodevice.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

#include <bzlib.h>

#include <climits>

using ArchiveTest::randomBytes;

namespace {
// Reaches the protected steps, to drive them with lengths that QIODevice
// would not pass on.
class ProbeDevice : public BZip2IODevice
{
public:
    using BZip2IODevice::BZip2IODevice;
    using BZip2IODevice::writeData;
};

// Records the size of every write that reaches it.
class RecordingDevice : public QBuffer
{
public:
    // Length of each writeData call, in order; bufferSize() takes the largest as the size of the
    // compressor's output buffer.
    QList<qint64> writes;

protected:
    // Records the length as offered, before QBuffer takes it.
    qint64 writeData(const char* data, qint64 len) override
    {
        writes.append(len);
        return QBuffer::writeData(data, len);
    }
};

// What errorString() gives while no text is set.
QString noErrorText()
{
    // A fresh QBuffer has no text set, so this is QIODevice's default; comparing with it checks
    // that no text was set, without spelling the default out.
    return QBuffer().errorString();
}

// Returns an empty array if the open or the write fails. readBack() checks isEmpty() even for
// empty plain data, which expects close() to still write a stream.
QByteArray compressWithDevice(const QByteArray& plain)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    BZip2IODevice dev(&out, 9);
    if (!dev.open(QIODevice::WriteOnly) || dev.write(plain) != plain.size())
        return QByteArray();
    dev.close();
    return out.data();
}

// Decodes with libbz2 directly, independent of the device under test.
QByteArray decodeWithLibrary(const QByteArray& compressed, int* rc = nullptr)
{
    // 64 MiB of output room bounds what can be decoded; the plain data here is at most 3 MiB. The
    // two zeros ask libbz2 for its normal decoder, not the small-memory one, and for no verbosity.
    QByteArray out(64 * 1024 * 1024, Qt::Uninitialized);
    unsigned int outLen = unsigned(out.size());
    const int result = BZ2_bzBuffToBuffDecompress(
        out.data(), &outLen, const_cast<char*>(compressed.constData()), unsigned(compressed.size()), 0, 0);
    if (rc)
        *rc = result;
    // Any code other than BZ_OK, such as BZ_UNEXPECTED_EOF for a cut stream, gives an empty
    // result, so a compare with non-empty plain data fails.
    out.resize(result == BZ_OK ? int(outLen) : 0);
    return out;
}

// Reads 7000-byte pieces until read() gives 0 (clean end) or -1 (failure). That last result goes
// to lastResult, so a test can tell the two apart.
QByteArray readAll(BZip2IODevice& dev, qint64* lastResult)
{
    QByteArray result;
    char piece[7000];
    qint64 n;
    while ((n = dev.read(piece, sizeof(piece))) > 0)
        result.append(piece, int(n));
    *lastResult = n;
    return result;
}
} // namespace

// Each slot with a _data partner runs once per row of that table.
class tst_BZip2IODevice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openFailures_data();
    void openFailures();
    void blockSizes_data();
    void blockSizes();
    void setBlockSizeOnlyWhileClosed();
    void bufferSize_data();
    void bufferSize();
    void writeProducesCompleteStream_data();
    void writeProducesCompleteStream();
    void emptyWriteChangesNothing();
    void writeWithoutStream();
    void oversizedWriteFinishesStream();
    void abortStopsWritingAndFinishing();
    void failingUnderlyingWrite();
    void failedFinishIsAState();
    void readBack_data();
    void readBack();
    void readFailures_data();
    void readFailures();
    void concatenatedStreams_data();
    void concatenatedStreams();
    void trailingBytes_data();
    void trailingBytes();
    void reopenReadsAgain();
};

// Each row pairs an open mode with the underlying QBuffer's state and the exact error text. The
// modes are QIODevice flags: NotOpen is 0 and Append is 4.
void tst_BZip2IODevice::openFailures_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("underlying"); // none, closed, read, write
    QTest::addColumn<QString>("expected");

    // These three rows pass a writable device and still fail on the mode alone. The mode is
    // checked before the device, even for ReadWrite on a write-only buffer.
    QTest::newRow("not-open-mode") << int(QIODevice::NotOpen) << "write"
                                   << "Unsupported OpenMode 0";
    QTest::newRow("append-only") << int(QIODevice::Append) << "write"
                                 << "Unsupported OpenMode 4";
    QTest::newRow("read-write") << int(QIODevice::ReadWrite) << "write"
                                << "Can't read and write simultaniously";
    QTest::newRow("read-no-device") << int(QIODevice::ReadOnly) << "none"
                                    << "No QIODevice for reading available";
    QTest::newRow("write-no-device") << int(QIODevice::WriteOnly) << "none"
                                     << "No QIODevice for writing available";
    QTest::newRow("read-closed") << int(QIODevice::ReadOnly) << "closed"
                                 << "QIODevice not opened for reading";
    QTest::newRow("read-writeonly") << int(QIODevice::ReadOnly) << "write"
                                    << "QIODevice not opened for reading";
    QTest::newRow("write-closed") << int(QIODevice::WriteOnly) << "closed"
                                  << "QIODevice not opened for writing";
    QTest::newRow("write-readonly") << int(QIODevice::WriteOnly) << "read"
                                    << "QIODevice not opened for writing";
}

void tst_BZip2IODevice::openFailures()
{
    QFETCH(int, mode);
    QFETCH(QString, underlying);
    QFETCH(QString, expected);

    QBuffer buffer;
    if (underlying == QLatin1String("read"))
        buffer.open(QIODevice::ReadOnly);
    else if (underlying == QLatin1String("write"))
        buffer.open(QIODevice::WriteOnly);
    // For "closed" and "none" the QBuffer stays closed; "none" passes no device at all.
    BZip2IODevice dev(underlying == QLatin1String("none") ? nullptr : &buffer, 9);
    QVERIFY(!dev.open(QIODevice::OpenMode::fromInt(mode)));
    QCOMPARE(dev.errorString(), expected);
    QVERIFY(!dev.isOpen());
    // With no device at all, atEnd() is expected to report true.
    if (underlying == QLatin1String("none"))
        QVERIFY(dev.atEnd());
}

// libbz2 takes block sizes 1 to 9, in units of 100k. Any other value fails at open with the
// parameter text checked below.
void tst_BZip2IODevice::blockSizes_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<bool>("opens");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("1") << 1 << true;
    QTest::newRow("5") << 5 << true;
    QTest::newRow("9") << 9 << true;
    QTest::newRow("10") << 10 << false;
    QTest::newRow("100") << 100 << false;
    QTest::newRow("negative") << -1 << false;
}

void tst_BZip2IODevice::blockSizes()
{
    QFETCH(int, blockSize);
    QFETCH(bool, opens);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    BZip2IODevice dev(&buffer, blockSize);
    QCOMPARE(dev.open(QIODevice::WriteOnly), opens);
    if (opens) {
        QCOMPARE(dev.errorString(), noErrorText());
        // At block size 1, 300000 random bytes fill more than one block.
        const QByteArray plain = randomBytes(300000, 7);
        QCOMPARE(dev.write(plain), qint64(plain.size()));
        dev.close();
        // The header byte after "BZh" is the block size digit.
        QCOMPARE(buffer.data().mid(0, 4), QByteArray("BZh") + char('0' + blockSize));
        QCOMPARE(decodeWithLibrary(buffer.data()), plain);
    } else {
        QCOMPARE(dev.errorString(), QStringLiteral("Error initializing bzip2 Parameter not correct"));
        // A failed open writes nothing to the underlying device.
        QCOMPARE(buffer.size(), 0);
    }
}

void tst_BZip2IODevice::setBlockSizeOnlyWhileClosed()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    BZip2IODevice dev(&buffer, 3);
    QVERIFY(dev.open(QIODevice::WriteOnly));
    dev.setBlockSize(0); // ignored: the device is open
    dev.close();
    QCOMPARE(buffer.data().mid(0, 4), QByteArray("BZh3"));

    // Reopening on the same buffer appends a second stream after the first; only offset 0 was
    // checked above.
    QVERIFY(dev.open(QIODevice::WriteOnly));
    dev.close();
    dev.setBlockSize(0); // takes effect at the next open
    QVERIFY(!dev.open(QIODevice::WriteOnly));
    QCOMPARE(dev.errorString(), QStringLiteral("Error initializing bzip2 Parameter not correct"));
    dev.setBlockSize(7);
    // Emptying and rewinding the buffer makes the next stream start at offset 0, so mid(0, 4)
    // reads its header and not the old BZh3 one.
    buffer.buffer().clear();
    buffer.seek(0);
    QVERIFY(dev.open(QIODevice::WriteOnly));
    dev.close();
    QCOMPARE(buffer.data().mid(0, 4), QByteArray("BZh7"));
}

void tst_BZip2IODevice::bufferSize_data()
{
    QTest::addColumn<uint>("requested");
    QTest::addColumn<qint64>("effective");
    // A request of 100 is below the minimum and is raised to 1024; 4096 is used as given.
    QTest::newRow("below-minimum") << 100u << qint64(1024);
    QTest::newRow("4096") << 4096u << qint64(4096);
}

// The largest single write to the underlying device shows the buffer size. At block size 1, 400000
// random bytes make several blocks whose output fills the buffer completely before each flush.
void tst_BZip2IODevice::bufferSize()
{
    QFETCH(uint, requested);
    QFETCH(qint64, effective);
    // Random data does not compress, so the compressor fills whole buffers.
    const QByteArray plain = randomBytes(400000, 11);
    RecordingDevice out;
    out.open(QIODevice::WriteOnly);
    BZip2IODevice dev(&out, 1);
    dev.setBufferSize(requested);
    QVERIFY(dev.open(QIODevice::WriteOnly));
    QCOMPARE(dev.write(plain), qint64(plain.size()));
    dev.close();
    QVERIFY(!out.writes.isEmpty());
    QCOMPARE(*std::max_element(out.writes.cbegin(), out.writes.cend()), effective);
    QCOMPARE(decodeWithLibrary(out.data()), plain);
}

void tst_BZip2IODevice::writeProducesCompleteStream_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("text") << QByteArray("hello, bzip2\n").repeated(1000);
    // At block size 9 a block holds about 900k, so 3 MiB spans several blocks.
    QTest::newRow("random-3MB-several-blocks") << randomBytes(3 * 1024 * 1024, 3);
    QTest::newRow("one-byte") << QByteArray("x");
}

void tst_BZip2IODevice::writeProducesCompleteStream()
{
    QFETCH(QByteArray, plain);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    BZip2IODevice dev(&out, 9);
    QVERIFY(dev.open(QIODevice::WriteOnly));
    QVERIFY(dev.isSequential());
    // Several writes of odd sizes make one stream.
    qint64 written = 0;
    // Pieces of 100003 bytes cross block and buffer boundaries. For "text" (13000 bytes) and
    // "one-byte" the loop runs once.
    for (int pos = 0; pos < plain.size(); pos += 100003)
        written += dev.write(plain.mid(pos, 100003));
    QCOMPARE(written, qint64(plain.size()));
    dev.close();
    const QByteArray compressed = out.data();
    QCOMPARE(decodeWithLibrary(compressed), plain);
    dev.close(); // a second close writes nothing more
    QCOMPARE(out.data(), compressed);
}

void tst_BZip2IODevice::emptyWriteChangesNothing()
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ProbeDevice dev(&out, 9);
    QVERIFY(dev.open(QIODevice::WriteOnly));
    QCOMPARE(dev.writeData("", 0), qint64(0)); // fresh device: nothing for libbz2 to run on
    QCOMPARE(dev.write("before"), qint64(6));
    // An empty write through QIODevice gives 0 and leaves the stream intact: the output decodes to
    // the two pieces joined.
    QCOMPARE(dev.write(QByteArray()), qint64(0));
    QCOMPARE(dev.write("after"), qint64(5));
    QCOMPARE(dev.errorString(), noErrorText());
    dev.close();
    QCOMPARE(decodeWithLibrary(out.data()), QByteArray("beforeafter"));
}

void tst_BZip2IODevice::writeWithoutStream()
{
    // A failed open leaves no compressor; a write then sets the internal text
    // only when no other text is there.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ProbeDevice dev(&out, 9);
    // writeData before any open: there is no compressor yet, so it gives -1 and the internal-error
    // text.
    QCOMPARE(dev.writeData("x", 1), qint64(-1));
    QCOMPARE(dev.errorString(), QStringLiteral("Internal Error - bzip not initialized"));
    ProbeDevice failed(&out, 0);
    QVERIFY(!failed.open(QIODevice::WriteOnly));
    QCOMPARE(failed.writeData("x", 1), qint64(-1));
    QCOMPARE(failed.errorString(), QStringLiteral("Error initializing bzip2 Parameter not correct"));
    // Neither device wrote a byte.
    QCOMPARE(out.size(), 0);
}

void tst_BZip2IODevice::oversizedWriteFinishesStream()
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ProbeDevice dev(&out, 9);
    QVERIFY(dev.open(QIODevice::WriteOnly));
    QCOMPARE(dev.write("abc"), qint64(3));
    // The length is refused before a byte is read, so no such buffer is needed.
    const char dummy = 0;
    // 2^31 + 1 is one past 2 GiB. The stream is finished with what it already held, so the output
    // decodes to "abc".
    QCOMPARE(dev.writeData(&dummy, (qint64(1) << 31) + 1), qint64(-1));
    QCOMPARE(dev.errorString(), QStringLiteral("Currently can't handle more than 2GB!"));
    QCOMPARE(decodeWithLibrary(out.data()), QByteArray("abc"));
    // After the refused length the device takes no more input.
    QCOMPARE(dev.write("x"), qint64(-1));
}

void tst_BZip2IODevice::abortStopsWritingAndFinishing()
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    {
        BZip2IODevice dev(&out, 9);
        QVERIFY(dev.open(QIODevice::WriteOnly));
        // abort() before any write: close() then writes nothing, not even a header, and sets no
        // error text.
        dev.abort();
        QCOMPARE(dev.write("some data"), qint64(0));
        dev.close();
        QCOMPARE(out.size(), 0);
        QCOMPARE(dev.errorString(), noErrorText());
        // Reopened, the old compressor stays and writes still give 0.
        QVERIFY(dev.open(QIODevice::WriteOnly));
        QCOMPARE(dev.write("x"), qint64(0));
    } // the destructor releases the compressor without writing
    QCOMPARE(out.size(), 0);

    // Abort in the middle: what was compressed so far stays incomplete.
    QBuffer out2;
    out2.open(QIODevice::WriteOnly);
    BZip2IODevice dev2(&out2, 1);
    QVERIFY(dev2.open(QIODevice::WriteOnly));
    // At block size 1, 500000 random bytes make compressed output reach out2 before the abort.
    QCOMPARE(dev2.write(randomBytes(500000, 5)), qint64(500000));
    const qint64 before = out2.size();
    dev2.abort();
    dev2.close();
    // close() after abort() adds no end marker, so libbz2 reports the stream as cut off.
    QCOMPARE(out2.size(), before);
    int rc = 0;
    decodeWithLibrary(out2.data(), &rc);
    QCOMPARE(rc, BZ_UNEXPECTED_EOF);
}

void tst_BZip2IODevice::failingUnderlyingWrite()
{
    // An underlying device that takes fewer bytes than offered.
    class ShortWriter : public QBuffer
    {
    protected:
        // Takes half of each offer and reports that smaller count; the device answers with -1 and
        // the write error text.
        qint64 writeData(const char* data, qint64 len) override { return QBuffer::writeData(data, len / 2); }
    };
    ShortWriter out;
    out.open(QIODevice::WriteOnly);
    BZip2IODevice dev(&out, 1);
    QVERIFY(dev.open(QIODevice::WriteOnly));
    // At block size 1, this much random data makes libbz2 emit output during write(), so the short
    // write shows there and not only at close().
    QCOMPARE(dev.write(randomBytes(300000, 9)), qint64(-1));
    QCOMPARE(dev.errorString(), QStringLiteral("Error writing to QIODevice"));
    QVERIFY(dev.failed());
    dev.close();
    QVERIFY(dev.failed()); // kept until the next open
}

void tst_BZip2IODevice::failedFinishIsAState()
{
    // The compressor holds small input until the finish, whose write is the
    // first to reach the underlying device; only close() can fail here.
    class Refusing : public QBuffer
    {
    protected:
        qint64 writeData(const char*, qint64) override { return -1; }
    };
    Refusing out;
    out.open(QIODevice::WriteOnly);
    BZip2IODevice dev(&out, 9);
    QVERIFY(dev.open(QIODevice::WriteOnly));
    // 22 is the string's length. The write succeeds because nothing has reached Refusing yet.
    QCOMPARE(dev.write("held by the compressor"), qint64(22));
    QVERIFY(!dev.failed());
    dev.close();
    QVERIFY(dev.failed());
    QCOMPARE(dev.errorString(), QStringLiteral("Error writing to QIODevice"));

    // With a device that takes everything, close() leaves failed() false.
    QBuffer good;
    good.open(QIODevice::WriteOnly);
    BZip2IODevice ok(&good, 9);
    QVERIFY(ok.open(QIODevice::WriteOnly));
    ok.write("fine");
    ok.close();
    QVERIFY(!ok.failed());
}

void tst_BZip2IODevice::readBack_data()
{
    QTest::addColumn<QByteArray>("plain");
    // The empty row reads a stream that holds no data: readAll gives nothing and the last read
    // gives 0.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("line of text\n").repeated(5000);
    QTest::newRow("random-2.5MB") << randomBytes(2500000, 21);
}

void tst_BZip2IODevice::readBack()
{
    QFETCH(QByteArray, plain);
    QByteArray compressed = compressWithDevice(plain);
    QVERIFY(!compressed.isEmpty());
    QBuffer in(&compressed);
    in.open(QIODevice::ReadOnly);
    BZip2IODevice dev(&in, 9);
    QVERIFY(dev.open(QIODevice::ReadOnly));
    QCOMPARE(dev.errorString(), noErrorText());
    qint64 last = 0;
    QCOMPARE(readAll(dev, &last), plain);
    // 0 from the last read marks a clean end; a failure would give -1.
    QCOMPARE(last, qint64(0));
    QVERIFY(dev.atEnd());
    // Reading after the end gives an empty array, not a failure.
    QCOMPARE(dev.read(10), QByteArray());
    dev.close();
    QVERIFY(!dev.isOpen());
}

void tst_BZip2IODevice::readFailures_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");

    const QByteArray good = compressWithDevice(randomBytes(200000, 1));
    QTest::newRow("plain-text") << QByteArray("this is plain text, not bzip2\n").repeated(10)
                                << "Error executing BZ2_bzDecompress: Not a bzip2 file";
    QByteArray corrupt = good;
    // XOR with 0x5a changes bytes 100 to 199, which lie past the stream's header. The magic is
    // accepted and the data inside is found invalid.
    for (int i = 100; i < 200; ++i)
        corrupt[i] = char(corrupt[i] ^ 0x5a);
    QTest::newRow("corrupt-block") << corrupt << "Error executing BZ2_bzDecompress: Invalid input data";
    // A stream cut short ends in -1 with no text and failed() false. This is how a truncation
    // differs from bad data; readFailures() checks it.
    QTest::newRow("truncated-half") << good.left(good.size() / 2) << noErrorText();
    // Dropping the last 3 bytes cuts into the end of the stream.
    QTest::newRow("truncated-end-marker") << good.left(good.size() - 3) << noErrorText();
    // Empty input behaves like a truncated stream.
    QTest::newRow("empty-input") << QByteArray() << noErrorText();
}

void tst_BZip2IODevice::readFailures()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    BZip2IODevice dev(&in, 9);
    QVERIFY(dev.open(QIODevice::ReadOnly));
    qint64 last = 0;
    readAll(dev, &last);
    // Every row ends in -1, the cut ones included; only rows that expect a text report failed().
    QCOMPARE(last, qint64(-1));
    QCOMPARE(dev.errorString(), expected);
    QCOMPARE(dev.failed(), expected != noErrorText());
}

void tst_BZip2IODevice::concatenatedStreams_data()
{
    QTest::addColumn<QList<QByteArray>>("parts");
    QTest::addColumn<int>("bufferSize"); // 0: the default 1 MiB; -1: the first stream's size

    QTest::newRow("two") << QList<QByteArray> { "first stream", "second stream" } << 0;
    QTest::newRow("empty-stream-between") << QList<QByteArray> { "before", QByteArray(), "after" } << 0;
    // The first stream ends exactly where a read of the underlying device ends.
    QTest::newRow("end-on-read-boundary") << QList<QByteArray> { randomBytes(5000, 2), "next" } << -1;
    QList<QByteArray> many;
    for (int i = 0; i < 40; ++i)
        many.append(QByteArray("stream number ") + QByteArray::number(i));
    // Each stream here compresses to little, so one 1024-byte read of the underlying device holds
    // several stream ends.
    QTest::newRow("forty-small-buffer") << many << 1024;
    // Each stream is larger than the work buffer.
    QTest::newRow("large-across-buffers")
        << QList<QByteArray> { randomBytes(1500000, 3), randomBytes(1500000, 4) } << 0;
}

void tst_BZip2IODevice::concatenatedStreams()
{
    QFETCH(QList<QByteArray>, parts);
    QFETCH(int, bufferSize);
    QByteArray input;
    QByteArray plain;
    for (const QByteArray& part : parts) {
        input += compressWithDevice(part);
        plain += part;
    }
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    BZip2IODevice dev(&in, 9);
    if (bufferSize != 0)
        dev.setBufferSize(bufferSize > 0 ? uint(bufferSize) : uint(compressWithDevice(parts[0]).size()));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    qint64 last = -1;
    QCOMPARE(readAll(dev, &last), plain);
    // After the last stream the read ends cleanly: 0, not -1, with no failure and no text.
    QCOMPARE(last, qint64(0));
    QVERIFY(dev.atEnd());
    QVERIFY(!dev.failed());
    QCOMPARE(dev.errorString(), noErrorText());
}

void tst_BZip2IODevice::trailingBytes_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("trailing");
    QTest::addColumn<bool>("streamSizedBuffer"); // the trailing bytes come with a later read
    QTest::addColumn<QString>("expected"); // empty: ends like a truncated stream, without a text

    const QString notBzip2 = QStringLiteral("Error executing BZ2_bzDecompress: Not a bzip2 file");
    const QByteArray small = "small first stream";
    const QByteArray big = randomBytes(5000, 8);
    // Bytes after a whole stream that do not begin a new one fail with "Not a bzip2 file", even a
    // single line feed.
    QTest::newRow("one-line-feed") << small << QByteArray("\n") << false << notBzip2;
    QTest::newRow("one-line-feed-next-read") << big << QByteArray("\n") << true << notBzip2;
    QTest::newRow("a-few-bytes") << small << QByteArray("xyz") << false << notBzip2;
    QTest::newRow("nul-padding") << small << QByteArray(512, '\0') << false << notBzip2;
    QByteArray junk = randomBytes(3 * 1024 * 1024, 9);
    // Setting the first byte to 'x' keeps the random junk from starting with 'B', so it is never
    // taken as the start of a stream magic.
    junk[0] = 'x';
    QTest::newRow("more-than-the-work-buffer") << small << junk << false << notBzip2;
    QTest::newRow("more-than-the-work-buffer-next-read") << big << junk << true << notBzip2;
    const QString invalid = QStringLiteral("Error executing BZ2_bzDecompress: Invalid input data");
    // After a valid magic the junk is decoded as a stream and found invalid.
    QTest::newRow("stream-magic-then-junk") << small << QByteArray("BZh9") + junk << false << invalid;
    QTest::newRow("stream-magic-then-junk-next-read") << big << QByteArray("BZh9") + junk << true << invalid;
    // A lone 'B', a bare magic or half a second stream end like a truncation: -1 with no text.
    QTest::newRow("lone-B") << small << QByteArray("B") << false << QString();
    QTest::newRow("magic-only-next-read") << big << QByteArray("BZh9") << true << QString();
    const QByteArray second = compressWithDevice(randomBytes(100000, 10));
    QTest::newRow("cut-second-stream") << small << second.left(second.size() / 2) << false << QString();
}

void tst_BZip2IODevice::trailingBytes()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, trailing);
    QFETCH(bool, streamSizedBuffer);
    QFETCH(QString, expected);
    const QByteArray stream = compressWithDevice(first);
    QByteArray input = stream + trailing;
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    BZip2IODevice dev(&in, 9);
    if (streamSizedBuffer)
        dev.setBufferSize(uint(stream.size()));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    qint64 last = 0;
    // Everything of the whole stream comes out before the failure.
    QCOMPARE(readAll(dev, &last), first);
    QCOMPARE(last, qint64(-1));
    QCOMPARE(dev.errorString(), expected.isEmpty() ? noErrorText() : expected);
    QCOMPARE(dev.failed(), !expected.isEmpty());
    // atEnd() stays false after the failure, unlike after the clean end in concatenatedStreams().
    QVERIFY(!dev.atEnd());
}

void tst_BZip2IODevice::reopenReadsAgain()
{
    QByteArray compressed = compressWithDevice("again and again");
    QBuffer in(&compressed);
    in.open(QIODevice::ReadOnly);
    BZip2IODevice dev(&in, 9);
    QVERIFY(dev.open(QIODevice::ReadOnly));
    QCOMPARE(dev.readAll(), QByteArray("again and again"));
    QVERIFY(!dev.open(QIODevice::ReadOnly)); // already open
    dev.close();
    // The underlying buffer sits at its end after the first readAll, so it is rewound for the new
    // stream to be read from the start.
    in.seek(0);
    QVERIFY(dev.open(QIODevice::ReadOnly)); // a new stream, end flag cleared
    QCOMPARE(dev.readAll(), QByteArray("again and again"));
}

QTEST_GUILESS_MAIN(tst_BZip2IODevice)
#include "tst_bzip2iodevice.moc"
