// Copyright (c) ZORV framework developers. All rights reserved.
//
// Helpers shared by the database tests: the throwaway server's settings, the
// root logger writing into a file, and that file read back record by record.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QTest>

#include <thread>

namespace DbTest {

/// The server of scripts/pg-cluster.sh, from PGHOST, PGPORT and ZORV_TEST_DB_*.
struct PgSettings
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString name;
    bool available = false;
};

PgSettings pgSettings();
bool inCI();

/// A plain Qt connection to the test server (not through the library), for
/// setting up tables and for checking from outside what the library did.
/// A @p port other than 0 replaces the server's (a CuttableRelay's).
QSqlDatabase openPlainConnection(const QString& connectionName, int port = 0);

/// A TCP relay on 127.0.0.1 to the test server for one connection, to lose it
/// the way a broken network does: cut() closes both sides at once, so no
/// message of the server's reaches the client.
class CuttableRelay
{
public:
    CuttableRelay() = default;
    ~CuttableRelay();
    CuttableRelay(const CuttableRelay&) = delete;
    CuttableRelay& operator=(const CuttableRelay&) = delete;

    /// Listens on a free port; the relay thread serves the first client.
    bool start(QString* errorText);
    int port() const { return m_port; }
    /// Closes both sides and waits for the relay thread.
    void cut();

private:
    void run(int targetPort);

    std::thread m_thread;
    int m_listen = -1;
    int m_wake[2] = { -1, -1 };
    int m_port = 0;
};

/// Ends the server process of @p victim from @p killer, as an administrator
/// would, and waits until it is gone: a real lost connection. The server
/// sends its FATAL message first, which the next statement on @p victim reads.
bool terminateBackend(const QSqlDatabase& victim, const QSqlDatabase& killer);

/// A name unique to this process, for tables shared with other test programs.
QString uniqueName(const char* prefix);

struct Record
{
    QString level; ///< "TRACE", "DEBUG", ... as the layout writes them
    QString logger;
    QString message;
};

/// The log file of the test process. The root logger is created (once per
/// process) from a properties file that writes "ZORVDB" at DEBUG and
/// "dbtest" at TRACE into it; "dbtest.quiet" is at ERROR.
class LogFile
{
public:
    /// Creates the root logger; @p dir must outlive the process's logging.
    static bool setUp(const QString& dir, QString* errorText);
    static QString path();
    /// The whole file as written so far.
    static QByteArray contents();

    /// Marks the current end of the file; records() gives what follows.
    void mark();
    QList<Record> records() const;
    /// The records of @p logger (all loggers when empty) since the mark.
    QList<Record> recordsOf(const QString& logger) const;
    QStringList messagesOf(const QString& logger, const QString& level = QString()) const;

private:
    qint64 m_offset = 0;
};

} // namespace DbTest

// Fails in CI (CI is set) and skips elsewhere when the test server is missing.
#define ZORV_REQUIRE_PG()                                                                                              \
    do {                                                                                                               \
        if (!DbTest::pgSettings().available) {                                                                         \
            if (DbTest::inCI())                                                                                        \
                QFAIL("CI is set but the test database is missing: PGHOST, PGPORT, ZORV_TEST_DB_USER, "                \
                      "ZORV_TEST_DB_PASSWORD and ZORV_TEST_DB_NAME must be exported (scripts/pg-cluster.sh)");         \
            QSKIP("no test database: start one with scripts/pg-cluster.sh and source its env file");                   \
        }                                                                                                              \
    } while (false)
