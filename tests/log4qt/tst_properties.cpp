// Copyright (c) ZORV framework developers. All rights reserved.
//
// Properties parsing (Java syntax), ${} substitution and the option
// conversions of OptionConverter.
#include <log4qt/helpers/optionconverter.h>
#include <log4qt/helpers/properties.h>
#include <log4qt/level.h>

#include <QBuffer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Log4Qt;

using Pairs = QList<QPair<QString, QString>>;
// Registers the pair list with Qt's meta-type system, so that QTest::addColumn<Pairs> and QFETCH
// can carry it as a data column.
Q_DECLARE_METATYPE(Pairs)

class TestProperties : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs each slot once for every row that the slot of the same name with the _data suffix
    // adds, and each row's values reach it through QFETCH.
    void parse_data();
    void parse();
    void malformedUnicodeEscape();
    void unreadableDevice();
    void defaults();
    void substitute_data();
    void substitute();
    void unterminatedSubstitution();
    void substitutionBounds_data();
    void substitutionBounds();
    void toBoolean_data();
    void toBoolean();
    void toFileSize_data();
    void toFileSize();
    void toLevel_data();
    void toLevel();
    void levelNames();
    void toTarget_data();
    void toTarget();
    void settings();
};

void TestProperties::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Pairs>("expected");

    // Each row gives raw bytes and the exact set of pairs expected; parse() also compares the
    // count, so an extra key fails a row as surely as a wrong value does.
    QTest::newRow("equals") << QByteArray("a=b\n") << Pairs { { "a", "b" } };
    QTest::newRow("colon") << QByteArray("a:b\n") << Pairs { { "a", "b" } };
    QTest::newRow("blank separator") << QByteArray("a b\n") << Pairs { { "a", "b" } };
    // The key's leading blanks and the blanks around the separator are dropped, but the value's
    // trailing blanks stay: "  a  =  b c  " gives key "a" and value "b c  ".
    QTest::newRow("blanks around equals") << QByteArray("  a  =  b c  \n") << Pairs { { "a", "b c  " } };
    QTest::newRow("blank then equals") << QByteArray("a \t= b\n") << Pairs { { "a", "b" } };
    QTest::newRow("empty value") << QByteArray("a=\n") << Pairs { { "a", "" } };
    QTest::newRow("key only") << QByteArray("a\n") << Pairs { { "a", "" } };
    // Only the first separator splits the line, so "a==b" gives the value "=b".
    QTest::newRow("second separator is value") << QByteArray("a==b\n") << Pairs { { "a", "=b" } };
    QTest::newRow("hash comment") << QByteArray("# c=d\na=b\n") << Pairs { { "a", "b" } };
    QTest::newRow("bang comment") << QByteArray("! c=d\na=b\n") << Pairs { { "a", "b" } };
    QTest::newRow("indented comment") << QByteArray("   # c=d\na=b\n") << Pairs { { "a", "b" } };
    // A '#' starts a comment only as the first non-blank character of a line; inside a value it is
    // kept as text.
    QTest::newRow("hash inside value") << QByteArray("a=b # not a comment\n") << Pairs { { "a", "b # not a comment" } };
    QTest::newRow("blank lines") << QByteArray("\n\n  \na=b\n\n") << Pairs { { "a", "b" } };
    // A line that ends in one backslash continues on the next line, whose leading blanks are
    // dropped: "b\", "    c\" and "  d" join to "bcd".
    QTest::newRow("continuation") << QByteArray("a=b\\\n    c\\\n  d\n") << Pairs { { "a", "bcd" } };
    QTest::newRow("continuation crlf") << QByteArray("a=b\\\r\n  c\r\nx=y\r\n")
                                       << Pairs { { "a", "bc" }, { "x", "y" } };
    // A lone carriage return also ends a line, so "a=b\rx=y\r" gives two pairs.
    QTest::newRow("cr only") << QByteArray("a=b\rx=y\r") << Pairs { { "a", "b" }, { "x", "y" } };
    // Two backslashes are one escaped backslash, so the line does not continue: the value is "b\"
    // and c=d stays its own pair.
    QTest::newRow("even backslashes do not continue")
        << QByteArray("a=b\\\\\nc=d\n") << Pairs { { "a", "b\\" }, { "c", "d" } };
    // A comment that ends in a backslash does not swallow the next line, so a=b is still read.
    QTest::newRow("comment does not continue") << QByteArray("# x\\\na=b\n") << Pairs { { "a", "b" } };
    // A continuation with nothing after it at the end of the input leaves the value "b".
    QTest::newRow("continuation at end of file") << QByteArray("a=b\\") << Pairs { { "a", "b" } };
    QTest::newRow("no final newline") << QByteArray("a=b") << Pairs { { "a", "b" } };
    QTest::newRow("escapes") << QByteArray("a=t\\tn\\nr\\rf\\fs\\\\\n") << Pairs { { "a", "t\tn\nr\rf\fs\\" } };
    QTest::newRow("unicode escape") << QByteArray("a=\\u00e4\\u20AC\n") << Pairs { { "a", QString::fromUtf8("ä€") } };
    // Escaped '=', ':' and blank lose their role as separators, so they become part of the key
    // "a=b:c d".
    QTest::newRow("escaped separator in key") << QByteArray("a\\=b\\:c\\ d=e\n") << Pairs { { "a=b:c d", "e" } };
    // A backslash before a character with no special meaning yields that character, so "\q\#"
    // gives "q#".
    QTest::newRow("other escape is the character") << QByteArray("a=\\q\\#\n") << Pairs { { "a", "q#" } };
    // The input bytes are UTF-8, and the key and the value must equal the decoded text.
    QTest::newRow("utf-8") << QByteArray("schl\xc3\xbc"
                                         "ssel=W\xc3\xa4rt\n")
                           << Pairs { { QString::fromUtf8("schlüssel"), QString::fromUtf8("Wärt") } };
    QTest::newRow("case-sensitive keys") << QByteArray("A=1\na=2\n") << Pairs { { "A", "1" }, { "a", "2" } };
    // For a duplicate key the later value replaces the earlier one, and the count stays at one.
    QTest::newRow("later key wins") << QByteArray("a=1\na=2\n") << Pairs { { "a", "2" } };
    QTest::newRow("log4j line") << QByteArray(
        "log4j.appender.A1.layout.ConversionPattern=%-4r [%t] %-5p %c %x - %m%n\n")
                                << Pairs { { "log4j.appender.A1.layout.ConversionPattern",
                                       "%-4r [%t] %-5p %c %x - %m%n" } };
}

