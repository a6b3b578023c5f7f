#pragma once
// What a rescan keeps of the disc it replaces. The old tree stays in place while the disc is
// read again: each entry written is looked for among the old rows of its folder (a folder or
// archive kept from the old tree), by name and kind, and where it is found the row keeps its
// number, so its name index entries stay as they are and only its other columns are written,
// if they changed at all. A folder's old rows are read when its first entry comes and let go
// once the folder is written; what was not found again is gone, with everything below it,
// and is deleted at the end, before the commit (see SqliteScanTransaction::Commit).
//
// Deleting only at the end matters: SQLite gives a new row the number after the highest in
// the table, so a row deleted earlier could lend its number to a new one, which the name
// index would then hold twice, once under the old disc's run of numbers and once under the new.

#include "base/Result.h"
#include "catalog/CatalogEntry.h"
#include "catalog/sqlite/Sqlite.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velorin {

class KeptRows {
public:
    // The disc's old tree below `root` (kept itself); no walk goes further than `bound` rows,
    // and one that would fails with `overrun` (the store's word for a damaged file).
    KeptRows(SqliteDatabase& db, qint64 root, qint64 bound, Error overrun);
    ~KeptRows();
    KeptRows(const KeptRows&) = delete;
    KeptRows& operator=(const KeptRows&) = delete;

    // The entry as a row: what is compared, and written where a kept row changed.
    struct Values {
        qint64 children = 0;
        qint64 size = 0;
        QByteArray raw;  // empty: none
        bool hasProblem = false;
        QByteArray problem;
        std::optional<qint64> modified;
        std::optional<qint64> members;
        QByteArray checksum;  // empty: none
        bool operator==(const Values&) const = default;
    };
    static Values Of(const CatalogEntry& entry);

    struct Match {
        qint64 id;
        bool same;  // its columns are the entry's already
    };
    // The old row of `parent` named `nameUtf8` of the same kind, taken for the entry; nothing
    // when the entry is new (or `parent` is).
    Result<std::optional<Match>> Take(qint64 parent, const QByteArray& nameUtf8, bool dir, const Values& values);

    // The old row of a file that is as it was (the same name, size and date, read without a
    // problem), with a checksum when `checksum` and a listing of its members when `archive`,
    // so that neither needs reading again: taken with everything below it; its number.
    Result<std::optional<qint64>> TakeUnchanged(qint64 parent, const QByteArray& nameUtf8, const Values& values,
                                                bool checksum, bool archive);

    // `folder` is written: what it held and was not taken is gone.
    Result<void> Written(qint64 folder);
    // The whole disc is written: every row not taken, in ascending order.
    Result<std::vector<qint64>> Gone();

private:
    struct OldRow {
        qint64 id;
        size_t nameAt;  // in OldFolder::names
        size_t nameSize;
        bool dir;
        bool taken = false;
        Values values;
    };
    // A folder's old rows, their names in one buffer and an order by name to look them up
    // in: a name and a hash node of its own per row were most of what reading them cost.
    struct OldFolder {
        std::string names;
        std::vector<OldRow> rows;
        std::vector<int> byName;  // rows by name, those of one name in the order read
        std::string_view NameOf(const OldRow& row) const { return {names.data() + row.nameAt, row.nameSize}; }
    };

    Result<OldFolder*> FolderOf(qint64 parent);
    OldRow* Find(OldFolder& folder, const QByteArray& nameUtf8, bool dir);
    void Took(const OldRow& row, bool withWhatIsBelow);
    // Every row below `id`, not `id` itself.
    Result<void> Below(qint64 id);

    SqliteDatabase& db_;
    qint64 bound_;
    Error overrun_;
    std::optional<SqliteStatement> children_;
    std::optional<SqliteStatement> below_;
    // Kept rows whose old rows below them are still to be settled.
    std::unordered_set<qint64> open_;
    std::unordered_map<qint64, std::unique_ptr<OldFolder>> read_;
    std::vector<qint64> gone_;
};

}  // namespace velorin
