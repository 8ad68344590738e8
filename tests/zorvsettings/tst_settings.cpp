// Copyright (c) ZORV framework developers. All rights reserved.
//
// ZORV::Settings: base and temporary paths, directory accessors, workstation
// and global accessors with their defaults and conversions, the database
// password defaults, the personal INI file and the native stores. Each
// scenario runs in its own process (the global settings are opened once per
// process).
#include "probe.h"

#include <QFileInfo>
#include <QTest>

using ProbeTest::Probe;
using ProbeTest::Scenario;

namespace {

// The expected default hosts, including the database host, come from build macros, so rows compare
// against the text the build supplies.
const QString sibling = QStringLiteral(ZORV_TEST_SIBLING_HOST);
const QString central = QStringLiteral(ZORV_TEST_CENTRAL_HOST);
const QString database = QStringLiteral(ZORV_TEST_DATABASE_HOST);

// This helper writes no section header, so callers supply [Global] or other groups and can also
// put keys at the top level.
QString globalConf(const QString& body)
{
    return QLatin1String("home/kyb-xq.conf=") + body;
}

// The workstation INI file sits at the temporary root; the open step below constructs settings
// from it by absolute path.
QString workstation(const QString& body)
{
    return QLatin1String("ws.ini=") + body;
}

// Some rows query global accessors before this step, which shows those accessors need no settings
// object.
const QString open = QStringLiteral("new $T/ws.ini");

} // namespace

// Every row runs in a fresh probe process, so the global settings are read anew and no directory
// cache or environment carries over between rows.
class tst_Settings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void basePathAndTempPath_data();
    void basePathAndTempPath();
    void directories_data();
    void directories();
    void aarServerPathDefault();
    void workstationAccessors_data();
    void workstationAccessors();
    void typedGetters_data();
    void typedGetters();
    void databasePassword_data();
    void databasePassword();
    void globalSettings_data();
    void globalSettings();
    void personalIniFile_data();
    void personalIniFile();
    void nativeWorkstationStores_data();
    void nativeWorkstationStores();
    void valuesWithCommas_data();
    void valuesWithCommas();
};

void tst_Settings::initTestCase()
{
    // A project configuration file in the build tree or in /etc would be found
    // before the scenarios' own.
    Probe().check({ {}, {}, { QStringLiteral("findconf => ") } });
}

// Rows set WYX_PATH, TMP_PATH, TMP or HOME, and expect base and temporary paths that are cleaned
// and end in a slash.
void tst_Settings::basePathAndTempPath_data()
{
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("tempPath");

    QTest::newRow("wyx-path") << QStringList { "WYX_PATH=$T/base", "TMP_PATH=$T/t" } << "$T/base/"
                              << "$T/t/";
    // Paths are cleaned before the slash is added: "$T//base/./x/../" becomes "$T/base/" and
    // "$T/t//" becomes "$T/t/".
    QTest::newRow("cleaned") << QStringList { "WYX_PATH=$T//base/./x/../", "TMP_PATH=$T/t//" } << "$T/base/"
                             << "$T/t/";
    // An unset or empty WYX_PATH falls back to HOME, which Probe points at $T/home.
    QTest::newRow("home-when-wyx-path-unset") << QStringList { "TMP_PATH=/t" } << "$T/home/"
                                              << "/t/";
    QTest::newRow("home-when-wyx-path-empty") << QStringList { "WYX_PATH=", "TMP_PATH=/t" } << "$T/home/"
                                              << "/t/";
    // With both WYX_PATH and HOME unset, the base path is the root directory.
    QTest::newRow("root-without-wyx-path-and-home") << QStringList { "-HOME", "TMP_PATH=/t" } << "/"
                                                    << "/t/";
    // A relative WYX_PATH is cleaned but not made absolute.
    QTest::newRow("relative-wyx-path-stays-relative")
        << QStringList { "WYX_PATH=rel/./base", "TMP_PATH=/t" } << "rel/base/"
        << "/t/";
    // For the temporary path the order is TMP_PATH, then TMP, each skipped when unset or empty.
    // Last comes Qt's temporary directory, which Probe sends to $T/systmp through TMPDIR.
    QTest::newRow("tmp-when-tmp-path-unset") << QStringList { "TMP=$T/t2" } << "$T/home/"
                                             << "$T/t2/";
    QTest::newRow("tmp-when-tmp-path-empty") << QStringList { "TMP_PATH=", "TMP=$T/t2" } << "$T/home/"
                                             << "$T/t2/";
    QTest::newRow("qt-temp-dir-last") << QStringList { "TMP_PATH=", "TMP=" } << "$T/home/"
                                      << "$T/systmp/";
    // A relative temporary path lies below the base path: "scratch" under $T/base gives
    // $T/base/scratch/, and under base "rel" it gives rel/scratch/.
    QTest::newRow("relative-tmp-path-below-base")
        << QStringList { "WYX_PATH=$T/base", "TMP_PATH=scratch" } << "$T/base/"
        << "$T/base/scratch/";
    QTest::newRow("relative-tmp-below-relative-base") << QStringList { "WYX_PATH=rel", "TMP=scratch" } << "rel/"
                                                      << "rel/scratch/";
}

