// Copyright (c) ZORV framework developers. All rights reserved.
#include "nsqlquery.h"

#include "connection_state_p.h"
#include "dbtransaction_p.h"
#include "zorvdb_logger.h"

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTextStream>

namespace {

QString getSqlErrorString(const QSqlError& error)
{
    return error.driverText() + QLatin1Char(' ') + error.databaseText() + QLatin1Char(' ') + error.nativeErrorCode();
}

// The libpq result behind @p query: null when there is none, and also when
// the query does not run on PostgreSQL (@p bPostgres tells which).
const PGresult* pgResultOf(const QSqlQuery& query, bool* bPostgres = nullptr)
{
    const QSqlResult* res = query.result();
    const QVariant handle = res ? res->handle() : QVariant();
    const bool bPg = ZORVDB::isPgHandle(handle, "PGresult*", "pg_result*");
    if (bPostgres)
        *bPostgres = bPg;
    return bPg ? ZORVDB::pgPointer<PGresult>(handle) : nullptr;
}

// Whether the server answered a blank statement: an empty result, no error.
bool emptyQueryResult(const QSqlQuery& query)
{
    const PGresult* result = pgResultOf(query);
    return result && PQresultStatus(result) == PGRES_EMPTY_QUERY;
}

// The error that a record of the query's failure shows. Qt fails a statement
// on a connection that is not open, and an empty statement (@p bEmptyText),
// without an error of its own (its reason goes only to a Qt warning), and a
// blank one that the server answered with an empty result as "Unable to
// create query" and nothing more; the record says why all the same.
QSqlError failureError(const QSqlQuery& query, bool bEmptyText = false)
{
    const QSqlError error = query.lastError();
    if (query.isActive())
        return error;
    const bool bNoError = error.type() == QSqlError::NoError;
    if (bNoError && ZORVDB::refusesCalls(query.driver()))
        return ZORVDB::refusalError(query.driver());
    if ((bNoError && bEmptyText) || emptyQueryResult(query))
        return QSqlError(QStringLiteral("empty statement"), QString(), QSqlError::StatementError);
    return error;
}

// Qt's meta-type id for built-in types; every user type is written as 1024,
// the user-type number that readers of these logs know, whatever Qt's own
// first user id is.
unsigned typeNumber(const QVariant& val)
{
    const int id = val.metaType().id();
    return id >= QMetaType::User ? 1024u : unsigned(id);
}

unsigned paramTypeNumber(QSql::ParamType paramType)
{
    return unsigned(paramType.toInt());
}

// Whether the connection behind @p drv is inside a transaction, where one
// failing statement aborts all of it. While a command is pending (Qt's
// forward-only results are fetched lazily, so after nearly every statement
// of a live query) libpq cannot tell; the framework's own transactions are
// known then.
bool insideTransaction(const QSqlDriver* drv)
{
    const PGconn* conn = ZORVDB::pgConnection(drv);
    if (!conn)
        return false;
    switch (PQtransactionStatus(conn)) {
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR:
        return true;
    case PQTRANS_ACTIVE:
        return ZORVDB::transactionOpen(drv);
    default:
        return false;
    }
}

const QString kLastValStatement = QStringLiteral("SELECT LASTVAL()");

QVariant selectLastVal(const QSqlDatabase& db)
{
    NSqlQuery lastval(db);
    if (lastval.execAndFetch(kLastValStatement))
        return lastval.value(0);
    return QVariant();
}

// Inside a transaction a failing look-up would abort all of it, so it runs
// under a savepoint of its own, rolled back to on failure. The name is fixed:
// nothing from outside reaches these statements.
QVariant selectLastValUnderSavepoint(const QSqlDatabase& db)
{
    NSqlQuery savepoint(db);
    if (!savepoint.exec(QStringLiteral("SAVEPOINT zorv_lastinsertid"), false)) {
        // 25P01: the caller ended the transaction with a statement of its own;
        // outside a transaction the plain look-up aborts nothing.
        if (savepoint.sqlstate() == QLatin1String("25P01"))
            return selectLastVal(db);
        ZORV_LOG_ERROR(ZORVDB::getLogger("NSqlQuery")) << savepoint.getLastSqlError();
        return QVariant();
    }
    NSqlQuery lastval(db);
    const bool ok = lastval.execAndFetch(kLastValStatement);
    const QVariant id = ok ? lastval.value(0) : QVariant();
    NSqlQuery end(db);
    if (ok || end.exec(QStringLiteral("ROLLBACK TO SAVEPOINT zorv_lastinsertid"), true))
        end.exec(QStringLiteral("RELEASE SAVEPOINT zorv_lastinsertid"), true);
    return id;
}

} // namespace

