#pragma once
// A QProgressBar driven by single-precision Max and Value (minimum 0). The bar itself shows
// PerMille() out of 1000, so a maximum of 0 or a value beyond the maximum never upsets it.

#include "progress/ProgressValue.h"

#include <QElapsedTimer>

class QProgressBar;

namespace velorin {

class WindowProgressBar : public ProgressValue {
public:
    // The bar is owned by its window and must outlive this object.
    explicit WindowProgressBar(QProgressBar* bar);

    // Whether the bar also shows, as its text, the bytes read a second and the time left (a
    // scan that reads every file counts bytes); the rate is measured from this call on.
    void ShowRate(bool on);

protected:
    void Changed() override;

private:
    QProgressBar* bar_;
    bool rate_ = false;
    QElapsedTimer started_;
};

}  // namespace velorin
