#pragma once
// The program's pictures, as resource paths that load once velorin_resources is linked in.
// All are PNG with real transparency; the small ones are 16 x 16 pixels.

#include <QIcon>
#include <QString>

namespace velorin::pictures {

// imgList1, the pictures of the tree and the list, in their 1-based order.
inline const QString kDisc = QStringLiteral(":/velorin/disc.png");      // 1: disc root nodes
inline const QString kFile = QStringLiteral(":/velorin/file.png");      // 2: file items
inline const QString kFolder = QStringLiteral(":/velorin/folder.png");  // 3: folder nodes and items
inline const QString kArchive = QStringLiteral(":/velorin/archive.png");  // 4: archives whose members were listed

// imgDrive: the optical disc of the add-disc window.
inline const QString kDrive = QStringLiteral(":/velorin/drive.png");
// imgLogo: the About window's band, 164 x 314 pixels.
inline const QString kLogo = QStringLiteral(":/velorin/logo.png");

// The window and application icon, in every size drawn (16, 32, 48 and 256 pixels).
QIcon ProgramIcon();

}  // namespace velorin::pictures
