// Copyright (c) ZORV framework developers. All rights reserved.
#include "dbtestsupport.h"
#include "dbtransaction.h"
#include "nsqlquery.h"

#include "ZORVLoggerBootstrap.h"

#include <QFile>
#include <QJsonValue>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Registered below with Q_DECLARE_METATYPE so a QVariant can hold it; addBindValueRecord binds one
// to see how the bind record writes a type that is not one of Qt's built-in types.
struct OpaqueUserValue
{
    int n = 0;
};

// Name of the logger an NSqlQuery writes to when its constructor gets no logger; records are
// matched against it by name.
const QString kDefaultLogger = QStringLiteral("ZORVDB.NSqlQuery");
// A second logger, passed in explicitly, so its records can be told apart from those of the
// default logger.
const QString kCallerLogger = QStringLiteral("dbtest.caller");

// Looks the logger up under the root logger, passing the name as a std::string.
ZORV::IZORVLogger& namedLogger(const QString& name)
{
    return ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger(name.toStdString());
}

} // namespace

Q_DECLARE_METATYPE(OpaqueUserValue)

enum class NotOpen {
    // How errorRecordWithoutOpenConnection leaves its connection not open: the server ends the
    // backend, the relay cuts the link, the caller closes it, the open itself fails, or a SQLite
    // connection is closed.
    BackendTerminated,
    NetworkCut,
    Closed,
    OpenFailed,
    SqliteClosed,
};
Q_DECLARE_METATYPE(NotOpen)

enum class Transaction {
    // Whether lastInsertIdInsideTransaction runs inside a DBTransaction: none, one still open when
    // lastInsertId is asked, or one that a COMMIT statement has already ended.
    None,
    Open,
    EndedByStatement, ///< begun by a DBTransaction, committed by a statement
};
Q_DECLARE_METATYPE(Transaction)

class TestNSqlQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once: sets up the log file, then, only when PostgreSQL settings are available, opens
    // the work connection and creates the tables that the tests share.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void loggerOfEachConstructor_data();
    void loggerOfEachConstructor();
    void addBindValueRecord_data();
    void addBindValueRecord();
    void bindAndBoundValueRecordsAtTrace();
    void twelveBoundValuesInKeyOrder();
    void execOfStatementText_data();
    void execOfStatementText();
    void emptyStatement_data();
    void emptyStatement();
    void failureRecords_data();
    void failureRecords();
    void nextAtEndWritesNothing();
    void lastSqlErrorWithoutError();
    void sqlstate_data();
    void sqlstate();
    void sqlstateAfterLostConnection_data();
    void sqlstateAfterLostConnection();
    void errorRecordWithoutOpenConnection_data();
    void errorRecordWithoutOpenConnection();
    void lastInsertIdAfterInsert();
    void lastInsertIdWithoutSequenceValue();
    void lastInsertIdInsideTransaction_data();
    void lastInsertIdInsideTransaction();
    void export2CSV_data();
    void export2CSV();
    void export2CSVUnopenablePath();
    void export2CSVWriteFailure();
    void assignmentKeepsLoggerAndConnection();

    void dateTimeConversions_data();
    void dateTimeConversions();
    void jsonConversions_data();
    void jsonConversions();

private:
    // Holds the log file and the CSV export target; QTemporaryDir removes it when the object goes.
    QTemporaryDir m_dir;
    // The shared PostgreSQL connection; it stays closed when no server is configured, which
    // cleanupTestCase checks before dropping tables.
    QSqlDatabase m_db;
    // Reads back what the loggers wrote; records() and messagesOf() return only what came after
    // the last mark(), so tests mark again right before the step they check.
    DbTest::LogFile m_log;
    // Seeded with id 1, so inserting 1 again violates its primary key.
    QString m_uniqueTable;
    // Has a serial key, so each insert takes a sequence value that lastInsertId can return.
    QString m_serialTable;
};

void TestNSqlQuery::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(DbTest::LogFile::setUp(m_dir.path(), &error), qPrintable(error));
    // Without a server the case ends here, with m_db closed and both table names empty.
    if (!DbTest::pgSettings().available)
        return;
    m_db = DbTest::openPlainConnection(QStringLiteral("nsqlquery-work"));
    QVERIFY(m_db.isOpen());
    // Each table is dropped before it is created, so a leftover of the same name cannot make
    // CREATE fail.
    m_uniqueTable = DbTest::uniqueName("nsq_unique_");
    m_serialTable = DbTest::uniqueName("nsq_serial_");
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + m_uniqueTable));
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE ") + m_uniqueTable + QStringLiteral(" (id int PRIMARY KEY)")));
    // Row 1 is what failureRecords and sqlstate insert again to get a unique-key violation.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO ") + m_uniqueTable + QStringLiteral(" VALUES (1)")));
    QVERIFY(q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + m_serialTable));
    QVERIFY(
        q.exec(QStringLiteral("CREATE TABLE ") + m_serialTable + QStringLiteral(" (id serial PRIMARY KEY, t text)")));
    // A temporary table belongs to this session: its fixed name, which the
    // statements written as literals need, clashes with no other program.
    QVERIFY(q.exec(QStringLiteral("CREATE TEMP TABLE nsq_text_form (id int)")));
}

void TestNSqlQuery::init()
{
    // The conversions need no server.
    const QByteArray name = QTest::currentTestFunction();
    // Only dateTimeConversions and jsonConversions end in "Conversions"; every other test function
    // first goes through ZORV_REQUIRE_PG.
    if (!name.endsWith("Conversions"))
        ZORV_REQUIRE_PG();
    // Each test reads the log from here on, so records of setup and of earlier tests don't count.
    m_log.mark();
}

void TestNSqlQuery::cleanupTestCase()
{
    // Drops the tables only if initTestCase opened the connection; the temporary table ends with
    // the session.
    if (m_db.isOpen()) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + m_uniqueTable);
        q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + m_serialTable);
    }
}

void TestNSqlQuery::loggerOfEachConstructor_data()
{
    // The four rows cover the four constructors: with or without a statement text, and with or
    // without a logger; logger is the name the single record must carry.
    QTest::addColumn<bool>("bWithText");
    QTest::addColumn<bool>("bWithLogger");
    QTest::addColumn<QString>("logger");

    QTest::newRow("database") << false << false << kDefaultLogger;
    QTest::newRow("database and logger") << false << true << kCallerLogger;
    QTest::newRow("text and database") << true << false << kDefaultLogger;
    QTest::newRow("text, database and logger") << true << true << kCallerLogger;
}

