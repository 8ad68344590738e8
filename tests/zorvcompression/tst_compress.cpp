// Copyright (c) ZORV framework developers. All rights reserved.
#include "archivehelpers.h"
#include "zorvcomp_compress.h"

#include "ZORVLoggerBootstrap.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

using namespace ArchiveTest;
using ZORV::Compress;

namespace {
// Runs @p f in a thread of its own and waits for it: an abort "from another
// thread" at a point that the caller chooses.
template <typename F> void inOtherThread(F f)
{
    std::thread t(f);
    t.join();
}

QStringList names(const QVector<Compress::FileInformations>& files)
{
    QStringList result;
    for (const Compress::FileInformations& fi : files)
        result.append(fi.outputFileName);
    return result;
}

// Runs one job to its end and checks that finished() came exactly once.
bool runJob(Compress& c, const std::function<void()>& start)
{
    QSignalSpy finished(&c, &Compress::finished);
    start();
    const bool result = c.waitForFinished();
    if (!QTest::qWaitFor([&finished]() { return finished.count() >= 1; }, 20000))
        return false;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (finished.count() != 1)
        qFatal("finished() came %d times", int(finished.count()));
    return result;
}

QByteArray packToMemory(Compress& c, const QString& sourceDir, const QString& destRoot, bool* ok)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    *ok = runJob(c, [&]() { c.compress(&out, sourceDir, destRoot); });
    return bytes;
}

QVector<Compress::FileInformations> unpackToMemory(Compress& c, QByteArray bytes, bool* ok)
{
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    *ok = runJob(c, [&]() { c.uncompress(&in); });
    return c.uncompressedFiles();
}

bool unpackToDir(Compress& c, QByteArray bytes, const QString& outDir)
{
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    return runJob(c, [&]() { c.uncompress(&in, outDir); });
}

// A tree with files in the root and below, an empty file, a hidden file
// (not packed), names whose order depends on case, and a 1.5 MB file.
void makeTree(const QString& root)
{
    writeFile(root + QStringLiteral("/b.txt"), "bee\n");
    writeFile(root + QStringLiteral("/A.txt"), "ay\n");
    writeFile(root + QStringLiteral("/c.txt"), QByteArray());
    writeFile(root + QStringLiteral("/.hidden"), "hidden");
    writeFile(root + QStringLiteral("/sub/deep/big.bin"), mixedBytes(1500000, 42));
    writeFile(root + QStringLiteral("/sub/x.txt"), "x");
    writeFile(root + QStringLiteral("/Zed/y.txt"), "y");
}
} // namespace

class tst_Compress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void newObject();
    void packTreeAndUnpack_data();
    void packTreeAndUnpack();
    void listForm();
    void progressSignals();
    void emptyRequest();
    void unusableDevices_data();
    void unusableDevices();
    void unpackFailures_data();
    void unpackFailures();
    void entryNamesOutsideOutDir_data();
    void entryNamesOutsideOutDir();
    void directoryAndOverwrite();
    void symbolicLinkCycle();
    void abortDuringPack();
    void abortDuringUnpack();
    void stickyAbort();
    void destroyWhileRunning();
    void startClearsPreviousOutcome();
};

void tst_Compress::initTestCase()
{
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);
}

void tst_Compress::newObject()
{
    Compress c;
    QVERIFY(!c.success());
    QVERIFY(!c.waitForFinished());
    QCOMPARE(c.lastError(), QString());
}

void tst_Compress::packTreeAndUnpack_data()
{
    QTest::addColumn<bool>("trailingSlash");
    QTest::addColumn<QString>("destRoot");
    QTest::newRow("two-component-root") << false << "top/inner";
    QTest::newRow("source-with-slash") << true << "top/inner/";
    QTest::newRow("empty-root") << false << QString();
}

