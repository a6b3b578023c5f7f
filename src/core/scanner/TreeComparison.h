#pragma once
// Compares two trees by path below their roots: the first is held as a listing (a catalogued
// disc's rows, or a folder walked), the second streams past it entry by entry (a medium walked
// or another disc's rows). What is in both is compared by size, date and, where the first
// tree has a checksum, by the second's bytes, read then and only then. Nothing is written.
//
// The comparison borrows the progress value and the host; both must outlive it.

#include "catalog/CatalogEntry.h"
#include "catalog/CatalogStore.h"
#include "files/FileSystemObject.h"
#include "scanner/ScanHost.h"
#include "scanner/TreeDifference.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace velorin {

class ContentChecksum;
class ProgressValue;

class TreeComparison {
public:
    using Report = std::function<void(const TreeDifference&)>;

    TreeComparison(ProgressValue& progress, ScanHost& host, Report report);
    ~TreeComparison();
    TreeComparison(const TreeComparison&) = delete;
    TreeComparison& operator=(const TreeComparison&) = delete;

    // The first tree: the disc `label` of the catalogue, or the folder `root` of a medium
    // (without checksums). Either fails only when it cannot be read at all.
    Result<void> HoldDisc(CatalogStore& store, const QString& label);
    Result<void> HoldFolder(const Folder& root);

    // The second tree, compared as it comes; then whatever of the first tree it did not hold
    // is reported missing. False when the host asked to stop (nothing more is reported).
    // A medium's folders and files that cannot be read are reported, and the walk goes on.
    bool CompareDisc(CatalogStore& store, const QString& label, Result<void>* failure);
    bool CompareFolder(const Folder& root);

    // Whether anything was reported, and whether any of it was kUnreadable.
    bool Differs() const { return differs_; }
    bool Unreadable() const { return unreadable_; }

private:
    struct Facts {
        bool folder = false;
        qint64 size = 0;
        std::optional<qint64> modified;
        QByteArray checksum;
    };
    void Hold(const QString& path, const Facts& facts) { held_.insert(path, facts); }
    // One entry of the second tree; `file` when its bytes can be read for a checksum.
    void Compare(const QString& path, const Facts& facts, const File* file);
    void Emit(TreeDifference difference);
    void ReportMissing();
    // Walks the folder tree below `root`, handing each entry to `entry` by its path.
    bool Walk(const Folder& root, const std::function<void(const QString&, const Facts&, const File*)>& entry);
    bool Breathe();

    ProgressValue& progress_;
    ScanHost& host_;
    Report report_;
    QHash<QString, Facts> held_;
    std::unique_ptr<ContentChecksum> checksum_;
    bool differs_ = false;
    bool unreadable_ = false;
    bool stopped_ = false;
};

}  // namespace velorin
