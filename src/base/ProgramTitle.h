#pragma once
// The program's name and version as its windows, velorin-cli and the report show them.

#include "base/Version.h"

#include <QString>

namespace velorin {

// "1.0 RC1": what --version prints.
inline const QString kProgramVersion = QStringLiteral(VELORIN_VERSION VELORIN_RELEASE);
// "Velorin 1.0 RC1": the title of every window and message box.
inline const QString kProgramTitle = QStringLiteral("Velorin " VELORIN_VERSION VELORIN_RELEASE);
// "Velorin 1.0": the first line of a report.
inline const QString kReportTitle = QStringLiteral("Velorin " VELORIN_VERSION);

}  // namespace velorin
