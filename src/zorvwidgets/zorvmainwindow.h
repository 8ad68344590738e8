// Copyright (c) ZORV framework developers. All rights reserved.
//
// The main-window base of the application programs: File and Help menus, the
// window icon and the link to the help browser (Qt Assistant).
#pragma once

#include "zorvwidgets_export.h"

#include <QMainWindow>
#include <QMap>
#include <QProcess>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;

namespace ZORV {
class IZORVLogger;
}

/// Base class of the programs' main windows.
///
/// The constructor builds the menu bar: "File" (a separator kept in
/// m_fileMenuSeparator, then Quit on Ctrl+Q) and "Help" (Help on F1, a
/// separator, About). Derived windows find the menus in m_menus under the
/// untranslated keys "File" and "Help" and put their File entries in front of
/// m_fileMenuSeparator.
///
/// Help: onInvokeHelp() starts Qt Assistant from Qt's binaries directory when
/// the window holds none, with the collection file
/// "<application dir>/../help/vorx/<translation ISO code>.qhc", remote control
/// enabled and LANG set to "<ISO code>.UTF-8" in the browser's environment
/// only, then sends it "activateIdentifier <help context>". Starting blocks for
/// up to 30 s. A failed start is logged at Error and the request is dropped; a
/// crash of the browser is logged at Warning; after any end of the browser the
/// next request starts a new one. What the browser prints is not kept: its
/// standard output is dropped and its error output goes to this process's
/// standard error. Logging goes to the logger "ZORVMainWindow".
///
/// The root logger must exist before a window is constructed: otherwise the
/// constructor throws ZORV::ZORVLogger::NotCreatedError. GUI thread only.
class ZORVWIDGETS_EXPORT ZORVMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit ZORVMainWindow(QWidget* parent = nullptr);
    /// A browser still running goes with the window (it is ended with its
    /// process object), and so does one released but not yet deleted; that
    /// end is not reported as a crash.
    ~ZORVMainWindow() override;

public Q_SLOTS:
    /// Shows the help identifier @p helpContext in the help browser, starting
    /// the browser first when none is held. The context is sent verbatim as
    /// one command, so it must not hold a NUL, a line break (LF or CR) or a
    /// ";", which the browser takes as the end of a command: such a context is
    /// refused with a Warning record naming it, and nothing is started or
    /// sent. Every request is logged at Debug as "onInvokeHelp <context>";
    /// in that record and in the Warning the context shows NUL, LF and CR as
    /// \0, \n, \r and a backslash as \\, so each record stays one line.
    /// Nothing reports whether the browser showed it.
    void onInvokeHelp(const QString& helpContext);
    /// Shows the help identifier "Index" (the Help entry and F1).
    void onHelpIndex();
    /// Connected to the held browser's QProcess::finished: releases it, so the
    /// next request starts a new browser. Called while the browser still runs,
    /// it releases it as well: the process object is disconnected from this
    /// slot and deleted later, which ends that browser without a record.
    void onHelpFinished(int exitCode, QProcess::ExitStatus exitStatus);
    /// Shows m_versionView when a derived window has set one.
    void onHelpAbout();

protected Q_SLOTS:
    /// Closes the window (Quit).
    void onExit();
    /// Clears m_versionView, then calls handleVersionViewDeleted(). Connect the
    /// version view's destruction to it.
    void onVersionViewDeleted();

protected:
    /// Called by onVersionViewDeleted() after m_versionView has been cleared.
    /// The base does nothing.
    virtual void handleVersionViewDeleted();

    /// The help browser held, a child of the window; null while none is held.
    QProcess* m_helpProcess;
    /// The logger "ZORVMainWindow"; owned by the logging library.
    ZORV::IZORVLogger& mLogger;
    /// The view About shows; set by derived windows, null by default.
    QWidget* m_versionView;
    QMenuBar* m_menuBar;
    /// The menus by their untranslated keys "File" and "Help".
    QMap<QString, QMenu*> m_menus;
    /// The first entry of the File menu, ahead of Quit.
    QAction* m_fileMenuSeparator;
};
