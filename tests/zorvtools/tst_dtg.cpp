// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvtools_dtg.h"

#include <QTest>
#include <QTimeZone>

#include <limits>

namespace {

// 5 January 2024, 14:30:00.123 UTC: the instant of the worked examples.
QDateTime exampleInstant()
{
    // The 123 milliseconds are there so the TurboLong rows can show them; Short and Long write
    // whole seconds, so the same instant gives "05 143000 Z jan 24" there.
    return QDateTime(QDate(2024, 1, 5), QTime(14, 30, 0, 123), Qt::UTC);
}

// Builds a UTC instant with whole seconds, the form the rows expect back from parsing a group;
// seconds default to 0 because short groups carry none.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// A value no validation would produce, to tell "untouched" from "overwritten".
QDateTime sentinel()
{
    // Its year 1999 lies outside 2000 to 2099, where the rows place every two-digit year of a long
    // group, so a written result can never compare equal to it by chance.
    return utc(1999, 9, 9, 9, 9, 9);
}

// Puts back the four settings that settingsAtLoad checks. The user zone is set to 'Z' rather than
// cleared, because with no user zone timezone() follows the exercise default instead (see
// userZoneWinsOverExerciseDefault).
void restoreLoadState()
{
    DTG::setTimezone('Z', true);
    DTG::setTimezone('Z', false);
    DTG::setDateTimeType(DTG::DDMMYYYY_Z_HHMMSS);
    DTG::setDefaultDisplayFormat(DTG::Long);
}

} // namespace

// The DTG settings are process-wide, so a zone or format set by one row would reach every later
// test function unless cleanup restores them.
class tst_Dtg : public QObject
{
    Q_OBJECT

private slots:
    // Must run first: it checks the values the settings have at load.
    void settingsAtLoad();
    // QtTest calls cleanup after each row of each test function, so every row starts from the
    // load-time settings however it ended.
    void cleanup() { restoreLoadState(); }

    void zoneOffsets_data();
    void zoneOffsets();
    void userZoneWinsOverExerciseDefault();
    void refusedZones_data();
    void refusedZones();
    void lowerCaseZoneIsStoredAndWritten();

    void toString_data();
    void toString();
    void noDate_data();
    void noDate();
    void defaultFormatAndStoredType();

    void validateString_data();
    void validateString();
    void shortGroupUsesCurrentMonth_data();
    void shortGroupUsesCurrentMonth();
    void fromDTGString_data();
    void fromDTGString();
    void longGroupRoundTripsInEveryZone_data();
    void longGroupRoundTripsInEveryZone();

    void months();
};

// The values here are the ones restoreLoadState writes back; if the load-time defaults change,
// both must change together.
void tst_Dtg::settingsAtLoad()
{
    QCOMPARE(DTG::timezone(), 'Z');
    QCOMPARE(DTG::timezoneUserDefined(), 'Z');
    QCOMPARE(DTG::timezoneExerciseDefault(), 'Z');
    QCOMPARE(DTG::dateTimeType(), DTG::DDMMYYYY_Z_HHMMSS);
    QCOMPARE(DTG::defaultDisplayFormat(), DTG::Long);
}

