#pragma once
// The three rules that tie rows together through catalogue paths ("DATA\Music\Live").
// Pure text functions: no database, no file system.

#include <QString>

namespace velorin {

// The Parent of an entry held by the folder at `folderPath` ("D:\" or "D:\Music\Live").
QString CatalogParentPath(const QString& label, const QString& folderPath);

// The label at the head of a catalogue path: everything before the first "\".
QString VolumeOfPath(const QString& path);

// An entry's Parent without the leading label, as the report prints it ("\" for the root).
QString RelativeParentPath(const QString& label, const QString& parent);

// Why a label typed by a user cannot name a disc; empty when it can. A catalogue path joins a
// label to its folders with "\", so a label holding one would read as another disc's folder.
// A medium's own label is not refused: its "\" is shown as "/", as in names.
QString TypedLabelRefusal(const QString& label);

}  // namespace velorin
