// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvdialog.h"
#include "zorvdialogbuttonbox.h"
#include "zorvtools_helpevent.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

#include <ctime>

namespace {

// Records the help events that reach the application object.
class HelpEventRecorder : public QObject
{
public:
    // Records only help events delivered to the application object, and returns false so the event
    // still reaches its normal handling.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == ZORVHelpEvent::helpEventId())
            contexts.append(static_cast<ZORVHelpEvent*>(event)->helpContext());
        return false;
    }
    // Cleared in init(), so each test and row sees only its own events.
    QStringList contexts;
};

// Reports a fixed size hint, independent of the widget's current size, for the centring tests.
class HintWidget : public QWidget
{
public:
    HintWidget(QSize hint, QWidget* parent)
        : QWidget(parent)
        , m_hint(hint)
    { }
    QSize sizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

// Answers the dialog's two texts in German, through Qt's own lookup.
class GermanDialogTexts : public QTranslator
{
public:
    // Claims to be non-empty although no translation file is loaded.
    bool isEmpty() const override { return false; }
    // Answers only the two ZORVDialog texts. Every other request gets a null QString, so Qt falls
    // back to the source text.
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "ZORVDialog") != 0)
            return QString();
        if (qstrcmp(sourceText, "(read only)") == 0)
            return QStringLiteral("(nur lesen)");
        if (qstrcmp(sourceText, "(locked by %1)") == 0)
            return QStringLiteral("(gesperrt von %1)");
        return QString();
    }
};

// Calls QWidget::windowTitle through a base reference, which returns the decorated title actually
// shown. ZORVDialog::windowTitle returns the plain base title (see the titles test).
QString shownTitle(const ZORVDialog& dialog)
{
    return static_cast<const QWidget&>(dialog).windowTitle();
}

