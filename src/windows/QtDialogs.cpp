/*
 * Answers each Dialogs call with a modal Qt box or one of the program's own dialogs, parented to
 * whichever window is active. Both message calls run through MessageBoxWithList; the choosing
 * calls give an empty optional when the user cancels. ChooseSource first asks which kind of
 * source, then opens the matching picker in the folder remembered from the last choice, and
 * records the new one.
 */
#include "windows/QtDialogs.h"

#include "windows/OpenCatalogueDialog.h"
#include "windows/SourceFolder.h"
#include "windows/frmProperties.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace velorin {

MessageAnswer QtDialogs::MessageBox(const QString& text, MessageStyle style, const QString& detail)
{
    // An empty list leaves the box without a details section.
    return MessageBoxWithList(text, style, detail, {});
}

MessageAnswer QtDialogs::MessageBoxWithList(const QString& text, MessageStyle style, const QString& detail,
                                            const QStringList& list)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(kProgramTitle);
    box.setText(text);
    box.setInformativeText(detail);
    // Behind the box's "Show Details..." button, scrolled rather than stretching the box.
    if (!list.isEmpty())
        box.setDetailedText(list.join(QLatin1Char('\n')));
    // The Yes/No styles return the answer here and show no icon; every other style gets one OK
    // button and always yields kAnswerOk.
    switch (style) {
    case kYesNo:
    case kYesNoDefaultNo:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // With kYesNoDefaultNo, Enter answers No; Escape or closing the box is not Yes, so it also
        // gives kAnswerNo.
        box.setDefaultButton(style == kYesNoDefaultNo ? QMessageBox::No : QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
    case kCritical:
        box.setIcon(QMessageBox::Critical);
        break;
    case kExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case kInformation:
        box.setIcon(QMessageBox::Information);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return kAnswerOk;
}

std::optional<QString> QtDialogs::SaveFileName(const QString& title, const QString& filter,
                                               const QString& proposedName)
{
    // The chosen name is taken as it is: no extension is appended for the filter.
    QFileDialog dialog(QApplication::activeWindow(), title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(proposedName);
    // Cancelling, or accepting with no file selected, both count as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDialogs::ChooseSource()
{
    QMessageBox which(QApplication::activeWindow());
    which.setWindowTitle(kProgramTitle);
    which.setText(QCoreApplication::translate("QtDialogs", "Catalogue a disc image or a folder?"));
    QPushButton* image = which.addButton(QCoreApplication::translate("QtDialogs", "Disc &image..."), QMessageBox::AcceptRole);
    QPushButton* folder = which.addButton(QCoreApplication::translate("QtDialogs", "&Folder..."), QMessageBox::AcceptRole);
    which.addButton(QMessageBox::Cancel);
    // Cancel or closing the box matches neither button below, so chosen stays empty and nothing is
    // returned.
    which.exec();
    QString chosen;
    if (which.clickedButton() == image) {
        chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(),
                                              QCoreApplication::translate("QtDialogs", "Choose a Disc Image"), LastSourceFolder(),
                                              QCoreApplication::translate("QtDialogs", "Disc images (*.iso *.cue *.toc *.nrg *.mdf *.mds *.ccd *.img *.bin);;All files (*)"));
    } else if (which.clickedButton() == folder) {
        chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                   QCoreApplication::translate("QtDialogs", "Choose a Folder"), LastSourceFolder());
    }
    // Empty also when the image or folder picker was cancelled.
    if (chosen.isEmpty())
        return std::nullopt;
    // Only a real choice moves the folder the next pickers open in.
    RememberSourceFolder(chosen);
    return chosen;
}

std::optional<QString> QtDialogs::ChooseCatalogue(const QString& current)
{
    OpenCatalogueDialog dialog(current, QApplication::activeWindow());
    // A blank location, even one of spaces only since Location() trims, counts as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.Location().isEmpty())
        return std::nullopt;
    return dialog.Location();
}

std::optional<QString> QtDialogs::AskText(const QString& title, const QString& prompt,
                                          const QString& proposed)
{
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), title, prompt,
                                               QLineEdit::Normal, proposed, &ok);
    // Only cancelling gives no value; an empty text that was accepted comes back as an empty
    // string, so callers can tell the two apart.
    if (!ok)
        return std::nullopt;
    return text;
}


std::optional<QString> QtDialogs::DiscProperties(const DiscRecord& disc)
{
    frmProperties dialog(disc, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The note is read only when the dialog was accepted.
    return dialog.Note();
}

}  // namespace velorin
