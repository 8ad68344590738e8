// Copyright (c) ZORV framework developers. All rights reserved.
#include "openrace.h"
#include "zorvcomp_tarfilter.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <thread>
#include <tuple>

// Registers TarFilter::FileInformations with Qt's meta-type system, so that the struct can be held
// in a QVariant.
Q_DECLARE_METATYPE(TarFilter::FileInformations)

namespace {
// Header field offsets of the tar block.
constexpr int offName = 0, offMode = 100, offUid = 108, offGid = 116, offSize = 124, offMtime = 136, offSum = 148,
              offType = 156, offMagic = 257, offUname = 265, offGname = 297;

// Returns a copy of width bytes starting at offset. QByteArray::mid shortens the result at the end
// of the block, so a field past the end makes the comparison fail rather than read out of range.
QByteArray field(const QByteArray& block, int offset, int width)
{
    return block.mid(offset, width);
}

// The header sum as tar readers compute it, to check what the writer stored
// and to re-seal headers that a test has changed on purpose.
unsigned int headerSum(const QByteArray& block)
{
    // Callers pass a full 512-byte header. The 8 checksum bytes count as blanks (0x20) whatever
    // they hold, so an all-NUL block sums to 8 * 32 = 256.
    unsigned int sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += (i >= offSum && i < offSum + 8) ? 0x20u : static_cast<unsigned char>(block[i]);
    return sum;
}

void reseal(QByteArray& stream, int headerOffset)
{
    QByteArray block = stream.mid(headerOffset, 512);
    // The sum is stored as six octal digits, then a NUL and a blank; a sum of 256 becomes
    // "000400", NUL, blank. Because headerSum ignores the old checksum bytes, resealing gives the
    // same result however often it runs.
    const QByteArray sum = QByteArray::number(headerSum(block), 8).rightJustified(6, '0') + '\0' + ' ';
    // Overwrites the 8 checksum bytes in place, so the header must already be in the stream. Any
    // test that edits a header without this hits the reader's checksum error instead of the case
    // it means to reach.
    stream.replace(headerOffset + offSum, 8, sum);
}

// Fixed field values whose encodings headerFieldsExact checks: uid 1000 is octal 1750, gid 100 is
// octal 144, and mtime 1234567890 is octal 11145401322.
TarFilter::FileInformations record(const QString& name, qint64 size)
{
    TarFilter::FileInformations fi;
    fi.fileName = name;
    fi.fileSize = size;
    fi.mtime = 1234567890;
    fi.uid = 1000;
    fi.gid = 100;
    fi.uname = QStringLiteral("alice");
    fi.gname = QStringLiteral("users");
    // The User flags, not the Owner flags, give the first octal mode digit. These flags are
    // written as 0644: read and write give 6, and each read-only digit gives 4.
    fi.mode = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return fi;
}

// Writes entries with the given data into a plain tar stream.
struct TarWriter
{
    // Members are built in declaration order. The buffer that wraps bytes must come after it, and
    // the filter that holds the buffer's address must come after the buffer. Everything written
    // ends up in bytes.
    QByteArray bytes;
    QBuffer out { &bytes };
    // The empty second argument means no progress callback; callbackValues shows what a callback
    // receives.
    TarFilter tar { &out, {} };
    // The output buffer is opened write-only once the filter exists. Every test that uses a
    // TarWriter depends on this.
    TarWriter() { out.open(QIODevice::WriteOnly); }
    bool add(const TarFilter::FileInformations& fi, const QByteArray& data)
    {
        // The source buffer lives only for this call. addData reads its data from the buffer
        // during the call and returns the filter's result unchanged.
        QBuffer in;
        in.setData(data);
        in.open(QIODevice::ReadOnly);
        return tar.addData(fi, &in);
    }
};

// Holds one entry as getData(fi, data) returns it: the header fields and the whole data of the
// entry.
struct Entry
{
    TarFilter::FileInformations fi;
    QByteArray data;
};

// Reads all entries; *ok false when reading stopped with an error text.
QList<Entry> readAll(const QByteArray& stream, QString* error)
{
    // QBuffer needs a non-const QByteArray, so the stream is copied; the caller's array is never
    // touched.
    QByteArray copy = stream;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    TarFilter tar(&in, {});
    QList<Entry> entries;
    Entry e;
    // getData returns false both at a clean end of the stream and on an error. Only lastError,
    // read after the loop, tells the two apart: it is empty at a clean end.
    while (tar.getData(e.fi, e.data)) {
        entries.append(e);
        // Resets the working entry, so no field from one header carries into the next.
        e = Entry();
    }
    *error = tar.lastError();
    return entries;
}

// Looks up the name of uid 0 or gid 0 in the system databases, or returns an empty string when
// there is no entry. longNames expects these names in the headers of long-name entries.
QString rootName(bool group)
{
    if (group) {
        const struct group* g = getgrgid(0);
        return g ? QString::fromUtf8(g->gr_name) : QString();
    }
    const passwd* p = getpwuid(0);
    return p ? QString::fromUtf8(p->pw_name) : QString();
}

// Gives a size but no data, to write headers of huge entries cheaply.
class EmptySource : public QIODevice
{
public:
    // Opened read-only at construction. readData always returns 0, so addData can write a header
    // from the stated size and then fails on its first data read. Writes are refused with -1.
    EmptySource() { open(QIODevice::ReadOnly); }

protected:
    qint64 readData(char*, qint64) override { return 0; }
    qint64 writeData(const char*, qint64) override { return -1; }
};
} // namespace

// Each private slot is one QtTest case, and each _data slot supplies the rows for the slot of the
// same name.
class tst_TarFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headerFieldsExact();
    void entryLayout_data();
    void entryLayout();
    void longNames_data();
    void longNames();
    void namesRead_data();
    void namesRead();
    void refusedNames_data();
    void refusedNames();
    void leadingSlash_data();
    void leadingSlash();
    void directoryEntry();
    void hugeSizeField();
    void numbersWritten_data();
    void numbersWritten();
    void negativeSizeRefused();
    void userNameTruncated();
    void inMemoryEntries();
    void diskFilesAndDirectories();
    void addFileFailures();
    void fifoAtTheOpen();
    void fileReplacedAtTheOpen_data();
    void fileReplacedAtTheOpen();
    void deviceChecks();
    void callbackValues();
    void readFailures_data();
    void readFailures();
    void typeAfterLongName_data();
    void typeAfterLongName();
    void sizeFieldRead_data();
    void sizeFieldRead();
    void readsForeignFields();
    void endWithoutEndBlocksAndInnerNulBlocks();
    void dataRequestWithoutHeader();
    void abortStopsEverything();
};

