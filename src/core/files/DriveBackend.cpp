#include "files/DriveBackend.h"

#include "files/DirectorySource.h"

#include <QList>

#include <algorithm>

namespace velorin {
namespace {

// What the listings kept for a walk may hold before the size walk lets go of them: far more
// than the folders of any real disc, far less than a machine's memory.
constexpr qsizetype kHeldListingBytes = 64 * 1024 * 1024;

// Windows-1252, the Latin-1 of the discs written on Windows, for the bytes 0x80 to 0x9F, where
// Latin-1 itself has only control characters; the five it leaves undefined keep their Latin-1
// code points, as Windows decodes them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

DriveBackend::DriveBackend(QChar letter, int driveType) : letter_(letter.toUpper()), type_(driveType)
{
}

DriveBackend::~DriveBackend() = default;

QString DriveBackend::RootPath() const
{
    return QString(letter_) + QStringLiteral(":\\");
}

QString DriveBackend::NoMedium() const
{
    return QStringLiteral("There is no readable disc in drive %1:").arg(letter_);
}

QString DriveBackend::ShownName(QByteArrayView raw)
{
    QString shown;
    if (raw.isValidUtf8()) {
        shown = QString::fromUtf8(raw);
    } else {
        // Each byte that is not part of a UTF-8 character shows as its Windows-1252 (Latin-1)
        // character, the code most old discs were written in: unlike U+FFFD for every one of
        // them, names that differ in such a byte still look different. Every byte shows as a
        // character of its own, so no two byte strings show alike unless UTF-8 is among them.
        shown.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size();) {
            const auto lead = static_cast<unsigned char>(raw[i]);
            const qsizetype length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
            if (lead >= 0x80 && length > 1 && raw.sliced(i).size() >= length
                && raw.sliced(i, length).isValidUtf8()) {
                shown += QString::fromUtf8(raw.sliced(i, length));
                i += length;
            } else {
                shown += QChar(lead >= 0x80 && lead < 0xA0 ? kWindows1252High[lead - 0x80] : char16_t(lead));
                ++i;
            }
        }
    }
    shown.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return shown;
}

QByteArray DriveBackend::RawName(const QString& shown)
{
    QString name = shown;
    name.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return name.toUtf8();
}

Result<QString> DriveBackend::Relative(const QString& path) const
{
    if (path.size() < 2 || path.at(0).toUpper() != letter_ || path.at(1) != QLatin1Char(':'))
        return Error{QStringLiteral("\"%1\" is not a path on drive %2:").arg(path).arg(letter_)};
    QString rest = path.mid(2);
    if (rest.isEmpty())
        return QString();
    if (!rest.startsWith(QLatin1Char('\\')))
        return Error{QStringLiteral("\"%1\" is not a path on drive %2:").arg(path).arg(letter_)};
    rest.remove(0, 1);
    if (rest.endsWith(QLatin1Char('\\')))
        rest.chop(1);
    if (rest.isEmpty())
        return QString();
    // No name on a medium is empty, "." or ".."; refusing them also keeps a path from
    // climbing out of an attached folder.
    const auto parts = QStringView(rest).split(QLatin1Char('\\'));
    for (QStringView part : parts) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return Error{QStringLiteral("The folder \"%1\" doesn't exist").arg(path)};
    }
    return rest;
}

bool DriveBackend::IsRootPath(const QString& path) const
{
    const Result<QString> relative = Relative(path);
    return relative && relative->isEmpty();
}

QString DriveBackend::Shown(const QString& relative) const
{
    return RootPath() + relative;
}

Error DriveBackend::Failure(Got got, const Node& node, const QString& path) const
{
    switch (got) {
    case Got::kMissing:
        return Error{QStringLiteral("The folder \"%1\" doesn't exist").arg(path), ErrorKind::kFailed, {}, path};
    case Got::kFailed:
        return Error{QStringLiteral("Cannot read the folder \"%1\": %2").arg(path, node.error), ErrorKind::kFailed,
                     node.error, path};
    case Got::kNoMedium:
        return Error{NoMedium()};
    case Got::kListing:
        break;
    }
    return Error{};
}

