// Copyright (c) ZORV framework developers. All rights reserved.
//
// A QSqlQuery that writes its statements, bound values and failures to the log.
#pragma once

#include "IZORVLogger.h"
#include "zorvdb_export.h"

#include <QDateTime>
#include <QJsonValue>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <type_traits>

/// A forward-only QSqlQuery with logging.
///
/// Records go to the logger given at construction, or to "ZORVDB.NSqlQuery".
/// Statements and bound values are written at Debug (bindValue/boundValue at
/// Trace); failed executions and navigations are written at Error as
/// "<driver text> <database text> <native code> <statement>". Each record is
/// built only when its level is enabled. Qt fails a statement on a connection
/// that is not open (never opened, closed, its open failed, or lost) without
/// asking the server and leaves lastError() empty; the record then reads
/// "database not open", what is known of the connection ("connection lost: "
/// and libpq's last message, "open failed: " and the open's error, or nothing)
/// and, on PostgreSQL, 08006. A refused prepare names its own statement. An
/// empty statement (an empty or null text, nullptr, a null pointer, or blanks
/// only) fails, Qt's or the server's way, without a reason from either: its
/// record reads "empty statement" with no native code.
///
/// Constructing one without a logger before the root logger exists throws the
/// root logger's not-created exception. Use a query only on the thread of its
/// connection. Names declared here hide the base overloads of the same name;
/// the rest of QSqlQuery stays reachable through the public base.
class ZORVDB_EXPORT NSqlQuery : public QSqlQuery
{
    // What exec() takes as a statement text: a pointer or array of characters.
    // Every other pointer is refused when it is built: without the template
    // below any pointer would convert to bool and pick exec(bool), running the
    // prepared statement again.
    template <typename Text> using TextChar = std::remove_cv_t<std::remove_pointer_t<std::decay_t<Text>>>;
    // What u8"..." is made of: char8_t where the language has it (C++20),
    // char before.
    using Utf8Char = std::remove_cv_t<std::remove_reference_t<decltype(u8""[0])>>;
    template <typename Char>
    using IsTextChar
        = std::disjunction<std::is_same<Char, char>, std::is_same<Char, Utf8Char>, std::is_same<Char, char16_t>,
            std::is_same<Char, char32_t>, std::is_same<Char, wchar_t>, std::is_same<Char, QChar>>;
    template <typename Text>
    static constexpr bool isPointerArgument
        = std::disjunction_v<std::is_pointer<std::decay_t<Text>>, std::is_member_pointer<std::decay_t<Text>>>;

    template <typename Text> static QString statementText(const Text& query)
    {
        using Char = TextChar<Text>;
        if constexpr (std::is_same_v<Char, char>) {
            // Narrow text converts only where the caller's QString allows it.
            constexpr bool bConvertible = std::is_convertible_v<const Text&, QString>;
            static_assert(bConvertible,
                "NSqlQuery::exec: a statement written as a narrow string needs the conversion to QString that "
                "QT_NO_CAST_FROM_ASCII (for pointers also QT_RESTRICTED_CAST_FROM_ASCII) switches off; write "
                "QStringLiteral(\"...\") or u\"...\"");
            if constexpr (bConvertible)
                return QString(query);
            else
                return QString();
        } else if constexpr (!IsTextChar<Char>::value) {
            static_assert(IsTextChar<Char>::value,
                "NSqlQuery::exec: this pointer is no statement text (a pointer or array of char, char8_t, "
                "char16_t, char32_t, wchar_t or QChar) and must not run exec(bool); pass the statement as a "
                "QString, QStringLiteral(\"...\") or u\"...\", cast UTF-8 bytes to const char*, or pass a bool "
                "to run the prepared statement");
            return QString();
        } else {
            const Char* text = query;
            if (!text)
                return QString();
            if constexpr (std::is_same_v<Char, char16_t>)
                return QString::fromUtf16(text);
            else if constexpr (std::is_same_v<Char, char32_t>)
                return QString::fromUcs4(text);
            else if constexpr (std::is_same_v<Char, wchar_t>)
                return QString::fromWCharArray(text);
            else if constexpr (std::is_same_v<Char, QChar>)
                return QString(text);
            else
                return QString::fromUtf8(text);
        }
    }

public:
    explicit NSqlQuery(const QSqlDatabase& db);
    explicit NSqlQuery(const QSqlDatabase& db, ZORV::IZORVLogger& logger);
    /// A non-empty @p query is run by QSqlQuery inside the constructor, before
    /// logging is in place: that run writes no record.
    explicit NSqlQuery(const QString& query, const QSqlDatabase& db);
    explicit NSqlQuery(const QString& query, const QSqlDatabase& db, ZORV::IZORVLogger& logger);
    NSqlQuery(const NSqlQuery& other);
    ~NSqlQuery();

