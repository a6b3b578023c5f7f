#include "catalog/NameGrams.h"

#include "catalog/CaseFolding.h"

#include <algorithm>

namespace velorin {

void GramsOf(QStringView folded, std::vector<qint64>& grams)
{
    grams.clear();
    // Code points, not UTF-16 units: a character beyond the first plane is one character
    // to the user and to the pattern.
    char32_t window[3] = {0, 0, 0};
    int have = 0;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t c = folded[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(folded[i], folded[i + 1]);
            ++i;
        }
        window[0] = window[1];
        window[1] = window[2];
        window[2] = c;
        if (++have >= 3)
            grams.push_back(qint64(window[0]) << 42 | qint64(window[1]) << 21 | qint64(window[2]));
    }
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
}

void GramsOfName(QStringView name, std::vector<qint64>& grams)
{
    NameTrigrams(name, grams);
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
}

void NameTrigrams(QStringView name, std::vector<qint64>& grams)
{
    // Case folding character by character: QString::toCaseFolded maps every character to one
    // and looks at no neighbours (half a surrogate pair aside), so these are the grams of
    // FoldCaseAndAccents(name), without the folded copy (Qt's folding of a whole name was a quarter of the
    // index's time).
    grams.clear();
    const QChar* text = name.data();
    const qsizetype size = name.size();
    char32_t window[3] = {0, 0, 0};
    int have = 0;
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || i + 1 >= size || !text[i + 1].isLowSurrogate()) {
                // Half a pair: Qt's folding keeps it or makes it U+FFFD depending on what
                // else in the name changes, so the name is folded as a whole.
                GramsOf(FoldCaseAndAccents(name.toString()), grams);
                return;
            }
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        c = FoldCharAndAccent(c);
        if (c == kLeftOut)
            continue;  // an accent mark of its own
        window[0] = window[1];
        window[1] = window[2];
        window[2] = c;
        if (++have >= 3)
            grams.push_back(qint64(window[0]) << 42 | qint64(window[1]) << 21 | qint64(window[2]));
    }
}


}  // namespace velorin