void tst_Compress::packTreeAndUnpack()
{
    QFETCH(bool, trailingSlash);
    QFETCH(QString, destRoot);
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    makeTree(src);

    Compress c;
    bool ok = false;
    const QByteArray bytes = packToMemory(c, trailingSlash ? src + QLatin1Char('/') : src, destRoot, &ok);
    QVERIFY2(ok, qPrintable(c.lastError()));
    QCOMPARE(c.fileSizeInfo().compressedSize, qint64(bytes.size()));
    QCOMPARE(c.fileSizeInfo().realSize, qint64(4 + 3 + 0 + 1500000 + 1 + 1));

    const QString prefix = destRoot.isEmpty() ? QString() : QStringLiteral("top/inner/");
    const QVector<Compress::FileInformations> files = unpackToMemory(c, bytes, &ok);
    QVERIFY(ok);
    QStringList expected;
    if (!destRoot.isEmpty())
        expected << QStringLiteral("top//") << QStringLiteral("top/inner//");
    for (const char* name : { "A.txt", "b.txt", "c.txt", "sub/x.txt", "sub/deep/big.bin", "Zed/y.txt" })
        expected << prefix + QLatin1String(name);
    QCOMPARE(names(files), expected);
    for (const Compress::FileInformations& fi : files) {
        QVERIFY(!fi.bAbsInputPath);
        QVERIFY(fi.inputFileName.isEmpty());
        if (!fi.outputFileName.endsWith(QLatin1Char('/')))
            QCOMPARE(fi.fileData, readFile(src + QLatin1Char('/') + fi.outputFileName.mid(prefix.size())));
    }

    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(unpackToDir(c, bytes, out));
    QMap<QString, QByteArray> want = treeContent(src);
    want.remove(QStringLiteral(".hidden"));
    QCOMPARE(treeContent(out + QLatin1Char('/') + prefix), want);
}

void tst_Compress::listForm()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("root"));
    writeFile(root + QStringLiteral("/rel.txt"), "relative");
    writeFile(root + QStringLiteral("/renamed-src.txt"), "renamed");
    const QString abs = tmp.filePath(QStringLiteral("elsewhere/abs.txt"));
    writeFile(abs, "absolute");

    QVector<Compress::FileInformations> files;
    files.append(Compress::FileInformations(QStringLiteral("rel.txt"), false));
    Compress::FileInformations renamed(QStringLiteral("renamed-src.txt"), false);
    renamed.outputFileName = QStringLiteral("new/name.txt");
    files.append(renamed);
    Compress::FileInformations absolute(abs, true);
    absolute.outputFileName = QStringLiteral("abs.txt");
    files.append(absolute);
    QVector<Compress::FileInformations> mem;
    Compress::FileInformations m(QStringLiteral("mem/entry.txt"), false);
    m.outputFileName = QStringLiteral("not-used");
    m.fileData = "in memory";
    mem.append(m);

    Compress c;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QVERIFY(runJob(c, [&]() { c.compress(&out, root, files, mem, QStringLiteral("dest")); }));
    QCOMPARE(c.fileSizeInfo().realSize, qint64(8 + 7 + 8 + 9));

    bool ok = false;
    const QVector<Compress::FileInformations> got = unpackToMemory(c, bytes, &ok);
    QVERIFY(ok);
    QCOMPARE(
        names(got), (QStringList { "dest//", "dest/rel.txt", "dest/new/name.txt", "dest/abs.txt", "mem/entry.txt" }));
    QCOMPARE(got[3].fileData, QByteArray("absolute"));
    QCOMPARE(got[4].fileData, QByteArray("in memory"));
}

