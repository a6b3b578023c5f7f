#pragma once
// Writes one segment of the name index (see NameSegments.h): for each trigram of folded names
// (NameGrams.h), the ascending numbers of the entries whose names hold it, as one or more
// blobs of delta-coded varints (table name_lists), and the runs of numbers it covers for each
// disc (name_parts). A writer gathers the lists as entries are written and stores them in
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
    // call, as SQLite numbers new rows.
    Result<void> Add(qint64 root, qint64 id, const QString& name);
    // Writes what is gathered. The segment's lists may come in several flushes.
    Result<void> Flush();
    // Writes the rest, the runs of numbers and the segment's size, then merges segments as
    // NameSegments decides. Call before the transaction commits.
    Result<void> Finish();

    // Appends the ids of one blob to `ids`.
    static void DecodeIds(QByteArrayView blob, std::vector<qint64>& ids);
    // `ids` (ascending, distinct) as one blob: the first as itself, then the differences.
    static void EncodeIds(const std::vector<qint64>& ids, std::string& bytes);

private:
    struct Posting {
        qint64 gram;
        qint64 first = 0;
        qint64 last = 0;
        // Most lists stay within the string's own 15 bytes: no allocation, and appending a
        // byte is inline, where QByteArray's append was a sixth of the index's time.
        std::string bytes;
    };
    // A run of numbers of one disc, all written by this writer.
    struct Part {
        qint64 root;
        qint64 lo;
        qint64 hi;
        qint64 entries;
    };

    Posting& PostingOf(qint64 gram);
    static size_t SlotOf(qint64 gram, size_t mask)
    {
        const quint64 mixed = quint64(gram) * 0x9E3779B97F4A7C15ull;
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
    std::vector<Part> parts_;
    qsizetype bytes_ = 0;
    qint64 segment_ = 0;  // made at the first flush
    qint64 entries_ = 0;
    SqliteStatement insert_;
    bool prepared_ = false;
};

}  // namespace velorin
