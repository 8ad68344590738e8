// Copyright (c) ZORV framework developers. All rights reserved.
//
// Damaged archives: every read must end, with or without an error text, and
// never hand out more than the stream holds. Run under AddressSanitizer and
// UndefinedBehaviorSanitizer too.
#include "archivehelpers.h"

#include <QTest>

#include <optional>

using namespace ArchiveTest;

namespace {
struct Outcome
{
    int entries = 0;
    qint64 dataBytes = 0;
    bool bFailed = false;
};

// Reads the way the unpack jobs do: a header, then the data of every entry
// that is not a directory.
Outcome readArchive(QByteArray bytes, bool bCompressed)
{
    QBuffer raw(&bytes);
    raw.open(QIODevice::ReadOnly);
    std::optional<BZip2IODevice> bz;
    QIODevice* source = &raw;
    if (bCompressed) {
        bz.emplace(&raw, 9);
        if (!bz->open(QIODevice::ReadOnly))
            qFatal("bzip2 layer does not open");
        source = &*bz;
    }
    TarFilter tar(source, {});
    Outcome o;
    TarFilter::FileInformations fi;
    while (tar.getData(fi)) {
        ++o.entries;
        if (fi.fileType == TarFilter::directory)
            continue;
        QByteArray data;
        QBuffer out(&data);
        out.open(QIODevice::WriteOnly);
        if (!tar.getData(&out))
            break;
        if (data.size() != fi.fileSize)
            qFatal("entry data of %lld bytes for a size of %lld", qint64(data.size()), qint64(fi.fileSize));
        o.dataBytes += data.size();
        if (o.entries > 100000)
            qFatal("the reader does not end");
    }
    o.bFailed = tar.error();
    return o;
}

QByteArray baseTar()
{
    return tarStream(
        { { QStringLiteral("dir/"), QByteArray(), true }, { QStringLiteral("dir/small.txt"), "small content" },
            { QString(180, QLatin1Char('n')) + QStringLiteral("/long.bin"), mixedBytes(3000, 1) },
            { QStringLiteral("empty"), QByteArray() }, { QStringLiteral("block.bin"), mixedBytes(1024, 2) },
            { QString(700, QLatin1Char('m')) + QStringLiteral("/deep.txt"), "deep" } });
}

void checkTar(const QByteArray& tar)
{
    const Outcome o = readArchive(tar, false);
    QVERIFY(o.entries <= tar.size() / 512 + 1);
    QVERIFY(o.dataBytes <= tar.size());
}
} // namespace

class tst_ArchiveCorpus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void intactArchive();
    void headerBytes_data();
    void headerBytes();
    void randomDamage_data();
    void randomDamage();
    void truncations();
    void damagedBzip2Stream();
};

void tst_ArchiveCorpus::intactArchive()
{
    const QByteArray tar = baseTar();
    // The offsets that headerBytes() names.
    QCOMPARE(tar.at(1536 + 156), 'L');
    QCOMPARE(tar.at(8192 + 156), 'L');
    QCOMPARE(tar.mid(9216, 4), QByteArray("mmmm"));
    QCOMPARE(tar.mid(9728, 4), QByteArray("mmmm"));
    const Outcome o = readArchive(bzip2(tar), true);
    QCOMPARE(o.entries, 6);
    QCOMPARE(o.dataBytes, qint64(13 + 3000 + 1024 + 4));
    QVERIFY(!o.bFailed);
}

void tst_ArchiveCorpus::headerBytes_data()
{
    QTest::addColumn<int>("header"); // offset of the block changed
    QTest::addColumn<bool>("bReseal");
    // Header offsets in baseTar(): dir/ at 0, small.txt at 512, the long-name
    // entry at 1536 with its name block at 2048 and its header at 2560; the
    // 710-byte long name at 8192 with two name blocks and its header at 9728.
    QTest::newRow("directory-header-resealed") << 0 << true;
    QTest::newRow("file-header-resealed") << 512 << true;
    QTest::newRow("long-name-header-resealed") << 1536 << true;
    QTest::newRow("long-name-block") << 2048 << false;
    QTest::newRow("header-after-long-name-resealed") << 2560 << true;
    QTest::newRow("file-header-unsealed") << 512 << false;
    QTest::newRow("two-block-long-name-header-resealed") << 8192 << true;
    QTest::newRow("second-name-block") << 9216 << false;
    QTest::newRow("header-after-two-name-blocks-resealed") << 9728 << true;
}

