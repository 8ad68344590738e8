// Copyright (c) ZORV framework developers. All rights reserved.
//
// The connection table: built-in hosts and ports, the port offset from the
// global settings, INI overrides, the hand-over from ZORV::Settings and the
// clean-up when the application object is destroyed. Each scenario runs in
// its own process (the table is process-wide).
#include "probe.h"

#include <QTest>

using ProbeTest::Probe;
using ProbeTest::Scenario;

namespace {

// The expected default hosts come from build macros, so rows compare against the same text the
// build supplies rather than fixed names.
const QString central = QStringLiteral(ZORV_TEST_CENTRAL_HOST);
const QString sibling = QStringLiteral(ZORV_TEST_SIBLING_HOST);

// Makes a Probe file spec for the project configuration file directly in the fake HOME, with the
// [Global] header already written, so callers pass only key lines.
QString globalConf(const QString& body)
{
    return QLatin1String("home/kyb-xq.conf=[Global]\n") + body;
}

} // namespace

// Every slot hands one Scenario to a fresh Probe. Each row therefore starts with an unbuilt
// connection table, no registered INI file and unread global settings.
class tst_Connections : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void builtInTable_data();
    void builtInTable();
    void portOffset_data();
    void portOffset();
    void overrides_data();
    void overrides();
    void serverHostname_data();
    void serverHostname();
    void connectionName();
    void handOverFromSettings_data();
    void handOverFromSettings();
    void cleanupAtApplicationDestruction_data();
    void cleanupAtApplicationDestruction();
};

void tst_Connections::initTestCase()
{
    // The scenarios decide which project configuration file exists; one in
    // the build tree or in /etc would be found first and spoil them.
    Probe probe;
    // An empty findconf result means the probe found no project configuration file before any
    // scenario writes one. Otherwise every expectation about defaults below would be off.
    probe.check({ {}, {}, { QStringLiteral("findconf => ") } });
}

// Each row names a connection with the port and host it must have when there is no INI file and no
// project file, so the offset is the default 9000.
void tst_Connections::builtInTable_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("host");

    QTest::newRow("VYRN_WORKSTATION") << "VYRN_WORKSTATION"
                                      << "6370"
                                      << "127.0.0.1";
    QTest::newRow("VYRN_WORKSTATION_RZ") << "VYRN_WORKSTATION_RZ"
                                         << "6380"
                                         << "127.0.0.1";
    QTest::newRow("VYRN_ROOT") << "VYRN_ROOT"
                               << "6350" << sibling;
    QTest::newRow("VYRN_HX") << "VYRN_HX"
                             << "6360" << sibling;
    QTest::newRow("VYRN_MOTION_RECORDER") << "VYRN_MOTION_RECORDER"
                                          << "6390" << sibling;
    QTest::newRow("VYRN_JYV") << "VYRN_JYV"
                              << "6391" << sibling;
    QTest::newRow("TWX_WEBSOCKET") << "TWX_WEBSOCKET"
                                   << "5701" << central;
    QTest::newRow("PYQ_WEBSOCKET") << "PYQ_WEBSOCKET"
                                   << "7300" << central;
    QTest::newRow("GVO_WEBSOCKET") << "GVO_WEBSOCKET"
                                   << "2080" << central;
    QTest::newRow("XUMB_BZT_SERVER") << "XUMB_BZT_SERVER"
                                     << "2090" << central;
    QTest::newRow("XUMB_PDF_SERVER") << "XUMB_PDF_SERVER"
                                     << "3000" << central;
    // The below-100 rows hold entries whose built-in port is under 100, so the offset is added:
    // RUQ becomes 9000 + 94 = 9094. Entries such as VYRN_ROOT (6350) keep their port.
    QTest::newRow("RUQ-below-100") << "RUQ"
                                   << "9094" << central;
    QTest::newRow("TSUVSV-below-100") << "TSUVSV"
                                      << "9095" << central;
    QTest::newRow("TSUVWCS-below-100") << "TSUVWCS"
                                       << "9097" << central;
    QTest::newRow("TSUVWMS-below-100") << "TSUVWMS"
                                       << "9098" << central;
    QTest::newRow("YUBN-below-100") << "YUBN"
                                    << "9099" << central;
    // A name without an entry gets port 0 plus the offset, giving 9000, and takes its host from
    // HOST, set to ws-17 below.
    QTest::newRow("UNKNOWN-no-entry") << "UNKNOWN"
                                      << "9000"
                                      << "ws-17";
}

