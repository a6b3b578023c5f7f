// The desktop program: the catalogue, the dialogs and the main window, wired together.

#include "catalog/CatalogStore.h"
#include "catalog/CatalogPlace.h"
#include "files/FileSystemObject.h"
#include "windows/MainCommands.h"
#include "windows/VerifyWindow.h"
#include "Pictures.h"
#include "base/ProgramTitle.h"
#include "windows/QtDialogs.h"
#include "windows/SaveCommand.h"
#include "windows/Translations.h"
#include "windows/frmADD.h"
#include "windows/frmAbout.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

const char* const kHelp =
    "Usage: velorin [OPTION]...\n"
    "\n"
    "Keeps a catalogue of the contents of CD and DVD discs, disc images and folders, in a\n"
    "window. velorin-cli does the same from the command line.\n"
    "\n"
    "  -h, --help     this text\n"
    "  -V, --version  the program's version\n";

// --help and --version are answered before anything asks for a display, so that they work
// over ssh, in a script or on a console.
bool AnsweredWithoutWindow(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "-V") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::printf("velorin %s\n", velorin::kProgramTitle.toUtf8().constData());
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (AnsweredWithoutWindow(argc, argv))
        return std::fflush(stdout) == 0 ? 0 : 1;
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velorin"));
    QApplication::setApplicationName(QStringLiteral("Velorin"));
    QApplication::setApplicationVersion(velorin::kProgramVersion);
    QApplication::setDesktopFileName(QStringLiteral("org.velorin.velorin"));
    QApplication::setWindowIcon(velorin::pictures::ProgramIcon());
    // Before any window is made: texts are translated when a window sets them.
    const velorin::Translations translations(QLocale::system());

    // VELORIN_DB names the catalogue for both programs: a file, or a server a team shares.
    const QString named = qEnvironmentVariable("VELORIN_DB");
    const auto catalogue = velorin::CatalogStoreAt(named.isEmpty() ? velorin::DefaultCataloguePath() : named);
    velorin::CatalogStore& store = *catalogue;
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
    commands.verifyDisc = [&](const QString& label) { velorin::ShowVerifyDisc(fileSystem, store, label, &window); };
    window.SetCommands(std::move(commands));

    window.show();
    // `velorin FILE`, as the desktop's "Open with" runs it: the add window with FILE chosen,
    // once the main window is up.
    if (const QStringList args = QApplication::arguments(); args.size() > 1)
        QTimer::singleShot(0, &window, [&window, source = args.at(1)] { window.AddSource(source); });
    return app.exec();
}
