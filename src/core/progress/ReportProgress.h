#pragma once
// Where WriteReport tells how far it has got: the export window maps it onto its progress bar,
// the command line onto its own output, tests onto a recorder.

namespace velorin {

class ReportProgress {
public:
    virtual ~ReportProgress() = default;

    // Called once, before the first record, with the number of the disc's entries.
    virtual void SetTotal(float total) = 0;
    // Called once after each record has been written.
    virtual void Advance() = 0;
};

}  // namespace velorin
