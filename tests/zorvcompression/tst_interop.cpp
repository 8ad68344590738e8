// Copyright (c) ZORV framework developers. All rights reserved.
//
// Archives made here against GNU tar and bzip2, both ways.
#include "archivehelpers.h"
#include "rawpaths.h"
#include "zorvcomp_compress.h"

#include "ZORVLoggerBootstrap.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace ArchiveTest;
using ZORV::Compress;

namespace {
// Outcome of one external process; exitCode stays -1 when the process times out, never starts or
// crashes, so every check against 0 treats those cases as failures.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends, for at most 120 seconds, optionally in workDir. Standard output
// and standard error are read whole, only after the program has finished.
Run run(const QString& program, const QStringList& args, const QString& workDir = QString())
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    // On a timeout, or when the program could not be started, the default Run comes back with
    // exitCode -1 and empty output.
    if (!p.waitForFinished(120000))
        return r;
    // A crash reports CrashExit, and QProcess::exitCode() carries no meaning then. It is mapped to
    // -1 so that a crash never passes as a success.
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
    // The directory part alone is 114 bytes ("dir-" plus 110), so together with "/inside.bin" the
    // entry name cannot fit the 100-byte name field.
    const QString longDir = QStringLiteral("dir-") + QString(110, QLatin1Char('d'));
    writeFile(root + QStringLiteral("/plain.txt"), "plain text\n");
    writeFile(root + QStringLiteral("/empty"), QByteArray());
    // 150 'f' plus ".txt" gives a 154-byte name with no directory part.
    writeFile(root + QLatin1Char('/') + QString(150, QLatin1Char('f')) + QStringLiteral(".txt"), "long file name");
    // 1200000 bytes is more than the 900000-byte block that bzip2 -9 uses, so the compressed
    // stream holds at least two blocks.
    writeFile(root + QLatin1Char('/') + longDir + QStringLiteral("/inside.bin"), mixedBytes(1200000, 5));
    // U+00FC takes two bytes in UTF-8, so the 40 characters are 80 bytes. The whole name also sits
    // below four nested directories.
    writeFile(root + QStringLiteral("/nested/a/b/c/") + QString(40, QChar(0x00fc)) + QStringLiteral(".txt"),
        "umlauts, 80 bytes");
    writeFile(root + QStringLiteral("/nested/block.bin"), mixedBytes(64 * 1024, 6));
    // Owner read and write plus group read, so plain.txt's mode differs from the default mode of
    // the other files. The test that checks permissions after tar unpacks compares against this.
    QFile::setPermissions(
        root + QStringLiteral("/plain.txt"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
}

// Result of one Compress run: whether it succeeded, its last error text, and the file list the job
// reports. In-memory unpacking fills that list's fileData.
struct Job
{
    bool bOk = false;
    QString error;
    QVector<Compress::FileInformations> files;
};

// Runs one job on the archive file, opened with mode; a pack job's file is
// flushed before the outcome counts.
Job runJob(const QString& archivePath, QIODevice::OpenMode mode, const std::function<void(Compress&, QFile*)>& start)
{
    Job j;
    // c is declared after archive, so C++ destroys the job before the QFile it reads or writes,
    // and the file is closed last.
    QFile archive(archivePath);
    if (!archive.open(mode)) {
        j.error = QStringLiteral("cannot open ") + archivePath;
        return j;
    }
    Compress c;
    start(c, &archive);
    // For reading, mode & WriteOnly is zero and only waitForFinished counts. For writing, the
    // flush must also succeed, so bytes still buffered in the QFile are part of the outcome.
    j.bOk = c.waitForFinished() && (!(mode & QIODevice::WriteOnly) || archive.flush());
    // Error and file list are taken whatever the outcome, so failing tests can print the error and
    // inspect the entries reported before the failure.
    j.error = c.lastError();
    j.files = c.uncompressedFiles();
    return j;
}

// Unpacks into outDir, or into memory when outDir is empty.
Job unpackFile(const QString& archivePath, const QString& outDir)
{
    // outDir is captured by reference; this holds because runJob calls start before it returns.
    return runJob(archivePath, QIODevice::ReadOnly, [&outDir](Compress& c, QFile* archive) {
        // The overload chosen decides the mode. Without a directory the job keeps the entries in
        // uncompressedFiles, with their data in fileData.
        if (outDir.isEmpty())
            c.uncompress(archive);
        else
            c.uncompress(archive, outDir);
    });
}

// destRoot becomes the leading path of every entry: with "pkg/v1", tar lists pkg/ and pkg/v1/
// before the files. An empty destRoot puts the files at the top of the archive.
Job packTree(const QString& src, const QString& destRoot, const QString& archivePath)
{
    return runJob(
        archivePath, QIODevice::WriteOnly, [&](Compress& c, QFile* archive) { c.compress(archive, src, destRoot); });
}

// Every header record of an archive file, read with the two stream layers.
QMap<QString, TarFilter::FileInformations> records(const QString& archivePath, QString* error)
{
    QMap<QString, TarFilter::FileInformations> result;
    QFile file(archivePath);
    // error must not be null; it is written on every path, including this early return.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + archivePath;
        return result;
    }
    BZip2IODevice bz(&file, 9);
    if (!bz.open(QIODevice::ReadOnly)) {
        *error = bz.errorString();
        return result;
    }
    // The tar reader sits on the decompressing device, so it sees the plain tar stream that
    // follows any concatenated bzip2 streams.
    TarFilter tar(&bz, {});
    TarFilter::FileInformations fi;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // getData(fi) reads the next header, and getData(&sink) consumes that entry's data so the
    // following header is read at the right place. The loop ends at the first false. A later
    // record with the same name replaces an earlier one in the map.
    while (tar.getData(fi) && tar.getData(&sink))
        result.insert(fi.fileName, fi);
    *error = tar.lastError();
    return result;
}

// A relative path of exactly length bytes whose components stay at 201
// bytes or below, as file systems want.
QString deepPath(int length, QChar fill)
{
    // Example for 598, the stem used by the 600-byte row: 598 > 201 adds 201 bytes, 397 > 201 adds
    // 201 more, and 196 is then appended. That gives 598 bytes, and "-a" makes the name 600 bytes.
    QString path;
    while (length - path.size() > 201)
        path += QString(200, fill) + QLatin1Char('/');
    // The final component takes the remainder, which lies between 1 and 201 bytes because the loop
    // stops once the remainder is 201 or less.
    return path + QString(length - path.size(), fill);
}

qint64 mtimeOf(const QString& path)
{
    // Whole seconds only, so sub-second parts of a timestamp never make a comparison fail.
    // Negative values for times before 1970 are kept.
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

// Archives the entries (paths below workDir, in this order) with GNU tar in
// the given format, compressed by bzip2 when the name ends in ".bz2".
bool gnuTar(const QString& tar, const QString& workDir, const QString& archivePath, const QStringList& entries,
    const QString& format = QStringLiteral("gnu"))
{
    // tar runs in workDir, so the entries are stored as given there, for example "src/..." when
    // workDir is the temporary directory.
    QStringList args { QStringLiteral("--format=") + format, QStringLiteral("-cf"), archivePath };
    // Any other name stays an uncompressed tar, as plain.tar and a.tar in the base-256 and header
    // tests do.
    if (archivePath.endsWith(QLatin1String(".bz2")))
        args.prepend(QStringLiteral("-j"));
    // Only the exit code decides; warnings on standard error are not checked here.
    return run(tar, args + entries, workDir).exitCode == 0;
}

constexpr qint64 s_before1970 = -1009843200; // 1938-01-01 00:00 UTC
constexpr qint64 s_after2242 = 10413792000LL; // 2300-01-01 00:00 UTC
// 3000000 exceeds 8^7 - 1 = 2097151, the largest value that seven octal digits of the uid field
// can hold.
constexpr uint s_bigUid = 3000000;
// 4000000 likewise exceeds 2097151, so the gid cannot be written in octal either.
constexpr uint s_bigGid = 4000000;
} // namespace

// Qt Test runs each private slot as a test function, and a slot ending in _data supplies the rows
// for its namesake. initTestCase runs once before all of them.
class tst_Interop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void packedHereUnpacksWithTar();
    void tarArchiveUnpacksHere_data();
    void tarArchiveUnpacksHere();
    void idsAndTimesBothWays();
    void longNamesBothWays_data();
    void longNamesBothWays();
    void base256SizeBothWays();
    void foreignHeadersFailTheJob_data();
    void foreignHeadersFailTheJob();
    void unsupportedTypesFailTheJob_data();
    void unsupportedTypesFailTheJob();
    void concatenatedStreams();
    void failedPackLeavesNoArchive_data();
    void failedPackLeavesNoArchive();
    void sourceResolvedAsTheSystemDoes_data();
    void sourceResolvedAsTheSystemDoes();
    void namesBeginningWithColonBothWays_data();
    void namesBeginningWithColonBothWays();
    void byteOrderMarkNamesBothWays();
    void namesNotUtf8FromTar_data();
    void namesNotUtf8FromTar();

private:
    // Runs the script with python3 -c, passing args as sys.argv[1:]. Each caller checks that
    // m_python is not empty before calling.
    Run python(const QString& script, const QStringList& args, const QString& workDir = QString()) const;
    // One line per member m of the archive, with the values of the expression.
    Run tarfileListing(const QString& archivePath, const QString& values) const;

