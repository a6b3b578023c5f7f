#pragma once
// File > Save: asks whether to save the selected disc, asks for the file, hands both over
// through the two globals and runs the export window modally.

#include <QString>

class QWidget;

namespace velorin {

class CatalogStore;
class Dialogs;

class SaveCommand {
public:
    // The store and the dialogs must outlive the command.
    SaveCommand(CatalogStore& store, Dialogs& dialogs) : store_(store), dialogs_(dialogs) {}

    // `hasSelection` tells whether a node has been clicked: a disc without a label has an
    // empty `currentVolume` and can still be saved. `parent` centres the export window.
    void Run(const QString& currentVolume, bool hasSelection, QWidget* parent);

private:
    CatalogStore& store_;
    Dialogs& dialogs_;
};

}  // namespace velorin
