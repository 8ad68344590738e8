// Copyright (c) ZORV framework developers. All rights reserved.
#include "dbconnection.h"
#include "dbtestsupport.h"
#include "nsqlquery.h"

#include "ZORVLoggerBootstrap.h"

#include <QSqlError>
#include <QTemporaryDir>
#include <QTest>

namespace {
// "dbtest.open" sits under "dbtest", which the log file takes at TRACE, so every record that
// DBConnection::open writes through this logger, down to DEBUG, can be read back under this name.
const QString kOpenLogger = QStringLiteral("dbtest.open");
// Records of the library's queries, taken at DEBUG under "ZORVDB"; the tests read them to learn
// which statements an open actually sent to the server.
const QString kQueryLogger = QStringLiteral("ZORVDB.NSqlQuery");

// Fetched from the root logger on each call, so it only works once LogFile::setUp in initTestCase
// has created that logger.
ZORV::IZORVLogger& openLogger()
{
    return ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger(kOpenLogger.toStdString());
}
} // namespace

// Opens connections through DBConnection::open against the test server and checks three things:
// the name the connection gets, the search path the server reports, and the exact records written
// to the open and query loggers since the mark set in init().
class TestDBConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void connectionName_data();
    void connectionName();
    void openFailure_data();
    void openFailure();
    void schemaRefused_data();
    void schemaRefused();
    void schemaAccepted_data();
    void schemaAccepted();
    void schemaStatementFails();
    void realSchemaUnderReusedName();

private:
    // Returns "<failed>" rather than failing the test, so a failed SHOW still shows up as a
    // readable mismatch in the caller's QCOMPARE.
    QString showSearchPath(const QSqlDatabase& db);

    QTemporaryDir m_dir;
    DbTest::LogFile m_log;
    DbTest::PgSettings m_pg;
    // Connection names registered by the current test function, which cleanup() removes, so the
    // next data row can register the same name again.
    QStringList m_names;
};

void TestDBConnection::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    // The log file is set up before the server check, so the logger exists even when the whole
    // case is skipped.
    QVERIFY2(DbTest::LogFile::setUp(m_dir.path(), &error), qPrintable(error));
    ZORV_REQUIRE_PG();
    // Read only after ZORV_REQUIRE_PG; on a skip m_pg keeps available false, which cleanupTestCase
    // relies on to do nothing.
    m_pg = DbTest::pgSettings();
}

void TestDBConnection::init()
{
    m_log.mark();
}

void TestDBConnection::cleanup()
{
    // Runs after the test function's own QSqlDatabase handles have gone out of scope, so no handle
    // to a removed connection is left in use.
    for (const QString& name : std::as_const(m_names))
        QSqlDatabase::removeDatabase(name);
    m_names.clear();
}

void TestDBConnection::cleanupTestCase()
{
    // Not one record of the whole run may hold the password.
    if (!m_pg.available)
        return;
    const QByteArray log = DbTest::LogFile::contents();
    // Proves that open records were written at all, so the check for the missing password below
    // cannot pass on an empty log.
    QVERIFY(log.contains("|host: "));
    QVERIFY(!log.contains(m_pg.password.toUtf8()));
}

QString TestDBConnection::showSearchPath(const QSqlDatabase& db)
{
    NSqlQuery q(db);
    if (!q.execAndFetch(QStringLiteral("SHOW search_path")))
        return QStringLiteral("<failed>");
    return q.value(0).toString();
}

void TestDBConnection::connectionName_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("givenName");
    // Placeholders rather than a finished name, because the host and database come from the
    // environment: with host h and database d, "%1_%2_zorv_s" becomes "h_d_zorv_s".
    QTest::addColumn<QString>("expectedName"); // %1 host, %2 database
    QTest::addColumn<QString>("searchPath");

    QTest::newRow("host, database and schema")
        << QStringLiteral("zorv_s") << QString() << QStringLiteral("%1_%2_zorv_s") << QStringLiteral("zorv_s, public");
    QTest::newRow("host and database, no schema")
        << QString() << QString() << QStringLiteral("%1_%2") << QStringLiteral("\"$user\", public");
    QTest::newRow("given name, whatever the schema") << QStringLiteral("zorv_s") << QStringLiteral("given")
                                                     << QStringLiteral("given") << QStringLiteral("zorv_s, public");
}