// Each row gives a character, whether it is a zone, and its whole-hour offset from UTC; refused
// characters expect offset 0 from both conversions.
void tst_Dtg::zoneOffsets_data()
{
    QTest::addColumn<char>("zone");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("hours");

    // The military zone letters, written out rather than computed.
    const struct
    {
        char zone;
        int hours;
    } letters[] = { { 'A', 1 }, { 'B', 2 }, { 'C', 3 }, { 'D', 4 }, { 'E', 5 }, { 'F', 6 }, { 'G', 7 }, { 'H', 8 },
        { 'I', 9 }, { 'K', 10 }, { 'L', 11 }, { 'M', 12 }, { 'N', -1 }, { 'O', -2 }, { 'P', -3 }, { 'Q', -4 },
        { 'R', -5 }, { 'S', -6 }, { 'T', -7 }, { 'U', -8 }, { 'V', -9 }, { 'W', -10 }, { 'X', -11 }, { 'Y', -12 },
        { 'Z', 0 } };
    // addRow names each row after its letter, so a failing zone shows up by name.
    for (const auto& l : letters)
        QTest::addRow("%c", l.zone) << l.zone << true << l.hours;

    // J is missing from the table above, and neither of its cases may be taken as a zone.
    QTest::newRow("J is no zone") << 'J' << false << 0;
    QTest::newRow("j is no zone") << 'j' << false << 0;
    // The characters just outside 'A' to 'Z', a digit, NUL and a byte above 127 must all be
    // refused.
    QTest::newRow("NUL") << '\0' << false << 0;
    QTest::newRow("@ before A") << '@' << false << 0;
    QTest::newRow("[ after Z") << '[' << false << 0;
    QTest::newRow("digit") << '1' << false << 0;
    QTest::newRow("high byte") << '\xC4' << false << 0;
    // Lower-case letters are valid and take their upper-case zone's offset.
    QTest::newRow("lower-case b") << 'b' << true << 2;
    QTest::newRow("lower-case m") << 'm' << true << 12;
    QTest::newRow("lower-case y") << 'y' << true << -12;
    QTest::newRow("lower-case z") << 'z' << true << 0;
}

// One row checks the validity test and both offset conversions, so they cannot disagree on any
// character.
void tst_Dtg::zoneOffsets()
{
    QFETCH(char, zone);
    QFETCH(bool, valid);
    QFETCH(int, hours);

    QCOMPARE(DTG::isTimezoneValid(zone), valid);
    // ok starts at the opposite of the expected answer, so the comparison proves the function
    // writes it both on success and on failure.
    bool ok = !valid;
    QCOMPARE(DTG::timezone2Hours(zone, &ok), hours);
    QCOMPARE(ok, valid);
    ok = !valid;
    // Seconds are hours times 3600: zone 'M' gives 12 * 3600 = 43200, zone 'Y' gives -43200.
    QCOMPARE(DTG::timezone2Secs(zone, &ok), hours * 3600);
    QCOMPARE(ok, valid);
    // A null ok pointer is allowed and must not change the offset returned.
    QCOMPARE(DTG::timezone2Secs(zone, nullptr), hours * 3600);
}

// timezone() answers the user zone while one is set and the exercise default otherwise; setting
// either one leaves the other as it was.
void tst_Dtg::userZoneWinsOverExerciseDefault()
{
    QVERIFY(DTG::setTimezone('B', false));
    QCOMPARE(DTG::timezoneExerciseDefault(), 'B');
    QCOMPARE(DTG::timezone(), 'Z'); // the user-defined 'Z' of load time wins

    // A user zone of 0 is accepted and clears it, although 0 is refused as an exercise default
    // (refusedZones).
    QVERIFY(DTG::setTimezone(0, true));
    QCOMPARE(DTG::timezoneUserDefined(), '\0');
    QCOMPARE(DTG::timezone(), 'B');

    QVERIFY(DTG::setTimezone('C', false));
    QCOMPARE(DTG::timezone(), 'C'); // no user zone: follows the exercise default

    // Setting a user zone again makes it win at once; the exercise default 'C' is kept.
    QVERIFY(DTG::setTimezone('Y', true));
    QCOMPARE(DTG::timezone(), 'Y');
    QCOMPARE(DTG::timezoneExerciseDefault(), 'C');
}

// Characters that setTimezone must refuse, each tried in one of its two roles.
void tst_Dtg::refusedZones_data()
{
    QTest::addColumn<char>("zone");
    QTest::addColumn<bool>("userDefined");

    QTest::newRow("J as user zone") << 'J' << true;
    QTest::newRow("J as exercise default") << 'J' << false;
    QTest::newRow("NUL as exercise default") << '\0' << false;
    QTest::newRow("blank as user zone") << ' ' << true;
    QTest::newRow("digit as exercise default") << '5' << false;
}