    // Set by initTestCase. m_tar and m_bzip2 are non-empty whenever a test runs; m_python may be
    // empty, and the tests skip their Python parts then.
    QString m_tar;
    QString m_bzip2;
    QString m_python;
};

void tst_Interop::initTestCase()
{
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);
    m_tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    m_bzip2 = QStandardPaths::findExecutable(QStringLiteral("bzip2"));
    // QSKIP in initTestCase skips the whole test case, not one function.
    if (m_tar.isEmpty() || m_bzip2.isEmpty())
        QSKIP("GNU tar and bzip2 are needed");
    // The version text must name GNU tar, since the tests rely on GNU options such as
    // --format=gnu, --sort=name and --warning.
    QVERIFY(run(m_tar, { QStringLiteral("--version") }).out.contains("GNU tar"));
    m_python = QStandardPaths::findExecutable(QStringLiteral("python3"));
}

Run tst_Interop::python(const QString& script, const QStringList& args, const QString& workDir) const
{
    return run(m_python, QStringList { QStringLiteral("-c"), script } + args, workDir);
}

Run tst_Interop::tarfileListing(const QString& archivePath, const QString& values) const
{
    // values is pasted into print(...) as a Python expression over the member m, for example
    // "m.name, m.uid". Python prints each value separated by a space. tarfile.open in its default
    // mode detects the bzip2 compression itself.
    return python(
        QStringLiteral("import sys, tarfile\nfor m in tarfile.open(sys.argv[1]):\n    print(%1)\n").arg(values),
        { archivePath });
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
    // The job packs the directory src in the background; waitForFinished returns its result.
    c.compress(&archive, src, QStringLiteral("pkg/v1"));
    QVERIFY2(c.waitForFinished(), qPrintable(c.lastError()));
    archive.close();

    // bzip2 -t checks the compressed stream on its own, before tar reads it.
    const Run test = run(m_bzip2, { QStringLiteral("-t"), archivePath });
    QCOMPARE(test.exitCode, 0);

    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const Run x = run(m_tar, { QStringLiteral("-xjf"), archivePath, QStringLiteral("-C"), out });
    // Empty standard error is required, so any tar warning about our headers fails the test.
    QCOMPARE(x.err, QByteArray());
    QCOMPARE(x.exitCode, 0);
    // The files tar writes below pkg/v1 must match the source tree in names and content.
    QCOMPARE(treeContent(out + QStringLiteral("/pkg/v1")), treeContent(src));
    // tar applies the mode digits as octal permissions.
    QCOMPARE(QFileInfo(out + QStringLiteral("/pkg/v1/plain.txt")).permissions() & 0x7777,
        QFileInfo(src + QStringLiteral("/plain.txt")).permissions() & 0x7777);

    // tar's listing sees the same entries, directory entries of the root first.
    const Run t = run(m_tar, { QStringLiteral("-tjf"), archivePath });
    QCOMPARE(t.exitCode, 0);
    // Split into lines with empty ones dropped, so the trailing newline adds no entry.
    const QStringList listed = QString::fromUtf8(t.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The two directory entries made from "pkg/v1" come before every other entry.
    QCOMPARE(listed.mid(0, 2), (QStringList { "pkg/", "pkg/v1/" }));
    // The listing must hold exactly the two root entries plus one line per key of the source tree,
    // with nothing extra.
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
    // bzip2 replaces made-by-tar.tar with made-by-tar.tar.bz2, which is the file opened next.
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
            // In memory, directory entries are reported with a doubled final slash, as in
            // "src/...//". They are collected apart from the files.
            if (fi.outputFileName.endsWith(QLatin1String("//")))
                dirs << fi.outputFileName;
            else
                got.insert(fi.outputFileName.mid(4), fi.fileData); // without "src/"
        }
        QCOMPARE(got, treeContent(src));
        // The 114-byte directory name arrives whole, as one entry, in memory too.
        QVERIFY(dirs.contains(QStringLiteral("src/dir-") + QString(110, QLatin1Char('d')) + QStringLiteral("//")));
    }
}