void tst_TarFilter::headerFieldsExact()
{
    // Writes one 3-byte entry, then checks every field of its header against a hand-encoded value,
    // including all the bytes that must stay NUL.
    TarWriter w;
    QVERIFY(w.add(record(QStringLiteral("dir/file.txt"), 3), "abc"));
    const QByteArray h = w.bytes.left(512);
    QCOMPARE(field(h, offName, 100), QByteArray("dir/file.txt").leftJustified(100, '\0'));
    QCOMPARE(field(h, offMode, 8), QByteArray("0000644\0", 8));
    QCOMPARE(field(h, offUid, 8), QByteArray("0001750\0", 8));
    QCOMPARE(field(h, offGid, 8), QByteArray("0000144\0", 8));
    QCOMPARE(field(h, offSize, 12), QByteArray("00000000003\0", 12));
    QCOMPARE(field(h, offMtime, 12), QByteArray("11145401322\0", 12));
    QCOMPARE(h.at(offType), '0');
    // The 100 bytes after the type byte stay all NUL for a regular file.
    QCOMPARE(field(h, 157, 100), QByteArray(100, '\0'));
    QCOMPARE(field(h, offMagic, 8), QByteArray("ustar   "));
    QCOMPARE(field(h, offUname, 32), QByteArray("alice").leftJustified(32, '\0'));
    QCOMPARE(field(h, offGname, 32), QByteArray("users").leftJustified(32, '\0'));
    // Everything from byte 329 to the end of the block must be NUL.
    QCOMPARE(field(h, 329, 512 - 329), QByteArray(512 - 329, '\0'));
    // Recomputes the sum independently of the writer and checks both the digits and the
    // NUL-and-blank tail.
    const QByteArray sum = QByteArray::number(headerSum(h), 8).rightJustified(6, '0') + '\0' + ' ';
    QCOMPARE(field(h, offSum, 8), sum);

    // The default record keeps the owner bits out of the mode field, and
    // -1 stands for the time of writing.
    TarWriter w2;
    // Only the name is set, so every other field keeps its default. The checks below show that
    // this gives mode 0044 and an mtime of the time of writing.
    TarFilter::FileInformations fi;
    fi.fileName = QStringLiteral("x");
    // Taking the time both before and after the write keeps the check from failing when a second
    // boundary falls inside the call.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY(w2.add(fi, QByteArray()));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(field(w2.bytes, offMode, 8), QByteArray("0000044\0", 8));
    // Only the 11 octal digits are read; the trailing NUL is left out.
    const qint64 written = field(w2.bytes, offMtime, 11).toLongLong(nullptr, 8);
    QVERIFY(written >= before && written <= after);
    QCOMPARE(w2.bytes.size(), 512); // size 0: no data blocks
}

void tst_TarFilter::entryLayout_data()
{
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<int>("streamSize"); // with the end blocks
    // The stream size is the header (512), plus the data rounded up to 512, plus the two end
    // blocks (1024). For 513 bytes that is 512 + 1024 + 1024 = 2560, and for 0 bytes it is 512 + 0
    // + 1024 = 1536.
    QTest::newRow("3-bytes") << 3 << 2048;
    QTest::newRow("512-bytes-no-padding") << 512 << 2048;
    QTest::newRow("513-bytes") << 513 << 2560;
    QTest::newRow("empty") << 0 << 1536;
}

void tst_TarFilter::entryLayout()
{
    QFETCH(int, dataSize);
    QFETCH(int, streamSize);
    QByteArray data(dataSize, 'd');
    TarWriter w;
    // This overload takes the bytes directly, and false marks a regular file. It fills in the
    // owner fields itself (see inMemoryEntries).
    QVERIFY(w.tar.addData(QStringLiteral("f"), data, false));
    // writeEOS appends the two NUL end blocks that the check on the last 1024 bytes expects.
    QVERIFY(w.tar.writeEOS());
    QCOMPARE(w.bytes.size(), streamSize);
    QCOMPARE(w.bytes.mid(512, dataSize), data);
    // Rounds up to whole blocks: 3 gives 512, 512 gives 512 with no padding, and 0 gives 0, so the
    // padding check then compares empty arrays.
    const int padded = (dataSize + 511) / 512 * 512;
    QCOMPARE(w.bytes.mid(512 + dataSize, padded - dataSize), QByteArray(padded - dataSize, '\0'));
    QCOMPARE(w.bytes.right(1024), QByteArray(1024, '\0'));

    QString error;
    const QList<Entry> entries = readAll(w.bytes, &error);
    QCOMPARE(error, QString());
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].data, data);
    QCOMPARE(entries[0].fi.fileSize, qint64(dataSize));
}

void tst_TarFilter::longNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("nameBlocks"); // 0: no long-name entry
    QTest::newRow("100-bytes") << QString(100, QLatin1Char('n')) << 0;
    // Names of more than 100 UTF-8 bytes get a long-name entry. The blocks needed are the name's
    // bytes plus its NUL, divided by 512 and rounded up: 101 + 1 needs 1 block and 511 + 1 needs
    // 1.
    QTest::newRow("101-bytes") << QString(101, QLatin1Char('n')) << 1;
    QTest::newRow("511-bytes") << QString(511, QLatin1Char('n')) << 1;
    // 2-byte UTF-8 characters: 60 characters are 120 bytes.
    QTest::newRow("utf8-120-bytes") << QString(60, QChar(0x00e9)) << 1;
    // The name and its NUL no longer fit one block.
    QTest::newRow("512-bytes") << QString(512, QLatin1Char('n')) << 2;
    // Counts continue the same way: 512 + 1 and 1023 + 1 need 2 blocks, and 1024 + 1 needs 3.
    QTest::newRow("513-bytes") << QString(513, QLatin1Char('n')) << 2;
    QTest::newRow("1023-bytes") << QString(1023, QLatin1Char('n')) << 2;
    QTest::newRow("1024-bytes") << QString(1024, QLatin1Char('n')) << 3;
    // The name is 2000 characters, with a '/' at index 240. 2001 bytes need 4 blocks, so a slash
    // does not stop the writer from using a long name.
    QTest::newRow("2000-bytes-path") << QString(1999, QLatin1Char('p')).replace(240, 1, QLatin1Char('/')) + 'x' << 4;
    // 65535 bytes plus the NUL fill exactly 128 blocks; this is the largest name the writer
    // accepts (see refusedNames).
    QTest::newRow("65535-bytes-largest") << QString(65535, QLatin1Char('n')) << 128;
}

void tst_TarFilter::longNames()
{
    QFETCH(QString, name);
    QFETCH(int, nameBlocks);
    // Lengths and block contents are counted in UTF-8 bytes, not QString characters.
    const QByteArray nameBytes = name.toUtf8();
    TarWriter w;
    QVERIFY(w.add(record(name, 5), "12345"));
    QVERIFY(w.tar.writeEOS());
    // This is the offset of the entry's own header, which follows the long-name header and the
    // name blocks. For a 101-byte name it is 512 + 512 = 1024.
    const int header = nameBlocks == 0 ? 0 : 512 + nameBlocks * 512;
    if (nameBlocks != 0) {
        const QByteArray l = w.bytes.left(512);
        QCOMPARE(field(l, offName, 100), QByteArray("././@LongLink").leftJustified(100, '\0'));
        QCOMPARE(l.at(offType), 'L');
        // The size of the long-name entry counts the name plus its NUL. For 101 bytes that is 102,
        // octal 146, written as "00000000146" and a NUL.
        const QByteArray size = QByteArray::number(nameBytes.size() + 1, 8).rightJustified(11, '0') + '\0';
        QCOMPARE(field(l, offSize, 12), size);
        // The long-name header carries mtime 0, uid and gid 0, mode 0044, and the names of uid 0
        // and gid 0, not the values of the entry it names.
        QCOMPARE(field(l, offMtime, 12), QByteArray("00000000000\0", 12));
        QCOMPARE(field(l, offUid, 8), QByteArray("0000000\0", 8));
        QCOMPARE(field(l, offGid, 8), QByteArray("0000000\0", 8));
        QCOMPARE(field(l, offMode, 8), QByteArray("0000044\0", 8));
        QCOMPARE(field(l, offUname, 32), rootName(false).toUtf8().leftJustified(32, '\0'));
        QCOMPARE(field(l, offGname, 32), rootName(true).toUtf8().leftJustified(32, '\0'));
        // The name, its NUL and NUL padding up to the next block.
        QCOMPARE(w.bytes.mid(512, nameBlocks * 512), nameBytes.leftJustified(nameBlocks * 512, '\0'));
    }
    // The entry's own header holds the first 100 bytes, without NUL when full.
    QCOMPARE(field(w.bytes, header + offName, 100), nameBytes.left(100).leftJustified(100, '\0'));
    // The total is the long-name part, plus the entry header, plus one data block for the 5 bytes,
    // plus the 1024 bytes of end blocks.
    QCOMPARE(w.bytes.size(), header + 512 + 512 + 1024);

    QString error;
    const QList<Entry> entries = readAll(w.bytes, &error);
    QCOMPARE(error, QString());
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].fi.fileName, name);
    QCOMPARE(entries[0].data, QByteArray("12345"));
}

