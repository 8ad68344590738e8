// Copyright (c) ZORV framework developers. All rights reserved.
//
// Archives made here against GNU tar and bzip2, both ways.
#include "archivehelpers.h"
#include "zorvcomp_compress.h"

#include "ZORVLoggerBootstrap.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <thread>

using namespace ArchiveTest;
using ZORV::Compress;

namespace {
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& args, const QString& workDir = QString())
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Names past the 100 bytes of a header's name field, in a directory and as
// file names, UTF-8 included; an empty file; a file bigger than one bzip2
// block; a file with its own permissions.
void makeTree(const QString& root)
{
    const QString longDir = QStringLiteral("dir-") + QString(110, QLatin1Char('d'));
    writeFile(root + QStringLiteral("/plain.txt"), "plain text\n");
    writeFile(root + QStringLiteral("/empty"), QByteArray());
    writeFile(root + QLatin1Char('/') + QString(150, QLatin1Char('f')) + QStringLiteral(".txt"), "long file name");
    writeFile(root + QLatin1Char('/') + longDir + QStringLiteral("/inside.bin"), mixedBytes(1200000, 5));
    writeFile(root + QStringLiteral("/nested/a/b/c/") + QString(40, QChar(0x00fc)) + QStringLiteral(".txt"),
        "umlauts, 80 bytes");
    writeFile(root + QStringLiteral("/nested/block.bin"), mixedBytes(64 * 1024, 6));
    QFile::setPermissions(
        root + QStringLiteral("/plain.txt"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
}
} // namespace

class tst_Interop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void packedHereUnpacksWithTar();
    void tarArchiveUnpacksHere_data();
    void tarArchiveUnpacksHere();
    void concatenatedStreams();
    void failedPackLeavesNoArchive_data();
    void failedPackLeavesNoArchive();

private:
    QString m_tar;
    QString m_bzip2;
};

void tst_Interop::initTestCase()
{
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);
    m_tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    m_bzip2 = QStandardPaths::findExecutable(QStringLiteral("bzip2"));
    if (m_tar.isEmpty() || m_bzip2.isEmpty())
        QSKIP("GNU tar and bzip2 are needed");
    QVERIFY(run(m_tar, { QStringLiteral("--version") }).out.contains("GNU tar"));
}

void tst_Interop::packedHereUnpacksWithTar()
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    makeTree(src);
    const QString archivePath = tmp.filePath(QStringLiteral("here.tar.bz2"));

    Compress c;
    QFile archive(archivePath);
    QVERIFY(archive.open(QIODevice::WriteOnly));
    c.compress(&archive, src, QStringLiteral("pkg/v1"));
    QVERIFY2(c.waitForFinished(), qPrintable(c.lastError()));
    archive.close();

    const Run test = run(m_bzip2, { QStringLiteral("-t"), archivePath });
    QCOMPARE(test.exitCode, 0);

    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const Run x = run(m_tar, { QStringLiteral("-xjf"), archivePath, QStringLiteral("-C"), out });
    QCOMPARE(x.err, QByteArray());
    QCOMPARE(x.exitCode, 0);
    QCOMPARE(treeContent(out + QStringLiteral("/pkg/v1")), treeContent(src));
    // tar applies the mode digits as octal permissions.
    QCOMPARE(QFileInfo(out + QStringLiteral("/pkg/v1/plain.txt")).permissions() & 0x7777,
        QFileInfo(src + QStringLiteral("/plain.txt")).permissions() & 0x7777);

    // tar's listing sees the same entries, directory entries of the root first.
    const Run t = run(m_tar, { QStringLiteral("-tjf"), archivePath });
    QCOMPARE(t.exitCode, 0);
    const QStringList listed = QString::fromUtf8(t.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(listed.mid(0, 2), (QStringList { "pkg/", "pkg/v1/" }));
    QCOMPARE(listed.size(), 2 + treeContent(src).size());
}

void tst_Interop::tarArchiveUnpacksHere_data()
{
    QTest::addColumn<bool>("bToDir");
    QTest::newRow("into-directory") << true;
    QTest::newRow("into-memory") << false;
}

void tst_Interop::tarArchiveUnpacksHere()
{
    QFETCH(bool, bToDir);
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    makeTree(src);
    const QString tarPath = tmp.filePath(QStringLiteral("made-by-tar.tar"));
    // tar's default format, compressed on its own by bzip2 -9.
    const Run c = run(m_tar, { QStringLiteral("-cf"), tarPath, QStringLiteral("src") }, tmp.path());
    QCOMPARE(c.exitCode, 0);
    QCOMPARE(run(m_bzip2, { QStringLiteral("-9"), tarPath }).exitCode, 0);
    QFile archive(tarPath + QStringLiteral(".bz2"));
    QVERIFY(archive.open(QIODevice::ReadOnly));

    Compress job;
    if (bToDir) {
        const QString out = tmp.filePath(QStringLiteral("out"));
        job.uncompress(&archive, out);
        QVERIFY2(job.waitForFinished(), qPrintable(job.lastError()));
        QCOMPARE(treeContent(out + QStringLiteral("/src")), treeContent(src));
    } else {
        job.uncompress(&archive);
        QVERIFY2(job.waitForFinished(), qPrintable(job.lastError()));
        QMap<QString, QByteArray> got;
        QStringList dirs;
        for (const Compress::FileInformations& fi : job.uncompressedFiles()) {
            if (fi.outputFileName.endsWith(QLatin1String("//")))
                dirs << fi.outputFileName;
            else
                got.insert(fi.outputFileName.mid(4), fi.fileData); // without "src/"
        }
        QCOMPARE(got, treeContent(src));
        QVERIFY(dirs.contains(QStringLiteral("src/dir-") + QString(110, QLatin1Char('d')) + QStringLiteral("//")));
    }
}