void tst_Connections::builtInTable()
{
    QFETCH(QString, connection);
    QFETCH(QString, port);
    QFETCH(QString, host);
    Probe probe;
    // Each run also checks the 9000 offset and that no INI file is registered, so the expected
    // values cannot come from an override.
    probe.check({ {}, { QStringLiteral("HOST=ws-17") },
        { QLatin1String("offset => 9000"), QLatin1String("port ") + connection + QLatin1String(" => ") + port,
            QLatin1String("host ") + connection + QLatin1String(" => ") + host, QLatin1String("inifile => ") } });
}

// Constructing settings with "new $T/ws.ini" reads the global settings and passes PortOffset to
// the table, even though ws.ini itself does not exist.
void tst_Connections::portOffset_data()
{
    QTest::addColumn<Scenario>("scenario");

    const QStringList open { QStringLiteral("new $T/ws.ini") };
    // With offset 10000, entries under 100 shift (TSUVSV 95 gives 10095) and UNKNOWN gives 10000.
    // VYRN_ROOT and XUMB_PDF_SERVER keep 6350 and 3000.
    QTest::newRow("offset-10000") << Scenario { { globalConf("PortOffset=10000\n") }, {},
        open
            + QStringList { "offset => 10000", "port TSUVSV => 10095", "port YUBN => 10099", "port UNKNOWN => 10000",
                "port VYRN_ROOT => 6350", "port XUMB_PDF_SERVER => 3000" } };
    // The sum wraps at 65536: RUQ gives 94 + 65500 = 65594, minus 65536 = 58, and YUBN gives 63.
    // VYRN_JYV is at or above 100, so it ignores the offset.
    QTest::newRow("wraps-modulo-65536") << Scenario { { globalConf("PortOffset=65500\n") }, {},
        open + QStringList { "port RUQ => 58", "port YUBN => 63", "port VYRN_JYV => 6391" } };
    // TSUVWMS gives 98 + 65535 = 65633, which wraps to 97. UNKNOWN, whose port is 0, gives 65535
    // itself.
    QTest::newRow("largest-offset") << Scenario { { globalConf("PortOffset=65535\n") }, {},
        open + QStringList { "port TSUVWMS => 97", "port UNKNOWN => 65535" } };
    // Only the low 16 bits of the offset are kept: 70000 - 65536 = 4464, so RUQ gives 94 + 4464 =
    // 4558.
    QTest::newRow("narrowed-to-16-bits") << Scenario { { globalConf("PortOffset=70000\n") }, {},
        open + QStringList { "portOffset => 4464", "offset => 4464", "port RUQ => 4558" } };
    // Text that is not a number reads as 0, not as the 9000 default. RUQ therefore keeps its bare
    // 94 and UNKNOWN gets 0.
    QTest::newRow("not-a-number-gives-0") << Scenario { { globalConf("PortOffset=lots\n") }, {},
        open + QStringList { "portOffset => 0", "offset => 0", "port RUQ => 94", "port UNKNOWN => 0" } };
    // Only a missing key gives the 9000 default; other [Global] keys do not affect it.
    QTest::newRow("missing-key-gives-9000")
        << Scenario { { globalConf("DomainId=3\n") }, {}, open + QStringList { "offset => 9000", "port RUQ => 9094" } };
    // Without a project file in HOME, the offset comes from the native store under
    // XDG_CONFIG_HOME, which Probe points into the temporary directory.
    QTest::newRow("from-native-store") << Scenario { { "xdg/VWO/KYB-XQ.conf=[Global]\nPortOffset=12000\n" }, {},
        open + QStringList { "offset => 12000", "port RUQ => 12094" } };
    // When both exist, the project file in HOME wins: 11000 rather than 12000.
    QTest::newRow("project-file-before-native-store")
        << Scenario { { globalConf("PortOffset=11000\n"), "xdg/VWO/KYB-XQ.conf=[Global]\nPortOffset=12000\n" }, {},
               open + QStringList { "offset => 11000" } };
    // No settings object is built here. The table starts at 9000 until the static portOffset query
    // reads the global settings and hands their offset over.
    QTest::newRow("static-accessor-hands-over") << Scenario { { globalConf("PortOffset=10000\n") }, {},
        { "offset => 9000", "portOffset => 10000", "offset => 10000", "port TSUVSV => 10095" } };
    // Building settings from an organisation and application name reads no global settings, so
    // TSUVSV stays 9095 until a settings object with a file name is constructed.
    QTest::newRow("organisation-store-opens-no-global-settings") << Scenario { { globalConf("PortOffset=10000\n") }, {},
        { "neworg Org/App", "port TSUVSV => 9095", "new $T/ws.ini", "port TSUVSV => 10095" } };
}