void tst_Compress::progressSignals()
{
    QTemporaryDir tmp;
    const QByteArray big = mixedBytes(2621440, 1);
    writeFile(tmp.filePath(QStringLiteral("big.bin")), big);
    writeFile(tmp.filePath(QStringLiteral("small.txt")), "small");
    QVector<Compress::FileInformations> files { Compress::FileInformations(QStringLiteral("big.bin"), false),
        Compress::FileInformations(QStringLiteral("small.txt"), false) };
    Compress::FileInformations m(QStringLiteral("mem.txt"), false);
    m.fileData = "memory";

    Compress c;
    QSignalSpy info(&c, &Compress::compressInfo);
    QSignalSpy infoEx(&c, &Compress::compressInfoEx);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QVERIFY(runJob(c, [&]() { c.compress(&out, tmp.path(), files, { m }, QStringLiteral("r")); }));

    const qint64 total = big.size() + 5;
    QCOMPARE(info.count(), 3);
    QCOMPARE(info[0], (QList<QVariant> { qint64(3), qint64(1), QStringLiteral("big.bin") }));
    QCOMPARE(info[1], (QList<QVariant> { qint64(3), qint64(2), QStringLiteral("small.txt") }));
    QCOMPARE(info[2], (QList<QVariant> { qint64(3), qint64(3), QStringLiteral("mem.txt") }));
    QCOMPARE(infoEx.count(), 5);
    const qint64 bigSize = big.size();
    QCOMPARE(infoEx[0],
        (QList<QVariant> { qint64(3), qint64(1), bigSize, qint64(1048576), QStringLiteral("big.bin"), total }));
    QCOMPARE(infoEx[1],
        (QList<QVariant> { qint64(3), qint64(1), bigSize, qint64(2097152), QStringLiteral("big.bin"), total }));
    QCOMPARE(infoEx[2], (QList<QVariant> { qint64(3), qint64(1), bigSize, bigSize, QStringLiteral("big.bin"), total }));
    QCOMPARE(infoEx[3],
        (QList<QVariant> { qint64(3), qint64(2), qint64(5), qint64(5), QStringLiteral("small.txt"), total }));
    QCOMPARE(
        infoEx[4], (QList<QVariant> { qint64(3), qint64(3), qint64(6), qint64(6), QStringLiteral("mem.txt"), total }));

    // Unpacking: one signal per header with the input's size and position.
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QSignalSpy unpackInfo(&c, &Compress::uncompressInfo);
    QVERIFY(runJob(c, [&]() { c.uncompress(&in); }));
    QStringList seen;
    qint64 lastPos = 0;
    for (const QList<QVariant>& args : unpackInfo) {
        QCOMPARE(args[0].toLongLong(), qint64(bytes.size()));
        QVERIFY(args[1].toLongLong() >= lastPos && args[1].toLongLong() <= bytes.size());
        lastPos = args[1].toLongLong();
        seen << args[2].toString();
    }
    QCOMPARE(seen, (QStringList { "r/", "r/big.bin", "r/small.txt", "mem.txt" }));

    // In-memory entries only: nothing counts towards the disk total.
    QSignalSpy memOnly(&c, &Compress::compressInfoEx);
    QByteArray bytes2;
    QBuffer out2(&bytes2);
    out2.open(QIODevice::WriteOnly);
    QVERIFY(runJob(c, [&]() { c.compress(&out2, QString(), {}, { m }, QString()); }));
    QCOMPARE(memOnly.count(), 1);
    QCOMPARE(memOnly[0][5].toLongLong(), qint64(0));
}

void tst_Compress::emptyRequest()
{
    Compress c;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QVERIFY(runJob(c, [&]() { c.compress(&out, QString(), {}, {}, QString()); }));
    // The archive holds the end blocks only.
    BZip2IODevice dev(&out, 9);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    BZip2IODevice reader(&in, 9);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    QCOMPARE(reader.readAll(), QByteArray(1024, '\0'));

    bool ok = false;
    QVERIFY(unpackToMemory(c, bytes, &ok).isEmpty());
    QVERIFY(ok);
}

void tst_Compress::unusableDevices_data()
{
    QTest::addColumn<QString>("job"); // pack, dir, mem
    QTest::addColumn<bool>("nullDevice");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pack-null") << "pack" << true << "Device is not writeable";
    QTest::newRow("pack-read-only") << "pack" << false << "Device is not writeable";
    QTest::newRow("unpack-dir-null") << "dir" << true << "Device is not readable";
    QTest::newRow("unpack-dir-write-only") << "dir" << false << "Device is not readable";
    QTest::newRow("unpack-mem-null") << "mem" << true << "Device is not readable";
    QTest::newRow("unpack-mem-write-only") << "mem" << false << "Device is not readable";
}

void tst_Compress::unusableDevices()
{
    QFETCH(QString, job);
    QFETCH(bool, nullDevice);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    QBuffer wrongWay;
    wrongWay.open(job == QLatin1String("pack") ? QIODevice::ReadOnly : QIODevice::WriteOnly);
    QIODevice* dev = nullDevice ? nullptr : &wrongWay;
    Compress c;
    const QString outDir = tmp.filePath(QStringLiteral("out"));
    QVERIFY(!runJob(c, [&]() {
        if (job == QLatin1String("pack"))
            c.compress(dev, QString(), {}, {}, QString());
        else if (job == QLatin1String("dir"))
            c.uncompress(dev, outDir);
        else
            c.uncompress(dev);
    }));
    QCOMPARE(c.lastError(), expected);
    QVERIFY(!QFileInfo::exists(outDir));
}