void tst_TarFilter::namesRead_data()
{
    // Names are read as UTF-8; bytes that are none are told apart, since
    // their text (U+FFFD) names another file.
    QTest::addColumn<QByteArray>("stored");
    // For each row, name is what the reader returns as the file name. undecodable holds the stored
    // bytes when they are not valid UTF-8, and is empty otherwise.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("undecodable");
    const QString bad(QChar(0xFFFD));
    QTest::newRow("ASCII") << QByteArray("a.txt") << "a.txt" << QByteArray();
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9") << QStringLiteral("caf\u00E9") << QByteArray();
    QTest::newRow("leading U+FEFF") << QByteArray("\xEF\xBB\xBFx") << QStringLiteral("\uFEFFx") << QByteArray();
    // 0xE9 on its own is not valid UTF-8, so the name decodes with U+FFFD and the raw bytes are
    // kept apart.
    QTest::newRow("Latin-1") << QByteArray("caf\xE9") << QString(QStringLiteral("caf") + bad) << QByteArray("caf\xE9");
    QTest::newRow("sequence cut at the end")
        << QByteArray("ab\xC3") << QString(QStringLiteral("ab") + bad) << QByteArray("ab\xC3");
    // ED A0 80 would encode a surrogate, which UTF-8 forbids; each of the three bytes decodes to
    // its own U+FFFD.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QString(3, QChar(0xFFFD)) << QByteArray("\xED\xA0\x80");
    // 150 bytes, so the invalid byte sits only in the long-name block, past the 100 bytes of the
    // header's name field.
    const QByteArray longLatin1 = QByteArray(149, 'n') + "\xE9";
    QTest::newRow("long name, Latin-1 past the header's 100 bytes")
        << longLatin1 << QString(QString(149, QLatin1Char('n')) + bad) << longLatin1;
    // The header's first 100 bytes end inside the character; the long name is whole.
    const QByteArray cut = QByteArray(99, 'n') + "\xC3\xA9tail";
    QTest::newRow("long UTF-8 name cut by the header")
        << cut << QString(QString(99, QLatin1Char('n')) + QStringLiteral("\u00E9tail")) << QByteArray();
}

void tst_TarFilter::namesRead()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, name);
    QFETCH(QByteArray, undecodable);
    // Written under an ASCII name of the same length, whose bytes are then
    // replaced: in the header, and for a long name in its name block too.
    TarWriter w;
    // The placeholder name has the same byte length as stored, so the entry gets the same layout:
    // long name or not, and the same number of blocks. Only its bytes are swapped afterwards.
    QVERIFY(w.add(record(QString(stored.size(), QLatin1Char('x')), 4), "data"));
    // The second entry has a valid name. It checks that the undecodable bytes of the first entry
    // are cleared for the next header.
    QVERIFY(w.add(record(QStringLiteral("next.txt"), 4), "next"));
    QVERIFY(w.tar.writeEOS());
    // Each stored value here is at most 511 bytes. So a name over 100 bytes takes one long-name
    // header and one name block, and the entry header starts at 1024.
    const int header = stored.size() > 100 ? 1024 : 0;
    if (header != 0)
        w.bytes.replace(512, stored.size(), stored);
    // The header's name field receives at most the first 100 bytes.
    w.bytes.replace(header + offName, qMin(stored.size(), qsizetype(100)), stored.left(100));
    // Only the entry header is resealed. The long-name header is unchanged, and the name block is
    // not covered by any checksum.
    reseal(w.bytes, header);

    QBuffer in(&w.bytes);
    QVERIFY(in.open(QIODevice::ReadOnly));
    TarFilter tar(&in, {});
    TarFilter::FileInformations fi;
    QByteArray data;
    QVERIFY(tar.getData(fi, data));
    QCOMPARE(fi.fileName, name);
    // The empty result for valid names shows that the raw bytes are kept only when decoding fails.
    // The last row shows that a long name is decoded whole, even when the header's copy ends
    // inside a character.
    QCOMPARE(tar.undecodableFileName(), undecodable);
    QVERIFY(tar.getData(fi, data));
    QCOMPARE(fi.fileName, QStringLiteral("next.txt"));
    QCOMPARE(tar.undecodableFileName(), QByteArray());
}

void tst_TarFilter::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    // Beyond what the reader takes: never written.
    QTest::newRow("65536-bytes") << QString(65536, QLatin1Char('x'));
    QTest::newRow("utf8-65536-bytes") << QString(32768, QChar(0x00e9));
    QTest::newRow("100000-bytes") << QString(100000, QLatin1Char('x'));
}

void tst_TarFilter::refusedNames()
{
    QFETCH(QString, name);
    TarWriter w;
    // The name check comes before any output: nothing reaches the stream, and both error() and
    // lastError report the failure.
    QVERIFY(!w.tar.addData(name, "data", false));
    QCOMPARE(w.tar.lastError(), QStringLiteral("Can't handle filenames with more then 65535 bytes"));
    QVERIFY(w.tar.error());
    QCOMPARE(w.bytes.size(), 0);
    // A leading slash does not count.
    QVERIFY(w.tar.addData(QLatin1Char('/') + QString(65535, QLatin1Char('x')), "data", false));
}

void tst_TarFilter::leadingSlash_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::newRow("one-slash") << "/a/b"
                               << "a/b";
    QTest::newRow("two-slashes") << "//a"
                                 << "/a";
    QTest::newRow("none") << "a/b"
                          << "a/b";
    // 151 characters lose the slash and keep 150, which still needs a long-name entry. The name is
    // stripped before the long-name decision.
    QTest::newRow("long-with-slash") << QLatin1Char('/') + QString(150, QLatin1Char('l'))
                                     << QString(150, QLatin1Char('l'));
}

void tst_TarFilter::leadingSlash()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    TarWriter w;
    QVERIFY(w.tar.addData(name, "x", false));
    QString error;
    const QList<Entry> entries = readAll(w.bytes, &error);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].fi.fileName, stored);
}

void tst_TarFilter::directoryEntry()
{
    TarWriter w;
    // For a directory, the given bytes are not written: the stream stays one header long, with
    // size 0, type '5' and mode 0755.
    QVERIFY(w.tar.addData(QStringLiteral("d/"), QByteArray("ignored"), true));
    QCOMPARE(w.bytes.size(), 512);
    QCOMPARE(field(w.bytes, offSize, 12), QByteArray("00000000000\0", 12));
    QCOMPARE(w.bytes.at(offType), '5');
    QCOMPARE(field(w.bytes, offMode, 8), QByteArray("0000755\0", 8));

    // A directory record with a size: the header says 0, so no data may follow.
    TarFilter::FileInformations fi = record(QStringLiteral("e/"), 10);
    fi.fileType = TarFilter::directory;
    // The record says directory and size 10, but the header says 0 and the ten bytes are dropped.
    // The next header therefore directly follows this one, and the reader finds all three entries
    // in order.
    QVERIFY(w.add(fi, "0123456789"));
    QVERIFY(w.tar.addData(QStringLiteral("after"), "tail", false));
    QString error;
    const QList<Entry> entries = readAll(w.bytes, &error);
    QCOMPARE(error, QString());
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[1].fi.fileType, TarFilter::directory);
    QCOMPARE(entries[1].fi.fileSize, qint64(0));
    QCOMPARE(entries[2].fi.fileName, QStringLiteral("after"));
    QCOMPARE(entries[2].data, QByteArray("tail"));
}

