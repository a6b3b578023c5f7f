/*
 * Builds a trigram index of names: each name is folded, cut into its distinct three-code-point
 * grams, and its id is appended to an in-memory posting per (root, gram) pair as varint deltas.
 * Add collects postings and counts their encoded bytes; once the total reaches kFlushBytes, Flush
 * writes each posting as one name_grams row and empties the map. DecodeIds turns a posting's bytes
 * back into ids.
 */
#include "NameGramWriter.h"

#include <algorithm>

namespace velorin {
namespace {

// Base-128, low seven bits first, high bit set on every byte but the last: 300 (0x12C) is written
// as 0xAC then 0x02.
void AppendVarint(QByteArray& bytes, quint64 value)
{
    while (value >= 0x80) {
        bytes.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    bytes.append(char(value));
}

}  // namespace

void NameGramWriter::GramsOf(QStringView folded, std::vector<qint64>& grams)
{
    grams.clear();
    // Code points, not UTF-16 units: a character beyond the first plane is one character
    // to the user and to the pattern.
    char32_t window[3] = {0, 0, 0};
    int have = 0;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t c = folded[i].unicode();
        // A surrogate without its partner stays a character of its own.
        if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(folded[i], folded[i + 1]);
            ++i;
        }
        window[0] = window[1];
        window[1] = window[2];
        window[2] = c;
        // Each code point fits in 21 bits, so three pack into 63 bits without overlap; a name
        // under three code points gives no gram.
        if (++have >= 3)
            grams.push_back(qint64(window[0]) << 42 | qint64(window[1]) << 21 | qint64(window[2]));
    }
    // A gram repeated in one name, such as "ana" in "banana", gives that name one entry in its
    // posting.
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
}

// Appends without clearing `ids`; each varint is added to a running id that starts at 0, so bytes
// 05 03 decode to 5 and 8.
void NameGramWriter::DecodeIds(QByteArrayView blob, std::vector<qint64>& ids)
{
    qint64 id = 0;
    quint64 value = 0;
    int shift = 0;
    for (const char byte : blob) {
        value |= quint64(uchar(byte) & 0x7f) << shift;
        if (uchar(byte) & 0x80) {
            shift += 7;
            if (shift > 63)  // a damaged blob; what it held so far is kept
                return;
            continue;
        }
        id += qint64(value);
        ids.push_back(id);
        value = 0;
        shift = 0;
    }
}

Result<void> NameGramWriter::Add(qint64 root, qint64 id, const QString& name)
{
    GramsOf(Fold(name), grams_);
    for (const qint64 gram : grams_) {
        Posting& posting = postings_[Key{root, gram}];
        if (posting.bytes.isEmpty()) {
            posting.first = id;
            posting.last = 0;
        }
        // Deltas from the chunk's start (the first is the id itself): mostly one byte each.
        const qsizetype before = posting.bytes.size();
        AppendVarint(posting.bytes, quint64(id - posting.last));
        posting.last = id;
        bytes_ += posting.bytes.size() - before;
    }
    // Every posting also counts as 64 bytes, so many short postings reach kFlushBytes too.
    if (bytes_ + qsizetype(postings_.size()) * 64 >= kFlushBytes)
        return Flush();
    return {};
}

Result<void> NameGramWriter::Flush()
{
    if (postings_.empty())
        return {};
    const QString what = QStringLiteral("Cannot write to the catalogue's name index");
    // The statement is prepared on the first flush and reused by every later one.
    if (!prepared_) {
        auto insert = db_.Prepare("INSERT INTO name_grams (root, gram, first, ids) VALUES (?, ?, ?, ?)");
        if (!insert)
            return insert.failure();
        insert_ = std::move(*insert);
        prepared_ = true;
    }
    for (const auto& [key, posting] : postings_) {
        insert_.Bind(1, key.root).Bind(2, key.gram).Bind(3, posting.first).BindBlob(4, posting.bytes);
        // A failed row returns with the map and bytes_ kept as they were.
        if (auto done = insert_.Run(what); !done)
            return done;
    }
    postings_.clear();
    bytes_ = 0;
    return {};
}

}  // namespace velorin
