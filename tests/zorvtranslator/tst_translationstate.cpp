// Copyright (c) ZORV framework authors.
// The process-wide translation state, one fresh helper process per scenario. Each scenario builds a temporary
// tree: root/bin holds a copy of the helper (so its application directory is root/bin, with root/bin/translations
// and root/translations beside it) and home is the helper's HOME.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char* const qtWarning = "translation iso code not compatible with qt translations";

// "name>dest": the fixture qm/<name>.qm copied to <tmp>/<dest>.
QString placeFiles(const QString& root, const QStringList& files)
{
    for (const QString& spec : files) {
        const QString name = spec.section(QLatin1Char('>'), 0, 0);
        const QString dest = root + QLatin1Char('/') + spec.section(QLatin1Char('>'), 1);
        if (!QDir().mkpath(QFileInfo(dest).absolutePath()))
            return QLatin1String("cannot create the directory of ") + dest;
        const QString source = QLatin1String(ZORV_TEST_BINARY_DIR "/qm/") + name + QLatin1String(".qm");
        if (!QFile::copy(source, dest))
            return QLatin1String("cannot copy ") + source + QLatin1String(" to ") + dest;
    }
    return QString();
}

struct Run
{
    QStringList out;
    QString err;
};

// Runs the helper from root/bin of a fresh tree holding @p files; fails the test when it does not end normally.
void runScript(const QStringList& files, QStringList script, Run& run)
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString bin = tmp.filePath(QStringLiteral("root/bin"));
    const QString home = tmp.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(home));
    const QString helper = bin + QLatin1String("/translator_helper");
    QVERIFY(QFile::copy(QStringLiteral(ZORV_TRANSLATOR_HELPER), helper));
    const QString placed = placeFiles(tmp.path(), files);
    QVERIFY2(placed.isEmpty(), qPrintable(placed));

    for (QString& arg : script) {
        if (arg.startsWith(QLatin1Char('@')))
            arg = QLatin1String(ZORV_TEST_SOURCE_DIR "/data/") + arg.mid(1);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(tmp.path());
    process.start(helper, script);
    QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
    run.err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, qPrintable(run.err));
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TranslationStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scenario_data();
    void scenario();
    void refusedCodes_data();
    void refusedCodes();
};