void TestDBConnection::connectionName()
{
    QFETCH(QString, schema);
    QFETCH(QString, givenName);
    QFETCH(QString, expectedName);
    QFETCH(QString, searchPath);

    const QString name
        = QString(expectedName).replace(QLatin1String("%1"), m_pg.host).replace(QLatin1String("%2"), m_pg.name);
    m_names << name;
    // The name must be free beforehand, so the connection found under it afterwards is the one
    // this open created.
    QVERIFY(!QSqlDatabase::contains(name));
    QSqlDatabase db = DBConnection::open(
        openLogger(), m_pg.user, m_pg.password, QStringLiteral("QPSQL"), m_pg.host, m_pg.name, schema, givenName);
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    QCOMPARE(db.connectionName(), name);
    QVERIFY(QSqlDatabase::contains(name));
    QCOMPARE(showSearchPath(db), searchPath);

    QStringList expected = { QStringLiteral("host: %1 database: %2").arg(m_pg.host, m_pg.name),
        QStringLiteral("Database Initialisation successful -> DB: %1, con: %2").arg(m_pg.name, name) };
    QCOMPARE(m_log.messagesOf(kOpenLogger), expected);
    const QStringList queries = m_log.messagesOf(kQueryLogger);
    // Without a schema, the only query logged is the SHOW from showSearchPath, which shows that
    // open itself sent nothing to the server.
    if (schema.isEmpty()) {
        QCOMPARE(queries, QStringList { QStringLiteral("query: SHOW search_path") });
    } else {
        QCOMPARE(queries.value(0), QStringLiteral("query: SET SEARCH_PATH TO %1, PUBLIC").arg(schema));
    }
}

void TestDBConnection::openFailure_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("passwordSuffix");

    QTest::newRow("unknown driver") << QStringLiteral("QNOSUCHDRIVER") << QString();
    QTest::newRow("wrong password") << QStringLiteral("QPSQL") << QStringLiteral("-wrong");
}

void TestDBConnection::openFailure()
{
    QFETCH(QString, driver);
    QFETCH(QString, passwordSuffix);

    // An empty suffix keeps the right password, so in the "unknown driver" row only the driver can
    // be the cause of the failure.
    const QString password = m_pg.password + passwordSuffix;
    const QString name = QStringLiteral("failing");
    m_names << name;
    QSqlDatabase db = DBConnection::open(
        openLogger(), m_pg.user, password, driver, m_pg.host, m_pg.name, QStringLiteral("zorv_s"), name);
    QVERIFY(!db.isOpen());
    // Even a failed open leaves the connection registered under its name, which is why the name
    // goes into m_names first.
    QVERIFY(QSqlDatabase::contains(name));
    QCOMPARE(db.connectionName(), name);

    const QSqlError e = db.lastError();
    QVERIFY(!e.driverText().isEmpty());
    const QList<DbTest::Record> records = m_log.recordsOf(kOpenLogger);
    // Exactly three records: the DEBUG host line, then a FATAL summary, then a FATAL made of
    // driver text, database text and native code joined by single spaces.
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0).level, QStringLiteral("DEBUG"));
    QCOMPARE(records.at(1).level, QStringLiteral("FATAL"));
    QCOMPARE(records.at(1).message,
        QStringLiteral("Error opening database %1:%2 as user %3").arg(m_pg.host, m_pg.name, m_pg.user));
    QCOMPARE(records.at(2).level, QStringLiteral("FATAL"));
    QCOMPARE(records.at(2).message,
        e.driverText() + QLatin1Char(' ') + e.databaseText() + QLatin1Char(' ') + e.nativeErrorCode());
    if (!passwordSuffix.isEmpty())
        QVERIFY2(
            e.databaseText().contains(QLatin1String("password authentication failed")), qPrintable(e.databaseText()));
    // No search path was attempted on a connection that is not open.
    QCOMPARE(m_log.recordsOf(kQueryLogger).size(), 0);
    // The wrong password, too, must not appear anywhere in the log.
    QVERIFY(!DbTest::LogFile::contents().contains(password.toUtf8()));
}

