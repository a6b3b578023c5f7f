#include "windows/SaveCommand.h"

#include "catalog/CatalogStore.h"
#include "windows/Dialogs.h"
#include "windows/DiscNames.h"
#include "windows/frmSave.h"
#include "windows/KonstantePromjenjive.h"

namespace velorin {

void SaveCommand::Run(const QString& currentVolume, bool hasSelection, QWidget* parent)
{
    if (!hasSelection) {
        dialogs_.MessageBox(QStringLiteral("Please select CD/DVD!"), kCritical);
        return;
    }
    // Another program may have removed the disc since it was clicked: its report would be
    // a header and nothing else, and would pass for the disc's.
    auto disc = store_.FindDisc(currentVolume);
    if (!disc) {
        dialogs_.MessageBox(disc.error(), kCritical);
        return;
    }
    if (!*disc && store_.Exists()) {
        dialogs_.MessageBox(NoLongerCatalogued(currentVolume), kCritical);
        return;
    }
    if (dialogs_.MessageBox(QStringLiteral("Would you like save content of ") + currentVolume +
                                QStringLiteral(" to TXT file?"),
                            kYesNo) != kAnswerYes)
        return;

    // The label is proposed without an extension, and the name chosen is used as it is.
    const auto chosen = dialogs_.SaveFileName(QStringLiteral("Save CD Content"),
                                              QStringLiteral("Text File (*.txt)"), currentVolume);
    if (!chosen)
        return;
    KonstantePromjenjive::ExportFile = *chosen;
    KonstantePromjenjive::ExportVolume = currentVolume;

    frmSave form(store_, dialogs_, parent);
    form.exec();
}

}  // namespace velorin