// Sets WYX_PATH for one test and restores the previous state.
class EnvironmentValue
{
public:
    // Records whether the variable was set at all, so the destructor can tell "unset" apart from
    // "set to empty". name is kept as a pointer and must outlive the object; the tests pass string
    // literals.
    EnvironmentValue(const char* name, const QByteArray& value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        // A previously unset variable is removed again rather than left set to an empty value.
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

// The screenshot file names in @p directory, as "<stamp>[_<context>].png".
QStringList pngFiles(const QString& directory)
{
    // Lists every file, not only .png files, so a file written anywhere else in the directory
    // still changes the counts the tests compare.
    return QDir(directory).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// Checks that a name is digits, then the suffix taken literally, then ".png", and that the digits
// lie between before and after inclusive. For example, "123_Orders.Edit.png" with before 120 and
// after 125 passes; with an empty suffix only "123.png" would.
bool stampWithin(const QString& fileName, const QString& suffix, qint64 before, qint64 after)
{
    const QRegularExpression pattern(
        QStringLiteral("^(\\d+)") + QRegularExpression::escape(suffix) + QStringLiteral("\\.png$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return false;
    const qint64 stamp = match.captured(1).toLongLong();
    // Both bounds come from ::time() in whole seconds around the action, so an equal stamp is
    // accepted.
    return stamp >= before && stamp <= after;
}

} // namespace

// Help events are collected by m_recorder, which is installed on qApp for the whole run and
// emptied before each test.
class TestDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void titles_data();
    void titles();
    void translatedDecorations();
    void windowIcon();

    void helpKey_data();
    void helpKey();
    void helpButton();
    void helpButtonAddedAfterShow();

    void centring_data();
    void centring();
    void centringOverScreen();

    void screenshotKeys_data();
    void screenshotKeys();
    void screenshotNames_data();
    void screenshotNames();
    void screenshotShowsDialog();
    void screenshotBesideApplication_data();
    void screenshotBesideApplication();

private:
    HelpEventRecorder m_recorder;
};

void TestDialog::initTestCase()
{
    // Installed once on the application object, which is where the help events are delivered.
    qApp->installEventFilter(&m_recorder);
}

void TestDialog::cleanupTestCase()
{
    qApp->removeEventFilter(&m_recorder);
}

void TestDialog::init()
{
    // Runs before every test function and data row.
    m_recorder.contexts.clear();
}

// Each row applies its steps to a fresh dialog, then compares the shown title, the base title and
// the read-only flag.
void TestDialog::titles_data()
{
    // Steps: "title:<text>" calls setWindowTitle, "ro:<reason>" and "rw:<reason>"
    // call setDialogReadOnly(true / false, reason).
    QTest::addColumn<QStringList>("steps");
    // shown is the decorated QWidget title, and base is what ZORVDialog::windowTitle returns.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("readOnly");

    // Even a plain title gets " [*]" appended.
    QTest::newRow("plain") << QStringList { "title:Orders" } << "Orders [*]"
                           << "Orders" << false;
    QTest::newRow("read only") << QStringList { "ro:", "title:Orders" } << "Orders (read only) [*]"
                               << "Orders" << true;
    QTest::newRow("locked") << QStringList { "ro:user1", "title:Orders" } << "Orders (locked by user1) [*]"
                            << "Orders" << true;
    QTest::newRow("set read only after the title")
        << QStringList { "title:Orders", "ro:user1" } << "Orders (locked by user1) [*]"
        << "Orders" << true;
    // The first title is shown untrimmed, while the base is stored trimmed.
    QTest::newRow("blanks shown on first title") << QStringList { "title:  Orders  " } << "  Orders   [*]"
                                                 << "Orders" << false;
    // Once a decoration is added, the title is rebuilt from the trimmed base, so the blanks
    // vanish.
    QTest::newRow("blanks trimmed on refresh") << QStringList { "title:  Orders  ", "ro:" } << "Orders (read only) [*]"
                                               << "Orders" << true;
    // Without a title the base is empty, and the decoration still starts with its space.
    QTest::newRow("read only before any title") << QStringList { "ro:" } << " (read only) [*]" << QString() << true;
    QTest::newRow("locked before any title")
        << QStringList { "ro:user1" } << " (locked by user1) [*]" << QString() << true;
    // Leaving read-only mode removes the decoration, and the reason passed with it is not shown.
    QTest::newRow("leaving read only drops the reason")
        << QStringList { "title:Orders", "ro:user1", "rw:user2" } << "Orders [*]"
        << "Orders" << false;
    // Re-entering read-only mode without a reason shows "(read only)", not the earlier "user1".
    QTest::newRow("old reason not shown again")
        << QStringList { "title:Orders", "ro:user1", "rw:user2", "ro:" } << "Orders (read only) [*]"
        << "Orders" << true;
    QTest::newRow("new reason replaces old")
        << QStringList { "title:Orders", "ro:user1", "ro:user2" } << "Orders (locked by user2) [*]"
        << "Orders" << true;
    // An empty reason turns "locked by" back into plain "(read only)".
    QTest::newRow("empty reason unlocks")
        << QStringList { "title:Orders", "ro:user1", "ro:" } << "Orders (read only) [*]"
        << "Orders" << true;
    // The "%1" inside the reason appears literally and is not substituted again.
    QTest::newRow("reason shown literally")
        << QStringList { "title:Orders", "ro:50%1 done" } << "Orders (locked by 50%1 done) [*]"
        << "Orders" << true;
    // Setting a new title keeps the current decoration.
    QTest::newRow("new title keeps decoration")
        << QStringList { "title:Orders", "ro:user1", "title:Invoices" } << "Invoices (locked by user1) [*]"
        << "Invoices" << true;
}

void TestDialog::titles()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, shown);
    QFETCH(QString, base);
    QFETCH(bool, readOnly);

    ZORVDialog dialog;
    QCOMPARE(dialog.isDialogReadOnly(), false);
    // Steps run in order. section(':', 1) keeps everything after the first colon, colons included.
    for (const QString& step : std::as_const(steps)) {
        const QString argument = step.section(QLatin1Char(':'), 1);
        // Any step that is neither "title:" nor "ro:" is treated as "rw:".
        if (step.startsWith(QLatin1String("title:")))
            dialog.setWindowTitle(argument);
        else if (step.startsWith(QLatin1String("ro:")))
            dialog.setDialogReadOnly(true, argument);
        else
            dialog.setDialogReadOnly(false, argument);
    }
    QCOMPARE(shownTitle(dialog), shown);
    QCOMPARE(dialog.windowTitle(), base);
    QCOMPARE(dialog.isDialogReadOnly(), readOnly);
}

// Both titles are read while the German translator is installed and compared only after it has
// been removed again.
void TestDialog::translatedDecorations()
{
    GermanDialogTexts german;
    QVERIFY(qApp->installTranslator(&german));
    ZORVDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Orders"));
    // Without a reason the dialog shows the read-only decoration.
    dialog.setDialogReadOnly(true);
    const QString readOnly = shownTitle(dialog);
    dialog.setDialogReadOnly(true, QStringLiteral("user1"));
    const QString locked = shownTitle(dialog);
    qApp->removeTranslator(&german);

    QCOMPARE(readOnly, QStringLiteral("Orders (nur lesen) [*]"));
    QCOMPARE(locked, QStringLiteral("Orders (gesperrt von user1) [*]"));
}

void TestDialog::windowIcon()
{
    ZORVDialog dialog;
    // Both images are converted to ARGB32 so that pixels are compared, not storage formats.
    const QImage expected(QStringLiteral(":/icons/16x16/vwo_16x16.png"));
    QVERIFY(!expected.isNull());
    QCOMPARE(dialog.windowIcon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32),
        expected.convertToFormat(QImage::Format_ARGB32));
}

