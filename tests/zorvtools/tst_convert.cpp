// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvtools_convert.h"

#include <QTest>

using ByteList = QList<QByteArray>;

class tst_Convert : public QObject
{
    Q_OBJECT

private slots:
    void quoteBytes_data();
    void quoteBytes();
    void quoteStrings_data();
    void quoteStrings();
    void parse_data();
    void parse();
    void quotedArgumentsComeBack_data();
    void quotedArgumentsComeBack();
};

void tst_Convert::quoteBytes_data()
{
    QTest::addColumn<ByteList>("args");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty list") << ByteList() << QByteArray("\n");
    QTest::newRow("one empty argument") << ByteList { "" } << QByteArray("\"\" \n");
    QTest::newRow("plain words") << ByteList { "set", "value" } << QByteArray("set value \n");
    QTest::newRow("blank wraps") << ByteList { "two words" } << QByteArray("\"two words\" \n");
    QTest::newRow("quote without blank is escaped, not wrapped")
        << ByteList { "say\"hi" } << QByteArray("say\\\"hi \n");
    QTest::newRow("quote and blank") << ByteList { "a \"b\"" } << QByteArray("\"a \\\"b\\\"\" \n");
    QTest::newRow("lone quote") << ByteList { "\"" } << QByteArray("\\\" \n");
    QTest::newRow("tab is sent bare") << ByteList { "a\tb" } << QByteArray("a\tb \n");
    // A line break would end the command line inside the argument.
    QTest::newRow("line feed travels as a blank") << ByteList { "a\nb" } << QByteArray("\"a b\" \n");
    QTest::newRow("carriage return travels as a blank") << ByteList { "a\r" } << QByteArray("\"a \" \n");
    QTest::newRow("injected command stays in its argument")
        << ByteList { "set", "x\r\nshutdown now" } << QByteArray("set \"x  shutdown now\" \n");
    QTest::newRow("vertical tab and form feed sent bare") << ByteList { "a\v\fb" } << QByteArray("a\v\fb \n");
    QTest::newRow("backslash and braces unchanged") << ByteList { "{x}\\" } << QByteArray("{x}\\ \n");
    QTest::newRow("empty among others") << ByteList { "a", "", "b" } << QByteArray("a \"\" b \n");
    QTest::newRow("NUL byte kept") << ByteList { QByteArray("a\0b", 3) } << QByteArray("a\0b \n", 5);
}

void tst_Convert::quoteBytes()
{
    QFETCH(ByteList, args);
    QFETCH(QByteArray, expected);

    QCOMPARE(ZORV::quoteForTelnet(args), expected);
}

void tst_Convert::quoteStrings_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("ASCII") << QStringList { QStringLiteral("get"), QStringLiteral("a b"), QString() }
                           << QByteArray("get \"a b\" \"\" \n");
    QTest::newRow("non-ASCII as UTF-8") << QStringList { QStringLiteral("Gr\u00FC\u00DFe"), QStringLiteral("\u20AC 5") }
                                        << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                                      "e \"\xE2\x82\xAC 5\" \n");
}

void tst_Convert::quoteStrings()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);

    QCOMPARE(ZORV::quoteForTelnet(QList<QString>(args)), expected);
    ByteList utf8;
    for (const QString& arg : args)
        utf8 << arg.toUtf8();
    QCOMPARE(ZORV::quoteForTelnet(utf8), expected);
}

