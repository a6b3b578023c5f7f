// Linked into every test program: its settings live in a folder of its own that goes with it,
// so that no test reads what the user or an earlier run left, and none writes the user's.

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace {

void KeepSettingsInATemporaryFolder()
{
    static QTemporaryDir folder;
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, folder.filePath(QStringLiteral("user")));
        QSettings::setPath(format, QSettings::SystemScope, folder.filePath(QStringLiteral("system")));
    }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(KeepSettingsInATemporaryFolder)
