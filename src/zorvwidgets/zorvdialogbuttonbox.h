// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "zorvwidgets_export.h"

#include <QDialogButtonBox>

/// The button box of the product's dialogs: a QDialogButtonBox that emits
/// onHelp() when its Help button (QDialogButtonBox::Help) is pressed.
/// ZORVDialog connects that signal to its help request whenever it is shown.
class ZORVWIDGETS_EXPORT ZORVDialogButtonBox : public QDialogButtonBox
{
    Q_OBJECT

public:
    explicit ZORVDialogButtonBox(QWidget* parent = nullptr);
    explicit ZORVDialogButtonBox(QDialogButtonBox::StandardButtons buttons, QWidget* parent = nullptr);

Q_SIGNALS:
    /// The user asked for help.
    void onHelp();
};
