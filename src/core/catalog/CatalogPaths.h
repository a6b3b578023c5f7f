#pragma once
// The rules that tie rows together through catalogue paths ("DATA\Music\Live").
// Pure text functions: no database, no file system.

#include <QString>

namespace velorin {

// The Parent of an entry held by the folder at `folderPath` ("D:\" or "D:\Music\Live").
QString CatalogParentPath(const QString& label, const QString& folderPath);

// The label at the head of a catalogue path: everything before the first "\".
QString VolumeOfPath(const QString& path);

// An entry's Parent without the leading label, as the report prints it ("\" for the root).
QString RelativeParentPath(const QString& label, const QString& parent);

}  // namespace velorin
