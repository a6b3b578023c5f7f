#pragma once
// The export window's report progress: the total becomes its bar's maximum, each record raises
// the bar's value by one, and the window's pending events get their turn, rationed, so that it
// repaints.

#include "progress/ProgressValue.h"
#include "progress/ReportProgress.h"
#include "windows/EventRation.h"

namespace velorin {

class WindowReportProgress : public ReportProgress {
public:
    // `bar` belongs to the caller and must outlive this object.
    explicit WindowReportProgress(ProgressValue& bar) : bar_(bar) {}

    void SetTotal(float total) override;
    void Advance() override;

private:
    ProgressValue& bar_;
    EventRation events_;
};

}  // namespace velorin
