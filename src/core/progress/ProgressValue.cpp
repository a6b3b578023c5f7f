/*
 * Holds a progress bar's maximum and value, calls Changed after each set so subclasses can
 * repaint, and maps them to a 0–1000 fill.
 */
#include "progress/ProgressValue.h"

#include <cmath>

namespace velorin {

void ProgressValue::SetMax(float max)
{
    max_ = max;
    Changed();
}

void ProgressValue::SetValue(float value)
{
    value_ = value;
    Changed();
}

int ProgressValue::PerMille() const
{
    // The negated comparisons make a NaN value or maximum give an empty bar too.
    if (!(max_ > 0.0f) || !std::isfinite(max_) || !(value_ > 0.0f))
        return 0;
    if (value_ >= max_)
        return 1000;
    // Truncation keeps any value below the maximum at 999 or less.
    return static_cast<int>(static_cast<double>(value_) / static_cast<double>(max_) * 1000.0);
}

}  // namespace velorin
