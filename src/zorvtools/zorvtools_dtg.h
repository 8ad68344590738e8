// Copyright (c) ZORV framework developers. All rights reserved.
//
// Military date-time groups: formatting in the current zone, validation of
// typed input and parsing into UTC.
#pragma once

#include "zorvtools_export.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

/// Date-time groups such as 051430Z (short) or "05 143000 Z jan 24" (long).
///
/// Zone letters are A to Z without J: A..I are UTC+1..+9, K, L, M are +10..+12,
/// N..Y are UTC-1..-12 and Z is UTC. The namespace keeps five process-wide
/// settings (current, user-defined and exercise-default zone, the type used by
/// toStringMSec() and the format that Default stands for). No lock guards them:
/// a program that changes them while other threads format or parse must order
/// those calls itself.
///
/// Lower-case zone letters: isTimezoneValid() and setTimezone() accept them and
/// the formatters write them as stored; timezone2Hours() gives a lower-case
/// letter the offset of its upper-case form. The parsers accept upper-case zone
/// letters only.
namespace DTG {

enum DateTimeType {
    DTG = 1, ///< military date-time group
    DDMMYYYY_HHMMSS_Z = 2, ///< dotted date, time, zone letter at the end
    DDMMYYYY_Z_HHMMSS = 4 ///< dotted date, zone letter, time
};

enum DisplayFormat {
    Short = 0,
    Long = 1,
    TurboLong = 2, ///< long with fractional seconds (display only)
    Default = 3 ///< the stored default display format
};

enum DTGValidation {
    Invalid = 0,
    Intermediate = 1, ///< incomplete input that may still become valid
    Acceptable = 2
};

/// Hour offset of zone letter @p tz from UTC; 0 with *bOk false for an invalid
/// letter. @p bOk may be null.
ZORVTOOLS_EXPORT int timezone2Hours(char tz, bool* bOk = nullptr);
/// timezone2Hours() times 3600.
ZORVTOOLS_EXPORT int timezone2Secs(char tz, bool* bOk = nullptr);
/// Whether @p tz, upper-cased, is a zone letter (A to Z, not J).
ZORVTOOLS_EXPORT bool isTimezoneValid(char tz);

/// Stores @p tz as the user-defined zone (@p bUserDefinedZone true) or as the
/// exercise-default zone, unchanged in case, and makes the current zone the
/// user-defined one when set, else the exercise default. An invalid letter is
/// refused with false and nothing changes; 0 with @p bUserDefinedZone true
/// clears the user-defined zone. At load all three zones are 'Z', so the
/// user-defined 'Z' wins over an exercise default until it is cleared.
ZORVTOOLS_EXPORT bool setTimezone(char tz, bool bUserDefinedZone);
/// The current zone letter, used by every formatter.
ZORVTOOLS_EXPORT char timezone();
/// The user-defined zone letter; 0 when none.
ZORVTOOLS_EXPORT char timezoneUserDefined();
/// The exercise-default zone letter, current while no user-defined zone is set.
ZORVTOOLS_EXPORT char timezoneExerciseDefault();

/// The type that toStringMSec() formats with (at load DDMMYYYY_Z_HHMMSS).
ZORVTOOLS_EXPORT void setDateTimeType(DTG::DateTimeType dtType);
ZORVTOOLS_EXPORT DTG::DateTimeType dateTimeType();
/// The format that Default stands for (at load Long).
ZORVTOOLS_EXPORT void setDefaultDisplayFormat(DTG::DisplayFormat dtFormat);
ZORVTOOLS_EXPORT DTG::DisplayFormat defaultDisplayFormat();

/// @p dt as wall-clock time of the current zone, followed or interrupted by the
/// zone letter. A null string for an invalid date-time, for the epoch instant
/// (1970-01-01T00:00:00 UTC, which stands for "no date"), for an unknown type
/// and for an instant that the zone offset moves out of QDateTime's range.
/// Short and long DTG texts have 7 and 18 characters for years 2000 to 2099.
ZORVTOOLS_EXPORT QString toString(const QDateTime& dt, DTG::DisplayFormat format, DTG::DateTimeType type);
/// toString() of milliseconds since the epoch with dateTimeType(); a null
/// string for 0 or less.
ZORVTOOLS_EXPORT QString toStringMSec(qint64 msecSinceEpoch, DTG::DisplayFormat format);

/// Classifies typed input of 7 or 18 characters: the short group, the long
/// group, or (Intermediate) the 7-character beginning of a long group. On
/// Acceptable @p dt holds the UTC instant; on Invalid it is untouched or holds
/// the invalid date-time that was built. The short group takes the current
/// local year and month. The long group must have blanks around the month.
/// Digits are ASCII digits only (other scripts' digits make the input Invalid),
/// zone letters upper case only, month abbreviations lower case only.
ZORVTOOLS_EXPORT DTG::DTGValidation validateString(const QString& str, QDateTime& dt);
/// Parses a complete short (7) or long (18 characters) group into UTC; an
/// invalid QDateTime with *bOk false on any failure. @p bOk may be null.
ZORVTOOLS_EXPORT QDateTime fromDTGString(const QString& str, bool* bOk = nullptr);

/// The twelve lower-case month abbreviations, "jan" to "dec".
ZORVTOOLS_EXPORT QStringList months();

} // namespace DTG