void tst_Interop::idsAndTimesBothWays()
{
    // Owners beyond 8^7 - 1 and times beyond eleven octal digits, as
    // directory-service accounts and old or far-future files give them.
    if (geteuid() != 0)
        QSKIP("files of other owners are made as root");
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    QVERIFY(writeFile(src + QStringLiteral("/big-ids"), "owned by a directory-service account"));
    QVERIFY(writeFile(src + QStringLiteral("/before-1970"), "old"));
    QVERIFY(writeFile(src + QStringLiteral("/after-2242"), "future"));
    // Even as root the kernel may refuse this uid; the test skips then instead of failing.
    if (::chown(QFile::encodeName(src + QStringLiteral("/big-ids")).constData(), s_bigUid, s_bigGid) != 0)
        QSKIP("chown to uid 3000000 is not allowed here");
    const QList<QPair<QString, qint64>> times { { QStringLiteral("before-1970"), s_before1970 },
        { QStringLiteral("after-2242"), s_after2242 } };
    // Each time is set and then read back, so a file system that cannot store it causes a failure
    // here and not in the archive checks later.
    for (const auto& t : times) {
        QFile f(src + QLatin1Char('/') + t.first);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(t.second, Qt::UTC), QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(mtimeOf(f.fileName()), t.second);
    }

    // Packed here: GNU tar lists and restores the numbers.
    const QString here = tmp.filePath(QStringLiteral("here.tar.bz2"));
    const Job packed = packTree(src, QStringLiteral("pkg"), here);
    QVERIFY2(packed.bOk, qPrintable(packed.error));
    // --utc prints dates in UTC and --numeric-owner prints raw ids, so the listing can be matched
    // against fixed text.
    const Run list
        = run(m_tar, { QStringLiteral("--utc"), QStringLiteral("--numeric-owner"), QStringLiteral("-tvjf"), here });
    QCOMPARE(list.exitCode, 0);
    const QString listing = QString::fromUtf8(list.out);
    QVERIFY2(
        listing.contains(QRegularExpression(QStringLiteral(" 3000000/4000000 .* pkg/big-ids\n"))), qPrintable(listing));
    QVERIFY2(listing.contains(QLatin1String(" 1938-01-01 00:00 pkg/before-1970\n")), qPrintable(listing));
    QVERIFY2(listing.contains(QLatin1String(" 2300-01-01 00:00 pkg/after-2242\n")), qPrintable(listing));
    const QString out = tmp.filePath(QStringLiteral("by-tar"));
    QVERIFY(QDir().mkpath(out));
    // (tar warns about such times unless told not to.)
    const Run x = run(
        m_tar, { QStringLiteral("--warning=no-timestamp"), QStringLiteral("-xjf"), here, QStringLiteral("-C"), out });
    QCOMPARE(x.err, QByteArray());
    QCOMPARE(x.exitCode, 0);
    QCOMPARE(treeContent(out + QStringLiteral("/pkg")), treeContent(src));
    const QFileInfo bigIds(out + QStringLiteral("/pkg/big-ids"));
    // tar runs as root here, so it restores the stored owner and group ids.
    QCOMPARE(bigIds.ownerId(), s_bigUid);
    QCOMPARE(bigIds.groupId(), s_bigGid);
    QCOMPARE(mtimeOf(out + QStringLiteral("/pkg/before-1970")), s_before1970);
    QCOMPARE(mtimeOf(out + QStringLiteral("/pkg/after-2242")), s_after2242);

    // Packed by GNU tar (and by Python's tarfile below), which write
    // base-256 fields: the records carry the numbers, the job unpacks.
    const auto checkForeign = [&](const QString& archivePath) {
        QString error;
        const auto recs = records(archivePath, &error);
        // An empty error means the records loop reached the end of the archive and did not stop at
        // a header.
        QCOMPARE(error, QString());
        QCOMPARE(recs.value(QStringLiteral("src/big-ids")).uid, int(s_bigUid));
        QCOMPARE(recs.value(QStringLiteral("src/big-ids")).gid, int(s_bigGid));
        QCOMPARE(qint64(recs.value(QStringLiteral("src/before-1970")).mtime), s_before1970);
        QCOMPARE(qint64(recs.value(QStringLiteral("src/after-2242")).mtime), s_after2242);
        const QString unpacked = archivePath + QStringLiteral(".out");
        // Unpacked beside the archive, as "<archive>.out", so the GNU tar and Python archives
        // never share an output directory.
        const Job j = unpackFile(archivePath, unpacked);
        QVERIFY2(j.bOk, qPrintable(j.error));
        QCOMPARE(treeContent(unpacked + QStringLiteral("/src")), treeContent(src));
    };
    const QString byTar = tmp.filePath(QStringLiteral("gnu.tar.bz2"));
    QVERIFY(gnuTar(m_tar, tmp.path(), byTar, { QStringLiteral("src") }));
    checkForeign(byTar);
    // A failed QCOMPARE inside the lambda returns only from the lambda. This check stops the test
    // before it goes on to Python.
    if (QTest::currentTestFailed())
        return;

    if (m_python.isEmpty())
        QSKIP("python3 is missing: Python's tarfile was not checked");
    const Run py = tarfileListing(here, QStringLiteral("m.name, m.uid, m.gid, m.mtime"));
    QCOMPARE(py.err, QByteArray());
    // The name, uid, gid and mtime are printed in that order, so the ids follow the name directly.
    QVERIFY2(py.out.contains("pkg/big-ids 3000000 4000000 "), py.out.constData());
    // The mtimes end each line, so the leading space and the newline anchor the exact number.
    QVERIFY2(py.out.contains(" -1009843200\n"), py.out.constData());
    QVERIFY2(py.out.contains(" 10413792000\n"), py.out.constData());
    const QString byPython = tmp.filePath(QStringLiteral("python.tar.bz2"));
    // Run in the temporary directory with the GNU format, so the archive holds "src/..." names as
    // written by tarfile.
    const Run made = python(QStringLiteral("import sys, tarfile\n"
                                           "with tarfile.open(sys.argv[1], 'w:bz2', format=tarfile.GNU_FORMAT) as t:\n"
                                           "    t.add('src')\n"),
        { byPython }, tmp.path());
    QCOMPARE(made.err, QByteArray());
    checkForeign(byPython);
}