void tst_Settings::basePathAndTempPath()
{
    QFETCH(QStringList, env);
    QFETCH(QString, basePath);
    QFETCH(QString, tempPath);
    // Probe replaces "$T" with the temporary root in both the environment values and the expected
    // lines.
    Probe().check(
        { {}, env, { open, QLatin1String("basePath => ") + basePath, QLatin1String("tempPath => ") + tempPath } });
}

// Directory accessors read the [paths] group and resolve relative values below the base path. They
// create the directory on first use and cache the path per object.
void tst_Settings::directories_data()
{
    QTest::addColumn<Scenario>("scenario");

    const QStringList env { "WYX_PATH=$T/base", "TMP_PATH=$T/t" };
    // Adds a plain file named "file" at the root, so that a path through it cannot be created, as
    // in the last row.
    const auto ws = [](const QString& body) { return QStringList { workstation(body), "file=" }; };

    // The print directory defaults to PDF under the temporary path. It is absent before the call
    // and present after it.
    QTest::newRow("print-default-created") << Scenario { ws(""), env,
        { open, "isdir $T/t/PDF => false", "printPath => $T/t/PDF/", "isdir $T/t/PDF => true" } };
    // A relative key lies below the base path, not the temporary path, and is cleaned: "out//pdf"
    // gives $T/base/out/pdf/.
    QTest::newRow("print-relative-key") << Scenario { ws("[paths]\npdf=out//pdf\n"), env,
        { open, "printPath => $T/base/out/pdf/", "isdir $T/base/out/pdf => true" } };
    QTest::newRow("print-absolute-key") << Scenario { ws("[paths]\npdf=$T/abs/./pdf/..//pdf2\n"), env,
        { open, "printPath => $T/abs/pdf2/", "isdir $T/abs/pdf2 => true" } };
    // Key lookup is case-sensitive, so "PDF" is not "pdf" and the default stays.
    QTest::newRow("key-is-lower-case") << Scenario { ws("[paths]\nPDF=upper\n"), env,
        { open, "printPath => $T/t/PDF/" } };
    // Unlike the print and WOJT defaults, the bitmap default lies below the base path.
    QTest::newRow("bitmaps-default") << Scenario { ws(""), env,
        { open, "bitmapPath => $T/base/DATA/BITMAPS/", "isdir $T/base/DATA/BITMAPS => true" } };
    QTest::newRow("bitmaps-key") << Scenario { ws("[paths]\nbitmaps=bm\n"), env,
        { open, "bitmapPath => $T/base/bm/" } };
    QTest::newRow("wojt-defaults") << Scenario { ws(""), env,
        { open, "wojt_rxPath => $T/t/WOJT_RX/", "wojt_txPath => $T/t/WOJT_TX/", "isdir $T/t/WOJT_RX => true",
            "isdir $T/t/WOJT_TX => true" } };
    QTest::newRow("wojt-keys") << Scenario { ws("[paths]\nwojt_rx=$T/rx\nwojt_tx=tx\n"), env,
        { open, "wojt_rxPath => $T/rx/", "wojt_txPath => $T/base/tx/" } };
    // The AAR key is the server id itself, so id -1 reads the key "-1".
    QTest::newRow("aar-key") << Scenario { ws("[paths]\n7=aar/7\n"), env,
        { open, "aarServerPath 7 => $T/base/aar/7/", "isdir $T/base/aar/7 => true" } };
    QTest::newRow("aar-negative-id-key") << Scenario { ws("[paths]\n-1=$T/neg\n"), env,
        { open, "aarServerPath -1 => $T/neg/" } };
    // The path is resolved and created once per object. After rmdir, the same object returns the
    // cached path without creating the directory again.
    QTest::newRow("cached-not-created-again") << Scenario { ws(""), env,
        { open, "printPath => $T/t/PDF/", "rmdir $T/t/PDF", "printPath => $T/t/PDF/", "isdir $T/t/PDF => false" } };
    // A new settings object has an empty cache, so its first call creates the directory again.
    QTest::newRow("each-object-its-own-cache") << Scenario { ws(""), env,
        { open, "printPath => $T/t/PDF/", "rmdir $T/t/PDF", open, "printPath => $T/t/PDF/",
            "isdir $T/t/PDF => true" } };
    // $T/file is a regular file, so $T/file/pdf cannot be made. The path is still returned.
    QTest::newRow("uncreatable-still-returned") << Scenario { ws("[paths]\npdf=$T/file/pdf\n"), env,
        { open, "printPath => $T/file/pdf/", "isdir $T/file/pdf => false" } };
}