// Valid zones are stored in both roles first, so a refusal can be seen to leave them and the
// answer of timezone() unchanged.
void tst_Dtg::refusedZones()
{
    QFETCH(char, zone);
    QFETCH(bool, userDefined);

    QVERIFY(DTG::setTimezone('D', false));
    QVERIFY(DTG::setTimezone('E', true));
    // The refusal is reported by the return value alone; nothing stored may move.
    QVERIFY(!DTG::setTimezone(zone, userDefined));
    QCOMPARE(DTG::timezone(), 'E');
    QCOMPARE(DTG::timezoneUserDefined(), 'E');
    QCOMPARE(DTG::timezoneExerciseDefault(), 'D');
}

// A lower-case zone is written as it was stored, but no parser reads it back.
void tst_Dtg::lowerCaseZoneIsStoredAndWritten()
{
    QVERIFY(DTG::setTimezone('b', true));
    QCOMPARE(DTG::timezone(), 'b');
    // Zone 'b' is UTC+2 like 'B': 14:30 UTC becomes 16:30 on day 05, giving "051630b".
    QCOMPARE(DTG::toString(exampleInstant(), DTG::Short, DTG::DTG), QStringLiteral("051630b"));
    // The parsers take upper case only, so such a text does not come back.
    bool ok = true;
    QVERIFY(!DTG::fromDTGString(QStringLiteral("051630b"), &ok).isValid());
    QVERIFY(!ok);
}