void tst_TarFilter::hugeSizeField()
{
    TarWriter w;
    EmptySource source;
    // 5000000000 still fits in 11 octal digits, because the largest value they hold is 8589934591.
    // EmptySource yields no bytes, so the first data read fails after the header has been written.
    QVERIFY(!w.tar.addData(record(QStringLiteral("big"), 5000000000LL), &source));
    // The failing read asks for 1048576 bytes, the same step as the write-side callback values in
    // callbackValues.
    QCOMPARE(w.tar.lastError(), QStringLiteral("Could not read 1048576 bytes from QIODevice"));
    QCOMPARE(w.bytes.size(), 512); // the header went out before the data failed
    QCOMPARE(field(w.bytes, offSize, 12), QByteArray("45201371000\0", 12));

    QBuffer in(&w.bytes);
    in.open(QIODevice::ReadOnly);
    TarFilter reader(&in, {});
    TarFilter::FileInformations fi;
    // getData(fi) reads only the header, so the missing data does not matter here.
    QVERIFY(reader.getData(fi));
    QCOMPARE(fi.fileSize, qint64(5000000000LL));
}

void tst_TarFilter::numbersWritten_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QByteArray>("expected"); // the whole field
    // Octal where the digits hold the value, as before; GNU's base-256 form
    // (0x80 or 0xff, then the value big-endian) beyond.
    QTest::newRow("uid-largest-octal") << offUid << qint64(2097151) << QByteArray("7777777\0", 8);
    // One past it, 2097152 (0x200000), switches to the 0x80 marker followed by the value in the
    // remaining bytes, big-endian.
    QTest::newRow("uid-base256") << offUid << qint64(2097152) << QByteArray::fromHex("8000000000200000");
    QTest::newRow("uid-directory-service") << offUid << qint64(1234567890) << QByteArray::fromHex("80000000499602d2");
    // An int uid below 0 is a uid_t of 2^31 and above.
    QTest::newRow("uid-above-2^31") << offUid << qint64(-2) << QByteArray::fromHex("80000000fffffffe");
    QTest::newRow("gid-base256") << offGid << qint64(4000000) << QByteArray::fromHex("80000000003d0900");
    QTest::newRow("mtime-zero") << offMtime << qint64(0) << QByteArray("00000000000\0", 12);
    // 8589934591 is 8^11 - 1, the largest value of 11 octal digits. The next value, 2^33, goes out
    // in base-256.
    QTest::newRow("mtime-largest-octal") << offMtime << qint64(8589934591LL) << QByteArray("77777777777\0", 12);
    QTest::newRow("mtime-after-2242") << offMtime << qint64(8589934592LL)
                                      << QByteArray::fromHex("800000000000000200000000");
    // A negative time is written as 12 bytes of two's complement: -86400 is ...fffeae80, with 0xff
    // filling the high bytes.
    QTest::newRow("mtime-before-1970") << offMtime << qint64(-86400) << QByteArray::fromHex("fffffffffffffffffffeae80");
    QTest::newRow("mtime-minus-2") << offMtime << qint64(-2) << QByteArray::fromHex("fffffffffffffffffffffffe");
    QTest::newRow("size-largest-octal") << offSize << qint64(8589934591LL) << QByteArray("77777777777\0", 12);
    QTest::newRow("size-8GiB-base256") << offSize << qint64(8589934592LL)
                                       << QByteArray::fromHex("800000000000000200000000");
}

void tst_TarFilter::numbersWritten()
{
    QFETCH(int, offset);
    QFETCH(qint64, value);
    QFETCH(QByteArray, expected);
    TarFilter::FileInformations fi = record(QStringLiteral("n"), 0);
    // Sets only the field under test; the other fields keep the values from record.
    if (offset == offUid)
        fi.uid = int(value);
    else if (offset == offGid)
        fi.gid = int(value);
    else if (offset == offMtime)
        fi.mtime = time_t(value);
    else
        fi.fileSize = value;
    // No data: a size row fails after its header, which is all that is looked at.
    TarWriter w;
    EmptySource source;
    // A size row announces data that EmptySource cannot supply, so addData fails after the header.
    // The other rows have size 0 and succeed.
    QCOMPARE(w.tar.addData(fi, &source), offset != offSize);
    QCOMPARE(w.bytes.size(), 512);
    QCOMPARE(field(w.bytes, offset, expected.size()), expected);
    // The sum also covers the base-256 bytes, which are added as unsigned values.
    const QByteArray sum = QByteArray::number(headerSum(w.bytes), 8).rightJustified(6, '0') + '\0' + ' ';
    QCOMPARE(field(w.bytes, offSum, 8), sum);

    QBuffer in(&w.bytes);
    in.open(QIODevice::ReadOnly);
    TarFilter reader(&in, {});
    TarFilter::FileInformations back;
    // Each value must read back unchanged, including the uid -2 written as 0xfffffffe.
    QVERIFY2(reader.getData(back), qPrintable(reader.lastError()));
    QCOMPARE(back.uid, fi.uid);
    QCOMPARE(back.gid, fi.gid);
    QCOMPARE(back.mtime, fi.mtime);
    QCOMPARE(back.fileSize, fi.fileSize);
}

void tst_TarFilter::negativeSizeRefused()
{
    // The one value without a form; nothing goes out, not even a long name.
    for (const QString& name : { QStringLiteral("f"), QString(200, QLatin1Char('n')) }) {
        TarWriter w;
        QVERIFY(!w.add(record(name, -5), QByteArray()));
        QCOMPARE(w.tar.lastError(), QStringLiteral("Value -5 of size does not fit into a tar header"));
        QCOMPARE(w.bytes.size(), 0);
    }
}

void tst_TarFilter::userNameTruncated()
{
    TarFilter::FileInformations fi = record(QStringLiteral("f"), 0);
    // The 32-byte field holds at most 31 bytes and a NUL, so 40 bytes are cut to 31, while 31
    // bytes fit exactly.
    fi.uname = QString(40, QLatin1Char('u'));
    fi.gname = QString(31, QLatin1Char('g'));
    TarWriter w;
    QVERIFY(w.add(fi, QByteArray()));
    QCOMPARE(field(w.bytes, offUname, 32), QByteArray(31, 'u') + '\0');
    QCOMPARE(field(w.bytes, offGname, 32), QByteArray(31, 'g') + '\0');
    QString error;
    const QList<Entry> entries = readAll(w.bytes, &error);
    // value(0) returns a default Entry if nothing was read, so the comparison fails instead of
    // indexing an empty list.
    QCOMPARE(entries.value(0).fi.uname, QString(31, QLatin1Char('u')));
}

