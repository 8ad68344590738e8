// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvtools_dtg.h"

#include <QDate>
#include <QTime>

#include <cctype>

namespace {

// The current zone, read by every formatter and recomputed by setTimezone() from the two below:
// the user-defined zone while it is not 0, else the exercise default. All three start as 'Z'.
char s_timezone = 'Z';
char s_userDefinedTimezone = s_timezone;
char s_exerciseDefaultTimezone = s_timezone;
// Only toStringMSec() reads the type; toString() puts the stored format in place of Default.
DTG::DateTimeType s_dateTimeType = DTG::DDMMYYYY_Z_HHMMSS;
DTG::DisplayFormat s_defaultDisplayFormat = DTG::Long;

// Indexed by month minus one, both to write a long group and to parse one; the lower-case entries
// are why the parser takes lower-case months only.
const char* const s_months[12] = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };

// QChar::isDigit() also accepts other scripts' digits, which toInt() would then
// misread; a group consists of ASCII digits only.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Checks the inclusive range from..to, so the caller must keep to below the size; (3, 8) checks
// six characters.
bool allAsciiDigits(const QString& input, int from, int to)
{
    for (int i = from; i <= to; ++i) {
        if (!isAsciiDigit(input.at(i)))
            return false;
    }
    return true;
}

// The parsers take upper-case zone letters only.
bool isGroupZoneLetter(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z') && c != QLatin1Char('J');
}

// Callers have already checked that both characters are ASCII digits; only the upper bound is
// tested. check24 takes "23" (tens 2 at the maximum, units 3 allowed) and refuses "24". check31
// takes "00", which QDate later turns into an invalid date.
bool checkTwoDigits(const QChar* input, int* output, int maxTens, int maxUnitsAtMaxTens)
{
    const int tens = input[0].unicode() - '0';
    const int units = input[1].unicode() - '0';
    if (tens > maxTens || (tens == maxTens && units > maxUnitsAtMaxTens))
        return false;
    if (output)
        *output = tens * 10 + units;
    return true;
}

bool check31(const QChar* input, int* output)
{
    return checkTwoDigits(input, output, 3, 1);
}

bool check24(const QChar* input, int* output)
{
    return checkTwoDigits(input, output, 2, 3);
}

bool check60(const QChar* input, int* output)
{
    return checkTwoDigits(input, output, 5, 9);
}

// Used only after the ASCII digit check, so the conversion cannot fail.
int twoDigits(const QString& input, int pos)
{
    return input.mid(pos, 2).toInt(nullptr, 10);
}

// The short group DDHHMMZ. For "051430B" the time is built as 14:30 UTC, and the zone's 7200
// seconds are then subtracted, giving 12:30 UTC. A day that the current month lacks makes the
// QDate invalid and the input Invalid.
DTG::DTGValidation validate7(const QString& input, QDateTime& dt)
{
    if (input.size() != 7 || !allAsciiDigits(input, 0, 5))
        return DTG::Invalid;
    const QChar* c = input.constData();
    int hour = 0;
    int minute = 0;
    if (!check31(c, nullptr) || !check24(c + 2, &hour) || !check60(c + 4, &minute))
        return DTG::Invalid;
    const QChar zone = input.at(6);
    if (!isGroupZoneLetter(zone))
        return DTG::Invalid;

    // currentDate() is the local date, so the year and month follow the machine's clock and not
    // UTC.
    const QDate today = QDate::currentDate();
    dt = QDateTime(QDate(today.year(), today.month(), twoDigits(input, 0)), QTime(hour, minute, 0, 0), Qt::UTC);
    if (!dt.isValid())
        return DTG::Invalid;
    dt = dt.addSecs(-DTG::timezone2Secs(zone.toLatin1(), nullptr));
    return DTG::Acceptable;
}