void tst_Settings::directories()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

void tst_Settings::aarServerPathDefault()
{
    // The default lies outside every temporary directory: run where it cannot
    // be created, and make sure that it was not.
    const QString aar = QStringLiteral("/data/aar/7");
    // If /data exists, or / is writable by a non-root user, the probe could create the default
    // directory and the final check would prove nothing, so the test skips.
    if (QFileInfo::exists(QStringLiteral("/data")))
        QSKIP("/data exists here; the default directory could be created");
    if (::geteuid() != 0 && QFileInfo(QStringLiteral("/")).isWritable())
        QSKIP("/ is writable; the default directory could be created");
    // Without a key the AAR path is /data/aar/<id>/ for any id, negative ones included.
    Scenario scenario { {}, {}, { open, "aarServerPath 7 => /data/aar/7/", "aarServerPath -1 => /data/aar/-1/" } };
    // As root the probe could create /data. Running as nobody keeps file permissions in force.
    scenario.asNobody = true;
    Probe().check(scenario);
    // The accessor returned the path, but it must not have created anything outside the temporary
    // directory.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/data")));
}

void tst_Settings::workstationAccessors_data()
{
    QTest::addColumn<Scenario>("scenario");

    // The user defaults to USER and the driver to QPSQL. The server host and port default to the
    // same values as VYRN_ROOT in the connection table.
    QTest::newRow("defaults") << Scenario { { workstation("") }, { "USER=alice" },
        { open, "databaseUser => alice", "databaseDriver => QPSQL", "vyrnKeepAliveTimeout => 20000",
            "vyrnServerHost => " + sibling, "vyrnServerPortKAJO => 6350", "logoProject => :project/logo.png",
            "storeFile => $T/ws.ini" } };
    // With USER unset, the database user is empty.
    QTest::newRow("user-unset") << Scenario { { workstation("") }, {}, { open, "databaseUser => " } };
    QTest::newRow("stored") << Scenario {
        { workstation("[db]\nuser=bob\ndriver=QSQLITE\n[vyrn]\nkeepalivetimeout=5000\nserverhost=vy-ws\n"
                      "serverport_kajo=7000\n") },
        { "USER=alice" },
        { open, "databaseUser => bob", "databaseDriver => QSQLITE", "vyrnKeepAliveTimeout => 5000",
            "vyrnServerHost => vy-ws", "vyrnServerPortKAJO => 7000" }
    };
    // Text that is not a number gives 0 for the timeout but the 6350 default for the port, so the
    // two accessors treat bad input differently.
    QTest::newRow("not-numbers") << Scenario { { workstation("[vyrn]\nkeepalivetimeout=soon\nserverport_kajo=kajo\n") },
        {}, { open, "vyrnKeepAliveTimeout => 0", "vyrnServerPortKAJO => 6350" } };
    // A negative timeout is kept as it is, while a negative port falls back to 6350.
    QTest::newRow("negative-numbers") << Scenario { { workstation(
                                                        "[vyrn]\nkeepalivetimeout=-5\nserverport_kajo=-1\n") },
        {}, { open, "vyrnKeepAliveTimeout => -5", "vyrnServerPortKAJO => 6350" } };
    // The port keeps only its low 16 bits: 70000 - 65536 = 4464.
    QTest::newRow("port-narrowed-to-16-bits")
        << Scenario { { workstation("[vyrn]\nserverport_kajo=70000\n") }, {}, { open, "vyrnServerPortKAJO => 4464" } };
}

