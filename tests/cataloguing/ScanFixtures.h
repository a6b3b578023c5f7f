#pragma once
// A scan host for the scanner's tests that records what the scanner asked of it.

#include "ScanHost.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

namespace velorin::testing {

struct Message {
    QString text;
    int style;
    bool operator==(const Message&) const = default;
};

inline QString Describe(const QList<Message>& messages)
{
    QStringList parts;
    for (const Message& m : messages)
        parts << QStringLiteral("%1 (%2)").arg(m.text).arg(m.style);
    return parts.join(QStringLiteral("; "));
}

class RecordingHost : public velorin::ScanHost {
public:
    QList<Message> messages;
    QStringList reasons;
    int driveListFills = 0;
    int eventRounds = 0;
    std::function<void()> onEvents;  // runs inside the scan, after a file row
    int stopAfterRound = 0;          // asks to stop from this round of events on; 0 never

    void ShowMessage(const QString& text, int style, const QString& reason) override
    {
        messages.append({text, style});
        reasons << reason;
    }
    void FillDriveList() override { ++driveListFills; }
    void ProcessEvents() override
    {
        ++eventRounds;
        if (onEvents)
            onEvents();
    }
    bool StopRequested() override { return stopAfterRound > 0 && eventRounds >= stopAfterRound; }
};

}  // namespace velorin::testing

namespace QTest {
template <>
inline char* toString(const velorin::testing::Message& m)
{
    return qstrdup(qPrintable(QStringLiteral("%1 (%2)").arg(m.text).arg(m.style)));
}
}  // namespace QTest
