// Copyright (c) ZORV framework developers. All rights reserved.
//
// What the database library reads of a connection beyond Qt's own errors;
// internal, not installed.
#pragma once

#include <QSqlError>
#include <QString>
#include <QVariant>

#include <libpq-fe.h>

class QSqlDriver;

namespace ZORVDB {

/// Whether @p handle (a driver's or a result's handle()) holds the libpq
/// pointer of Qt's PostgreSQL driver. Qt 6 names the type after the struct
/// behind the typedef ("pg_result*", "pg_conn*"), older Qt after the typedef.
bool isPgHandle(const QVariant& handle, const char* typedefName, const char* structName);

/// The pointer in a handle that isPgHandle accepted. It is read from the
/// variant's storage, so that this library needs no metatype registration.
template <typename T> T* pgPointer(const QVariant& handle)
{
    return *static_cast<T* const*>(handle.constData());
}

/// libpq's connection behind @p driver; null for another driver and while
/// Qt holds none (never opened, closed, its open failed).
PGconn* pgConnection(const QSqlDriver* driver);

/// Whether Qt fails statements and transaction calls on the connection of
/// @p driver without asking the server, leaving no error of its own: the
/// connection is not open (never opened, closed, its open failed, or lost).
bool refusesCalls(const QSqlDriver* driver);

/// Why refusesCalls(@p driver) holds: driver text "database not open",
/// database text "connection lost: " with libpq's last message, or "open
/// failed: " with the open's error, or empty when the connection was never
/// opened or was closed; the native code is 08006 for PostgreSQL.
QSqlError refusalError(const QSqlDriver* driver);

/// The driver text and the database text of @p error, each that is not empty,
/// joined by ": ".
QString reasonText(const QSqlError& error);

} // namespace ZORVDB
