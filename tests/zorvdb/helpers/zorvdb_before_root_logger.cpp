// Copyright (c) ZORV framework developers. All rights reserved.
//
// Uses the database library before the root logger exists, then after: prints
// one line per finding for tst_zorvdblogger.
#include "dbtransaction.h"
#include "nsqlquery.h"

#include "ZORVLoggerBootstrap.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <exception>

namespace {
template <typename F> const char* outcome(F&& f)
{
    try {
        f();
        return "constructed";
    } catch (const std::exception&) {
        return "std::exception";
    } catch (...) {
        return "other exception";
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("helper"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open())
        return 2;
    QSqlQuery(QStringLiteral("CREATE TABLE t (id INTEGER)"), db);

    std::printf("NSqlQuery: %s\n", outcome([&] { NSqlQuery q(db); }));
    std::printf("DBTransaction: %s\n", outcome([&] { DBTransaction t(db); }));

    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);
    {
        // Had the failed constructor counted itself, this one would be nested
        // and would neither begin nor roll back.
        DBTransaction t(db);
        QSqlQuery(QStringLiteral("INSERT INTO t VALUES (1)"), db);
    }
    QSqlQuery count(QStringLiteral("SELECT count(*) FROM t"), db);
    count.next();
    std::printf("rows after rollback: %d\n", count.value(0).toInt());
    std::fflush(stdout);
    return 0;
}