void TestNSqlQuery::loggerOfEachConstructor()
{
    QFETCH(bool, bWithText);
    QFETCH(bool, bWithLogger);
    QFETCH(QString, logger);

    // A null text for the constructors without one; with text, "SELECT 41" already runs during
    // construction.
    const QString text = bWithText ? QStringLiteral("SELECT 41") : QString();
    std::unique_ptr<NSqlQuery> q;
    if (bWithLogger)
        q = std::make_unique<NSqlQuery>(text, m_db, namedLogger(kCallerLogger));
    else
        q = std::make_unique<NSqlQuery>(text, m_db);
    // Every constructor leaves the query forward-only.
    QVERIFY(q->isForwardOnly());
    if (bWithText) {
        // Run by the base constructor, without a record.
        QVERIFY(q->isActive());
        QVERIFY(q->next());
        QCOMPARE(q->value(0).toInt(), 41);
    } else {
        QVERIFY(!q->isActive());
    }
    // Neither the construction nor the statement it ran writes a record.
    QCOMPARE(m_log.records().size(), 0);

    // With reporting on, a successful exec writes exactly one DEBUG record "query: " plus the
    // text, to the passed logger or else to the default one.
    QVERIFY(q->exec(QStringLiteral("SELECT 42"), true));
    const QList<DbTest::Record> records = m_log.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).level, QStringLiteral("DEBUG"));
    QCOMPARE(records.at(0).logger, logger);
    QCOMPARE(records.at(0).message, QStringLiteral("query: SELECT 42"));
}

void TestNSqlQuery::addBindValueRecord_data()
{
    // Each row binds one value with one parameter type; the expected record holds the variant's
    // type id and the numeric flags, so In|Binary gives 1|4 = 5 and InOut gives 3.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("paramType");
    QTest::addColumn<QString>("message");

    QTest::newRow("string, in") << QVariant(QStringLiteral("x")) << int(QSql::In)
                                << QStringLiteral("type: 10 paramType: 1");
    QTest::newRow("int, out") << QVariant(5) << int(QSql::Out) << QStringLiteral("type: 2 paramType: 2");
    QTest::newRow("invalid, in-out") << QVariant() << int(QSql::InOut) << QStringLiteral("type: 0 paramType: 3");
    QTest::newRow("bytes, in and binary")
        << QVariant(QByteArray("\x01\x02")) << int(QSql::In | QSql::Binary) << QStringLiteral("type: 12 paramType: 5");
    QTest::newRow("double, in") << QVariant(1.5) << int(QSql::In) << QStringLiteral("type: 6 paramType: 1");
    QTest::newRow("user type") << QVariant::fromValue(OpaqueUserValue { 3 }) << int(QSql::In)
                               << QStringLiteral("type: 1024 paramType: 1");
}

void TestNSqlQuery::addBindValueRecord()
{
    QFETCH(QVariant, value);
    QFETCH(int, paramType);
    QFETCH(QString, message);

    NSqlQuery q(m_db);
    QVERIFY(q.prepare(QStringLiteral("SELECT ?")));
    // addBindValue writes one DEBUG record and must still bind: the first positional value sits
    // under key "0" with the metatype it was given, the invalid variant included.
    q.addBindValue(value, QSql::ParamType(QSql::ParamTypeFlag(paramType)));
    QCOMPARE(q.boundValues().value(QStringLiteral("0")).metaType(), value.metaType());
    const QList<DbTest::Record> records = m_log.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).level, QStringLiteral("DEBUG"));
    QCOMPARE(records.at(0).logger, kDefaultLogger);
    QCOMPARE(records.at(0).message, message);
}

void TestNSqlQuery::bindAndBoundValueRecordsAtTrace()
{
    // The default logger is at DEBUG: the Trace records must not reach it.
    {
        NSqlQuery q(m_db);
        QVERIFY(q.prepare(QStringLiteral("SELECT :a, :b")));
        // bindValue by name and by position, and boundValue, write at TRACE; at the default
        // logger's DEBUG level none of them shows.
        q.bindValue(QStringLiteral(":a"), 1, QSql::In);
        q.bindValue(1, QStringLiteral("b"), QSql::In);
        QCOMPARE(q.boundValue(QStringLiteral(":a")), QVariant(1));
        QCOMPARE(m_log.records().size(), 0);
    }

    // dbtest.trace is expected to let TRACE through: the same four calls then write four records,
    // in call order.
    NSqlQuery q(m_db, namedLogger(QStringLiteral("dbtest.trace")));
    QVERIFY(q.prepare(QStringLiteral("SELECT :a, :b")));
    q.bindValue(QStringLiteral(":a"), 7, QSql::Out);
    q.bindValue(1, QStringLiteral("b"), QSql::InOut | QSql::Binary);
    QCOMPARE(q.boundValue(QStringLiteral(":a")), QVariant(7));
    QCOMPARE(q.boundValue(1), QVariant(QStringLiteral("b")));

    const QList<DbTest::Record> records = m_log.records();
    QCOMPARE(records.size(), 4);
    for (const DbTest::Record& r : records) {
        QCOMPARE(r.level, QStringLiteral("TRACE"));
        QCOMPARE(r.logger, QStringLiteral("dbtest.trace"));
    }
    // Bind records give the name or position with type and flags, here InOut|Binary = 3|4 = 7;
    // read records give only the name or position.
    QCOMPARE(records.at(0).message, QStringLiteral("placeholder: :a type: 2 paramType: 2"));
    QCOMPARE(records.at(1).message, QStringLiteral("pos: 1 type: 10 paramType: 7"));
    QCOMPARE(records.at(2).message, QStringLiteral("placeholder: :a"));
    QCOMPARE(records.at(3).message, QStringLiteral("pos: 1"));
}

