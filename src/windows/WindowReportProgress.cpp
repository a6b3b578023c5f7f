#include "windows/WindowReportProgress.h"

namespace velorin {

void WindowReportProgress::SetTotal(float total)
{
    bar_.SetMax(total);
}

void WindowReportProgress::Advance()
{
    // The value is read back and raised in single precision, as the bar keeps it.
    bar_.SetValue(bar_.Value() + 1.0f);
    events_.Breathe();
}

}  // namespace velorin
