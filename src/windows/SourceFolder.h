#pragma once
// Where the add window's "..." dialogs open: the folder of the image or folder chosen there
// last, in this run or an earlier one, kept in the program's settings.

#include <QFileInfo>
#include <QSettings>
#include <QString>

namespace velorin {

inline const QString kSourceFolderKey = QStringLiteral("AddWindow/sourceFolder");

// Empty until something was chosen: the dialogs then open where they would anyway.
inline QString LastSourceFolder()
{
    return QSettings().value(kSourceFolderKey).toString();
}

// The folder holding `chosen`: an image's folder, or a chosen folder's parent, where the next
// disc's image or folder most likely is too.
inline void RememberSourceFolder(const QString& chosen)
{
    QSettings().setValue(kSourceFolderKey, QFileInfo(chosen).absolutePath());
}

}  // namespace velorin
