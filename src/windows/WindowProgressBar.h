#pragma once
// A QProgressBar driven by single-precision Max and Value (minimum 0). The bar itself shows
// PerMille() out of 1000, so a maximum of 0 or a value beyond the maximum never upsets it.

#include "progress/ProgressValue.h"

class QProgressBar;

namespace velorin {

class WindowProgressBar : public ProgressValue {
public:
    // The bar is owned by its window and must outlive this object.
    explicit WindowProgressBar(QProgressBar* bar);

protected:
    void Changed() override;

private:
    QProgressBar* bar_;
};

}  // namespace velorin
