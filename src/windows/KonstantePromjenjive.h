#pragma once
// The program's only globals: the disc and the file of the export under way. The Save command
// sets them just before the export window opens; the export window reads them. Both start
// empty and keep their last values after an export.

#include <QString>

namespace velorin::KonstantePromjenjive {

inline QString ExportVolume;  // label of the disc whose report is written
inline QString ExportFile;    // path of the report, exactly as the Save As dialog gave it

}  // namespace velorin::KonstantePromjenjive
