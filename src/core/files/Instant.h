#pragma once
// When an entry was last changed, as every source gives it: seconds since 1970-01-01 00:00 UTC,
// or nothing when the medium does not say (a date of zeros, or one that is no date at all), so
// that an unknown date is never taken for 1970 or 1900.

#include <QtGlobal>

#include <optional>

namespace velorin {

using Instant = std::optional<qint64>;

// The instant of a date and time on a clock `offsetMinutes` east of UTC; nothing when the
// fields name no date (month 13, 30 February, hour 24...). A 60th second is a leap second.
Instant InstantOf(int year, int month, int day, int hour, int minute, int second, int offsetMinutes);

}  // namespace velorin
