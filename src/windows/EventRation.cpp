/*
 * Runs the pending events only when the interval has passed since they last ran, or on the first
 * call.
 */
#include "windows/EventRation.h"

#include <QCoreApplication>

namespace velorin {

EventRation::EventRation(qint64 intervalMs, std::function<void()> runEvents)
    : intervalMs_(intervalMs), runEvents_(std::move(runEvents))
{
    if (!runEvents_)
        runEvents_ = [] { QCoreApplication::processEvents(); };
}

bool EventRation::Breathe()
{
    // An invalid timer, as on the first call or after Restart, lets the events run at once.
    if (since_.isValid() && since_.elapsed() < intervalMs_)
        return false;
    runEvents_();
    since_.start();
    return true;
}

}  // namespace velorin
