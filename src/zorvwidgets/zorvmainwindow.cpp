// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvmainwindow.h"

#include "IZORVLogger.h"
#include "ZORVLoggerBootstrap.h"
#include "zorvtranslator.h"
#include "zorvwidgets_resources_p.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcessEnvironment>
#include <QTextStream>

namespace {

// The remote-control command is one line ended by a NUL, and the browser
// takes a ";" as the end of a command as well: a context holding a NUL, a line
// break or a ";" would end it early and let the rest reach the browser as a
// command of its own.
bool breaksCommandLine(const QString& helpContext)
{
    for (const QChar c : helpContext) {
        if (c == QChar(0) || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(';'))
            return true;
    }
    return false;
}

// The context as it goes into a log record: on one line, and readable back
// without doubt. NUL, LF and CR are written as \0, \n, \r, and a backslash is
// doubled, so that a context holding the two characters "\n" is not taken for
// one that held a line break.
QString escapedForLog(const QString& helpContext)
{
    QString shown;
    shown.reserve(helpContext.size());
    for (const QChar c : helpContext) {
        if (c == QChar(0))
            shown += QLatin1String("\\0");
        else if (c == QLatin1Char('\n'))
            shown += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            shown += QLatin1String("\\r");
        else if (c == QLatin1Char('\\'))
            shown += QLatin1String("\\\\");
        else
            shown += c;
    }
    return shown;
}

} // namespace

ZORVMainWindow::ZORVMainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags())
    , m_helpProcess(nullptr)
    , mLogger(ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger("ZORVMainWindow"))
    , m_versionView(nullptr)
    , m_menuBar(new QMenuBar(this))
    , m_fileMenuSeparator(nullptr)
{
    ZORV::initWidgetsResources();

    const auto addEntry = [this](QMenu* menu, const char* icon, const QString& text, const QString& shortcut,
                              void (ZORVMainWindow::*slot)()) {
        QAction* action = menu->addAction(QIcon(QString::fromLatin1(icon)), text);
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut, QKeySequence::NativeText));
        connect(action, &QAction::triggered, this, slot);
    };

    QMenu* fileMenu = m_menuBar->addMenu(tr("File"));
    m_menus.insert(QStringLiteral("File"), fileMenu);
    m_fileMenuSeparator = fileMenu->addSeparator();
    addEntry(fileMenu, ":/icons/16x16/application-exit.png", tr("Quit"), tr("Ctrl+q"), &ZORVMainWindow::onExit);

    QMenu* helpMenu = m_menuBar->addMenu(tr("Help"));
    m_menus.insert(QStringLiteral("Help"), helpMenu);
    addEntry(helpMenu, ":/icons/16x16/help-contents.png", tr("Help"), tr("F1"), &ZORVMainWindow::onHelpIndex);
    helpMenu->addSeparator();
    addEntry(helpMenu, ":/icons/16x16/help-about.png", tr("About"), QString(), &ZORVMainWindow::onHelpAbout);

    setWindowIcon(QIcon(QStringLiteral(":icons/16x16/vwo_16x16.png")));
    setMenuBar(m_menuBar);
}

ZORVMainWindow::~ZORVMainWindow()
{
    // The process objects among the children (the held browser, one released
    // but not yet deleted, any of a derived window) are destroyed later with
    // them and end their programs with a kill: by then this part of the
    // window is gone, so those ends must not reach it.
    const QList<QProcess*> processes = findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly);
    for (QProcess* process : processes)
        disconnect(process, nullptr, this, nullptr);
}

void ZORVMainWindow::onInvokeHelp(const QString& helpContext)
{
    ZORV_LOG_DEBUG(mLogger) << "onInvokeHelp " << escapedForLog(helpContext);

    if (breaksCommandLine(helpContext)) {
        ZORV_LOG_WARNING(mLogger) << "help context refused, it holds a NUL, a line break or a semicolon: \""
                                  << escapedForLog(helpContext) << "\"";
        return;
    }

    if (!m_helpProcess) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("LANG"), QString::fromLatin1(ZORV::translationLocale()) + QStringLiteral(".UTF-8"));

        m_helpProcess = new QProcess(this);
        m_helpProcess->setProcessEnvironment(environment);
        // Nobody reads what the browser prints, and a pipe would keep all of
        // it in this process: drop its output, pass its errors on.
        m_helpProcess->setStandardOutputFile(QProcess::nullDevice());
        m_helpProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);

        const QStringList arguments { QStringLiteral("-collectionFile"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/../help/vorx/")
                + QString::fromLatin1(ZORV::translationLocale()) + QStringLiteral(".qhc"),
            QStringLiteral("-enableRemoteControl") };
        ZORV_LOG_DEBUG(mLogger) << "Attempting to invoke help at URL: " << arguments.join(QLatin1Char(' '));

        m_helpProcess->start(QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/assistant"), arguments,
            QIODevice::ReadWrite);
        if (!m_helpProcess->waitForStarted(30000)) {
            ZORV_LOG_ERROR(mLogger) << "Could not start help browser (error: " << m_helpProcess->error() << " )";
            // Deleting the object also ends a browser that is still starting.
            delete m_helpProcess;
            m_helpProcess = nullptr;
            return;
        }
        connect(m_helpProcess, &QProcess::finished, this, &ZORVMainWindow::onHelpFinished);
    }

    // Assistant's remote control takes one command per line, ended by a NUL.
    QTextStream stream(m_helpProcess);
    stream << "activateIdentifier " << helpContext << QChar(0) << QChar(u'\n');
    stream.flush();
}

void ZORVMainWindow::onHelpIndex()
{
    onInvokeHelp(QStringLiteral("Index"));
}

void ZORVMainWindow::onHelpFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (exitStatus != QProcess::NormalExit) {
        ZORV_LOG_WARNING(mLogger) << "help browser exited with status " << exitStatus << " code " << exitCode << "!";
    }

    // Runs inside the process object's own finished signal: delete it later.
    // Called while the browser still runs, the deletion ends it; that end
    // belongs to no request any more and may come when another browser is
    // held or while the window is being destroyed, so it must not come here.
    if (m_helpProcess) {
        disconnect(m_helpProcess, &QProcess::finished, this, &ZORVMainWindow::onHelpFinished);
        m_helpProcess->deleteLater();
    }
    m_helpProcess = nullptr;
}

void ZORVMainWindow::onHelpAbout()
{
    if (m_versionView)
        m_versionView->show();
}

void ZORVMainWindow::onExit()
{
    close();
}

void ZORVMainWindow::onVersionViewDeleted()
{
    m_versionView = nullptr;
    handleVersionViewDeleted();
}

void ZORVMainWindow::handleVersionViewDeleted() { }
