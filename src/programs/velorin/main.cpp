// The desktop program: the dialogs and the session (the catalogue and the main window), wired
// together.

#include "Pictures.h"
#include "base/ProgramTitle.h"
#include "windows/MainSession.h"
#include "windows/QtDialogs.h"
#include "windows/Translations.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

const char* const kHelp =
    "Usage: velorin [--db CATALOGUE] [FILE]\n"
    "\n"
    "Keeps a catalogue of the contents of CD and DVD discs, disc images and folders, in a\n"
    "window. velorin-cli does the same from the command line. A FILE (a disc image or a\n"
    "folder) opens the add window with it chosen.\n"
    "\n"
    "      --db CATALOGUE  the catalogue file, or one on a PostgreSQL server named by a libpq\n"
    "                      URI (postgresql://...) or service=NAME (default: what VELORIN_DB\n"
    "                      names, else the one File > Open Catalogue opened last, else the\n"
    "                      catalogue file in the user's data folder)\n"
    "  -h, --help          this text\n"
    "  -V, --version       the program's version\n";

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

struct Arguments {
    QString catalogue;  // --db, else VELORIN_DB; empty when neither names one
    QString source;     // a disc image or folder to add
};

Arguments Read(QStringList args)
{
    Arguments read;
    read.catalogue = qEnvironmentVariable("VELORIN_DB");
    args.removeFirst();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--")) {
            read.source = args.value(i + 1);
            break;
        }
        if (arg == QLatin1String("--db") && i + 1 < args.size())
            read.catalogue = args[++i];
        else if (arg.startsWith(QLatin1String("--db=")))
            read.catalogue = arg.mid(5);
        else if (read.source.isEmpty())
            read.source = arg;
    }
    return read;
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

    // --db, else VELORIN_DB (for both programs: a file, or a server a team shares), else the
    // catalogue opened last.
    const Arguments args = Read(QApplication::arguments());
    velorin::QtDialogs dialogs;
    velorin::MainSession session(velorin::MainSession::StartLocation(args.catalogue), dialogs);
    session.Window().show();
    // `velorin FILE`, as the desktop's "Open with" runs it: the add window with FILE chosen,
    // once the main window is up.
    if (!args.source.isEmpty())
        QTimer::singleShot(0, &session.Window(), [&session, source = args.source] { session.Window().AddSource(source); });
    return app.exec();
}
