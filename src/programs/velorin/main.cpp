// The desktop program: the catalogue, the dialogs and the main window, wired together.

#include "base/ProgramTitle.h"
#include "catalog/CatalogStore.h"
#include "catalog/CataloguePlace.h"
#include "files/FileSystemObject.h"
#include "Pictures.h"
#include "windows/frmAbout.h"
#include "windows/frmADD.h"
#include "windows/frmMain.h"
#include "windows/MainCommands.h"
#include "windows/QtDialogs.h"
#include "windows/SaveCommand.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velorin"));
    QApplication::setApplicationName(QStringLiteral("Velorin"));
    QApplication::setApplicationVersion(velorin::kProgramVersion);
    QApplication::setDesktopFileName(QStringLiteral("org.velorin.Velorin"));
    QApplication::setWindowIcon(velorin::pictures::ProgramIcon());

    const auto catalogue = velorin::CatalogStoreAt(velorin::DefaultCataloguePath());
    velorin::CatalogStore& store = *catalogue;
    velorin::QtDialogs dialogs;
    velorin::frmMain window(store, dialogs);

    // Drives are looked up afresh each time the add-disc window lists them; images and
    // folders attached there stay attached for the rest of the session.
    velorin::FileSystemObject fileSystem;
    velorin::SaveCommand save(store, dialogs);
    velorin::MainCommands commands;
    commands.save = [&] { save.Run(window.CurrentVolume(), window.HasSelection(), &window); };
    commands.addDisc = [&] {
        velorin::ShowAddDisc(fileSystem, store, dialogs,
                             [&](const QString& label) { window.AppendVolumeNode(label); }, &window);
    };
    commands.about = [&] { velorin::ShowAbout(&window); };
    commands.rescanDisc = [&](const QString& label) {
        return velorin::ShowRescanDisc(fileSystem, store, dialogs, label, &window);
    };
    window.SetCommands(std::move(commands));

    window.show();
    return app.exec();
}
