#include "catalog/CaseFolding.h"

namespace velorin {

void AppendFoldedForOrder(QStringView text, std::u16string& key)
{
    char16_t last = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        const char32_t code = QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last)
                                  ? QChar::surrogateToUcs4(last, unit)
                                  : char32_t(unit);
        last = unit;
        const char32_t folded = FoldChar(code);
        if (folded < 0xFFFF) {
            key.push_back(char16_t(folded));
        } else {
            key.push_back(char16_t(0xFFFF));
            key.push_back(char16_t(folded >> 16));
            key.push_back(char16_t(folded & 0xFFFF));
        }
    }
}

}  // namespace velorin
