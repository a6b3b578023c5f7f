/*
 * Mirrors the inherited per-mille progress onto a Qt progress bar ranged 0 to 1000, setting it on
 * construction and on every change.
 */
#include "ProgressBar.h"

#include <QProgressBar>

namespace velorin {

ProgressBar::ProgressBar(QProgressBar* bar) : bar_(bar)
{
    // The range matches PerMille's scale, so its value goes in unconverted: 500 fills half the
    // bar.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    Changed();
}

void ProgressBar::Changed()
{
    bar_->setValue(PerMille());
}

}  // namespace velorin