// Format and type travel as int and are cast back in toString, so the rows need no metatype
// registration for the enums.
void tst_Dtg::toString_data()
{
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<char>("zone");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");

    const QDateTime ex = exampleInstant();
    // The short DTG is ddhhmm plus the zone letter; the long one is "dd hhmmss Z mmm yy" with a
    // lower-case month.
    QTest::newRow("DTG short Z") << ex << 'Z' << int(DTG::Short) << int(DTG::DTG) << "051430Z";
    QTest::newRow("DTG long Z") << ex << 'Z' << int(DTG::Long) << int(DTG::DTG) << "05 143000 Z jan 24";
    // Zone B is UTC+2, so the time written is 16:30 while the day stays 05.
    QTest::newRow("DTG short B") << ex << 'B' << int(DTG::Short) << int(DTG::DTG) << "051630B";
    QTest::newRow("DTG long B") << ex << 'B' << int(DTG::Long) << int(DTG::DTG) << "05 163000 B jan 24";
    // TurboLong appends the milliseconds after a dot to the long DTG.
    QTest::newRow("DTG turbo long") << ex << 'Z' << int(DTG::TurboLong) << int(DTG::DTG) << "05 143000.123 Z jan 24";
    QTest::newRow("dotted time-zone long")
        << ex << 'Z' << int(DTG::Long) << int(DTG::DDMMYYYY_HHMMSS_Z) << "05.01.2024 14:30:00Z";
    // The short dotted form drops the year and the seconds: "05.01 14:30Z".
    QTest::newRow("dotted time-zone short")
        << ex << 'Z' << int(DTG::Short) << int(DTG::DDMMYYYY_HHMMSS_Z) << "05.01 14:30Z";
    // The dotted types have no turbo form; TurboLong gives the same text as Short.
    QTest::newRow("dotted time-zone turbo is short")
        << ex << 'Z' << int(DTG::TurboLong) << int(DTG::DDMMYYYY_HHMMSS_Z) << "05.01 14:30Z";
    // Zone A is UTC+1, so 14:30 UTC is written as 15:30, with the zone letter before the time in
    // this type.
    QTest::newRow("dotted zone-time long")
        << ex << 'A' << int(DTG::Long) << int(DTG::DDMMYYYY_Z_HHMMSS) << "05.01.2024 A 15:30:00";
    QTest::newRow("dotted zone-time short")
        << ex << 'A' << int(DTG::Short) << int(DTG::DDMMYYYY_Z_HHMMSS) << "05.01 A 15:30";
    QTest::newRow("dotted zone-time turbo is short")
        << ex << 'A' << int(DTG::TurboLong) << int(DTG::DDMMYYYY_Z_HHMMSS) << "05.01 A 15:30";

    // Offsets that cross day, month and year boundaries.
    QTest::newRow("Y goes back a day") << utc(2024, 1, 5, 10, 0) << 'Y' << int(DTG::Short) << int(DTG::DTG)
                                       << "042200Y";
    // M is UTC+12: 20:15:07 on 31 December 2024 becomes 08:15:07 on 1 January, and the year 2025
    // is written as 25.
    QTest::newRow("M goes into the next year")
        << utc(2024, 12, 31, 20, 15, 7) << 'M' << int(DTG::Long) << int(DTG::DTG) << "01 081507 M jan 25";
    // N is UTC-1: 00:30 on 1 March 2024 moves back to 23:30 on the leap day, 29 February.
    QTest::newRow("N goes back into February")
        << utc(2024, 3, 1, 0, 30) << 'N' << int(DTG::Long) << int(DTG::DTG) << "29 233000 N feb 24";
    // The year is written as year minus 2000, so 2100 gives "100" and a 19-character group, which
    // validateString and fromDTGString then refuse.
    QTest::newRow("year 2100 has a 19-character group")
        << utc(2100, 1, 5, 14, 30) << 'Z' << int(DTG::Long) << int(DTG::DTG) << "05 143000 Z jan 100";
    // Two-digit fields are zero-padded: 2005 gives 05, and 01, 02, 03 for the time.
    QTest::newRow("year 2005 is padded") << utc(2005, 7, 9, 1, 2, 3) << 'Z' << int(DTG::Long) << int(DTG::DTG)
                                         << "09 010203 Z jul 05";

    // The input's own time zone does not matter, only the instant.
    QTest::newRow("input with an offset") << QDateTime(QDate(2024, 1, 5), QTime(17, 30), QTimeZone(3 * 3600)) << 'Z'
                                          << int(DTG::Short) << int(DTG::DTG) << "051430Z";
    // toLocalTime changes only how the instant is expressed, so the group is the same as for the
    // UTC value.
    QTest::newRow("input in local time") << exampleInstant().toLocalTime() << 'Z' << int(DTG::Long) << int(DTG::DTG)
                                         << "05 143000 Z jan 24";
}

// Each row sets the zone, then compares the full text for one format and type.
void tst_Dtg::toString()
{
    QFETCH(QDateTime, dt);
    QFETCH(char, zone);
    QFETCH(int, format);
    QFETCH(int, type);
    QFETCH(QString, expected);

    // The zone is set as the user zone so that it wins over the exercise default.
    QVERIFY(DTG::setTimezone(zone, true));
    QCOMPARE(DTG::toString(dt, DTG::DisplayFormat(format), DTG::DateTimeType(type)), expected);
}

// Rows for which every display format must give a null string: no valid date, the epoch instant
// however expressed, type values outside the enum, and instants at the ends of the range.
void tst_Dtg::noDate_data()
{
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<int>("type");
    QTest::addColumn<char>("zone");

    QTest::newRow("invalid") << QDateTime() << int(DTG::DTG) << 'Z';
    // The epoch instant gives no text in any zone spec; one millisecond later already does
    // (defaultFormatAndStoredType).
    QTest::newRow("epoch in UTC") << QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC) << int(DTG::DTG) << 'Z';
    QTest::newRow("epoch with an offset")
        << QDateTime(QDate(1970, 1, 1), QTime(5, 0), QTimeZone(5 * 3600)) << int(DTG::DDMMYYYY_HHMMSS_Z) << 'Z';
    QTest::newRow("epoch in local time") << QDateTime::fromSecsSinceEpoch(0).toLocalTime()
                                         << int(DTG::DDMMYYYY_Z_HHMMSS) << 'Z';
    QTest::newRow("unknown type 0") << exampleInstant() << 0 << 'Z';
    QTest::newRow("unknown type 3") << exampleInstant() << 3 << 'Z';
    // The offset would move these out of QDateTime's range.
    QTest::newRow("latest instant in zone M")
        << QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max(), Qt::UTC) << int(DTG::DTG) << 'M';
    QTest::newRow("earliest instant in zone Y")
        << QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min(), Qt::UTC) << int(DTG::DTG) << 'Y';
}

