// Copyright (c) ZORV framework developers. All rights reserved.
//
// Host names and ports of the product's sibling services.
#pragma once

#include "zorvsettings_export.h"

#include <QString>

/// The connection table: for every sibling service a host kind, a default port
/// and a name. One INI file (handed over by ZORV::Settings, or set with
/// setIniFile()) may override the port and the host of a connection in the
/// group named after the connection, for instance "VYRN_ROOT/port" and
/// "VYRN_ROOT/host" (a value with a comma is read as ZORV::Settings says).
/// Nothing here opens a connection or reports an error.
///
/// The table, the override INI file and the central server host name are
/// process-wide, unguarded and created on first use: call these functions from
/// the thread that owns the application object only. When an override INI file
/// has been set, all three are freed when the application object is destroyed
/// (the next call of port() or hostName() rebuilds the table, without overrides
/// and with the default central server host name).
namespace ZORV {
namespace Connections {

enum class eConnection : int {
    UNKNOWN = 0,
    VYRN_WORKSTATION = 1,
    VYRN_WORKSTATION_RZ = 2,
    VYRN_ROOT = 3,
    VYRN_HX = 4,
    VYRN_MOTION_RECORDER = 5,
    VYRN_JYV = 6,
    TSUVSV = 7,
    YUBN = 8,
    TSUVWCS = 9,
    TSUVWMS = 10,
    TWX_WEBSOCKET = 11,
    PYQ_WEBSOCKET = 12,
    GVO_WEBSOCKET = 13,
    XUMB_BZT_SERVER = 14,
    XUMB_PDF_SERVER = 15,
    RUQ = 16
};

/// The port to use for @p connection: the INI key "<name>/port" when it holds
/// a decimal number from 0 to 65535, else the built-in default (0 for a
/// connection without an entry). A port below 100 is shifted by portOffset(),
/// wrapping around modulo 65536.
ZORVSETTINGS_EXPORT unsigned short port(eConnection connection);
/// The host name to use for @p connection: a non-empty INI key "<name>/host",
/// else by host kind "127.0.0.1", the central server host name (from the
/// global settings, else the build's default), the build's default sibling
/// server host name, or the environment variable HOST (empty when unset; also
/// for a connection without an entry).
ZORVSETTINGS_EXPORT QString hostName(eConnection connection);
/// The connection's name, for instance "VYRN_ROOT"; its number in decimal when
/// the table holds no entry for it or has not been built yet (the table is
/// built by the first port() or hostName() call).
ZORVSETTINGS_EXPORT QString connectionName(eConnection connection);
/// Replaces the override INI file; a missing file simply has no keys.
ZORVSETTINGS_EXPORT void setIniFile(const QString& iniFileName);
/// The file name of the override INI settings; empty while none is set.
ZORVSETTINGS_EXPORT QString iniFile();
/// The port offset added to ports below 100; 9000 unless the global settings
/// say otherwise.
ZORVSETTINGS_EXPORT unsigned short portOffset();

/// Set by ZORV::Settings when it opens the global settings; not exported.
void setPortOffset(unsigned short portOffset);
/// Set by ZORV::Settings when it opens the global settings; an empty name
/// stands for the build's default. Not exported.
void setServerHostname(const QString& serverHostName);

} // namespace Connections
} // namespace ZORV