void tst_TarFilter::inMemoryEntries()
{
    TarWriter w;
    // The bytes overload takes the uid, gid and their names from the running process. It gives
    // mode 0644 to files and 0755 to directories, and the test expects the process's user and
    // group to have database entries.
    QVERIFY(w.tar.addData(QStringLiteral("mem.txt"), "memory", false));
    QVERIFY(w.tar.addData(QStringLiteral("memdir/"), QByteArray(), true));
    QString error;
    const QList<Entry> entries = readAll(w.bytes, &error);
    QCOMPARE(entries.size(), 2);
    const TarFilter::FileInformations& f = entries[0].fi;
    QCOMPARE(f.uid, int(getuid()));
    QCOMPARE(f.gid, int(getgid()));
    QCOMPARE(f.uname, QString::fromUtf8(getpwuid(getuid())->pw_name));
    QCOMPARE(f.gname, QString::fromUtf8(getgrgid(getgid())->gr_name));
    QCOMPARE(f.mode, QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QCOMPARE(f.fileType, TarFilter::regular);
    QCOMPARE(entries[0].data, QByteArray("memory"));
    QCOMPARE(entries[1].fi.fileType, TarFilter::directory);
    QCOMPARE(entries[1].fi.mode,
        QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

void tst_TarFilter::diskFilesAndDirectories()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("data.bin"));
    QByteArray content(1500, 'c');
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Mixes Owner and User flags to show that only the User flags reach the mode. ReadUser and
    // WriteUser give 6, ExeGroup gives 1 and ReadOther gives 4, so the mode is 0614, checked
    // below.
    QVERIFY(QFile::setPermissions(file,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
            | QFileDevice::ExeGroup | QFileDevice::ReadOther));
    const QDateTime mtime = QDateTime::fromSecsSinceEpoch(1500000000);
    {
        QFile f(file);
        // setFileTime works on an open file, hence this second open.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(mtime, QFileDevice::FileModificationTime));
    }
    TarWriter w;
    // The second argument is the name stored in the archive. The header at offset 0 belongs to
    // this file, because its name needs no long-name entry.
    QVERIFY(w.tar.addFile(file, QStringLiteral("in/archive.bin")));
    // An empty name stores the directory under its own path, minus one leading slash. A directory
    // entry gets size 0 and no data.
    QVERIFY(w.tar.addFile(tmp.path(), QString())); // a directory, under its own path
    QCOMPARE(field(w.bytes, offMode, 8), QByteArray("0000614\0", 8));

    QString error;
    const QList<Entry> entries = readAll(w.bytes, &error);
    QCOMPARE(error, QString());
    QCOMPARE(entries.size(), 2);
    const QFileInfo info(file);
    QCOMPARE(entries[0].fi.fileName, QStringLiteral("in/archive.bin"));
    QCOMPARE(entries[0].data, content);
    QCOMPARE(entries[0].fi.mtime, time_t(1500000000));
    QCOMPARE(entries[0].fi.uid, int(info.ownerId()));
    QCOMPARE(entries[0].fi.gid, int(info.groupId()));
    QCOMPARE(entries[0].fi.uname, info.owner());
    QCOMPARE(entries[1].fi.fileName, tmp.path().mid(1)); // one leading '/' removed
    QCOMPARE(entries[1].fi.fileType, TarFilter::directory);
    QCOMPARE(entries[1].fi.fileSize, qint64(0));
}

void tst_TarFilter::addFileFailures()
{
    QTemporaryDir tmp;
    const QString missing = tmp.filePath(QStringLiteral("missing"));
    const QString fifo = tmp.filePath(QStringLiteral("fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dangling = tmp.filePath(QStringLiteral("dangling"));
    QVERIFY(QFile::link(missing, dangling));

    TarWriter w;
    // A missing path and a symlink to a missing target give the same text, so the existence check
    // follows links.
    QVERIFY(!w.tar.addFile(missing, QString()));
    QCOMPARE(w.tar.lastError(), QStringLiteral("File %1 does not exist").arg(missing));
    QVERIFY(!w.tar.addFile(dangling, QString()));
    QCOMPARE(w.tar.lastError(), QStringLiteral("File %1 does not exist").arg(dangling));
    // A FIFO exists but is neither a directory nor a regular file. All three refusals leave the
    // stream empty, and the same filter stays usable.
    QVERIFY(!w.tar.addFile(fifo, QString()));
    QCOMPARE(w.tar.lastError(), QStringLiteral("%1 isn't a directory or a regular file").arg(fifo));
    QCOMPARE(w.bytes.size(), 0);

    // Root can open any file whatever its mode bits, so the open failure below cannot be produced
    // as root.
    if (geteuid() == 0)
        QSKIP("root reads files without read permission");
    const QString unreadable = tmp.filePath(QStringLiteral("unreadable"));
    QFile f(unreadable);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // With only the owner's write bit left, the type checks pass and the open is what fails.
    QVERIFY(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    QVERIFY(!w.tar.addFile(unreadable, QString()));
    QCOMPARE(w.tar.lastError(), QStringLiteral("Error opening %1 for reading").arg(unreadable));
}

void tst_TarFilter::fifoAtTheOpen()
{
    // Regular at the type check, a FIFO at the open: a blocking open would
    // wait for a writer for ever.
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("file"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write("regular at first"), qint64(16));
    f.close();
    // Race helper from openrace.h, built with a FIFO path and the regular file. The test expects
    // swapped() to be true afterwards and addFile to report a type error.
    ArchiveTest::FifoAtNextOwnerLookup race(tmp.filePath(QStringLiteral("fifo")), file);
    QVERIFY(race.created());

    TarWriter w;
    std::atomic<bool> bDone { false };
    // Starts true, so the later !bAdded check passes only if addFile really returned false.
    bool bAdded = true;
    // addFile runs on its own thread, so a blocking open cannot hang the test: the main thread
    // waits at most 10 s.
    std::thread adder([&]() {
        bAdded = w.tar.addFile(file, QString());
        bDone = true;
    });
    const bool bReturned = QTest::qWaitFor([&bDone]() { return bDone.load(); }, 10000);
    // When the thread has not finished, releaseReader is called before join, so join does not wait
    // for ever.
    if (!bReturned)
        race.releaseReader();
    // bAdded is read only after join, which orders the thread's write before this read.
    adder.join();
    QVERIFY2(bReturned, "addFile() blocked in the open of a FIFO");
    QVERIFY(race.swapped());
    QVERIFY(!bAdded);
    // The type error names the path whose first check saw a regular file. The reported type
    // therefore comes from the file as opened.
    QCOMPARE(w.tar.lastError(), QStringLiteral("%1 isn't a directory or a regular file").arg(file));
    QCOMPARE(w.bytes.size(), 0);
}

void tst_TarFilter::fileReplacedAtTheOpen_data()
{
    QTest::addColumn<int>("size"); // of the file renamed over the one looked at, of 1,000 bytes
    QTest::addColumn<int>("owner"); // uid and gid of that file; -1: this process's
    QTest::newRow("longer") << 3000 << -1;
    QTest::newRow("shorter") << 10 << -1;
    QTest::newRow("empty") << 0 << -1;
    QTest::newRow("another-owner") << 20 << 65534; // nobody's on Debian
}

void tst_TarFilter::fileReplacedAtTheOpen()
{
    // The type check sees one file; at the open another stands at its name.
    // The entry must describe and hold the one that was opened, not the old
    // size over the new bytes.
    QFETCH(int, size);
    QFETCH(int, owner);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("file"));
    const QString replacement = tmp.filePath(QStringLiteral("replacement"));
    const QByteArray before(1000, 'o');
    // Fills the replacement with a repeating a-to-z pattern, so its bytes differ from the 1000 'o'
    // bytes of the first file.
    QByteArray after(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        after[i] = char('a' + i % 26);
    // Both files are made the same way, with different sizes, modes and times, so each checked
    // field shows which file the entry came from.
    for (const auto& [path, content, mode, mtime] :
        { std::make_tuple(file, before, 0644, 1500000000), std::make_tuple(replacement, after, 0600, 1600000000) }) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), qint64(content.size()));
        QVERIFY(f.flush()); // a later write would set the time again
        QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime));
        f.close();
        // chmod after close sets the exact mode, whatever umask the open applied.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }
    // Of another owner too, while the path showed the first file's.
    if (owner >= 0 && ::chown(QFile::encodeName(replacement).constData(), uid_t(owner), gid_t(owner)) != 0)
        QSKIP("files of other owners are made as root");
    // Stats the replacement before the rename, so that its uid and gid become the expected values.
    struct stat opened = {};
    QCOMPARE(::stat(QFile::encodeName(replacement).constData(), &opened), 0);
    // Race helper from openrace.h, built with the replacement and the file. The test expects
    // swapped() to be true once addFile returns.
    const ArchiveTest::RenameAtNextOwnerLookup race(replacement, file);

    TarWriter w;
    QVERIFY2(w.tar.addFile(file, QStringLiteral("entry")), qPrintable(w.tar.lastError()));
    QVERIFY(race.swapped());
    QString error;
    const QList<Entry> entries = readAll(w.bytes, &error);
    QCOMPARE(error, QString());
    QCOMPARE(entries.size(), 1);
    // Size, data, time, mode and owner must all be the replacement's. Mode 0600 reads back as
    // ReadUser and WriteUser.
    QCOMPARE(entries[0].fi.fileSize, qint64(size));
    QCOMPARE(entries[0].data, after);
    QCOMPARE(entries[0].fi.mtime, time_t(1600000000));
    QCOMPARE(entries[0].fi.mode, QFileDevice::ReadUser | QFileDevice::WriteUser);
    QCOMPARE(entries[0].fi.uid, int(opened.st_uid));
    QCOMPARE(entries[0].fi.gid, int(opened.st_gid));
    const passwd* user = getpwuid(opened.st_uid);
    const struct group* group = getgrgid(opened.st_gid);
    QCOMPARE(entries[0].fi.uname, user ? QString::fromUtf8(user->pw_name) : QString());
    QCOMPARE(entries[0].fi.gname, group ? QString::fromUtf8(group->gr_name) : QString());
}

