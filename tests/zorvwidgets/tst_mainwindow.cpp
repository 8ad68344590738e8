// Copyright (c) ZORV framework developers. All rights reserved.
//
// The menu frame of ZORVMainWindow. The help browser is exercised in
// tst_helpbrowser.
#include "ZORVLoggerBootstrap.h"
#include "zorvmainwindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTranslator>

namespace {

// TestWindow re-exports protected members of ZORVMainWindow so the tests can inspect the menu bar,
// menus, File separator, help process and version view directly, and it records how the
// version-view deletion hook is called.
class TestWindow : public ZORVMainWindow
{
public:
    using ZORVMainWindow::m_fileMenuSeparator;
    using ZORVMainWindow::m_helpProcess;
    using ZORVMainWindow::m_menuBar;
    using ZORVMainWindow::m_menus;
    using ZORVMainWindow::m_versionView;

    // Stores the view and connects its destroyed signal to the base slot onVersionViewDeleted;
    // versionViewDeleted below expects that slot to clear m_versionView and then call
    // handleVersionViewDeleted once.
    void setVersionView(QWidget* view)
    {
        m_versionView = view;
        connect(view, &QObject::destroyed, this, &TestWindow::onVersionViewDeleted);
    }

    // Counts calls to handleVersionViewDeleted; versionViewDeleted expects exactly 1 for one
    // deleted view.
    int hookCalls = 0;
    // Holds whether m_versionView was already null when the hook ran, which lets the test check
    // the order of clearing and hook.
    bool viewClearedBeforeHook = false;

protected:
    // Captures the state at hook time instead of asserting here, so a wrong order shows up as a
    // failed comparison in the test body.
    void handleVersionViewDeleted() override
    {
        ++hookCalls;
        viewClearedBeforeHook = (m_versionView == nullptr);
    }
};

// German texts for the window, answered through Qt's own lookup.
class GermanWindowTexts : public QTranslator
{
public:
    // No .qm file is loaded into this translator, so isEmpty is overridden to report it as holding
    // texts.
    bool isEmpty() const override { return false; }
    // Answers only for the ZORVMainWindow context; any other context, or a source text missing
    // from the table, yields a null QString, so Qt's lookup falls back to the untranslated text.
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "ZORVMainWindow") != 0)
            return QString();
        // The keys include the shortcut texts, so the translated row expects different keys
        // (Ctrl+B, F2), not just different labels; built once on first call.
        static const QHash<QByteArray, QString> texts { { "File", QStringLiteral("Datei") },
            { "Quit", QStringLiteral("Beenden") }, { "Ctrl+q", QStringLiteral("Ctrl+B") },
            { "Help", QStringLiteral("Hilfe") }, { "F1", QStringLiteral("F2") }, { "About", QStringLiteral("Über") } };
        return texts.value(sourceText);
    }
};

// Renders the icon at 16x16 and converts to ARGB32 so it can be compared pixel for pixel with
// resourceImage in the same format.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A path that is not in the resources gives a null image.
QImage resourceImage(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void menus_data();
    void menus();
    void menuKeysUntranslated();
    void windowIcon();
    void fileEntriesBeforeSeparator();
    void quitClosesWindow();
    void aboutShowsVersionView();
    void versionViewDeleted();
};

// Sets up the root logger once, before any test function creates a window.
void TestMainWindow::initTestCase()
{
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);
}

// Each row lists the menu bar titles and the File and Help entries expected with or without the
// German translator installed while the window is built.
void TestMainWindow::menus_data()
{
    QTest::addColumn<bool>("german");
    QTest::addColumn<QStringList>("menuTitles");
    QTest::addColumn<QStringList>("fileEntries");
    QTest::addColumn<QStringList>("helpEntries");

    // Entries as "text|shortcut|icon resource"; "-" is a separator.
    QTest::newRow("untranslated") << false << QStringList { "File", "Help" }
                                  << QStringList { "-", "Quit|Ctrl+Q|:/icons/16x16/application-exit.png" }
                                  << QStringList { "Help|F1|:/icons/16x16/help-contents.png", "-",
                                         "About||:/icons/16x16/help-about.png" };
    // The table turns F1 into F2 and Ctrl+q into Ctrl+B, so this row also checks that shortcuts
    // pass through translation.
    QTest::newRow("translated") << true << QStringList { "Datei", "Hilfe" }
                                << QStringList { "-", "Beenden|Ctrl+B|:/icons/16x16/application-exit.png" }
                                << QStringList { "Hilfe|F2|:/icons/16x16/help-contents.png", "-",
                                       "Über||:/icons/16x16/help-about.png" };
}