void TestNSqlQuery::twelveBoundValuesInKeyOrder()
{
    QString statement = QStringLiteral("SELECT ");
    // Builds "SELECT ?::text, ?::text, ..." with twelve placeholders.
    for (int i = 0; i < 12; ++i)
        statement += (i ? QStringLiteral(", ") : QString()) + QStringLiteral("?::text");

    NSqlQuery q(m_db);
    QVERIFY(q.prepare(statement));
    // Position 3 gets an invalid variant, every other position the text "v" and its number.
    for (int i = 0; i < 12; ++i)
        q.addBindValue(i == 3 ? QVariant() : QVariant(QStringLiteral("v%1").arg(i)), QSql::In);

    // boundValues keys positions as strings, and QMap sorts them as text: "10" and "11" come
    // between "1" and "2".
    const QStringList keyOrder = { QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("11"),
        QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
        QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9") };
    const QMap<QString, QVariant> bound = q.boundValues();
    QCOMPARE(bound.keys(), keyOrder);
    QCOMPARE(bound.value(QStringLiteral("11")), QVariant(QStringLiteral("v11")));

    // Only the records of the exec are compared.
    m_log.mark();
    QVERIFY(q.exec(true));
    QVERIFY(q.next());
    QCOMPARE(q.value(11).toString(), QStringLiteral("v11"));
    // The invalid variant reached the server as NULL.
    QVERIFY(q.isNull(3));

    // Expected: the "query: " record, then one DEBUG record per bound value in the same text
    // order; the null at key 3 has its own wording because it can't be converted to a string.
    QStringList expected = { QStringLiteral("query: ") + statement };
    for (const QString& key : keyOrder) {
        if (key == QLatin1String("3"))
            expected << QStringLiteral("key='3' value cant Convert to string'");
        else
            expected << QStringLiteral("key='%1' value='v%1'").arg(key);
    }
    QCOMPARE(m_log.messagesOf(kDefaultLogger, QStringLiteral("DEBUG")), expected);
}

namespace {
// Every character type the statement of execOfStatementText is written in.
enum class TextForm {
    Literal,
    ConstCharPointer,
    CharArray,
    Utf8Literal,
    Utf8Pointer,
    Latin1,
    Utf16Literal,
    Utf16Pointer,
    QCharPointer,
    Ucs4Literal,
    WideLiteral,
};
}
Q_DECLARE_METATYPE(TextForm)

void TestNSqlQuery::execOfStatementText_data()
{
    QTest::addColumn<TextForm>("form");

    QTest::newRow("string literal") << TextForm::Literal;
    QTest::newRow("const char pointer") << TextForm::ConstCharPointer;
    QTest::newRow("char array") << TextForm::CharArray;
    QTest::newRow("u8 literal") << TextForm::Utf8Literal;
#if defined(__cpp_char8_t)
    // Only where char8_t exists; without it a u8 literal is plain char, which the const char
    // pointer row already covers.
    QTest::newRow("char8_t pointer") << TextForm::Utf8Pointer;
#endif
    QTest::newRow("QLatin1String") << TextForm::Latin1;
    QTest::newRow("u literal") << TextForm::Utf16Literal;
    QTest::newRow("char16_t pointer") << TextForm::Utf16Pointer;
    QTest::newRow("QChar pointer") << TextForm::QCharPointer;
    QTest::newRow("U literal") << TextForm::Ucs4Literal;
    QTest::newRow("L literal") << TextForm::WideLiteral;
}

// The statement of execOfStatementText in every character type: each prefix
// of a literal joined to it encodes all of it. The non-ASCII letter shows that
// each form is decoded as its type says (narrow text as UTF-8).
#define ZORV_DELETE_ALL "DELETE FROM nsq_text_form WHERE 'é' <> 'e'"

// After a prepared INSERT, exec() with a statement text must run that text,
// not the INSERT again: a pointer converts to bool sooner than to QString.
void TestNSqlQuery::execOfStatementText()
{
    QFETCH(TextForm, form);

    const QString table = QStringLiteral("nsq_text_form");
    const QString deleteAll = QStringLiteral(ZORV_DELETE_ALL);
    QSqlQuery setUp(m_db);
    // Empties the table, so after the INSERT below exactly one row exists and a count of 1
    // affected row shows that the DELETE removed it.
    QVERIFY(setUp.exec(QStringLiteral("TRUNCATE %1").arg(table)));

    NSqlQuery q(m_db);
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table)));
    // This prepared INSERT is what exec(bool) would run again if a text were taken as a bool: the
    // table would then hold two rows and lastQuery would still be the INSERT.
    QVERIFY(q.exec(true));
    // From here on only the exec under test writes records.
    m_log.mark();

    bool ok = false;
    switch (form) {
    case TextForm::Literal:
        ok = q.exec(ZORV_DELETE_ALL);
        break;
    case TextForm::ConstCharPointer: {
        const char* text = ZORV_DELETE_ALL;
        ok = q.exec(text);
        break;
    }
    case TextForm::CharArray: {
        char text[] = ZORV_DELETE_ALL;
        ok = q.exec(text);
        break;
    }
    case TextForm::Utf8Literal:
        // char8_t in C++20, char before.
        ok = q.exec(u8"" ZORV_DELETE_ALL);
        break;
    case TextForm::Utf8Pointer: {
        const auto* text = u8"" ZORV_DELETE_ALL;
        ok = q.exec(text);
        break;
    }
    case TextForm::Latin1:
        // QLatin1String reads each byte as one character, so this row spells the statement in
        // Latin-1 bytes rather than with the UTF-8 macro; lastQuery must still equal deleteAll.
        ok = q.exec(QLatin1String("DELETE FROM nsq_text_form WHERE '\xe9' <> 'e'"));
        break;
    case TextForm::Utf16Literal:
        ok = q.exec(u"" ZORV_DELETE_ALL);
        break;
    case TextForm::Utf16Pointer: {
        const char16_t* text = u"" ZORV_DELETE_ALL;
        ok = q.exec(text);
        break;
    }
    case TextForm::QCharPointer:
        // A QChar pointer into deleteAll's own buffer, which outlives the call.
        ok = q.exec(deleteAll.constData());
        break;
    case TextForm::Ucs4Literal:
        ok = q.exec(U"" ZORV_DELETE_ALL);
        break;
    case TextForm::WideLiteral:
        ok = q.exec(L"" ZORV_DELETE_ALL);
        break;
    }
    QVERIFY(ok);
    // In every form the text run is the DELETE, with the non-ASCII letter intact.
    QCOMPARE(q.lastQuery(), deleteAll);
    QCOMPARE(q.numRowsAffected(), 1);
    // Exactly one record: the reported statement.
    QCOMPARE(m_log.messagesOf(kDefaultLogger), QStringList { QStringLiteral("query: ") + deleteAll });
    QVERIFY(setUp.exec(QStringLiteral("SELECT count(*) FROM %1").arg(table)));
    QVERIFY(setUp.next());
    // The DELETE removed the one row.
    QCOMPARE(setUp.value(0).toInt(), 0);
}

namespace {
// Ways to hand exec or prepare an empty statement: null pointers of each kind, an empty literal, a
// null QString, text of only blanks, and prepare of a null QString.
enum class EmptyForm {
    Nullptr,
    NullCharPointer,
    NullUtf16Pointer,
    EmptyLiteral,
    NullString,
    BlankText,
    EmptyPrepare,
};
}
Q_DECLARE_METATYPE(EmptyForm)

void TestNSqlQuery::emptyStatement_data()
{
    QTest::addColumn<EmptyForm>("form");

    QTest::newRow("nullptr") << EmptyForm::Nullptr;
    QTest::newRow("null const char pointer") << EmptyForm::NullCharPointer;
    QTest::newRow("null char16_t pointer") << EmptyForm::NullUtf16Pointer;
    QTest::newRow("empty literal") << EmptyForm::EmptyLiteral;
    QTest::newRow("null QString") << EmptyForm::NullString;
    QTest::newRow("blank text") << EmptyForm::BlankText;
    QTest::newRow("prepare of an empty text") << EmptyForm::EmptyPrepare;
}

// Qt fails an empty statement without asking the server and without an error
// of its own, and a blank one that the server answered with an empty result
// with no reason: the record says that the statement is empty. The success of
// the statement before, whose result Qt leaves behind, is not this failure's.
void TestNSqlQuery::emptyStatement()
{
    QFETCH(EmptyForm, form);

    NSqlQuery q(m_db);
    // A successful statement first, so a result is left behind; its empty sqlstate is the
    // baseline.
    QVERIFY(q.exec(QStringLiteral("SELECT 1"), true));
    QCOMPARE(q.sqlstate(), QString());
    m_log.mark();

    // Some rows pass reporting explicitly and others call exec with the text alone; every form
    // must write the same single ERROR record.
    bool ok = true;
    switch (form) {
    case EmptyForm::Nullptr:
        ok = q.exec(nullptr);
        break;
    case EmptyForm::NullCharPointer: {
        const char* text = nullptr;
        ok = q.exec(text);
        break;
    }
    case EmptyForm::NullUtf16Pointer: {
        const char16_t* text = nullptr;
        ok = q.exec(text, true);
        break;
    }
    case EmptyForm::EmptyLiteral:
        ok = q.exec("");
        break;
    case EmptyForm::NullString:
        ok = q.exec(QString(), true);
        break;
    case EmptyForm::BlankText:
        ok = q.exec(QStringLiteral(" \n "), true);
        break;
    case EmptyForm::EmptyPrepare:
        ok = q.prepare(QString());
        break;
    }
    // Every form fails and leaves the query inactive.
    QVERIFY(!ok);
    QVERIFY(!q.isActive());
    // "<driver text> <database text> <native code> <statement>", all but the
    // first empty.
    QCOMPARE(
        m_log.messagesOf(QString(), QStringLiteral("ERROR")), QStringList { QStringLiteral("empty statement   ") });
    // Read afterwards, the error is the same.
    QCOMPARE(q.getLastSqlError(), QStringLiteral("empty statement   "));
    // A refused prepare leaves the earlier statement and its result in place.
    if (form != EmptyForm::EmptyPrepare)
        QCOMPARE(q.sqlstate(), QStringLiteral("58000"));
}

