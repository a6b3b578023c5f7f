// The desktop program: the catalogue, the dialogs and the main window, wired together.

#include "CatalogStore.h"
#include "CataloguePlace.h"
#include "FileSystemObject.h"
#include "MainCommands.h"
#include "Pictures.h"
#include "QtDialogs.h"
#include "SaveCommand.h"
#include "frmADD.h"
#include "frmAbout.h"
#include "frmMain.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velorin"));
    QApplication::setApplicationName(QStringLiteral("Velorin"));
    QApplication::setApplicationVersion(QStringLiteral("1.0 RC1"));
    QApplication::setDesktopFileName(QStringLiteral("org.velorin.velorin"));
    QApplication::setWindowIcon(velorin::pictures::ProgramIcon());

    velorin::CatalogStore store(velorin::DefaultCataloguePath());
    velorin::QtDialogs dialogs;
    velorin::frmMain window(store, dialogs);

    // Drives are looked up afresh each time the add-disc window lists them; images and
    // folders attached there stay attached for the rest of the session.
    velorin::FileSystemObject fileSystem;
    velorin::SaveCommand save(store, dialogs);
    velorin::MainCommands commands;
    commands.save = [&] { save.Run(window.CurrentVolume(), window.HasSelection(), &window); };
    const auto addDisc = [&](const QString& source) {
        velorin::ShowAddDisc(fileSystem, store, dialogs,
                             [&](const QString& label) { window.AppendVolumeNode(label); }, &window, source);
    };
    commands.addDisc = [addDisc] { addDisc(QString()); };
    commands.addSource = addDisc;
    commands.about = [&] { velorin::ShowAbout(&window); };
    commands.rescanDisc = [&](const QString& label) {
        return velorin::ShowRescanDisc(fileSystem, store, dialogs, label, &window);
    };
    window.SetCommands(std::move(commands));

    window.show();
    // `velorin FILE`, as the desktop's "Open with" runs it: the add window with FILE chosen,
    // once the main window is up.
    if (const QStringList args = QApplication::arguments(); args.size() > 1)
        QTimer::singleShot(0, &window, [&window, source = args.at(1)] { window.AddSource(source); });
    return app.exec();
}
