// Copyright (c) ZORV framework developers. All rights reserved.
#include "connection_state_p.h"

#include <QSqlDriver>

namespace ZORVDB {

bool isPgHandle(const QVariant& handle, const char* typedefName, const char* structName)
{
    const char* typeName = handle.isValid() ? handle.typeName() : nullptr;
    return typeName && (qstrcmp(typeName, typedefName) == 0 || qstrcmp(typeName, structName) == 0);
}

PGconn* pgConnection(const QSqlDriver* driver)
{
    if (!driver)
        return nullptr;
    const QVariant handle = driver->handle();
    return isPgHandle(handle, "PGconn*", "pg_conn*") ? pgPointer<PGconn>(handle) : nullptr;
}

// The same test as Qt's before it runs a statement or begins a transaction.
bool refusesCalls(const QSqlDriver* driver)
{
    return !driver || !driver->isOpen() || driver->isOpenError();
}

QSqlError refusalError(const QSqlDriver* driver)
{
    QString connectionText;
    QString code;
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (isPgHandle(handle, "PGconn*", "pg_conn*")) {
        // Qt keeps a connection that broke under it until it is closed, and
        // libpq keeps the message of the failure that broke it.
        const PGconn* conn = pgPointer<PGconn>(handle);
        if (conn && PQstatus(conn) == CONNECTION_BAD) {
            const QString message = QString::fromLocal8Bit(PQerrorMessage(conn)).trimmed();
            connectionText
                = message.isEmpty() ? QStringLiteral("connection lost") : QStringLiteral("connection lost: ") + message;
        }
        code = QStringLiteral("08006");
    }
    if (connectionText.isEmpty() && driver && driver->isOpenError()) {
        const QSqlError openError = driver->lastError();
        const QString reason
            = (openError.databaseText().isEmpty() ? openError.driverText() : openError.databaseText()).trimmed();
        connectionText = reason.isEmpty() ? QStringLiteral("open failed") : QStringLiteral("open failed: ") + reason;
    }
    return QSqlError(QStringLiteral("database not open"), connectionText, QSqlError::ConnectionError, code);
}

QString reasonText(const QSqlError& error)
{
    const QString driverText = error.driverText();
    const QString databaseText = error.databaseText();
    if (driverText.isEmpty() || databaseText.isEmpty())
        return driverText + databaseText;
    return driverText + QStringLiteral(": ") + databaseText;
}

} // namespace ZORVDB
