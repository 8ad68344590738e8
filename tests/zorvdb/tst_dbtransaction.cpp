// Copyright (c) ZORV framework developers. All rights reserved.
#include "dbtestsupport.h"
#include "dbtransaction.h"
#include "nsqlquery.h"

#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {
const QString kTransactionLogger = QStringLiteral("ZORVDB.DBTransaction");
}

class TestDBTransaction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void singleObject_data();
    void singleObject();
    void innerCommitAndRollbackHaveNoEffect();
    void outerCommitWhileInnerAlive();
    void outerDestroyedWhileInnerAlive();
    void secondBegin();
    void failingBegin();
    void failingCommit();
    void commitAfterFailedStatement_data();
    void commitAfterFailedStatement();
    void beginOnConnectionNotOpen_data();
    void beginOnConnectionNotOpen();
    void threadsHaveTheirOwnOutermost();

private:
    void insert(int id);
    QList<int> committedIds();

    QTemporaryDir m_dir;
    DbTest::LogFile m_log;
    QSqlDatabase m_work;
    QSqlDatabase m_check;
    QString m_table;
};

void TestDBTransaction::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(DbTest::LogFile::setUp(m_dir.path(), &error), qPrintable(error));
    ZORV_REQUIRE_PG();
    m_check = DbTest::openPlainConnection(QStringLiteral("check"));
    QVERIFY(m_check.isOpen());
    m_table = DbTest::uniqueName("trx_items_");
    QSqlQuery q(m_check);
    QVERIFY(q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + m_table));
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE ") + m_table + QStringLiteral(" (id int PRIMARY KEY)")));
}

void TestDBTransaction::init()
{
    QSqlQuery q(m_check);
    QVERIFY(q.exec(QStringLiteral("DELETE FROM ") + m_table));
    m_work = DbTest::openPlainConnection(QStringLiteral("work"));
    QVERIFY(m_work.isOpen());
    m_log.mark();
}

void TestDBTransaction::cleanup()
{
    m_work.close();
    m_work = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("work"));
}

void TestDBTransaction::cleanupTestCase()
{
    if (m_check.isOpen()) {
        QSqlQuery q(m_check);
        q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + m_table);
    }
}

void TestDBTransaction::insert(int id)
{
    QSqlQuery q(m_work);
    QVERIFY2(
        q.exec(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(m_table).arg(id)), qPrintable(q.lastError().text()));
}

// What another connection sees: only committed rows.
QList<int> TestDBTransaction::committedIds()
{
    QList<int> ids;
    QSqlQuery q(m_check);
    if (!q.exec(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(m_table)))
        return { -1 };
    while (q.next())
        ids << q.value(0).toInt();
    return ids;
}

void TestDBTransaction::singleObject_data()
{
    QTest::addColumn<bool>("bCommit");
    QTest::newRow("committed") << true;
    QTest::newRow("destroyed without commit") << false;
}

void TestDBTransaction::singleObject()
{
    QFETCH(bool, bCommit);
    {
        DBTransaction t(m_work);
        QVERIFY(t.state());
        insert(1);
        insert(2);
        QCOMPARE(committedIds(), QList<int>());
        if (bCommit) {
            QVERIFY(t.commit());
            QVERIFY(t.state());
            QCOMPARE(committedIds(), (QList<int> { 1, 2 }));
            // Back in autocommit: this one is not rolled back by the destructor.
            insert(3);
        }
    }
    QCOMPARE(committedIds(), bCommit ? (QList<int> { 1, 2, 3 }) : QList<int>());
    QCOMPARE(m_log.recordsOf(kTransactionLogger).size(), 0);
}

void TestDBTransaction::innerCommitAndRollbackHaveNoEffect()
{
    DBTransaction outer(m_work);
    insert(1);
    {
        DBTransaction inner(m_work);
        insert(2);
        QVERIFY(inner.commit());
        QCOMPARE(committedIds(), QList<int>());
        QVERIFY(inner.rollback());
        // Not rolled back either: the work connection still sees both rows.
        QSqlQuery q(m_work);
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM ") + m_table));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
    }
    QCOMPARE(committedIds(), QList<int>());
    QVERIFY(outer.commit());
    QCOMPARE(committedIds(), (QList<int> { 1, 2 }));
    QCOMPARE(m_log.recordsOf(kTransactionLogger).size(), 0);
}