Result<QByteArray> DriveBackend::Resolve(const QString& relative)
{
    QByteArray raw;
    if (relative.isEmpty())
        return raw;
    qsizetype from = 0;
    while (from <= relative.size()) {
        qsizetype cut = relative.indexOf(QLatin1Char('\\'), from);
        if (cut < 0)
            cut = relative.size();
        const QString part = relative.mid(from, cut - from);
        const bool ascii = std::all_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            // ASCII is the only raw form that shows as this text.
            if (!raw.isEmpty())
                raw += '/';
            raw += RawName(part);
        } else {
            // Bytes that are not UTF-8 show as Windows-1252 characters, which UTF-8 can show
            // too: the parent's listing tells which raw names there are, in byte order.
            const QString parentPath = Shown(relative.left(from > 0 ? from - 1 : 0));
            Node& parent = nodes_[raw];
            const Got got = Load(parent, raw, nullptr);
            if (got != Got::kListing) {
                Error failure = Failure(got, parent, parentPath);
                if (got == Got::kMissing)
                    nodes_.erase(raw);
                return failure;
            }
            const DirListing& listing = *parent.listing;
            qsizetype match = -1;
            for (qsizetype i = 0; i < listing.size() && match < 0; ++i) {
                if (listing.IsFolder(i) && ShownName(listing.Name(i)) == part)
                    match = i;
            }
            if (match < 0)
                return Failure(Got::kMissing, parent, Shown(relative));
            if (!raw.isEmpty())
                raw += '/';
            raw.append(listing.Name(match));
        }
        from = cut + 1;
    }
    return raw;
}

DriveBackend::Nodes::value_type& DriveBackend::ChildNode(const QByteArray& parentRaw,
                                                         const DirListing& listing, qsizetype entry)
{
    const QByteArrayView name = listing.Name(entry);
    QByteArray raw;
    raw.reserve(parentRaw.size() + 1 + name.size());
    raw = parentRaw;
    if (!raw.isEmpty())
        raw += '/';
    raw.append(name);
    return *nodes_.try_emplace(std::move(raw)).first;
}

std::vector<const DriveBackend::Node*> DriveBackend::Ancestors(const QByteArray& raw) const
{
    std::vector<const Node*> above;
    if (raw.isEmpty())
        return above;
    if (const auto root = nodes_.find(QByteArray()); root != nodes_.end())
        above.push_back(&root->second);
    for (qsizetype cut = raw.indexOf('/'); cut > 0; cut = raw.indexOf('/', cut + 1)) {
        if (const auto known = nodes_.find(raw.left(cut)); known != nodes_.end())
            above.push_back(&known->second);
    }
    return above;
}

DriveBackend::Got DriveBackend::Load(Node& node, const QByteArray& raw,
                                     const std::vector<const Node*>* ancestors)
{
    if (node.listing)
        return Got::kListing;
    if (!node.error.isEmpty())
        return Got::kFailed;
    DirectorySource* source = Source();
    if (!source)
        return Got::kNoMedium;
    // Read into a buffer kept from folder to folder, then kept at its exact size: the growth
    // of a fresh buffer per folder left a third of a large add's memory as slack and holes.
    scratch_.Clear();
    const Result<void> read = source->ReadDir(raw, scratch_);
    const DirListing* listing = &scratch_;
    if (!read && read.kind() == ErrorKind::kNotFound)
        return Got::kMissing;
    if (!read && read.kind() == ErrorKind::kDamaged && damage_.isEmpty()) {
        const DriveSource origin = Origin();
        const QString what = origin.kind == DriveSource::kImage
                                 ? QStringLiteral("The disc image \"%1\"").arg(origin.path)
                                 : QStringLiteral("The disc in drive %1:").arg(letter_);
        damage_ = QStringLiteral("%1 is damaged or cut short: %2").arg(what, read.error());
    }
    if (!read) {
        node.error = read.error();
        return Got::kFailed;
    }
    const std::vector<const Node*> lookedUp = ancestors ? std::vector<const Node*>() : Ancestors(raw);
    for (const Node* above : ancestors ? *ancestors : lookedUp) {
        if (above->identity == listing->Identity()) {
            node.error = QStringLiteral("it leads back to a folder that holds it");
            return Got::kFailed;
        }
    }
    node.identity = listing->Identity();
    scratch_.SortByName();
    node.repeated = scratch_.DropRepeatedNames();
    node.listing = std::make_unique<DirListing>(scratch_.Compact());
    heldBytes_ += node.listing->Bytes();
    node.foldersTaken = false;
    node.filesTaken = false;
    return Got::kListing;
}

