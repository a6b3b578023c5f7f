#pragma once
// The program's name and version as its windows and the command-line tool show them.

#include <QString>

namespace velorin {

inline const QString kProgramTitle = QStringLiteral("Velorin 1.0 RC1");

}  // namespace velorin