    /// Assigns the query state only: this object keeps its own database handle
    /// (used by lastInsertId) and its own logger.
    NSqlQuery& operator=(const NSqlQuery& other);

    void addBindValue(const QVariant& val, QSql::ParamType paramType = QSql::In);
    void bindValue(const QString& placeholder, const QVariant& val, QSql::ParamType paramType = QSql::In);
    void bindValue(int pos, const QVariant& val, QSql::ParamType paramType = QSql::In);
    QVariant boundValue(const QString& placeholder) const;
    QVariant boundValue(int pos) const;
    /// The bound values keyed by their position in decimal. The keys sort as
    /// strings: "0", "1", "10", "11", "2", ...
    QMap<QString, QVariant> boundValues() const;

    /// Runs @p query; on failure logs the error when @p bEmitMessageOnError.
    bool exec(const QString& query, bool bEmitMessageOnError = true);
    /// A statement written as a C string of any character type (a literal,
    /// const char*, char8_t, char16_t, char32_t, wchar_t or QChar text) runs as
    /// that statement, never as exec(bool), to which a pointer would convert
    /// first. Narrow text is UTF-8 and needs what QString needs of it: with
    /// QT_NO_CAST_FROM_ASCII (pointers also with QT_RESTRICTED_CAST_FROM_ASCII)
    /// it does not compile; write QStringLiteral or u"..." there. char8_t text
    /// (u8"..." in C++20) is UTF-8 and always compiles, as QString takes it.
    /// Any other pointer or array (unsigned char, void, QString, a member
    /// pointer, ...) does not compile: pass a QString, cast UTF-8 bytes to
    /// const char*, or pass a bool for exec(bool). A null pointer of a text
    /// type and an empty text compile and fail at run time as an empty
    /// statement.
    template <typename Text, std::enable_if_t<isPointerArgument<Text>, int> = 0>
    bool exec(const Text& query, bool bEmitMessageOnError = true)
    {
        return exec(statementText(query), bEmitMessageOnError);
    }
    /// nullptr is an empty statement: it fails at run time, whatever the
    /// caller's QString conversions.
    bool exec(std::nullptr_t, bool bEmitMessageOnError = true) { return exec(QString(), bEmitMessageOnError); }
    /// An integer (0, NULL, 1, ...) does not compile: it would convert to bool
    /// and run the prepared statement again. Pass nullptr for an empty
    /// statement, true or false to run the prepared statement.
    template <typename Number, std::enable_if_t<std::is_integral_v<Number> && !std::is_same_v<Number, bool>, int> = 0>
    bool exec(Number, bool = true)
    {
        static_assert(sizeof(Number) == 0,
            "NSqlQuery::exec: an integer (0, NULL) is no statement and no bool: pass nullptr for an empty "
            "statement, or true or false to run the prepared statement");
        return false;
    }
    /// Runs the prepared statement, logging it and every bound value at Debug.
    bool exec(bool bEmitMessageOnError = true);
    /// Runs a batch; a failure is always logged.
    bool execBatch(QSqlQuery::BatchExecutionMode mode = QSqlQuery::ValuesAsRows);
    /// exec(true), then next() when that succeeded.
    bool execAndFetch();
    /// exec(query, true), then next() when that succeeded.
    bool execAndFetch(const QString& query);