NSqlQuery::NSqlQuery(const QSqlDatabase& db)
    : QSqlQuery(db)
    , m_db(db)
    , mLogger(ZORVDB::getLogger("NSqlQuery"))
{
    QSqlQuery::setForwardOnly(true);
}

NSqlQuery::NSqlQuery(const QSqlDatabase& db, ZORV::IZORVLogger& logger)
    : QSqlQuery(db)
    , m_db(db)
    , mLogger(logger)
{
    QSqlQuery::setForwardOnly(true);
}

NSqlQuery::NSqlQuery(const QString& query, const QSqlDatabase& db)
    : QSqlQuery(query, db)
    , m_db(db)
    , mLogger(ZORVDB::getLogger("NSqlQuery"))
{
    QSqlQuery::setForwardOnly(true);
}

NSqlQuery::NSqlQuery(const QString& query, const QSqlDatabase& db, ZORV::IZORVLogger& logger)
    : QSqlQuery(query, db)
    , m_db(db)
    , mLogger(logger)
{
    QSqlQuery::setForwardOnly(true);
}

// Qt discourages copying QSqlQuery; this class keeps copying for its callers.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
NSqlQuery::NSqlQuery(const NSqlQuery& other) = default;

NSqlQuery& NSqlQuery::operator=(const NSqlQuery& other)
{
    QSqlQuery::operator=(other);
    m_bEmptyStatement = other.m_bEmptyStatement;
    return *this;
}
QT_WARNING_POP

NSqlQuery::~NSqlQuery() = default;

void NSqlQuery::addBindValue(const QVariant& val, QSql::ParamType paramType)
{
    ZORV_LOG_DEBUG(mLogger) << "type: " << typeNumber(val) << " paramType: " << paramTypeNumber(paramType);
    QSqlQuery::addBindValue(val, paramType);
}

void NSqlQuery::bindValue(const QString& placeholder, const QVariant& val, QSql::ParamType paramType)
{
    ZORV_LOG_TRACE(mLogger) << "placeholder: " << placeholder << " type: " << typeNumber(val)
                            << " paramType: " << paramTypeNumber(paramType);
    QSqlQuery::bindValue(placeholder, val, paramType);
}

void NSqlQuery::bindValue(int pos, const QVariant& val, QSql::ParamType paramType)
{
    ZORV_LOG_TRACE(mLogger) << "pos: " << pos << " type: " << typeNumber(val)
                            << " paramType: " << paramTypeNumber(paramType);
    QSqlQuery::bindValue(pos, val, paramType);
}

QVariant NSqlQuery::boundValue(const QString& placeholder) const
{
    ZORV_LOG_TRACE(mLogger) << "placeholder: " << placeholder;
    return QSqlQuery::boundValue(placeholder);
}

QVariant NSqlQuery::boundValue(int pos) const
{
    ZORV_LOG_TRACE(mLogger) << "pos: " << pos;
    return QSqlQuery::boundValue(pos);
}

QMap<QString, QVariant> NSqlQuery::boundValues() const
{
    QMap<QString, QVariant> values;
    const QVariantList list = QSqlQuery::boundValues();
    for (qsizetype i = 0; i < list.size(); ++i)
        values.insert(QString::number(i), list.at(i));
    return values;
}

bool NSqlQuery::exec(const QString& query, bool bEmitMessageOnError)
{
    ZORV_LOG_DEBUG(mLogger) << "query: " << query;
    m_bEmptyStatement = query.isEmpty();
    const bool ok = QSqlQuery::exec(query);
    if (!ok && bEmitMessageOnError)
        printLastSqlError(m_bEmptyStatement);
    return ok;
}

