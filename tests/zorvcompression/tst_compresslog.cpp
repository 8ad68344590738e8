// Copyright (c) ZORV framework developers. All rights reserved.
//
// The controller's log lines reach the logger "zorvcompress": the root logger
// of this test process writes every level to a file in a temporary directory.
#include "zorvcomp_compress.h"

#include "ZORVLoggerBootstrap.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using ZORV::Compress;

class tst_CompressLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void failureAndAbortLines();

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

QTEST_GUILESS_MAIN(tst_CompressLog)
#include "tst_compresslog.moc"