// Reads each row through a QBuffer over the row's bytes; load must succeed with an empty error
// list, which is joined into the failure message otherwise.
void TestProperties::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(Pairs, expected);
    QBuffer buffer(&text);
    Properties properties;
    QStringList errors;
    QVERIFY(properties.load(&buffer, &errors));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(properties.size(), expected.size());
    for (const auto& pair : expected)
        QCOMPARE(properties.property(pair.first), pair.second);
}

void TestProperties::malformedUnicodeEscape()
{
    Properties properties;
    QStringList errors;
    properties.load(QStringLiteral("a=x\\u12zz\nb=ok\n"), &errors);
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().contains(QLatin1String("line 1")));
    QVERIFY(errors.first().contains(QLatin1String("\\u")));
    QCOMPARE(properties.property(QStringLiteral("b")), QStringLiteral("ok"));
}

// A file that does not exist in a fresh temporary directory cannot be read: load returns false,
// reports one error and leaves the properties empty.
void TestProperties::unreadableDevice()
{
    QTemporaryDir dir;
    QFile missing(dir.filePath(QStringLiteral("missing.properties")));
    Properties properties;
    QStringList errors;
    QVERIFY(!properties.load(&missing, &errors));
    QCOMPARE(errors.size(), 1);
    QVERIFY(properties.isEmpty());
}

