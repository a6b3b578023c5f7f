#pragma once
// Case folding: how names are compared without regard to case, the same way in the name
// index, in a search's matching and in the order of its results. Unicode's simple case
// folding as Qt gives it (QString::toCaseFolded), one character at a time. A search also
// ignores accents unless told otherwise (apfel finds Äpfel), and the name index is made of
// names folded that way, which serves both.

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

// A whole text folded, as names are matched against a search's words with their accents.
inline QString FoldCase(const QString& text)
{
    return text.toCaseFolded();
}

// Whether `c` is an accent of the combining diacritical marks (U+0300 to U+036F), which a
// search leaves out unless told to keep accents.
inline bool IsAccentMark(char32_t c)
{
    return c >= 0x300 && c <= 0x36F;
}

// The letter an accented character is written with (Ä: A, é: e, ǖ: u): its canonical
// decomposition, as long as what follows the letter is accents only. Other characters are
// themselves (ß, Hangul, kana, ligatures); an accent on its own is one too. ASCII needs no
// table.
char32_t WithoutAccent(char32_t c);

// What FoldCharAndAccent gives for an accent mark, which is left out.
inline constexpr char32_t kLeftOut = 0xFFFFFFFF;

// One character folded for the name index and for searches that ignore accents: the case
// folded, then the accent taken off; kLeftOut for an accent mark.
inline char32_t FoldCharAndAccent(char32_t c)
{
    if (c < 0x80)
        return FoldChar(c);
    const char32_t folded = FoldChar(c);
    if (IsAccentMark(folded))
        return kLeftOut;
    return FoldChar(WithoutAccent(folded));
}

// FoldCase(text) with its accents taken off (FoldCharAndAccent on each character).
QString FoldCaseAndAccents(const QString& text);

// Appends the key that orders `text` as QString::compare with Qt::CaseInsensitive does,
// unit by unit: each UTF-16 unit folded, except that the low half of a surrogate pair stands
// for the whole character, folded. Values past 0xFFFE are written as 0xFFFF and two units,
// which keeps their order and that of any text that holds them.
void AppendFoldedForOrder(QStringView text, std::u16string& key);

}  // namespace velorin
