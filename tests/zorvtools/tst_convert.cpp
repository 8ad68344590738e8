// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvtools_convert.h"

#include <QRandomGenerator>
#include <QTest>

using ByteList = QList<QByteArray>;

// Checks quoteForTelnet against parseFromTelnet through QTest data tables: fixed rows pin exact
// bytes, and generated rows check that quoted argument lists split back into their arguments.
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

// Every expected line is each argument followed by a blank, then a line feed, so an empty list
// gives "\n" alone.
void tst_Convert::quoteBytes_data()
{
    QTest::addColumn<ByteList>("args");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty list") << ByteList() << QByteArray("\n");
    // An empty argument is sent as a pair of quotes, because a bare one would leave nothing for
    // the splitter to read back.
    QTest::newRow("one empty argument") << ByteList { "" } << QByteArray("\"\" \n");
    QTest::newRow("plain words") << ByteList { "set", "value" } << QByteArray("set value \n");
    QTest::newRow("blank wraps") << ByteList { "two words" } << QByteArray("\"two words\" \n");
    // Outside a group the splitter keeps the backslash: a quote always goes in one.
    QTest::newRow("quote without blank is escaped and wrapped")
        << ByteList { "say\"hi" } << QByteArray("\"say\\\"hi\" \n");
    QTest::newRow("quote and blank") << ByteList { "a \"b\"" } << QByteArray("\"a \\\"b\\\"\" \n");
    QTest::newRow("lone quote") << ByteList { "\"" } << QByteArray("\"\\\"\" \n");
    // A plain token ends only at a blank (see the parse row "plain token ends at a blank only"),
    // so an inner tab needs no group.
    QTest::newRow("tab is sent bare") << ByteList { "a\tb" } << QByteArray("a\tb \n");
    // A line break would end the command line inside the argument.
    QTest::newRow("line feed travels as a blank") << ByteList { "a\nb" } << QByteArray("\"a b\" \n");
    // The carriage return becomes a blank inside the group, and the splitter's trimming then gives
    // back "a".
    QTest::newRow("carriage return travels as a blank") << ByteList { "a\r" } << QByteArray("\"a \" \n");
    // CR and LF each turn into a blank, which is why two blanks stand between "x" and "shutdown".
    QTest::newRow("injected command stays in its argument")
        << ByteList { "set", "x\r\nshutdown now" } << QByteArray("set \"x  shutdown now\" \n");
    QTest::newRow("vertical tab and form feed sent bare") << ByteList { "a\v\fb" } << QByteArray("a\v\fb \n");
    // Only an opening brace at the start of a token begins a group, so backslashes and braces
    // elsewhere pass through bare.
    QTest::newRow("backslash and inner braces unchanged") << ByteList { "x{y}\\" } << QByteArray("x{y}\\ \n");
    QTest::newRow("closing brace at either end unchanged") << ByteList { "}x}" } << QByteArray("}x} \n");
    QTest::newRow("leading brace is wrapped") << ByteList { "{x}" } << QByteArray("\"{x}\" \n");
    // The blank keeps the backslash from escaping the closing quote.
    QTest::newRow("backslash ending a group gets a blank") << ByteList { "a b\\" } << QByteArray("\"a b\\ \" \n");
    // The leading brace forces a quote group, and the trailing backslash then needs the guard
    // blank from the row above.
    QTest::newRow("leading brace, trailing backslash") << ByteList { "{x\\" } << QByteArray("\"{x\\ \" \n");
    // A bare leading tab would be skipped as white space before the token, so the argument is put
    // in a group.
    QTest::newRow("leading tab is wrapped") << ByteList { "\tx" } << QByteArray("\"\tx\" \n");
    // The explicit lengths keep the NUL bytes in the literals; 6 counts quote, NUL, x, quote,
    // blank and line feed.
    QTest::newRow("leading NUL is wrapped") << ByteList { QByteArray("\0x", 2) } << QByteArray("\"\0x\" \n", 6);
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

    // A null QString quotes the same way as an empty argument.
    QTest::newRow("ASCII") << QStringList { QStringLiteral("get"), QStringLiteral("a b"), QString() }
                           << QByteArray("get \"a b\" \"\" \n");
    // The literal is split after \x9F so that the following "e" is not read as one more hex digit.
    QTest::newRow("non-ASCII as UTF-8") << QStringList { QStringLiteral("Gr\u00FC\u00DFe"), QStringLiteral("\u20AC 5") }
                                        << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                                      "e \"\xE2\x82\xAC 5\" \n");
}

void tst_Convert::quoteStrings()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);

    // The first compare uses the QString overload; the second one checks that the QByteArray
    // overload gives the same bytes for the UTF-8 form.
    QCOMPARE(ZORV::quoteForTelnet(QList<QString>(args)), expected);
    ByteList utf8;
    for (const QString& arg : args)
        utf8 << arg.toUtf8();
    QCOMPARE(ZORV::quoteForTelnet(utf8), expected);
}

