// Copyright (c) ZORV framework developers. All rights reserved.
//
// A scope-bound transaction whose nesting is counted per thread.
#pragma once

#include "IZORVLogger.h"
#include "zorvdb_export.h"

#include <QSqlDatabase>

/// The outermost DBTransaction alive in a thread begins a transaction on its
/// connection when constructed and rolls back what was not committed when
/// destroyed. Nested objects (made while another one lives in the same thread)
/// touch nothing: their commit() and rollback() return true without effect, so
/// the outermost object alone decides the outcome. commit() and rollback()
/// reach the database only while exactly one object lives in the thread.
///
/// Destroying the object that began the transaction while another one lives
/// in the thread rolls nothing back: the transaction stays open on the
/// connection until a commit() or rollback() made while one object lives (the
/// next unrelated DBTransaction's included), and an Error record naming the
/// connection says so.
///
/// Failures are false results with an Error record on "ZORVDB.DBTransaction"
/// that gives the reason: the driver text and the database text of Qt's error,
/// joined by ": ", or, when Qt refused because the connection is not open (it
/// then sets no error), "database not open" and what is known of the
/// connection as NSqlQuery's records give it. A commit of a transaction that
/// an earlier statement aborted fails: PostgreSQL rolls it back instead and
/// gives no error, and the record's database text reads "the transaction was
/// aborted by an earlier error and was rolled back". state() gives the last
/// result.
/// Make, use and destroy the object in the thread that uses its connection.
/// Constructing one before the root logger exists throws the root logger's
/// not-created exception.
class ZORVDB_EXPORT DBTransaction
{
public:
    explicit DBTransaction(const QSqlDatabase& db);
    ~DBTransaction();

    DBTransaction(const DBTransaction&) = delete;
    DBTransaction& operator=(const DBTransaction&) = delete;

    /// Begins a transaction; false without a database call when this object
    /// already has one open.
    bool begin();
    bool commit();
    bool rollback();
    /// The result of this object's last begin, commit or rollback that reached
    /// the database (or was refused by begin); true before any.
    bool state() const;

private:
    bool setState(bool bState);

    QSqlDatabase m_db;
    bool m_bCommitted;
    bool m_lastState;
    ZORV::IZORVLogger& mLogger;
};
