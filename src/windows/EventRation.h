#pragma once
// Lets a window's pending events run now and then during a long task on the window's own
// thread (a scan, an export), so that the window repaints and its Cancel is heard. The first
// call lets them run at once, then at most once an interval: some 30 repaints a second look
// smooth, and a task over many small files no longer spends its time polling an idle queue.

#include <QElapsedTimer>

#include <functional>

namespace velorin {

class EventRation {
public:
    static constexpr qint64 kIntervalMs = 33;

    // `runEvents` defaults to QCoreApplication::processEvents.
    explicit EventRation(qint64 intervalMs = kIntervalMs, std::function<void()> runEvents = {});

    // Runs the pending events if the interval has passed since they last ran; true when it did.
    bool Breathe();
    // The next Breathe runs them at once (a new task begins).
    void Restart() { since_.invalidate(); }

private:
    qint64 intervalMs_;
    std::function<void()> runEvents_;
    QElapsedTimer since_;
};

}  // namespace velorin