void TestDBConnection::schemaRefused_data()
{
    QTest::addColumn<QString>("schema");

    // Each row breaks the identifier rule that open checks itself: the expected records show the
    // schema refused with no statement sent.
    QTest::newRow("blank") << QStringLiteral("zorv s");
    QTest::newRow("semicolon") << QStringLiteral("zorv;DROP TABLE x");
    QTest::newRow("semicolon, no blank") << QStringLiteral("zorv;reset");
    QTest::newRow("semicolon alone") << QStringLiteral("zorv;");
    QTest::newRow("single quote") << QStringLiteral("zorv'x");
    QTest::newRow("double quote") << QStringLiteral("zorv\"x");
    QTest::newRow("leading digit") << QStringLiteral("1zorv");
    QTest::newRow("leading dollar") << QStringLiteral("$zorv");
    QTest::newRow("hyphen") << QStringLiteral("zorv-x");
    QTest::newRow("comma") << QStringLiteral("zorv,public");
}

void TestDBConnection::schemaRefused()
{
    QFETCH(QString, schema);

    const QString name = QStringLiteral("refused");
    m_names << name;
    QSqlDatabase db = DBConnection::open(
        openLogger(), m_pg.user, m_pg.password, QStringLiteral("QPSQL"), m_pg.host, m_pg.name, schema, name);
    QVERIFY(!db.isOpen());
    QVERIFY(QSqlDatabase::contains(name));

    const QList<DbTest::Record> records = m_log.recordsOf(kOpenLogger);
    QCOMPARE(records.size(), 3);
    // The connection did open first, and the schema was refused afterwards; the connection is then
    // reported as not open.
    QVERIFY(records.at(1).message.startsWith(QStringLiteral("Database Initialisation successful -> ")));
    QCOMPARE(records.at(2).level, QStringLiteral("ERROR"));
    QCOMPARE(records.at(2).message, QStringLiteral("Set SEARCH_PATH to ") + schema + QStringLiteral(" failed!"));
    // Never sent to the server.
    QCOMPARE(m_log.recordsOf(kQueryLogger).size(), 0);
}

void TestDBConnection::schemaAccepted_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("searchPath");

    // Going by the expected values, the server folds only ASCII capitals, and SHOW quotes any name
    // holding a dollar sign or a non-ASCII letter.
    QTest::newRow("capitals, folded") << QStringLiteral("ZorvSchema") << QStringLiteral("zorvschema, public");
    QTest::newRow("underscores and digits") << QStringLiteral("_zorv_2026") << QStringLiteral("_zorv_2026, public");
    QTest::newRow("dollar sign") << QStringLiteral("zorv$1") << QStringLiteral("\"zorv$1\", public");
    QTest::newRow("diacritics") << QStringLiteral("Müller") << QStringLiteral("\"müller\", public");
    QTest::newRow("Cyrillic") << QStringLiteral("схема") << QStringLiteral("\"схема\", public");
    QTest::newRow("Greek capitals kept") << QStringLiteral("ΣΧΗΜΑ") << QStringLiteral("\"ΣΧΗΜΑ\", public");
    // Two UTF-16 units, one letter.
    QTest::newRow("letter outside the BMP") << QStringLiteral("𝐀bc") << QStringLiteral("\"𝐀bc\", public");
}

void TestDBConnection::schemaAccepted()
{
    QFETCH(QString, schema);
    QFETCH(QString, searchPath);

    const QString name = QStringLiteral("accepted");
    m_names << name;
    QSqlDatabase db = DBConnection::open(
        openLogger(), m_pg.user, m_pg.password, QStringLiteral("QPSQL"), m_pg.host, m_pg.name, schema, name);
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    QCOMPARE(showSearchPath(db), searchPath);
    QCOMPARE(m_log.messagesOf(kOpenLogger, QStringLiteral("ERROR")), QStringList());
    // The SET statement carries the schema exactly as given; the folding seen in searchPath is
    // done by the server.
    QCOMPARE(
        m_log.messagesOf(kQueryLogger).value(0), QStringLiteral("query: SET SEARCH_PATH TO %1, PUBLIC").arg(schema));
}

