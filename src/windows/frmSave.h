#pragma once
// The export window: "Saving in progress..." and a bar. Half a second after it is shown it
// writes the report of ExportVolume to ExportFile, once, then closes itself. A failure is
// shown as a critical message naming the file; the window closes all the same.

#include "windows/WindowProgressBar.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QTimer;

namespace velorin {

class CatalogStore;
class Dialogs;

class frmSave : public QDialog {
    Q_OBJECT
public:
    static constexpr int kStartDelayMs = 500;

    // The store and the dialogs must outlive the window.
    frmSave(CatalogStore& store, Dialogs& dialogs, QWidget* parent = nullptr);
    ~frmSave() override;

    // The bar's maximum and value as the export left them.
    const ProgressValue& Progress() const { return *bar_; }

    // The window has no way to be closed by the user: Escape and close requests are ignored,
    // so an export never goes on writing for a window that has gone.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void pokreniFju_Timer();

    CatalogStore& store_;
    Dialogs& dialogs_;
    QLabel* Label1 = nullptr;
    QProgressBar* prgBar1 = nullptr;
    QTimer* pokreniFju = nullptr;
    std::unique_ptr<WindowProgressBar> bar_;
    bool started_ = false;  // the export of this showing has begun
};

}  // namespace velorin