void tst_Connections::portOffset()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

// Each row writes $T/ws.ini and registers it with setini. A group named after a connection may
// override that connection's port and host.
void tst_Connections::overrides_data()
{
    QTest::addColumn<Scenario>("scenario");

    const auto ini = [](const QString& body) { return QStringList { QLatin1String("ws.ini=") + body }; };
    const QStringList open { QStringLiteral("setini $T/ws.ini") };

    // An override port under 100 gets the offset like a built-in one: 50 + 9000 = 9050.
    QTest::newRow("small-port-gets-offset")
        << Scenario { ini("[RUQ]\nport=50\n"), {}, open + QStringList { "port RUQ => 9050" } };
    QTest::newRow("large-port-as-is") << Scenario { ini("[RUQ]\nport=8080\n"), {},
        open + QStringList { "port RUQ => 8080" } };
    // A port of 0 counts as under 100, so the connection's port becomes the offset itself.
    QTest::newRow("port-0-is-the-offset")
        << Scenario { ini("[VYRN_ROOT]\nport=0\n"), {}, open + QStringList { "port VYRN_ROOT => 9000" } };
    QTest::newRow("port-65535") << Scenario { ini("[YUBN]\nport=65535\n"), {},
        open + QStringList { "port YUBN => 65535" } };
    // An invalid port (text, 65536, negative, empty or hex) is ignored in the rows below. The
    // built-in port is kept, with the offset applied as usual.
    QTest::newRow("port-not-a-number") << Scenario { ini("[RUQ]\nport=eighty\n"), {},
        open + QStringList { "port RUQ => 9094" } };
    QTest::newRow("port-above-65535") << Scenario { ini("[RUQ]\nport=65536\n"), {},
        open + QStringList { "port RUQ => 9094" } };
    QTest::newRow("port-negative") << Scenario { ini("[XUMB_PDF_SERVER]\nport=-1\n"), {},
        open + QStringList { "port XUMB_PDF_SERVER => 3000" } };
    QTest::newRow("port-empty") << Scenario { ini("[RUQ]\nport=\n"), {}, open + QStringList { "port RUQ => 9094" } };
    // "0x50" is not read as a number at all, so RUQ stays at its default of 9094.
    QTest::newRow("port-hex-is-not-decimal")
        << Scenario { ini("[RUQ]\nport=0x50\n"), {}, open + QStringList { "port RUQ => 9094" } };
    // An empty host does not replace the built-in one. An override touches only its own group, as
    // the second query of the next row shows.
    QTest::newRow("empty-host-kept") << Scenario { ini("[VYRN_WORKSTATION]\nhost=\n"), {},
        open + QStringList { "host VYRN_WORKSTATION => 127.0.0.1" } };
    QTest::newRow("host-replaced") << Scenario { ini("[VYRN_WORKSTATION]\nhost=ws-b.local\n"), {},
        open + QStringList { "host VYRN_WORKSTATION => ws-b.local", "host VYRN_WORKSTATION_RZ => 127.0.0.1" } };
    // Qt reads it as a list; the override is its text, not the default host.
    QTest::newRow("host-with-comma") << Scenario { ini("[VYRN_ROOT]\nhost=vy2,vy3\nport=70,71\n"), {},
        open + QStringList { "host VYRN_ROOT => vy2,vy3", "port VYRN_ROOT => 6350" } };
    // VYRN_HX keeps the sibling default although VYRN_ROOT, which shares that default, is
    // overridden.
    QTest::newRow("sibling-host-and-port") << Scenario { ini("[VYRN_ROOT]\nhost=vy2\nport=7000\n"), {},
        open + QStringList { "host VYRN_ROOT => vy2", "port VYRN_ROOT => 7000", "host VYRN_HX => " + sibling } };
    // The portOffset query reads the global settings first. The TWX_WEBSOCKET override then beats
    // ServerHostname, while PYQ_WEBSOCKET, which has no override, takes central7.
    QTest::newRow("server-host-over-global-name")
        << Scenario { ini("[TWX_WEBSOCKET]\nhost=twx-only\n") + QStringList { globalConf("ServerHostname=central7\n") },
               {},
               QStringList { "portOffset => 9000" } + open
                   + QStringList { "host TWX_WEBSOCKET => twx-only", "host PYQ_WEBSOCKET => central7" } };
    // Group names must match exactly: "ruq" and "RUQ2" leave RUQ at 9094.
    QTest::newRow("other-groups-ignored")
        << Scenario { ini("[ruq]\nport=50\n[RUQ2]\nport=51\n"), {}, open + QStringList { "port RUQ => 9094" } };
    // A connection without an entry has an empty name, so its keys lie
    // outside every group.
    QTest::newRow("unknown-reads-top-level-keys") << Scenario { ini("port=5\nhost=h0\n"), { "HOST=ws-17" },
        open + QStringList { "port UNKNOWN => 9005", "host UNKNOWN => h0", "port RUQ => 9094" } };
    // A registered file that does not exist is still reported by inifile, but it yields no keys,
    // so every default stays.
    QTest::newRow("missing-file-has-no-keys") << Scenario { {}, {},
        { "setini $T/absent.ini", "inifile => $T/absent.ini", "port RUQ => 9094",
            "host VYRN_WORKSTATION => 127.0.0.1" } };
    // Probe removes HOST, so the connection without an entry gets an empty host.
    QTest::newRow("unset-HOST-gives-empty-host") << Scenario { {}, {}, { "host UNKNOWN => " } };
    // Registering a second file drops every override from the first one: VYRN_ROOT returns to the
    // sibling default instead of keeping "from-a".
    QTest::newRow("second-file-replaces-first") << Scenario {
        { "a.ini=[RUQ]\nport=8001\n[VYRN_ROOT]\nhost=from-a\n", "b.ini=[RUQ]\nport=8002\n" }, {},
        { "inifile => ", "setini $T/a.ini", "inifile => $T/a.ini", "port RUQ => 8001", "host VYRN_ROOT => from-a",
            "setini $T/b.ini", "inifile => $T/b.ini", "port RUQ => 8002", "host VYRN_ROOT => " + sibling }
    };
}