namespace {
// Each failing call that failureRecords makes: exec and execAndFetch with or without a text,
// execBatch, prepare, and navigation that a forward-only or empty result refuses.
enum class Op {
    ExecSilent,
    ExecReported,
    PreparedExecSilent,
    ExecAndFetchText,
    ExecAndFetchPrepared,
    ExecAndFetchNoRows,
    ExecBatch,
    Prepare,
    FirstOnEmpty,
    FirstAfterNext,
    Previous,
    SeekBackwards,
    NextResult,
};
}
Q_DECLARE_METATYPE(Op)

void TestNSqlQuery::failureRecords_data()
{
    QTest::addColumn<Op>("op");
    // Whether the failure writes an ERROR record; exec with reporting off and execAndFetch on a
    // select without rows write none.
    QTest::addColumn<bool>("bErrorRecord");
    QTest::addColumn<QString>("sqlstate"); // empty: no SQL error behind the failure

    QTest::newRow("exec, syntax error, silent") << Op::ExecSilent << false << QStringLiteral("42601");
    QTest::newRow("exec, syntax error, reported") << Op::ExecReported << true << QStringLiteral("42601");
    // m_uniqueTable already holds 1 from initTestCase, so binding 1 violates its key.
    QTest::newRow("prepared exec, unique key, silent") << Op::PreparedExecSilent << false << QStringLiteral("23505");
    QTest::newRow("execAndFetch with text") << Op::ExecAndFetchText << true << QStringLiteral("42601");
    QTest::newRow("execAndFetch prepared") << Op::ExecAndFetchPrepared << true << QStringLiteral("23505");
    QTest::newRow("execAndFetch without rows, no error") << Op::ExecAndFetchNoRows << false << QString();
    QTest::newRow("execBatch") << Op::ExecBatch << true << QStringLiteral("23505");
    QTest::newRow("prepare") << Op::Prepare << true << QStringLiteral("42601");
    QTest::newRow("first on a select without rows") << Op::FirstOnEmpty << true << QString();
    QTest::newRow("first after the first next") << Op::FirstAfterNext << true << QString();
    QTest::newRow("previous, forward-only") << Op::Previous << true << QString();
    QTest::newRow("seek backwards, forward-only") << Op::SeekBackwards << true << QString();
    QTest::newRow("nextResult without a further result") << Op::NextResult << true << QString();
}

void TestNSqlQuery::failureRecords()
{
    QFETCH(Op, op);
    QFETCH(bool, bErrorRecord);
    QFETCH(QString, sqlstate);

    // One positional value, into the table seeded with id 1.
    const QString insert = QStringLiteral("INSERT INTO ") + m_uniqueTable + QStringLiteral(" (id) VALUES (?)");
    // Two rows, so a forward-only query can step past the first and then be asked to go back.
    const QString twoRows = QStringLiteral("SELECT * FROM (VALUES (1), (2)) AS t(n)");
    NSqlQuery q(m_db);
    bool ok = true;
    switch (op) {
    case Op::ExecSilent:
        ok = q.exec(QStringLiteral("SELEC 1"), false);
        break;
    case Op::ExecReported:
        ok = q.exec(QStringLiteral("SELEC 1"), true);
        break;
    case Op::PreparedExecSilent:
        QVERIFY(q.prepare(insert));
        q.addBindValue(1, QSql::In);
        ok = q.exec(false);
        break;
    case Op::ExecAndFetchText:
        ok = q.execAndFetch(QStringLiteral("SELEC 1"));
        break;
    case Op::ExecAndFetchPrepared:
        QVERIFY(q.prepare(insert));
        q.addBindValue(1, QSql::In);
        ok = q.execAndFetch();
        break;
    case Op::ExecAndFetchNoRows:
        // There is no row to fetch, so execAndFetch returns false, yet the statement ran and the
        // query stays active; no error is recorded.
        ok = q.execAndFetch(QStringLiteral("SELECT 1 WHERE false"));
        QVERIFY(q.isActive());
        break;
    case Op::ExecBatch:
        QVERIFY(q.prepare(insert));
        // The batch has two rows, 100 and 1; the second clashes with the seeded row.
        q.addBindValue(QVariantList { 100, 1 }, QSql::In);
        ok = q.execBatch(QSqlQuery::ValuesAsRows);
        break;
    case Op::Prepare:
        ok = q.prepare(QStringLiteral("SELEC ?"));
        break;
    case Op::FirstOnEmpty:
        // An empty result: first() has no row to go to.
        QVERIFY(q.exec(QStringLiteral("SELECT 1 WHERE false"), true));
        ok = q.first();
        break;
    case Op::FirstAfterNext:
        QVERIFY(q.exec(twoRows, true));
        QVERIFY(q.next());
        // On row 1, first() would have to go back on a forward-only result.
        ok = q.first();
        break;
    case Op::Previous:
        QVERIFY(q.exec(twoRows, true));
        QVERIFY(q.next());
        QVERIFY(q.next());
        ok = q.previous();
        break;
    case Op::SeekBackwards:
        QVERIFY(q.exec(twoRows, true));
        QVERIFY(q.next());
        QVERIFY(q.next());
        // An absolute seek to row 0 from row 1, which is backwards.
        ok = q.seek(0, false);
        break;
    case Op::NextResult:
        QVERIFY(q.exec(twoRows, true));
        // A single SELECT has no further result set.
        ok = q.nextResult();
        break;
    }
    QVERIFY(!ok);
    // Rows with a code check the native error code of Qt's error.
    if (!sqlstate.isEmpty())
        QCOMPARE(q.lastError().nativeErrorCode(), sqlstate);

    const QStringList errors = m_log.messagesOf(QString(), QStringLiteral("ERROR"));
    if (!bErrorRecord) {
        QCOMPARE(errors, QStringList());
        return;
    }
    QCOMPARE(errors.size(), 1);
    // The ERROR is also the last record the default logger wrote.
    QVERIFY(!m_log.recordsOf(kDefaultLogger).isEmpty());
    QCOMPARE(m_log.recordsOf(kDefaultLogger).last().level, QStringLiteral("ERROR"));
    const QSqlError e = q.lastError();
    QString expected;
    if (sqlstate.isEmpty()) {
        // Navigation failures carry no SQL error: two blanks around empty texts.
        QCOMPARE(e.driverText(), QString());
        // Example: a navigation failure after twoRows gives "   SELECT * FROM (VALUES (1), (2)) AS
        // t(n)": three blanks, then the statement.
        expected = QStringLiteral("   ") + q.lastQuery();
    } else {
        QVERIFY(!e.databaseText().isEmpty());
        // Example: the unique-key rows expect driver text, database text, 23505 and the INSERT
        // with its "?", each joined by one blank.
        expected = e.driverText() + QLatin1Char(' ') + e.databaseText() + QLatin1Char(' ') + sqlstate + QLatin1Char(' ')
            + q.lastQuery();
    }
    QCOMPARE(errors.at(0), expected);
    // execBatch also writes a DEBUG record with its mode: 0 for ValuesAsRows.
    if (op == Op::ExecBatch)
        QVERIFY(m_log.messagesOf(kDefaultLogger, QStringLiteral("DEBUG")).contains(QStringLiteral("mode: 0")));
}

