#include "BarProgress.h"

#include <QCoreApplication>

namespace velorin {

void BarProgress::SetTotal(float total)
{
    bar_.SetMax(total);
}

void BarProgress::Advance()
{
    // The value is read back and raised in single precision, as the bar keeps it.
    bar_.SetValue(bar_.Value() + 1.0f);
    if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= kEventIntervalMs) {
        QCoreApplication::processEvents();
        sinceEvents_.start();
    }
}

}  // namespace velorin
