// Copyright (c) ZORV framework developers. All rights reserved.
//
// Checks the PDF view widget: one made without a parent reports a page count
// that is not negative. Takes Qt Test's command-line options.
#include "zorvpdfwidget.h"

#include <QObject>
#include <QTest>

class TestPDFWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { }
    void testConstruct()
    {
        ZORV::PDFWidget w(nullptr);
        QVERIFY(w.numPages() >= 0);
    }
    void cleanupTestCase() { }
};

QTEST_MAIN(TestPDFWidget)
#include "zorvpdfwidgetcheck.moc"