void TestDialog::helpKey_data()
{
    QTest::addColumn<QString>("helpContext");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    // F1 triggers help with any modifiers, Shift or Ctrl+Alt included.
    QTest::newRow("F1") << "Orders.Edit" << Qt::KeyboardModifiers();
    QTest::newRow("Shift+F1") << "Orders.Edit" << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Alt+F1") << "Orders.Edit" << (Qt::ControlModifier | Qt::AltModifier);
    // An empty context still sends one help event, carrying that empty context.
    QTest::newRow("empty context") << QString() << Qt::KeyboardModifiers();
}

void TestDialog::helpKey()
{
    QFETCH(QString, helpContext);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    ZORVDialog dialog;
    dialog.setHelpContext(helpContext);
    auto* edit = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(edit);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    edit->setFocus();

    // A focused child ignores F1, so the key reaches the dialog.
    QTest::keyClick(edit, Qt::Key_F1, modifiers);
    // Exactly one event reached the application, carrying the dialog's context.
    QCOMPARE(m_recorder.contexts, QStringList { helpContext });
    // Asking for help leaves the dialog open.
    QVERIFY(dialog.isVisible());
}

// The button box sits inside a child widget, not directly in the dialog, and its Help button must
// still reach the dialog.
void TestDialog::helpButton()
{
    ZORVDialog dialog;
    dialog.setHelpContext(QStringLiteral("Orders.Edit"));
    auto* inner = new QWidget(&dialog);
    auto* box = new ZORVDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, inner);
    (new QVBoxLayout(inner))->addWidget(box);
    (new QVBoxLayout(&dialog))->addWidget(inner);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // One click gives one event with the dialog's context.
    QTest::mouseClick(box->button(QDialogButtonBox::Help), Qt::LeftButton);
    QCOMPARE(m_recorder.contexts, QStringList { "Orders.Edit" });

    // Shown again: still one connection, so one event per click.
    dialog.hide();
    // Showing the dialog a second time must not add a second connection to the same button.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(box->button(QDialogButtonBox::Help), Qt::LeftButton);
    QCOMPARE(m_recorder.contexts, QStringList({ "Orders.Edit", "Orders.Edit" }));
}