// The long layout "05 143000 Z jan 24" puts the day at 0-1, the time at 3-8, the zone at 10, the
// month at 12-14 and the year at 16-17, with blanks between them. The 7-character "DD HHMM" is its
// typed beginning.
DTG::DTGValidation validate18(const QString& input, QDateTime& dt)
{
    if (input.size() != 7 && input.size() != 18)
        return DTG::Invalid;
    const QChar* c = input.constData();
    if (!allAsciiDigits(input, 0, 1) || !check31(c, nullptr) || input.at(2) != QLatin1Char(' '))
        return DTG::Invalid;
    // The four digits of a prefix such as "05 1430" are not range-checked; only the complete group
    // is.
    if (input.size() == 7)
        return allAsciiDigits(input, 3, 6) ? DTG::Intermediate : DTG::Invalid;

    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!allAsciiDigits(input, 3, 8) || !check24(c + 3, &hour) || !check60(c + 5, &minute) || !check60(c + 7, &second))
        return DTG::Invalid;
    const QChar zone = input.at(10);
    if (input.at(9) != QLatin1Char(' ') || !isGroupZoneLetter(zone))
        return DTG::Invalid;
    // The formatter writes blanks around the month; anything else there is
    // not a group.
    if (input.at(11) != QLatin1Char(' ') || input.at(15) != QLatin1Char(' '))
        return DTG::Invalid;
    const QString monthText = input.mid(12, 3);
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (monthText == QLatin1String(s_months[i])) {
            month = i + 1;
            break;
        }
    }
    if (month == 0 || !allAsciiDigits(input, 16, 17))
        return DTG::Invalid;

    // The two year digits are read as 2000 to 2099.
    dt = QDateTime(
        QDate(2000 + twoDigits(input, 16), month, twoDigits(input, 0)), QTime(hour, minute, second, 0), Qt::UTC);
    if (!dt.isValid())
        return DTG::Invalid;
    dt = dt.addSecs(-DTG::timezone2Secs(zone.toLatin1(), nullptr));
    return DTG::Acceptable;
}

} // namespace

