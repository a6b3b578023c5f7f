#include "files/ArchiveListing.h"

#include <QElapsedTimer>
#include <QHash>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace velorin {
namespace {

// Suffixes whose files are opened, lower case. A compressed file that is no tar (".gz" alone)
// holds one stream, not members, and is left alone.
constexpr std::array kSuffixes{
    ".zip", ".7z", ".tar", ".tar.gz", ".tgz", ".tar.bz2", ".tbz", ".tbz2", ".tar.xz", ".txz",
    ".tar.zst", ".tzst", ".rar", ".cab", ".cpio", ".iso",
};

// Small enough that even a stream that unpacks tens of thousands of times its size comes back to
// the limits often.
constexpr qint64 kBlock = 16 * 1024;

// The file as libarchive reads it: a position over the FileReader, moved by reads, skips and
// seeks, and the limits looked at whenever a block is asked for.
struct Source {
    Source(FileReader& r, const ArchiveListing::Limits& l, archive* a) : reader(r), limits(l), handle(a) {}

    FileReader& reader;
    const ArchiveListing::Limits& limits;
    archive* handle;
    quint64 position = 0;
    QElapsedTimer clock;
    QString overLimit;  // which limit ended the listing
    // A skip or seek went past the file's end: members' data the headers promise is missing.
    // Formats whose headers all come first (tar, cab, ISO) would otherwise list a file cut short
    // as whole.
    bool cutShort = false;
    std::unique_ptr<char[]> block = std::make_unique<char[]>(kBlock);

    bool OverLimits()
    {
        if (!overLimit.isEmpty())
            return true;
        if (clock.elapsed() > limits.milliseconds) {
            overLimit = QStringLiteral("listing it took longer than %1 s").arg(double(limits.milliseconds) / 1000.0);
        } else if (archive_filter_count(handle) > 1
                   && quint64(archive_filter_bytes(handle, 0)) > limits.unpackedBytes) {
            // Only a compressed stream has to be unpacked to find its next header; a plain
            // format's position moves by skips and seeks that cost nothing.
            overLimit = QStringLiteral("listing it would unpack more than %1 bytes").arg(limits.unpackedBytes);
        }
        return !overLimit.isEmpty();
    }
};

la_ssize_t ReadBlock(archive* a, void* data, const void** buffer)
{
    auto* source = static_cast<Source*>(data);
    if (source->OverLimits()) {
        archive_set_error(a, ECANCELED, "%s", qUtf8Printable(source->overLimit));
        return -1;
    }
    auto read = source->reader.Read(source->position, source->block.get(), kBlock);
    if (!read) {
        archive_set_error(a, EIO, "%s", qUtf8Printable(read.error()));
        return -1;
    }
    source->position += quint64(*read);
    *buffer = source->block.get();
    return *read;
}

la_int64_t SkipBytes(archive*, void* data, la_int64_t request)
{
    auto* source = static_cast<Source*>(data);
    const quint64 size = source->reader.Size();
    const quint64 skipped = std::min<quint64>(quint64(std::max<la_int64_t>(request, 0)),
                                              size - std::min(size, source->position));
    source->position += skipped;
    if (request > 0 && skipped < quint64(request))
        source->cutShort = true;
    return la_int64_t(skipped);
}

la_int64_t SeekTo(archive*, void* data, la_int64_t offset, int whence)
{
    auto* source = static_cast<Source*>(data);
    const qint64 size = qint64(source->reader.Size());
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = qint64(source->position);
    else if (whence == SEEK_END)
        base = size;
    const qint64 target = base + offset;
    if (target < 0)
        return ARCHIVE_FATAL;
    source->position = quint64(target);
    if (target > size)
        source->cutShort = true;
    return target;
}

// Whether an ISO 9660 image is shorter than its primary volume descriptor says. libarchive reads
// only the directories, and lists an image whose later directories are cut away as one that
// holds nothing.
bool IsoCutShort(FileReader& reader)
{
    constexpr quint64 kDescriptor = 16 * 2048;
    unsigned char pvd[136];
    auto read = reader.Read(kDescriptor, reinterpret_cast<char*>(pvd), sizeof pvd);
    if (!read || *read != qint64(sizeof pvd) || pvd[0] != 1 || memcmp(pvd + 1, "CD001", 5) != 0)
        return false;
    const quint64 blocks = quint64(pvd[80]) | quint64(pvd[81]) << 8 | quint64(pvd[82]) << 16 | quint64(pvd[83]) << 24;
    const quint64 blockSize = quint64(pvd[128]) | quint64(pvd[129]) << 8;
    return blocks * blockSize > reader.Size();
}

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// A folder or file of the tree being built; the listing is written from it in pre-order.
struct Node {
    QString name;
    bool folder = false;
    quint64 size = 0;
    Instant modified;
    std::vector<qsizetype> children;   // in the order first met
    QHash<QString, qsizetype> byName;  // folders under "/name", files under the name itself
};

QString PathOf(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    // A name in a character set libarchive could not convert: its bytes, with U+FFFD where
    // they are not UTF-8.
    const char* raw = archive_entry_pathname(entry);
    return raw ? QString::fromUtf8(raw) : QString();
}

class TreeBuilder {
public:
    explicit TreeBuilder(qsizetype limit) : limit_(limit) { nodes_.push_back(Node{{}, true, 0, {}, {}, {}}); }