void tst_Compress::unpackFailures_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("entriesBefore");
    QTest::addColumn<QString>("expected"); // empty: the job ends well

    const QList<Item> items { { QStringLiteral("one"), mixedBytes(5000, 1) },
        { QStringLiteral("two"), mixedBytes(7000, 2) } };
    const QByteArray tar = tarStream(items);
    QTest::newRow("not-bzip2") << QByteArray("plain text, no archive\n").repeated(40) << 0
                               << "Error reading from QIODevice! needed: 512, got: -1 "
                                  "(Error executing BZ2_bzDecompress: Not a bzip2 file)";
    QTest::newRow("empty-input") << QByteArray() << 0 << "Error reading from QIODevice! needed: 512, got: -1";
    // "one" takes 512 + 5120 bytes; "two" starts at 5632.
    QTest::newRow("cut-at-entry-boundary") << bzip2(tar.left(5632)) << 1 << QString();
    QTest::newRow("cut-inside-data") << bzip2(tar.left(5632 + 512 + 100)) << 1
                                     << "Could not read 6900 bytes from QIODevice";
    QTest::newRow("cut-inside-header") << bzip2(tar.left(5632 + 200)) << 1
                                       << "Error reading from QIODevice! needed: 512, got: 200";
    QByteArray badSum = tar;
    const unsigned int stored = tar.mid(5632 + 148, 8).toUInt(nullptr, 8);
    badSum[5632] = char(tar[5632] + 1);
    QTest::newRow("checksum-mismatch") << bzip2(
        badSum) << 1 << QStringLiteral("Checksum does not match! needed: %1, got: %2").arg(stored).arg(stored + 1);
    const QByteArray compressed = bzip2(tar);
    // One bzip2 block: nothing of it comes out before its end.
    QTest::newRow("bzip2-stream-cut") << compressed.left(compressed.size() - 20) << 0
                                      << "Error reading from QIODevice! needed: 512, got: -1";
    QTest::newRow("no-end-blocks") << bzip2(tarStream(items, false)) << 2 << QString();
}

void tst_Compress::unpackFailures()
{
    QFETCH(QByteArray, input);
    QFETCH(int, entriesBefore);
    QFETCH(QString, expected);

    Compress c;
    bool ok = false;
    const QVector<Compress::FileInformations> files = unpackToMemory(c, input, &ok);
    QCOMPARE(c.lastError(), expected);
    QCOMPARE(ok, expected.isEmpty());
    QCOMPARE(files.size(), entriesBefore);

    QTemporaryDir tmp;
    QCOMPARE(unpackToDir(c, input, tmp.path()), expected.isEmpty());
    QCOMPARE(c.lastError(), expected);
    if (entriesBefore > 0)
        QCOMPARE(readFile(tmp.filePath(QStringLiteral("one"))), mixedBytes(5000, 1));
}

void tst_Compress::entryNamesOutsideOutDir_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("outsidePath"); // relative to the temp dir; empty: allowed
    QTest::addColumn<QString>("insidePath"); // relative to out

    QTest::newRow("dot-dot") << "../x"
                             << "x" << QString();
    QTest::newRow("down-and-up-twice") << "a/../../x"
                                       << "x" << QString();
    QTest::newRow("sibling-with-same-prefix") << "../out-evil/x"
                                              << "out-evil/x" << QString();
    QTest::newRow("dot-dot-long-name") << QStringLiteral("../") + QString(120, QLatin1Char('l'))
                                       << QString(120, QLatin1Char('l')) << QString();
    QTest::newRow("down-and-up-stays-inside") << "a/../x" << QString() << "x";
    QTest::newRow("absolute-stays-inside") << "//abs/x" << QString() << "abs/x";
}