// A button box added after the dialog is shown is ignored until the dialog is shown again.
void TestDialog::helpButtonAddedAfterShow()
{
    ZORVDialog dialog;
    dialog.setHelpContext(QStringLiteral("Late"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto* box = new ZORVDialogButtonBox(QDialogButtonBox::Help, &dialog);
    box->show();
    QTest::mouseClick(box->button(QDialogButtonBox::Help), Qt::LeftButton);
    // Before the next show the click produces no help event.
    QCOMPARE(m_recorder.contexts, QStringList());

    dialog.hide();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(box->button(QDialogButtonBox::Help), Qt::LeftButton);
    // After hiding and showing, the late box is connected and reports "Late".
    QCOMPARE(m_recorder.contexts, QStringList { "Late" });
}

// The expected position is the parent's top-left plus half its size, minus half the hint, each
// half truncated. For "odd parent": 100 + 801/2 - 300/2 = 100 + 400 - 150 = 350, and 50 + 601/2 -
// 200/2 = 50 + 300 - 100 = 250.
void TestDialog::centring_data()
{
    QTest::addColumn<QRect>("parentGeometry");
    QTest::addColumn<QSize>("hint");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("odd parent") << QRect(100, 50, 801, 601) << QSize(300, 200) << QPoint(350, 250);
    // Halves truncate separately: 400 - 150, not (800 - 301) / 2.
    QTest::newRow("odd hint") << QRect(100, 50, 800, 600) << QSize(301, 201) << QPoint(350, 250);
    // -1 / 2 truncates to 0, so the top-left lands on the parent's centre: 100 + 400 = 500 and 50
    // + 300 = 350.
    QTest::newRow("invalid hint") << QRect(100, 50, 801, 601) << QSize(-1, -1) << QPoint(500, 350);
    // Nothing is clamped: 0 + 100 - 150 = -50 and 0 + 50 - 150 = -100.
    QTest::newRow("hint larger than parent") << QRect(0, 0, 200, 100) << QSize(300, 300) << QPoint(-50, -100);
}

void TestDialog::centring()
{
    QFETCH(QRect, parentGeometry);
    QFETCH(QSize, hint);
    QFETCH(QPoint, expected);

    QWidget parent;
    parent.move(parentGeometry.topLeft());
    parent.resize(parentGeometry.size());
    HintWidget child(hint, &parent);
    child.resize(40, 30); // the current size must not count
    // Uses the child's sizeHint and its parent's geometry.
    ZORVDialog::centerWidget(&child);
    QCOMPARE(child.pos(), expected);

    // Called with null; the test only requires the call to return.
    ZORVDialog::centerWidget(nullptr);
}

void TestDialog::centringOverScreen()
{
    // A widget without a parent is centred over the primary screen by the same truncated halves,
    // 301/2 = 150 and 201/2 = 100.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    HintWidget window(QSize(301, 201), nullptr);
    ZORVDialog::centerWidget(&window);
    QCOMPARE(window.pos(), QPoint(screen.x() + screen.width() / 2 - 150, screen.y() + screen.height() / 2 - 100));
}

// Ctrl and Alt together are required; Shift may be added. Either of them alone, or P alone, saves
// nothing.
void TestDialog::screenshotKeys_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("saved");

    QTest::newRow("Ctrl+Alt+P") << (Qt::ControlModifier | Qt::AltModifier) << true;
    QTest::newRow("Ctrl+Alt+Shift+P") << (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier) << true;
    QTest::newRow("Ctrl+P") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("Alt+P") << Qt::KeyboardModifiers(Qt::AltModifier) << false;
    QTest::newRow("P") << Qt::KeyboardModifiers() << false;
}

void TestDialog::screenshotKeys()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, saved);

    // A fresh empty directory per row, so the file count says exactly what one key press wrote.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // WYX_PATH points the screenshot at the temporary directory and is restored when the row ends.
    EnvironmentValue wyx("WYX_PATH", QFile::encodeName(dir.path()));

    ZORVDialog dialog;
    dialog.setHelpContext(QStringLiteral("Orders.Edit"));
    dialog.resize(200, 120);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // The seconds before and after the key press bound the stamp in the file name.
    const qint64 before = ::time(nullptr);
    QTest::keyClick(&dialog, Qt::Key_P, modifiers);
    const qint64 after = ::time(nullptr);

    const QStringList files = pngFiles(dir.path());
    if (saved) {
        // A single file named with the stamp and "_" plus the help context.
        QCOMPARE(files.size(), 1);
        QVERIFY2(stampWithin(files.first(), QStringLiteral("_Orders.Edit"), before, after), qPrintable(files.first()));
    } else {
        QCOMPARE(files, QStringList());
    }
    // The P shortcut must not also send a help event.
    QVERIFY(m_recorder.contexts.isEmpty());
}