    // Places one member; false when the tree would outgrow the limit.
    bool Add(const QString& path, bool folder, quint64 size, Instant modified)
    {
        QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        parts.removeIf([](const QString& part) { return part == QLatin1String(".") || part == QLatin1String(".."); });
        if (parts.isEmpty())
            return true;  // the archive's own top, which has no row
        qsizetype at = 0;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const bool last = i + 1 == parts.size();
            const bool isFolder = !last || folder;
            // A "\" would read as a separator in the catalogue's paths: shown as "/", as in names on discs.
            QString name = parts[i];
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const QString key = isFolder ? QLatin1Char('/') + name : name;
            auto found = nodes_[at].byName.constFind(key);
            if (found != nodes_[at].byName.cend()) {
                at = *found;
            } else {
                if (qsizetype(nodes_.size()) > limit_)
                    return false;
                nodes_.push_back(Node{name, isFolder, 0, {}, {}, {}});
                const qsizetype made = nodes_.size() - 1;
                nodes_[at].children.push_back(made);
                nodes_[at].byName.insert(key, made);
                at = made;
            }
        }
        // A name the archive holds twice (a tar appended to) is what the later one says, as
        // unpacking it would leave it.
        if (!folder)
            nodes_[at].size = size;
        if (modified || !folder)
            nodes_[at].modified = modified;
        return true;
    }

    // The members in pre-order, folders before files in each folder, with folders' sizes and
    // sub-folder counts. Walked with a stack of its own: a path may be as deep as it is long.
    std::vector<ArchiveMember> Members()
    {
        SumFolders();
        std::vector<ArchiveMember> members;
        members.reserve(size_t(nodes_.size() - 1));
        struct Pending { qsizetype node; qsizetype parent; };
        std::vector<Pending> stack;
        const auto pushChildren = [&](qsizetype node, qsizetype parentIndex) {
            // Pushed in reverse so that they come off in order: folders first, then files.
            const auto& children = nodes_[node].children;
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (!nodes_[*it].folder)
                    stack.push_back({*it, parentIndex});
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (nodes_[*it].folder)
                    stack.push_back({*it, parentIndex});
        };
        pushChildren(0, -1);
        while (!stack.empty()) {
            const Pending next = stack.back();
            stack.pop_back();
            Node& node = nodes_[next.node];
            ArchiveMember member;
            member.name = std::move(node.name);
            member.parent = next.parent;
            member.folder = node.folder;
            member.size = node.size;
            member.modified = node.modified;
            if (node.folder)
                member.subFolders = std::count_if(node.children.begin(), node.children.end(),
                                                  [&](qsizetype c) { return nodes_[c].folder; });
            members.push_back(std::move(member));
            if (node.folder)
                pushChildren(next.node, qsizetype(members.size() - 1));
        }
        return members;
    }

private:
    void SumFolders()
    {
        // Children always come after their folder in nodes_, so one backward pass adds every
        // node into its folder after all of its own have been added into it.
        std::vector<qsizetype> parentOf(size_t(nodes_.size()), -1);
        for (qsizetype i = 0; i < qsizetype(nodes_.size()); ++i)
            for (qsizetype c : nodes_[i].children)
                parentOf[size_t(c)] = i;
        for (qsizetype i = qsizetype(nodes_.size()) - 1; i > 0; --i)
            nodes_[parentOf[size_t(i)]].size += nodes_[i].size;
    }

