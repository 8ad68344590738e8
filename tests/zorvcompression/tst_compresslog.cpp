// Copyright (c) ZORV framework developers. All rights reserved.
//
// The controller's log lines reach the logger "zorvcompress": the root logger
// of this test process writes every level to a file in a temporary directory.
#include "archivehelpers.h"
#include "zorvcomp_compress.h"

#include "ZORVLoggerBootstrap.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <memory>

using ZORV::Compress;

class tst_CompressLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void failureAndAbortLines();
    void archiveInsideItsTree_data();
    void archiveInsideItsTree();

private:
    QByteArray logText() const;
    QTemporaryDir m_tmp;
};

void tst_CompressLog::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    const QString props = m_tmp.filePath(QStringLiteral("log.props"));
    QFile f(props);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("log4j.rootLogger=DEBUG, F\n"
            "log4j.appender.F=org.apache.log4j.FileAppender\n"
            "log4j.appender.F.File="
        + QFile::encodeName(m_tmp.filePath(QStringLiteral("out.log")))
        + "\n"
          "log4j.appender.F.layout=org.apache.log4j.PatternLayout\n"
          "log4j.appender.F.layout.ConversionPattern=%p %c %m%n\n");
    f.close();
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(props, false, QString(), true);
}

QByteArray tst_CompressLog::logText() const
{
    QFile f(m_tmp.filePath(QStringLiteral("out.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void tst_CompressLog::failureAndAbortLines()
{
    Compress c;
    c.compress(nullptr, QString(), {}, {}, QString());
    QVERIFY(!c.waitForFinished());
    c.abort();
    const QByteArray log = logText();
    for (const char* line : { "DEBUG zorvcompress c_tor\n", "DEBUG zorvcompress compress #2\n",
             "DEBUG zorvcompress reset\n", "ERROR zorvcompress compress failed: Device is not writeable\n",
             "DEBUG zorvcompress invalidatePointersOnScopeLeave #1\n", "ERROR zorvcompress success? 0\n",
             "ERROR zorvcompress success details: success m_future.isFinished() = 1 !m_future.isCanceled() = 1 "
             "m_success = 0\n",
             "DEBUG zorvcompress ABORT\n" })
        QVERIFY2(log.contains(line), line);
    // No layer was registered, so abort() told none.
    QVERIFY(!log.contains("aborting tar"));
    QVERIFY(!log.contains("aborting bzip"));
}

void tst_CompressLog::archiveInsideItsTree_data()
{
    QTest::addColumn<QString>("device"); // file, temporary, save
    QTest::addColumn<QString>("archive"); // below the temporary directory; a QTemporaryFile's template
    QTest::addColumn<QString>("link"); // below src: a symbolic link to the archive; may be empty
    QTest::newRow("file-in-the-tree") << "file"
                                      << "src/archive.tar.bz2" << QString();
    QTest::newRow("file-in-a-subdirectory") << "file"
                                            << "src/sub/archive.tar.bz2" << QString();
    QTest::newRow("temporary-file") << "temporary"
                                    << "src/archive-XXXXXX.tar.bz2" << QString();
    // Written to a file without a name where the file system allows, else to
    // a temporary file beside the final one.
    QTest::newRow("save-file") << "save"
                               << "src/saved.tar.bz2" << QString();
    QTest::newRow("link-in-the-tree-to-the-archive") << "file"
                                                     << "archive.tar.bz2"
                                                     << "link.tar.bz2";
    QTest::newRow("outside-control") << "file"
                                     << "archive.tar.bz2" << QString();
}

void tst_CompressLog::archiveInsideItsTree()
{
    QFETCH(QString, device);
    QFETCH(QString, archive);
    QFETCH(QString, link);
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    if (tar.isEmpty())
        QSKIP("GNU tar is needed");
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    QVERIFY(ArchiveTest::writeFile(src + QStringLiteral("/a.txt"), "a"));
    QVERIFY(ArchiveTest::writeFile(src + QStringLiteral("/sub/b.txt"), "b"));
    QString archivePath = tmp.filePath(archive);
    std::unique_ptr<QFileDevice> file;
    if (device == QLatin1String("temporary")) {
        auto temporary = std::make_unique<QTemporaryFile>(archivePath);
        QVERIFY(temporary->open());
        archivePath = temporary->fileName();
        file = std::move(temporary);
    } else if (device == QLatin1String("save")) {
        file = std::make_unique<QSaveFile>(archivePath);
    } else {
        file = std::make_unique<QFile>(archivePath);
    }
    QVERIFY(file->isOpen() || file->open(QIODevice::WriteOnly));
    // The name in the tree at which the archive's file is listed, if any.
    QString leftOut;
    if (!link.isEmpty()) {
        leftOut = src + QLatin1Char('/') + link;
        QVERIFY(QFile::link(archivePath, leftOut));
    } else if (device == QLatin1String("save")) {
        const QStringList names = QDir(src).entryList(QDir::Files);
        if (names.size() > 1)
            leftOut = src + QLatin1Char('/') + names.last();
    } else if (archivePath.startsWith(src + QLatin1Char('/'))) {
        leftOut = archivePath;
    }

    const qsizetype logBefore = logText().size();
    Compress c;
    c.compress(file.get(), src, QString());
    QVERIFY2(c.waitForFinished(), qPrintable(c.lastError()));
    if (auto* save = qobject_cast<QSaveFile*>(file.get()))
        QVERIFY(save->commit());
    else
        QVERIFY(file->flush());

    QProcess list;
    list.start(tar, { QStringLiteral("-tjf"), archivePath });
    QVERIFY(list.waitForFinished(60000));
    QCOMPARE(list.readAllStandardError(), QByteArray());
    QCOMPARE(list.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList { "a.txt", "sub/b.txt" }));
    const QByteArray log = logText().mid(logBefore);
    const QByteArray record = "WARN zorvcompress File " + QFile::encodeName(leftOut) + " is the archive; not packed\n";
    if (leftOut.isEmpty())
        QVERIFY(!log.contains("is the archive"));
    else
        QVERIFY2(log.contains(record), log.constData());
}

QTEST_GUILESS_MAIN(tst_CompressLog)
#include "tst_compresslog.moc"