void tst_Settings::workstationAccessors()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

// Each row runs its getters against the one INI below. A getter returns the stored value when it
// converts, and otherwise the default given in the step.
void tst_Settings::typedGetters_data()
{
    QTest::addColumn<QStringList>("steps");

    // " 13 " with its surrounding spaces still gives 13. "42x", "2.5" and an empty value do not
    // convert, so they give the default 7.
    QTest::newRow("integer") << QStringList { "getInteger g/int 7 => 42", "getInteger g/spaced 7 => 13",
        "getInteger g/intbad 7 => 7", "getInteger g/float 7 => 7", "getInteger g/missing -3 => -3",
        "getInteger g/empty 7 => 7" };
    // An integer value also reads as a float (42), while "two" falls back to 1.5.
    QTest::newRow("float") << QStringList { "getFloat g/float 1 => 2.5", "getFloat g/int 1 => 42",
        "getFloat g/floatbad 1.5 => 1.5", "getFloat g/missing 0.25 => 0.25" };
    QTest::newRow("double") << QStringList { "getDouble g/double 3 => 0.125", "getDouble g/floatbad 3.5 => 3.5",
        "getDouble g/missing -1 => -1" };
    // The rows expect false for "0", "FaLsE" and an empty value, but true for "no" and "42". A
    // missing key gives the default.
    QTest::newRow("boolean") << QStringList { "getBoolean g/zero true => false", "getBoolean g/false true => false",
        "getBoolean g/empty true => false", "getBoolean g/no false => true", "getBoolean g/int false => true",
        "getBoolean g/missing true => true", "getBoolean g/missing false => false" };
    // An empty stored value comes back empty instead of the default. "top" reads a key that lies
    // outside every group.
    QTest::newRow("string") << QStringList { "getString g/str x => hello world", "getString g/empty x => ",
        "getString g/missing some default => some default", "getString top x => level" };
    // The overloads take group and key as separate arguments and give the same results as the
    // "g/key" form.
    QTest::newRow("group-overloads") << QStringList { "getIntegerIn g int 7 => 42", "getIntegerIn g missing 7 => 7",
        "getStringIn g str x => hello world" };
}

void tst_Settings::typedGetters()
{
    QFETCH(QStringList, steps);
    // Holds every key the getter rows read; "spaced" keeps its blanks around 13 in the file.
    const QString ini = workstation("top=level\n[g]\nint=42\nspaced= 13 \nintbad=42x\nfloat=2.5\nfloatbad=two\n"
                                    "double=0.125\nzero=0\nfalse=FaLsE\nempty=\nno=no\nstr=hello world\n");
    Probe().check({ { ini }, {}, QStringList { open } + steps });
}