namespace DTG {

// A..I map to 1..9 and K, L, M to 10..12 (K minus 'K' plus 10). N..Y map to minus their distance
// from M, so 'P' gives -3 and 'Y' gives -12.
int timezone2Hours(char tz, bool* bOk)
{
    const bool valid = isTimezoneValid(tz);
    if (bOk)
        *bOk = valid;
    if (!valid)
        return 0;
    // A lower-case letter is the zone of its upper-case form.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(tz)));
    if (upper == 'Z')
        return 0;
    if (upper <= 'I')
        return upper - 'A' + 1;
    if (upper <= 'M')
        return upper - 'K' + 10;
    return -(upper - 'M');
}

int timezone2Secs(char tz, bool* bOk)
{
    return timezone2Hours(tz, bOk) * 3600;
}

bool isTimezoneValid(char tz)
{
    const int upper = std::toupper(static_cast<unsigned char>(tz));
    return upper >= 'A' && upper <= 'Z' && upper != 'J';
}

// A 0 is accepted only as the user zone, where it clears that zone; as an exercise default it
// fails isTimezoneValid(). With the user zone 0 and the exercise default 'B', the current zone
// becomes 'B'.
bool setTimezone(char tz, bool bUserDefinedZone)
{
    const bool clearUserZone = tz == 0 && bUserDefinedZone;
    if (!clearUserZone && !isTimezoneValid(tz))
        return false;
    if (bUserDefinedZone)
        s_userDefinedTimezone = tz;
    else
        s_exerciseDefaultTimezone = tz;
    s_timezone = s_userDefinedTimezone != 0 ? s_userDefinedTimezone : s_exerciseDefaultTimezone;
    return true;
}

char timezone()
{
    return s_timezone;
}

char timezoneUserDefined()
{
    return s_userDefinedTimezone;
}

char timezoneExerciseDefault()
{
    return s_exerciseDefaultTimezone;
}

void setDateTimeType(DateTimeType dtType)
{
    s_dateTimeType = dtType;
}

DateTimeType dateTimeType()
{
    return s_dateTimeType;
}

void setDefaultDisplayFormat(DisplayFormat dtFormat)
{
    s_defaultDisplayFormat = dtFormat;
}

DisplayFormat defaultDisplayFormat()
{
    return s_defaultDisplayFormat;
}

// The instant is moved to UTC and shifted by the zone offset, and the shifted value's fields are
// formatted. The letter is written as stored, lower case included.
QString toString(const QDateTime& dt, DisplayFormat format, DateTimeType type)
{
    // The epoch instant stands for "no date" in stored records.
    static const QDateTime dtNull = QDateTime::fromSecsSinceEpoch(0);

    if (format == Default)
        format = s_defaultDisplayFormat;
    if (!dt.isValid() || dt == dtNull)
        return QString();

    const char zoneLetter = s_timezone;
    // 12:30 UTC with zone 'B' becomes 14:30 here and is shown with "B".
    const QDateTime dateTime = dt.toUTC().addSecs(timezone2Secs(zoneLetter, nullptr));
    // At the ends of QDateTime's range the zone offset leaves it, and an
    // invalid date has no month to name.
    if (!dateTime.isValid())
        return QString();
    const QString zone = QString(QLatin1Char(zoneLetter));

    switch (type) {
    case DTG:
        if (format == Long || format == TurboLong) {
            // TurboLong adds milliseconds to the first part. The year is written as the year minus
            // 2000, padded with zeros to two digits.
            const QString first
                = dateTime.toString(format == Long ? QStringLiteral("dd hhmmss") : QStringLiteral("dd hhmmss.z"));
            return QStringLiteral("%1 %2 %3 %4")
                .arg(first, 0, QLatin1Char(' '))
                .arg(zone, 0, QLatin1Char(' '))
                .arg(QLatin1String(s_months[dateTime.date().month() - 1]), 0, QLatin1Char(' '))
                .arg(dateTime.date().year() - 2000, 2, 10, QLatin1Char('0'));
        }
        // Short DTG, for example "051430B".
        return dateTime.toString(QStringLiteral("ddhhmm")) + zone;
    case DDMMYYYY_HHMMSS_Z:
        // Only Long selects the long form of the dotted types: Short and TurboLong both give day,
        // month and minutes.
        if (format == Long)
            return dateTime.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + zone;
        return dateTime.toString(QStringLiteral("dd.MM HH:mm")) + zone;
    case DDMMYYYY_Z_HHMMSS:
        if (format == Long)
            return dateTime.toString(QStringLiteral("dd.MM.yyyy ")) + zone
                + dateTime.toString(QStringLiteral(" HH:mm:ss"));
        return dateTime.toString(QStringLiteral("dd.MM ")) + zone + dateTime.toString(QStringLiteral(" HH:mm"));
    }
    // Reached only for a type value outside the enum.
    return QString();
}

QString toStringMSec(qint64 msecSinceEpoch, DisplayFormat format)
{
    // Negative values are refused as well as 0, which is the epoch and would give a null string
    // anyway.
    if (msecSinceEpoch <= 0)
        return QString();
    return toString(QDateTime::fromMSecsSinceEpoch(msecSinceEpoch), format, dateTimeType());
}

// A short group has a digit at index 2, so a blank there marks the 7-character beginning of a long
// group, which validate18() classifies.
DTGValidation validateString(const QString& str, QDateTime& dt)
{
    if (str.size() == 18 || (str.size() == 7 && str.at(2) == QLatin1Char(' ')))
        return validate18(str, dt);
    if (str.size() == 7)
        return validate7(str, dt);
    return Invalid;
}

// A 7-character input always goes to validate7(), so a long-group beginning is Invalid here and
// Intermediate never results.
QDateTime fromDTGString(const QString& str, bool* bOk)
{
    if (bOk)
        *bOk = false;
    QDateTime result;
    DTGValidation validation = Invalid;
    if (str.size() == 7)
        validation = validate7(str, result);
    else if (str.size() == 18)
        validation = validate18(str, result);
    // On failure a fresh invalid QDateTime is returned, not the partly built one.
    if (validation != Acceptable)
        return QDateTime();
    if (bOk)
        *bOk = true;
    return result;
}

QStringList months()
{
    QStringList list;
    list.reserve(12);
    for (const char* month : s_months)
        list.append(QLatin1String(month));
    return list;
}

} // namespace DTG
