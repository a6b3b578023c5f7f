#pragma once
// The seam between the windows and every modal dialog they open: message boxes, the Save As
// dialog, the source chooser, the label prompt and a disc's properties. The program fills it with Qt's dialogs
// (QtDialogs); tests fill it with a recorder that answers from a script.

#include "DiscRecord.h"

#include <QString>

#include <optional>

namespace velorin {

inline const QString kProgramTitle = QStringLiteral("Velorin 1.0 RC1");

// Message box styles: buttons and icon.
enum MessageStyle : int {
    kYesNo = 4,         // Yes and No, no icon
    kCritical = 16,     // error: stop icon, OK
    kExclamation = 48,  // refused request: exclamation icon, OK
    kInformation = 64,  // completed request: information icon, OK
    kDefaultSecond = 256,  // added to a style: the second button (No of Yes/No) is the default
};

// Message box answers.
enum MessageAnswer : int { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box titled kProgramTitle; returns the button pressed.
    virtual int MessageBox(const QString& text, int style) = 0;
    // Save As: the chosen path exactly as picked, or nothing when cancelled.
    virtual std::optional<QString> SaveFileName(const QString& title, const QString& filter,
                                                const QString& proposedName) = 0;
    // An ISO image or a folder to catalogue, or nothing when cancelled.
    virtual std::optional<QString> ChooseSource() = 0;
    // A line of text, proposing `proposed`; nothing when cancelled.
    virtual std::optional<QString> AskText(const QString& title, const QString& prompt,
                                           const QString& proposed) = 0;
    // What the catalogue knows of one disc, with its note to edit: the note as the user left
    // it when they press OK, nothing when cancelled.
    virtual std::optional<QString> DiscProperties(const DiscRecord& disc) = 0;
};

}  // namespace velorin
