#pragma once
// Verify… of the disc menu: reads the disc again from where it was added and lists what
// differs from the catalogue (missing, new, size, date, checksum changed, unreadable), with a
// bar of how far it has got. Nothing is written. Close stops a verification under way.

#include "scanner/ScanHost.h"
#include "scanner/TreeDifference.h"
#include "windows/EventRation.h"

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace velorin {

class CatalogStore;
class FileSystemObject;
class WindowProgressBar;

class VerifyWindow : public QDialog, private ScanHost {
    Q_OBJECT
public:
    VerifyWindow(FileSystemObject& fileSystem, CatalogStore& store, QWidget* parent = nullptr);
    ~VerifyWindow() override;

    // Verifies the disc `label`, from `source` when given, else from where it was added;
    // returns when done or stopped, the differences listed.
    void Verify(const QString& label, const QString& source = QString());

    QTreeWidget* Differences() const { return differences_; }
    QLabel* Status() const { return status_; }

public slots:
    // Close, Escape and the close box stop a verification under way, and close the window
    // when none is.
    void reject() override;

private:
    void Add(const TreeDifference& difference);
    void Problem(ScanProblem, const QString&) override {}
    void ProcessEvents() override { events_.Breathe(); }
    void KeepResponsive() override { events_.Breathe(); }
    bool StopRequested() override { return stopRequested_; }

    FileSystemObject& fileSystem_;
    CatalogStore& store_;
    QProgressBar* bar_;
    QTreeWidget* differences_;
    QLabel* status_;
    QPushButton* close_;
    std::unique_ptr<WindowProgressBar> progress_;
    EventRation events_;
    bool running_ = false;
    bool stopRequested_ = false;
};

// Verify…: the window for the disc `label`, modally, until the user closes it.
void ShowVerifyDisc(FileSystemObject& fileSystem, CatalogStore& store, const QString& label, QWidget* parent);

}  // namespace velorin