void tst_Interop::longNamesBothWays_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("600-bytes") << 600;
    QTest::newRow("2000-bytes") << 2000;
}

void tst_Interop::longNamesBothWays()
{
    // Two names that differ only in their last byte: cut to one name block
    // they would become one file.
    QFETCH(int, length);
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    // The stem is length - 2 bytes, so appending "-a" or "-b" makes each name exactly length bytes
    // below src.
    const QString stem = deepPath(length - 2, QLatin1Char('p'));
    QVERIFY(writeFile(src + QLatin1Char('/') + stem + QStringLiteral("-a"), "first"));
    QVERIFY(writeFile(src + QLatin1Char('/') + stem + QStringLiteral("-b"), "second"));
    QVERIFY(writeFile(src + QStringLiteral("/short"), "short"));
    const QMap<QString, QByteArray> expected = treeContent(src);
    // Three files: the two long ones must stay distinct and not collapse into one.
    QCOMPARE(expected.size(), 3);

    // Packed here, unpacked by GNU tar.
    const QString here = tmp.filePath(QStringLiteral("here.tar.bz2"));
    const Job packed = packTree(src, QStringLiteral("pkg"), here);
    QVERIFY2(packed.bOk, qPrintable(packed.error));
    const QString byTar = tmp.filePath(QStringLiteral("by-tar"));
    QVERIFY(QDir().mkpath(byTar));
    // Standard error must be empty as well, so a tar complaint about our long-name records fails
    // the test.
    const Run x = run(m_tar, { QStringLiteral("-xjf"), here, QStringLiteral("-C"), byTar });
    QCOMPARE(x.err, QByteArray());
    QCOMPARE(x.exitCode, 0);
    QCOMPARE(treeContent(byTar + QStringLiteral("/pkg")), expected);

    // Packed by GNU tar, unpacked here into a directory and into memory.
    const QString gnu = tmp.filePath(QStringLiteral("gnu.tar.bz2"));
    QVERIFY(gnuTar(m_tar, tmp.path(), gnu, { QStringLiteral("src") }));
    const QString out = tmp.filePath(QStringLiteral("out"));
    Job j = unpackFile(gnu, out);
    QVERIFY2(j.bOk, qPrintable(j.error));
    QCOMPARE(treeContent(out + QStringLiteral("/src")), expected);
    // Unpacking a second time into memory; the names must come back whole, with their "src/"
    // prefix.
    j = unpackFile(gnu, QString());
    QVERIFY2(j.bOk, qPrintable(j.error));
    QStringList names;
    for (const Compress::FileInformations& fi : j.files)
        names << fi.outputFileName;
    QVERIFY(names.contains(QStringLiteral("src/") + stem + QStringLiteral("-a")));
    QVERIFY(names.contains(QStringLiteral("src/") + stem + QStringLiteral("-b")));

    if (m_python.isEmpty())
        QSKIP("python3 is missing: Python's tarfile was not checked");
    const Run py = tarfileListing(here, QStringLiteral("m.name"));
    QCOMPARE(py.err, QByteArray());
    // tarfile lists our names under pkg/, and each long name must come back whole.
    const QStringList listed = QString::fromUtf8(py.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(listed.contains(QStringLiteral("pkg/") + stem + QStringLiteral("-a")));
    QVERIFY(listed.contains(QStringLiteral("pkg/") + stem + QStringLiteral("-b")));
}

void tst_Interop::base256SizeBothWays()
{
    // GNU tar writes a size in base-256 from 8 GiB on; such a file is beyond
    // a test. Reading: a GNU tar archive whose size field is rewritten in
    // that form for its small value, which GNU tar itself reads back the
    // same. The file is shorter than 257 bytes, so a reader that takes the
    // size as 0 meets a data block without magic next.
    QTemporaryDir tmp;
    const QByteArray content = mixedBytes(200, 9);
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("src/data.bin")), content));
    const QString plain = tmp.filePath(QStringLiteral("plain.tar"));
    QVERIFY(gnuTar(m_tar, tmp.path(), plain, { QStringLiteral("src/data.bin") }));
    QByteArray tar = readFile(plain);
    // GNU tar writes 200 as the octal digits 310, padded to eleven digits with a closing NUL, at
    // offset 124: the size field. Checking this first confirms the offset before the field is
    // rewritten.
    QCOMPARE(tar.mid(124, 12), QByteArray("00000000310\0", 12));
    // Base-256 form: the first byte 0x80 marks the field as binary, and the remaining bytes hold
    // the value big-endian, ending in 0xc8 = 200.
    tar.replace(124, 12, QByteArray::fromHex("8000000000000000000000c8"));
    // The header at offset 0 was edited, so reseal is run on it before any reader sees the
    // archive.
    reseal(tar, 0);
    const QString rewritten = tmp.filePath(QStringLiteral("base256.tar"));
    QVERIFY(writeFile(rewritten, tar));
    const QString check = tmp.filePath(QStringLiteral("check"));
    QVERIFY(QDir().mkpath(check));
    // GNU tar must accept the rewritten header and restore the same 200 bytes, which shows the
    // edit is valid before our reader is tested.
    const Run x = run(m_tar, { QStringLiteral("-xf"), rewritten, QStringLiteral("-C"), check });
    QCOMPARE(x.err, QByteArray());
    QCOMPARE(readFile(check + QStringLiteral("/src/data.bin")), content);
    // Compressed so that the job reads it through its bzip2 layer, like every other archive.
    QCOMPARE(run(m_bzip2, { QStringLiteral("-9"), rewritten }).exitCode, 0);
    const Job j = unpackFile(rewritten + QStringLiteral(".bz2"), tmp.filePath(QStringLiteral("out")));
    QVERIFY2(j.bOk, qPrintable(j.error));
    QCOMPARE(readFile(tmp.filePath(QStringLiteral("out/src/data.bin"))), content);

    // Writing: the header of an 8 GiB entry, followed by only a few of its
    // bytes; GNU tar lists the size before it meets the end.
    QByteArray stream;
    {
        // The writer and buffers live in this block, so they are gone before stream is inspected.
        QBuffer out(&stream);
        out.open(QIODevice::WriteOnly);
        TarFilter writer(&out, {});
        TarFilter::FileInformations fi;
        fi.fileName = QStringLiteral("huge.bin");
        // 8 GiB = 2^33 bytes, one more than the largest value eleven octal digits hold (8^11 - 1).
        fi.fileSize = 8589934592LL;
        QBuffer few;
        few.setData("a few bytes");
        few.open(QIODevice::ReadOnly);
        // The header is written before the data runs out after 11 bytes, so addData returns false
        // but the size field stays in stream.
        QVERIFY(!writer.addData(fi, &few)); // the source ends long before
    }
    // 2^33 = 0x200000000, so the big-endian bytes after the 0x80 marker end in 02 followed by four
    // zero bytes.
    QCOMPARE(stream.mid(124, 12), QByteArray::fromHex("800000000000000200000000"));
    const QString header = tmp.filePath(QStringLiteral("huge-header.tar"));
    QVERIFY(writeFile(header, stream));
    // The exit code is not checked: tar fails at the truncated data, but it prints the verbose
    // line for the header first.
    const Run list = run(m_tar, { QStringLiteral("-tvf"), header });
    QVERIFY2(list.out.contains(" 8589934592 "), list.out.constData());
    QVERIFY(list.out.contains(" huge.bin\n"));
    if (m_python.isEmpty())
        QSKIP("python3 is missing: Python's tarfile was not checked");
    const Run py
        = python(QStringLiteral("import sys, tarfile\nprint(tarfile.open(sys.argv[1]).next().size)\n"), { header });
    QCOMPARE(py.out, QByteArray("8589934592\n"));
}