void tst_TarFilter::deviceChecks()
{
    QBuffer readable;
    readable.open(QIODevice::ReadOnly);
    QBuffer closed;
    QBuffer writable;
    writable.open(QIODevice::WriteOnly);
    const TarFilter::FileInformations fi = record(QStringLiteral("f"), 0);

    TarFilter toWritable(&writable, {});
    // Both source errors are reported before anything is written: a null source and a source that
    // is not open for reading.
    QVERIFY(!toWritable.addData(fi, nullptr));
    QCOMPARE(toWritable.lastError(), QStringLiteral("No QIODevice for reading available"));
    QVERIFY(!toWritable.addData(fi, &closed));
    QCOMPARE(toWritable.lastError(), QStringLiteral("QIODevice not opened for reading"));

    TarFilter toNothing(nullptr, {});
    QVERIFY(!toNothing.addData(fi, &readable));
    QCOMPARE(toNothing.lastError(), QStringLiteral("No QIODevice for writing available"));
    TarFilter toReadable(&readable, {});
    // The same buffer is both target and source. It is open only for reading, so the target check
    // fails.
    QVERIFY(!toReadable.addData(fi, &readable));
    QCOMPARE(toReadable.lastError(), QStringLiteral("QIODevice not opened for writing"));

    // Reading: the archive must be readable, the target writable.
    QByteArray stream;
    {
        TarWriter w;
        QVERIFY(w.tar.addData(QStringLiteral("a"), "abc", false));
        stream = w.bytes;
    }
    QBuffer in(&stream);
    in.open(QIODevice::ReadOnly);
    TarFilter reader(&in, {});
    TarFilter::FileInformations got;
    QVERIFY(reader.getData(got));
    // A failed getData(QIODevice*) leaves the pending header in place; the successful call at the
    // end still receives "abc".
    QVERIFY(!reader.getData(&readable));
    QCOMPARE(reader.lastError(), QStringLiteral("QIODevice not opened for writing"));
    QVERIFY(!reader.getData(static_cast<QIODevice*>(nullptr)));
    QCOMPARE(reader.lastError(), QStringLiteral("No QIODevice for writing available"));
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    QVERIFY(reader.getData(&target)); // the header is still pending after the failures
    QCOMPARE(target.data(), QByteArray("abc"));

    // A target that takes fewer bytes than offered.
    class Full : public QBuffer
    {
    protected:
        // Accepts at most one byte per call. The writer counts a short write as an error, as the
        // message below shows.
        qint64 writeData(const char*, qint64 len) override { return len > 1 ? 1 : len; }
    };
    Full full;
    full.open(QIODevice::WriteOnly);
    TarFilter toFull(&full, {});
    QVERIFY(!toFull.addData(QStringLiteral("f"), "abc", false));
    QCOMPARE(toFull.lastError(), QStringLiteral("Error writing to QIODevice"));
}

void tst_TarFilter::callbackValues()
{
    // 2621440 bytes is 2.5 times 1048576.
    const QByteArray data(2621440, 'z');
    QList<qint64> writing;
    QByteArray stream;
    QBuffer out(&stream);
    out.open(QIODevice::WriteOnly);
    TarFilter writer(&out, [&writing](qint64 rest) { writing.append(rest); });
    QVERIFY(writer.addData(QStringLiteral("big"), data, false));
    // The writer reports the bytes still to write after each 1048576-byte step: 2621440 - 1048576
    // = 1572864, then 524288, then 0.
    QCOMPARE(writing, (QList<qint64> { 1572864, 524288, 0 }));

    QList<qint64> reading;
    QBuffer in(&stream);
    in.open(QIODevice::ReadOnly);
    TarFilter reader(&in, [&reading](qint64 rest) { reading.append(rest); });
    // With a read step of 1000000, the reader reports 1621440, then 621440, then 0 as the bytes
    // left in the entry.
    reader.setBufferSize(1000000);
    TarFilter::FileInformations fi;
    QByteArray back;
    QVERIFY(reader.getData(fi, back));
    QCOMPARE(reading, (QList<qint64> { 1621440, 621440, 0 }));
    QCOMPARE(back, data);
}

