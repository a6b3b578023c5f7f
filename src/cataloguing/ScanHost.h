#pragma once
// What a disc scan needs of whoever runs it: the add-disc window or the command-line tool.
// The scanner calls these on its own thread, in the middle of a scan.

#include <QString>

namespace velorin {

class ScanHost {
public:
    virtual ~ScanHost() = default;

    // One of the scan's own messages with its message-box style; `reason` says what failed
    // underneath (empty when there is nothing more to say) for a host that shows more.
    virtual void ShowMessage(const QString& text, int style, const QString& reason) = 0;
    // The drive turned out missing or empty: the list of drives the user picks from is stale.
    virtual void FillDriveList() = 0;
    // Lets the host repaint and stay responsive; called after file rows only.
    virtual void ProcessEvents() = 0;
    // Whether the user asked, meanwhile, to stop the scan; asked after each ProcessEvents.
    // A stopped scan writes nothing of the disc.
    virtual bool StopRequested() { return false; }
};

}  // namespace velorin
