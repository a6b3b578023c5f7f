#pragma once
// Where the programs look for the catalogue when none is named: both the desktop program and
// the command-line tool ask here, so that they find the same file.

#include <QString>

namespace velorin {

// The per-user folder the catalogue is kept in, $XDG_DATA_HOME/Velorin; the only folder the
// store may create.
QString CatalogueDataFolder();

// Beside the program only when a Velorin.db there is a regular file of the user running it (a
// portable copy), else Velorin.db in CatalogueDataFolder(). Creates nothing.
QString DefaultCataloguePath();

}  // namespace velorin
