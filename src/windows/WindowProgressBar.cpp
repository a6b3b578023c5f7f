#include "windows/WindowProgressBar.h"

#include <QProgressBar>

namespace velorin {

WindowProgressBar::WindowProgressBar(QProgressBar* bar) : bar_(bar)
{
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    Changed();
}

void WindowProgressBar::Changed()
{
    bar_->setValue(PerMille());
}

}  // namespace velorin
