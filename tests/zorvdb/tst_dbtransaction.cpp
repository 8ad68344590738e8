// Copyright (c) ZORV framework developers. All rights reserved.
#include "dbtestsupport.h"
#include "dbtransaction.h"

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
        const QString driverText = m_work.lastError().driverText();
        QVERIFY(!driverText.isEmpty());
        const QList<DbTest::Record> records = m_log.recordsOf(kTransactionLogger);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).level, QStringLiteral("ERROR"));
        QCOMPARE(records.at(0).message, QStringLiteral("Error starting a transaction: ") + driverText);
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
        const QString driverText = m_work.lastError().driverText();
        QVERIFY(!driverText.isEmpty());
        QCOMPARE(m_log.messagesOf(kTransactionLogger, QStringLiteral("ERROR")),
            QStringList { QStringLiteral("Error committing a transaction: ") + driverText });
        m_log.mark();
    }
    // Still open as far as the object knows: the destructor tries to roll back.
    const QList<DbTest::Record> records = m_log.recordsOf(kTransactionLogger);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).level, QStringLiteral("ERROR"));
    QCOMPARE(
        records.at(0).message, QStringLiteral("Error rolling back a transaction") + m_work.lastError().driverText());
    QCOMPARE(committedIds(), QList<int>());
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
