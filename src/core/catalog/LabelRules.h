#pragma once
// What may be a disc's label. Pure text functions: no database, no file system.

#include <QString>

namespace velorin {

// Why a label typed by a user cannot name a disc; empty when it can. A catalogue path joins a
// label to its folders with "\", so a label holding one would read as another disc's folder.
// A medium's own label is not refused: its "\" is shown as "/", as in names.
QString TypedLabelRefusal(const QString& label);

}  // namespace velorin
