#pragma once
// The trigrams of names: three code points of the name with case and accents folded (see
// CaseFolding.h), each trigram packed in 63 bits. What the name index keeps per disc and what a search asks it for.

#include <QStringView>

#include <vector>

namespace velorin {

// The distinct trigrams of an already folded text, in ascending order.
void GramsOf(QStringView folded, std::vector<qint64>& grams);
// The same of FoldCaseAndAccents(name), without making the folded text.
void GramsOfName(QStringView name, std::vector<qint64>& grams);
// The trigrams of FoldCaseAndAccents(name) in the order of the name, a trigram as often as it comes.
void NameTrigrams(QStringView name, std::vector<qint64>& grams);

}  // namespace velorin
