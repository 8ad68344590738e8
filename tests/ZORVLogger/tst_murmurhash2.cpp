// Copyright (c) ZORV framework developers. All rights reserved.
#include "MurmurHash2.h"

#include <QByteArray>
#include <QTest>

#include <cstdint>
#include <cstring>

class tst_MurmurHash2 : public QObject
{
    Q_OBJECT

private slots:
    void referenceValues_data();
    void referenceValues();
    void smhasherVerification();
    void unalignedInput();
};

void tst_MurmurHash2::referenceValues_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<quint32>("expected");

    // Apache Kafka's partitioner is MurmurHash2 with seed 0x9747b28c; these are
    // the values its own test suite publishes (as signed ints there).
    const quint32 kafkaSeed = 0x9747b28c;
    QTest::newRow("kafka-2-bytes") << QByteArray("21") << kafkaSeed << quint32(-973932308);
    QTest::newRow("kafka-3-byte-tail") << QByteArray("abc") << kafkaSeed << quint32(479470107);
    QTest::newRow("kafka-block-and-2-byte-tail") << QByteArray("foobar") << kafkaSeed << quint32(-790332482);
    QTest::newRow("kafka-24-bytes-no-tail")
        << QByteArray("a-little-bit-long-string") << kafkaSeed << quint32(-985981536);
    QTest::newRow("kafka-26-bytes") << QByteArray("a-little-bit-longer-string") << kafkaSeed << quint32(-1486304829);
    QTest::newRow("kafka-48-bytes") << QByteArray("lkjh234lh9fiuh90y23oiuhsafujhadof229phr9h19h89h8") << kafkaSeed
                                    << quint32(-58897971);
    QTest::newRow("empty-seed-0") << QByteArray() << 0u << 0u;
}

void tst_MurmurHash2::referenceValues()
{
    QFETCH(QByteArray, input);
    QFETCH(quint32, seed);
    QFETCH(quint32, expected);
    QCOMPARE(ZORV::MurmurHash2(input.constData(), int(input.size()), seed), expected);
}

// SMHasher's verification of "Murmur2": hash the keys {}, {0}, {0,1}, ...
// {0..254} with seed 256 - length, then hash the 256 little-endian results
// with seed 0. Covers every tail length and is published as 0x27864C1E.
void tst_MurmurHash2::smhasherVerification()
{
    unsigned char key[256];
    unsigned char hashes[256 * 4];
    for (int i = 0; i < 256; ++i) {
        key[i] = static_cast<unsigned char>(i);
        const std::uint32_t h = ZORV::MurmurHash2(key, i, 256u - unsigned(i));
        for (int b = 0; b < 4; ++b)
            hashes[i * 4 + b] = static_cast<unsigned char>(h >> (8 * b));
    }
    QCOMPARE(ZORV::MurmurHash2(hashes, int(sizeof hashes), 0), 0x27864C1Eu);
}

void tst_MurmurHash2::unalignedInput()
{
    const QByteArray text("a-little-bit-longer-string");
    char buffer[64];
    for (int offset = 1; offset < 4; ++offset) {
        std::memcpy(buffer + offset, text.constData(), size_t(text.size()));
        QCOMPARE(ZORV::MurmurHash2(buffer + offset, int(text.size()), 0x9747b28c), quint32(-1486304829));
    }
}

QTEST_GUILESS_MAIN(tst_MurmurHash2)
#include "tst_murmurhash2.moc"
