#pragma once
// Case folding: how names are compared without regard to case, the same way in the name
// index, in a search's matching and in the order of its results. Unicode's simple case
// folding as Qt gives it (QString::toCaseFolded), one character at a time.

#include <QChar>
#include <QString>
#include <QStringView>

#include <string>

namespace velorin {

// One character folded. ASCII, which most names are, folds A-Z to a-z without a table.
inline char32_t FoldChar(char32_t c)
{
    if (c < 0x80)
        return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
    return QChar::toCaseFolded(c);
}

// A whole text folded, as names are matched against a search's words.
inline QString FoldCase(const QString& text)
{
    return text.toCaseFolded();
}

// Appends the key that orders `text` as QString::compare with Qt::CaseInsensitive does,
// unit by unit: each UTF-16 unit folded, except that the low half of a surrogate pair stands
// for the whole character, folded. Values past 0xFFFE are written as 0xFFFF and two units,
// which keeps their order and that of any text that holds them.
void AppendFoldedForOrder(QStringView text, std::u16string& key);

}  // namespace velorin