void tst_Interop::foreignHeadersFailTheJob_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    // Names unpacked into the directory before the job stops.
    QTest::addColumn<QStringList>("unpacked"); // before the failure
    // The v7 format has no magic field, so the archive is refused at its first header and nothing
    // is unpacked.
    QTest::newRow("v7-archive") << "v7"
                                << "The archive is not supported" << QStringList();
    // Only the second header loses its magic, so src/one is unpacked before the failure.
    QTest::newRow("middle-magic-zeroed") << "no-magic"
                                         << "The archive is not supported" << QStringList { "src/one" };
    // The second header's size field holds a non-octal character, and the error names that entry.
    QTest::newRow("size-field-garbage") << "bad-size"
                                        << "Invalid size field in the header of src/two" << QStringList { "src/one" };
}

void tst_Interop::foreignHeadersFailTheJob()
{
    // Each of these used to unpack fewer entries, or none, and report success.
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QFETCH(QStringList, unpacked);
    QTemporaryDir tmp;
    const QStringList entries { QStringLiteral("src/one"), QStringLiteral("src/two"), QStringLiteral("src/three") };
    for (const QString& e : entries)
        QVERIFY(writeFile(tmp.filePath(e), e.toUtf8())); // short: data blocks are NUL at the magic's place
    const QString tarPath = tmp.filePath(QStringLiteral("a.tar"));
    // Only the v7 row asks tar for that format; the other rows use the GNU format.
    QVERIFY(gnuTar(m_tar, tmp.path(), tarPath, entries,
        kind == QLatin1String("v7") ? QStringLiteral("v7") : QStringLiteral("gnu")));
    QByteArray tar = readFile(tarPath);
    const int second = 1024; // header, one data block, then src/two
    // Confirms the offset before the header there is edited; any difference in tar's layout would
    // fail here rather than in an edit at the wrong place.
    QCOMPARE(tar.mid(second, 7), QByteArray("src/two"));
    if (kind == QLatin1String("no-magic"))
        tar.replace(second + 257, 6, QByteArray(6, '\0'));
    else if (kind == QLatin1String("bad-size"))
        tar.replace(second + 124, 12, QByteArray("0000000x007\0", 12));
    // Runs for every row, including v7, where nothing was edited.
    reseal(tar, second);
    QVERIFY(writeFile(tarPath, tar));
    QCOMPARE(run(m_bzip2, { QStringLiteral("-9"), tarPath }).exitCode, 0);

    const QString out = tmp.filePath(QStringLiteral("out"));
    const Job j = unpackFile(tarPath + QStringLiteral(".bz2"), out);
    QVERIFY(!j.bOk);
    QCOMPARE(j.error, expected);
    // Keys only: the prefix of entries unpacked before the failure must match exactly, with
    // nothing of the failing entry.
    QCOMPARE(treeContent(out).keys(), unpacked);
    // The same archive in memory must fail with the same error.
    const Job m = unpackFile(tarPath + QStringLiteral(".bz2"), QString());
    QVERIFY(!m.bOk);
    QCOMPARE(m.error, expected);
}

void tst_Interop::unsupportedTypesFailTheJob_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("bLongName");
    QTest::addColumn<int>("type");
    for (const bool bLong : { false, true }) {
        const char* const len = bLong ? "long" : "short";
        // The column holds the tar typeflag character as an int: '6' FIFO, '2' symbolic link, '1'
        // hard link, '3' character device. The test expects it as a number: '6' gives "Unsupported
        // fileType 54".
        QTest::addRow("fifo-%s", len) << "fifo" << bLong << int('6');
        QTest::addRow("symlink-%s", len) << "symlink" << bLong << int('2');
        QTest::addRow("hardlink-%s", len) << "hardlink" << bLong << int('1');
        QTest::addRow("char-device-%s", len) << "char-device" << bLong << int('3');
    }
}

