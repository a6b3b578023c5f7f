#pragma once
// What every window of the program shares: its font and its layout unit. Layouts are given
// in twips, 15 to the pixel at 96 dpi.

#include <QFont>
#include <QRect>

namespace velorin {

constexpr int Px(int twips)
{
    return (twips + 7) / 15;
}

inline QRect Twips(int left, int top, int width, int height)
{
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

// Tahoma 8.25 pt where it exists; otherwise a sans font about as narrow, so that texts fit
// the layout about as they did, and the wide DejaVu Sans only as a last resort.
inline QFont WindowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace velorin