void tst_Compress::entryNamesOutsideOutDir()
{
    QFETCH(QString, name);
    QFETCH(QString, outsidePath);
    QFETCH(QString, insidePath);
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QByteArray bytes = archive({ { QStringLiteral("first.txt"), "first" }, { name, "payload" } });

    Compress c;
    const bool ok = unpackToDir(c, bytes, out);
    QCOMPARE(readFile(out + QStringLiteral("/first.txt")), QByteArray("first"));
    if (outsidePath.isEmpty()) {
        QVERIFY2(ok, qPrintable(c.lastError()));
        QCOMPARE(readFile(out + QLatin1Char('/') + insidePath), QByteArray("payload"));
    } else {
        QVERIFY(!ok);
        QCOMPARE(c.lastError(), QStringLiteral("Entry %1 leads outside the output directory").arg(name));
        QVERIFY(!QFileInfo::exists(tmp.filePath(outsidePath)));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "out" });
    }
}

void tst_Compress::directoryAndOverwrite()
{
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("out"));
    writeFile(out + QStringLiteral("/x/y"), "old content that is longer");
    const QByteArray bytes = archive({ { QStringLiteral("x/"), QByteArray(), true }, { QStringLiteral("x/y"), "new" },
        { QStringLiteral("empty/"), QByteArray(), true } });
    Compress c;
    QVERIFY(unpackToDir(c, bytes, out));
    QCOMPARE(readFile(out + QStringLiteral("/x/y")), QByteArray("new"));
    QVERIFY(QFileInfo(out + QStringLiteral("/empty")).isDir());

    // A file in the way of a parent directory, and a directory in the way of
    // a file.
    writeFile(tmp.filePath(QStringLiteral("out2/blocker")), "file");
    const QByteArray blocked = archive({ { QStringLiteral("blocker/sub/inside"), "data" } });
    QVERIFY(!unpackToDir(c, blocked, tmp.filePath(QStringLiteral("out2"))));
    QCOMPARE(c.lastError(),
        QStringLiteral("Error creating directory %1").arg(tmp.filePath(QStringLiteral("out2/blocker/sub"))));
    const QByteArray onDir = archive({ { QStringLiteral("x"), "data" } });
    QVERIFY(!unpackToDir(c, onDir, out));
    QVERIFY(c.lastError().startsWith(QStringLiteral("Error opening %1/x for writing (").arg(out)));
}

void tst_Compress::symbolicLinkCycle()
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    writeFile(src + QStringLiteral("/a.txt"), "a");
    writeFile(src + QStringLiteral("/sub/b.txt"), "b");
    QVERIFY(QFile::link(src, src + QStringLiteral("/sub/loop"))); // back to an ancestor
    QVERIFY(QFile::link(src + QStringLiteral("/sub"), src + QStringLiteral("/link"))); // a sibling: followed

    Compress c;
    bool ok = false;
    const QByteArray bytes = packToMemory(c, src, QString(), &ok);
    QVERIFY(ok);
    QCOMPARE(names(unpackToMemory(c, bytes, &ok)), (QStringList { "a.txt", "link/b.txt", "sub/b.txt" }));

    // A directory that does not exist gives an empty archive.
    packToMemory(c, tmp.filePath(QStringLiteral("missing")), QString(), &ok);
    QVERIFY(ok);
}

void tst_Compress::abortDuringPack()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath(QStringLiteral("large.bin")), mixedBytes(12 * 1024 * 1024, 3));
    writeFile(tmp.filePath(QStringLiteral("later.txt")), "never packed");
    QVector<Compress::FileInformations> files { Compress::FileInformations(QStringLiteral("large.bin"), false),
        Compress::FileInformations(QStringLiteral("later.txt"), false) };

    Compress c;
    QSignalSpy info(&c, &Compress::compressInfo);
    // The first chunk's progress signal, in the pool thread, holds the job
    // while another thread aborts.
    connect(
        &c, &Compress::compressInfoEx, &c,
        [&c](qint64, qint64, qint64, qint64 done, const QString&, qint64) {
            if (done == 1048576)
                inOtherThread([&c]() { c.abort(); });
        },
        Qt::DirectConnection);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QVERIFY(!runJob(c, [&]() { c.compress(&out, tmp.path(), files, {}, QString()); }));
    QCOMPARE(c.lastError(), QStringLiteral("Aborted"));
    QCOMPARE(info.count(), 1);
    QVERIFY(bytes.size() < 2 * 1024 * 1024);
}

