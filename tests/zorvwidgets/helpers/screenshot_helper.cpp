// Copyright (c) ZORV framework developers. All rights reserved.
//
// Shows a ZORVDialog with the help context given as the argument and saves
// one screenshot of it; for tst_dialog, which checks where the file lands.
#include "zorvdialog.h"
#include "zorvdialogbuttonbox.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    ZORVDialog dialog;
    dialog.setHelpContext(QString::fromLocal8Bit(argv[1]));
    dialog.setWindowTitle(QStringLiteral("Orders"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Order number:"), &dialog));
    layout->addWidget(new QLineEdit(QStringLiteral("4711"), &dialog));
    layout->addWidget(
        new ZORVDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, &dialog));
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return 3;
    // Paint now and let the X server catch up, so the grab sees the dialog.
    dialog.repaint();
    QGuiApplication::sync();
    ZORVDialog::printWidget(&dialog);
    return 0;
}
