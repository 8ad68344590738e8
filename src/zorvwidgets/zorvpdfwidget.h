// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "zorvwidgets_export.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace ZORV {

/// A widget that shows a PDF document (Qt PDF), page after page.
class ZORVWIDGETS_EXPORT PDFWidget : public QWidget
{
    Q_OBJECT

public:
    /// Works with a null parent once a QApplication exists.
    explicit PDFWidget(QWidget* parent);
    ~PDFWidget() override;

    /// Loads and shows @p fileName. On failure no document is shown and
    /// errorString() says why.
    bool load(const QString& fileName);
    /// The number of pages of the shown document; 0 when none is shown.
    int numPages() const;
    QString errorString() const;

private:
    class Private;
    std::unique_ptr<Private> const d;
};

} // namespace ZORV
