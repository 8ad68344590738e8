// Copyright (c) ZORV framework developers. All rights reserved.
//
// The PDF view widget, and the check program zorvpdfwidgetcheck run with Qt
// Test's command-line options.
#include "zorvpdfwidget.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Draws "Page n" on each page and starts a new page before every page after the first; for pages =
// 3 that is page 1, newPage, page 2, newPage, page 3. The result of painter.end() is returned, so
// a file that cannot be finished fails the fixture.
bool writePdf(const QString& fileName, int pages)
{
    QPdfWriter writer(fileName);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !writer.newPage())
            return false;
        painter.drawText(100, 100, QStringLiteral("Page %1").arg(page + 1));
    }
    return painter.end();
}

} // namespace

class TestPdfWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pageCount_data();
    void pageCount();
    void failedLoadShowsNothing();
    void checkProgram_data();
    void checkProgram();

private:
    // Holds the fixture PDFs for the whole test case; QTemporaryDir removes the directory when the
    // test object is destroyed.
    QTemporaryDir m_dir;
};

void TestPdfWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writePdf(m_dir.filePath(QStringLiteral("one.pdf")), 1));
    // The 3-page file lets pageCount tell a real count from a default of 1.
    QVERIFY(writePdf(m_dir.filePath(QStringLiteral("three.pdf")), 3));
    // A plain text file named .pdf, so rejection must come from the content, not the name.
    QFile text(m_dir.filePath(QStringLiteral("text.pdf")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a PDF document\n");
}

void TestPdfWidget::pageCount_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("pages");

    // With an empty file name load is skipped, checking that a fresh widget reports 0 pages;
    // missing.pdf is never created.
    QTest::newRow("no document") << QString() << false << 0;
    QTest::newRow("one page") << "one.pdf" << true << 1;
    QTest::newRow("three pages") << "three.pdf" << true << 3;
    QTest::newRow("not a PDF") << "text.pdf" << false << 0;
    QTest::newRow("missing file") << "missing.pdf" << false << 0;
}

void TestPdfWidget::pageCount()
{
    QFETCH(QString, file);
    QFETCH(bool, loaded);
    QFETCH(int, pages);

    ZORV::PDFWidget widget(nullptr);
    if (!file.isEmpty()) {
        QCOMPARE(widget.load(m_dir.filePath(file)), loaded);
        // errorString must be empty exactly when load succeeded.
        QCOMPARE(widget.errorString().isEmpty(), loaded);
    }
    QCOMPARE(widget.numPages(), pages);
}

// A failed load after a good one must drop to 0 pages rather than keep the earlier 3, and a later
// good load must recover.
void TestPdfWidget::failedLoadShowsNothing()
{
    ZORV::PDFWidget widget(nullptr);
    QVERIFY(widget.load(m_dir.filePath(QStringLiteral("three.pdf"))));
    QCOMPARE(widget.numPages(), 3);
    QVERIFY(!widget.load(m_dir.filePath(QStringLiteral("text.pdf"))));
    QCOMPARE(widget.numPages(), 0);
    QVERIFY(widget.load(m_dir.filePath(QStringLiteral("one.pdf"))));
    QCOMPARE(widget.numPages(), 1);
}

void TestPdfWidget::checkProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all") << QStringList() << 0 << "PASS   : TestPDFWidget::testConstruct()";
    QTest::newRow("one function") << QStringList { "testConstruct" } << 0 << "PASS   : TestPDFWidget::testConstruct()";
    QTest::newRow("verbose") << QStringList { "-v2", "testConstruct" } << 0 << "QVERIFY(w.numPages() >= 0)";
    QTest::newRow("list functions") << QStringList { "-functions" } << 0 << "testConstruct()";
    // "-o -,xml" sends XML output to stdout, where it is read back.
    QTest::newRow("xml output") << QStringList { "-o", "-,xml" } << 0 << "<TestFunction name=\"testConstruct\">";
    QTest::newRow("unknown function") << QStringList { "noSuchTest" } << 1 << "Unknown test function";
}

void TestPdfWidget::checkProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);

    QProcess check;
    // Merged channels let the expected text match whether the program prints it to stdout or
    // stderr.
    check.setProcessChannelMode(QProcess::MergedChannels);
    // ZORV_PDFWIDGETCHECK is used inside QStringLiteral, so it must expand to a string literal
    // holding the program path.
    check.start(QStringLiteral(ZORV_PDFWIDGETCHECK), arguments);
    // Allows up to 60000 ms (one minute) for the program to finish.
    QVERIFY(check.waitForFinished(60000));
    const QString output = QString::fromUtf8(check.readAll());
    QCOMPARE(check.exitStatus(), QProcess::NormalExit);
    // On failure the whole output is printed, showing what the program wrote instead.
    QVERIFY2(output.contains(expected), qPrintable(output));
    QCOMPARE(check.exitCode(), exitCode);
}

QTEST_MAIN(TestPdfWidget)
#include "tst_pdfwidget.moc"
