#include "NameGramWriter.h"

#include <algorithm>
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

void NameGramWriter::GramsOf(QStringView folded, std::vector<qint64>& grams)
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
    // Most names are ASCII, whose case folding is A-Z to a-z and nothing else: folded here in
    // place of Qt's general folding, which took a quarter of the index's time.
    const bool ascii = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        folded_.resize(name.size());
        std::transform(name.cbegin(), name.cend(), folded_.begin(), [](QChar c) {
            const char16_t u = c.unicode();
            return QChar(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u);
        });
        GramsOf(folded_, grams_);
    } else {
        GramsOf(Fold(name), grams_);
    }
    if (postings_.empty())
        postings_.reserve(1 << 14);
    for (const qint64 gram : grams_) {
        Posting& posting = postings_[Key{root, gram}];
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
        auto insert = db_.Prepare("INSERT INTO name_grams (root, gram, first, ids) VALUES (?, ?, ?, ?)");
        if (!insert)
            return insert.failure();
        insert_ = std::move(*insert);
        prepared_ = true;
    }
    // In key order, so that the rows go into the table's b-tree one after the other instead
    // of all over it.
    std::vector<const std::pair<const Key, Posting>*> order;
    order.reserve(postings_.size());
    for (const auto& item : postings_)
        order.push_back(&item);
    std::sort(order.begin(), order.end(), [](const auto* x, const auto* y) {
        return std::tie(x->first.root, x->first.gram) < std::tie(y->first.root, y->first.gram);
    });
    for (const auto* item : order) {
        const auto& [key, posting] = *item;
        insert_.Bind(1, key.root).Bind(2, key.gram).Bind(3, posting.first)
            .BindBlob(4, QByteArrayView(posting.bytes.data(), qsizetype(posting.bytes.size())));
        if (auto done = insert_.Run(what); !done)
            return done;
    }
    postings_.clear();
    bytes_ = 0;
    return {};
}

}  // namespace velorin
