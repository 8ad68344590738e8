// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvpdfwidget.h"

#include <QMetaEnum>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

namespace ZORV {

class PDFWidget::Private
{
public:
    // Both objects are QObject children of the widget, so Qt deletes them with it; Private only
    // holds the pointers.
    explicit Private(PDFWidget* q)
        : document(new QPdfDocument(q))
        , view(new QPdfView(q))
    { }

    QPdfDocument* document;
    QPdfView* view;
    QString errorString;
};

PDFWidget::PDFWidget(QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<Private>(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);
    d->view->setPageMode(QPdfView::PageMode::MultiPage);
    d->view->setDocument(d->document);
}

PDFWidget::~PDFWidget() = default;

bool PDFWidget::load(const QString& fileName)
{
    // A successful load clears any error text left from an earlier failure.
    const QPdfDocument::Error error = d->document->load(fileName);
    if (error == QPdfDocument::Error::None) {
        d->errorString.clear();
        return true;
    }
    // Closing after a failed load leaves the view empty and makes numPages() return 0.
    d->document->close();
    // The error text is the enum key name, such as "FileNotFound", taken from QPdfDocument::Error.
    d->errorString = QString::fromLatin1(QMetaEnum::fromType<QPdfDocument::Error>().valueToKey(int(error)));
    return false;
}

int PDFWidget::numPages() const
{
    // Qt PDF counts the pages of a loaded document only.
    return d->document->status() == QPdfDocument::Status::Ready ? d->document->pageCount() : 0;
}

QString PDFWidget::errorString() const
{
    return d->errorString;
}

} // namespace ZORV