void TestMainWindow::menus()
{
    QFETCH(bool, german);
    QFETCH(QStringList, menuTitles);
    QFETCH(QStringList, fileEntries);
    QFETCH(QStringList, helpEntries);

    GermanWindowTexts translator;
    // The translator is present only while the window is constructed; removing it right after
    // checks that the texts set in the constructor stay in German.
    if (german)
        QVERIFY(qApp->installTranslator(&translator));
    TestWindow window;
    if (german)
        qApp->removeTranslator(&translator);

    QCOMPARE(window.menuBar(), window.m_menuBar);
    // The map keys stay English in both rows, even when the titles are German.
    QCOMPARE(window.m_menus.keys(), QStringList({ "File", "Help" }));
    QStringList titles;
    const QList<QAction*> barActions = window.m_menuBar->actions();
    for (QAction* action : barActions)
        titles << action->text();
    QCOMPARE(titles, menuTitles);
    QCOMPARE(barActions.at(0)->menu(), window.m_menus.value("File"));
    QCOMPARE(barActions.at(1)->menu(), window.m_menus.value("Help"));

    // Splits each entry on '|'; for example "About||:/icons/16x16/help-about.png" gives ["About",
    // "", path], so About must have an empty shortcut and that icon.
    const auto check = [](QMenu* menu, const QStringList& expected) {
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), expected.size());
        for (int i = 0; i < actions.size(); ++i) {
            QAction* action = actions.at(i);
            if (expected.at(i) == QLatin1String("-")) {
                QVERIFY(action->isSeparator());
                continue;
            }
            const QStringList parts = expected.at(i).split(QLatin1Char('|'));
            QCOMPARE(action->text(), parts.at(0));
            QCOMPARE(action->shortcut(), QKeySequence(parts.at(1)));
            QCOMPARE(iconImage(action->icon()), resourceImage(parts.at(2)));
        }
    };
    check(window.m_menus.value("File"), fileEntries);
    check(window.m_menus.value("Help"), helpEntries);
    // The separator is the first File action, so entries a derived window inserts before it end up
    // above Quit.
    QCOMPARE(window.m_fileMenuSeparator, window.m_menus.value("File")->actions().at(0));

    // A fresh window has no title, no help process, no version view and no QProcess child.
    QVERIFY(window.windowTitle().isEmpty());
    QCOMPARE(window.m_helpProcess, nullptr);
    QCOMPARE(window.m_versionView, nullptr);
    QVERIFY(window.findChildren<QProcess*>().isEmpty());
}

void TestMainWindow::menuKeysUntranslated()
{
    // A derived window finds its menus under the fixed keys in any language.
    GermanWindowTexts translator;
    QVERIFY(qApp->installTranslator(&translator));
    TestWindow window;
    qApp->removeTranslator(&translator);
    // Guards against a null menu before title() dereferences it.
    QVERIFY(window.m_menus.value("File"));
    QCOMPARE(window.m_menus.value("File")->title(), QStringLiteral("Datei"));
    QCOMPARE(window.m_menus.value("Help")->title(), QStringLiteral("Hilfe"));
}

void TestMainWindow::windowIcon()
{
    TestWindow window;
    const QImage expected = resourceImage(QStringLiteral(":/icons/16x16/vwo_16x16.png"));
    QVERIFY(!expected.isNull());
    QCOMPARE(iconImage(window.windowIcon()), expected);
}

void TestMainWindow::fileEntriesBeforeSeparator()
{
    TestWindow window;
    QMenu* file = window.m_menus.value("File");
    auto* open = new QAction(QStringLiteral("Open"), &window);
    // Inserting before m_fileMenuSeparator gives Open, separator, Quit, hence 3 actions with Quit
    // last.
    file->insertAction(window.m_fileMenuSeparator, open);
    const QList<QAction*> actions = file->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0), open);
    QCOMPARE(actions.at(1), window.m_fileMenuSeparator);
    QCOMPARE(actions.at(2)->text(), QStringLiteral("Quit"));
}

void TestMainWindow::quitClosesWindow()
{
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Index 1 is Quit, after the separator at index 0.
    window.m_menus.value("File")->actions().at(1)->trigger();
    QVERIFY(!window.isVisible());
}

void TestMainWindow::aboutShowsVersionView()
{
    TestWindow window;
    // Index 2 is About: Help, separator, About.
    QAction* about = window.m_menus.value("Help")->actions().at(2);
    about->trigger(); // no version view: nothing happens

    QWidget view;
    window.setVersionView(&view);
    QVERIFY(!view.isVisible());
    about->trigger();
    QVERIFY(view.isVisible());
}

void TestMainWindow::versionViewDeleted()
{
    TestWindow window;
    auto* view = new QWidget;
    window.setVersionView(view);
    // Deleting emits destroyed synchronously, so the checks can run right after without waiting
    // for events.
    delete view;
    QCOMPARE(window.m_versionView, nullptr);
    QCOMPARE(window.hookCalls, 1);
    QVERIFY(window.viewClearedBeforeHook);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