// A stored [db] passwd wins. Without one, passwords come from DatabasePasswordSuffix and
// DatabaseDefaultPassword in the [Global] group of the global settings.
void tst_Settings::databasePassword_data()
{
    QTest::addColumn<Scenario>("scenario");

    // Stand-ins for what an installation supplies.
    const QString keys = QStringLiteral("[Global]\nDatabasePasswordSuffix=SUFX\nDatabaseDefaultPassword=DEFAULT\n");
    // With no argument the default password is returned. A user name gives the part before its
    // first underscore plus the suffix: jox_aar gives joxSUFX, a_b_c gives aSUFX, alice gives
    // aliceSUFX, and "_x" or "__" give SUFX alone.
    const QStringList derived { open, "databasePassword => DEFAULT", "databasePassword jox_aar => joxSUFX",
        "databasePassword a_b_c => aSUFX", "databasePassword alice => aliceSUFX", "databasePassword _x => SUFX",
        "databasePassword __ => SUFX" };

    QTest::newRow("derived-from-project-file") << Scenario { { globalConf(keys), workstation("") }, {}, derived };
    QTest::newRow("derived-from-native-store")
        << Scenario { { QLatin1String("xdg/VWO/KYB-XQ.conf=") + keys, workstation("") }, {}, derived };
    // A stored passwd is returned whatever user name is passed.
    QTest::newRow("stored-wins") << Scenario { { globalConf(keys), workstation("[db]\npasswd=stored\n") }, {},
        { open, "databasePassword => stored", "databasePassword jox_aar => stored", "databasePassword _x => stored" } };
    // Even an empty stored passwd wins over the derived values.
    QTest::newRow("stored-empty-wins") << Scenario { { globalConf(keys), workstation("[db]\npasswd=\n") }, {},
        { open, "databasePassword => ", "databasePassword jox_aar => " } };
    // Without either key, every form of the query is empty.
    QTest::newRow("no-installation-keys") << Scenario { { globalConf("[Global]\nLogPath=/l\n"), workstation("") }, {},
        { open, "databasePassword => ", "databasePassword jox_aar => ", "databasePassword _x => " } };
    // The suffix alone serves user names; the no-argument form stays empty without the default
    // key.
    QTest::newRow("suffix-only") << Scenario { { globalConf("[Global]\nDatabasePasswordSuffix=SUFX\n"),
                                                   workstation("") },
        {}, { open, "databasePassword => ", "databasePassword jox_aar => joxSUFX" } };
    // An empty suffix makes a user's password empty instead of the bare name.
    QTest::newRow("empty-suffix-key") << Scenario { { globalConf("[Global]\nDatabasePasswordSuffix=\n"
                                                                 "DatabaseDefaultPassword=DEFAULT\n"),
                                                        workstation("") },
        {}, { open, "databasePassword alice => ", "databasePassword => DEFAULT" } };
    // The default key alone serves only the no-argument form.
    QTest::newRow("default-only") << Scenario { { globalConf("[Global]\nDatabaseDefaultPassword=DEFAULT\n"),
                                                    workstation("") },
        {}, { open, "databasePassword => DEFAULT", "databasePassword jox_aar => " } };
    // The keys lie in "Global" whatever the section name says.
    QTest::newRow("keys-ignore-section-name")
        << Scenario { { globalConf(keys + "[Site]\nDatabasePasswordSuffix=OTHER\n"), workstation("") },
               { "KYB_CONF_GLOBAL_SECTION_NAME=Site" }, { open, "databasePassword bob => bobSUFX" } };
}

void tst_Settings::databasePassword()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

