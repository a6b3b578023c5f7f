#pragma once
// A scan host for tests that records what the scanner told it and how often it let events run.

#include "ScanHost.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace velorin::testing {

using Problems = QList<velorin::ScanProblem>;

inline QString Describe(const Problems& problems)
{
    QStringList parts;
    for (const velorin::ScanProblem problem : problems)
        parts << QString::number(int(problem));
    return QStringLiteral("problems ") + parts.join(QStringLiteral(", "));
}

class RecordingHost : public velorin::ScanHost {
public:
    Problems problems;
    QStringList reasons;
    int eventRounds = 0;
    std::function<void()> onEvents;  // runs inside the scan, after a file row
    int stopAfterRound = 0;          // asks to stop from this round of events on; 0 never

    void Problem(velorin::ScanProblem problem, const QString& reason) override
    {
        problems.append(problem);
        reasons << reason;
    }
    void ProcessEvents() override
    {
        ++eventRounds;
        if (onEvents)
            onEvents();
    }
    bool StopRequested() override { return stopAfterRound > 0 && eventRounds >= stopAfterRound; }
};

}  // namespace velorin::testing