void TranslationStateTest::scenario_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("bWarning");

    const QString binDeDe = QStringLiteral("root/bin/translations/de_DE/");
    const QString appBin = QLatin1String("app_de_DE_bin>") + binDeDe + QLatin1String("app.qm");
    const QString reportBin = QLatin1String("kdreports_de_DE>") + binDeDe + QLatin1String("kdreports.qm");
    const QString appParent = QStringLiteral("app_de_DE_parent>root/translations/de_DE/app.qm");
    const QString appHome = QStringLiteral("app_de_DE_home>home/translations/de_DE/app.qm");
    const QString appDe = QStringLiteral("app_de>root/bin/translations/de/app.qm");
    const QString otherBin = QLatin1String("other_de_DE>") + binDeDe + QLatin1String("other.qm");

    QTest::newRow("first call with empty code and prefix loads nothing")
        << QStringList {} << QStringList { "current", "locale", "", "", "current" }
        << QStringList { "current=", "locale=true", "current=" } << false;

    QTest::newRow("application directory before home")
        << QStringList { appBin, appHome } << QStringList { "locale", "de_DE", "app", "current", "tr", "Demo", "Hello" }
        << QStringList { "locale=true", "current=de_DE", "tr=Hallo (bin)" } << false;

    QTest::newRow("parent directory before home")
        << QStringList { appParent, appHome } << QStringList { "locale", "de_DE", "app", "tr", "Demo", "Hello" }
        << QStringList { "locale=true", "tr=Hallo (parent)" } << false;

    QTest::newRow("home directory last") << QStringList { appHome }
                                         << QStringList { "locale", "de_DE", "app", "tr", "Demo", "Hello" }
                                         << QStringList { "locale=true", "tr=Hallo (home)" } << false;

    // The report catalogue makes root/bin/translations/de_DE exist without app.qm; each is searched on its own.
    QTest::newRow("language directory without the file")
        << QStringList { reportBin, appParent, appHome }
        << QStringList { "locale", "de_DE", "app", "tr", "Demo", "Hello", "tr", "Demo", "Report" }
        << QStringList { "locale=true", "tr=Hallo (parent)", "tr=Bericht" } << false;

    QTest::newRow("no product catalogue, then the same pair again")
        << QStringList { reportBin }
        << QStringList { "locale", "de_DE", "app", "current", "tr", "Demo", "Report", "tr", "Demo", "Hello", "locale",
               "de_DE", "app" }
        << QStringList { "locale=false", "current=de_DE", "tr=Bericht", "tr=Hello", "locale=true" } << false;

    // The helper runs in the tree's top directory; a file named ".qm" there is no catalogue of any code.
    QTest::newRow("nothing found ignores .qm in the working directory")
        << QStringList { QStringLiteral("app_de_DE_bin>.qm") }
        << QStringList { "locale", "de_DE", "app", "tr", "Demo", "Hello", "tr", "QPlatformTheme", "Save" }
        << QStringList { "locale=false", "tr=Hello", "tr=Speichern" } << false;

    // Qt posts it for the installed translators that a switch loads or empties; the unchanged pair touches none.
    QTest::newRow("LanguageChange on each switch that goes ahead")
        << QStringList { appBin }
        << QStringList { "changed", "locale", "de_DE", "app", "changed", "locale", "de_DE", "app", "changed", "locale",
               "en_GB", "app", "changed" }
        << QStringList { "changed=false", "locale=true", "changed=true", "locale=true", "changed=false", "locale=false",
               "changed=true" }
        << false;

    QTest::newRow("precedence: dynamic, product, report, Qt, source")
        << QStringList { appBin, reportBin }
        << QStringList { "json", "@dynamic.json", "sum-1", "0", "locale", "de_DE", "app", "tr", "QPlatformTheme",
               "Save", "tr", "QPlatformTheme", "Open", "tr", "QPlatformTheme", "Close", "tr", "QPlatformTheme", "Help",
               "tr", "QPlatformTheme", "Nothing" }
        << QStringList { "json=false", "locale=true", "tr=Speichern (dynamic)", "tr=Öffnen (app)",
               "tr=Schließen (kdreports)", "tr=Hilfe", "tr=Nothing" }
        << false;

    QTest::newRow("compressed document, then the same sum again")
        << QStringList {}
        << QStringList { "json", "@dynamic.json", "sum-1", "1", "locale", "de_DE", "app", "tr", "QPlatformTheme",
               "Save", "json", "@dynamic.json", "sum-1", "1" }
        << QStringList { "json=false", "locale=false", "tr=Speichern (dynamic)", "json=true" } << false;

    QTest::newRow("switch to a code without catalogues")
        << QStringList { appBin, reportBin }
        << QStringList { "locale", "de_DE", "app", "tr", "QPlatformTheme", "Save", "tr", "QPlatformTheme", "Help",
               "locale", "en_GB", "app", "current", "tr", "QPlatformTheme", "Save", "tr", "QPlatformTheme", "Close",
               "tr", "Demo", "Report", "tr", "QPlatformTheme", "Help" }
        << QStringList { "locale=true", "tr=Speichern (app)", "tr=Hilfe", "locale=false", "current=en_GB", "tr=Save",
               "tr=Close", "tr=Report", "tr=Help" }
        << false;

    QTest::newRow("language without territory keeps Qt's catalogue")
        << QStringList { appBin, reportBin, appDe }
        << QStringList { "locale", "de_DE", "app", "locale", "de", "app", "current", "tr", "Demo", "Hello", "tr",
               "Demo", "Report", "tr", "QPlatformTheme", "Help" }
        << QStringList { "locale=true", "locale=true", "current=de", "tr=Hallo (de)", "tr=Report", "tr=Hilfe" } << true;

    QTest::newRow("language without territory as the first switch")
        << QStringList { appDe }
        << QStringList { "locale", "de", "app", "tr", "Demo", "Hello", "tr", "QPlatformTheme", "Help" }
        << QStringList { "locale=true", "tr=Hallo (de)", "tr=Help" } << true;

    QTest::newRow("code with two underscores")
        << QStringList { appBin }
        << QStringList { "locale", "de_DE", "app", "locale", "de_DE_x", "app", "tr", "QPlatformTheme", "Help", "tr",
               "Demo", "Hello" }
        << QStringList { "locale=true", "locale=false", "tr=Hilfe", "tr=Hello" } << true;

    QTest::newRow("same code with another prefix")
        << QStringList { appBin, otherBin }
        << QStringList { "locale", "de_DE", "app", "tr", "Demo", "Hello", "locale", "de_DE", "other", "tr", "Demo",
               "Hello", "tr", "QPlatformTheme", "Open", "locale", "de_DE", "missing", "tr", "Demo", "Hello" }
        << QStringList { "locale=true", "tr=Hallo (bin)", "locale=true", "tr=Hallo (other)", "tr=Öffnen",
               "locale=false", "tr=Hello" }
        << false;

    QTest::newRow("plural requests left to the catalogues")
        << QStringList { appBin }
        << QStringList { "json", "@dynamic.json", "sum-1", "0", "locale", "de_DE", "app", "trn", "Demo", "%n file(s)",
               "3", "trn", "Demo", "%n file(s)", "1", "tr", "Demo", "%n file(s)" }
        << QStringList { "json=false", "locale=true", "tr=3 Dateien", "tr=1 Datei", "tr=dynamisch" } << false;

    QTest::newRow("dynamic entries before and after the first switch")
        << QStringList {}
        << QStringList { "json", "@dynamic.json", "sum-1", "0", "tr", "Demo", "NoCode", "tr", "Demo", "EmptyCode", "tr",
               "Demo", "NumberCode", "tr", "QPlatformTheme", "Save", "locale", "de_DE", "app", "tr", "Demo", "NoCode",
               "tr", "QPlatformTheme", "Save" }
        << QStringList { "json=false", "tr=ohne Code", "tr=leerer Code", "tr=Zahl", "tr=Save", "locale=false",
               "tr=NoCode", "tr=Speichern (dynamic)" }
        << false;

    QTest::newRow("catalogue replaced at run time")
        << QStringList { appBin }
        << QStringList { "locale", "de_DE", "app", "catalog", "2", "de_DE", "Demo", "Hello", "", "Hallo (catalog)",
               "de_DE", "Demo", "Hello", "greeting", "Servus", "tr", "Demo", "Hello", "trd", "Demo", "Hello",
               "greeting", "catalog", "0", "tr", "Demo", "Hello" }
        << QStringList { "locale=true", "catalog", "tr=Hallo (catalog)", "tr=Servus", "catalog", "tr=Hallo (bin)" }
        << false;

    QTest::newRow("calls after the state is gone at exit")
        << QStringList { appBin } << QStringList { "atexit", "locale", "de_DE", "app" }
        << QStringList { "locale=true", "after-exit current= locale=false" } << false;

    QTest::newRow("application object outliving the state")
        << QStringList { appBin } << QStringList { "--leak-app", "atexit", "locale", "de_DE", "app" }
        << QStringList { "locale=true", "after-exit current= locale=false" } << false;
}