// Every format, Default included, is tried for each row, so none of them may produce text for
// these inputs.
void tst_Dtg::noDate()
{
    QFETCH(QDateTime, dt);
    QFETCH(int, type);
    QFETCH(char, zone);

    QVERIFY(DTG::setTimezone(zone, true));
    for (DTG::DisplayFormat format : { DTG::Short, DTG::Long, DTG::TurboLong, DTG::Default }) {
        const QString text = DTG::toString(dt, format, DTG::DateTimeType(type));
        // isNull rather than isEmpty: the function must return a null QString, and any text it
        // gave is printed on failure.
        QVERIFY2(text.isNull(), qPrintable(text));
    }
}

void tst_Dtg::defaultFormatAndStoredType()
{
    const QDateTime ex = exampleInstant();
    // Default resolves through defaultDisplayFormat, which is Long at load.
    QCOMPARE(DTG::toString(ex, DTG::Default, DTG::DTG), QStringLiteral("05 143000 Z jan 24"));
    DTG::setDefaultDisplayFormat(DTG::Short);
    QCOMPARE(DTG::defaultDisplayFormat(), DTG::Short);
    QCOMPARE(DTG::toString(ex, DTG::Default, DTG::DTG), QStringLiteral("051430Z"));

    // toStringMSec uses the stored dateTimeType, DDMMYYYY_Z_HHMMSS at load, so its long text is
    // the dotted one with the zone before the time.
    const qint64 ms = ex.toMSecsSinceEpoch();
    QCOMPARE(DTG::toStringMSec(ms, DTG::Long), QStringLiteral("05.01.2024 Z 14:30:00"));
    DTG::setDateTimeType(DTG::DTG);
    QCOMPARE(DTG::dateTimeType(), DTG::DTG);
    // After setDateTimeType(DTG) the same call writes a DTG, and Default now resolves to Short.
    QCOMPARE(DTG::toStringMSec(ms, DTG::Default), QStringLiteral("051430Z"));
    // One millisecond after the epoch is 1 January 1970, and 1970 minus 2000 gives the year -30.
    QCOMPARE(DTG::toStringMSec(1, DTG::Long), QStringLiteral("01 000000 Z jan -30"));

    // The epoch and the two counts before it, the latter a day earlier, all give a null string.
    for (qint64 none : { qint64(0), qint64(-1), qint64(-86400000) })
        QVERIFY(DTG::toStringMSec(none, DTG::Long).isNull());
}