void tst_Interop::unsupportedTypesFailTheJob()
{
    // A long name must not turn an entry of another type into a regular file.
    QFETCH(QString, kind);
    QFETCH(bool, bLongName);
    QFETCH(int, type);
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("src/target")), "target"));
    // 150 'l' exceed the 100-byte name field, so GNU tar writes the name in a long-name record
    // before the typed header.
    const QString name = QStringLiteral("src/") + (bLongName ? QString(150, QLatin1Char('l')) : QStringLiteral("s"));
    const QByteArray path = QFile::encodeName(tmp.filePath(name));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(path.constData(), 0644), 0);
    else if (kind == QLatin1String("symlink"))
        QCOMPARE(symlink("target", path.constData()), 0);
    else if (kind == QLatin1String("hardlink"))
        QCOMPARE(link(QFile::encodeName(tmp.filePath(QStringLiteral("src/target"))).constData(), path.constData()), 0);
    else if (mknod(path.constData(), S_IFCHR | 0644, makedev(1, 3)) != 0)
        QSKIP("device nodes cannot be made here");
    // In this order, so that the second name is the link.
    const QString archivePath = tmp.filePath(QStringLiteral("a.tar.bz2"));
    QVERIFY(gnuTar(m_tar, tmp.path(), archivePath, { QStringLiteral("src/target"), name }));

    // arg(type) inserts the flag's numeric character code, not the character itself.
    const QString expected = QStringLiteral("Unsupported fileType %1").arg(type);
    const QString out = tmp.filePath(QStringLiteral("out"));
    const Job j = unpackFile(archivePath, out);
    QVERIFY(!j.bOk);
    QCOMPARE(j.error, expected);
    // Only the regular file archived first is written; the refused entry leaves nothing behind.
    QCOMPARE(treeContent(out).keys(), QStringList { QStringLiteral("src/target") });
    const Job m = unpackFile(archivePath, QString());
    QVERIFY(!m.bOk);
    QCOMPARE(m.error, expected);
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
    // Each tar stream is piped through its own bzip2, so each output file holds one complete bzip2
    // stream.
    QCOMPARE(
        run(sh, { QStringLiteral("-c"), QStringLiteral("tar -cf - one | bzip2 -9 > a.tar.bz2") }, tmp.path()).exitCode,
        0);
    QCOMPARE(
        run(sh, { QStringLiteral("-c"), QStringLiteral("tar -cf - two | bzip2 -9 > b.tar.bz2") }, tmp.path()).exitCode,
        0);
    // The result is two bzip2 streams back to back, and behind them two tar streams, each with its
    // own end-of-archive blocks. Both files must still come out.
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
    // bzip2(tar1) and bzip2(tar2) are separate, complete streams, concatenated as raw bytes.
    QVERIFY(writeFile(oursPath, bzip2(tar1) + bzip2(tar2)));
    const Run d = run(m_bzip2, { QStringLiteral("-dc"), oursPath });
    QCOMPARE(d.exitCode, 0);
    // bzip2 -d joins the decompressed streams, so its output must equal both tar streams in order.
    QCOMPARE(d.out, tar1 + tar2);
    QFile oursFile(oursPath);
    QVERIFY(oursFile.open(QIODevice::ReadOnly));
    BZip2IODevice dev(&oursFile, 9);
    QVERIFY(dev.open(QIODevice::ReadOnly));
    // Our device must give the same bytes as bzip2 -d, reading past the end of the first stream.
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
    // The second entry is a name that does not exist, a FIFO, or an ordinary file for the abort
    // row.
    const QString second = failure == QLatin1String("missing") ? QStringLiteral("gone.txt")
        : failure == QLatin1String("fifo")                     ? QStringLiteral("next.txt.fifo")
                                                               : QStringLiteral("next.txt");
    // The second constructor argument is false, so each name is taken relative to the root passed
    // to compress.
    const QVector<Compress::FileInformations> files { Compress::FileInformations(QStringLiteral("big.bin"), false),
        Compress::FileInformations(second, false) };

    Compress c;
    if (failure == QLatin1String("abort")) {
        // The direct connection runs the lambda in the emitting thread. abort is called from
        // another thread, which is joined before the lambda returns, so abort ends before the job
        // goes on.
        connect(
            &c, &Compress::compressInfo, &c,
            [&c](qint64, qint64 n, const QString&) {
                // Only the emission whose second argument is 2 triggers the abort.
                if (n == 2)
                    std::thread([&c]() { c.abort(); }).join();
            },
            Qt::DirectConnection);
    }
    const QString archivePath = tmp.filePath(QStringLiteral("partial.tar.bz2"));
    QFile out(archivePath);
    QVERIFY(out.open(QIODevice::WriteOnly));
    c.compress(&out, tmp.path(), files, {}, QStringLiteral("root"));
    // Each of the three failure kinds must make the job report failure, with an error text.
    QVERIFY(!c.waitForFinished());
    QVERIFY(!c.lastError().isEmpty());
    out.close();
    // The file is not empty: the bytes written before the failure remain.
    QVERIFY(QFileInfo(archivePath).size() > 0);

    // bzip2 -t rejects those bytes, so they are not a complete bzip2 stream, and our reader also
    // fails on them below.
    QVERIFY(run(m_bzip2, { QStringLiteral("-t"), archivePath }).exitCode != 0);
    QFile in(archivePath);
    QVERIFY(in.open(QIODevice::ReadOnly));
    Compress reader;
    reader.uncompress(&in);
    QVERIFY(!reader.waitForFinished());
}

void tst_Interop::sourceResolvedAsTheSystemDoes_data()
{
    QTest::addColumn<QString>("source"); // below the temporary directory
    // lex/link leads to other/sub, so lex/link/.. is other, not lex.
    QTest::newRow("link-then-dot-dot") << "lex/link/..";
    QTest::newRow("link-then-dot-dot-with-slash") << "lex/link/../";
    QTest::newRow("link-to-the-tree") << "lex/tree";
    QTest::newRow("plain-control") << "other";
}

void tst_Interop::sourceResolvedAsTheSystemDoes()
{
    QFETCH(QString, source);
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("other/o.txt")), "other"));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("other/sub/s.txt")), "other's sub"));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("lex/l.txt")), "lex"));
    QVERIFY(QFile::link(QStringLiteral("../other/sub"), tmp.filePath(QStringLiteral("lex/link"))));
    QVERIFY(QFile::link(QStringLiteral("../other"), tmp.filePath(QStringLiteral("lex/tree"))));
    // The source stays as written, with ".." and a trailing slash, so the job receives the
    // unresolved form.
    const QString sourceDir = tmp.filePath(source);

    // What GNU tar packs of that source, and what it unpacks of ours.
    const QString tarOut = tmp.filePath(QStringLiteral("tar-out"));
    const QString ourOut = tmp.filePath(QStringLiteral("our-out"));
    QVERIFY(QDir().mkpath(tarOut) && QDir().mkpath(ourOut));
    const QString tarArchive = tmp.filePath(QStringLiteral("tar.tar"));
    // tar -C changes into the directory, so the kernel resolves the symbolic link and the "..".
    // The archive of "." is the reference for what the source means.
    QCOMPARE(run(m_tar, { QStringLiteral("-C"), sourceDir, QStringLiteral("-cf"), tarArchive, QStringLiteral(".") })
                 .exitCode,
        0);
    QCOMPARE(run(m_tar, { QStringLiteral("-xf"), tarArchive, QStringLiteral("-C"), tarOut }).exitCode, 0);
    const QString ourArchive = tmp.filePath(QStringLiteral("our.tar.bz2"));
    // An empty destRoot puts entries at the top, like tar's ".", so both output trees can be
    // compared directly.
    const Job packed = packTree(sourceDir, QString(), ourArchive);
    QVERIFY2(packed.bOk, qPrintable(packed.error));
    QCOMPARE(run(m_tar, { QStringLiteral("-xjf"), ourArchive, QStringLiteral("-C"), ourOut }).exitCode, 0);

    // Every row must resolve to the other directory: tar's tree holds o.txt and sub/s.txt, and
    // never lex's l.txt.
    QCOMPARE(treeContent(tarOut).keys(), (QStringList { "o.txt", "sub/s.txt" }));
    QCOMPARE(treeContent(ourOut), treeContent(tarOut));
}

