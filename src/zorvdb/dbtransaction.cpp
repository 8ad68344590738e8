// Copyright (c) ZORV framework developers. All rights reserved.
#include "dbtransaction.h"

#include "connection_state_p.h"
#include "dbtransaction_p.h"
#include "zorvdb_logger.h"

#include <QSet>
#include <QSqlError>

// Live DBTransaction objects of this thread; each thread nests on its own.
static thread_local int s_refCounter = 0;
// The connections (by driver) with a transaction that a DBTransaction of this
// thread began and none ended yet.
static thread_local QSet<const QSqlDriver*> s_openTransactions;

bool ZORVDB::transactionOpen(const QSqlDriver* driver)
{
    return s_openTransactions.contains(driver);
}

namespace {

// Why a transaction call on @p db failed. Qt refuses one on a connection that
// is not open without setting an error (the reason goes only to a Qt
// warning), so the driver's error then is empty or an older one's.
QString failureReason(const QSqlDatabase& db, bool bRefused)
{
    return ZORVDB::reasonText(bRefused ? ZORVDB::refusalError(db.driver()) : db.lastError());
}

PGTransactionStatusType transactionStatus(const QSqlDatabase& db)
{
    const PGconn* conn = ZORVDB::pgConnection(db.driver());
    return conn ? PQtransactionStatus(conn) : PQTRANS_UNKNOWN;
}

// PostgreSQL answers COMMIT of a transaction that an earlier error aborted
// with a rollback and no error, which Qt reports as "Could not commit
// transaction" and nothing more. Before the commit such a connection reads
// "in error", or "active" while a query's result is still pending; after it
// the connection is idle and Qt's error has no SQLSTATE (a commit that the
// server refuses, a deferred constraint for one, gives its code).
bool rolledBackAbortedCommit(PGTransactionStatusType statusBefore, const QSqlDatabase& db)
{
    if (statusBefore != PQTRANS_INERROR && statusBefore != PQTRANS_ACTIVE)
        return false;
    const PGconn* conn = ZORVDB::pgConnection(db.driver());
    return conn && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE
        && db.lastError().nativeErrorCode().isEmpty();
}

QString commitFailureReason(const QSqlDatabase& db, bool bRefused, PGTransactionStatusType statusBefore)
{
    if (!bRefused && rolledBackAbortedCommit(statusBefore, db))
        return ZORVDB::reasonText(QSqlError(db.lastError().driverText(),
            QStringLiteral("the transaction was aborted by an earlier error and was rolled back"),
            QSqlError::TransactionError));
    return failureReason(db, bRefused);
}

} // namespace

DBTransaction::DBTransaction(const QSqlDatabase& db)
    : m_db(db)
    , m_bCommitted(true)
    , m_lastState(true)
    , mLogger(ZORVDB::getLogger("DBTransaction"))
{
    ++s_refCounter;
    if (s_refCounter == 1)
        begin();
}

DBTransaction::~DBTransaction()
{
    if (!m_bCommitted) {
        if (s_refCounter == 1) {
            rollback();
        } else {
            // The count decides, not the object: nothing rolls this back now,
            // and the next commit made while one object lives commits it.
            ZORV_LOG_ERROR(mLogger) << "Transaction left open on connection \"" << m_db.connectionName()
                                    << "\": the DBTransaction that began it was destroyed while another one lives "
                                       "in this thread";
        }
    }
    --s_refCounter;
}

bool DBTransaction::begin()
{
    if (!m_bCommitted)
        return setState(false);
    const bool bRefused = ZORVDB::refusesCalls(m_db.driver());
    if (m_db.transaction()) {
        m_bCommitted = false;
        s_openTransactions.insert(m_db.driver());
        return setState(true);
    }
    ZORV_LOG_ERROR(mLogger) << "Error starting a transaction: " << failureReason(m_db, bRefused);
    return setState(false);
}

bool DBTransaction::commit()
{
    if (s_refCounter != 1)
        return true;
    const bool bRefused = ZORVDB::refusesCalls(m_db.driver());
    const PGTransactionStatusType statusBefore = transactionStatus(m_db);
    if (m_db.commit()) {
        m_bCommitted = true;
        s_openTransactions.remove(m_db.driver());
        return setState(true);
    }
    ZORV_LOG_ERROR(mLogger) << "Error committing a transaction: " << commitFailureReason(m_db, bRefused, statusBefore);
    return setState(false);
}

bool DBTransaction::rollback()
{
    if (s_refCounter != 1)
        return true;
    const bool bRefused = ZORVDB::refusesCalls(m_db.driver());
    if (m_db.rollback()) {
        m_bCommitted = true;
        s_openTransactions.remove(m_db.driver());
        return setState(true);
    }
    ZORV_LOG_ERROR(mLogger) << "Error rolling back a transaction" << failureReason(m_db, bRefused);
    return setState(false);
}

bool DBTransaction::state() const
{
    return m_lastState;
}

bool DBTransaction::setState(bool bState)
{
    m_lastState = bState;
    return bState;
}