void TestNSqlQuery::nextAtEndWritesNothing()
{
    NSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT 1"), true));
    m_log.mark();
    QVERIFY(q.next());
    // Stepping past the last row, and again past the end, is no error and writes nothing.
    QVERIFY(!q.next());
    QVERIFY(!q.next());
    QCOMPARE(m_log.records().size(), 0);
    // The same logger does write an Error record for a failing navigation.
    QVERIFY(!q.first());
    // first() on a forward-only result that has been read writes exactly one ERROR.
    QCOMPARE(m_log.messagesOf(kDefaultLogger, QStringLiteral("ERROR")).size(), 1);
}

void TestNSqlQuery::lastSqlErrorWithoutError()
{
    NSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT 1"), true));
    // Even after success, getLastSqlError gives the formatted text: empty driver text, database
    // text and code, each followed by a blank, then the statement.
    QCOMPARE(q.getLastSqlError(), QStringLiteral("   SELECT 1"));
    QVERIFY(!q.exec(QStringLiteral("SELEC 1"), false));
    // With reporting off no record is written, yet the error text is still kept and ends with the
    // code and the statement.
    QVERIFY(q.getLastSqlError().endsWith(QStringLiteral(" 42601 SELEC 1")));
}

void TestNSqlQuery::sqlstate_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("statement"); // empty: nothing run
    QTest::addColumn<QString>("state");

    // sqlstate fills "%1" with m_uniqueTable, so inserting 1 clashes with the seeded row.
    const QString dup = QStringLiteral("INSERT INTO %1 VALUES (1)");
    QTest::newRow("unique-key violation") << QStringLiteral("QPSQL") << dup << QStringLiteral("23505");
    QTest::newRow("syntax error") << QStringLiteral("QPSQL") << QStringLiteral("SELEC 1") << QStringLiteral("42601");
    QTest::newRow("success") << QStringLiteral("QPSQL") << QStringLiteral("SELECT 1") << QString();
    // A query that has run nothing gives 58000; so does a SQLite connection after both success and
    // failure, and the failed empty statement in emptyStatement.
    QTest::newRow("before any statement") << QStringLiteral("QPSQL") << QString() << QStringLiteral("58000");
    QTest::newRow("sqlite after success")
        << QStringLiteral("QSQLITE") << QStringLiteral("SELECT 1") << QStringLiteral("58000");
    QTest::newRow("sqlite after failure")
        << QStringLiteral("QSQLITE") << QStringLiteral("SELEC 1") << QStringLiteral("58000");
}

