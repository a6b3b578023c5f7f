#pragma once
// A scan host for tests that records what the scanner told it and how often it let events run.

#include "scanner/ScanHost.h"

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
    QList<int> problemRounds;        // the round of events each problem came in
    int eventRounds = 0;
    std::function<void()> onEvents;  // runs inside the scan, after a file row
    int stopAfterRound = 0;          // asks to stop from this round of events on; 0 never
    int breaths = 0;                 // times the scan let events run without writing a file row
    int stopAfterBreath = 0;         // asks to stop from this breath on; 0 never

    void Problem(velorin::ScanProblem problem, const QString& reason) override
    {
        problems.append(problem);
        reasons << reason;
        problemRounds << eventRounds;
    }
    void KeepResponsive() override { ++breaths; }
    void ProcessEvents() override
    {
        ++eventRounds;
        if (onEvents)
            onEvents();
    }
    bool StopRequested() override
    {
        return (stopAfterRound > 0 && eventRounds >= stopAfterRound)
            || (stopAfterBreath > 0 && breaths >= stopAfterBreath);
    }
};

}  // namespace velorin::testing
