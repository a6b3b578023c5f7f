#include "files/Instant.h"

namespace velorin {
namespace {

bool Leap(qint64 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar; a few integer steps,
// since every entry of a disc goes through here.
qint64 DaysFromEpoch(qint64 year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

Instant InstantOf(int year, int month, int day, int hour, int minute, int second, int offsetMinutes)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 60)
        return std::nullopt;
    if (day > kDays[month - 1] + (month == 2 && Leap(year) ? 1 : 0))
        return std::nullopt;
    return DaysFromEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second
           - qint64(offsetMinutes) * 60;
}

}  // namespace velorin