void TestNSqlQuery::sqlstate()
{
    QFETCH(QString, driver);
    QFETCH(QString, statement);
    QFETCH(QString, state);

    // Copies the handle of the work connection; the SQLite rows replace it with a fresh in-memory
    // connection under its own name.
    QSqlDatabase db = m_db;
    if (driver == QLatin1String("QSQLITE")) {
        db = QSqlDatabase::addDatabase(driver, QStringLiteral("nsqlquery-sqlite"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
    }
    {
        // The block ends the query before the connection is removed, because removeDatabase
        // expects no query to still use it.
        NSqlQuery q(db);
        // Reporting off; exec's result is ignored, since only sqlstate counts.
        if (!statement.isEmpty())
            q.exec(statement.contains(QLatin1String("%1")) ? statement.arg(m_uniqueTable) : statement, false);
        QCOMPARE(q.sqlstate(), state);
        // A success must give an empty string, not some other code.
        QCOMPARE(q.sqlstate().isEmpty(), state.isEmpty());
    }
    if (driver == QLatin1String("QSQLITE")) {
        db.close();
        // The last handle is dropped before removeDatabase.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("nsqlquery-sqlite"));
    }
}

void TestNSqlQuery::sqlstateAfterLostConnection_data()
{
    QTest::addColumn<bool>("bCut"); // else the server ends the backend
    QTest::addColumn<QString>("firstState");

    // The first statement reads the server's goodbye and its SQLSTATE.
    QTest::newRow("backend terminated") << false << QStringLiteral("57P01");
    // libpq's own failure: the connection closed without a server message.
    QTest::newRow("network cut") << true << QStringLiteral("08006");
}

void TestNSqlQuery::sqlstateAfterLostConnection()
{
    QFETCH(bool, bCut);
    QFETCH(QString, firstState);

    // The relay sits between client and server only in the network-cut row, which connects to its
    // port; the other row passes 0.
    DbTest::CuttableRelay relay;
    QString error;
    if (bCut)
        QVERIFY2(relay.start(&error), qPrintable(error));
    QSqlDatabase lost = DbTest::openPlainConnection(QStringLiteral("nsqlquery-lost"), bCut ? relay.port() : 0);
    QVERIFY(lost.isOpen());
    {
        NSqlQuery earlier(lost);
        // One row is fetched and next() steps past it, so the earlier query ends successfully,
        // with an empty sqlstate, before the connection is lost.
        QVERIFY(earlier.execAndFetch(QStringLiteral("SELECT 1")));
        QVERIFY(!earlier.next());
        QCOMPARE(earlier.sqlstate(), QString());

        // Either the link is cut at the relay or the server ends the backend.
        if (bCut)
            relay.cut();
        else
            QVERIFY(DbTest::terminateBackend(lost, m_db));
        NSqlQuery first(lost);
        // The first statement after the loss is the one that finds it, so its code is the row's
        // firstState.
        QVERIFY(!first.exec(QStringLiteral("SELECT 2"), false));
        QCOMPARE(first.sqlstate(), firstState);
        // From then on Qt fails statements without asking the server: with no
        // result left, and on a query whose previous statement succeeded.
        QVERIFY(!first.exec(QStringLiteral("SELECT 3"), false));
        QCOMPARE(first.sqlstate(), QStringLiteral("08006"));
        QVERIFY(!earlier.exec(QStringLiteral("SELECT 4"), false));
        QCOMPARE(earlier.sqlstate(), QStringLiteral("08006"));
        NSqlQuery fresh(lost);
        // A query made after the loss has run nothing and gives 58000, like any fresh query; its
        // first exec then gives 08006 too.
        QCOMPARE(fresh.sqlstate(), QStringLiteral("58000"));
        QVERIFY(!fresh.exec(QStringLiteral("SELECT 5"), false));
        QCOMPARE(fresh.sqlstate(), QStringLiteral("08006"));
    }
    // Close, drop the handle, then remove: the connection must no longer be in use when it is
    // removed.
    lost.close();
    lost = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("nsqlquery-lost"));
}

void TestNSqlQuery::errorRecordWithoutOpenConnection_data()
{
    QTest::addColumn<NotOpen>("state");
    QTest::addColumn<bool>("bPrepare"); // else exec of a text
    // The record between "database not open " and the native code: its start,
    // and a piece of the reason it must hold (empty: the start is all).
    QTest::addColumn<QString>("connectionStart");
    QTest::addColumn<QString>("reason");
    // The native code expected before the statement; it is empty for SQLite.
    QTest::addColumn<QString>("code");

    const QString lost = QStringLiteral("connection lost: ");
    const QString terminated = QStringLiteral("terminating connection due to administrator command");
    const QString pg = QStringLiteral("08006");
    QTest::newRow("backend terminated, exec") << NotOpen::BackendTerminated << false << lost << terminated << pg;
    QTest::newRow("backend terminated, prepare") << NotOpen::BackendTerminated << true << lost << terminated << pg;
    // No server message: libpq's own words, whatever their language.
    QTest::newRow("network cut, exec") << NotOpen::NetworkCut << false << lost << QString() << pg;
    // No connection text at all, so the record reads "database not open ", then directly " 08006
    // SELECT 3", with two blanks in a row.
    QTest::newRow("closed by the caller") << NotOpen::Closed << false << QString() << QString() << pg;
    // The connection text starts "open failed: " and must hold the server's authentication
    // message.
    QTest::newRow("open failed") << NotOpen::OpenFailed << false << QStringLiteral("open failed: ")
                                 << QStringLiteral("password authentication failed") << pg;
    QTest::newRow("closed sqlite connection") << NotOpen::SqliteClosed << true << QString() << QString() << QString();
}

// Qt fails statements on a connection that is not open without asking the
// server and without an error of its own; the record still says why.
void TestNSqlQuery::errorRecordWithoutOpenConnection()
{
    QFETCH(NotOpen, state);
    QFETCH(bool, bPrepare);
    QFETCH(QString, connectionStart);
    QFETCH(QString, reason);
    QFETCH(QString, code);

    const QString name = QStringLiteral("nsqlquery-not-open");
    DbTest::CuttableRelay relay;
    QString error;
    QSqlDatabase db;
    switch (state) {
    case NotOpen::BackendTerminated:
        db = DbTest::openPlainConnection(name);
        QVERIFY(DbTest::terminateBackend(db, m_db));
        break;
    case NotOpen::NetworkCut:
        QVERIFY2(relay.start(&error), qPrintable(error));
        db = DbTest::openPlainConnection(name, relay.port());
        QVERIFY(db.isOpen());
        relay.cut();
        break;
    case NotOpen::Closed:
        db = DbTest::openPlainConnection(name);
        db.close();
        break;
    case NotOpen::OpenFailed:
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(DbTest::pgSettings().host);
        db.setPort(DbTest::pgSettings().port);
        db.setDatabaseName(DbTest::pgSettings().name);
        db.setUserName(DbTest::pgSettings().user);
        // A wrong password, so open() fails with a reason from the server.
        db.setPassword(DbTest::pgSettings().password + QStringLiteral("-wrong"));
        QVERIFY(!db.open());
        break;
    case NotOpen::SqliteClosed:
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        db.close();
        break;
    }
    {
        // After either loss the connection still counts as open until a statement finds that it is
        // gone.
        if (state == NotOpen::BackendTerminated || state == NotOpen::NetworkCut) {
            // The first statement learns of the loss, with Qt's own error.
            NSqlQuery first(db);
            QVERIFY(!first.exec(QStringLiteral("SELECT 2"), false));
            QVERIFY(first.lastError().isValid());
        }
        // Every row reaches this point with the connection no longer open.
        QVERIFY(!db.isOpen());

        m_log.mark();
        NSqlQuery q(db);
        const QString statement = bPrepare ? QStringLiteral("SELECT ?") : QStringLiteral("SELECT 3");
        // The statement fails without reaching a server.
        QVERIFY(!(bPrepare ? q.prepare(statement) : q.exec(statement, true)));
        // Qt's own error stays empty: its reason went only to a Qt warning.
        QVERIFY(!q.lastError().isValid());

        const QStringList errors = m_log.messagesOf(kDefaultLogger, QStringLiteral("ERROR"));
        QCOMPARE(errors.size(), 1);
        const QString record = errors.at(0);
        const QString start = QStringLiteral("database not open ") + connectionStart;
        const QString end = QLatin1Char(' ') + code + QLatin1Char(' ') + statement;
        QVERIFY2(record.startsWith(start) && record.endsWith(end), qPrintable(record));
        // The text between start and end. In the network-cut row reason is empty, and contains()
        // of an empty string is true, so any non-blank text passes.
        const QString connectionText = record.mid(start.size(), record.size() - start.size() - end.size());
        if (connectionStart.isEmpty())
            QCOMPARE(connectionText, QString());
        else
            QVERIFY2(!connectionText.trimmed().isEmpty() && connectionText.contains(reason), qPrintable(record));
        // Only the exec rows compare getLastSqlError with the record.
        if (!bPrepare)
            QCOMPARE(q.getLastSqlError(), record);
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void TestNSqlQuery::lastInsertIdAfterInsert()
{
    NSqlQuery insert(m_db);
    // Three inserts, so the serial id is at least 3.
    for (int i = 0; i < 3; ++i)
        QVERIFY(
            insert.exec(QStringLiteral("INSERT INTO ") + m_serialTable + QStringLiteral(" (t) VALUES ('x')"), true));
    NSqlQuery max(m_db);
    // The expected id is the table's newest row, read through a second query.
    QVERIFY(max.execAndFetch(QStringLiteral("SELECT max(id) FROM ") + m_serialTable));
    const qlonglong lastId = max.value(0).toLongLong();
    QVERIFY(lastId >= 3);
    QCOMPARE(insert.lastInsertId().toLongLong(), lastId);
    // The id belongs to the connection, not to the query that inserted.
    NSqlQuery fresh(m_db);
    QCOMPARE(fresh.lastInsertId().toLongLong(), lastId);
}

void TestNSqlQuery::lastInsertIdWithoutSequenceValue()
{
    // A connection of its own, so lastval has never been set in its session.
    QSqlDatabase fresh = DbTest::openPlainConnection(QStringLiteral("nsqlquery-fresh"));
    QVERIFY(fresh.isOpen());
    {
        m_log.mark();
        // Constructing the query writes nothing; lastInsertId then writes the DEBUG record of its
        // fallback statement and one ERROR.
        NSqlQuery q(fresh);
        QVERIFY(!q.lastInsertId().isValid());
        const QList<DbTest::Record> records = m_log.recordsOf(kDefaultLogger);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).message, QStringLiteral("query: SELECT LASTVAL()"));
        QCOMPARE(records.at(1).level, QStringLiteral("ERROR"));
        // 55000: lastval is not yet defined in this session.
        QVERIFY2(records.at(1).message.endsWith(QStringLiteral(" 55000 SELECT LASTVAL()")),
            qPrintable(records.at(1).message));
    }
    fresh.close();
    fresh = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("nsqlquery-fresh"));
}

