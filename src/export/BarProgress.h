#pragma once
// The export window's progress sink: the total becomes the bar's maximum, each record raises
// its value by one, and pending window events get their turn so that the window repaints.

#include "ProgressValue.h"
#include "ReportProgress.h"

#include <QElapsedTimer>

namespace velorin {

class BarProgress : public ReportProgress {
public:
    // Events run at most this often: enough for a smooth bar, and on a disc of 100,000
    // entries the export no longer spends its time polling an idle event queue.
    static constexpr qint64 kEventIntervalMs = 33;

    // `bar` belongs to the caller and must outlive the sink.
    explicit BarProgress(ProgressValue& bar) : bar_(bar) {}

    void SetTotal(float total) override;
    void Advance() override;

private:
    ProgressValue& bar_;
    QElapsedTimer sinceEvents_;  // invalid until the first record, which always lets events run
};

}  // namespace velorin