void tst_Connections::overrides()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

void tst_Connections::serverHostname_data()
{
    QTest::addColumn<Scenario>("scenario");

    // Until something reads the global settings, TWX_WEBSOCKET has the built-in central host. The
    // serverHostname query reads them, and the next host query sees central7.
    QTest::newRow("before-global-settings") << Scenario { { globalConf("ServerHostname=central7\n") }, {},
        { "host TWX_WEBSOCKET => " + central, "serverHostname => central7", "host TWX_WEBSOCKET => central7" } };
    // An empty ServerHostname keeps the built-in central host.
    QTest::newRow("empty-global-name") << Scenario { { globalConf("ServerHostname=\n") }, {},
        { "new $T/ws.ini", "serverHostname => ", "host TWX_WEBSOCKET => " + central } };
    // ServerHostname covers only the central connections: VYRN_ROOT keeps the sibling host and
    // VYRN_WORKSTATION keeps 127.0.0.1.
    QTest::newRow("global-name") << Scenario { { globalConf("ServerHostname=central7\n") }, {},
        { "new $T/ws.ini", "host TWX_WEBSOCKET => central7", "host YUBN => central7", "host VYRN_ROOT => " + sibling,
            "host VYRN_WORKSTATION => 127.0.0.1" } };
    // The workstation's sibling server does not feed the table.
    QTest::newRow("workstation-serverhost-ignored") << Scenario { { "ws.ini=[vyrn]\nserverhost=vy-ws\n" }, {},
        { "new $T/ws.ini", "vyrnServerHost => vy-ws", "host VYRN_ROOT => " + sibling } };
}

void tst_Connections::serverHostname()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

void tst_Connections::connectionName()
{
    // Before any port or host query builds the table, name returns a number. After the VYRN_ROOT
    // port query it returns the connection's text, while UNKNOWN, which has no entry, stays "0".
    Probe().check({ {}, {},
        { "name VYRN_WORKSTATION => 1", "name RUQ => 16", "name UNKNOWN => 0", "port VYRN_ROOT => 6350",
            "name VYRN_WORKSTATION => VYRN_WORKSTATION", "name VYRN_ROOT => VYRN_ROOT", "name RUQ => RUQ",
            "name XUMB_PDF_SERVER => XUMB_PDF_SERVER", "name UNKNOWN => 0" } });
}

