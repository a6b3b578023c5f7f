/*
 * Splits a pattern into words and builds, for each word, a folded substring or an anchored regular
 * expression for MatchesName, a LIKE pattern for a server's pre-filter, and the trigrams an index
 * can narrow by. Names are folded through Fold exactly as the words were, so case never matters
 * and, under kIgnore, accents don't either. Matches checks the kind and size filters before the
 * name, while MatchesDate is a separate check the caller makes.
 */
#include "catalog/SearchQuery.h"

#include "catalog/CaseFolding.h"
#include "catalog/NameGrams.h"

#include <algorithm>

namespace velorin {

SearchQuery::SearchQuery(const QString& pattern, Accents accents) : accents_(accents)
{
    const QStringList words = pattern.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    std::vector<qint64> grams;
    const auto require = [&](const QString& folded) {
        // Under kIgnore `folded` is already folded in case and accents; under kExact it still
        // carries accents, so it is folded again to match the index.
        GramsOf(accents_ == Accents::kIgnore ? folded : FoldCaseAndAccents(folded), grams);
        grams_.insert(grams_.end(), grams.begin(), grams.end());
    };
    for (const QString& text : words) {
        Word word;
        const QString folded = Fold(text);
        // The server's pre-filter is over names folded in case and accents, whichever way this
        // search takes accents: a superset that Matches then narrows.
        QString like;
        for (const QChar c : FoldCaseAndAccents(text)) {
            if (c == QLatin1Char('*'))
                like += QLatin1Char('%');
            else if (c == QLatin1Char('?'))
                like += QLatin1Char('_');
            else if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
                like += QLatin1Char('\\') + c;
            else
                like += c;
        }
        // Only * and ? make a glob; the LIKE escaping below leaves % and _ as plain characters.
        word.isGlob = folded.contains(QLatin1Char('*')) || folded.contains(QLatin1Char('?'));
        if (!word.isGlob) {
            word.folded = folded;
            // A whole plain word gives its trigrams; a word shorter than three characters adds
            // none.
            require(folded);
        } else {
            // Built by hand rather than by Qt's wildcard conversion, which also gives [ and the
            // backslash meanings: here only * and ? are special.
            QString expression;
            QString literal;
            // Each run of plain characters between wildcards is escaped into the expression and
            // gives its own trigrams. For "ab*cde" that is "ab" (none) and "cde" (one).
            const auto endLiteral = [&] {
                if (literal.isEmpty())
                    return;
                expression += QRegularExpression::escape(literal);
                require(literal);
                literal.clear();
            };
            for (const QChar c : folded) {
                if (c == QLatin1Char('*') || c == QLatin1Char('?')) {
                    endLiteral();
                    expression += c == QLatin1Char('*') ? QStringLiteral(".*") : QStringLiteral(".");
                } else {
                    literal += c;
                }
            }
            endLiteral();
            // The dot also matches line breaks, so * and ? cover any character a name holds.
            word.glob = QRegularExpression(QRegularExpression::anchoredPattern(expression),
                                           QRegularExpression::DotMatchesEverythingOption);
        }
        // A glob covers the whole name; a plain word may stand anywhere in it.
        likes_ << (word.isGlob ? like : QLatin1Char('%') + like + QLatin1Char('%'));
        words_.push_back(std::move(word));
    }
    // Duplicates from repeated words or runs are removed; RequiredGrams stays sorted.
    std::sort(grams_.begin(), grams_.end());
    grams_.erase(std::unique(grams_.begin(), grams_.end()), grams_.end());
}

QString SearchQuery::Fold(const QString& text) const
{
    return accents_ == Accents::kIgnore ? FoldCaseAndAccents(text) : FoldCase(text);
}

bool SearchQuery::MatchesName(const QString& name) const
{
    const QString folded = Fold(name);
    return std::all_of(words_.begin(), words_.end(), [&](const Word& word) {
        return word.isGlob ? word.glob.match(folded).hasMatch() : folded.contains(word.folded);
    });
}

bool SearchQuery::Matches(const QString& name, bool dir, qint64 size) const
{
    if ((kind == Kind::kFiles && dir) || (kind == Kind::kFolders && !dir))
        return false;
    if ((minSize >= 0 && size < minSize) || (maxSize >= 0 && size > maxSize))
        return false;
    return MatchesName(name);
}

bool SearchQuery::MatchesDate(std::optional<qint64> modified) const
{
    if (!HasDateBound())
        return true;
    // When either bound is set, an entry with no date fails. The range is half open: equal to
    // `newer` passes, equal to `older` fails.
    return modified && (!newer || *modified >= *newer) && (!older || *modified < *older);
}

Error SearchQuery::StoppedError()
{
    return Error{QStringLiteral("The search was stopped"), ErrorKind::kStopped};
}

}  // namespace velorin
