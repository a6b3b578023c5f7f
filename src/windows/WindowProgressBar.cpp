/*
 * Shows ProgressValue's Max and Value on a bar fixed at 0 to 1000, and, once ShowRate is on, a
 * read rate and time left as its text; each Changed redraws both.
 */
#include "windows/WindowProgressBar.h"

#include <QCoreApplication>
#include <QProgressBar>

namespace velorin {

WindowProgressBar::WindowProgressBar(QProgressBar* bar) : bar_(bar)
{
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    Changed();
}

void WindowProgressBar::ShowRate(bool on)
{
    rate_ = on;
    bar_->setTextVisible(on);
    bar_->setFormat(QString());
    started_.start();
}

void WindowProgressBar::Changed()
{
    bar_->setValue(PerMille());
    if (!rate_)
        return;
    // The value counts thousands of bytes, the maximum 990s: the bar's own units.
    const double seconds = started_.elapsed() / 1000.0;
    const double done = double(Value()) * 1000.0;
    const double total = double(Max()) * 990.0;
    // Under half a second, or before anything is done, the rate would rest on too little or divide
    // by zero.
    if (seconds < 0.5 || done <= 0) {
        bar_->setFormat(QString());
        return;
    }
    const double rate = done / seconds;
    // For example, 60 MB left at 10 MB/s gives 6 seconds, shown as "0:06".
    const qint64 left = total > done ? qint64((total - done) / rate) : 0;
    bar_->setFormat(QCoreApplication::translate("WindowProgressBar", "%1 MB/s, %2:%3 left")
                        .arg(rate / 1e6, 0, 'f', 1)
                        .arg(left / 60)
                        .arg(left % 60, 2, 10, QLatin1Char('0')));
}

}  // namespace velorin