void TestNSqlQuery::lastInsertIdInsideTransaction_data()
{
    // Rows cover an open transaction with or without a value taken, and pending rows with no
    // transaction and after a COMMIT statement.
    QTest::addColumn<Transaction>("transaction");
    QTest::addColumn<bool>("bSequenceValue");
    // A forward-only result not read to its end keeps a command pending on the
    // connection, which hides the transaction state from libpq.
    QTest::addColumn<bool>("bPendingRows");

    QTest::newRow("transaction, value taken") << Transaction::Open << true << false;
    QTest::newRow("transaction, no value yet") << Transaction::Open << false << false;
    QTest::newRow("transaction, no value yet, pending rows") << Transaction::Open << false << true;
    QTest::newRow("no transaction, value taken, pending rows") << Transaction::None << true << true;
    QTest::newRow("transaction ended by a statement, pending rows") << Transaction::EndedByStatement << true << true;
}

void TestNSqlQuery::lastInsertIdInsideTransaction()
{
    QFETCH(Transaction, transaction);
    QFETCH(bool, bSequenceValue);
    QFETCH(bool, bPendingRows);

    // The data tag marks this row's inserts, so the count at the end sees only them.
    const QString marker = QString::fromLatin1(QTest::currentDataTag());
    const QString insert = QStringLiteral("INSERT INTO %1 (t) VALUES ('%2')").arg(m_serialTable, marker);
    // A connection of its own: lastval() is defined per session.
    QSqlDatabase db = DbTest::openPlainConnection(QStringLiteral("nsqlquery-trx"));
    QVERIFY(db.isOpen());
    {
        std::unique_ptr<DBTransaction> t;
        // In every row but None, t begins a transaction on db.
        if (transaction != Transaction::None)
            t = std::make_unique<DBTransaction>(db);
        NSqlQuery q(db);
        qlonglong expectedId = -1;
        // Rows with a value insert first, and read the expected id from max(id) through a second
        // query on the same connection.
        if (bSequenceValue) {
            QVERIFY(q.exec(insert, true));
            NSqlQuery max(db);
            QVERIFY(max.execAndFetch(QStringLiteral("SELECT max(id) FROM ") + m_serialTable));
            expectedId = max.value(0).toLongLong();
        }
        // COMMIT as a plain statement ends the DBTransaction's transaction without it.
        if (transaction == Transaction::EndedByStatement)
            QVERIFY(NSqlQuery(db).exec(QStringLiteral("COMMIT"), true));
        NSqlQuery pending(db);
        // generate_series gives three rows; execAndFetch reads one and leaves two unread.
        if (bPendingRows)
            QVERIFY(pending.execAndFetch(QStringLiteral("SELECT generate_series(1, 3)")));

        m_log.mark();
        // Asked on the query that did or did not insert, with every record from here on compared.
        const QVariant id = q.lastInsertId();
        const QStringList errors = m_log.messagesOf(QString(), QStringLiteral("ERROR"));
        // With a value: that id and no error. Without: an invalid id and exactly one error.
        if (bSequenceValue) {
            QCOMPARE(id.toLongLong(), expectedId);
            QCOMPARE(errors, QStringList());
        } else {
            QVERIFY(!id.isValid());
            // The real cause, not the 25P02 of an aborted transaction.
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.at(0).endsWith(QStringLiteral(" 55000 SELECT LASTVAL()")), qPrintable(errors.at(0)));
        }
        // The transaction goes on: a further insert and the commit succeed.
        QVERIFY(q.exec(insert, true));
        // After the lastval call the connection must still run the insert above, and commit must
        // return true, even in the row where COMMIT already ended the transaction.
        if (t)
            QVERIFY(t->commit());
    }
    NSqlQuery count(m_db);
    QVERIFY(count.execAndFetch(QStringLiteral("SELECT count(*) FROM %1 WHERE t = '%2'").arg(m_serialTable, marker)));
    // Example: rows with a value insert the marker twice, before and after lastInsertId, the
    // others once; the committed count seen from m_db is 2 or 1.
    QCOMPARE(count.value(0).toInt(), bSequenceValue ? 2 : 1);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("nsqlquery-trx"));
}

void TestNSqlQuery::export2CSV_data()
{
    QTest::addColumn<QString>("statement"); // empty: the query stays inactive
    QTest::addColumn<int>("rowsConsumed");
    QTest::addColumn<QByteArray>("bytes");

    // ORDER BY fixes the row order the bytes depend on.
    const QString twoRows = QStringLiteral("SELECT * FROM (VALUES (1, 'a'), (2, 'b')) AS t(id, name) ORDER BY id");
    // A header line of column names, then one line per row; every field is quoted and followed by
    // a comma, and each line ends in "\n".
    QTest::newRow("two rows") << twoRows << 0 << QByteArray("\"id\",\"name\",\n\"1\",\"a\",\n\"2\",\"b\",\n");
    // Export starts from the current position: with row 1 read, only row 2 follows the header.
    QTest::newRow("first row consumed before") << twoRows << 1 << QByteArray("\"id\",\"name\",\n\"2\",\"b\",\n");
    // Embedded quotes are written as they are, not doubled: the column q"n and the value x"y.
    QTest::newRow("quotes unchanged") << QStringLiteral("SELECT 'x\"y' AS \"q\"\"n\"") << 0
                                      << QByteArray("\"q\"n\",\n\"x\"y\",\n");
    // NULL becomes an empty quoted field; text is written as UTF-8.
    QTest::newRow("null and non-ASCII text") << QStringLiteral("SELECT NULL::text AS n, 'äß€' AS u") << 0
                                             << QByteArray("\"n\",\"u\",\n\"\",\"\xc3\xa4\xc3\x9f\xe2\x82\xac\",\n");
    // No rows, a statement without a result set, and an inactive query all give an empty file,
    // without even a header.
    QTest::newRow("no rows") << QStringLiteral("SELECT 1 AS x WHERE false") << 0 << QByteArray();
    QTest::newRow("not a select") << QStringLiteral("SET search_path TO public") << 0 << QByteArray();
    QTest::newRow("inactive") << QString() << 0 << QByteArray();
}

