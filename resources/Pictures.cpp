/*
 * Builds the window and application icon from one resource picture per drawn size.
 */
#include "Pictures.h"

namespace velorin::pictures {

QIcon ProgramIcon()
{
    QIcon icon;
    // Each size picks its own file, so 32 loads ":/velorin/velorin-32.png" at 32 x 32.
    for (const int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/velorin/velorin-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace velorin::pictures