void TranslationStateTest::scenario()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, script);
    QFETCH(QStringList, expected);
    QFETCH(bool, bWarning);

    Run run;
    runScript(files, script, run);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.out, expected);
    QCOMPARE(run.err.contains(QLatin1String(qtWarning)), bWarning);
}

void TranslationStateTest::refusedCodes_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("code"); // the refused code, as the warning names it

    // Each refused code leads to a directory that holds the catalogue; only the refusal keeps it from loading.
    const QString appBin = QStringLiteral("app_de_DE_bin>root/bin/translations/de_DE/app.qm");
    const QStringList hello { "tr", "Demo", "Hello" };
    // The other catalogue makes root/bin/translations exist, so that a path can lead out of it.
    QTest::newRow("parent path as the first switch")
        << QStringList { QStringLiteral("app_de_DE_parent>root/x/de_DE/app.qm"),
               QStringLiteral("other_de_DE>root/bin/translations/fr_FR/other.qm") }
        << QStringList { "locale", "../../x/de_DE", "app", "current", "changed" } + hello
        << QStringList { "locale=false", "current=", "changed=false", "tr=Hello" } << "../../x/de_DE";
    QTest::newRow("parent path keeps the current locale")
        << QStringList { appBin, QStringLiteral("app_de_DE_parent>root/x/de_DE/app.qm") }
        << QStringList { "locale", "de_DE", "app", "changed", "locale", "../../x/de_DE", "app", "current", "changed" }
            + hello
        << QStringList { "locale=true", "changed=true", "locale=false", "current=de_DE", "changed=false",
               "tr=Hallo (bin)" }
        << "../../x/de_DE";
    QTest::newRow("a path to the right directory")
        << QStringList { appBin } << QStringList { "locale", "de_DE/.", "app", "current" } + hello
        << QStringList { "locale=false", "current=", "tr=Hello" } << "de_DE/.";
    QTest::newRow("dot: the base directory itself")
        << QStringList { QStringLiteral("app_de_DE_bin>root/bin/translations/app.qm") }
        << QStringList { "locale", ".", "app", "current" } + hello
        << QStringList { "locale=false", "current=", "tr=Hello" } << ".";
    QTest::newRow("dot-dot: the application directory")
        << QStringList { QStringLiteral("app_de_DE_bin>root/bin/app.qm"),
               QStringLiteral("other_de_DE>root/bin/translations/fr_FR/other.qm") }
        << QStringList { "locale", "..", "app", "current" } + hello
        << QStringList { "locale=false", "current=", "tr=Hello" } << "..";
    QTest::newRow("refused again, never stored")
        << QStringList { QStringLiteral("app_de_DE_bin>root/bin/app.qm") }
        << QStringList { "locale", "..", "app", "locale", "..", "app", "current" }
        << QStringList { "locale=false", "locale=false", "current=" } << "..";
    // Names that only look like paths stay plain directory names.
    QTest::newRow("dots inside a name are plain")
        << QStringList { QStringLiteral("app_de_DE_bin>root/bin/translations/de_DE..x/app.qm") }
        << QStringList { "locale", "de_DE..x", "app" } + hello << QStringList { "locale=true", "tr=Hallo (bin)" }
        << QString();
}

void TranslationStateTest::refusedCodes()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, script);
    QFETCH(QStringList, expected);
    QFETCH(QString, code);

    Run run;
    runScript(files, script, run);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.out, expected);
    const QString refusal = QStringLiteral("translation iso code refused, not a plain directory name: ");
    if (code.isEmpty())
        QVERIFY2(!run.err.contains(refusal), qPrintable(run.err));
    else
        QVERIFY2(run.err.contains(refusal + code + QLatin1Char('\n')), qPrintable(run.err));
    // A refused code reaches none of the later steps, the Qt catalogue's among them.
    QVERIFY2(!run.err.contains(QLatin1String(qtWarning)), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TranslationStateTest)
#include "tst_translationstate.moc"
