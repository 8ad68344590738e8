// Copyright (c) ZORV framework developers. All rights reserved.
//
// The dialog base of the application programs: help context, read-only and
// lock decorations of the title, centring and screenshots.
#pragma once

#include "zorvwidgets_export.h"

#include <QDialog>
#include <QString>

class QKeyEvent;
class QShowEvent;

/// Base class of the programs' dialogs.
///
/// Help: F1, or the Help button of the dialog's ZORVDialogButtonBox, sends a
/// ZORVHelpEvent with the help context to the application object
/// (synchronously); the application decides what to show.
///
/// Title: setWindowTitle() keeps the base title (trimmed; windowTitle()
/// returns it) and shows it decorated: " (read only)" or " (locked by
/// <reason>)" while read-only, and always " [*]", Qt's placeholder for the
/// modified mark. Both hide QWidget's functions of the same names, so only
/// calls made on a ZORVDialog reach them.
///
/// Ctrl+Alt+P saves a screenshot of the screen area under the dialog (see
/// printWidget()). The dialog writes no log. GUI thread only.
class ZORVWIDGETS_EXPORT ZORVDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZORVDialog(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    /// The help identifier sent with help requests and put into screenshot
    /// file names.
    void setHelpContext(const QString& helpContext);

    /// Stores @p title trimmed and shows it (untrimmed) with the decorations.
    void setWindowTitle(const QString& title);
    /// The trimmed base title, without decorations.
    QString windowTitle() const;

    /// Switches the read-only state. @p reason names who or what holds the lock;
    /// it is kept only while read-only. Redecorates the stored base title.
    void setDialogReadOnly(bool bReadOnly, const QString& reason = QString());
    bool isDialogReadOnly() const;

    /// Moves @p widgetToCenter so that its size hint is centred over its parent
    /// widget, or over the primary screen when it has none. Null, or no parent
    /// and no screen: nothing.
    static void centerWidget(QWidget* widgetToCenter);
    /// Saves a PNG of the screen area under the frame of @p widgetToPrint (not
    /// null) to "<dir>/<seconds since the epoch>[_<help context>].png", where
    /// <dir> is $WYX_PATH, or "<application dir>/../images" when that is unset
    /// or empty; the directory is created when missing. The help context is
    /// that of a ZORVDialog, when it has one. A file that cannot be written is
    /// dropped silently, and so is the screenshot when there is no screen; a
    /// screenshot in the same second with the same name replaces the earlier
    /// one. Every screenshot lands in <dir> itself: a "/" or a NUL in the help
    /// context is written as "_" in the file name ("a/../b" gives
    /// "<seconds>_a_.._b.png"); other contexts go into it unchanged.
    static void printWidget(QWidget* widgetToPrint);

protected:
    void centerWidget();
    void printWidget();

protected Q_SLOTS:
    /// Sends a help event with the help context, empty or not.
    void onInvokeHelp();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QString m_helpContext;
    bool m_bReadOnly;
    QString m_reason;
    QString m_title;
};