void TestDBTransaction::outerCommitWhileInnerAlive()
{
    {
        DBTransaction outer(m_work);
        insert(1);
        {
            DBTransaction inner(m_work);
            insert(2);
            QVERIFY(outer.commit());
            QCOMPARE(committedIds(), QList<int>());
        }
        QCOMPARE(committedIds(), QList<int>());
    }
    // The outer destructor rolled it all back.
    QCOMPARE(committedIds(), QList<int>());
    QSqlQuery q(m_work);
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM ") + m_table));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

void TestDBTransaction::outerDestroyedWhileInnerAlive()
{
    auto outer = std::make_unique<DBTransaction>(m_work);
    insert(1);
    {
        DBTransaction inner(m_work);
        insert(2);
        outer.reset();
        const QList<DbTest::Record> records = m_log.recordsOf(kTransactionLogger);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).level, QStringLiteral("ERROR"));
        QCOMPARE(records.at(0).message,
            QStringLiteral("Transaction left open on connection \"work\": the DBTransaction that began it was "
                           "destroyed while another one lives in this thread"));
        // Neither rolled back nor committed; the object left alone decides.
        QCOMPARE(committedIds(), QList<int>());
        QVERIFY(inner.commit());
        QCOMPARE(committedIds(), (QList<int> { 1, 2 }));
    }
    QCOMPARE(m_log.recordsOf(kTransactionLogger).size(), 1);
}

void TestDBTransaction::secondBegin()
{
    DBTransaction t(m_work);
    QVERIFY(t.state());
    QVERIFY(!t.begin());
    QVERIFY(!t.state());
    QCOMPARE(m_log.recordsOf(kTransactionLogger).size(), 0);
    // The first transaction is still the open one.
    insert(1);
    QCOMPARE(committedIds(), QList<int>());
    QVERIFY(t.commit());
    QVERIFY(t.state());
    QCOMPARE(committedIds(), QList<int> { 1 });
    // Committed: a new begin is allowed again.
    QVERIFY(t.begin());
    insert(2);
    QVERIFY(t.rollback());
    QCOMPARE(committedIds(), QList<int> { 1 });
}

void TestDBTransaction::failingBegin()
{
    QVERIFY(DbTest::terminateBackend(m_work, m_check));
    {
        DBTransaction t(m_work);
        QVERIFY(!t.state());
        // The server's reason, not only Qt's "Could not begin transaction".
        const QSqlError error = m_work.lastError();
        QVERIFY(!error.driverText().isEmpty());
        QVERIFY(error.databaseText().contains(QStringLiteral("terminating connection")));
        const QList<DbTest::Record> records = m_log.recordsOf(kTransactionLogger);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).level, QStringLiteral("ERROR"));
        QCOMPARE(records.at(0).message,
            QStringLiteral("Error starting a transaction: ") + error.driverText() + QStringLiteral(": ")
                + error.databaseText());
    }
    // Nothing was open, so the destructor did not try to roll back.
    QCOMPARE(m_log.recordsOf(kTransactionLogger).size(), 1);
}

void TestDBTransaction::failingCommit()
{
    {
        DBTransaction t(m_work);
        insert(1);
        QVERIFY(DbTest::terminateBackend(m_work, m_check));
        QVERIFY(!t.commit());
        QVERIFY(!t.state());
        const QSqlError error = m_work.lastError();
        QVERIFY(!error.driverText().isEmpty());
        QVERIFY(error.databaseText().contains(QStringLiteral("terminating connection")));
        QCOMPARE(m_log.messagesOf(kTransactionLogger, QStringLiteral("ERROR")),
            QStringList { QStringLiteral("Error committing a transaction: ") + error.driverText() + QStringLiteral(": ")
                + error.databaseText() });
        m_log.mark();
    }
    // Still open as far as the object knows: the destructor tries to roll
    // back. Qt refuses that on the lost connection without an error of its
    // own; the record gives the loss, not the commit's error left behind.
    const QList<DbTest::Record> records = m_log.recordsOf(kTransactionLogger);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).level, QStringLiteral("ERROR"));
    const QString start = QStringLiteral("Error rolling back a transactiondatabase not open: connection lost: ");
    QVERIFY2(records.at(0).message.startsWith(start), qPrintable(records.at(0).message));
    QVERIFY2(records.at(0).message.contains(QStringLiteral("terminating connection due to administrator command")),
        qPrintable(records.at(0).message));
    QVERIFY(!records.at(0).message.contains(QStringLiteral("Could not commit")));
    QCOMPARE(committedIds(), QList<int>());
}