void tst_Interop::namesBeginningWithColonBothWays_data()
{
    // Qt's path functions take a name that begins with ':' for a path of its
    // resources; in a tree it is a file like any other.
    QTest::addColumn<QString>("name"); // of the file beside plain.txt, below the source
    QTest::addColumn<QString>("form"); // packed by: directory, list (below the files root), list-absolute
    QTest::addColumn<QString>("destRoot");
    QTest::newRow("top") << ":c.txt"
                         << "directory"
                         << "pkg";
    QTest::newRow("top-without-root") << ":c.txt"
                                      << "directory" << QString();
    QTest::newRow("colon-alone") << ":"
                                 << "directory"
                                 << "pkg";
    QTest::newRow("deeper") << "plain/:p"
                            << "directory"
                            << "pkg";
    QTest::newRow("deeper-without-root") << "plain/:p"
                                         << "directory" << QString();
    // Guards of what packs today.
    QTest::newRow("guard-colon-inside") << "b:c.txt"
                                        << "directory"
                                        << "pkg";
    QTest::newRow("guard-directory-with-colon") << ":sub/x.txt"
                                                << "directory"
                                                << "pkg";
    QTest::newRow("guard-list-form") << ":c.txt"
                                     << "list"
                                     << "pkg";
    QTest::newRow("guard-list-form-deeper") << "plain/:p"
                                            << "list" << QString();
    QTest::newRow("guard-list-form-absolute") << ":"
                                              << "list-absolute"
                                              << "pkg";
}