void TestNSqlQuery::export2CSV()
{
    QFETCH(QString, statement);
    QFETCH(int, rowsConsumed);
    QFETCH(QByteArray, bytes);

    NSqlQuery q(m_db);
    if (!statement.isEmpty())
        QVERIFY(q.exec(statement, true));
    for (int i = 0; i < rowsConsumed; ++i)
        QVERIFY(q.next());

    const QString path = m_dir.filePath(QStringLiteral("export.csv"));
    QFile old(path);
    // The target holds other text first; comparing every byte shows that export replaces the file,
    // also when it writes nothing.
    QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(old.write("left over from before\n") > 0);
    old.close();

    QVERIFY(q.export2CSV(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    // For an active query the rows are consumed by the export.
    if (q.isActive()) {
        // The rows are used up.
        QVERIFY(!q.isValid());
        QVERIFY(!q.next());
    }
}

void TestNSqlQuery::export2CSVUnopenablePath()
{
    NSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT 1 AS x"), true));
    // A file in a directory that doesn't exist can't be opened: export fails and creates no file.
    const QString path = m_dir.filePath(QStringLiteral("no-such-dir/export.csv"));
    QVERIFY(!q.export2CSV(path));
    QVERIFY(!QFile::exists(path));
    // The rows are still there for a second try.
    QVERIFY(q.next());
}

void TestNSqlQuery::export2CSVWriteFailure()
{
    // /dev/full opens but refuses every byte: a lost export is no success.
    QVERIFY(QFile::exists(QStringLiteral("/dev/full")));
    NSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT 1 AS x"), true));
    // The rows can't be written, so export returns false.
    QVERIFY(!q.export2CSV(QStringLiteral("/dev/full")));

    // Nothing to write: the open alone decides.
    NSqlQuery inactive(m_db);
    // An inactive query has no rows to write, so an open that succeeds is enough.
    QVERIFY(inactive.export2CSV(QStringLiteral("/dev/full")));
}

void TestNSqlQuery::assignmentKeepsLoggerAndConnection()
{
    // This connection has taken a sequence value, the other has not.
    // Qt's PostgreSQL driver answers with the lastval() of the result's own
    // connection; after the assignment that is the other one, which has none,
    // so the id comes from the fallback statement on the target's connection.
    NSqlQuery insert(m_db);
    // This insert makes the new id the lastval of m_db.
    QVERIFY(insert.exec(QStringLiteral("INSERT INTO ") + m_serialTable + QStringLiteral(" (t) VALUES ('y')"), true));
    NSqlQuery max(m_db);
    QVERIFY(max.execAndFetch(QStringLiteral("SELECT max(id) FROM ") + m_serialTable));
    const qlonglong lastId = max.value(0).toLongLong();

    QSqlDatabase other = DbTest::openPlainConnection(QStringLiteral("nsqlquery-other"));
    QVERIFY(other.isOpen());
    {
        NSqlQuery target(m_db, namedLogger(kCallerLogger));
        NSqlQuery source(other);
        // Assignment takes the source's statement state; the target keeps its own logger and
        // connection.
        target = source;

        m_log.mark();
        // The id is that of m_db, although the source's connection has none.
        QCOMPARE(target.lastInsertId().toLongLong(), lastId);
        QVERIFY(target.exec(QStringLiteral("SELECT 7"), true));
        // The kept caller logger gets the statement record.
        QCOMPARE(m_log.messagesOf(kCallerLogger), QStringList { QStringLiteral("query: SELECT 7") });
        // The fallback statement writes to the default logger, not to the target's.
        QCOMPARE(m_log.messagesOf(kDefaultLogger), QStringList { QStringLiteral("query: SELECT LASTVAL()") });

        // The copy constructor, in contrast, copies the connection too.
        NSqlQuery copy(source);
        m_log.mark();
        // The copy uses the other connection, which has taken no sequence value: an invalid id and
        // one ERROR.
        QVERIFY(!copy.lastInsertId().isValid());
        QCOMPARE(m_log.messagesOf(kDefaultLogger, QStringLiteral("ERROR")).size(), 1);
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("nsqlquery-other"));
}

void TestNSqlQuery::dateTimeConversions_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QVariant>("variant");

    QTest::newRow("invalid") << QDateTime() << QVariant();
    // Example: 2026-12-15 is 20802 days after the epoch, 1797292800 s; 08:30:01 adds 30601 s, and
    // the 250 ms give 1797323401250.
    QTest::newRow("epoch") << QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) << QVariant(qint64(0));
    QTest::newRow("2026, with milliseconds")
        << QDateTime(QDate(2026, 12, 15), QTime(8, 30, 1, 250), Qt::UTC) << QVariant(qint64(1797323401250));
    // One second before the epoch: -1000 ms.
    QTest::newRow("before the epoch") << QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59), Qt::UTC)
                                      << QVariant(qint64(-1000));
}

void TestNSqlQuery::dateTimeConversions()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QVariant, variant);

    // A valid QDateTime becomes a LongLong of milliseconds since the epoch; an invalid one becomes
    // an invalid variant.
    const QVariant v = NSqlQuery::qDateTimeToQVariant(dateTime);
    QCOMPARE(v.isValid(), variant.isValid());
    if (variant.isValid()) {
        QCOMPARE(v.metaType().id(), int(QMetaType::LongLong));
        QCOMPARE(v, variant);
    }
    // Converted back from the expected variant, the result is in local time; QDateTime compares
    // equal when both hold the same instant.
    const QDateTime back = NSqlQuery::qVariantToQDateTime(variant);
    QCOMPARE(back.isValid(), dateTime.isValid());
    if (dateTime.isValid()) {
        QCOMPARE(back, dateTime);
        QCOMPARE(back.timeSpec(), Qt::LocalTime);
    }
}

void TestNSqlQuery::jsonConversions_data()
{
    QTest::addColumn<QVariant>("variant");
    QTest::addColumn<QString>("fromVariant");
    QTest::addColumn<QJsonValue>("json");
    QTest::addColumn<QString>("fromJson");

    // A null or typed-null variant gives "{}", text passes as it is, numbers and bools as JSON
    // text; a JSON null gives "{}", a string its text, and a number, a bool or an empty string
    // give an empty result.
    QTest::newRow("null") << QVariant() << QStringLiteral("{}") << QJsonValue(QJsonValue::Null) << QStringLiteral("{}");
    QTest::newRow("text") << QVariant(QStringLiteral("{\"a\":1}")) << QStringLiteral("{\"a\":1}")
                          << QJsonValue(QStringLiteral("{\"a\":1}")) << QStringLiteral("{\"a\":1}");
    QTest::newRow("number") << QVariant(12) << QStringLiteral("12") << QJsonValue(12) << QString();
    QTest::newRow("bool") << QVariant(true) << QStringLiteral("true") << QJsonValue(true) << QString();
    // A database NULL arrives as a typed null variant.
    QTest::newRow("typed null") << QVariant(QMetaType::fromType<QString>()) << QStringLiteral("{}")
                                << QJsonValue(QString()) << QString();
}

void TestNSqlQuery::jsonConversions()
{
    QFETCH(QVariant, variant);
    QFETCH(QString, fromVariant);
    QFETCH(QJsonValue, json);
    QFETCH(QString, fromJson);

    QCOMPARE(NSqlQuery::qVariantToJsonString(variant), fromVariant);
    const QString jsonText = NSqlQuery::jsonValueToJsonString(json);
    QCOMPARE(jsonText, fromJson);
    // Rows expecting nothing from a JSON value must get an empty string.
    QCOMPARE(jsonText.isEmpty(), fromJson.isEmpty());
}

// main with a QCoreApplication and no GUI, running every private slot in turn.
QTEST_GUILESS_MAIN(TestNSqlQuery)
#include "tst_nsqlquery.moc"