// Constructing a settings object hands its store file to the connection table. These rows check
// which file wins and when the table is left alone.
void tst_Connections::handOverFromSettings_data()
{
    QTest::addColumn<Scenario>("scenario");

    // Two plain INI files sit at the root and two native stores under the fake XDG_CONFIG_HOME.
    // Each gives RUQ its own port, so the winning file can be told apart.
    const QStringList files { "a.ini=[RUQ]\nport=8001\n[VYRN_ROOT]\nhost=from-a\n", "b.ini=[RUQ]\nport=8002\n",
        "xdg/Org/App.conf=[RUQ]\nport=8003\n", "xdg/VWO.conf=[RUQ]\nport=8004\n" };

    QTest::newRow("absolute-ini") << Scenario { files, {},
        { "new $T/a.ini", "inifile => $T/a.ini", "port RUQ => 8001", "host VYRN_ROOT => from-a" } };
    // A relative name is resolved below WYX_PATH, here the temporary root, so "b.ini" becomes
    // $T/b.ini.
    QTest::newRow("relative-ini-below-base-path")
        << Scenario { files, { "WYX_PATH=$T" }, { "new b.ini", "inifile => $T/b.ini", "port RUQ => 8002" } };
    // The table follows the most recent construction, so a.ini's VYRN_ROOT host no longer applies.
    QTest::newRow("last-constructed-wins") << Scenario { files, {},
        { "new $T/a.ini", "new $T/b.ini", "inifile => $T/b.ini", "port RUQ => 8002", "host VYRN_ROOT => " + sibling } };
    // Destroying the later object ("drop") does not put a.ini back.
    QTest::newRow("destruction-does-not-restore") << Scenario { files, {},
        { "new $T/a.ini", "new $T/b.ini", "drop", "inifile => $T/b.ini", "port RUQ => 8002" } };
    // An empty name opens the VWO native store but does not hand it to the table, so a.ini stays
    // registered.
    QTest::newRow("empty-name-leaves-table-alone") << Scenario { files, {},
        { "new $T/a.ini", "new", "storeFile => $T/xdg/VWO.conf", "inifile => $T/a.ini", "port RUQ => 8001" } };
    // When the empty-name object comes first, no file is registered and the built-in ports apply.
    QTest::newRow("empty-name-first") << Scenario { files, {}, { "new", "inifile => ", "port RUQ => 9094" } };
    // An organisation store is handed over like an INI file: inifile names App.conf and RUQ takes
    // its 8003.
    QTest::newRow("organisation-store") << Scenario { files, {},
        { "new $T/a.ini", "neworg Org/App", "inifile => $T/xdg/Org/App.conf", "port RUQ => 8003" } };
}

void tst_Connections::handOverFromSettings()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

// "quit" destroys the application object. These rows check what the table frees at that point and
// what survives.
void tst_Connections::cleanupAtApplicationDestruction_data()
{
    QTest::addColumn<Scenario>("scenario");

    // The global file sets offset 10000 and server host central7. ws.ini sets RUQ to 8001 and
    // TWX_WEBSOCKET to 81, which is under 100 and so becomes 10081.
    const QStringList files { globalConf("PortOffset=10000\nServerHostname=central7\n"),
        "ws.ini=[RUQ]\nport=8001\n[TWX_WEBSOCKET]\nport=81\n" };

    // The offset outlives the clean-up; the overrides and the server host name
    // do not, and the table is built again on demand.
    QTest::newRow("freed-with-the-application") << Scenario { files, {},
        { "new $T/ws.ini", "port RUQ => 8001", "port TWX_WEBSOCKET => 10081", "host PYQ_WEBSOCKET => central7", "quit",
            "inifile => ", "name RUQ => 16", "port RUQ => 10094", "host PYQ_WEBSOCKET => " + central, "name RUQ => RUQ",
            "offset => 10000" } };
    // A settings object built before quit still reads its own file afterwards. Dropping it does
    // not disturb the rebuilt table, where RUQ is back to 10094.
    QTest::newRow("objects-outlive-the-table") << Scenario { files, {},
        { "new $T/ws.ini", "quit", "storeFile => $T/ws.ini", "getInteger RUQ/port 0 => 8001", "drop",
            "port RUQ => 10094" } };
    // A new application ("app") lets setini register a file again, and the next quit frees it
    // again, so names turn back into numbers.
    QTest::newRow("registered-again-after-clean-up") << Scenario { files, {},
        { "new $T/ws.ini", "quit", "app", "setini $T/ws.ini", "port RUQ => 8001", "quit", "inifile => ",
            "name RUQ => 16" } };
    // With no INI file registered, quit frees nothing: names stay text and central7 stays the
    // server host.
    QTest::newRow("nothing-freed-without-ini-file") << Scenario { files, {},
        { "port RUQ => 9094", "serverHostname => central7", "quit", "name RUQ => RUQ",
            "host PYQ_WEBSOCKET => central7" } };
}

void tst_Connections::cleanupAtApplicationDestruction()
{
    QFETCH(Scenario, scenario);
    Probe().check(scenario);
}

QTEST_GUILESS_MAIN(tst_Connections)
#include "tst_connections.moc"