void tst_Dtg::validateString_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("expected");
    // Whether dt is written: the instant on Acceptable, an invalid value otherwise.
    QTest::addColumn<bool>("dtWritten");
    QTest::addColumn<QDateTime>("dt");

    // Names for the dtWritten column: untouched means the sentinel must survive, invalidDt means
    // an invalid QDateTime must be written.
    const bool untouched = false;
    const bool invalidDt = true;

    QTest::newRow("long group Z") << "05 143000 Z jan 24" << int(DTG::Acceptable) << true << utc(2024, 1, 5, 14, 30);
    // Long groups are turned to UTC by subtracting the zone offset: 12:30 in zone B (UTC+2) is
    // 10:30 UTC.
    QTest::newRow("long group B") << "15 123000 B jan 24" << int(DTG::Acceptable) << true << utc(2024, 1, 15, 10, 30);
    // Y is UTC-12: 20:00 on 31 December 2024 plus 12 hours is 08:00 on 1 January 2025.
    QTest::newRow("long group Y, next day in UTC")
        << "31 200000 Y dec 24" << int(DTG::Acceptable) << true << utc(2025, 1, 1, 8, 0);
    // A is UTC+1: midnight on 1 January 2024 minus an hour is 23:00 on 31 December 2023.
    QTest::newRow("long group A, previous year in UTC")
        << "01 000000 A jan 24" << int(DTG::Acceptable) << true << utc(2023, 12, 31, 23, 0);
    // The two-digit year 99 is read as 2099, the last year a long group can name.
    QTest::newRow("long group, last second")
        << "31 235959 Z dec 99" << int(DTG::Acceptable) << true << utc(2099, 12, 31, 23, 59, 59);
    QTest::newRow("leap day") << "29 120000 Z feb 24" << int(DTG::Acceptable) << true << utc(2024, 2, 29, 12, 0);

    // A 7-character prefix of a long group is Intermediate and leaves dt alone; its time digits
    // are only checked to be digits, as 9999 shows.
    QTest::newRow("beginning of a long group") << "05 1430" << int(DTG::Intermediate) << untouched << QDateTime();
    QTest::newRow("beginning, digits not range-tested")
        << "05 9999" << int(DTG::Intermediate) << untouched << QDateTime();
    // A prefix is still Invalid if its day is above 31 or a time position holds a non-digit.
    QTest::newRow("beginning with day 32") << "32 1430" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("beginning with a letter") << "05 14a0" << int(DTG::Invalid) << untouched << QDateTime();

    // Months match only in lower case, as DTG::months lists them.
    QTest::newRow("month in capitals") << "05 143000 Z JAN 24" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("month capitalised") << "05 143000 Z Jan 24" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("year not digits") << "05 143000 Z jun 2x" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("no month") << "05 143000 Z abc 24" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("zone J") << "05 143000 J jan 24" << int(DTG::Invalid) << untouched << QDateTime();
    // Zone letters in groups are upper case only, although setTimezone accepts lower case.
    QTest::newRow("zone in lower case") << "05 143000 z jan 24" << int(DTG::Invalid) << untouched << QDateTime();
    // Hour 24, minute 60 and second 60 are out of range; like all format errors here they leave dt
    // untouched.
    QTest::newRow("hour 24") << "05 243000 Z jan 24" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("hour 25") << "05 253000 Z jan 24" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("minute 60") << "05 146000 Z jan 24" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("second 60") << "05 143060 Z jan 24" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("day 32") << "32 143000 Z jan 24" << int(DTG::Invalid) << untouched << QDateTime();
    // The separators are single blanks at fixed positions; a dash or a missing blank fails the
    // whole group.
    QTest::newRow("dash before the month") << "05 143000 Z-jan 24" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("dash after the month") << "05 143000 Z jan-24" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("no blank after the day") << "051430000 Z jan 24" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("no blank before the zone") << "05 1430000Z jan 24" << int(DTG::Invalid) << untouched << QDateTime();
    // Digits of other scripts would be misread as 0 by the conversion.
    QTest::newRow("Arabic-Indic year digits")
        << QStringLiteral("05 143000 Z jan \u0662\u0664") << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("Arabic-Indic hour digits") << QStringLiteral("05 \u0661\u0664\u0663\u0660\u0660\u0660 Z jan 24")
                                              << int(DTG::Invalid) << untouched << QDateTime();

    // These pass every format check but name no calendar day, so dt is overwritten with an invalid
    // value instead of being left alone.
    QTest::newRow("day 30 in February") << "30 120000 Z feb 24" << int(DTG::Invalid) << invalidDt << QDateTime();
    // 2023 is no leap year, so 29 February does not exist.
    QTest::newRow("day 29 in February of 2023")
        << "29 120000 Z feb 23" << int(DTG::Invalid) << invalidDt << QDateTime();
    QTest::newRow("day 31 in April") << "31 120000 Z apr 24" << int(DTG::Invalid) << invalidDt << QDateTime();
    QTest::newRow("day 00") << "00 120000 Z jan 24" << int(DTG::Invalid) << invalidDt << QDateTime();

    // In a short group day 00 is a calendar error that overwrites dt, while hour or minute out of
    // range, a bad zone or a foreign digit is a format error that leaves it.
    QTest::newRow("short group, day 00") << "001430Z" << int(DTG::Invalid) << invalidDt << QDateTime();
    QTest::newRow("short group, hour 24") << "052400Z" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("short group, minute 60") << "051460Z" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("short group, zone J") << "051430J" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("short group, lower-case zone") << "051430z" << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("short group, Arabic-Indic digit")
        << QStringLiteral("0\u06631430Z") << int(DTG::Invalid) << untouched << QDateTime();

    // Among prefixes of this text only length 7 is Intermediate; lengths 0, 1, 6, 8, 17 and 19
    // must all be Invalid.
    for (int length : { 0, 1, 6, 8, 17, 19 })
        QTest::addRow("length %d", length)
            << QStringLiteral("05 143000 Z jan 24 extra").left(length) << int(DTG::Invalid) << untouched << QDateTime();
    QTest::newRow("19-character group of 2100")
        << "05 143000 Z jan 100" << int(DTG::Invalid) << untouched << QDateTime();
}