namespace {
enum class Failure {
    LiveQuery, ///< the failed query still lives: its result is pending
    DestroyedQuery,
    DeferredConstraint, ///< no earlier failure: the commit itself fails
};
}
Q_DECLARE_METATYPE(Failure)

void TestDBTransaction::commitAfterFailedStatement_data()
{
    QTest::addColumn<Failure>("failure");

    QTest::newRow("failed query still alive") << Failure::LiveQuery;
    QTest::newRow("failed query destroyed") << Failure::DestroyedQuery;
    QTest::newRow("deferred constraint at commit") << Failure::DeferredConstraint;
}

// PostgreSQL answers the commit of a transaction that a failed statement
// aborted with a rollback and no error of its own; the record says so. A
// commit that the server itself refuses keeps the server's reason.
void TestDBTransaction::commitAfterFailedStatement()
{
    QFETCH(Failure, failure);

    const QString deferred = QStringLiteral("trx_deferred");
    if (failure == Failure::DeferredConstraint) {
        QSqlQuery q(m_work);
        QVERIFY(q.exec(QStringLiteral("CREATE TEMP TABLE %1 (id int PRIMARY KEY, "
                                      "parent int REFERENCES %1 (id) DEFERRABLE INITIALLY DEFERRED)")
                           .arg(deferred)));
    }
    {
        DBTransaction t(m_work);
        insert(1);
        std::unique_ptr<NSqlQuery> q = std::make_unique<NSqlQuery>(m_work);
        if (failure == Failure::DeferredConstraint) {
            QVERIFY(q->exec(QStringLiteral("INSERT INTO %1 VALUES (1, 99)").arg(deferred), false));
        } else {
            QVERIFY(!q->exec(QStringLiteral("INSERT INTO %1 VALUES (1)").arg(m_table), false));
            QCOMPARE(q->sqlstate(), QStringLiteral("23505"));
        }
        if (failure == Failure::DestroyedQuery)
            q.reset();

        QVERIFY(!t.commit());
        QVERIFY(!t.state());
        const QSqlError error = m_work.lastError();
        QVERIFY(!error.driverText().isEmpty());
        QString reason = QStringLiteral("the transaction was aborted by an earlier error and was rolled back");
        if (failure == Failure::DeferredConstraint) {
            QCOMPARE(error.nativeErrorCode(), QStringLiteral("23503"));
            reason = error.databaseText();
        }
        QCOMPARE(m_log.messagesOf(kTransactionLogger, QStringLiteral("ERROR")),
            QStringList { QStringLiteral("Error committing a transaction: ") + error.driverText() + QStringLiteral(": ")
                + reason });
        QCOMPARE(committedIds(), QList<int>());
    }
    // The server ended the transaction: the destructor's rollback finds none
    // and succeeds, and the connection is usable.
    QCOMPARE(m_log.recordsOf(kTransactionLogger).size(), 1);
    insert(2);
    QCOMPARE(committedIds(), QList<int> { 2 });
}

void TestDBTransaction::beginOnConnectionNotOpen_data()
{
    QTest::addColumn<bool>("bCut"); // a cut relay, else the server ends the backend
    QTest::addColumn<bool>("bLost"); // else closed by the caller

    QTest::newRow("backend terminated") << false << true;
    QTest::newRow("network cut") << true << true;
    QTest::newRow("closed by the caller") << false << false;
}