void tst_Interop::namesBeginningWithColonBothWays()
{
    QFETCH(QString, name);
    QFETCH(QString, form);
    QFETCH(QString, destRoot);
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    QVERIFY(writeFile(src + QStringLiteral("/plain.txt"), "plain"));
    // A name with a directory part, such as "plain/:p", also creates that directory.
    QVERIFY(writeFile(src + QLatin1Char('/') + name, "named with a colon"));
    const QMap<QString, QByteArray> expected = treeContent(src);
    QCOMPARE(expected.size(), 2);

    // Packed by GNU tar, unpacked here.
    const QString gnu = tmp.filePath(QStringLiteral("gnu.tar.bz2"));
    // tar runs in the temporary directory, so the names start "src/".
    QVERIFY(gnuTar(m_tar, tmp.path(), gnu, { QStringLiteral("src") }));
    const QString out = tmp.filePath(QStringLiteral("out"));
    const Job unpacked = unpackFile(gnu, out);
    QVERIFY2(unpacked.bOk, qPrintable(unpacked.error));
    QCOMPARE(treeContent(out + QStringLiteral("/src")), expected);

    // Packed here, listed and unpacked by GNU tar.
    const QString here = tmp.filePath(QStringLiteral("here.tar.bz2"));
    Job packed;
    if (form == QLatin1String("directory")) {
        packed = packTree(src, destRoot, here);
    } else {
        const bool bAbsolute = form == QLatin1String("list-absolute");
        QVector<Compress::FileInformations> files;
        for (const QString& file : expected.keys()) {
            // In the list-absolute form, each entry is given as a full path with the absolute flag
            // set, and outputFileName keeps the name relative. In the list form, the names are
            // relative to src.
            Compress::FileInformations fi(bAbsolute ? src + QLatin1Char('/') + file : file, bAbsolute);
            if (bAbsolute)
                fi.outputFileName = file;
            files << fi;
        }
        packed = runJob(here, QIODevice::WriteOnly,
            [&](Compress& c, QFile* archive) { c.compress(archive, src, files, {}, destRoot); });
    }
    QVERIFY2(packed.bOk, qPrintable(packed.error));
    // With a root, every name carries "pkg/"; without one, names sit at the top of the archive.
    const QString prefix = destRoot.isEmpty() ? QString() : destRoot + QLatin1Char('/');
    const Run t = run(m_tar, { QStringLiteral("-tjf"), here });
    // An empty standard error also rules out tar's remark about an empty member name.
    QCOMPARE(t.err, QByteArray()); // such as "Substituting `.' for empty member name"
    QCOMPARE(t.exitCode, 0);
    QStringList listed = QString::fromUtf8(t.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The root directory entry is listed only when there is a root. Both lists are sorted below,
    // since entry order is not asserted.
    QStringList want = prefix.isEmpty() ? QStringList() : QStringList { prefix };
    for (const QString& file : expected.keys())
        want << prefix + file;
    listed.sort();
    want.sort();
    QCOMPARE(listed, want);
    const QString byTar = tmp.filePath(QStringLiteral("by-tar"));
    QVERIFY(QDir().mkpath(byTar));
    const Run x = run(m_tar, { QStringLiteral("-xjf"), here, QStringLiteral("-C"), byTar });
    QCOMPARE(x.err, QByteArray());
    QCOMPARE(x.exitCode, 0);
    // With an empty prefix this is byTar followed by "/", which reads the whole output tree.
    QCOMPARE(treeContent(byTar + QLatin1Char('/') + prefix), expected);
}

void tst_Interop::byteOrderMarkNamesBothWays()
{
    // U+FEFF (EF BB BF) at the start of a name is valid UTF-8 and part of the
    // name; a decoding that drops it as a byte order mark names another file.
    QTemporaryDir tmp;
    const QString bom(QChar(0xFEFF));
    const QString src = tmp.filePath(QStringLiteral("src"));
    QVERIFY(writeFile(src + QStringLiteral("/plain.txt"), "plain"));
    QVERIFY(writeFile(src + QLatin1Char('/') + bom + QStringLiteral("top.txt"), "top"));
    QVERIFY(
        writeFile(src + QLatin1Char('/') + bom + QStringLiteral("dir/") + bom + QStringLiteral("inner.txt"), "inner"));
    const QMap<QString, QByteArray> expected = treeContent(src);
    QCOMPARE(expected.size(), 3);
    // QMap sorts by UTF-16, and U+FEFF is above every ASCII character. Between the two names
    // starting with it, "top.txt" sorts after "dir/...", so lastKey is the top-level file, whose
    // encoded name must begin with EF BB BF.
    QCOMPARE(QFile::encodeName(expected.lastKey()),
        QByteArray("\xEF\xBB\xBF"
                   "top.txt"));

    // Packed here, listed and unpacked by GNU tar.
    const QString here = tmp.filePath(QStringLiteral("here.tar.bz2"));
    // No root, so tar's listing and output tree line up with the keys of expected.
    const Job packed = packTree(src, QString(), here);
    QVERIFY2(packed.bOk, qPrintable(packed.error));
    const Run t = run(m_tar, { QStringLiteral("-tjf"), here });
    QCOMPARE(t.exitCode, 0);
    QStringList listed = QString::fromUtf8(t.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listed.sort();
    QCOMPARE(listed, QStringList(expected.keys()));
    const QString byTar = tmp.filePath(QStringLiteral("by-tar"));
    QVERIFY(QDir().mkpath(byTar));
    QCOMPARE(run(m_tar, { QStringLiteral("-xjf"), here, QStringLiteral("-C"), byTar }).exitCode, 0);
    QCOMPARE(treeContent(byTar), expected);

    // Packed by GNU tar with the names at the top of its archive, unpacked
    // here into a directory and into memory.
    const QString gnu = tmp.filePath(QStringLiteral("gnu.tar.bz2"));
    // tar runs inside src, so the three names are stored at the top of the archive, with no "src/"
    // before them.
    QVERIFY(gnuTar(m_tar, src, gnu,
        { QStringLiteral("plain.txt"), bom + QStringLiteral("top.txt"), bom + QStringLiteral("dir") }));
    const QString out = tmp.filePath(QStringLiteral("out"));
    const Job unpacked = unpackFile(gnu, out);
    QVERIFY2(unpacked.bOk, qPrintable(unpacked.error));
    QCOMPARE(treeContent(out), expected);
    const Job held = unpackFile(gnu, QString());
    QVERIFY2(held.bOk, qPrintable(held.error));
    QMap<QString, QByteArray> inMemory;
    for (const Compress::FileInformations& fi : held.files) {
        // Directory entries end in '/' and carry no data, so only files are compared.
        if (!fi.outputFileName.endsWith(QLatin1Char('/')))
            inMemory.insert(fi.outputFileName, fi.fileData);
    }
    QCOMPARE(inMemory, expected);
}

void tst_Interop::namesNotUtf8FromTar_data()
{
    // GNU tar stores names as their bytes. Read as text, one that is no valid
    // UTF-8 holds U+FFFD and names another file: two such files would go to
    // one name.
    QTest::addColumn<QByteArrayList>("files"); // below src, beside a.txt, which comes first
    QTest::addColumn<QString>("refused"); // the entry, escaped; empty: all unpack
    QTest::addColumn<bool>("bIntoDirectory");
    // 120 bytes plus the one invalid byte make 121, past the 100-byte name field, so the name goes
    // through GNU tar's long-name record.
    const QByteArray longName = QByteArray(120, 'l') + "\xE9";
    for (const bool bIntoDirectory : { true, false }) {
        const char* const where = bIntoDirectory ? "into a directory" : "into memory";
        QTest::addRow("two Latin-1 files, %s", where)
            << QByteArrayList { "\xE8", "\xE9" } << QStringLiteral("src/\\xE8") << bIntoDirectory;
        QTest::addRow("Latin-1 directory, %s", where)
            << QByteArrayList { "d\xE9/inside" } << QStringLiteral("src/d\\xE9/") << bIntoDirectory;
        QTest::addRow("long Latin-1 name, %s", where)
            << QByteArrayList { longName }
            << QStringLiteral("src/") + QString(120, QLatin1Char('l')) + QStringLiteral("\\xE9") << bIntoDirectory;
        QTest::addRow("guard: UTF-8 names, %s", where)
            << QByteArrayList { "caf\xC3\xA9", "\xE2\x82\xAC/x", "c\x01tl", ":colon" } << QString() << bIntoDirectory;
    }
}

void tst_Interop::namesNotUtf8FromTar()
{
    QFETCH(QByteArrayList, files);
    QFETCH(QString, refused);
    QFETCH(bool, bIntoDirectory);
    // The RawPaths helpers work on byte paths, so names that are not UTF-8 can be created and read
    // back.
    const RawPaths::TemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(RawPaths::writeFile(tmp.raw() + "/src/a.txt", "first"));
    for (const QByteArray& file : files)
        QVERIFY(RawPaths::writeFile(tmp.raw() + "/src/" + file, "content of " + file));
    const QString gnu = tmp.path() + QStringLiteral("/gnu.tar.bz2");
    // --sort=name fixes the order: a.txt, whose first byte 0x61 is below 0xE8, comes before every
    // test name, so "the entries before it" is well defined.
    QCOMPARE(
        run(m_tar, { QStringLiteral("--sort=name"), QStringLiteral("-cjf"), gnu, QStringLiteral("src") }, tmp.path())
            .exitCode,
        0);

    const QString out = tmp.path() + QStringLiteral("/out");
    const Job job = unpackFile(gnu, bIntoDirectory ? out : QString());
    if (refused.isEmpty()) {
        QVERIFY2(job.bOk, qPrintable(job.error));
        if (bIntoDirectory) {
            QCOMPARE(RawPaths::describe(RawPaths::tree(QFile::encodeName(out) + "/src")),
                RawPaths::describe(RawPaths::tree(tmp.raw() + "/src")));
        } else {
            // Directory entries get another '/'.
            QMap<QByteArray, QByteArray> expected { { "src//", QByteArray() } };
            const QMap<QByteArray, QByteArray> src = RawPaths::tree(tmp.raw() + "/src");
            for (auto it = src.cbegin(); it != src.cend(); ++it)
                expected.insert("src/" + it.key() + (it.key().endsWith('/') ? "/" : ""), it.value());
            QMap<QByteArray, QByteArray> got;
            for (const Compress::FileInformations& fi : job.files)
                got.insert(fi.outputFileName.toUtf8(), fi.fileData);
            QCOMPARE(RawPaths::describe(got), RawPaths::describe(expected));
        }
        return;
    }
    QVERIFY(!job.bOk);
    QCOMPARE(job.error, QStringLiteral("Entry name %1 is not valid UTF-8").arg(refused));
    // The entries before it stay; nothing of it, nothing after it.
    if (bIntoDirectory) {
        // Only the src directory and a.txt exist: nothing of the refused entry, and nothing after
        // it.
        QCOMPARE(RawPaths::describe(RawPaths::tree(QFile::encodeName(out))), QByteArray("src/: \nsrc/a.txt: first\n"));
    } else {
        QStringList names;
        for (const Compress::FileInformations& fi : job.files)
            names << fi.outputFileName;
        // In memory, the list stops at the same point, with the directory's doubled slash.
        QCOMPARE(names, (QStringList { "src//", "src/a.txt" }));
    }
}

// QTEST_GUILESS_MAIN runs the test with a QCoreApplication. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_Interop)
#include "tst_interop.moc"
