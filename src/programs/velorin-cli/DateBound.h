#pragma once
// Dates as velorin-cli reads them for find's --newer and --older: a year (2009), a month
// (2009-05), a day (2009-05-01) or a minute (2009-05-01T12:00), in local time, each standing
// for the moment its period starts. So --newer 2009 finds what changed in 2009 or later and
// --older 2010 what changed before 2010: the two together are the year 2009.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velorin {

// Seconds since 1970 UTC at which the period `text` starts in local time; nothing for any
// other form, or a month, day or time that does not exist.
std::optional<qint64> ParseDateBound(const QString& text);

}  // namespace velorin