void tst_Convert::parse_data()
{
    // Each row gives a line, the byte offset at which splitting starts, and the tokens expected.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("start");
    QTest::addColumn<ByteList>("expected");

    QTest::newRow("leading blanks, trailing CR LF")
        << QByteArray("   get value\r\n") << 0 << ByteList { "get", "value" };
    QTest::newRow("several blanks between") << QByteArray("a    b") << 0 << ByteList { "a", "b" };
    QTest::newRow("double-quoted group") << QByteArray("\"a b\" c") << 0 << ByteList { "a b", "c" };
    QTest::newRow("brace group") << QByteArray("{a b} c") << 0 << ByteList { "a b", "c" };
    // Groups are trimmed inside: the quoted group loses its blanks and tab, and the brace group
    // loses its line feed and blanks.
    QTest::newRow("group trimmed inside") << QByteArray("\"  a b \t\" {\n c }") << 0 << ByteList { "a b", "c" };
    QTest::newRow("escaped quotes") << QByteArray("\"say \\\"hi\\\"\" x") << 0 << ByteList { "say \"hi\"", "x" };
    QTest::newRow("escaped braces") << QByteArray("{a \\{b\\} c} x") << 0 << ByteList { "a {b} c", "x" };
    // Together with the row above, this shows that an escaped opening brace loses its backslash
    // only when the group also holds an escaped closing brace.
    QTest::newRow("escaped opening brace alone keeps its backslash")
        << QByteArray("{a \\{b}") << 0 << ByteList { "a \\{b" };
    QTest::newRow("backslash without escaped close is kept") << QByteArray("\"a\\b\"") << 0 << ByteList { "a\\b" };
    QTest::newRow("escaped brace in a quote group is not unescaped")
        << QByteArray("\"\\{ \\\"\"") << 0 << ByteList { "\\{ \"" };
    // The first closing brace ends the group, so "{a {b}" gives "a {b" and the rest is read as the
    // plain token "c}".
    QTest::newRow("braces do not nest") << QByteArray("{a {b} c}") << 0 << ByteList { "a {b", "c}" };
    QTest::newRow("unclosed quote runs to the end")
        << QByteArray("x \"open end  ") << 0 << ByteList { "x", "open end" };
    QTest::newRow("unclosed quote ending in a backslash") << QByteArray("\"ends\\") << 0 << ByteList { "ends\\" };
    QTest::newRow("unclosed brace with escaped close") << QByteArray("{a\\}") << 0 << ByteList { "a}" };
    QTest::newRow("empty quotes") << QByteArray("\"\" x") << 0 << ByteList { "", "x" };
    QTest::newRow("empty braces") << QByteArray("{} x {}") << 0 << ByteList { "", "x", "" };
    // A group ends its token even without a blank; "b{c}" stays plain because its brace is not at
    // the start of a token.
    QTest::newRow("no blank needed after a group") << QByteArray("\"a\"b{c}") << 0 << ByteList { "a", "b{c}" };
    QTest::newRow("plain token ends at a blank only") << QByteArray("a\tb c") << 0 << ByteList { "a\tb", "c" };
    QTest::newRow("backslash in a plain token has no effect") << QByteArray("a\\ b") << 0 << ByteList { "a\\", "b" };
    QTest::newRow("quote inside a plain token") << QByteArray("a\"b c") << 0 << ByteList { "a\"b", "c" };
    // The NUL sits where the second token would start, so " b" after it is never read.
    QTest::newRow("NUL where a token starts ends the line") << QByteArray("a \0 b", 5) << 0 << ByteList { "a" };
    QTest::newRow("NUL inside a token stays")
        << QByteArray("a\0b c", 5) << 0 << ByteList { QByteArray("a\0b", 3), "c" };
    QTest::newRow("empty line") << QByteArray() << 0 << ByteList();
    QTest::newRow("white space only") << QByteArray(" \t\r\n\v\f") << 0 << ByteList();
    QTest::newRow("start at a token") << QByteArray("get value") << 4 << ByteList { "value" };
    QTest::newRow("start inside a token") << QByteArray("get value") << 5 << ByteList { "alue" };
    // Starting at 1 skips the opening quote, so "a" and "b\"" are read as plain tokens.
    QTest::newRow("start inside a group reads it plain") << QByteArray("\"a b\"") << 1 << ByteList { "a", "b\"" };
    QTest::newRow("start at the end") << QByteArray("get value") << 9 << ByteList();
    QTest::newRow("start past the end") << QByteArray("get value") << 100 << ByteList();
    // A negative start is treated as 0.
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

namespace {

// The quoting as it was before arguments that did not come back were put in
// groups: whatever it sent so that it came back must keep these bytes.
QByteArray previousQuoting(QByteArray argument)
{
    // Quotes are escaped before any wrapping, so the wrapping quotes added below stay unescaped.
    argument.replace('"', QByteArrayLiteral("\\\""));
    for (char& c : argument) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    // A blank is the only thing that leads to a group here, so arguments such as "{x" or "\t" are
    // sent bare.
    if (argument.contains(' '))
        argument = '"' + argument + '"';
    if (argument.isEmpty())
        argument = QByteArrayLiteral("\"\"");
    return argument + QByteArrayLiteral(" \n");
}

// What the splitter can give back at best: it trims every token, and line
// breaks travel as blanks.
QByteArray readBack(QByteArray argument)
{
    // Line breaks are turned into blanks before trimming, so one at either end is trimmed away
    // too.
    for (char& c : argument) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    // QByteArray::trimmed strips ASCII white space but not NUL, so a leading NUL is expected back.
    return argument.trimmed();
}

// Builds a readable row name; a NUL would end the "%s" in addRow early, and blanks or an empty
// name would be hard to read in the test log.
QByteArray tagOf(const QByteArray& argument)
{
    QByteArray tag;
    for (const char c : argument) {
        switch (c) {
        case ' ':
            tag += "<sp>";
            break;
        case '\t':
            tag += "<tab>";
            break;
        case '\n':
            tag += "<lf>";
            break;
        case '\0':
            tag += "<nul>";
            break;
        default:
            tag += c;
        }
    }
    return tag.isEmpty() ? QByteArrayLiteral("<empty>") : tag;
}

} // namespace

void tst_Convert::quotedArgumentsComeBack_data()
{
    QTest::addColumn<ByteList>("args");

    QTest::newRow("words") << ByteList { "set", "key", "42" };
    QTest::newRow("groups with blanks") << ByteList { "say", "two words", "three little words" };
    QTest::newRow("quotes inside a group") << ByteList { "msg", "he said \"no\" twice" };
    QTest::newRow("empty arguments") << ByteList { "", "x", "" };
    QTest::newRow("group ending in a backslash") << ByteList { "a b\\", "next" };
    QTest::newRow("leading brace") << ByteList { "{x", "next" };
    QTest::newRow("brace group look-alike") << ByteList { "{a b}", "c" };
    QTest::newRow("quote without blank") << ByteList { "say\"hi", "next" };
    QTest::newRow("backslash before a quote") << ByteList { "a\\\"b", "\\\"", "x\\\"\\" };
    QTest::newRow("leading NUL") << ByteList { QByteArray("\0x", 2), "next" };
    QTest::newRow("white space only keeps its place") << ByteList { "\t", "x" };
    QTest::newRow("surrounding white space trimmed") << ByteList { " a ", "\tb\v", "c\n" };

    // Every argument of up to four bytes over the bytes that mean something
    // to the splitter, followed by another argument.
    const QByteArray alphabet(" \"\\{}a");
    QList<QByteArray> level { QByteArray() };
    for (int length = 0; length <= 4; ++length) {
        QList<QByteArray> next;
        for (const QByteArray& argument : level) {
            // The second argument "next" shows whether a group swallows what follows it or leaves
            // bytes behind.
            QTest::addRow("all/%s", tagOf(argument).constData()) << ByteList { argument, "next" };
            for (const char c : alphabet)
                next.append(argument + c);
        }
        level = next;
    }

    // Lists of such arguments, white space, NUL and line breaks included.
    const QByteArray awkward(QByteArrayLiteral(" \"\\{}a\t\n") + '\0');
    // A fixed seed yields the same rows on every run, so a failing "random/N" row can be run
    // again.
    QRandomGenerator random(16);
    for (int row = 0; row < 300; ++row) {
        // One to four arguments per row, each of zero to six bytes.
        ByteList args(random.bounded(1, 5));
        for (QByteArray& argument : args) {
            const int length = random.bounded(0, 7);
            for (int i = 0; i < length; ++i)
                argument += awkward.at(random.bounded(awkward.size()));
        }
        QTest::addRow("random/%d", row) << args;
    }
}

// Each argument comes back as itself, but for the white space the splitter
// trims; and one that came back before is sent with the same bytes as before.
void tst_Convert::quotedArgumentsComeBack()
{
    QFETCH(ByteList, args);

    ByteList expected;
    for (const QByteArray& argument : args)
        expected << readBack(argument);
    // The whole list must survive one round trip, with each argument read back as readBack gives
    // it.
    QCOMPARE(ZORV::parseFromTelnet(ZORV::quoteForTelnet(args), 0), expected);

    for (const QByteArray& argument : args) {
        const QByteArray before = previousQuoting(argument);
        // Only arguments that the old quoting already returned exactly are held to the old bytes;
        // the others may be quoted in a new way.
        if (ZORV::parseFromTelnet(before, 0) == ByteList { argument })
            QCOMPARE(ZORV::quoteForTelnet(ByteList { argument }), before);
    }
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(tst_Convert)
#include "tst_convert.moc"
