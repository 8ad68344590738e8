// Copyright (c) ZORV framework developers. All rights reserved.
#include "dbtestsupport.h"
#include "nsqlquery.h"
#include "sql_query_janitor.h"

#include <QSqlError>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestSqlQueryJanitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void finishesAtScopeEnd_data();
    void finishesAtScopeEnd();
    void uniquePointerForm();

private:
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

void TestSqlQueryJanitor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(DbTest::LogFile::setUp(m_dir.path(), &error), qPrintable(error));
    // Named connection so cleanupTestCase can remove exactly this one; the three rows inserted
    // below are what the count check in finishesAtScopeEnd expects.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("janitor"));
    m_db.setDatabaseName(m_dir.filePath(QStringLiteral("janitor.sqlite")));
    QVERIFY2(m_db.open(), qPrintable(m_db.lastError().text()));
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE items (id INTEGER)")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO items VALUES (1), (2), (3)")));
}

void TestSqlQueryJanitor::cleanupTestCase()
{
    m_db.close();
    // Dropping this handle first leaves no QSqlDatabase referring to the connection when
    // removeDatabase runs, which Qt otherwise warns about.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("janitor"));
}

void TestSqlQueryJanitor::finishesAtScopeEnd_data()
{
    QTest::addColumn<int>("rowsRead"); // -1: never executed
    QTest::addColumn<bool>("bLeaveEarly");

    QTest::newRow("never executed") << -1 << false;
    QTest::newRow("left early after the first row") << 1 << true;
    QTest::newRow("all rows read") << 3 << false;
}

void TestSqlQueryJanitor::finishesAtScopeEnd()
{
    QFETCH(int, rowsRead);
    QFETCH(bool, bLeaveEarly);

    NSqlQuery q(m_db);
    bool bActiveInside = false;
    // Example: the row "left early after the first row" (1, true) fetches row 1, records that the
    // query is active and returns while the guard still holds it.
    auto scope = [&]() {
        SqlQueryJanitor janitor(&q);
        if (rowsRead < 0)
            return;
        if (!q.exec(QStringLiteral("SELECT id FROM items ORDER BY id"), true))
            return;
        for (int i = 0; i < rowsRead; ++i) {
            if (!q.next())
                return;
            bActiveInside = q.isActive();
            if (bLeaveEarly)
                return;
        }
    };
    scope();
    // True only when at least one row was fetched; the "never executed" row returns before exec,
    // so the flag stays false.
    QCOMPARE(bActiveInside, rowsRead > 0);
    // Whichever way the lambda left, the guard's destruction at its end has left the query
    // inactive.
    QVERIFY(!q.isActive());
    // The connection is free for the next statement on a new guard.
    SqlQueryJanitor again(&q);
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM items"), true));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 3);
}

void TestSqlQueryJanitor::uniquePointerForm()
{
    auto q = std::make_unique<NSqlQuery>(m_db);
    {
        // The std::unique_ptr form of the guard; the query object stays with q.
        SqlQueryJanitor janitor(q);
        QVERIFY(q->exec(QStringLiteral("SELECT id FROM items"), true));
        QVERIFY(q->next());
        QVERIFY(q->isActive());
    }
    // The query object outlives the guard's scope and can run again.
    QVERIFY(!q->isActive());
    // Not owned: the query lives on.
    QVERIFY(q->exec(QStringLiteral("SELECT 1"), true));
}

QTEST_GUILESS_MAIN(TestSqlQueryJanitor)
#include "tst_sqlqueryjanitor.moc"
