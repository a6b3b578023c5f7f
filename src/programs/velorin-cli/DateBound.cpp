/*
 * Turns the year, month, day or minute text of find's --newer and --older into the epoch seconds
 * at which that period starts in local time. One anchored expression accepts the four nested
 * forms. The parts left out are filled with the first of their kind. QDate and QTime then reject
 * impossible values.
 */
#include "DateBound.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

namespace velorin {

std::optional<qint64> ParseDateBound(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})(?:-(\\d{2})(?:-(\\d{2})(?:T(\\d{2}):(\\d{2}))?)?)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // A part not given is the first of its kind: 2009 is 2009-01-01T00:00.
    const auto part = [&](int n, int missing) { return match.hasCaptured(n) ? match.captured(n).toInt() : missing; };
    // QDate rejects impossible days, so "2009-02-30" or "2009-13" fail here, as do hours above 23
    // or minutes above 59 in the time part.
    const QDate date(part(1, 0), part(2, 1), part(3, 1));
    const QTime time(part(4, 0), part(5, 0));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // A QDateTime built from a date and time alone is in local time. "2009-05" becomes
    // 2009-05-01T00:00 local, converted to seconds since the epoch.
    return QDateTime(date, time).toSecsSinceEpoch();
}

}  // namespace velorin
