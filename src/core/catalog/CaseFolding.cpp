#include "catalog/CaseFolding.h"

#include <algorithm>
#include <array>

#include <QList>

namespace velorin {
namespace {

char32_t Decomposed(char32_t c)
{
    // Recursively, as Ǖ is Ü with a macron and Ü is U with a diaeresis.
    for (int depth = 0; depth < 4 && QChar::decompositionTag(c) == QChar::Canonical; ++depth) {
        const QString parts = QChar::decomposition(c);
        const QList<uint> points = parts.toUcs4();
        if (points.isEmpty())
            break;
        for (qsizetype i = 1; i < points.size(); ++i) {
            if (!IsAccentMark(points[i]))
                return c;
        }
        c = points.front();
    }
    return c;
}

// Latin, Greek and Cyrillic, where nearly every accented name is, looked up in a table made
// once; the rest as it comes.
constexpr char32_t kTableEnd = 0x500;

const std::array<char32_t, kTableEnd>& Table()
{
    static const std::array<char32_t, kTableEnd> table = [] {
        std::array<char32_t, kTableEnd> made{};
        for (char32_t c = 0; c < kTableEnd; ++c)
            made[c] = Decomposed(c);
        return made;
    }();
    return table;
}

}  // namespace

char32_t WithoutAccent(char32_t c)
{
    if (c < 0x80)
        return c;
    if (c < kTableEnd)
        return Table()[c];
    return Decomposed(c);
}

QString FoldCaseAndAccents(const QString& text)
{
    const QString folded = FoldCase(text);
    if (std::all_of(folded.begin(), folded.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return folded;  // most names: nothing to take off
    QString result;
    result.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t c = folded[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(folded[i], folded[i + 1]);
            ++i;
        }
        c = FoldCharAndAccent(c);
        if (c == kLeftOut)
            continue;
        if (QChar::requiresSurrogates(c)) {
            result += QChar(QChar::highSurrogate(c));
            result += QChar(QChar::lowSurrogate(c));
        } else {
            result += QChar(char16_t(c));
        }
    }
    return result;
}

}  // namespace velorin
