#include "catalog/sqlite/NameGramWriter.h"

#include "catalog/NameGrams.h"
#include "catalog/sqlite/NameSegments.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace velorin {
namespace {

void AppendVarint(std::string& bytes, quint64 value)
{
    while (value >= 0x80) {
        bytes.push_back(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    bytes.push_back(char(value));
}

}  // namespace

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
        // Each number is larger than the one before; a delta that would not make one (or
        // would pass the largest number) is a damaged blob, and what it held so far is kept.
        qint64 next = 0;
        if (value == 0 || value > quint64(std::numeric_limits<qint64>::max()) || __builtin_add_overflow(id, qint64(value), &next))
            return;
        id = next;
        ids.push_back(id);
        value = 0;
        shift = 0;
    }
}

void NameGramWriter::EncodeIds(const std::vector<qint64>& ids, std::string& bytes)
{
    qint64 last = 0;
    for (const qint64 id : ids) {
        AppendVarint(bytes, quint64(id - last));
        last = id;
    }
}

void NameGramWriter::Grow()
{
    if (postings_.capacity() == 0)
        postings_.reserve(size_t(1) << 14);
    slots_.assign(std::max<size_t>(size_t(1) << 15, slots_.size() * 2), 0);
    const size_t mask = slots_.size() - 1;
    for (size_t i = 0; i < postings_.size(); ++i) {
        size_t at = SlotOf(postings_[i].gram, mask);
        while (slots_[at] != 0)
            at = (at + 1) & mask;
        slots_[at] = quint32(i + 1);
    }
}

NameGramWriter::Posting& NameGramWriter::PostingOf(qint64 gram)
{
    if ((postings_.size() + 1) * 2 > slots_.size())
        Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = SlotOf(gram, mask);; at = (at + 1) & mask) {
        const quint32 slot = slots_[at];
        if (slot == 0) {
            postings_.push_back(Posting{gram, 0, 0, {}});
            slots_[at] = quint32(postings_.size());
            return postings_.back();
        }
        if (postings_[slot - 1].gram == gram)
            return postings_[slot - 1];
    }
}

Result<void> NameGramWriter::Add(qint64 root, qint64 id, const QString& name)
{
    // Numbers of one disc that follow each other make one run, whatever gaps deleted rows
    // left between them: no other disc's entry can take a number inside it later, as SQLite
    // numbers new rows above the largest.
    if (parts_.empty() || parts_.back().root != root)
        parts_.push_back(Part{root, id, id, 0});
    parts_.back().hi = id;
    ++parts_.back().entries;
    ++entries_;
    NameTrigrams(name, grams_);
    for (const qint64 gram : grams_) {
        Posting& posting = PostingOf(gram);
        if (posting.last == id)
            continue;  // a trigram the name holds more than once
        if (posting.bytes.empty()) {
            posting.first = id;
            posting.last = 0;
        }
        // Deltas from the chunk's start (the first is the id itself): mostly one byte each.
        const qsizetype before = posting.bytes.size();
        AppendVarint(posting.bytes, quint64(id - posting.last));
        posting.last = id;
        bytes_ += posting.bytes.size() - before;
    }
    if (bytes_ + qsizetype(postings_.size()) * 64 >= kFlushBytes)
        return Flush();
    return {};
}

Result<void> NameGramWriter::Flush()
{
    if (postings_.empty())
        return {};
    const QString what = QStringLiteral("Cannot write to the catalogue's name index");
    if (!prepared_) {
        auto insert = db_.Prepare("INSERT INTO name_lists (segment, gram, first, ids) VALUES (?, ?, ?, ?)");
        if (!insert)
            return insert.failure();
        insert_ = std::move(*insert);
        prepared_ = true;
    }
    if (segment_ == 0) {
        auto segment = NameSegments::Create(db_);
        if (!segment)
            return segment.failure();
        segment_ = *segment;
    }
    // In key order, so that the rows go into the table's b-tree one after the other instead
    // of all over it.
    std::vector<const Posting*> order;
    order.reserve(postings_.size());
    for (const Posting& posting : postings_)
        order.push_back(&posting);
    std::sort(order.begin(), order.end(), [](const Posting* x, const Posting* y) { return x->gram < y->gram; });
    for (const Posting* posting : order) {
        insert_.Bind(1, segment_).Bind(2, posting->gram).Bind(3, posting->first)
            .BindBlob(4, QByteArrayView(posting->bytes.data(), qsizetype(posting->bytes.size())));
        if (auto done = insert_.Run(what); !done)
            return done;
    }
    postings_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
    bytes_ = 0;
    return {};
}

Result<void> NameGramWriter::Finish()
{
    if (auto flushed = Flush(); !flushed)
        return flushed;
    if (segment_ == 0)
        return {};  // no entry: nothing to find
    for (const Part& part : parts_) {
        if (auto added = NameSegments::AddPart(db_, segment_, part.root, part.lo, part.hi, part.entries); !added)
            return added;
    }
    if (auto sized = NameSegments::SetSize(db_, segment_, entries_); !sized)
        return sized;
    parts_.clear();
    segment_ = 0;
    entries_ = 0;
    return NameSegments::MergeTiers(db_);
}

}  // namespace velorin
