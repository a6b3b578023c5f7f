/*
 * Declares the Qt-backed overrides of each Dialogs call; the ones returning an optional leave it
 * empty when the user cancels.
 */
#pragma once
// The program's own dialogs behind the Dialogs seam, parented to the active window.

#include "windows/Dialogs.h"

namespace velorin {

class QtDialogs : public Dialogs {
public:
    MessageAnswer MessageBox(const QString& text, MessageStyle style, const QString& detail) override;
    MessageAnswer MessageBoxWithList(const QString& text, MessageStyle style, const QString& detail,
                                     const QStringList& list) override;
    std::optional<QString> SaveFileName(const QString& title, const QString& filter,
                                        const QString& proposedName) override;
    // Asks for an image or a folder first, then opens the matching picker.
    std::optional<QString> ChooseSource() override;
    std::optional<QString> ChooseCatalogue(const QString& current) override;
    std::optional<QString> AskText(const QString& title, const QString& prompt,
                                   const QString& proposed) override;
    std::optional<QString> DiscProperties(const DiscRecord& disc) override;
};

}  // namespace velorin