// Once Qt knows the connection is not open it refuses to begin, commit and
// roll back without asking the server and without an error of its own: each
// record says why all the same.
void TestDBTransaction::beginOnConnectionNotOpen()
{
    QFETCH(bool, bCut);
    QFETCH(bool, bLost);

    const QString name = QStringLiteral("not-open");
    DbTest::CuttableRelay relay;
    QString error;
    if (bCut)
        QVERIFY2(relay.start(&error), qPrintable(error));
    QSqlDatabase db = DbTest::openPlainConnection(name, bCut ? relay.port() : 0);
    QVERIFY(db.isOpen());
    if (bCut)
        relay.cut();
    else if (bLost)
        QVERIFY(DbTest::terminateBackend(db, m_check));
    else
        db.close();
    if (bLost) {
        // The loss is learnt from a failed statement.
        QSqlQuery q(db);
        QVERIFY(!q.exec(QStringLiteral("SELECT 1")));
    }
    QVERIFY(!db.isOpen());
    m_log.mark();
    {
        DBTransaction t(db);
        QVERIFY(!t.state());
        QCOMPARE(db.lastError().driverText(), QString());
        // commit() and rollback() reach the database whatever begin gave.
        QVERIFY(!t.commit());
        QVERIFY(!t.rollback());
        const QStringList prefixes = { QStringLiteral("Error starting a transaction: "),
            QStringLiteral("Error committing a transaction: "), QStringLiteral("Error rolling back a transaction") };
        const QList<DbTest::Record> records = m_log.recordsOf(kTransactionLogger);
        QCOMPARE(records.size(), prefixes.size());
        for (qsizetype i = 0; i < records.size(); ++i) {
            QCOMPARE(records.at(i).level, QStringLiteral("ERROR"));
            const QString message = records.at(i).message;
            QVERIFY2(message.startsWith(prefixes.at(i)), qPrintable(message));
            const QString reason = message.mid(prefixes.at(i).size());
            if (bLost) {
                const QString start = QStringLiteral("database not open: connection lost: ");
                QVERIFY2(reason.startsWith(start) && reason.size() > start.size(), qPrintable(message));
                if (!bCut)
                    QVERIFY2(reason.contains(QStringLiteral("terminating connection due to administrator command")),
                        qPrintable(message));
            } else {
                QCOMPARE(reason, QStringLiteral("database not open"));
            }
        }
    }
    // Nothing began: no rollback at destruction.
    QCOMPARE(m_log.recordsOf(kTransactionLogger).size(), 3);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void TestDBTransaction::threadsHaveTheirOwnOutermost()
{
    // Both threads hold a DBTransaction at the same time; each must have begun
    // its own transaction, so one commit and one rollback stay apart.
    QSemaphore bothBegun;
    QSemaphore goOn;
    const QString table = m_table;
    auto worker = [&, table](int id, bool bCommit, QString* failure) {
        const QString name = QStringLiteral("thread-%1").arg(id);
        {
            QSqlDatabase db = DbTest::openPlainConnection(name);
            {
                DBTransaction t(db);
                QSqlQuery q(db);
                if (!t.state() || !q.exec(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table).arg(id)))
                    *failure = QStringLiteral("begin or insert failed in thread %1").arg(id);
                bothBegun.release();
                goOn.acquire();
                if (bCommit && !t.commit())
                    *failure = QStringLiteral("commit failed in thread %1").arg(id);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    };
    QString failure1;
    QString failure2;
    std::unique_ptr<QThread> t1(QThread::create(worker, 1, true, &failure1));
    std::unique_ptr<QThread> t2(QThread::create(worker, 2, false, &failure2));
    t1->start();
    t2->start();
    const bool bBothBegun = QTest::qWaitFor([&] { return bothBegun.available() == 2; }, 30000);
    // Neither insert may be visible while both transactions are open.
    const QList<int> whileOpen = committedIds();
    // Let the threads finish before anything is checked, so that a failed
    // check does not leave them blocked.
    goOn.release(2);
    QVERIFY(t1->wait(30000));
    QVERIFY(t2->wait(30000));
    QVERIFY(bBothBegun);
    QCOMPARE(whileOpen, QList<int>());
    QCOMPARE(failure1, QString());
    QCOMPARE(failure2, QString());
    QCOMPARE(committedIds(), QList<int> { 1 });
}

QTEST_GUILESS_MAIN(TestDBTransaction)
#include "tst_dbtransaction.moc"