void tst_TarFilter::readFailures_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("entriesBefore");
    QTest::addColumn<QString>("expected");

    TarWriter w;
    QVERIFY(w.tar.addData(QStringLiteral("first"), "1234", false));
    QVERIFY(w.tar.addData(QStringLiteral("second"), "5678", false));
    QVERIFY(w.tar.writeEOS());
    // Each entry is one header and one data block, so the second header starts at 1024 and the end
    // blocks at 2048.
    const QByteArray good = w.bytes; // headers at 0 and 1024

    // Cut 300 bytes into the second header: the first entry is returned, then the header read
    // fails.
    QTest::newRow("cut-inside-header") << good.left(1024 + 300) << 1
                                       << "Error reading from QIODevice! needed: 512, got: 300";
    QTest::newRow("cut-inside-first-header")
        << good.left(1) << 0 << "Error reading from QIODevice! needed: 512, got: 1";
    // Stops 2 bytes into the second entry's 4 data bytes.
    QTest::newRow("cut-inside-data") << good.left(1024 + 512 + 2) << 1 << "Could not read 2 bytes from QIODevice";

    QByteArray posix = good;
    posix.replace(1024 + offMagic, 8,
        QByteArray("ustar\0"
                   "00",
            8));
    // Resealed so that the checksum passes and the POSIX magic itself causes the refusal.
    reseal(posix, 1024);
    QTest::newRow("posix-magic") << posix << 1 << "The archive is not supported";

    QByteArray v7 = good;
    // Not resealed. The expected text is still the magic error, so the magic is judged before the
    // checksum.
    v7.replace(offMagic, 6, QByteArray("garbag"));
    QTest::newRow("foreign-magic") << v7 << 0 << "The archive is not supported";

    QByteArray changed = good;
    const unsigned int stored = field(good, 1024 + offSum, 8).toUInt(nullptr, 8);
    // Adding 1 to one name byte raises the computed sum by exactly 1. The text gives the stored
    // sum as needed and stored + 1 as got.
    changed[1024 + offName] = char(changed[1024 + offName] + 1);
    QTest::newRow("header-byte-changed")
        << changed << 1 << QStringLiteral("Checksum does not match! needed: %1, got: %2").arg(stored).arg(stored + 1);

    QByteArray symlink = good;
    symlink[offType] = '2';
    reseal(symlink, 0);
    // The type appears as its byte value: '2' is 50.
    QTest::newRow("symlink-type") << symlink << 0 << "Unsupported fileType 50";
    QByteArray highType = good;
    highType[offType] = char(0xff);
    reseal(highType, 0);
    // 0xff is printed as -1, so the type byte is taken as a signed char.
    QTest::newRow("type-byte-negative") << highType << 0 << "Unsupported fileType -1";

    TarWriter lw;
    // A 150-byte name: long-name header at 0, name block at 512, entry header at 1024.
    QVERIFY(lw.tar.addData(QString(150, QLatin1Char('L')), "x", false));
    // Cut 100 bytes into the name block.
    QTest::newRow("cut-inside-name-block") << lw.bytes.left(512 + 100) << 0 << "Unexpected end of inputstream";
    // A stream that ends exactly after the name block is a clean end, with no error and no entry.
    QTest::newRow("end-after-name-block") << lw.bytes.left(1024) << 0 << QString();
    QTest::newRow("cut-inside-header-after-name-block")
        << lw.bytes.left(1024 + 10) << 0 << "Error reading from QIODevice! needed: 512, got: 10";

    // Only a block of 512 NUL bytes is passed over; a header that lost its
    // magic, or one of the old v7 format, is refused with its entry.
    TarWriter w3;
    QVERIFY(w3.tar.addData(QStringLiteral("one"), "1", false));
    QVERIFY(w3.tar.addData(QStringLiteral("two"), "2", false));
    QVERIFY(w3.tar.addData(QStringLiteral("three"), "3", false));
    QByteArray noMagic = w3.bytes;
    noMagic.replace(1024 + offMagic, 6, QByteArray(6, '\0'));
    reseal(noMagic, 1024);
    // Each entry of w3 takes 1024 bytes, so the middle header is at 1024. Without its magic it is
    // refused, after one entry.
    QTest::newRow("middle-magic-zeroed") << noMagic << 1 << "The archive is not supported";
    QByteArray v7Header = good;
    v7Header.replace(offMagic, 8, QByteArray(8, '\0'));
    reseal(v7Header, 0);
    QTest::newRow("v7-header") << v7Header << 0 << "The archive is not supported";
    // 511 NUL bytes and an 'x' are not an all-NUL block, so they are parsed as a header without
    // magic and refused.
    QByteArray almostNul = good.left(1024) + QByteArray(511, '\0') + 'x' + good.mid(1024);
    QTest::newRow("nul-block-but-one-byte") << almostNul << 1 << "The archive is not supported";

    // Long names over several blocks (600 bytes: two), and their bounds.
    TarWriter l600;
    // 600 bytes plus the NUL take two name blocks (512 to 1535), and the entry header sits at
    // 1536.
    QVERIFY(l600.tar.addData(QString(600, QLatin1Char('M')), "x", false));
    QTest::newRow("cut-inside-second-name-block")
        << l600.bytes.left(1024 + 100) << 0 << "Unexpected end of inputstream";
    QTest::newRow("end-after-name-blocks") << l600.bytes.left(1536) << 0 << QString();
    QByteArray secondLong = l600.bytes;
    secondLong[1536 + offType] = 'L';
    reseal(secondLong, 1536);
    // Marking the entry header 'L' (76) makes one long name follow another; this is refused as an
    // unsupported type.
    QTest::newRow("second-long-name-header") << secondLong << 0 << "Unsupported fileType 76";
    QByteArray aboveLimit = l600.bytes;
    // Octal 200001 is 65537, one above the 65536 limit, which is 65535 name bytes plus the NUL.
    aboveLimit.replace(offSize, 12, QByteArray("00000200001\0", 12)); // 65537
    reseal(aboveLimit, 0);
    QTest::newRow("long-name-above-limit")
        << aboveLimit << 0 << "Long name entry of 65537 bytes exceeds the limit of 65536 bytes";
    QByteArray hugeName = l600.bytes;
    hugeName.replace(offSize, 12, QByteArray::fromHex("800000000000010000000000")); // 2^40
    reseal(hugeName, 0);
    QTest::newRow("long-name-base256-huge")
        << hugeName << 0 << "Long name entry of 1099511627776 bytes exceeds the limit of 65536 bytes";
    QByteArray badNameSize = l600.bytes;
    // 'z' is not an octal digit. The error names the entry by its header name, ././@LongLink.
    badNameSize.replace(offSize, 12, QByteArray("00000001z31\0", 12));
    reseal(badNameSize, 0);
    QTest::newRow("long-name-size-unreadable")
        << badNameSize << 0 << "Invalid size field in the header of ././@LongLink";

    QByteArray blank155 = good;
    blank155[offSum + 7] = '\0'; // not covered by the sum: still reads
    // Both entries still read and no error is set.
    QTest::newRow("byte-155-not-covered") << blank155 << 2 << QString();
}

void tst_TarFilter::readFailures()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, entriesBefore);
    QFETCH(QString, expected);
    QString error;
    const QList<Entry> entries = readAll(stream, &error);
    QCOMPARE(error, expected);
    // Checks the exact error text and how many entries came out before reading stopped.
    QCOMPARE(entries.size(), entriesBefore);
}

void tst_TarFilter::typeAfterLongName_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected"); // empty: the entry reads
    // Types are given as their byte values; only '0', NUL and '5' are accepted.
    QTest::newRow("hard-link") << int('1') << "Unsupported fileType 49";
    QTest::newRow("symbolic-link") << int('2') << "Unsupported fileType 50";
    QTest::newRow("char-device") << int('3') << "Unsupported fileType 51";
    QTest::newRow("block-device") << int('4') << "Unsupported fileType 52";
    QTest::newRow("fifo") << int('6') << "Unsupported fileType 54";
    QTest::newRow("gnu-long-link") << int('K') << "Unsupported fileType 75";
    QTest::newRow("regular") << int('0') << QString();
    QTest::newRow("regular-nul") << 0 << QString();
    QTest::newRow("directory") << int('5') << QString();
}

void tst_TarFilter::typeAfterLongName()
{
    // Short names and long names of one and of several blocks: one outcome.
    QFETCH(int, type);
    QFETCH(QString, expected);
    // Name lengths of 10 (no long name), 150 (one name block) and 700 (701 bytes, two blocks).
    for (const int length : { 10, 150, 700 }) {
        const QString name(length, QLatin1Char('t'));
        TarWriter w;
        QVERIFY(w.add(record(name, 0), QByteArray()));
        // The entry has size 0 and no end blocks were written, so its header is the last 512
        // bytes.
        const int header = int(w.bytes.size()) - 512;
        w.bytes[header + offType] = char(type);
        reseal(w.bytes, header);
        QString error;
        const QList<Entry> entries = readAll(w.bytes, &error);
        QCOMPARE(error, expected);
        QCOMPARE(entries.size(), expected.isEmpty() ? 1 : 0);
        if (!entries.isEmpty()) {
            QCOMPARE(entries[0].fi.fileName, name);
            // The enum value equals the type byte for each accepted type, including the NUL byte.
            QCOMPARE(int(entries[0].fi.fileType), type);
        }
    }
}