void tst_Dtg::validateString()
{
    QFETCH(QString, input);
    QFETCH(int, expected);
    QFETCH(bool, dtWritten);
    QFETCH(QDateTime, dt);

    // Starting from the sentinel shows whether validateString wrote dt at all.
    QDateTime result = sentinel();
    QCOMPARE(int(DTG::validateString(input, result)), expected);
    if (!dtWritten) {
        QCOMPARE(result, sentinel());
    } else if (expected == DTG::Acceptable) {
        QCOMPARE(result, dt);
        // QDateTime equality compares instants only, so the UTC spec of the result is checked on
        // its own.
        QCOMPARE(result.timeSpec(), Qt::UTC);
    } else {
        QVERIFY(!result.isValid());
    }
}

// A short group holds day, hour, minute and zone; month and year come from the current date, so
// the expected values are built when the test runs.
void tst_Dtg::shortGroupUsesCurrentMonth_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("offsetHours");

    QTest::newRow("051430Z") << "051430Z" << 5 << 14 << 30 << 0;
    QTest::newRow("051630B") << "051630B" << 5 << 16 << 30 << 2;
    QTest::newRow("100000Y") << "100000Y" << 10 << 0 << 0 << -12;
    QTest::newRow("012359M") << "012359M" << 1 << 23 << 59 << 12;
    // Days 1, 5, 10 and 28 exist in every month, so these rows hold whatever today is.
    QTest::newRow("day 28") << "282300A" << 28 << 23 << 0 << 1;
}

void tst_Dtg::shortGroupUsesCurrentMonth()
{
    QFETCH(QString, input);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, offsetHours);

    const QDate today = QDate::currentDate();
    QDateTime result;
    QCOMPARE(DTG::validateString(input, result), DTG::Acceptable);
    // The group is read as the zone's local time and then the offset is subtracted: 051630B is
    // 16:30 at UTC+2, that is 14:30 UTC.
    const QDateTime local(QDate(today.year(), today.month(), day), QTime(hour, minute), Qt::UTC);
    QCOMPARE(result, local.addSecs(-offsetHours * 3600));
    QCOMPARE(result.timeSpec(), Qt::UTC);

    bool ok = false;
    // fromDTGString must give the same UTC instant as validateString for a short group.
    QCOMPARE(DTG::fromDTGString(input, &ok), result);
    QVERIFY(ok);

    // Day 31 exists only in some months; the group follows the current one.
    const QDate day31(today.year(), today.month(), 31);
    // 311200Z is Acceptable only in a month with a 31st; whether QDate accepts day 31 of the
    // current month decides the expected answer.
    QCOMPARE(DTG::validateString(QStringLiteral("311200Z"), result), day31.isValid() ? DTG::Acceptable : DTG::Invalid);
}