void tst_Convert::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("start");
    QTest::addColumn<ByteList>("expected");

    QTest::newRow("leading blanks, trailing CR LF")
        << QByteArray("   get value\r\n") << 0 << ByteList { "get", "value" };
    QTest::newRow("several blanks between") << QByteArray("a    b") << 0 << ByteList { "a", "b" };
    QTest::newRow("double-quoted group") << QByteArray("\"a b\" c") << 0 << ByteList { "a b", "c" };
    QTest::newRow("brace group") << QByteArray("{a b} c") << 0 << ByteList { "a b", "c" };
    QTest::newRow("group trimmed inside") << QByteArray("\"  a b \t\" {\n c }") << 0 << ByteList { "a b", "c" };
    QTest::newRow("escaped quotes") << QByteArray("\"say \\\"hi\\\"\" x") << 0 << ByteList { "say \"hi\"", "x" };
    QTest::newRow("escaped braces") << QByteArray("{a \\{b\\} c} x") << 0 << ByteList { "a {b} c", "x" };
    QTest::newRow("escaped opening brace alone keeps its backslash")
        << QByteArray("{a \\{b}") << 0 << ByteList { "a \\{b" };
    QTest::newRow("backslash without escaped close is kept") << QByteArray("\"a\\b\"") << 0 << ByteList { "a\\b" };
    QTest::newRow("escaped brace in a quote group is not unescaped")
        << QByteArray("\"\\{ \\\"\"") << 0 << ByteList { "\\{ \"" };
    QTest::newRow("braces do not nest") << QByteArray("{a {b} c}") << 0 << ByteList { "a {b", "c}" };
    QTest::newRow("unclosed quote runs to the end")
        << QByteArray("x \"open end  ") << 0 << ByteList { "x", "open end" };
    QTest::newRow("unclosed quote ending in a backslash") << QByteArray("\"ends\\") << 0 << ByteList { "ends\\" };
    QTest::newRow("unclosed brace with escaped close") << QByteArray("{a\\}") << 0 << ByteList { "a}" };
    QTest::newRow("empty quotes") << QByteArray("\"\" x") << 0 << ByteList { "", "x" };
    QTest::newRow("empty braces") << QByteArray("{} x {}") << 0 << ByteList { "", "x", "" };
    QTest::newRow("no blank needed after a group") << QByteArray("\"a\"b{c}") << 0 << ByteList { "a", "b{c}" };
    QTest::newRow("plain token ends at a blank only") << QByteArray("a\tb c") << 0 << ByteList { "a\tb", "c" };
    QTest::newRow("backslash in a plain token has no effect") << QByteArray("a\\ b") << 0 << ByteList { "a\\", "b" };
    QTest::newRow("quote inside a plain token") << QByteArray("a\"b c") << 0 << ByteList { "a\"b", "c" };
    QTest::newRow("NUL where a token starts ends the line") << QByteArray("a \0 b", 5) << 0 << ByteList { "a" };
    QTest::newRow("NUL inside a token stays")
        << QByteArray("a\0b c", 5) << 0 << ByteList { QByteArray("a\0b", 3), "c" };
    QTest::newRow("empty line") << QByteArray() << 0 << ByteList();
    QTest::newRow("white space only") << QByteArray(" \t\r\n\v\f") << 0 << ByteList();
    QTest::newRow("start at a token") << QByteArray("get value") << 4 << ByteList { "value" };
    QTest::newRow("start inside a token") << QByteArray("get value") << 5 << ByteList { "alue" };
    QTest::newRow("start inside a group reads it plain") << QByteArray("\"a b\"") << 1 << ByteList { "a", "b\"" };
    QTest::newRow("start at the end") << QByteArray("get value") << 9 << ByteList();
    QTest::newRow("start past the end") << QByteArray("get value") << 100 << ByteList();
    QTest::newRow("negative start reads from the first byte")
        << QByteArray("get value") << -3 << ByteList { "get", "value" };
}

void tst_Convert::parse()
{
    QFETCH(QByteArray, line);
    QFETCH(int, start);
    QFETCH(ByteList, expected);

    QCOMPARE(ZORV::parseFromTelnet(line, start), expected);
}

void tst_Convert::quotedArgumentsComeBack_data()
{
    QTest::addColumn<ByteList>("args");

    QTest::newRow("words") << ByteList { "set", "key", "42" };
    QTest::newRow("groups with blanks") << ByteList { "say", "two words", "three little words" };
    QTest::newRow("quotes inside a group") << ByteList { "msg", "he said \"no\" twice" };
    QTest::newRow("empty arguments") << ByteList { "", "x", "" };
}

// The quoting is not the exact inverse of the splitting, but arguments without
// surrounding white space, and with quotes only next to blanks, survive it.
void tst_Convert::quotedArgumentsComeBack()
{
    QFETCH(ByteList, args);

    QCOMPARE(ZORV::parseFromTelnet(ZORV::quoteForTelnet(args), 0), args);
}

QTEST_GUILESS_MAIN(tst_Convert)
#include "tst_convert.moc"
