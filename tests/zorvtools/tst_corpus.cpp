// Copyright (c) ZORV framework developers. All rights reserved.
//
// Odd inputs for the two parsers of outside text. Besides not crashing (the
// sanitizer build runs this too), every answer must agree with what the
// parsers promise.

#include "zorvtools_convert.h"
#include "zorvtools_dtg.h"

#include <QRandomGenerator>
#include <QTest>

#include <climits>

namespace {

// Seeds cover empty and single special bytes, unclosed groups, escape runs, NUL and high bytes,
// and 4096-byte runs that stress long groups and escape chains.
QList<QByteArray> telnetSeeds()
{
    return {
        QByteArray(),
        QByteArray(" "),
        QByteArray("\""),
        QByteArray("{"),
        QByteArray("}"),
        QByteArray("\\"),
        QByteArray("\"\\"),
        QByteArray("{\\"),
        QByteArray("\"\\\""),
        QByteArray("{\\}"),
        QByteArray("{\\{\\}\\"),
        QByteArray("\"\"\"\"\"\""),
        QByteArray("{{{{}}}}"),
        QByteArray("\\\"\\\"\\\""),
        QByteArray("\0", 1),
        QByteArray("a\0", 2),
        QByteArray("\"\0\"", 3),
        QByteArray("{\0}", 3),
        QByteArray(" \t\n\v\f\r"),
        QByteArray("\xff\xfe\x80\x7f"),
        QByteArray("set \"two words\" {a \\{b\\} c} \"say \\\"hi\\\"\" \r\n"),
        QByteArray("\"unclosed {group \\"),
        QByteArray(4096, '"'),
        QByteArray(4096, '\\'),
        QByteArray(4096, ' '),
        QByteArray("\"") + QByteArray(4095, '\\'),
    };
}

// Splitting of lines without groups, escapes or NUL bytes, written plainly.
QList<QByteArray> plainSplit(const QByteArray& line)
{
    // Splits at blanks only and trims each piece, so "a\tb" stays a single token just as in
    // parseFromTelnet.
    QList<QByteArray> tokens;
    for (const QByteArray& piece : line.split(' ')) {
        const QByteArray token = piece.trimmed();
        if (!token.isEmpty())
            tokens.append(token);
    }
    return tokens;
}

void checkTelnet(const QByteArray& line)
{
    const int size = int(line.size());
    // Backslashes and closing braces matter only inside groups, so a line counts as plain as long
    // as it has no quote, no opening brace and no NUL.
    const bool plain = !line.contains('"') && !line.contains('{') && !line.contains('\0');
    // The extreme starts check that out-of-range offsets are clamped and do not overflow when the
    // parser adds to them.
    for (int start : { INT_MIN, -1, 0, 1, size / 2, size - 1, size, size + 1, INT_MAX }) {
        const QList<QByteArray> tokens = ZORV::parseFromTelnet(line, start);
        qsizetype total = 0;
        for (const QByteArray& token : tokens) {
            QCOMPARE(token, token.trimmed());
            total += token.size();
        }
        // Escapes and trimming only remove bytes, so the tokens cannot hold more bytes than lie
        // after the clamped start; for a 10-byte line, start -5 allows 10 and start 12 allows 0.
        QVERIFY(total <= qMax(0, size - qMax(0, start)));
        if (start >= size)
            QVERIFY(tokens.isEmpty());
        // From the line start, a plain line must split exactly as the simple reference does.
        if (plain && start <= 0)
            QCOMPARE(tokens, plainSplit(line));
    }
}

// Seeds include valid short (7 characters) and long (18 characters) groups, out-of-range fields,
// and strings of those lengths made of NUL, lone surrogates, noncharacters and non-ASCII digits.
QStringList dtgSeeds()
{
    return {
        QStringLiteral("051430Z"),
        QStringLiteral("05 1430"),
        QStringLiteral("05 143000 Z jan 24"),
        QStringLiteral("29 235959 Y feb 24"),
        QStringLiteral("31 000000 A dec 99"),
        QStringLiteral("00 000000 Z jan 00"),
        QStringLiteral("99 999999 J xxx 99"),
        QString(18, QChar(u'\0')),
        QString(7, QChar(u'\xFFFF')),
        QString(18, QChar(0xD800)),
        QString(7, QChar(0xDC00)),
        QStringLiteral("\u0660\u0665\u0661\u0664\u0663\u0660Z"),
        QStringLiteral("05 143000 Z jan \uFF12\uFF14"),
    };
}

// Characters worth putting into every position of a group.
const QChar oddChars[] = { u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'9', u' ', u'\t', u'Z', u'J', u'z', u'A', u'M',
    u'N', u'Y', u'j', u'a', u'n', u'-', u'\0', QChar(0x0663), QChar(0xFF11), QChar(0xD800), QChar(0xFFFF) };

void checkDtg(const QString& input)
{
    QDateTime validated;
    const DTG::DTGValidation validation = DTG::validateString(input, validated);
    bool ok = false;
    const QDateTime parsed = DTG::fromDTGString(input, &ok);

    // fromDTGString must report success exactly when it returns a valid QDateTime.
    QCOMPARE(ok, parsed.isValid());
    if (validation == DTG::Acceptable) {
        QVERIFY(validated.isValid());
        QCOMPARE(validated.timeSpec(), Qt::UTC);
    }
    // An Intermediate verdict is allowed only for 7-character input and must never parse.
    if (validation == DTG::Intermediate) {
        QCOMPARE(input.size(), 7);
        QVERIFY(!ok);
    }
    // For these lengths, parsing and validation must agree; the 7-character form with a blank at
    // index 2 (as in "05 1430") is exempt.
    if (input.size() == 18 || (input.size() == 7 && input.at(2) != QLatin1Char(' ')))
        QCOMPARE(ok, validation == DTG::Acceptable);
    if (!ok)
        return;

    // Whatever is accepted is written back the same way in its own zone.
    QCOMPARE(parsed.timeSpec(), Qt::UTC);
    const bool longGroup = input.size() == 18;
    // The zone letter sits at index 10 of a long group ("05 143000 Z jan 24") and at index 6 of a
    // short one ("051430Z").
    const char zone = input.at(longGroup ? 10 : 6).toLatin1();
    // The time zone is shared state, so the old setting is saved here and put back after the
    // string is written.
    const char previous = DTG::timezoneUserDefined();
    QVERIFY(DTG::setTimezone(zone, true));
    const QString written = DTG::toString(parsed, longGroup ? DTG::Long : DTG::Short, DTG::DTG);
    DTG::setTimezone(previous, true);
    // An accepted group must be written back to exactly the same characters in its own zone.
    QCOMPARE(written, input);
}

} // namespace

