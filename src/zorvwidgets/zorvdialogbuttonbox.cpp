// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvdialogbuttonbox.h"

ZORVDialogButtonBox::ZORVDialogButtonBox(QWidget* parent)
    : QDialogButtonBox(parent)
{
    // Forwards helpRequested as onHelp, the signal ZORVDialog::showEvent() connects to its help
    // request.
    connect(this, &QDialogButtonBox::helpRequested, this, &ZORVDialogButtonBox::onHelp);
}

ZORVDialogButtonBox::ZORVDialogButtonBox(QDialogButtonBox::StandardButtons buttons, QWidget* parent)
    : QDialogButtonBox(buttons, parent)
{
    // The same forwarding for boxes built with standard buttons.
    connect(this, &QDialogButtonBox::helpRequested, this, &ZORVDialogButtonBox::onHelp);
}