// A lookup falls back to the Properties object given to the constructor: the own "a" hides the
// default one, "b" comes from the defaults, and "c", found in neither, gives a null QString, or
// the second argument when one is given.
void TestProperties::defaults()
{
    Properties defaults;
    defaults.setProperty(QStringLiteral("a"), QStringLiteral("default a"));
    defaults.setProperty(QStringLiteral("b"), QStringLiteral("default b"));
    Properties properties(&defaults);
    properties.setProperty(QStringLiteral("a"), QStringLiteral("own a"));
    QCOMPARE(properties.property(QStringLiteral("a")), QStringLiteral("own a"));
    QCOMPARE(properties.property(QStringLiteral("b")), QStringLiteral("default b"));
    QVERIFY(properties.property(QStringLiteral("c")).isNull());
    QCOMPARE(properties.property(QStringLiteral("c"), QStringLiteral("fallback")), QStringLiteral("fallback"));
    // propertyNames covers the own names and the defaults' names, with "a" only once; it is sorted
    // because its order is not checked.
    QStringList names = properties.propertyNames();
    names.sort();
    QCOMPARE(names, QStringList({ QStringLiteral("a"), QStringLiteral("b") }));
}

void TestProperties::substitute_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // The rows expand against the properties and environment variables that substitute() sets
    // before each run.
    QTest::newRow("none") << "plain"
                          << "plain";
    QTest::newRow("property") << "${DIR}/x.log"
                              << "/var/log/x.log";
    // NESTED holds "${DIR}/sub", so the value that is found is substituted in turn: "/var/log" and
    // "/sub".
    QTest::newRow("nested property") << "${NESTED}"
                                     << "/var/log/sub";
    QTest::newRow("environment") << "${LOG4QT_TEST_ENV}/y"
                                 << "from-env/y";
    // A property and an environment variable share the name here, and the property is used.
    QTest::newRow("property wins over environment") << "${LOG4QT_TEST_BOTH}"
                                                    << "from-properties";
    // A name that is neither a property nor set in the environment expands to nothing: "a", "" and
    // "b" give "ab".
    QTest::newRow("unknown is empty") << "a${LOG4QT_TEST_UNSET_VARIABLE}b"
                                      << "ab";
    QTest::newRow("two references") << "${DIR}:${DIR}"
                                    << "/var/log:/var/log";
    // SELF is "x${SELF}": the inner reference to the name that is being expanded adds nothing, and
    // no error is reported, so the result is "x".
    QTest::newRow("self reference") << "${SELF}"
                                    << "x";
    // LOOP1 gives "1${LOOP2}", and LOOP2 gives "1${LOOP1}"; that LOOP1 is already being expanded
    // and adds nothing, which leaves "11".
    QTest::newRow("mutual reference") << "${LOOP1}"
                                      << "11";
    // A '$' without a following '{' and braces without a '$' are left as they stand.
    QTest::newRow("lone dollar") << "cost $5 {x}"
                                 << "cost $5 {x}";
    // An empty name "${}" expands to nothing.
    QTest::newRow("empty name") << "a${}b"
                                << "ab";
}

void TestProperties::substitute()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // The variables are set on every row, and the unset one is removed, so that "unknown is empty"
    // does not depend on the caller's environment.
    qputenv("LOG4QT_TEST_ENV", "from-env");
    qputenv("LOG4QT_TEST_BOTH", "from-env");
    qunsetenv("LOG4QT_TEST_UNSET_VARIABLE");
    Properties properties;
    properties.setProperty(QStringLiteral("DIR"), QStringLiteral("/var/log"));
    properties.setProperty(QStringLiteral("NESTED"), QStringLiteral("${DIR}/sub"));
    properties.setProperty(QStringLiteral("LOG4QT_TEST_BOTH"), QStringLiteral("from-properties"));
    properties.setProperty(QStringLiteral("SELF"), QStringLiteral("x${SELF}"));
    properties.setProperty(QStringLiteral("LOOP1"), QStringLiteral("1${LOOP2}"));
    properties.setProperty(QStringLiteral("LOOP2"), QStringLiteral("1${LOOP1}"));
    QString error;
    QCOMPARE(OptionConverter::substitute(properties, value, &error), expected);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // findAndSubst looks up a key and substitutes its value; storing the row's value under "key"
    // checks that it agrees with substitute().
    properties.setProperty(QStringLiteral("key"), value);
    QCOMPARE(OptionConverter::findAndSubst(properties, QStringLiteral("key")), expected);
}