class tst_Corpus : public QObject
{
    Q_OBJECT

private slots:
    void telnetSeedsAndMutations();
    void telnetRandomLines();
    void dtgSeedsAndMutations();
    void dtgRandomStrings();
};

void tst_Corpus::telnetSeedsAndMutations()
{
    // Only seeds of up to 64 bytes are mutated, so the 4096-byte seeds are checked just once; for
    // each cut, the prefix, the seed with that byte replaced, and the prefix plus the new byte are
    // all checked.
    const char special[] = { '"', '{', '}', '\\', '\0', ' ', '\t', '\r', '\n', 'x', '\xff' };
    for (const QByteArray& seed : telnetSeeds()) {
        checkTelnet(seed);
        if (seed.size() > 64)
            continue;
        for (int cut = 0; cut < seed.size(); ++cut) {
            checkTelnet(seed.left(cut));
            for (char c : special) {
                QByteArray mutated = seed;
                mutated[cut] = c;
                checkTelnet(mutated);
                checkTelnet(seed.left(cut) + c);
            }
        }
    }
}

void tst_Corpus::telnetRandomLines()
{
    QRandomGenerator random(20241215);
    const char alphabet[] = { '"', '{', '}', '\\', ' ', ' ', '\t', '\n', '\r', 'a', 'b', '\0' };
    // Even rows use only bytes that keep a line plain, with the blank listed twice to make it more
    // common, so the plainSplit comparison in checkTelnet runs on them.
    const char plainAlphabet[] = { ' ', ' ', '\t', '\n', '\r', '\v', 'a', 'b', '\\', '}' };
    for (int i = 0; i < 20000; ++i) {
        const bool plain = i % 2 == 0;
        QByteArray line(random.bounded(40), Qt::Uninitialized);
        for (char& c : line)
            c = plain ? plainAlphabet[random.bounded(int(sizeof(plainAlphabet)))]
                      : alphabet[random.bounded(int(sizeof(alphabet)))];
        checkTelnet(line);
        // A failed QCOMPARE inside checkTelnet returns only from the helper, so the loop stops
        // here and logs the line in hex so it can be reproduced.
        if (QTest::currentTestFailed()) {
            qWarning("failed on line %s", line.toHex(' ').constData());
            return;
        }
    }
}

void tst_Corpus::dtgSeedsAndMutations()
{
    for (const QString& seed : dtgSeeds()) {
        checkDtg(seed);
        // pos runs up to seed.size() so the full seed is a prefix and characters can also be
        // inserted at the end; replacement happens only at positions below the size.
        for (int pos = 0; pos <= seed.size(); ++pos) {
            checkDtg(seed.left(pos));
            for (QChar c : oddChars) {
                if (pos < seed.size()) {
                    QString mutated = seed;
                    mutated[pos] = c;
                    checkDtg(mutated);
                }
                checkDtg(seed.left(pos) + c + seed.mid(pos));
                if (QTest::currentTestFailed()) {
                    qWarning("failed near %s", qPrintable(seed));
                    return;
                }
            }
        }
    }
}

void tst_Corpus::dtgRandomStrings()
{
    QRandomGenerator random(1215);
    // Valid groups shaken up: most lose their validity, some keep it.
    const QStringList shapes
        = { QStringLiteral("051430Z"), QStringLiteral("05 143000 Z jan 24"), QStringLiteral("05 1430") };
    for (int i = 0; i < 20000; ++i) {
        QString input = shapes.at(int(random.bounded(shapes.size())));
        // Zero to three characters are changed, so some inputs stay valid and go through the
        // write-back check.
        const int changes = int(random.bounded(4));
        for (int n = 0; n < changes; ++n)
            input[int(random.bounded(input.size()))] = oddChars[random.bounded(int(std::size(oddChars)))];
        checkDtg(input);
        if (QTest::currentTestFailed()) {
            qWarning("failed on %s", qPrintable(input));
            return;
        }
    }
}

QTEST_GUILESS_MAIN(tst_Corpus)
#include "tst_corpus.moc"