    qsizetype limit_;
    std::vector<Node> nodes_;
};

}  // namespace

bool ArchiveListing::IsArchiveName(const QString& name)
{
    return std::any_of(kSuffixes.begin(), kSuffixes.end(), [&](const char* suffix) {
        return name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
    });
}

ArchiveListing ArchiveListing::List(FileReader& reader, const QString& name, const Limits& limits,
                                    const StopCheck& stop)
{
    ArchiveListing listing;
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) {
        listing.problem_ = QStringLiteral("%1: out of memory").arg(name);
        return listing;
    }
    // The seekable zip reader goes by the central directory; the streaming one would have to
    // unpack every member to find the next.
    archive_read_support_format_iso9660(a.get());
    // An image's first 32 KiB are zeros as often as not, which the tar reader would take for an
    // empty tar and win the bid with whenever the image is damaged: an image is read as one.
    if (!name.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive)) {
        archive_read_support_format_zip_seekable(a.get());
        archive_read_support_format_7zip(a.get());
        archive_read_support_format_tar(a.get());
        archive_read_support_format_gnutar(a.get());
        archive_read_support_format_rar(a.get());
        archive_read_support_format_rar5(a.get());
        archive_read_support_format_cab(a.get());
        archive_read_support_format_cpio(a.get());
    }
    archive_read_support_filter_gzip(a.get());
    archive_read_support_filter_bzip2(a.get());
    archive_read_support_filter_xz(a.get());
    archive_read_support_filter_zstd(a.get());

    Source source(reader, limits, a.get());
    source.clock.start();
    archive_read_set_callback_data(a.get(), &source);
    archive_read_set_read_callback(a.get(), ReadBlock);
    archive_read_set_skip_callback(a.get(), SkipBytes);
    archive_read_set_seek_callback(a.get(), SeekTo);

    const auto failure = [&]() {
        if (!source.overLimit.isEmpty())
            return source.overLimit;
        const char* why = archive_error_string(a.get());
        return why ? QString::fromUtf8(why) : QStringLiteral("the archive is damaged");
    };

    if (archive_read_open1(a.get()) != ARCHIVE_OK) {
        listing.problem_ = failure();
        return listing;
    }
    TreeBuilder tree(limits.members);
    qsizetype encrypted = 0;
    qsizetype entries = 0;
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN || source.OverLimits()) {
            listing.problem_ = failure();
            break;
        }
        if (stop && stop()) {
            listing.problem_ = QStringLiteral("listing it was stopped");
            break;
        }
        ++entries;
        const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
        const quint64 size = !folder && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
                                 ? quint64(archive_entry_size(entry))
                                 : 0;
        const Instant modified = archive_entry_mtime_is_set(entry) ? Instant(archive_entry_mtime(entry)) : std::nullopt;
        if (entries > limits.members || !tree.Add(PathOf(entry), folder, size, modified)) {
            listing.problem_ = QStringLiteral("it holds more than %1 members").arg(limits.members);
            break;
        }
        encrypted += archive_entry_is_encrypted(entry) ? 1 : 0;
    }
    if (listing.problem_.isEmpty() && (archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ISO9660
        && IsoCutShort(reader))
        source.cutShort = true;
    if (listing.problem_.isEmpty() && source.cutShort)
        listing.problem_ = QStringLiteral("the archive is cut short");
    if (listing.problem_.isEmpty() && encrypted > 0)
        listing.problem_ = encrypted == entries ? QStringLiteral("its members are encrypted")
                                                : QStringLiteral("%1 of its %2 members are encrypted").arg(encrypted).arg(entries);
    listing.members_ = tree.Members();
    return listing;
}

}  // namespace velorin
