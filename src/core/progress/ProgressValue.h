#pragma once
// The maximum and value of a progress bar as single-precision numbers with a minimum of 0,
// and the picture they make. Shared by the add-disc and export bars and the command line.

namespace velorin {

class ProgressValue {
public:
    virtual ~ProgressValue() = default;

    float Max() const { return max_; }
    float Value() const { return value_; }
    void SetMax(float max);
    void SetValue(float value);

    // How full the bar looks, 0 to 1000: a maximum of 0 or less (or not a number) shows an
    // empty bar, a value beyond the maximum a full one.
    int PerMille() const;

protected:
    // Called after every change, to repaint.
    virtual void Changed() {}

private:
    float max_ = 1.0f;
    float value_ = 0.0f;
};

}  // namespace velorin