// An unterminated reference sets an error that quotes it and stays in the result as literal text,
// while the complete ${DIR} before it is still replaced: "/var/log/" and "${OOPS".
void TestProperties::unterminatedSubstitution()
{
    Properties properties;
    properties.setProperty(QStringLiteral("DIR"), QStringLiteral("/var/log"));
    QString error;
    const QString result = OptionConverter::substitute(properties, QStringLiteral("${DIR}/${OOPS"), &error);
    QVERIFY(!error.isEmpty());
    QVERIFY(error.contains(QLatin1String("${OOPS")));
    QCOMPARE(result, QStringLiteral("/var/log/${OOPS"));
}

namespace {
// "NAME_i" = the same reference to NAME_(i+1), @p copies times, for i < @p levels;
// the last level is @p last.
Pairs chain(const QString& name, int levels, int copies, const QString& last)
{
    // For name "N", levels 2, copies 1 and last "a" this gives N0="${N1}", N1="${N2}" and N2="a";
    // with copies 2, N0 is "${N1}${N1}".
    Pairs definitions;
    for (int i = 0; i < levels; ++i)
        definitions.append(
            { name + QString::number(i), QStringLiteral("${%1%2}").arg(name).arg(i + 1).repeated(copies) });
    definitions.append({ name + QString::number(levels), last });
    return definitions;
}
} // namespace

void TestProperties::substitutionBounds_data()
{
    // The columns are the definitions, the text to substitute, the result's length (-1 when
    // refused) and the exact refusal message, empty when the text is accepted.
    QTest::addColumn<Pairs>("definitions");
    QTest::addColumn<QString>("value");
    QTest::addColumn<qsizetype>("length"); // of the result; -1: refused
    QTest::addColumn<QString>("refusal");

    const qsizetype limit = OptionConverter::kMaxSubstitutedLength;
    const QString a = QStringLiteral("a");
    // Seven levels define N0 to N7; from ${N0} eight references nest, and the last gives "a", so
    // the result has one character and is accepted.
    QTest::newRow("eight levels") << chain(QStringLiteral("N"), 7, 1, a) << "${N0}" << qsizetype(1) << QString();
    // One more level defines N8, and the reference to it is the first one that is refused.
    QTest::newRow("nine levels") << chain(QStringLiteral("N"), 8, 1, a) << "${N0}" << qsizetype(-1)
                                 << "references nest deeper than 8 levels (at '${N8}')";
    // Each of 41 lines doubles the one below: 2^40 characters if unbounded.
    QTest::newRow("doubling file") << chain(QStringLiteral("X"), 40, 2, QStringLiteral("x")) << "${X0}" << qsizetype(-1)
                                   << "references nest deeper than 8 levels (at '${X8}')";
    // HALF is limit/2 characters, so two references insert exactly the limit; with the literal "<"
    // and ">" the result is limit+2 long and accepted, so only the inserted text counts.
    QTest::newRow("inserted text at the limit")
        << Pairs { { "HALF", QString(limit / 2, QLatin1Char('h')) } } << "<${HALF}${HALF}>" << limit + 2 << QString();
    // One more inserted character crosses the limit, and the message names ${ONE}, the reference
    // that crossed it.
    QTest::newRow("one character over the limit")
        << Pairs { { "HALF", QString(limit / 2, QLatin1Char('h')) }, { "ONE", a } } << "${HALF}${HALF}${ONE}"
        << qsizetype(-1) << "references insert more than 65536 characters (at '${ONE}')";
    // Within the depth, sixteen-fold growth per level.
    QTest::newRow("growth within the depth") << chain(QStringLiteral("G"), 5, 16, a) << "${G0}" << qsizetype(-1)
                                             << "references insert more than 65536 characters (at '${G4}')";
    // References that expand to nothing still cost: 64^8 expansions unbounded.
    QTest::newRow("wide references to nothing")
        << chain(QStringLiteral("E"), 7, 64, QStringLiteral("")) << "${E0}" << qsizetype(-1)
        << "references insert more than 65536 characters (at '${E6}')";
}

// Fills a Properties object from each row's definitions; a refusal must match exactly and must
// leave the text unchanged.
void TestProperties::substitutionBounds()
{
    QFETCH(Pairs, definitions);
    QFETCH(QString, value);
    QFETCH(qsizetype, length);
    QFETCH(QString, refusal);
    Properties properties;
    for (const auto& definition : std::as_const(definitions))
        properties.setProperty(definition.first, definition.second);
    QString error;
    const QString result = OptionConverter::substitute(properties, value, &error);
    QCOMPARE(error, refusal);
    if (length < 0)
        QCOMPARE(result, value); // nothing of a refused substitution is used
    else
        QCOMPARE(result.size(), length);
}

