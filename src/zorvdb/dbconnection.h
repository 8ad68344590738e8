// Copyright (c) ZORV framework developers. All rights reserved.
//
// Opening a named Qt SQL connection with a schema search path.
#pragma once

#include "IZORVLogger.h"
#include "zorvdb_export.h"

#include <QSqlDatabase>
#include <QString>

namespace DBConnection {

/// Registers the connection @p connectionName (when empty: "<host>_<db>", plus
/// "_<schema>" when @p schemaName is given) with driver @p dbDriver (such as
/// "QPSQL"), replacing an earlier connection of that name, and opens it. No
/// port is set: the driver's default applies (for PostgreSQL, libpq's PGPORT).
///
/// With a @p schemaName the search path becomes that schema, then public. The
/// name must be a plain unquoted identifier (a letter or "_", then letters,
/// digits, "_" or "$"); it is folded to lower case by the server. Any other
/// name is not sent.
///
/// Always returns the handle: not open after a failed open (two Fatal records
/// on @p logger, without the password), closed after a refused or failed
/// search path (an Error record). Check isOpen(). Never throws, except that the
/// search-path step needs the root logger to exist.
ZORVDB_EXPORT QSqlDatabase open(ZORV::IZORVLogger& logger, const QString& dbUser, const QString& dbPasswd,
    const QString& dbDriver, const QString& dbHost, const QString& dbName, const QString& schemaName = QString(),
    const QString& connectionName = QString());

} // namespace DBConnection
