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

QTEST_GUILESS_MAIN(tst_Interop)
#include "tst_interop.moc"
