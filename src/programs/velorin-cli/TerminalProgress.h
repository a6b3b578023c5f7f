#pragma once
// A one-line progress bar on standard error for the command-line tool: percent, entries and
// rate (or bytes, rate and time left), redrawn at most ten times a second, and only when standard error is a terminal.

#include "progress/ProgressValue.h"
#include "progress/ReportProgress.h"

#include <QElapsedTimer>
#include <QString>

namespace velorin {

class TerminalProgress : public ProgressValue, public ReportProgress {
public:
    explicit TerminalProgress(QString verb);
    ~TerminalProgress() override;

    // Counts one more entry (a scan calls it per file row, an export per record).
    void Count() { ++entries_; Draw(false); }
    // Whether the bar shows bytes read, their rate and the time left (a scan that reads every
    // file) instead of entries and their rate.
    void ShowBytes(bool on) { bytes_ = on; }
    // Ends the line, if one was drawn.
    void Finish();

    // ReportProgress
    void SetTotal(float total) override { SetMax(total); }
    void Advance() override
    {
        SetValue(Value() + 1.0f);
        Count();
    }

protected:
    void Changed() override { Draw(false); }

private:
    void Draw(bool force);

    QString verb_;
    bool enabled_;
    bool drawn_ = false;
    bool bytes_ = false;
    qint64 entries_ = 0;
    QElapsedTimer started_;
    qint64 lastDrawMs_ = -1000;
};

}  // namespace velorin