    // Each of these logs the last error when the base operation returns false.
    bool first();
    bool last();
    bool previous();
    bool nextResult();
    bool seek(int index, bool relative = false);
    bool prepare(const QString& query);

    // Plain forwards to QSqlQuery (lastError() is Qt's: empty after a refusal).
    int at() const;
    void clear();
    const QSqlDriver* driver() const;
    QString executedQuery() const;
    void finish();
    bool isActive() const;
    bool isForwardOnly() const;
    bool isNull(int field) const;
    bool isSelect() const;
    bool isValid() const;
    QSqlError lastError() const;
    QString lastQuery() const;
    bool next();
    int numRowsAffected() const;
    QSql::NumericalPrecisionPolicy numericalPrecisionPolicy() const;
    QSqlRecord record() const;
    const QSqlResult* result() const;
    void setForwardOnly(bool forward);
    void setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy precisionPolicy);
    int size() const;
    QVariant value(int index) const;

    /// The five-character SQLSTATE of the last PostgreSQL result: the server's
    /// code after a failure, empty only after a success. "08006" for a failure
    /// without a code from the server: libpq's own, and the statements that Qt
    /// fails without asking the server once the connection is lost (then every
    /// query that has a statement and is not active reads "08006"; the first
    /// statement after the loss usually still reads the server's code, such as
    /// "57P01"). "58000" when there is no PostgreSQL result (another driver,
    /// nothing run yet, a statement only prepared) and after exec of an empty
    /// statement (Qt keeps the result of the statement before, which does not
    /// count then; a refused prepare of an empty text leaves it readable).
    QString sqlstate();

    /// The id of the last inserted row: the driver's, else the value of
    /// "SELECT LASTVAL()" on this query's connection. Invalid when neither
    /// gives one (the fallback then logs its error, with its SQLSTATE).
    /// Inside a transaction that a DBTransaction began the driver's own look-up
    /// is skipped and "SELECT LASTVAL()" runs under the savepoint
    /// zorv_lastinsertid, rolled back to when it fails: the transaction stays
    /// usable. A transaction begun otherwise is recognised only while no result
    /// is pending on the connection (a live forward-only query leaves its last
    /// one pending); unrecognised, it is aborted by a failed look-up.
    QVariant lastInsertId();

    /// Writes the remaining rows of an active SELECT to @p filename (truncated
    /// first), UTF-8, one line per row after a header line of field names, each
    /// field as "text", (quotes inside are not escaped) and LF line ends. No
    /// rows, an inactive query or a non-SELECT give an empty file and true.
    /// Returns false when the file cannot be opened or written.
    bool export2CSV(const QString& filename);

    /// "<driver text> <database text> <native code> <last statement>", with the
    /// reason of a refusal on a connection that is not open as described above,
    /// and "empty statement" after an empty one (as its record says).
    QString getLastSqlError();

    /// Milliseconds since the epoch as a 64-bit integer; invalid for an invalid @p dt.
    static QVariant qDateTimeToQVariant(const QDateTime& dt);
    /// Local time from milliseconds since the epoch; invalid for a null @p var.
    static QDateTime qVariantToQDateTime(const QVariant& var);
    /// "{}" for a null @p value, else its text.
    static QString qVariantToJsonString(const QVariant& value);
    /// "{}" for a JSON null, the text of a JSON string, else an empty string.
    static QString jsonValueToJsonString(const QJsonValue& value);
    /// "{}" for an empty text, else the text unchanged.
    static QString fixupEmptyJsonString(const QString& text);

private:
    /// @p bEmptyText: the statement just run was an empty text.
    void printLastSqlError(bool bEmptyText = false);

    QSqlDatabase m_db;
    ZORV::IZORVLogger& mLogger;
    // The last statement handed to exec() or prepare() was an empty text,
    // which Qt fails without a result or an error of its own.
    bool m_bEmptyStatement = false;
};