// suffix is the part after the stamp; '/' and NUL in a context become '_'.
void TestDialog::screenshotNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("helpContext");
    QTest::addColumn<QString>("suffix");
    // A directory "<stamp><trap>" made beforehand for each stamp the test may
    // see, where a context read as a path would lead the file.
    QTest::addColumn<QString>("trap");

    QTest::newRow("dialog with help context") << "context"
                                              << "Orders.Edit"
                                              << "_Orders.Edit" << QString();
    QTest::newRow("dialog without help context") << "dialog" << QString() << QString() << QString();
    QTest::newRow("plain widget") << "widget" << QString() << QString() << QString();
    QTest::newRow("context with a slash") << "context"
                                          << "Orders/Edit"
                                          << "_Orders_Edit" << QString();
    // If "../x" were used as a path, "<stamp>_../x.png" would resolve through a directory
    // "<stamp>_..". Making that directory lets such a write succeed, so the test would see it land
    // in the wrong place.
    QTest::newRow("context leading into a directory") << "context"
                                                      << "../x"
                                                      << "_.._x"
                                                      << "_..";
    // The "<stamp>_a" directory would let "a/../../b" climb out of shots/new; the assertion below
    // requires the file to stay inside it.
    QTest::newRow("context leading above the directory") << "context"
                                                         << "a/../../b"
                                                         << "_a_.._.._b"
                                                         << "_a";
    QTest::newRow("context with a leading slash") << "context"
                                                  << "/etc/x"
                                                  << "__etc_x" << QString();
    // The explicit length of 7 keeps the NUL inside the context.
    QTest::newRow("context with a NUL") << "context" << QString::fromUtf8("Ord\0ers", 7) << "_Ord_ers" << QString();
    // Plain names stay as they are, dots and backslashes included.
    QTest::newRow("context of two dots") << "context"
                                         << ".."
                                         << "_.." << QString();
    // Backslashes are kept, so only '/' and NUL are replaced.
    QTest::newRow("context with a backslash") << "context"
                                              << "a\\..\\b"
                                              << "_a\\..\\b" << QString();
}

// Writes one screenshot into a not-yet-existing directory and checks where the single file landed
// and how it was named.
void TestDialog::screenshotNames()
{
    QFETCH(QString, kind);
    QFETCH(QString, helpContext);
    QFETCH(QString, suffix);
    QFETCH(QString, trap);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A missing directory is made with its parents.
    const QString target = dir.filePath(QStringLiteral("shots/new"));
    EnvironmentValue wyx("WYX_PATH", QFile::encodeName(target));

    // "widget" is a plain QWidget, which has no help context; the other kinds are ZORVDialogs,
    // with or without one.
    std::unique_ptr<QWidget> widget;
    if (kind == QLatin1String("widget")) {
        widget = std::make_unique<QWidget>();
    } else {
        auto dialog = std::make_unique<ZORVDialog>();
        if (kind == QLatin1String("context"))
            dialog->setHelpContext(helpContext);
        widget = std::move(dialog);
    }
    widget->resize(160, 100);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));

    const qint64 before = ::time(nullptr);
    // A trap directory is made for every second in the 61-second window starting at before,
    // whichever stamp the screenshot receives.
    const int trapSeconds = 60;
    if (!trap.isEmpty()) {
        for (qint64 stamp = before; stamp <= before + trapSeconds; ++stamp)
            QVERIFY(QDir(target).mkpath(QString::number(stamp) + trap));
    }
    ZORVDialog::printWidget(widget.get());
    const qint64 after = ::time(nullptr);
    // Finishing inside the window guarantees that the stamp actually used had its trap directory.
    QVERIFY(after <= before + trapSeconds);

    // The one file written, wherever it went.
    QStringList files;
    // Searches every subdirectory, hidden files included, so a file that escaped shots/new is
    // still found.
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir.path()).relativeFilePath(it.next());
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.first().startsWith(QLatin1String("shots/new/")), qPrintable(files.first()));
    // mid(10) drops "shots/new/", which is 10 characters long.
    const QString name = files.first().mid(10);
    QVERIFY2(stampWithin(name, suffix, before, after), qPrintable(files.first()));
}

