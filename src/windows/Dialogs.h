#pragma once
// The seam between the windows and every modal dialog they open: message boxes, the Save As
// dialog, the source chooser, the catalogue chooser, the label prompt and a disc's properties. The program fills it with Qt's dialogs
// (QtDialogs); tests fill it with a recorder that answers from a script.

#include "catalog/DiscRecord.h"
#include "base/ProgramTitle.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// Message box styles: buttons, icon and default button.
enum MessageStyle {
    kYesNo,           // a question: Yes and No, no icon, Yes the default
    kYesNoDefaultNo,  // a question whose Yes cannot be undone: No the default
    kCritical,        // error: stop icon, OK
    kExclamation,     // refused request: exclamation icon, OK
    kInformation,     // completed request: information icon, OK
};

// Message box answers.
enum MessageAnswer { kAnswerOk, kAnswerYes, kAnswerNo };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box titled kProgramTitle; returns the button pressed. `detail`, when not
    // empty, says what failed underneath (a file and its error) below the message itself.
    virtual MessageAnswer MessageBox(const QString& text, MessageStyle style, const QString& detail = QString()) = 0;
    // The same with a list the user can open from the box, one item a line: for more items
    // than a box can show.
    virtual MessageAnswer MessageBoxWithList(const QString& text, MessageStyle style, const QString& detail,
                                             const QStringList& list) = 0;
    // Save As: the chosen path exactly as picked, or nothing when cancelled.
    virtual std::optional<QString> SaveFileName(const QString& title, const QString& filter,
                                                const QString& proposedName) = 0;
    // An ISO image or a folder to catalogue, or nothing when cancelled.
    virtual std::optional<QString> ChooseSource() = 0;
    // The catalogue to open instead of `current`: a file or a server's location, typed or
    // picked; nothing when cancelled.
    virtual std::optional<QString> ChooseCatalogue(const QString& current) = 0;
    // A line of text, proposing `proposed`; nothing when cancelled.
    virtual std::optional<QString> AskText(const QString& title, const QString& prompt,
                                           const QString& proposed) = 0;
    // What the catalogue knows of one disc, with its note to edit: the note as the user left
    // it when they press OK, nothing when cancelled.
    virtual std::optional<QString> DiscProperties(const DiscRecord& disc) = 0;
};

}  // namespace velorin