void tst_TarFilter::sizeFieldRead_data()
{
    QTest::addColumn<QByteArray>("sizeField");
    QTest::addColumn<qint64>("expected"); // -1: refused
    // Accepted forms: octal digits ending in a NUL, blanks on either side, twelve digits with no
    // terminator, and digits ended by a NUL with anything after it.
    QTest::newRow("octal-nul") << QByteArray("00000000003\0", 12) << qint64(3);
    QTest::newRow("blanks-around") << QByteArray("         3  ", 12) << qint64(3);
    QTest::newRow("twelve-digits") << QByteArray("000000000003", 12) << qint64(3);
    QTest::newRow("nul-ends-the-digits") << QByteArray("3\0garbage\0\0", 12) << qint64(3);
    // Base-256 with the 0x80 marker, up to the largest qint64.
    QTest::newRow("base256-small") << QByteArray::fromHex("800000000000000000000003") << qint64(3);
    QTest::newRow("base256-8GiB") << QByteArray::fromHex("800000000000000200000000") << qint64(8589934592LL);
    QTest::newRow("base256-largest") << QByteArray::fromHex("800000007fffffffffffffff")
                                     << std::numeric_limits<qint64>::max();
    // Refused forms: no digits at all, anything other than blanks after the digits, signs,
    // non-octal digits, the 0xff negative form, values of 2^63 and above, and any marker other
    // than 0x80 or 0xff.
    QTest::newRow("all-nul") << QByteArray(12, '\0') << qint64(-1);
    QTest::newRow("all-blanks") << QByteArray(12, ' ') << qint64(-1);
    QTest::newRow("letter-after-digits") << QByteArray("0000000003x\0", 12) << qint64(-1);
    QTest::newRow("garbage-after-blank") << QByteArray("3 x\0\0\0\0\0\0\0\0\0", 12) << qint64(-1);
    QTest::newRow("minus-sign") << QByteArray("-0000000003\0", 12) << qint64(-1);
    QTest::newRow("digit-8") << QByteArray("00000000008\0", 12) << qint64(-1);
    QTest::newRow("base256-negative") << QByteArray::fromHex("fffffffffffffffffffffffd") << qint64(-1);
    QTest::newRow("base256-2^63") << QByteArray::fromHex("800000008000000000000000") << qint64(-1);
    QTest::newRow("base256-2^64") << QByteArray::fromHex("800000010000000000000000") << qint64(-1);
    QTest::newRow("marker-0x81") << QByteArray::fromHex("810000000000000000000003") << qint64(-1);
}

void tst_TarFilter::sizeFieldRead()
{
    QFETCH(QByteArray, sizeField);
    QFETCH(qint64, expected);
    TarWriter w;
    QVERIFY(w.add(record(QStringLiteral("f"), 3), "abc"));
    // Only the size field of a valid 3-byte entry changes, resealed, so any failure comes from
    // that field.
    w.bytes.replace(offSize, 12, sizeField);
    reseal(w.bytes, 0);
    QBuffer in(&w.bytes);
    in.open(QIODevice::ReadOnly);
    TarFilter reader(&in, {});
    TarFilter::FileInformations fi;
    if (expected < 0) {
        QVERIFY(!reader.getData(fi));
        // The error names the entry, here "f".
        QCOMPARE(reader.lastError(), QStringLiteral("Invalid size field in the header of f"));
        return;
    }
    QVERIFY2(reader.getData(fi), qPrintable(reader.lastError()));
    QCOMPARE(fi.fileSize, expected);
    // Only a size of 3 matches the 3 stored bytes, so the data is checked only for those rows.
    if (expected == 3) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(reader.getData(&out));
        QCOMPARE(out.data(), QByteArray("abc"));
    }
}

void tst_TarFilter::readsForeignFields()
{
    // Fields as other tar programs write them: blanks before the digits,
    // octal mode digits, a NUL type byte for a regular file.
    TarWriter w;
    QVERIFY(w.add(record(QStringLiteral("f"), 2), "ab"));
    QByteArray s = w.bytes;
    // Mode digits framed by blanks. " 1750" is octal for 1000, the record's uid.
    s.replace(offMode, 8, QByteArray("   644 \0", 8));
    s.replace(offUid, 8, QByteArray(" 1750  \0", 8));
    // The size is followed by blanks with no NUL.
    s.replace(offSize, 12, QByteArray("2          ", 12));
    s[offType] = '\0';
    reseal(s, 0);
    QString error;
    const QList<Entry> entries = readAll(s, &error);
    QCOMPARE(error, QString());
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].fi.mode,
        QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QCOMPARE(entries[0].fi.uid, 1000);
    // A NUL type byte reads as regular2, not regular.
    QCOMPARE(entries[0].fi.fileType, TarFilter::regular2);
    QCOMPARE(entries[0].data, QByteArray("ab"));
}

void tst_TarFilter::endWithoutEndBlocksAndInnerNulBlocks()
{
    TarWriter w;
    QVERIFY(w.tar.addData(QStringLiteral("a"), "1", false));
    // Four all-NUL blocks between entries are skipped.
    QByteArray stream = w.bytes + QByteArray(2048, '\0');
    TarWriter w2;
    QVERIFY(w2.tar.addData(QStringLiteral("b"), "2", false));
    // The stream ends straight after the last data block, which still counts as a clean end.
    stream += w2.bytes; // no end blocks at all
    QString error;
    const QList<Entry> entries = readAll(stream, &error);
    QCOMPARE(error, QString());
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[1].fi.fileName, QStringLiteral("b"));
    QCOMPARE(entries[1].data, QByteArray("2"));
}

void tst_TarFilter::dataRequestWithoutHeader()
{
    const QString expected
        = QStringLiteral("No informations about next chunk size. Did you call getData(FileInformations &fi) before?");
    TarWriter w;
    QVERIFY(w.tar.addData(QStringLiteral("a"), "1", false));
    QBuffer in(&w.bytes);
    in.open(QIODevice::ReadOnly);
    TarFilter reader(&in, {});
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // Asking for data before any header fails with the text above.
    QVERIFY(!reader.getData(&out));
    QCOMPARE(reader.lastError(), expected);
    TarFilter::FileInformations fi;
    QVERIFY(reader.getData(fi));
    QVERIFY(reader.getData(&out));
    // The first data request uses up the pending header, so a second request fails with the same
    // text.
    QVERIFY(!reader.getData(&out)); // twice after one header
    QCOMPARE(reader.lastError(), expected);
    QCOMPARE(out.data(), QByteArray("1"));
}

void tst_TarFilter::abortStopsEverything()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("f"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("content");
    f.close();

    TarWriter w;
    // A size of -1 cannot be encoded, so this leaves an error text; abort must keep it.
    QVERIFY(!w.add(record(QStringLiteral("neg"), -1), QByteArray())); // leaves a text
    const QString before = w.tar.lastError();
    w.tar.abort();
    QVERIFY(!w.tar.addData(QStringLiteral("a"), "1", false));
    QVERIFY(!w.add(record(QStringLiteral("b"), 1), "1"));
    QVERIFY(!w.tar.addFile(file, QString()));
    QVERIFY(!w.tar.addFile(tmp.path(), QString()));
    // After abort, every add call fails without writing and without changing lastError.
    QCOMPARE(w.tar.lastError(), before);
    QCOMPARE(w.bytes.size(), 0);
    // The existence test still runs first.
    QVERIFY(!w.tar.addFile(tmp.filePath(QStringLiteral("missing")), QString()));
    QVERIFY(w.tar.lastError().startsWith(QLatin1String("File ")));

    TarWriter source;
    QVERIFY(source.tar.addData(QStringLiteral("a"), "1", false));
    QBuffer in(&source.bytes);
    in.open(QIODevice::ReadOnly);
    TarFilter reader(&in, {});
    TarFilter::FileInformations fi;
    // The header is read before abort, so its data is pending when abort is called.
    QVERIFY(reader.getData(fi));
    reader.abort();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(!reader.getData(&out));
    QVERIFY(!reader.getData(fi));
    // The reader fails after abort without setting any text, because abort itself leaves lastError
    // empty.
    QCOMPARE(reader.lastError(), QString());
    QCOMPARE(out.size(), 0);
}

// Builds main with a QCoreApplication and no GUI, then runs every slot of tst_TarFilter.
QTEST_GUILESS_MAIN(tst_TarFilter)
#include "tst_tarfilter.moc"
