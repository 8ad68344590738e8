// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvdialog.h"

#include "zorvdialogbuttonbox.h"
#include "zorvtools_helpevent.h"
#include "zorvwidgets_resources_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>

#include <ctime>

// Registers the library's icons first, so that the window icon below can be loaded from the
// resource path.
ZORVDialog::ZORVDialog(QWidget* parent, Qt::WindowFlags f)
    : QDialog(parent, f)
    , m_bReadOnly(false)
{
    ZORV::initWidgetsResources();
    setWindowIcon(QIcon(QStringLiteral(":icons/16x16/vwo_16x16.png")));
}

void ZORVDialog::setHelpContext(const QString& helpContext)
{
    m_helpContext = helpContext;
}

void ZORVDialog::setWindowTitle(const QString& title)
{
    // Only the trimmed copy is kept for windowTitle(), while the caller's text is shown untrimmed;
    // setDialogReadOnly() passes the trimmed copy back, so surrounding spaces vanish from the
    // shown title after a read-only switch.
    m_title = title.trimmed();

    QString shown = title;
    // For example, the title "Orders" shows as "Orders (locked by R) [*]" when read-only with
    // reason R, as "Orders (read only) [*]" when read-only with no reason, and as "Orders [*]"
    // otherwise.
    if (m_bReadOnly) {
        if (!m_reason.isEmpty())
            shown += QLatin1Char(' ') + tr("(locked by %1)").arg(m_reason);
        else
            shown += QLatin1Char(' ') + tr("(read only)");
    }
    // Qt shows the modified mark in place of "[*]" while windowModified is set; without the
    // placeholder setWindowModified() would show nothing.
    shown += QStringLiteral(" [*]");
    // The base class is named explicitly because this function hides it; an unqualified call would
    // recurse and decorate again.
    QWidget::setWindowTitle(shown);
}

QString ZORVDialog::windowTitle() const
{
    return m_title;
}

void ZORVDialog::setDialogReadOnly(bool bReadOnly, const QString& reason)
{
    m_bReadOnly = bReadOnly;
    // The reason is cleared when leaving read-only, so a later read-only call without a reason
    // shows "(read only)" rather than a stale lock holder.
    if (bReadOnly && !reason.isEmpty())
        m_reason = reason;
    else
        m_reason.clear();
    setWindowTitle(windowTitle());
}

bool ZORVDialog::isDialogReadOnly() const
{
    return m_bReadOnly;
}

void ZORVDialog::centerWidget(QWidget* widgetToCenter)
{
    if (!widgetToCenter)
        return;

    QPoint origin;
    QSize size;
    // For example, a parent at (100, 50) of size 800x600 and a hint of 301x200 give x = 100 + 400
    // - 150 = 350 and y = 50 + 300 - 100 = 250.
    if (QWidget* parent = widgetToCenter->parentWidget()) {
        origin = parent->pos();
        size = parent->size();
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        origin = screen->geometry().topLeft();
        size = screen->geometry().size();
    }

    // Each half truncates on its own, as integer division does.
    const QSize hint = widgetToCenter->sizeHint();
    widgetToCenter->move(
        origin.x() + size.width() / 2 - hint.width() / 2, origin.y() + size.height() / 2 - hint.height() / 2);
}

void ZORVDialog::printWidget(QWidget* widgetToPrint)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame geometry includes the window decorations, so the title bar is in the picture.
    const QRect area = widgetToPrint->frameGeometry();
    // Window id 0 grabs from the whole screen, so anything overlapping the dialog is captured too.
    const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());

    const QByteArray wyxPath = qgetenv("WYX_PATH");
    const QString directory = !wyxPath.isEmpty()
        ? QString::fromLocal8Bit(wyxPath)
        : QCoreApplication::applicationDirPath() + QStringLiteral("/../images");

    QString fileName = directory + QLatin1Char('/') + QString::number(static_cast<qint64>(::time(nullptr)));
    // Null for widgets that are not a ZORVDialog, so only those get a context suffix.
    const ZORVDialog* dialog = qobject_cast<const ZORVDialog*>(widgetToPrint);
    if (dialog && !dialog->m_helpContext.isEmpty()) {
        // A "/" would lead the file into a subdirectory or, with "..", above
        // the directory; a NUL would end the name early.
        QString context = dialog->m_helpContext;
        context.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
        fileName += QLatin1Char('_') + context;
    }
    fileName += QStringLiteral(".png");

    // A screenshot that cannot be written is dropped without notice.
    if (!QDir(directory).exists())
        QDir().mkpath(directory);
    picture.save(fileName, "PNG");
}

void ZORVDialog::centerWidget()
{
    centerWidget(this);
}

void ZORVDialog::printWidget()
{
    printWidget(this);
}

void ZORVDialog::onInvokeHelp()
{
    ZORVHelpEvent::sendHelpEvent(m_helpContext);
}

void ZORVDialog::showEvent(QShowEvent* e)
{
    // Connected at every show, so a box added later is picked up; the unique
    // connection keeps it to one.
    if (auto* buttonBox = findChild<ZORVDialogButtonBox*>(QString(), Qt::FindChildrenRecursively))
        connect(buttonBox, &ZORVDialogButtonBox::onHelp, this, &ZORVDialog::onInvokeHelp, Qt::UniqueConnection);
    QDialog::showEvent(e);
}

void ZORVDialog::keyPressEvent(QKeyEvent* e)
{
    // The event is not consumed: it still reaches QDialog below, as does Ctrl+Alt+P.
    if (e->key() == Qt::Key_F1)
        onInvokeHelp();
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    // The mask only requires Ctrl and Alt, so Ctrl+Alt+Shift+P also takes a screenshot.
    if (e->key() == Qt::Key_P && (e->modifiers() & ctrlAlt) == ctrlAlt)
        printWidget();
    QDialog::keyPressEvent(e);
}