bool NSqlQuery::exec(bool bEmitMessageOnError)
{
    ZORV_LOG_DEBUG(mLogger) << "query: " << lastQuery();
    // The map is built only when it will be written.
    if (mLogger.isDebugEnabled()) {
        const QMap<QString, QVariant> values = boundValues();
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.value().canConvert<QString>())
                ZORV_LOG_DEBUG(mLogger) << "key='" << it.key() << "' value='" << it.value().toString() << "'";
            else
                ZORV_LOG_DEBUG(mLogger) << "key='" << it.key() << "' value cant Convert to string'";
        }
    }
    m_bEmptyStatement = false;
    const bool ok = QSqlQuery::exec();
    if (!ok && bEmitMessageOnError)
        printLastSqlError();
    return ok;
}

bool NSqlQuery::execBatch(QSqlQuery::BatchExecutionMode mode)
{
    ZORV_LOG_DEBUG(mLogger) << "mode: " << int(mode);
    m_bEmptyStatement = false;
    const bool ok = QSqlQuery::execBatch(mode);
    if (!ok)
        printLastSqlError();
    return ok;
}

bool NSqlQuery::execAndFetch()
{
    if (!exec(true))
        return false;
    return next();
}

bool NSqlQuery::execAndFetch(const QString& query)
{
    if (!exec(query, true))
        return false;
    return next();
}

bool NSqlQuery::first()
{
    if (QSqlQuery::first())
        return true;
    printLastSqlError();
    return false;
}

bool NSqlQuery::last()
{
    if (QSqlQuery::last())
        return true;
    printLastSqlError();
    return false;
}

bool NSqlQuery::previous()
{
    if (QSqlQuery::previous())
        return true;
    printLastSqlError();
    return false;
}

bool NSqlQuery::nextResult()
{
    if (QSqlQuery::nextResult())
        return true;
    printLastSqlError();
    return false;
}

bool NSqlQuery::seek(int index, bool relative)
{
    if (QSqlQuery::seek(index, relative))
        return true;
    printLastSqlError();
    return false;
}

bool NSqlQuery::prepare(const QString& query)
{
    m_bEmptyStatement = query.isEmpty();
    if (QSqlQuery::prepare(query))
        return true;
    // Refused on a connection that is not open, the base keeps the statement
    // of before: the record names this one.
    ZORV_LOG_ERROR(mLogger) << getSqlErrorString(failureError(*this, query.isEmpty())) << " " << query;
    return false;
}

int NSqlQuery::at() const
{
    return QSqlQuery::at();
}

void NSqlQuery::clear()
{
    m_bEmptyStatement = false;
    QSqlQuery::clear();
}

const QSqlDriver* NSqlQuery::driver() const
{
    return QSqlQuery::driver();
}

QString NSqlQuery::executedQuery() const
{
    return QSqlQuery::executedQuery();
}

void NSqlQuery::finish()
{
    QSqlQuery::finish();
}

bool NSqlQuery::isActive() const
{
    return QSqlQuery::isActive();
}

bool NSqlQuery::isForwardOnly() const
{
    return QSqlQuery::isForwardOnly();
}

bool NSqlQuery::isNull(int field) const
{
    return QSqlQuery::isNull(field);
}

bool NSqlQuery::isSelect() const
{
    return QSqlQuery::isSelect();
}

bool NSqlQuery::isValid() const
{
    return QSqlQuery::isValid();
}

QSqlError NSqlQuery::lastError() const
{
    return QSqlQuery::lastError();
}

QString NSqlQuery::lastQuery() const
{
    return QSqlQuery::lastQuery();
}

bool NSqlQuery::next()
{
    return QSqlQuery::next();
}

int NSqlQuery::numRowsAffected() const
{
    return QSqlQuery::numRowsAffected();
}

QSql::NumericalPrecisionPolicy NSqlQuery::numericalPrecisionPolicy() const
{
    return QSqlQuery::numericalPrecisionPolicy();
}

QSqlRecord NSqlQuery::record() const
{
    return QSqlQuery::record();
}

const QSqlResult* NSqlQuery::result() const
{
    return QSqlQuery::result();
}

void NSqlQuery::setForwardOnly(bool forward)
{
    QSqlQuery::setForwardOnly(forward);
}

void NSqlQuery::setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy precisionPolicy)
{
    QSqlQuery::setNumericalPrecisionPolicy(precisionPolicy);
}

int NSqlQuery::size() const
{
    return QSqlQuery::size();
}