void TestProperties::toBoolean_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("value");
    // Accepted words are trimmed and case-insensitive; any other text, the empty one included,
    // reports ok as false and gives false.
    QTest::newRow("true") << "true" << true << true;
    QTest::newRow("TRUE padded") << "  TRUE " << true << true;
    QTest::newRow("1") << "1" << true << true;
    QTest::newRow("enabled") << "enabled" << true << true;
    QTest::newRow("false") << "False" << true << false;
    QTest::newRow("0") << "0" << true << false;
    QTest::newRow("disabled") << "DISABLED" << true << false;
    QTest::newRow("garbage") << "maybe" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void TestProperties::toBoolean()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(bool, value);
    // The flag starts at the opposite of the expected ok, so the check passes only when toBoolean
    // writes it.
    bool converted = !ok;
    QCOMPARE(OptionConverter::toBoolean(text, &converted), value);
    QCOMPARE(converted, ok);
    // The overload with a default gives that default, here true, for text that it does not
    // recognise.
    QCOMPARE(OptionConverter::toBoolean(text, true), ok ? value : true);
}

void TestProperties::toFileSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("bytes") << "4096" << true << qint64(4096);
    // A number may have the unit KB, MB or GB, in any case and with blanks allowed, which
    // multiplies it by 1024, 1024² or 1024³: "512KB" gives 524288.
    QTest::newRow("KB") << "512KB" << true << qint64(512 * 1024);
    QTest::newRow("kb lower") << "512kb" << true << qint64(512 * 1024);
    QTest::newRow("MB") << "10MB" << true << qint64(10 * 1024 * 1024);
    QTest::newRow("MB with blank") << " 10 MB " << true << qint64(10 * 1024 * 1024);
    QTest::newRow("GB") << "1GB" << true << qint64(1024) * 1024 * 1024;
    // The cast comes before the multiplications, because 2·1024³ is 2^31 and would overflow int.
    QTest::newRow("Gb mixed case") << "2Gb" << true << qint64(2) * 1024 * 1024 * 1024;
    QTest::newRow("unit only") << "MB" << false << qint64(0);
    QTest::newRow("unknown unit") << "10TB" << false << qint64(0);
    // A unit alone, an unknown unit, a sign, a fraction, empty text and a product beyond the range
    // of qint64 are all refused, with the value 0.
    QTest::newRow("negative") << "-5" << false << qint64(0);
    QTest::newRow("fraction") << "1.5MB" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("overflow") << "99999999999999999GB" << false << qint64(0);
}

void TestProperties::toFileSize()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    bool converted = !ok;
    QCOMPARE(OptionConverter::toFileSize(text, &converted), value);
    QCOMPARE(converted, ok);
}

void TestProperties::toLevel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    // Level names are trimmed and case-insensitive, and "NULL" is itself a name; unknown or empty
    // text gives NULL_INT with ok false.
    QTest::newRow("DEBUG") << "DEBUG" << true << int(Level::DEBUG_INT);
    QTest::newRow("debug padded") << " debug " << true << int(Level::DEBUG_INT);
    QTest::newRow("Warn") << "Warn" << true << int(Level::WARN_INT);
    QTest::newRow("all") << "all" << true << int(Level::ALL_INT);
    QTest::newRow("trace") << "TRACE" << true << int(Level::TRACE_INT);
    QTest::newRow("info") << "INFO" << true << int(Level::INFO_INT);
    QTest::newRow("error") << "ERROR" << true << int(Level::ERROR_INT);
    QTest::newRow("fatal") << "FATAL" << true << int(Level::FATAL_INT);
    QTest::newRow("off") << "OFF" << true << int(Level::OFF_INT);
    QTest::newRow("null") << "NULL" << true << int(Level::NULL_INT);
    QTest::newRow("unknown") << "LOUD" << false << int(Level::NULL_INT);
    QTest::newRow("empty") << "" << false << int(Level::NULL_INT);
}

