/*
 * Resolves drive-letter paths to folders of the DirectorySource that Source returns, keeping one
 * Node per folder keyed by its path below the root. Relative checks and strips a path, and NodeFor
 * and ChildNode give a folder's node with its raw path. Load reads each listing once, keeping
 * failures and refusing a folder whose identity repeats one above it. FolderSize totals a whole
 * subtree through SizeWalk, and SubFolders and Files hand out a listing's entries until Handed
 * drops it; each folder request first calls CheckMedium.
 */
#include "DriveBackend.h"

#include "DirectorySource.h"

#include <QList>

namespace velorin {

// The letter is stored upper-case, so Relative, which upper-cases the path's first character,
// accepts "e:\x" and "E:\x" alike.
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

// Decodes the raw bytes as UTF-8 and turns every "\" into "/", so a "\" in any shown path is
// always a separator.
QString DriveBackend::ShownName(QByteArrayView raw)
{
    QString shown = QString::fromUtf8(raw);
    shown.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return shown;
}

// Reverses ShownName for a path built from shown names; bytes that were not valid UTF-8 do not
// come back, which is why ChildNode copies raw bytes straight from the listing.
QByteArray DriveBackend::RawName(const QString& shown)
{
    QString name = shown;
    name.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return name.toUtf8();
}

// Example: "e:\A\B\" passes the letter test, loses "e:", its leading "\" and one trailing "\", and
// gives "A\B"; "E:" and "E:\" both give "", the root.
Result<QString> DriveBackend::Relative(const QString& path) const
{
    if (path.size() < 2 || path.at(0).toUpper() != letter_ || path.at(1) != QLatin1Char(':'))
        return Error{QStringLiteral("\"%1\" is not a path on drive %2:").arg(path).arg(letter_)};
    QString rest = path.mid(2);
    if (rest.isEmpty())
        return QString();
    // "E:A" is refused: below the root a path must start with "\".
    if (!rest.startsWith(QLatin1Char('\\')))
        return Error{QStringLiteral("\"%1\" is not a path on drive %2:").arg(path).arg(letter_)};
    rest.remove(0, 1);
    // Only one trailing "\" is dropped: "E:\A\\" leaves "A\", whose split has an empty part and is
    // refused below.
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

// True only for paths that Relative reduces to "", such as "E:", "E:\" or "e:\\"; a path Relative
// rejects is not the root.
bool DriveBackend::IsRootPath(const QString& path) const
{
    const Result<QString> relative = Relative(path);
    return relative && relative->isEmpty();
}

QString DriveBackend::Shown(const QString& relative) const
{
    return RootPath() + relative;
}

QString DriveBackend::FolderError(const QString& relative, const QString& reason) const
{
    return QStringLiteral("Cannot read the folder \"%1\": %2").arg(Shown(relative), reason);
}

// Returns the existing node or a new empty one; only a new non-root node gets a raw path built
// here, from shown names.
DriveBackend::Node& DriveBackend::NodeFor(const QString& relative)
{
    const auto [it, inserted] = nodes_.try_emplace(relative);
    if (inserted && !relative.isEmpty()) {
        // Not met in a listing yet: its raw path from the nearest known folder above it.
        QByteArray raw;
        qsizetype from = 0;
        // Walks back over the separators to the nearest ancestor already in the map. Example: for
        // "A\B\C" with only "A" known (raw "a"), "A\B" is tried, then "A", giving raw "a/B/C";
        // with none known the whole path is converted.
        for (qsizetype cut = relative.lastIndexOf(QLatin1Char('\\')); cut > 0;
             cut = relative.lastIndexOf(QLatin1Char('\\'), cut - 1)) {
            if (const auto known = nodes_.find(relative.left(cut)); known != nodes_.end()) {
                raw = known->second.raw;
                from = cut + 1;
                break;
            }
        }
        for (QStringView part : QStringView(relative).mid(from).split(QLatin1Char('\\'))) {
            if (!raw.isEmpty())
                raw += '/';
            raw += RawName(part.toString());
        }
        it->second.raw = raw;
    }
    return it->second;
}

// Always rewrites the child's raw path from the parent's raw path and the listed bytes, so a node
// NodeFor built from shown names is corrected once its parent is listed.
DriveBackend::Node& DriveBackend::ChildNode(const Node& parent, const QString& parentRelative,
                                            qsizetype entry, QString* name, QString* childRelative)
{
    const QByteArrayView rawName = parent.listing->Name(entry);
    *name = ShownName(rawName);
    *childRelative = parentRelative.isEmpty() ? *name : parentRelative + QLatin1Char('\\') + *name;
    Node& child = nodes_[*childRelative];
    child.raw = parent.raw;
    if (!child.raw.isEmpty())
        child.raw += '/';
    child.raw.append(rawName);
    return child;
}

// Collects the nodes already in the map above `relative`, root first, one per separator prefix;
// unknown ones are skipped and the folder itself is left out.
std::vector<const DriveBackend::Node*> DriveBackend::Ancestors(const QString& relative) const
{
    std::vector<const Node*> above;
    if (relative.isEmpty())
        return above;
    if (const auto root = nodes_.find(QString()); root != nodes_.end())
        above.push_back(&root->second);
    for (qsizetype cut = relative.indexOf(QLatin1Char('\\')); cut > 0;
         cut = relative.indexOf(QLatin1Char('\\'), cut + 1)) {
        if (const auto known = nodes_.find(relative.left(cut)); known != nodes_.end())
            above.push_back(&known->second);
    }
    return above;
}

// Answers from the node first, so a kept listing or kept error costs no read. A missing folder is
// not recorded, since Listed and FindFolder erase its node; a failed read or a loop goes into
// `error` and is reported on every later call until ForgetCache.
DriveBackend::Got DriveBackend::Load(Node& node, const QString& relative,
                                     const std::vector<const Node*>* ancestors, QString* message)
{
    if (node.listing)
        return Got::kListing;
    if (!node.error.isEmpty()) {
        *message = node.error;
        return Got::kFailed;
    }
    DirectorySource* source = Source();
    if (!source) {
        *message = NoMedium();
        return Got::kFailed;
    }
    auto listing = std::make_unique<DirListing>();
    const ReadResult read = source->ReadDir(node.raw, *listing);
    if (read.outcome == ReadResult::kMissing) {
        *message = QStringLiteral("The folder \"%1\" doesn't exist").arg(Shown(relative));
        return Got::kMissing;
    }
    if (read.outcome == ReadResult::kFailed) {
        node.error = FolderError(relative, read.reason);
        *message = node.error;
        return Got::kFailed;
    }
    const std::vector<const Node*> lookedUp = ancestors ? std::vector<const Node*>() : Ancestors(relative);
    // FolderIdentity's == needs both identities valid, so a source that sets no identity never
    // triggers this check.
    for (const Node* above : ancestors ? *ancestors : lookedUp) {
        if (above->identity == listing->Identity()) {
            node.error = FolderError(relative, QStringLiteral("it leads back to a folder that holds it"));
            *message = node.error;
            return Got::kFailed;
        }
    }
    node.identity = listing->Identity();
    listing->SortByName();
    node.listing = std::move(listing);
    // A listing read again after Handed dropped it must be handed out again, so both flags start
    // over.
    node.foldersTaken = false;
    node.filesTaken = false;
    return Got::kListing;
}

Result<DriveBackend::Node*> DriveBackend::ListedAt(const QString& path, QString* relative)
{
    CheckMedium();
    Result<QString> found = Relative(path);
    if (!found)
        return Error{found.error()};
    *relative = std::move(*found);
    return Listed(*relative);
}

Result<DriveBackend::Node*> DriveBackend::Listed(const QString& relative)
{
    Node& node = NodeFor(relative);
    QString message;
    const Got got = Load(node, relative, nullptr, &message);
    // Erasing the node keeps a lookup of a path that does not exist from leaving an empty node in
    // the map.
    if (got == Got::kMissing)
        nodes_.erase(relative);
    if (got != Got::kListing)
        return Error{message};
    return &node;
}

Result<QString> DriveBackend::FindFolder(const QString& path)
{
    CheckMedium();
    const Result<QString> relative = Relative(path);
    if (!relative)
        return relative;
    if (!Source())
        return Error{NoMedium()};
    if (const auto known = nodes_.find(*relative); known != nodes_.end()) {
        const Node& node = known->second;
        // Any of these means the folder was met before and exists; a node holding only a raw path
        // is read to find out.
        if (node.listing || node.hasTotal || node.identity.valid || !node.error.isEmpty())
            return Shown(*relative);
    }
    Node& node = NodeFor(*relative);
    QString message;
    // Only kMissing fails: a folder that exists but cannot be read is still found, and its kept
    // error surfaces on the later read.
    if (Load(node, *relative, nullptr, &message) == Got::kMissing) {
        nodes_.erase(*relative);
        return Error{message};
    }
    return Shown(*relative);
}

Result<quint64> DriveBackend::FolderSize(const QString& path)
{
    CheckMedium();
    const Result<QString> relative = Relative(path);
    if (!relative)
        return Error{relative.error()};
    if (const auto known = nodes_.find(*relative); known != nodes_.end() && known->second.hasTotal)
        return known->second.total;
    const Result<Node*> node = Listed(*relative);
    if (!node)
        return Error{node.error()};
    return SizeWalk(*relative, **node);
}

// Frame.next is where a listing resumes after a child's subtree is done, and `above` holds the
// nodes from the root down to the current one, pushed and popped with the stack, for Load's loop
// check. Example: top with 100 bytes of files, sub-folder X with 30 and an unreadable Y totals
// 130.
Result<quint64> DriveBackend::SizeWalk(const QString& relative, Node& top)
{
    // Depth first with a stack of its own, so that no depth of folders can exhaust the call
    // stack; every folder below `top` is read once and gets its total on the way back up.
    struct Frame {
        Node* node;
        QString relative;
        qsizetype next = 0;
        quint64 total = 0;
    };
    std::vector<const Node*> above = Ancestors(relative);
    above.push_back(&top);
    std::vector<Frame> stack;
    stack.push_back({&top, relative});
    QString name;
    QString childRelative;
    QString message;
    while (!stack.empty()) {
        // Taken afresh each pass because pushing a frame may move the vector's elements; the Node
        // pointers stay valid because an unordered_map keeps its elements in place as it grows.
        Frame& frame = stack.back();
        const DirListing& listing = *frame.node->listing;
        Node* descend = nullptr;
        while (frame.next < listing.size()) {
            const qsizetype entry = frame.next++;
            if (!listing.IsFolder(entry))
                continue;
            Node& child = ChildNode(*frame.node, frame.relative, entry, &name, &childRelative);
            // A child totalled by an earlier FolderSize is added without descending into it.
            if (child.hasTotal) {
                frame.total += child.total;
                continue;
            }
            // A sub-folder that cannot be read adds nothing; its own requests report why.
            if (Load(child, childRelative, &above, &message) != Got::kListing)
                continue;
            descend = &child;
            break;
        }
        if (descend) {
            above.push_back(descend);
            stack.push_back({descend, childRelative});
            continue;
        }
        // All children done: the total is their sum plus the folder's own file bytes, stored on
        // the node and added to the parent's frame; listings stay cached for the scan.
        const quint64 total = frame.total + listing.FileBytes();
        frame.node->total = total;
        frame.node->hasTotal = true;
        stack.pop_back();
        above.pop_back();
        if (!stack.empty())
            stack.back().total += total;
    }
    return top.total;
}

// Reads the count without marking anything taken, so the listing stays cached.
Result<qsizetype> DriveBackend::SubFolderCount(const QString& path)
{
    QString relative;
    const Result<Node*> node = ListedAt(path, &relative);
    if (!node)
        return Error{node.error()};
    return (*node)->listing->FolderCount();
}

Result<std::vector<Folder>> DriveBackend::SubFolders(const QString& path)
{
    QString relative;
    const Result<Node*> found = ListedAt(path, &relative);
    if (!found)
        return Error{found.error()};
    Node& node = **found;
    // The Folder values share ownership of this backend, so it must itself be held by a
    // std::shared_ptr.
    const std::shared_ptr<DriveBackend> self = shared_from_this();
    // Avoids a doubled separator: root children become "E:\A", deeper ones "E:\A\B".
    const QString prefix = relative.isEmpty() ? RootPath() : Shown(relative) + QLatin1Char('\\');
    std::vector<Folder> folders;
    folders.reserve(static_cast<size_t>(node.listing->FolderCount()));
    QString name;
    QString childRelative;
    for (qsizetype i = 0; i < node.listing->size(); ++i) {
        if (!node.listing->IsFolder(i))
            continue;
        // The child keeps its exact raw path once this listing is gone.
        ChildNode(node, relative, i, &name, &childRelative);
        folders.emplace_back(self, prefix + name);
    }
    node.foldersTaken = true;
    Handed(node);
    return folders;
}

Result<std::vector<File>> DriveBackend::Files(const QString& path)
{
    QString relative;
    const Result<Node*> found = ListedAt(path, &relative);
    if (!found)
        return Error{found.error()};
    Node& node = **found;
    const std::shared_ptr<DriveBackend> self = shared_from_this();
    const QString parentPath = Shown(relative);  // one string shared by all the files
    std::vector<File> files;
    files.reserve(static_cast<size_t>(node.listing->FileCount()));
    for (qsizetype i = 0; i < node.listing->size(); ++i) {
        if (!node.listing->IsFolder(i))
            files.emplace_back(self, parentPath, ShownName(node.listing->Name(i)), node.listing->Size(i));
    }
    node.filesTaken = true;
    Handed(node);
    return files;
}

// Only the listing goes; the node keeps its raw path and total, and a later request reads the
// folder again through Load.
void DriveBackend::Handed(Node& node)
{
    if (node.foldersTaken && node.filesTaken)
        node.listing.reset();
}

// Drops every node, so totals, kept errors and raw paths are all read anew, then lets the source
// release what it holds.
void DriveBackend::ForgetCache()
{
    nodes_.clear();
    ForgetSource();
}

}  // namespace velorin