QVariant NSqlQuery::value(int index) const
{
    return QSqlQuery::value(index);
}

QString NSqlQuery::sqlstate()
{
    // Nothing ran: a fresh query, or an empty statement that Qt failed without
    // asking the server, leaving the result of an earlier one behind.
    if (!QSqlQuery::isActive() && QSqlQuery::lastQuery().isEmpty()
        && QSqlQuery::lastError().type() == QSqlError::NoError)
        return QStringLiteral("58000");
    bool bPostgres = false;
    const PGresult* pgResult = pgResultOf(*this, &bPostgres);
    if (!bPostgres)
        return QStringLiteral("58000");
    if (pgResult) {
        const char* state = PQresultErrorField(pgResult, PG_DIAG_SQLSTATE);
        if (state && *state)
            return QString::fromLocal8Bit(state);
        // libpq's own failure: the connection broke without a server message.
        const ExecStatusType status = PQresultStatus(pgResult);
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE)
            return QStringLiteral("08006");
        // A blank statement: the server ran nothing, Qt failed it.
        if (status == PGRES_EMPTY_QUERY)
            return QStringLiteral("58000");
    }
    // Once the connection is lost Qt refuses statements without asking the
    // server, leaving no result or an earlier success behind: neither may
    // read as success.
    const QSqlDriver* drv = QSqlQuery::driver();
    if (!QSqlQuery::isActive() && !QSqlQuery::lastQuery().isEmpty() && drv && !drv->isOpen())
        return QStringLiteral("08006");
    return pgResult ? QString() : QStringLiteral("58000");
}

QVariant NSqlQuery::lastInsertId()
{
    QVariant id;
    const QSqlDriver* drv = QSqlQuery::driver();
    const bool bInTransaction = insideTransaction(drv);
    // Qt's PostgreSQL driver runs a look-up of its own, unlogged and without a
    // savepoint: inside a transaction its failure would abort the transaction.
    if (drv && drv->hasFeature(QSqlDriver::LastInsertId) && !bInTransaction)
        id = QSqlQuery::lastInsertId();
    if (!id.isValid())
        id = bInTransaction ? selectLastValUnderSavepoint(m_db) : selectLastVal(m_db);
    return id;
}

bool NSqlQuery::export2CSV(const QString& filename)
{
    QFile file(filename);
    QTextStream stream(&file);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;

    if (isSelect() && isActive()) {
        bool bFirst = true;
        while (next()) {
            const QSqlRecord rec = record();
            if (bFirst) {
                for (int i = 0; i < rec.count(); ++i)
                    stream << '"' << rec.fieldName(i) << "\",";
                stream << '\n';
                bFirst = false;
            }
            for (int i = 0; i < rec.count(); ++i)
                stream << '"' << rec.value(i).toString() << "\",";
            stream << '\n';
        }
    }

    // A short write (a full disk) must not pass for a complete export.
    stream.flush();
    const bool ok = stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

QString NSqlQuery::getLastSqlError()
{
    // An empty text leaves the statement before in place (or none): the
    // failure is the empty statement's, as its record says.
    if (m_bEmptyStatement)
        return getSqlErrorString(failureError(*this, true)) + QLatin1Char(' ');
    return getSqlErrorString(failureError(*this)) + QLatin1Char(' ') + lastQuery();
}

void NSqlQuery::printLastSqlError(bool bEmptyText)
{
    ZORV_LOG_ERROR(mLogger) << getSqlErrorString(failureError(*this, bEmptyText)) << " " << lastQuery();
}

QVariant NSqlQuery::qDateTimeToQVariant(const QDateTime& dt)
{
    if (!dt.isValid())
        return QVariant();
    return QVariant(qint64(dt.toMSecsSinceEpoch()));
}

QDateTime NSqlQuery::qVariantToQDateTime(const QVariant& var)
{
    if (var.isNull())
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(var.toLongLong());
}

QString NSqlQuery::qVariantToJsonString(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("{}");
    return value.toString();
}

QString NSqlQuery::jsonValueToJsonString(const QJsonValue& value)
{
    if (value.isNull())
        return QStringLiteral("{}");
    return value.toString();
}

QString NSqlQuery::fixupEmptyJsonString(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("{}");
    return text;
}