void TestProperties::toLevel()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    bool converted = !ok;
    QCOMPARE(OptionConverter::toLevel(text, &converted).toInt(), value);
    QCOMPARE(converted, ok);
    // When the text is not recognised, the given default level, here FATAL, is returned instead.
    QCOMPARE(OptionConverter::toLevel(text, Level(Level::FATAL_INT)).toInt(), ok ? value : int(Level::FATAL_INT));
}

void TestProperties::levelNames()
{
    const QList<QPair<Level::Value, QString>> names {
        { Level::NULL_INT, "NULL" },
        { Level::ALL_INT, "ALL" },
        { Level::TRACE_INT, "TRACE" },
        { Level::DEBUG_INT, "DEBUG" },
        { Level::INFO_INT, "INFO" },
        { Level::WARN_INT, "WARN" },
        { Level::ERROR_INT, "ERROR" },
        { Level::FATAL_INT, "FATAL" },
        { Level::OFF_INT, "OFF" },
    };
    // These checks fix the numeric value of every level, so that a change to the enum fails here.
    QCOMPARE(int(Level::NULL_INT), 0);
    QCOMPARE(int(Level::ALL_INT), 32);
    QCOMPARE(int(Level::TRACE_INT), 64);
    QCOMPARE(int(Level::DEBUG_INT), 96);
    QCOMPARE(int(Level::INFO_INT), 128);
    QCOMPARE(int(Level::WARN_INT), 150);
    QCOMPARE(int(Level::ERROR_INT), 182);
    QCOMPARE(int(Level::FATAL_INT), 214);
    QCOMPARE(int(Level::OFF_INT), 255);
    // Each name must survive the round trip through toString and fromString, and fromString must
    // report success.
    for (const auto& entry : names) {
        QCOMPARE(Level(entry.first).toString(), entry.second);
        bool ok = false;
        QCOMPARE(Level::fromString(entry.second, &ok), Level(entry.first));
        QVERIFY(ok);
    }
    QVERIFY(Level(Level::WARN_INT) > Level(Level::INFO_INT));
    QVERIFY(Level(Level::DEBUG_INT) <= Level(Level::DEBUG_INT));
    // 100 lies between DEBUG (96) and INFO (128), has no name and is printed as its number.
    QCOMPARE(Level(static_cast<Level::Value>(100)).toString(), QStringLiteral("100"));
    // Level must be registered with the meta-type system under its qualified name.
    QCOMPARE(QMetaType::fromType<Level>().name(), "Log4Qt::Level");
}

void TestProperties::toTarget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    // "System.out" and "STDOUT_TARGET" give 0, and the err forms give 1, in any case; any other
    // text gives 0 with ok false.
    QTest::newRow("System.out") << "System.out" << true << 0;
    QTest::newRow("system.err") << "system.err" << true << 1;
    QTest::newRow("STDOUT_TARGET") << "STDOUT_TARGET" << true << 0;
    QTest::newRow("stderr_target") << "stderr_target" << true << 1;
    QTest::newRow("unknown") << "System.in" << false << 0;
}

void TestProperties::toTarget()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    bool converted = !ok;
    QCOMPARE(OptionConverter::toTarget(text, &converted), value);
    QCOMPARE(converted, ok);
}

void TestProperties::settings()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("log.ini"));
    {
        QSettings settings(fileName, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Log4Qt"));
        settings.setValue(QStringLiteral("log4j.rootLogger"), QStringLiteral("WARN, A"));
        settings.setValue(QStringLiteral("log4j.appender.A"), QStringLiteral("ConsoleAppender"));
        settings.endGroup();
    }
    QSettings settings(fileName, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Log4Qt"));
    Properties properties;
    // load reads the keys of the group that is current, so they are stored without the "Log4Qt/"
    // prefix.
    properties.load(settings);
    QCOMPARE(properties.property(QStringLiteral("log4j.rootLogger")), QStringLiteral("WARN, A"));
    QCOMPARE(properties.property(QStringLiteral("log4j.appender.A")), QStringLiteral("ConsoleAppender"));
}

// The macro builds a main() with a QCoreApplication and no GUI; the moc include supplies the
// meta-object code of the Q_OBJECT class in this file.
QTEST_GUILESS_MAIN(TestProperties)
#include "tst_properties.moc"