// Global accessors read kyb-xq.conf in HOME or the native store VWO/KYB-XQ.conf. They look in the
// section named by KYB_CONF_GLOBAL_SECTION_NAME, which defaults to Global.
void tst_Settings::globalSettings_data()
{
    QTest::addColumn<Scenario>("scenario");

    const QString full = QStringLiteral("[Global]\nLogPath=/var/log/kyb\nDatabaseName=dbn\nDatabaseHostname=dbh\n"
                                        "ServerHostname=srv\nDomainId=12\nPortOffset=10000\n");
    const QStringList all { "logPath => /var/log/kyb", "databaseName => dbn", "databaseHostname => dbh",
        "serverHostname => srv", "domainId => 12", "portOffset => 10000" };

    // With no file, each accessor gives its built-in default. All but the last query run before
    // any settings object exists.
    QTest::newRow("defaults") << Scenario { {}, {},
        { "logPath => /shd/JOX/LOG", "databaseName => kyb_dwq_pro", "databaseHostname => " + database,
            "serverHostname => " + central, "domainId => 0", "portOffset => 9000", "globalSectionName => Global", open,
            "isDatabaseConnectionLocal => false" } };
    QTest::newRow("project-file-in-home") << Scenario { { globalConf(full) }, {}, all };
    QTest::newRow("native-store") << Scenario { { QLatin1String("xdg/VWO/KYB-XQ.conf=") + full }, {}, all };
    // When both stores set the key, the project file wins.
    QTest::newRow("project-file-before-native-store") << Scenario {
        { globalConf("[Global]\nLogPath=/from/file\n"), "xdg/VWO/KYB-XQ.conf=[Global]\nLogPath=/from/native\n" }, {},
        { "logPath => /from/file" }
    };
    // The project file is looked for directly in HOME, not in its subdirectories.
    QTest::newRow("project-file-only-directly-in-home")
        << Scenario { { "home/sub/kyb-xq.conf=[Global]\nLogPath=/from/sub\n" }, {}, { "logPath => /shd/JOX/LOG" } };
    // LogPath is returned as written, not cleaned like the base path.
    QTest::newRow("log-path-unchanged") << Scenario { { globalConf("[Global]\nLogPath=rel//log/.\n") }, {},
        { "logPath => rel//log/." } };
    QTest::newRow("domain-id-conversions")
        << Scenario { { globalConf("[Global]\nDomainId=domain\n") }, {}, { "domainId => 0" } };
    // DomainId keeps its low 16 bits: 65537 - 65536 = 1.
    QTest::newRow("domain-id-narrowed") << Scenario { { globalConf("[Global]\nDomainId=65537\n") }, {},
        { "domainId => 1" } };
    // DatabaseName follows the chosen section, but LogPath is still read from Global.
    QTest::newRow("section-name") << Scenario {
        { globalConf("[Global]\nDatabaseName=globaldb\nLogPath=/glob\n[Site]\nDatabaseName=sitedb\nLogPath=/site\n") },
        { "KYB_CONF_GLOBAL_SECTION_NAME=Site" },
        { "globalSectionName => Site", "databaseName => sitedb", "logPath => /glob" }
    };
    // A section name with no matching group gives the defaults and does not fall back to Global.
    QTest::newRow("section-name-missing-group") << Scenario { { globalConf("[Global]\nDatabaseName=globaldb\n") },
        { "KYB_CONF_GLOBAL_SECTION_NAME=Nowhere" }, { "databaseName => kyb_dwq_pro" } };
    // An empty section name reads the top-level keys.
    QTest::newRow("section-name-set-empty")
        << Scenario { { globalConf("DatabaseName=topdb\n[Global]\nDatabaseName=globaldb\n") },
               { "KYB_CONF_GLOBAL_SECTION_NAME=" }, { "globalSectionName => ", "databaseName => topdb" } };
    QTest::newRow("local-database") << Scenario { { globalConf("[Global]\nDatabaseHostname=localhost\n") }, {},
        { open, "isDatabaseConnectionLocal => true" } };
    QTest::newRow("loopback-is-not-local") << Scenario { { globalConf("[Global]\nDatabaseHostname=127.0.0.1\n") }, {},
        { open, "isDatabaseConnectionLocal => false" } };
    QTest::newRow("capital-localhost-is-not-local")
        << Scenario { { globalConf("[Global]\nDatabaseHostname=LOCALHOST\n") }, {},
               { open, "isDatabaseConnectionLocal => false" } };
    // A [Global] group in the workstation file is not part of the global settings.
    QTest::newRow("workstation-keys-are-not-global")
        << Scenario { { workstation("[Global]\nLogPath=/from/ws\n") }, {}, { open, "logPath => /shd/JOX/LOG" } };
}

void tst_Settings::globalSettings()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

