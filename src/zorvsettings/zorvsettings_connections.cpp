// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvsettings_connections.h"

#include "zorvsettings_config.h"
#include "zorvsettings_value_p.h"

#include <QCoreApplication>
#include <QMap>
#include <QSettings>

namespace ZORV {
namespace Connections {

// Host kinds that hostName() maps to a default host; public_local is 0, so a connection without a
// table entry falls back to the environment variable HOST.
enum class eHostConfig : int {
    public_local = 0, // the host named by this process's environment
    localhost = 1,
    server = 2, // the central server
    server_vyrn = 3 // the server of the sibling service family
};

// One row of the connection table; name is also the INI group that holds the overrides for that
// connection.
struct configStruct
{
    eHostConfig host = eHostConfig::public_local;
    unsigned short port = 0;
    QString name;
};

namespace {

// Owned here and built lazily by initConfig(); freed only by cleanupSettings(), after which the
// next lookup rebuilds it.
QMap<eConnection, configStruct>* s_config = nullptr;
QSettings* s_settings = nullptr;
// Not reset by cleanupSettings(): a value set through setPortOffset() stays in effect after the
// application object is gone.
unsigned short s_portOffset = 9000;
QString* s_serverHostname = nullptr;

void insertConfig(eConnection connection, eHostConfig host, unsigned short port, const char* name)
{
    if (!s_config)
        s_config = new QMap<eConnection, configStruct>;
    s_config->insert(connection, configStruct { host, port, QString::fromLatin1(name) });
}

void initConfig()
{
    // A non-empty table counts as built, so repeated port() or hostName() calls insert nothing
    // twice.
    if (s_config && !s_config->isEmpty())
        return;
    insertConfig(eConnection::VYRN_WORKSTATION, eHostConfig::localhost, 6370, "VYRN_WORKSTATION");
    insertConfig(eConnection::VYRN_WORKSTATION_RZ, eHostConfig::localhost, 6380, "VYRN_WORKSTATION_RZ");
    insertConfig(eConnection::VYRN_ROOT, eHostConfig::server_vyrn, 6350, "VYRN_ROOT");
    insertConfig(eConnection::VYRN_HX, eHostConfig::server_vyrn, 6360, "VYRN_HX");
    insertConfig(eConnection::VYRN_MOTION_RECORDER, eHostConfig::server_vyrn, 6390, "VYRN_MOTION_RECORDER");
    insertConfig(eConnection::VYRN_JYV, eHostConfig::server_vyrn, 6391, "VYRN_JYV");
    insertConfig(eConnection::TWX_WEBSOCKET, eHostConfig::server, 5701, "TWX_WEBSOCKET");
    insertConfig(eConnection::PYQ_WEBSOCKET, eHostConfig::server, 7300, "PYQ_WEBSOCKET");
    insertConfig(eConnection::GVO_WEBSOCKET, eHostConfig::server, 2080, "GVO_WEBSOCKET");
    insertConfig(eConnection::XUMB_BZT_SERVER, eHostConfig::server, 2090, "XUMB_BZT_SERVER");
    insertConfig(eConnection::XUMB_PDF_SERVER, eHostConfig::server, 3000, "XUMB_PDF_SERVER");
    insertConfig(eConnection::RUQ, eHostConfig::server, 94, "RUQ");
    insertConfig(eConnection::TSUVSV, eHostConfig::server, 95, "TSUVSV");
    insertConfig(eConnection::TSUVWCS, eHostConfig::server, 97, "TSUVWCS");
    insertConfig(eConnection::TSUVWMS, eHostConfig::server, 98, "TSUVWMS");
    insertConfig(eConnection::YUBN, eHostConfig::server, 99, "YUBN");
}

// Run by Qt when the application object is destroyed.
void cleanupSettings()
{
    delete s_settings;
    s_settings = nullptr;
    delete s_serverHostname;
    s_serverHostname = nullptr;
    delete s_config;
    s_config = nullptr;
}

// A missing key yields a default configStruct: host public_local, port 0, empty name, so the INI
// keys looked up are "/port" and "/host".
configStruct entry(eConnection connection)
{
    return s_config ? s_config->value(connection) : configStruct();
}

} // namespace

unsigned short port(eConnection connection)
{
    initConfig();
    const configStruct config = entry(connection);
    unsigned short result = config.port;
    if (s_settings) {
        bool ok = false;
        // The built-in port is passed as the default, so a missing key keeps it; text such as
        // "70000" or "abc" fails toUShort and leaves result unchanged.
        const unsigned short configured
            = storedValue(*s_settings, config.name + QLatin1String("/port"), int(config.port))
                  .toString()
                  .toUShort(&ok, 10);
        if (ok)
            result = configured;
    }
    // Ports of 100 and above are absolute; smaller ones are relative to the offset. For example,
    // RUQ's 94 with the offset 9000 gives 9094, and a connection without an entry (port 0) gives
    // 9000.
    if (result > 99)
        return result;
    return static_cast<unsigned short>((unsigned(s_portOffset) + result) % 65536u);
}

QString hostName(eConnection connection)
{
    initConfig();
    const configStruct config = entry(connection);
    QString result;
    switch (config.host) {
    case eHostConfig::public_local:
        result = QString::fromLocal8Bit(qgetenv("HOST"));
        break;
    case eHostConfig::localhost:
        result = QStringLiteral("127.0.0.1");
        break;
    case eHostConfig::server:
        // An empty name set by setServerHostname() means the build's default host.
        if (s_serverHostname && !s_serverHostname->isEmpty())
            result = *s_serverHostname;
        else
            result = QStringLiteral(ZORV_CENTRAL_SERVER_HOST);
        break;
    case eHostConfig::server_vyrn:
        result = QStringLiteral(ZORV_SIBLING_SERVER_HOST);
        break;
    }
    if (s_settings) {
        // The INI value replaces the host only when non-empty, so an empty "<name>/host" keeps the
        // host-kind default.
        const QString configured = storedValue(*s_settings, config.name + QLatin1String("/host"), result).toString();
        if (!configured.isEmpty())
            result = configured;
    }
    return result;
}

QString connectionName(eConnection connection)
{
    // Does not call initConfig(): before the first port() or hostName() call, every connection
    // reads as its number.
    if (s_config) {
        const auto it = s_config->constFind(connection);
        if (it != s_config->constEnd())
            return it->name;
    }
    return QString::number(static_cast<int>(connection));
}

void setIniFile(const QString& iniFileName)
{
    // Registered again after a clean-up has run, never twice while it is due.
    if (!s_settings)
        qAddPostRoutine(cleanupSettings);
    delete s_settings;
    s_settings = new QSettings(iniFileName, QSettings::IniFormat);
}

QString iniFile()
{
    return s_settings ? s_settings->fileName() : QString();
}

unsigned short portOffset()
{
    return s_portOffset;
}

void setPortOffset(unsigned short portOffset)
{
    s_portOffset = portOffset;
}

void setServerHostname(const QString& serverHostName)
{
    if (s_serverHostname)
        *s_serverHostname = serverHostName;
    else
        s_serverHostname = new QString(serverHostName);
}

} // namespace Connections
} // namespace ZORV