// An invalid expected value means parsing must fail and report it through ok.
void tst_Dtg::fromDTGString_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QDateTime>("expected"); // invalid: must fail

    QTest::newRow("long group") << "05 143000 Z jan 24" << utc(2024, 1, 5, 14, 30);
    QTest::newRow("long group B") << "15 123000 B jan 24" << utc(2024, 1, 15, 10, 30);
    QTest::newRow("long group Y crossing the year") << "31 200000 Y dec 24" << utc(2025, 1, 1, 8, 0);
    // validateString answers Intermediate here; parsing takes it as a short group.
    QTest::newRow("beginning of a long group") << "05 1430" << QDateTime();
    QTest::newRow("long group of 2100") << "05 143000 Z jan 100" << QDateTime();
    QTest::newRow("month in capitals") << "05 143000 Z JAN 24" << QDateTime();
    // November has 30 days, so the calendar check fails.
    QTest::newRow("day 31 in November") << "31 000000 Z nov 24" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
    // Length 8 is neither the short length 7 nor the long length 18.
    QTest::newRow("length 8") << "051430ZZ" << QDateTime();
    // Seven blanks have the short length but no digits.
    QTest::newRow("blanks") << "       " << QDateTime();
}

void tst_Dtg::fromDTGString()
{
    QFETCH(QString, input);
    QFETCH(QDateTime, expected);

    // ok starts opposite to the expected answer, so it must be written either way.
    bool ok = !expected.isValid();
    const QDateTime result = DTG::fromDTGString(input, &ok);
    QCOMPARE(ok, expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(result, expected);
        QCOMPARE(result.timeSpec(), Qt::UTC);
    } else {
        QVERIFY(!result.isValid());
    }
    // A null ok pointer must give the same result as a real one.
    QCOMPARE(DTG::fromDTGString(input, nullptr), result);
}

// All letters from A to Z except J: the 25 zones.
void tst_Dtg::longGroupRoundTripsInEveryZone_data()
{
    QTest::addColumn<char>("zone");
    for (char zone = 'A'; zone <= 'Z'; ++zone) {
        if (zone != 'J')
            QTest::addRow("%c", zone) << zone;
    }
}

void tst_Dtg::longGroupRoundTripsInEveryZone()
{
    QFETCH(char, zone);

    QVERIFY(DTG::setTimezone(zone, true));
    // Near the ends of the year so that the offset moves day, month and year.
    for (const QDateTime& instant :
        { utc(2024, 12, 31, 23, 59, 58), utc(2024, 1, 1, 0, 0, 1), utc(2030, 6, 15, 12, 0) }) {
        const QString group = DTG::toString(instant, DTG::Long, DTG::DTG);
        // The years stay two-digit, so each group has 18 characters with the zone at index 10,
        // after "dd hhmmss ".
        QCOMPARE(group.size(), 18);
        QCOMPARE(group.at(10), QLatin1Char(zone));
        bool ok = false;
        // Parsing subtracts the offset that writing added, so the UTC instant comes back to the
        // second.
        QCOMPARE(DTG::fromDTGString(group, &ok), instant);
        QVERIFY2(ok, qPrintable(group));
    }
}

void tst_Dtg::months()
{
    const QStringList expected
        = { QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"), QStringLiteral("apr"),
              QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("aug"),
              QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec") };
    QStringList first = DTG::months();
    QCOMPARE(first, expected);
    // Changing the returned list must not change what the next call returns.
    first[0] = QStringLiteral("changed");
    QCOMPARE(DTG::months(), expected);
}

QTEST_GUILESS_MAIN(tst_Dtg)
#include "tst_dtg.moc"