void tst_ArchiveCorpus::headerBytes()
{
    QFETCH(int, header);
    QFETCH(bool, bReseal);
    const QByteArray base = baseTar();
    static const char values[] = { '\0', '\x01', '7', ' ', 'L', '5', '\x7f', '\x80', '\xff' };
    for (int pos = 0; pos < 512; ++pos) {
        for (const char v : values) {
            QByteArray tar = base;
            tar[header + pos] = v;
            if (bReseal)
                reseal(tar, header);
            checkTar(tar);
            if (QTest::currentTestFailed()) {
                qWarning("failed with byte %d set to %d", pos, int(v));
                return;
            }
        }
    }
    // Numeric fields full of digits, blanks or garbage, resealed.
    static const char* const fills[] = { "77777777777777", "            ",
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", "-1-1-1-1-1-1", "0x7fffffffff" };
    for (const int field : { 100, 108, 116, 124, 136, 148 }) {
        for (const char* fill : fills) {
            QByteArray tar = base;
            const int width = (field == 124 || field == 136) ? 12 : 8;
            tar.replace(header + field, width, QByteArray(fill).leftJustified(width, ' ', true));
            if (bReseal && field != 148)
                reseal(tar, header);
            checkTar(tar);
        }
    }
}

void tst_ArchiveCorpus::randomDamage_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("byte-flips") << 0;
    QTest::newRow("byte-flips-resealed") << 1;
    QTest::newRow("inserted-and-removed-bytes") << 2;
}

void tst_ArchiveCorpus::randomDamage()
{
    QFETCH(int, kind);
    const QByteArray base = baseTar();
    QRandomGenerator gen(quint32(1000 + kind));
    for (int round = 0; round < 3000; ++round) {
        QByteArray tar = base;
        const int changes = 1 + gen.bounded(8);
        for (int i = 0; i < changes; ++i) {
            const int pos = gen.bounded(int(tar.size()));
            if (kind == 2) {
                if (gen.bounded(2))
                    tar.insert(pos, char(gen.bounded(256)));
                else
                    tar.remove(pos, 1 + gen.bounded(600));
            } else {
                tar[pos] = char(gen.bounded(256));
                if (kind == 1)
                    reseal(tar, pos / 512 * 512);
            }
        }
        checkTar(tar);
        if (QTest::currentTestFailed())
            return;
    }
}

void tst_ArchiveCorpus::truncations()
{
    const QByteArray base = baseTar();
    for (int len = 0; len <= base.size(); len += 7)
        checkTar(base.left(len));
    // The compressed form, cut anywhere: bzip2 gives nothing of an unfinished
    // block, and the read ends with a failure.
    const QByteArray compressed = bzip2(base);
    for (int len = 0; len < compressed.size(); len += 3) {
        const Outcome o = readArchive(compressed.left(len), true);
        QVERIFY(o.bFailed);
    }
}

void tst_ArchiveCorpus::damagedBzip2Stream()
{
    const QByteArray compressed = bzip2(baseTar());
    QRandomGenerator gen(77);
    for (int round = 0; round < 1500; ++round) {
        QByteArray bytes = compressed;
        const int changes = 1 + gen.bounded(4);
        for (int i = 0; i < changes; ++i)
            bytes[gen.bounded(int(bytes.size()))] = char(gen.bounded(256));
        const Outcome o = readArchive(bytes, true);
        QVERIFY(o.dataBytes <= 1024 * 1024);
    }
    // A stream followed by garbage: the archive is whole, the rest ignored.
    const Outcome o = readArchive(compressed + QByteArray("trailing garbage"), true);
    QCOMPARE(o.entries, 6);
}

QTEST_GUILESS_MAIN(tst_ArchiveCorpus)
#include "tst_archivecorpus.moc"