Result<DriveBackend::Node*> DriveBackend::Requested(const QByteArray& rawPath, const QString& path)
{
    CheckMedium();
    Result<Node*> node = Listed(rawPath, path);
    // Once the medium is found damaged, every request of the walk fails with that.
    if (!damage_.isEmpty())
        return Error{damage_};
    return node;
}

Result<DriveBackend::Node*> DriveBackend::Listed(const QByteArray& raw, const QString& path)
{
    Node& node = nodes_[raw];
    const Got got = Load(node, raw, nullptr);
    if (got == Got::kListing)
        return &node;
    Error failure = Failure(got, node, path);
    if (got == Got::kMissing)
        nodes_.erase(raw);
    return failure;
}

Result<Folder> DriveBackend::FindFolder(const QString& path)
{
    CheckMedium();
    const Result<QString> relative = Relative(path);
    if (!relative)
        return Error{relative.error()};
    if (!Source())
        return Error{NoMedium()};
    Result<QByteArray> raw = Resolve(*relative);
    if (!raw)
        return raw.failure();
    const QString shown = Shown(*relative);
    const std::shared_ptr<DriveBackend> self = shared_from_this();
    if (const auto known = nodes_.find(*raw); known != nodes_.end()) {
        const Node& node = known->second;
        if (node.listing || node.hasTotal || node.identity.valid || !node.error.isEmpty())
            return Folder(self, shown, std::move(*raw));
    }
    Node& node = nodes_[*raw];
    if (Load(node, *raw, nullptr) == Got::kMissing) {
        Error failure = Failure(Got::kMissing, node, shown);
        nodes_.erase(*raw);
        return failure;
    }
    if (!damage_.isEmpty())
        return Error{damage_};
    return Folder(self, shown, std::move(*raw));
}

Result<quint64> DriveBackend::FolderSize(const QByteArray& rawPath, const QString& path,
                                         const StopCheck& stop)
{
    CheckMedium();
    if (!damage_.isEmpty())
        return Error{damage_};
    if (const auto known = nodes_.find(rawPath); known != nodes_.end() && known->second.hasTotal)
        return known->second.total;
    const Result<Node*> node = Listed(rawPath, path);
    if (!damage_.isEmpty())
        return Error{damage_};
    if (!node)
        return node.failure();
    const bool stopped = SizeWalk(rawPath, **node, stop);
    if (!damage_.isEmpty())
        return Error{damage_};
    if (stopped)
        return Error{QStringLiteral("Reading the size of \"%1\" was stopped").arg(path)};
    return (*node)->total;
}

QString DriveBackend::LeftOut(const QByteArray& rawPath) const
{
    const auto known = nodes_.find(rawPath);
    if (known == nodes_.end() || known->second.repeated == 0)
        return QString();
    const qsizetype repeated = known->second.repeated;
    return QStringLiteral("%1 %2 a name held already; the first entry of each name is kept")
        .arg(repeated)
        .arg(repeated == 1 ? QStringLiteral("more entry has") : QStringLiteral("more entries have"));
}

