// Copyright (c) ZORV framework developers. All rights reserved.
//
// The cost of NSqlQuery over plain QSqlQuery with logging disabled: 10,000
// prepared inserts and a 10,000-row select against the server of
// scripts/pg-cluster.sh (PGHOST, PGPORT, ZORV_TEST_DB_*).
#include "nsqlquery.h"

#include "ZORVLoggerBootstrap.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Number of rows per round. preparedInserts inserts them one at a time, fillTable generates them
// at once, and both report items as rows.
constexpr int kRows = 10000;
// Connection named "bench". main opens it before any case runs, and every case shares it.
QSqlDatabase s_db;
// "bench_rows_" plus the process id, e.g. "bench_rows_4242" for pid 4242, so two runs against one
// server use separate tables.
QString s_table;

// Called between insert rounds, so each round starts with an empty table.
void truncateTable()
{
    QSqlQuery q(s_db);
    q.exec(QStringLiteral("TRUNCATE ") + s_table);
}

// Fills the table with one server-side statement: ids 1 to kRows and names such as "name 7". The
// setup then costs one round trip instead of kRows.
bool fillTable()
{
    truncateTable();
    QSqlQuery q(s_db);
    return q.exec(QStringLiteral("INSERT INTO %1 SELECT g, 'name ' || g FROM generate_series(1, %2) AS g")
                      .arg(s_table)
                      .arg(kRows));
}

// Only declared here. The two specialisations below give each query type its own setup, so
// preparedInserts and selectRows share one body.
template <typename Query> Query makeQuery();

template <> QSqlQuery makeQuery<QSqlQuery>()
{
    QSqlQuery q(s_db);
    // Forward-only lets QSqlQuery skip keeping fetched rows for moving backwards, which the select
    // loop never needs.
    q.setForwardOnly(true);
    return q;
}

template <> NSqlQuery makeQuery<NSqlQuery>()
{
    return NSqlQuery(s_db);
}

bool runExec(QSqlQuery& q)
{
    return q.exec();
}

// These overloads give the templates one name to call, while NSqlQuery's exec gets its extra true
// argument.
bool runExec(NSqlQuery& q)
{
    return q.exec(true);
}

bool runExec(QSqlQuery& q, const QString& text)
{
    return q.exec(text);
}

bool runExec(NSqlQuery& q, const QString& text)
{
    return q.exec(text, true);
}

template <typename Query> void preparedInserts(benchmark::State& state)
{
    const QString name = QStringLiteral("inserted row");
    for (auto _ : state) {
        // The truncation is kept out of the timing, so only prepare, binding and the kRows
        // executions count.
        state.PauseTiming();
        truncateTable();
        state.ResumeTiming();
        // A new query is made and prepared in every round, so the prepare cost is part of each
        // timed round.
        Query q = makeQuery<Query>();
        if (!q.prepare(QStringLiteral("INSERT INTO %1 (id, name) VALUES (?, ?)").arg(s_table))) {
            state.SkipWithError("prepare failed");
            // Returns instead of breaking, so SetItemsProcessed is skipped after a failure.
            return;
        }
        for (int i = 0; i < kRows; ++i) {
            q.bindValue(0, i);
            q.bindValue(1, name);
            if (!runExec(q)) {
                state.SkipWithError("insert failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

template <typename Query> void selectRows(benchmark::State& state)
{
    // The table is filled once before the loop. The rounds only read, so it keeps kRows rows
    // throughout.
    if (!fillTable()) {
        state.SkipWithError("cannot fill the table");
        return;
    }
    const QString text = QStringLiteral("SELECT id, name FROM %1").arg(s_table);
    for (auto _ : state) {
        Query q = makeQuery<Query>();
        if (!runExec(q, text)) {
            state.SkipWithError("select failed");
            return;
        }
        qlonglong sum = 0;
        int rows = 0;
        while (q.next()) {
            sum += q.value(0).toLongLong();
            // Converting the name column as well means each row pays for reading both columns.
            // DoNotOptimize keeps the conversion from being dropped.
            benchmark::DoNotOptimize(q.value(1).toString());
            ++rows;
        }
        // A different count means the fill or the fetch went wrong, so the round's time would not
        // compare like with like.
        if (rows != kRows) {
            state.SkipWithError("wrong row count");
            return;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

BENCHMARK_TEMPLATE(preparedInserts, QSqlQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(preparedInserts, NSqlQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(selectRows, QSqlQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(selectRows, NSqlQuery)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString host = qEnvironmentVariable("PGHOST");
    const int port = qEnvironmentVariableIntValue("PGPORT");
    const QString user = qEnvironmentVariable("ZORV_TEST_DB_USER");
    const QString password = qEnvironmentVariable("ZORV_TEST_DB_PASSWORD");
    const QString dbName = qEnvironmentVariable("ZORV_TEST_DB_NAME");
    // Without connection settings, the program prints a skip message and exits with 0. An empty
    // password is accepted.
    if (host.isEmpty() || port <= 0 || user.isEmpty() || dbName.isEmpty()) {
        std::printf("bench_nsqlquery: skipped, no test database (source the env file of scripts/pg-cluster.sh)\n");
        return 0;
    }

    // No properties file: the console configuration at WARN, so Debug and
    // Trace are disabled and NSqlQuery builds no records.
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);

    s_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench"));
    s_db.setHostName(host);
    s_db.setPort(port);
    s_db.setUserName(user);
    s_db.setPassword(password);
    s_db.setDatabaseName(dbName);
    if (!s_db.open()) {
        std::fprintf(stderr, "bench_nsqlquery: cannot open the database: %s\n", qPrintable(s_db.lastError().text()));
        return 1;
    }
    s_table = QStringLiteral("bench_rows_") + QString::number(QCoreApplication::applicationPid());
    {
        QSqlQuery q(s_db);
        // For this session, a commit no longer waits for its write-ahead log flush, so the inserts
        // weigh the client path more than disk syncs.
        q.exec(QStringLiteral("SET synchronous_commit TO off"));
        if (!q.exec(QStringLiteral("CREATE TABLE %1 (id int, name text)").arg(s_table))) {
            std::fprintf(stderr, "bench_nsqlquery: %s\n", qPrintable(q.lastError().text()));
            return 1;
        }
    }

    // Benchmark options are parsed only once the connection and table are ready.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    {
        QSqlQuery q(s_db);
        q.exec(QStringLiteral("DROP TABLE ") + s_table);
    }
    s_db.close();
    // The handle is emptied before removeDatabase, because Qt warns when a connection is removed
    // while a handle still refers to it.
    s_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return 0;
}
