#pragma once
// The name index: for each disc and each trigram of folded names (NameGrams.h), the ascending numbers of the entries whose names hold it, as one
// or more blobs of delta-coded varints (table name_grams, see SqliteCatalogStore.h for
// why this form). A writer gathers the lists of entries as they are written and stores them in
// chunks; the store owns the connection, the writer only borrows it.

#include "base/Result.h"
#include "catalog/sqlite/Sqlite.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <string>
#include <vector>

namespace velorin {

class NameGramWriter {
public:
    // Gathered lists are written once they hold this many bytes, so that a disc of millions
    // of files needs no more memory than a disc of a few hundred thousand.
    static constexpr qsizetype kFlushBytes = 2 << 20;

    explicit NameGramWriter(SqliteDatabase& db) : db_(db) {}

    // Entry `id` of the disc whose root is `root`, named `name`. Ids must rise from call to
    // call for each disc, as SQLite numbers new rows.
    Result<void> Add(qint64 root, qint64 id, const QString& name);
    // Writes what is gathered. Call before the transaction commits.
    Result<void> Flush();

    // Appends the ids of one blob to `ids`.
    static void DecodeIds(QByteArrayView blob, std::vector<qint64>& ids);

private:
    struct Key {
        qint64 root;
        qint64 gram;
        bool operator==(const Key&) const = default;
    };
    struct Posting {
        Key key;
        qint64 first = 0;
        qint64 last = 0;
        // Most lists stay within the string's own 15 bytes: no allocation, and appending a
        // byte is inline, where QByteArray's append was a sixth of the index's time.
        std::string bytes;
    };

    Posting& PostingOf(const Key& key);
    static size_t SlotOf(const Key& key, size_t mask)
    {
        const quint64 mixed = (quint64(key.gram) ^ quint64(key.root) << 1) * 0x9E3779B97F4A7C15ull;
        return size_t(mixed >> 32) & mask;
    }
    void Grow();

    SqliteDatabase& db_;
    // The lists gathered, found through an open-addressing table of their places plus one
    // (0: empty slot); std::unordered_map's node per list and its lookups were a third of the
    // index's time.
    std::vector<Posting> postings_;
    std::vector<quint32> slots_;
    std::vector<qint64> grams_;
    qsizetype bytes_ = 0;
    SqliteStatement insert_;
    bool prepared_ = false;
};

}  // namespace velorin