// When the file is named wyx_ws.ini and USER is jox_aar or jox_wyd, settings use wyx_aar.ini or
// wyx_wyd.ini in HOME instead, if that file can be read.
void tst_Settings::personalIniFile_data()
{
    QTest::addColumn<Scenario>("scenario");

    // The shared file lies below WYX_PATH. WYX_WS.INI is a separate file beside it, so the case of
    // the name matters.
    const QStringList files { "base/wyx_ws.ini=[db]\ndriver=shared\n", "home/wyx_aar.ini=[db]\ndriver=aar\n",
        "home/wyx_wyd.ini=[db]\ndriver=wyd\n", "base/WYX_WS.INI=[db]\ndriver=capitals\n" };
    const QStringList env { "WYX_PATH=$T/base" };
    // Adds USER to the environment that points WYX_PATH at $T/base.
    const auto withUser = [&env](const QString& user) { return env + QStringList { QLatin1String("USER=") + user }; };
    // These are the expected steps when the shared file is used, with its relative name resolved
    // below the base path.
    const QStringList shared { "new wyx_ws.ini", "databaseDriver => shared", "inifile => $T/base/wyx_ws.ini" };

    // The personal file replaces the shared one both as the store and as the connection table's
    // file, while the base path stays at WYX_PATH.
    QTest::newRow("jox_aar") << Scenario { files, withUser("jox_aar"),
        { "new wyx_ws.ini", "databaseDriver => aar", "storeFile => $T/home/wyx_aar.ini",
            "inifile => $T/home/wyx_aar.ini", "basePath => $T/base/" } };
    QTest::newRow("jox_wyd") << Scenario { files, withUser("jox_wyd"), { "new wyx_ws.ini", "databaseDriver => wyd" } };
    // The user name must match exactly. Another user, capital letters, a longer name or an unset
    // USER all keep the shared file.
    QTest::newRow("other-user") << Scenario { files, withUser("jox_abc"), shared };
    QTest::newRow("user-in-capitals") << Scenario { files, withUser("JOX_AAR"), shared };
    QTest::newRow("user-longer") << Scenario { files, withUser("jox_aar2"), shared };
    QTest::newRow("user-unset") << Scenario { files, env, shared };
    // Only the bare relative name triggers the swap; "./wyx_ws.ini" and an absolute path do not.
    QTest::newRow("dot-slash-name") << Scenario { files, withUser("jox_aar"),
        { "new ./wyx_ws.ini", "databaseDriver => shared" } };
    QTest::newRow("absolute-name") << Scenario { files, withUser("jox_aar"),
        { "new $T/base/wyx_ws.ini", "databaseDriver => shared" } };
    // The capitalised name triggers no swap and opens its own file below the base path.
    QTest::newRow("name-in-capitals") << Scenario { files, withUser("jox_aar"),
        { "new WYX_WS.INI", "databaseDriver => capitals" } };
    // The shared file is used when the personal one is missing (there is none in $T/base), when
    // HOME is empty, when the personal path is a directory, or when the file cannot be read.
    QTest::newRow("personal-file-missing")
        << Scenario { files, withUser("jox_aar") + QStringList { "HOME=$T/base" }, shared };
    QTest::newRow("home-empty") << Scenario { files, withUser("jox_aar") + QStringList { "HOME=" }, shared };
    QTest::newRow("personal-is-a-directory")
        << Scenario { QStringList { "base/wyx_ws.ini=[db]\ndriver=shared\n", "home2/wyx_aar.ini/" },
               withUser("jox_aar") + QStringList { "HOME=$T/home2" }, shared };

    // Mode 000 makes the personal file unreadable. asNobody matters when the tests run as root,
    // since root could read the file anyway.
    Scenario unreadable { files, withUser("jox_aar"), shared, { "home/wyx_aar.ini" } };
    unreadable.asNobody = true;
    QTest::newRow("personal-unreadable") << unreadable;
}

void tst_Settings::personalIniFile()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

// An empty name opens VWO.conf, and an organisation with an application opens Org/App.conf, both
// under the fake XDG_CONFIG_HOME.
void tst_Settings::nativeWorkstationStores_data()
{
    QTest::addColumn<Scenario>("scenario");

    const QStringList files { "xdg/VWO.conf=[db]\ndriver=vwo\n", "xdg/Org/App.conf=[db]\ndriver=org\n",
        workstation("[db]\ndriver=ini\n") };

    // The native store serves the values, while the connection table keeps ws.ini from the earlier
    // open.
    QTest::newRow("empty-name-opens-vwo") << Scenario { files, {},
        { open, "new", "storeFile => $T/xdg/VWO.conf", "databaseDriver => vwo", "inifile => $T/ws.ini" } };
    // A missing native store has no keys, so every default applies, including getString's.
    QTest::newRow("empty-name-missing-store") << Scenario { { workstation("") }, {},
        { "new", "databaseDriver => QPSQL", "getString db/driver none => none" } };
    // The organisation store serves values and becomes the table's file, while base and temporary
    // paths still come from the environment.
    QTest::newRow("organisation-and-application") << Scenario { files, { "WYX_PATH=$T/base", "TMP_PATH=$T/t" },
        { "neworg Org/App", "storeFile => $T/xdg/Org/App.conf", "databaseDriver => org", "basePath => $T/base/",
            "tempPath => $T/t/", "inifile => $T/xdg/Org/App.conf" } };
}

