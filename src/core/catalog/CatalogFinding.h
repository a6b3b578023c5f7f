#pragma once
// One thing wrong in a catalogue file, as CatalogStore::CheckIntegrity finds it: rows that
// disagree with each other, or SQLite's own complaint about the file.

#include <QString>
#include <QtGlobal>

namespace velorin {

struct CatalogFinding {
    enum class Kind {
        kFile,         // SQLite's integrity check: pages, indexes, constraints
        kOrphan,       // an entry whose folder is missing or is a file; a root no disc names
        kUnreachable,  // an entry in a folder, but not below any disc's root by the walk
        kDisc,         // a disc whose root is wrong or whose stored totals disagree with its rows
        kFolder,       // a folder whose stored sub-folders or size disagree with its contents
    };
    Kind kind;
    qint64 entry = 0;  // the entry concerned; 0 for a disc or the file as a whole
    QString label;     // the disc concerned, when there is one
    QString text;      // what is wrong, for the user (names as stored: show them printable)
};

}  // namespace velorin