bool DriveBackend::SizeWalk(const QByteArray& raw, Node& top, const StopCheck& stop)
{
    // Depth first with a stack of its own, so that no depth of folders can exhaust the call
    // stack; every folder below `top` is read once and gets its total on the way back up.
    // Frames point at the keys in nodes_, which stay put while the map grows.
    struct Frame {
        Node* node;
        const QByteArray* raw;
        qsizetype next = 0;
        quint64 total = 0;
    };
    std::vector<const Node*> above = Ancestors(raw);
    above.push_back(&top);
    std::vector<Frame> stack;
    stack.push_back({&top, &raw});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const DirListing& listing = *frame.node->listing;
        Nodes::value_type* descend = nullptr;
        while (frame.next < listing.size()) {
            const qsizetype entry = frame.next++;
            if (!listing.IsFolder(entry))
                continue;
            Nodes::value_type& child = ChildNode(*frame.raw, listing, entry);
            if (child.second.hasTotal) {
                frame.total += child.second.total;
                continue;
            }
            // A sub-folder that cannot be read adds nothing; its own requests report why.
            const Got got = Load(child.second, child.first, &above);
            if (stop && stop())
                return true;
            if (got != Got::kListing)
                continue;
            descend = &child;
            break;
        }
        if (descend) {
            above.push_back(&descend->second);
            stack.push_back({&descend->second, &descend->first});
            continue;
        }
        const quint64 total = frame.total + listing.FileBytes();
        frame.node->total = total;
        frame.node->hasTotal = true;
        // Past the bound the scan reads the folder again when it gets there: what the walk
        // holds then grows with the folders, not with every file below them.
        if (heldBytes_ > kHeldListingBytes && frame.node != &top)
            DropListing(*frame.node);
        stack.pop_back();
        above.pop_back();
        if (!stack.empty())
            stack.back().total += total;
    }
    return false;
}

Result<qsizetype> DriveBackend::SubFolderCount(const QByteArray& rawPath, const QString& path)
{
    const Result<Node*> node = Requested(rawPath, path);
    if (!node)
        return node.failure();
    return (*node)->listing->FolderCount();
}

Result<std::vector<Folder>> DriveBackend::SubFolders(const QByteArray& rawPath, const QString& path)
{
    const Result<Node*> found = Requested(rawPath, path);
    if (!found)
        return found.failure();
    Node& node = **found;
    const DirListing& listing = *node.listing;
    const std::shared_ptr<DriveBackend> self = shared_from_this();
    const QString prefix = path.endsWith(QLatin1Char('\\')) ? path : path + QLatin1Char('\\');
    std::vector<Folder> folders;
    folders.reserve(static_cast<size_t>(listing.FolderCount()));
    for (qsizetype i = 0; i < listing.size(); ++i) {
        if (!listing.IsFolder(i))
            continue;
        // Each folder gets its node now, so it is known by its raw path once this listing is gone.
        const Nodes::value_type& child = ChildNode(rawPath, listing, i);
        folders.emplace_back(self, prefix + ShownName(listing.Name(i)), child.first);
    }
    node.foldersTaken = true;
    Handed(node);
    return folders;
}

Result<std::vector<File>> DriveBackend::Files(const QByteArray& rawPath, const QString& path)
{
    const Result<Node*> found = Requested(rawPath, path);
    if (!found)
        return found.failure();
    Node& node = **found;
    const DirListing& listing = *node.listing;
    const std::shared_ptr<DriveBackend> self = shared_from_this();
    std::vector<File> files;
    files.reserve(static_cast<size_t>(listing.FileCount()));
    for (qsizetype i = 0; i < listing.size(); ++i) {
        if (listing.IsFolder(i))
            continue;
        const QByteArrayView name = listing.Name(i);
        // The parent's two paths are shared by all its files.
        files.emplace_back(self, path, rawPath, ShownName(name), name.toByteArray(), listing.Size(i));
    }
    node.filesTaken = true;
    Handed(node);
    return files;
}

void DriveBackend::Handed(Node& node)
{
    if (node.foldersTaken && node.filesTaken)
        DropListing(node);
}

void DriveBackend::DropListing(Node& node)
{
    if (!node.listing)
        return;
    heldBytes_ -= node.listing->Bytes();
    node.listing.reset();
}

void DriveBackend::ForgetCache()
{
    nodes_.clear();
    heldBytes_ = 0;
    damage_.clear();
    ForgetSource();
}

}  // namespace velorin