void TestDBConnection::schemaStatementFails()
{
    // A plain identifier that is a reserved word: sent, refused by the server.
    const QString name = QStringLiteral("statement-fails");
    m_names << name;
    QSqlDatabase db = DBConnection::open(openLogger(), m_pg.user, m_pg.password, QStringLiteral("QPSQL"), m_pg.host,
        m_pg.name, QStringLiteral("select"), name);
    QVERIFY(!db.isOpen());
    QVERIFY(QSqlDatabase::contains(name));

    QCOMPARE(m_log.messagesOf(kOpenLogger, QStringLiteral("ERROR")),
        QStringList { QStringLiteral("Set SEARCH_PATH to select failed!") });
    const QList<DbTest::Record> queryRecords = m_log.recordsOf(kQueryLogger);
    // Two query records: the statement itself, then an ERROR that ends with the code and the
    // statement.
    QCOMPARE(queryRecords.size(), 2);
    QCOMPARE(queryRecords.at(0).message, QStringLiteral("query: SET SEARCH_PATH TO select, PUBLIC"));
    QCOMPARE(queryRecords.at(1).level, QStringLiteral("ERROR"));
    QVERIFY2(queryRecords.at(1).message.endsWith(QStringLiteral(" 42601 SET SEARCH_PATH TO select, PUBLIC")),
        qPrintable(queryRecords.at(1).message));
}

void TestDBConnection::realSchemaUnderReusedName()
{
    // A schema that really exists: unqualified names reach its tables, also
    // when an earlier connection of the same name is replaced.
    const QString schema = DbTest::uniqueName("zorv_sp_");
    QSqlDatabase admin = DbTest::openPlainConnection(QStringLiteral("admin"));
    m_names << QStringLiteral("admin") << QStringLiteral("reopened");
    QVERIFY(admin.isOpen());
    {
        QSqlQuery q(admin);
        QVERIFY(q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema)));
        QVERIFY(q.exec(QStringLiteral("CREATE SCHEMA %1").arg(schema)));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE %1.marker AS SELECT 'in schema'::text AS t").arg(schema)));
    }

    QSqlDatabase first = DBConnection::open(openLogger(), m_pg.user, m_pg.password, QStringLiteral("QPSQL"), m_pg.host,
        m_pg.name, QString(), QStringLiteral("reopened"));
    QVERIFY(first.isOpen());
    // Releases this handle, so no copy of the first connection is still held when the second open
    // reuses the name "reopened".
    first = QSqlDatabase();
    QSqlDatabase second = DBConnection::open(openLogger(), m_pg.user, m_pg.password, QStringLiteral("QPSQL"), m_pg.host,
        m_pg.name, schema.toUpper(), QStringLiteral("reopened"));
    QVERIFY(second.isOpen());
    {
        NSqlQuery q(second);
        // "marker" is unqualified, so only the search path set by open can make the server find
        // it.
        QVERIFY(q.execAndFetch(QStringLiteral("SELECT t FROM marker")));
        QCOMPARE(q.value(0).toString(), QStringLiteral("in schema"));
    }
    // Passing false looks up the registered connection without opening it, to check which
    // connection now holds the name.
    QCOMPARE(QSqlDatabase::database(QStringLiteral("reopened"), false).databaseName(), m_pg.name);
    second = QSqlDatabase();
    {
        QSqlQuery q(admin);
        QVERIFY(q.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema)));
    }
    admin.close();
    // Every handle is released here, so the removeDatabase calls in cleanup() find no connection
    // still in use.
    admin = QSqlDatabase();
}

// Runs the case with a QCoreApplication and no GUI; every slot above is run in the order it is
// declared.
QTEST_GUILESS_MAIN(TestDBConnection)
#include "tst_dbconnection.moc"
