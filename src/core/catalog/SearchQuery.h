#pragma once
// What a user looks for among the names of the catalogue: one or more words, all of which a
// name must match, and filters. A word matches anywhere in the name, without regard to case
// (Unicode case folding); a word with * or ? is a glob over the whole name, also without
// regard to case. Every other character is itself: % and _ included.

#include "base/Result.h"
#include "catalog/SearchHit.h"
#include "catalog/NameOrder.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velorin {

class SearchQuery {
public:
    enum class Kind { kAny, kFiles, kFolders };

    enum class Accents { kIgnore, kExact };

    // `pattern` is split into words at white space. Unless told kExact, a word matches a name
    // whatever accents either has (apfel finds Äpfel, ÉCLAIR finds eclair).
    explicit SearchQuery(const QString& pattern = QString(), Accents accents = Accents::kIgnore);

    bool IsEmpty() const { return words_.empty(); }

    // Filters. An empty disc is every disc; sizes below 0 are no bound.
    QString disc;
    bool oneDisc = false;
    Kind kind = Kind::kAny;
    qint64 minSize = -1;
    qint64 maxSize = -1;
    // Entries changed at or after `newer` and before `older` (seconds since 1970 UTC); an
    // entry whose date is unknown passes no date bound.
    std::optional<qint64> newer;
    std::optional<qint64> older;
    // Whether members of archives are found too.
    bool archives = true;
    // At most this many results (0: no limit), the first in the order they are shown in; the
    // search says whether there were more.
    int limit = 1000;
    // The order of the names in the hits, which decides which are the first under a limit.
    NameOrder order;
    // Set by the asker (from any thread) when the answer is no longer wanted: a window whose
    // pattern changed. The search then stops within a few thousand rows, failing as kStopped.
    std::shared_ptr<const std::atomic<bool>> stop;
    bool Stopped() const { return stop && stop->load(std::memory_order_relaxed); }
    // What a stopped search fails with.
    static Error StoppedError();
    // Given, a search that reads every name (a pattern with no three plain characters in a
    // row) hands matches over as it finds them, on its own thread, every `earlyEveryMs` and up
    // to the limit (1,000 without one): placed, but in no order yet, for a window to show
    // while it goes on. The result holds them again, in order.
    std::function<void(std::vector<SearchHit>& hits)> early;
    int earlyEveryMs = 150;

    // Whether an entry passes: the name against every word, then the filters.
    bool Matches(const QString& name, bool dir, qint64 size) const;
    bool MatchesName(const QString& name) const;
    bool MatchesDate(std::optional<qint64> modified) const;
    bool HasDateBound() const { return newer || older; }
    // The trigrams every matching name holds (see NameGrams.h; accents folded whatever the
    // search's own choice, as the index holds them); empty when no word gives one (words of
    // one or two characters, globs without three plain characters in a row).
    const std::vector<qint64>& RequiredGrams() const { return grams_; }
    // One SQL LIKE pattern (escaped with \) a word, over the folded name: every name that
    // matches the query matches each of them. A server's index narrows a search with these;
    // Matches still decides.
    const QStringList& LikePatterns() const { return likes_; }

private:
    struct Word {
        QString folded;             // a substring word, folded
        QRegularExpression glob;    // a glob word, over the folded name
        bool isGlob = false;
    };
    QString Fold(const QString& text) const;

    std::vector<Word> words_;
    Accents accents_ = Accents::kIgnore;
    std::vector<qint64> grams_;
    QStringList likes_;
};

}  // namespace velorin
