#pragma once
// Case folding: how names are compared without regard to case, the same way in the name
// index and in a search's matching (the order of names is NameOrder's). Unicode's simple case
// folding as Qt gives it (QString::toCaseFolded), one character at a time. A search also
// ignores accents unless told otherwise (apfel finds Äpfel), and the name index is made of
// names folded that way, which serves both.

#include <QChar>
#include <QString>
#include <QStringView>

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

}  // namespace velorin