void tst_Settings::nativeWorkstationStores()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

void tst_Settings::valuesWithCommas_data()
{
    QTest::addColumn<Scenario>("scenario");

    // The directory row resolves its relative values below these paths.
    const QStringList env { "WYX_PATH=$T/base", "TMP_PATH=$T/t" };

    // Qt reads an unquoted value with a comma as a list; it reads back as its
    // text, and a directory key is not passed over for the default.
    QTest::newRow("workstation-text") << Scenario {
        { globalConf(""),
            workstation("[db]\npasswd=ab,cd\nuser=u,v\ndriver=QPSQL,x\n[vyrn]\nserverhost=h1,h2\n"
                        "[g]\ns=a,b,c\nb=yes,please\n") },
        env,
        { open, "databasePassword => ab,cd", "databasePassword jox_aar => ab,cd", "databaseUser => u,v",
            "databaseDriver => QPSQL,x", "vyrnServerHost => h1,h2", "getString g/s x => a,b,c",
            "getBoolean g/b false => true" }
    };
    // Each comma value is used as text. The print directory is created at $T/data/out,pdf, and the
    // default PDF directory is left alone.
    QTest::newRow("directories") << Scenario {
        { workstation("[paths]\npdf=$T/data/out,pdf\nbitmaps=bm,1\nwojt_rx=rx,\n7=,aar\n") }, env,
        { open, "printPath => $T/data/out,pdf/", "isdir $T/data/out,pdf => true", "isdir $T/t/PDF => false",
            "bitmapPath => $T/base/bm,1/", "wojt_rxPath => $T/base/rx,/", "aarServerPath 7 => $T/base/,aar/" }
    };
    // Global values keep their commas, and the suffix still follows the user prefix: jox_aar gives
    // joxS,X.
    QTest::newRow("global-text") << Scenario {
        { globalConf("[Global]\nLogPath=/var/log/a,b\nDatabaseName=db,1\nDatabaseHostname=d,h\n"
                     "ServerHostname=s,h\nDatabasePasswordSuffix=S,X\nDatabaseDefaultPassword=D,P\n"),
            workstation("") },
        {},
        { "logPath => /var/log/a,b", "databaseName => db,1", "databaseHostname => d,h", "serverHostname => s,h", open,
            "databasePassword => D,P", "databasePassword jox_aar => joxS,X" }
    };
    // Qt has trimmed the items and read their quotes; a quoted value is Qt's
    // own text.
    QTest::newRow("what-qt-leaves") << Scenario {
        { workstation("[g]\nblank=ab, cd\nempty=ab,,cd\nlast=ab,\nonly=,\nquoted=\"ab, cd\"\nitem=\"ab\",cd\n") }, {},
        { open, "getString g/blank x => ab,cd", "getString g/empty x => ab,,cd", "getString g/last x => ab,",
            "getString g/only x => ,", "getString g/quoted x => ab, cd", "getString g/item x => ab,cd" }
    };
    // Values with commas do not convert to numbers. The timeout gives 0, the port gives 6350,
    // getInteger and getDouble give their defaults, and PortOffset and DomainId give 0.
    QTest::newRow("numbers-still-fail") << Scenario {
        { workstation("[vyrn]\nkeepalivetimeout=20,000\nserverport_kajo=6,351\n[g]\ni=1,5\n"),
            globalConf("[Global]\nPortOffset=9,1\nDomainId=1,2\n") },
        {},
        { open, "vyrnKeepAliveTimeout => 0", "vyrnServerPortKAJO => 6350", "getInteger g/i 7 => 7",
            "getDouble g/i 3 => 3", "portOffset => 0", "domainId => 0" }
    };
}

void tst_Settings::valuesWithCommas()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
