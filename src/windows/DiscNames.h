#pragma once
// How the windows name a disc in a question or a message: by its label, or as the one without
// a label, never by a blank; a label of thousands of characters, which no message box can
// wrap, cut in the middle, its start and end still telling which disc is meant.

#include "catalog/CatalogEntry.h"
#include "catalog/TextForms.h"

#include <QString>

namespace velorin {

inline QString DiscNamed(const QString& label)
{
    if (label.isEmpty())
        return QStringLiteral("CD/DVD without a label");
    constexpr qsizetype kLongest = 60;
    QString shown = PrintableText(label);
    if (shown.size() > kLongest) {
        qsizetype head = kLongest / 2;
        qsizetype tail = shown.size() - kLongest / 2;
        if (shown.at(head - 1).isHighSurrogate())
            --head;
        if (shown.at(tail).isLowSurrogate())
            ++tail;
        shown = shown.left(head) + QChar(0x2026) + shown.mid(tail);
    }
    return QStringLiteral("CD/DVD %1").arg(shown);
}

// A disc that another program, or another window, removed since it was shown.
inline QString NoLongerCatalogued(const QString& label)
{
    return QStringLiteral("There is no %1 in the catalogue any more.").arg(DiscNamed(label));
}

}  // namespace velorin
