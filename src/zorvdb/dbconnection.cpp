// Copyright (c) ZORV framework developers. All rights reserved.
#include "dbconnection.h"

#include "nsqlquery.h"

#include <QChar>
#include <QSqlError>

namespace {

// PostgreSQL's rule for unquoted identifiers. Only such a name may be pasted
// into the statement: anything else could change what the statement does.
bool isPlainIdentifier(const QString& name)
{
    // Works on code points rather than UTF-16 units, so a letter outside the BMP is tested as one
    // character and not as two surrogates.
    const QList<uint> codePoints = name.toUcs4();
    if (codePoints.isEmpty())
        return false;
    const uint first = codePoints.first();
    // For example, "_tmp" passes here and "2sales" fails; '$' is accepted only after the first
    // character.
    if (!QChar::isLetter(first) && first != '_')
        return false;
    for (qsizetype i = 1; i < codePoints.size(); ++i) {
        const uint c = codePoints.at(i);
        if (!QChar::isLetter(c) && !QChar::isDigit(c) && c != '_' && c != '$')
            return false;
    }
    return true;
}

} // namespace

namespace DBConnection {

QSqlDatabase open(ZORV::IZORVLogger& logger, const QString& dbUser, const QString& dbPasswd, const QString& dbDriver,
    const QString& dbHost, const QString& dbName, const QString& schemaName, const QString& connectionName)
{
    ZORV_LOG_DEBUG(logger) << "host: " << dbHost << " database: " << dbName;

    // Without an explicit name the connection is named after its target: host "db1", database
    // "sales", schema "eu" gives "db1_sales_eu".
    QString name = connectionName;
    if (name.isEmpty()) {
        name = dbHost + QLatin1Char('_') + dbName;
        if (!schemaName.isEmpty())
            name += QLatin1Char('_') + schemaName;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(dbDriver, name);
    db.setHostName(dbHost);
    db.setDatabaseName(dbName);
    db.setUserName(dbUser);
    db.setPassword(dbPasswd);

    // On failure the unopened handle is still returned, so the caller must test isOpen() or
    // lastError().
    if (!db.open()) {
        const QSqlError error = db.lastError();
        const QString nativeCode = error.nativeErrorCode();
        ZORV_LOG_FATAL(logger) << "Error opening database " << dbHost << ":" << dbName << " as user " << dbUser;
        ZORV_LOG_FATAL(logger) << error.driverText() << " " << error.databaseText() << " " << nativeCode;
        return db;
    }

    ZORV_LOG_DEBUG(logger) << "Database Initialisation successful -> DB: " << dbName << ", con: " << name;

    if (schemaName.isEmpty())
        return db;

    bool ok = false;
    // A schema that is not a plain identifier is never sent and counts as a failed SET.
    if (isPlainIdentifier(schemaName)) {
        NSqlQuery query(db);
        // PUBLIC stays on the path after the schema, so names not found in the schema resolve
        // there.
        ok = query.exec(QStringLiteral("SET SEARCH_PATH TO ") + schemaName + QStringLiteral(", PUBLIC"), true);
    }
    if (!ok) {
        ZORV_LOG_ERROR(logger) << "Set SEARCH_PATH to " << schemaName << " failed!";
        // The caller sees the failure only as a closed connection; it stays registered under its
        // name.
        db.close();
    }
    return db;
}

} // namespace DBConnection
