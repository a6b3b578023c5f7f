#pragma once
// A catalogue path as a user types it in a shell, turned into the catalogue's own form
// (LABEL\folder\folder). The window writes paths with "\" and shows a medium's own "\" in a
// name or label as "/", so either separator could be meant by a "/". One rule keeps every
// typed path to one meaning, whatever the catalogue holds:
//   - a path with a "\" is in the window's form: "\" separates and "/" is part of a name
//     ("A/B\Music" is folder Music of the disc labelled A/B, "A/B\" that disc's root);
//   - a path without one separates at "/" ("DATA/Music" is folder Music of disc DATA).
// Separators at the end are dropped, and so are doubled "/" ("DATA//Music/").

#include <QByteArray>

namespace velorin {

QByteArray CataloguePathOf(const QByteArray& typed);

// Whether `typed` is read with "/" as its separator.
bool SeparatesAtSlash(const QByteArray& typed);

}  // namespace velorin
