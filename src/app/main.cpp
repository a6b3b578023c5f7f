// The desktop program: the catalogue, the dialogs and the main window, wired together.

#include "CatalogStore.h"
#include "MainCommands.h"
#include "Pictures.h"
#include "QtDialogs.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velorin"));
    QApplication::setApplicationName(QStringLiteral("Velorin"));
    QApplication::setApplicationVersion(QStringLiteral("1.0 RC1"));
    QApplication::setDesktopFileName(QStringLiteral("velorin"));
    QApplication::setWindowIcon(velorin::pictures::ProgramIcon());

    velorin::CatalogStore store(velorin::CatalogStore::DefaultPath());
    velorin::QtDialogs dialogs;
    velorin::frmMain window(store, dialogs);

    // The menu commands. Each is wired here as its window lands: `save` runs the Save command
    // (which ends by showing frmSave), `addDisc` shows frmADD modally (it appends a new disc
    // through window.AppendVolumeNode), `about` shows frmAbout modally. Until then a command
    // does nothing.
    velorin::MainCommands commands;
    window.SetCommands(std::move(commands));

    window.show();
    return app.exec();
}