void tst_Compress::abortDuringUnpack()
{
    QList<Item> items;
    for (int i = 0; i < 6; ++i)
        items.append({ QStringLiteral("f%1.bin").arg(i), mixedBytes(2 * 1024 * 1024, quint32(i)) });
    const QByteArray bytes = archive(items);
    QTemporaryDir tmp;

    for (const bool bToDir : { true, false }) {
        Compress c;
        int headers = 0;
        connect(
            &c, &Compress::uncompressInfo, &c,
            [&c, &headers](qint64, qint64, const QString&) {
                if (++headers == 2)
                    inOtherThread([&c]() { c.abort(); });
            },
            Qt::DirectConnection);
        QByteArray copy = bytes;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        const QString out = tmp.filePath(QStringLiteral("out%1").arg(int(bToDir)));
        QVERIFY(!runJob(c, [&]() {
            if (bToDir)
                c.uncompress(&in, out);
            else
                c.uncompress(&in);
        }));
        QCOMPARE(c.lastError(), QStringLiteral("Aborted"));
        QCOMPARE(headers, 2);
        if (bToDir) {
            QCOMPARE(readFile(out + QStringLiteral("/f0.bin")), items[0].data);
            QVERIFY(!QFileInfo::exists(out + QStringLiteral("/f1.bin")));
        } else {
            QCOMPARE(c.uncompressedFiles().size(), 1);
        }
    }
}

void tst_Compress::stickyAbort()
{
    Compress c;
    c.abort();
    QCOMPARE(c.lastError(), QStringLiteral("Aborted"));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    Compress::FileInformations m(QStringLiteral("m"), false);
    m.fileData = "data";
    QVERIFY(!runJob(c, [&]() { c.compress(&out, QString(), {}, { m }, QString()); }));
    QCOMPARE(c.lastError(), QString()); // reset() cleared it; the check point leaves it
    QVERIFY(!runJob(c, [&]() { c.compress(&out, QString(), {}, {}, QStringLiteral("root")); }));
    // Without entries and root there is no check point: the job ends well.
    bytes.clear();
    out.seek(0);
    QVERIFY(runJob(c, [&]() { c.compress(&out, QString(), {}, {}, QString()); }));
    bool ok = false;
    QVERIFY(unpackToMemory(c, bytes, &ok).isEmpty());
    QVERIFY(ok); // nothing to unpack, no check point
    QVERIFY(!unpackToDir(c, archive({ { QStringLiteral("a"), "1" } }), QString()));
    QCOMPARE(c.lastError(), QString());
}

void tst_Compress::destroyWhileRunning()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath(QStringLiteral("large.bin")), mixedBytes(12 * 1024 * 1024, 4));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    auto c = std::make_unique<Compress>();
    QSignalSpy finished(c.get(), &Compress::finished);
    QSemaphore started;
    connect(
        c.get(), &Compress::compressInfoEx, c.get(),
        [&started](qint64, qint64, qint64, qint64 done, const QString&, qint64) {
            if (done == 1048576)
                started.release();
        },
        Qt::DirectConnection);
    c->compress(&out, tmp.path(), { Compress::FileInformations(QStringLiteral("large.bin"), false) }, {}, QString());
    QVERIFY(started.tryAcquire(1, 20000));
    c.reset(); // aborts and waits
    QVERIFY(bytes.size() < 12 * 1024 * 1024);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.count(), 0);
}

void tst_Compress::startClearsPreviousOutcome()
{
    Compress c;
    bool ok = false;
    unpackToMemory(c, archive({ { QStringLiteral("a"), "1" } }), &ok);
    QVERIFY(ok);
    QCOMPARE(c.uncompressedFiles().size(), 1);
    QVERIFY(!unpackToDir(c, QByteArray("junk"), QString()));
    QVERIFY(!c.lastError().isEmpty());
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QVERIFY(runJob(c, [&]() { c.compress(&out, QString(), {}, {}, QString()); }));
    QCOMPARE(c.lastError(), QString());
    QVERIFY(c.uncompressedFiles().isEmpty());
    QCOMPARE(c.fileSizeInfo().realSize, qint64(0));
    QVERIFY(c.fileSizeInfo().compressedSize > 0);
}

QTEST_GUILESS_MAIN(tst_Compress)
#include "tst_compress.moc"