// Fills the dialog with one colour and checks that the saved image shows it.
void TestDialog::screenshotShowsDialog()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    EnvironmentValue wyx("WYX_PATH", QFile::encodeName(dir.path()));

    // Set as the window background with autofill, so the whole dialog paints in this colour.
    const QColor colour(200, 30, 40);
    ZORVDialog dialog;
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, colour);
    dialog.setPalette(palette);
    dialog.setAutoFillBackground(true);
    dialog.setHelpContext(QStringLiteral("Colour"));
    dialog.setFixedSize(240, 160);
    // Away from the top-left corner, where other programs' windows appear
    // when tests run side by side on one display.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Leaves 300 by 220 pixels to the bottom-right corner, room for the 240 by 160 dialog.
    dialog.move(screen.right() - 300, screen.bottom() - 220);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Wait until the dialog is really on the screen before grabbing it.
    QTRY_COMPARE(dialog.screen()
                     ->grabWindow(0, dialog.geometry().center().x(), dialog.geometry().center().y(), 1, 1)
                     .toImage()
                     .pixelColor(0, 0),
        colour);

    // The shortcut saves into the temporary directory set in WYX_PATH.
    QTest::keyClick(&dialog, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);

    const QStringList files = pngFiles(dir.path());
    QCOMPARE(files.size(), 1);
    const QString path = dir.filePath(files.first());
    // The format is read from the file's content, not from its name.
    QCOMPARE(QImageReader(path).format(), QByteArray("png"));
    const QImage image(path);
    // The image covers the frame geometry, not just the client area.
    QCOMPARE(image.size(), dialog.frameGeometry().size());
    // The centre pixel and the pixels 2 in from two opposite corners must all be the dialog
    // colour.
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), colour);
    QCOMPARE(image.pixelColor(2, 2), colour);
    QCOMPARE(image.pixelColor(image.width() - 3, image.height() - 3), colour);
}

// A WYX_PATH that is unset and one that is set but empty must both fall back to the same
// directory.
void TestDialog::screenshotBesideApplication_data()
{
    QTest::addColumn<bool>("setEmpty");

    QTest::newRow("WYX_PATH unset") << false;
    QTest::newRow("WYX_PATH empty") << true;
}

// Runs the screenshot helper as its own process from a copy, so the fallback directory beside the
// application can be inspected.
void TestDialog::screenshotBesideApplication()
{
    QFETCH(bool, setEmpty);

    // The helper is copied so that "<application dir>/../images" lies in a
    // temporary directory.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // With the helper in app/bin, "<application dir>/../images" resolves to app/images inside the
    // temporary directory.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("app/bin")));
    const QString helper = dir.filePath(QStringLiteral("app/bin/screenshot_helper"));
    QVERIFY(QFile::copy(QStringLiteral(ZORV_SCREENSHOT_HELPER), helper));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first, so an inherited value can never leak in; for the "empty" row it is then set
    // to an empty string.
    environment.remove(QStringLiteral("WYX_PATH"));
    if (setEmpty)
        environment.insert(QStringLiteral("WYX_PATH"), QString());
    QProcess process;
    process.setProcessEnvironment(environment);
    // The working directory is the temporary root, so a screenshot written relative to it would
    // not be in app/images and would fail the count.
    process.setWorkingDirectory(dir.path());
    const qint64 before = ::time(nullptr);
    process.start(helper, { QStringLiteral("Orders.Edit") });
    // Allows the helper up to 60 seconds to show, grab and save.
    QVERIFY(process.waitForFinished(60000));
    const qint64 after = ::time(nullptr);
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        process.readAllStandardError().constData());

    const QString images = dir.filePath(QStringLiteral("app/images"));
    const QStringList files = pngFiles(images);
    // Exactly one screenshot is in app/images, stamped within the run and named after the context.
    QCOMPARE(files.size(), 1);
    QVERIFY2(stampWithin(files.first(), QStringLiteral("_Orders.Edit"), before, after), qPrintable(files.first()));
    QVERIFY(!QImage(images + QLatin1Char('/') + files.first()).isNull());
    // Nothing besides the helper itself may be written into the application directory.
    QCOMPARE(pngFiles(dir.filePath(QStringLiteral("app/bin"))), QStringList { "screenshot_helper" });
}

QTEST_MAIN(TestDialog)
#include "tst_dialog.moc"
