/*
 * Parses a size written as a number with an optional unit into a byte count. The number and unit
 * come from one case-insensitive expression, and powers of 1000 or 1024 are applied in long
 * double. Results above the largest qint64 are refused.
 */
#include "SizeText.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace velorin {

std::optional<qint64> ParseSize(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+(?:\\.\\d+)?) *(?:([KMGT])(I?)B?|B)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2).toUpper();
    // The unit's place in "KMGT" plus one is its power: K is 1 and T is 4, and no unit (or just
    // "B") is 0.
    const int power = unit.isEmpty() ? 0 : int(QStringLiteral("KMGT").indexOf(unit)) + 1;
    // An "i" after the letter selects 1024. "1.5GiB" is 1.5 × 1024³ = 1610612736, while "4.7GB" is
    // 4.7 × 1000³ = 4700000000.
    const long double base = match.captured(3).isEmpty() ? 1000.0L : 1024.0L;
    const long double bytes = match.captured(1).toDouble() * std::pow(base, power);
    if (bytes > static_cast<long double>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    // llround rounds a fractional byte count to the nearest whole byte, so "1.0005k" gives 1001.
    return qint64(std::llround(bytes));
}

}  // namespace velorin