void tst_Interop::concatenatedStreams()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath(QStringLiteral("one/a.txt")), "first archive");
    writeFile(tmp.filePath(QStringLiteral("two/b.bin")), mixedBytes(1200000, 7));
    // GNU tar piped through bzip2, twice, and the two files put together.
    const QString a = tmp.filePath(QStringLiteral("a.tar.bz2"));
    const QString b = tmp.filePath(QStringLiteral("b.tar.bz2"));
    const QString both = tmp.filePath(QStringLiteral("both.tar.bz2"));
    const QString sh = QStringLiteral("/bin/sh");
    QCOMPARE(
        run(sh, { QStringLiteral("-c"), QStringLiteral("tar -cf - one | bzip2 -9 > a.tar.bz2") }, tmp.path()).exitCode,
        0);
    QCOMPARE(
        run(sh, { QStringLiteral("-c"), QStringLiteral("tar -cf - two | bzip2 -9 > b.tar.bz2") }, tmp.path()).exitCode,
        0);
    QVERIFY(writeFile(both, readFile(a) + readFile(b)));

    QFile in(both);
    QVERIFY(in.open(QIODevice::ReadOnly));
    Compress job;
    job.uncompress(&in, tmp.filePath(QStringLiteral("out")));
    QVERIFY2(job.waitForFinished(), qPrintable(job.lastError()));
    QCOMPARE(readFile(tmp.filePath(QStringLiteral("out/one/a.txt"))), QByteArray("first archive"));
    QCOMPARE(readFile(tmp.filePath(QStringLiteral("out/two/b.bin"))), mixedBytes(1200000, 7));

    // Two archives of ours put together: bzip2 -d gives both tar streams, and
    // so does our bzip2 layer. (Headers carry the time of writing: each tar
    // stream is made once.)
    const QByteArray tar1 = tarStream({ { QStringLiteral("x"), "ours one" } });
    const QByteArray tar2 = tarStream({ { QStringLiteral("y"), mixedBytes(1000000, 8) } });
    const QString oursPath = tmp.filePath(QStringLiteral("ours.bz2"));
    QVERIFY(writeFile(oursPath, bzip2(tar1) + bzip2(tar2)));
    const Run d = run(m_bzip2, { QStringLiteral("-dc"), oursPath });
    QCOMPARE(d.exitCode, 0);
    QCOMPARE(d.out, tar1 + tar2);
    QFile oursFile(oursPath);
    QVERIFY(oursFile.open(QIODevice::ReadOnly));
    BZip2IODevice dev(&oursFile, 9);
    QVERIFY(dev.open(QIODevice::ReadOnly));
    QCOMPARE(dev.readAll(), d.out);
}

void tst_Interop::failedPackLeavesNoArchive_data()
{
    QTest::addColumn<QString>("failure"); // missing, fifo, abort
    QTest::newRow("missing-file") << "missing";
    QTest::newRow("not-a-regular-file") << "fifo";
    QTest::newRow("aborted") << "abort";
}

void tst_Interop::failedPackLeavesNoArchive()
{
    QFETCH(QString, failure);
    QTemporaryDir tmp;
    // More than one bzip2 block comes before the failure, so the device holds
    // bytes that look like the start of an archive.
    writeFile(tmp.filePath(QStringLiteral("big.bin")), mixedBytes(3000000, 9));
    writeFile(tmp.filePath(QStringLiteral("next.txt")), "next");
    if (failure == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("next.txt.fifo"))).constData(), 0644), 0);
    const QString second = failure == QLatin1String("missing") ? QStringLiteral("gone.txt")
        : failure == QLatin1String("fifo")                     ? QStringLiteral("next.txt.fifo")
                                                               : QStringLiteral("next.txt");
    const QVector<Compress::FileInformations> files { Compress::FileInformations(QStringLiteral("big.bin"), false),
        Compress::FileInformations(second, false) };

    Compress c;
    if (failure == QLatin1String("abort")) {
        connect(
            &c, &Compress::compressInfo, &c,
            [&c](qint64, qint64 n, const QString&) {
                if (n == 2)
                    std::thread([&c]() { c.abort(); }).join();
            },
            Qt::DirectConnection);
    }
    const QString archivePath = tmp.filePath(QStringLiteral("partial.tar.bz2"));
    QFile out(archivePath);
    QVERIFY(out.open(QIODevice::WriteOnly));
    c.compress(&out, tmp.path(), files, {}, QStringLiteral("root"));
    QVERIFY(!c.waitForFinished());
    QVERIFY(!c.lastError().isEmpty());
    out.close();
    QVERIFY(QFileInfo(archivePath).size() > 0);

    QVERIFY(run(m_bzip2, { QStringLiteral("-t"), archivePath }).exitCode != 0);
    QFile in(archivePath);
    QVERIFY(in.open(QIODevice::ReadOnly));
    Compress reader;
    reader.uncompress(&in);
    QVERIFY(!reader.waitForFinished());
}

QTEST_GUILESS_MAIN(tst_Interop)
#include "tst_interop.moc"
