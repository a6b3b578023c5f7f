// velorin-cli: the catalogue, the disc scanner and the report writer without windows.

#include "catalog/CatalogCopy.h"
#include "catalog/CatalogPaths.h"
#include "catalog/CatalogStore.h"
#include "catalog/CatalogPlace.h"
#include "files/CdImage.h"
#include "CommandLine.h"
#include "DateBound.h"
#include "scanner/DiscScanner.h"
#include "files/FileSystemObject.h"
#include "catalog/LabelRules.h"
#include "catalog/NameOrder.h"
#include "base/ProgramTitle.h"
#include "scanner/ScanHost.h"
#include "SizeText.h"
#include "catalog/TextForms.h"
#include "files/TextStream.h"
#include "TerminalProgress.h"
#include "TypedPath.h"
#include "report/WriteReport.h"
#include "scanner/TreeComparison.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

using namespace velorin;

namespace {

// These values are the statuses the help texts document. 3 means a scan that went in with
// unreadable parts, and for verify and diff it means something could not be read.
enum Exit : int { kOk = 0, kFailed = 1, kUsage = 2, kAddedWithUnreadable = 3 };

// Printed by --help when no command is named. Dispatch shows a command's own text instead when
// --help follows a known command.
const char* const kToolHelp =
    "Usage: velorin-cli [--db FILE] COMMAND [ARGS]\n"
    "\n"
    "Keeps the Velorin catalogue of discs, disc images and folders.\n"
    "\n"
    "Commands:\n"
    "  add SOURCE [--label LABEL]  catalogue an ISO image, a folder or a drive (D:)\n"
    "  dupes [--by RULE]           list files that are the same, largest waste first\n"
    "  verify LABEL [SOURCE]       read a disc again and say what differs from the catalogue\n"
    "  diff A B                    compare two discs or folders by path\n"
    "  discs [--json]              list the catalogued discs with entries, bytes and date added\n"
    "  ls PATH [--json]            list one folder of the catalogue (DATA, DATA/Music, DATA\\Music)\n"
    "  export LABEL FILE           write one disc's text report (FILE - for standard output)\n"
    "  check                       look for rows of the catalogue that disagree with each other\n"
    "  find PATTERN...             find files and folders by name on every disc\n"
    "  rename OLD NEW              give the disc OLD the label NEW\n"
    "  rm LABEL... [--yes]         delete discs and their entries from the catalogue\n"
    "  rescan LABEL SOURCE         put a new scan of SOURCE in place of the disc's entries\n"
    "  info LABEL... [--json]      show what the catalogue knows of discs\n"
    "  note LABEL TEXT             set a disc's note (an empty TEXT clears it)\n"
    "  copy --to | --from OTHER    copy the whole catalogue into an empty one, or OTHER into it\n"
    "\n"
    "Options:\n"
    "      --db FILE    the catalogue file, or one on a PostgreSQL server named by a libpq URI\n"
    "                   (postgresql://...) or service=NAME (default: what VELORIN_DB names, else\n"
    "                   the one the desktop program uses); a file's folder must exist\n"
    "  -h, --help       this text; COMMAND --help for one command\n"
    "  -V, --version    the program's version\n"
    "      --           ends the options: what follows is an argument even when it starts\n"
    "                   with -, in any command (velorin-cli ls -- --OLD)\n"
    "Options may come before or after the command's words; a value follows its option as the\n"
    "next argument or after = (--db FILE, --db=FILE, -l LABEL, -lLABEL). A LABEL of - in rm\n"
    "and info reads the labels from standard input.\n"
    "\n"
    "Exit status: 0 success, 1 refused or failed (check: problems found; find: nothing\n"
    "found), 2 wrong usage, 3 added, with folders or files that could not be read (verify:\n"
    "something could not be read).\n";

// Each command text below is printed for COMMAND --help. The options the parser accepts come only
// from that command's entry in Commands(), not from these texts.
const char* const kAddHelp =
    "Usage: velorin-cli [--db FILE] add SOURCE [--label LABEL] [--checksums] [--archives]\n"
    "\n"
    "Catalogues SOURCE: an ISO 9660 image, a folder, or an optical drive given by its\n"
    "letter (D: for the first). A disc whose label is already catalogued is refused.\n"
    "An image or a drive is known by its own volume label, a folder by its own name, unless\n"
    "--label gives another (so that two discs both labelled ISOIMAGE can be kept apart).\n"
    "An audio CD is known by its CD-Text title; without one, an image by its file's name\n"
    "(album.cue: album), and a disc in a drive needs --label.\n"
    "A LABEL may not be empty or contain \\; a \\ in a medium's own label is shown as /.\n"
    "Nothing of the disc is kept unless the whole scan succeeds.\n"
    "A folder deeper down that cannot be read is kept, empty and marked (ls shows why), the\n"
    "rest of the disc is added, and the exit status is 3.\n"
    "With --checksums every file is read and the XXH3-128 of its bytes kept (as xxhsum -H2\n"
    "shows it), for dupes --by checksum and verify; a file that cannot be read is kept,\n"
    "marked with where it failed, and the exit status is 3.\n"
    "\n"
    "With --archives, the members of the zip, 7z, tar (.tar.gz, .tgz, .tar.bz2, .tar.xz,\n"
    "tar.zst), rar, cab, cpio and ISO files on the disc are listed below each archive, which\n"
    "ls then opens like a folder; an archive that could not be listed is kept with why.\n"
    "\n"
    "  -l, --label LABEL  the disc's label\n"
    "  -c, --checksums    read every file and keep its checksum\n"
    "  -a, --archives     list what the archives on the disc hold\n";

const char* const kDiscsHelp =
    "Usage: velorin-cli [--db FILE] discs [--json | --labels [--null]]\n"
    "\n"
    "Lists every catalogued disc: the number of its entries, its bytes, when it was added\n"
    "(UTC) and its label.\n"
    "\n"
    "  -j, --json    the discs as a JSON array\n"
    "      --labels  only the labels, one a line (for shell completion and scripts)\n"
    "  -0, --null    only the labels, exactly, each ended by a NUL byte (for xargs -0)\n";

const char* const kLsHelp =
    "Usage: velorin-cli [--db FILE] ls PATH [--json | --null] [--folders | --files]\n"
    "\n"
    "Lists the entries of one catalogue path, folders first, as the main window does.\n"
    "PATH is a disc's label (DATA) or a label followed by folders joined by / or by \\\n"
    "(DATA/Music, DATA\\Music); a separator at the end is allowed (DATA/Music/).\n"
    "A PATH that holds a \\ is read as the window writes it, where \\ separates and / belongs\n"
    "to a name: a medium's own \\ in a label or name is shown as /, so the disc labelled A/B\n"
    "is A/B\\ and its folder Music is A/B\\Music, while A/B is folder B of the disc A.\n"
    "For a disc without a label, the root is \"\" and folders start with / or \\ (/Music).\n"
    "A folder that could not be read when its disc was added is marked \"[not read: WHY]\".\n"
    "Each line: the type, a folder's sub-folders, the size in bytes, when the entry was last\n"
    "changed (local time; blank when the medium does not say) and the name.\n"
    "\n"
    "  -j, --json     the entries as a JSON array; \"modified\" is ISO 8601 with the offset\n"
    "                 from UTC (2009-05-01T14:00:00+02:00), null when unknown\n"
    "  -0, --null     only the names, exactly, each ended by a NUL byte (for xargs -0)\n"
    "      --folders  only folders\n"
    "      --files    only files\n";

const char* const kExportHelp =
    "Usage: velorin-cli [--db FILE] export LABEL FILE\n"
    "\n"
    "Writes the text report of the disc LABEL to FILE (replaced only once it is complete),\n"
    "or to standard output when FILE is -, written as it goes. The report is the one\n"
    "File > Save writes. A symbolic link at FILE is followed only where the system would\n"
    "follow it (not another user's link in a folder that everyone may write to), and the\n"
    "catalogue itself is never replaced. Interrupted, it leaves no temporary file behind.\n";

const char* const kCheckHelp =
    "Usage: velorin-cli [--db FILE] check\n"
    "\n"
    "Checks the catalogue: SQLite's own integrity check, entries that are below no disc\n"
    "(their folder is missing or a file, or no walk from a disc's root reaches them), discs\n"
    "whose stored entries, bytes or unreadable folders disagree with their rows, and folders\n"
    "whose stored sub-folders or size disagree with their contents. Changes nothing.\n"
    "Each problem is one line on standard output; then, for a catalogue file, how much of\n"
    "it is free (room that removed discs left, which the next add fills).\n"
    "\n"
    "Exit status: 0 no problems, 1 problems found (or the catalogue could not be read).\n";

const char* const kFindHelp =
    "Usage: velorin-cli [--db FILE] find PATTERN... [--disc LABEL] [--files | --folders]\n"
    "                   [--min-size SIZE] [--max-size SIZE] [--newer DATE] [--older DATE]\n"
    "                   [--sort name|date|size] [--limit N] [--no-archives] [--json | --null]\n"
    "                   [--exact-accents]\n"
    "\n"
    "Finds the files and folders whose names match every PATTERN. A pattern matches anywhere\n"
    "in a name, without regard to case or accents (m\u00fcnchen finds M\u00dcNCHEN 2024.jpg, and so does\n"
    "munchen); with * or ? it is a\n"
    "glob over the whole name (*.iso, IMG_????.JPG). Every other character stands for\n"
    "itself, % and _ included. A PATTERN with spaces is several patterns.\n"
    "One result a line: its path as the window shows it (LABEL\\folder\\name), its type, its\n"
    "size and when it was last changed (local time, blank when unknown), separated by tabs,\n"
    "by disc and then by path; a member of an archive (added with --archives) has a fifth\n"
    "field, [in archive].\n"
    "\n"
    "  -d, --disc LABEL   only the disc LABEL\n"
    "      --files        only files\n"
    "      --folders      only folders\n"
    "      --min-size SIZE  at least SIZE bytes: 700M, 4.7G, 1.5GiB (k, M, G, T: powers of\n"
    "                     1000, as info and the windows print sizes; Ki, Mi, Gi, Ti: of 1024)\n"
    "      --max-size SIZE  at most SIZE bytes\n"
    "      --newer DATE   changed at or after the start of DATE: 2009, 2009-05, 2009-05-01 or\n"
    "                     2009-05-01T12:00, in local time (--newer 2009: in 2009 or later)\n"
    "      --older DATE   changed before the start of DATE (--older 2010: before 2010).\n"
    "                     An entry whose date is unknown passes neither\n"
    "      --sort ORDER   name (A to Z), date (oldest first, unknown dates last) or size\n"
    "                     (smallest first); the same ones by path after that. Without it,\n"
    "                     by disc and then by path\n"
    "  -l, --limit N      at most N results, 0 for all; when more match, the first N by\n"
    "                     disc and path are shown and standard error says so. Without it,\n"
    "                     every result goes to a pipe or\n"
    "                     a file, and at most 1000 to a terminal, which is told when there\n"
    "                     were more\n"
    "      --no-archives  leave out the members of archives\n"
    "  -j, --json         the results as a JSON object; \"modified\" is ISO 8601 with the\n"
    "                     offset from UTC, null when unknown; \"in_archive\": a member of an\n"
    "                     archive\n"
    "  -0, --null         only the paths, exactly, each ended by a NUL byte (for xargs -0)\n"
    "      --exact-accents  accents count: munchen does not find M\u00dcNCHEN\n"
    "\n"
    "Exit status: 0 something found, 1 nothing found (or the catalogue could not be read),\n"
    "2 wrong usage.\n";
const char* const kDupesHelp =
    "Usage: velorin-cli [--db FILE] dupes [--by name-size | --by checksum] [--disc LABEL]\n"
    "                   [--min-size SIZE] [--json]\n"
    "\n"
    "Lists groups of files that are the same, the group that wastes the most bytes (the\n"
    "size of all its files but one) first. A group says what it wastes, how many files of\n"
    "what size it holds, then each file's path (LABEL\\folder\\name), one a line; a blank\n"
    "line ends it. Files inside archives are left out.\n"
    "\n"
    "  -b, --by RULE      name-size (the default): the same name and size; checksum: the\n"
    "                     same checksum, for files added with --checksums\n"
    "  -d, --disc LABEL   only files of the disc LABEL\n"
    "      --min-size SIZE  only files of at least SIZE bytes (as find reads it)\n"
    "  -j, --json         the groups as a JSON array\n"
    "\n"
    "Exit status: 0 duplicates found, 1 none (or the catalogue could not be read), 2 wrong\n"
    "usage.\n";
const char* const kVerifyHelp =
    "Usage: velorin-cli [--db FILE] verify LABEL [SOURCE] [--json]\n"
    "\n"
    "Reads the disc LABEL again, from the drive, image or folder it was added from or from\n"
    "SOURCE, and says what differs from the catalogue, one line each:\n"
    "  missing: PATH             in the catalogue, not on the disc\n"
    "  new: PATH                 on the disc, not in the catalogue\n"
    "  size changed: PATH (OLD -> NEW bytes)\n"
    "  date changed: PATH (OLD -> NEW, UTC)\n"
    "  checksum changed: PATH    other bytes (for files added with --checksums)\n"
    "  unreadable: PATH (at byte N: WHY)\n"
    "A file that has a checksum is read whole; a bad block is tried a few times, then the\n"
    "file is reported and the rest read. A folder's PATH ends with \\. The catalogue is\n"
    "never changed.\n"
    "\n"
    "  -j, --json  the differences as a JSON array\n"
    "\n"
    "Exit status: 0 the same, 1 something differs (or the disc could not be read at all),\n"
    "2 wrong usage, 3 something could not be read.\n";
const char* const kDiffHelp =
    "Usage: velorin-cli [--db FILE] diff A B [--json]\n"
    "\n"
    "Compares A and B, each a folder on this machine (walked, not added) or the label of a\n"
    "catalogued disc, by path below their roots: one line for what is only in A, only in B,\n"
    "or of another size, date or checksum (where the disc has checksums, the folder's file is\n"
    "read). An A or B that names an existing folder is that folder. Is this folder backed\n"
    "up? velorin-cli diff FOLDER LABEL.\n"
    "\n"
    "  -j, --json  the differences as a JSON array\n"
    "\n"
    "Exit status: 0 the same, 1 they differ (or one could not be read), 2 wrong usage,\n"
    "3 something could not be read.\n";
const char* const kRenameHelp =
    "Usage: velorin-cli [--db FILE] rename OLD NEW\n"
    "\n"
    "Gives the disc labelled OLD the label NEW. NEW may not be empty, contain \\, or be\n"
    "another disc's label. Only the disc's label changes; its entries stay as they are.\n";

const char* const kRmHelp =
    "Usage: velorin-cli [--db FILE] rm LABEL... [--yes]\n"
    "\n"
    "Deletes each disc LABEL and all its entries from the catalogue, each in one step. Asks\n"
    "first on a terminal; without a terminal (a script, a pipe) it refuses unless --yes is\n"
    "given. A disc that is not in the catalogue is said, the others are still deleted, and\n"
    "the exit status is 1.\n"
    "A LABEL of - reads the labels from standard input, one a line (each ended by a NUL byte\n"
    "with --null); as the input is then taken, that needs --yes.\n"
    "\n"
    "  -y, --yes   delete without asking\n"
    "  -0, --null  labels from standard input end with a NUL byte, not a line end\n";

const char* const kRescanHelp =
    "Usage: velorin-cli [--db FILE] rescan LABEL SOURCE [--label NEW] [--checksums] [--archives]\n"
    "\n"
    "Scans SOURCE (an ISO 9660 image, a folder, or a drive such as D:) again and puts the\n"
    "new entries in place of those of the disc LABEL, in one step: if the scan fails or is\n"
    "interrupted, the disc stays as it was. The disc keeps its label, when it was added and\n"
    "its note, unless --label gives it a new label. A file of the same name, size and date\n"
    "as before keeps its checksum and what its archive holds without being read again.\n"
    "\n"
    "  -l, --label NEW    the disc's new label\n"
    "  -c, --checksums    read every file and keep its checksum (see add --help)\n"
    "  -a, --archives     list what the archives on the disc hold (as add --archives)\n";

const char* const kInfoHelp =
    "Usage: velorin-cli [--db FILE] info LABEL... [--json]\n"
    "\n"
    "Shows what the catalogue knows of each disc LABEL: when it was added (UTC), what it was\n"
    "read from, the medium's own identifiers, its entries, its size, the folders that could\n"
    "not be read, the oldest and the newest date of its entries (local time; blank when the\n"
    "medium gives none) and its note. Several discs are shown one after the other, a blank line\n"
    "between them; a disc that is not in the catalogue is said, and the exit status is 1.\n"
    "A LABEL of - reads the labels from standard input, one a line (each ended by a NUL byte\n"
    "with --null).\n"
    "\n"
    "  -j, --json  the disc as a JSON object; an array of them for several LABELs or -;\n"
    "              \"oldest\" and \"newest\" are ISO 8601 with the offset, null when unknown\n"
    "  -0, --null  labels from standard input end with a NUL byte, not a line end\n";

const char* const kCopyHelp =
    "Usage: velorin-cli [--db FILE] copy (--to TARGET | --from SOURCE)\n"
    "\n"
    "Copies a whole catalogue into another: with --to, the catalogue that --db names (or the\n"
    "default one) into TARGET; with --from, SOURCE into it. Either may be a file or a\n"
    "catalogue on a PostgreSQL server (postgresql://... or service=NAME), so a catalogue moves\n"
    "from a file to a server, back, or from one file or server to another. Every disc goes\n"
    "with its label, note, when it was added and what it was read from, and every entry with\n"
    "its date, checksum, marks and the members of archives.\n"
    "The target must be new or empty (it is made when missing). It is written in one\n"
    "transaction and the copy is checked before it is kept: the same discs, as many entries\n"
    "on each, and the target's own check (as check runs it). A copy that fails or does not\n"
    "check out leaves nothing in the target. One line says what was copied; on a terminal,\n"
    "standard error shows how far it has got.\n"
    "\n"
    "  -t, --to TARGET    the catalogue to copy into\n"
    "  -f, --from SOURCE  the catalogue to copy from\n"
    "\n"
    "Exit status: 0 copied, 1 refused (a target that holds discs) or failed, 2 wrong usage.\n";

const char* const kNoteHelp =
    "Usage: velorin-cli [--db FILE] note LABEL TEXT\n"
    "\n"
    "Sets the note of the disc LABEL to TEXT (\"\" clears it). info shows it.\n";

// One buffered stream on stdout, made on first use and kept for the run. Because it buffers, Fail,
// Usage and the prompts flush it before writing to standard error.
QTextStream& Out()
{
    static QTextStream out(stdout);
    return out;
}

// Err's writes end with Qt::endl, which flushes, so messages appear when written.
QTextStream& Err()
{
    static QTextStream err(stderr);
    return err;
}

int Fail(const QString& message)
{
    // Flushing first keeps order on a shared terminal: what the command printed so far appears
    // before the failure line.
    Out().flush();
    Err() << "velorin-cli: " << PrintableText(message) << Qt::endl;
    // Returning the status lets handlers write "return Fail(...)" and exit with 1.
    return kFailed;
}

// A usage error is one line, and where to read more: the whole help would bury it.
int Usage(const QString& message, const QString& command = QString())
{
    // The same flush as in Fail, for the same ordering reason.
    Out().flush();
    // With a command the hint names its own help ("Try 'velorin-cli ls --help'"), and without one
    // the tool's.
    Err() << "velorin-cli: " << PrintableText(message) << "\nTry 'velorin-cli "
          << (command.isEmpty() ? QString() : PrintableText(command) + QLatin1Char(' ')) << "--help' for more information."
          << Qt::endl;
    return kUsage;
}

// Whether standard output is a terminal, asked once: it decides how much find shows, and
// whether names go out exactly or made harmless to look at.
bool OutputIsTerminal()
{
    // The function-local static asks isatty once, and every later call returns that answer.
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal;
}

// A name for another program (--null): exactly as catalogued, so that it can be given back;
// on a terminal made harmless like every other text.
QString ExactText(const QString& text)
{
    // Terminal readers get the same harmless form as everywhere else; pipes and files get the
    // bytes as catalogued, so xargs -0 receives real names.
    return OutputIsTerminal() ? PrintableText(text) : text;
}

// JSON as the commands print it. QJsonDocument escapes only what JSON requires (below
// U+0020, so that those left raw are its own line breaks); the other characters that act on a
// terminal (DEL, C1 controls, bidirectional overrides, line separators) are escaped too, so
// that a name shows only as text wherever it is printed.
QString JsonText(const QJsonDocument& document)
{
    // Indented output is used as is, apart from the extra escapes below.
    const QString json = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    // Only code units from 0x7f up are checked, since QJsonDocument has already escaped everything
    // below 0x20. The acting set comes from IsActingCharacter.
    const auto acting = [](QChar c) { return c.unicode() >= 0x7f && IsActingCharacter(c.unicode()); };
    // The common case, with nothing to escape, returns the document without copying it character
    // by character.
    if (std::none_of(json.begin(), json.end(), acting))
        return json;
    QString escaped;
    escaped.reserve(json.size() + 16);
    for (const QChar c : json) {
        if (acting(c))
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

QString Quoted(const QString& label)
{
    // Labels are quoted and made printable, so a label with spaces, an empty label or control
    // characters still reads unambiguously in messages.
    return QLatin1Char('"') + PrintableText(label) + QLatin1Char('"');
}

// Reading commands say so when there is no catalogue at all, rather than list nothing silently.
Result<void> OpenForReading(CatalogStore& store)
{
    // Only a failed open is an error. A missing catalogue or a store warning is reported on
    // standard error, and the command still runs against what is there.
    if (auto opened = store.Open(); !opened)
        return opened;
    if (!store.Exists())
        Err() << "velorin-cli: no catalogue at " << PrintableText(QDir::toNativeSeparators(store.FilePath())) << " yet"
              << Qt::endl;
    if (const QString warning = store.Warning(); !warning.isEmpty())
        Err() << "velorin-cli: the catalogue " << PrintableText(QDir::toNativeSeparators(store.FilePath())) << ": "
              << PrintableText(warning) << Qt::endl;
    return {};
}

// A catalogue that is named: a server, or a file in a folder that exists. A mistyped folder
// would otherwise read as an empty catalogue, or only fail once a scan is over.
Result<QString> NamedCatalogue(const QString& named)
{
    // Server locations skip the folder test, since they are not paths. For "/no/such/dir/cat.db"
    // the folder "/no/such/dir" is missing, so the error comes before any scan.
    if (!IsServerLocation(named) && !QFileInfo(QFileInfo(named).absolutePath()).isDir())
        return Error{QStringLiteral("Cannot open the catalogue %1: the folder does not exist")
                         .arg(Quoted(QDir::toNativeSeparators(named))),
                     ErrorKind::kNotFound};
    return named;
}

// The scanner's problems go to standard error, in the words the add window uses, with what
// failed underneath; the terminal bar counts the file rows.
class CliHost : public ScanHost {
public:
    // The host keeps a reference to the progress bar, so the bar must outlive it; Add and Rescan
    // declare the bar first.
    explicit CliHost(TerminalProgress& progress) : progress_(progress) {}

    void Problem(ScanProblem problem, const QString& reason) override
    {
        // Ending the bar's line first puts the message on a line of its own, not after the
        // half-drawn bar.
        progress_.Finish();
        Err() << "velorin-cli: ";
        switch (problem) {
        case ScanProblem::kNoSuchDrive: Err() << "This drive doesn't exist!"; break;
        case ScanProblem::kNoDisc: Err() << "CD/DVD Disc is not in drive!"; break;
        case ScanProblem::kDamaged:
        // Damaged-disc and unknown-disc problems have no fixed sentence: the reason is the whole
        // message, so the case ends here without the parenthesised reason.
        case ScanProblem::kNoSuchDisc: Err() << PrintableText(reason) << Qt::endl; return;
        case ScanProblem::kFolderNotRead:
        case ScanProblem::kWriteFailed: Err() << "Error writing to base!"; break;
        case ScanProblem::kDuplicate: Err() << "This CD/DVD already exist!"; break;
        }
        // The fixed sentences get the reason in parentheses, for example "Error writing to base!
        // (disk full)", and get nothing when the reason is empty.
        if (!reason.isEmpty())
            Err() << " (" << PrintableText(reason) << ')';
        Err() << Qt::endl;
    }
    // Each call counts one entry on the bar, which is how a scan's file rows reach the entry count
    // and rate.
    void ProcessEvents() override { progress_.Count(); }

private:
    TerminalProgress& progress_;
};

bool IsDriveLetter(const QString& source)
{
    // Accepts a letter alone, a letter with ':' or a letter with ":\": "e", "E:" and "E:\" match,
    // while "E\" and "EF:" do not.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z](:\\\\?)?$"));
    return drive.match(source).hasMatch();
}

// The drive root to scan for `source`: a drive letter as given ("e", "E:" or "E:\\"), or the
// root of the disc image or folder it names, attached as a drive; a folder under `folderLabel`.
Result<QString> SourceRoot(FileSystemObject& fileSystem, const QString& source, const QString& folderLabel)
{
    // A drive letter counts as a drive only when no file or folder of that name exists in the
    // working directory. "e" becomes "E:\" unless a folder "e" is there, which is then scanned as
    // a folder.
    if (IsDriveLetter(source) && !QFileInfo::exists(source))
        return source.left(1).toUpper() + QStringLiteral(":\\");
    const QFileInfo info(source);
    if (!info.exists())
        return Error{QStringLiteral("no such disc image, folder or drive: %1").arg(source)};
    // A folder is attached under folderLabel, while an image is attached without one; the image's
    // label is taken from the image itself.
    auto drive = info.isDir() ? fileSystem.AttachFolder(info.absoluteFilePath(), folderLabel)
                              : fileSystem.AttachImage(info.absoluteFilePath());
    if (!drive)
        return drive.failure();
    return drive->RootPath();
}

// The exit status of a disc that went in, saying first how many folders and files could not be read.
int AddedExit(ScanOutcome outcome, const DiscScanner& scanner)
{
    if (outcome != ScanOutcome::kAddedWithUnreadable)
        return kOk;
    // Folders and files are reported separately, each only when its count is above zero, with
    // singular or plural wording: 1 gives "1 folder ... is kept empty".
    if (const qint64 unreadable = scanner.UnreadableFolders(); unreadable > 0)
        Err() << "velorin-cli: " << unreadable << (unreadable == 1 ? " folder" : " folders")
              << " could not be read and " << (unreadable == 1 ? "is" : "are") << " kept empty (velorin-cli ls shows why)"
              << Qt::endl;
    if (const qint64 unreadable = scanner.UnreadableFiles(); unreadable > 0)
        Err() << "velorin-cli: " << unreadable << (unreadable == 1 ? " file" : " files")
              << " could not be read and " << (unreadable == 1 ? "has" : "have") << " no checksum (velorin-cli ls shows why)"
              << Qt::endl;
    return kAddedWithUnreadable;
}

// A scan that reads every file for its checksum shows bytes, rate and time left.
void TakeChecksums(const CommandLineParse& line, DiscScanner& scanner, TerminalProgress& progress)
{
    // The same option drives both: a checksum scan reads every byte, so the bar switches to bytes,
    // rate and time left.
    scanner.SetChecksums(line.Has("checksums"));
    progress.ShowBytes(line.Has("checksums"));
}

int Add(CatalogStore& store, const CommandLineParse& line)
{
    // add takes one word, so a second word is named in the usage error rather than ignored.
    if (line.words.size() > 1)
        return Usage(QStringLiteral("unexpected argument: %1").arg(line.words[1].text), line.command);
    const QString source = line.words.value(0).text;
    if (source.isEmpty())
        return Usage(QStringLiteral("add needs a SOURCE"), line.command);
    const std::optional<QString> label = line.Value("label");
    if (label) {
        // A bad --label is refused before the source is touched or anything attached.
        if (const QString refusal = TypedLabelRefusal(*label); !refusal.isEmpty())
            return Fail(QStringLiteral("cannot use the label %1: %2").arg(Quoted(*label), refusal));
    }

    FileSystemObject fileSystem;
    const auto root =
        SourceRoot(fileSystem, source, label ? *label : QDir(QFileInfo(source).absoluteFilePath()).dirName());
    if (!root)
        return Fail(root.error());

    // The bar comes before the host and the scanner, which both keep references to it, so it is
    // destroyed after them.
    TerminalProgress progress(QStringLiteral("Adding"));
    CliHost host(progress);
    DiscScanner scanner(fileSystem, store, progress, host);
    TakeChecksums(line, scanner, progress);
    scanner.SetListArchives(line.Has("archives"));
    // A label given for an image or a drive stands for the medium's own.
    if (label)
        scanner.SetLabel(*label);
    else if (auto drive = fileSystem.GetDrive(*root); drive && drive->AsksForLabel()) {
        // An audio CD without CD-Text is known, as a folder is, by the name of its image; a disc
        // in a drive has no name to give.
        if (drive->ImageName().isEmpty())
            return Fail(QStringLiteral("the audio CD in %1 has no title of its own: give it one with --label").arg(*root));
        scanner.SetLabel(drive->ImageName());
    }
    // The duplicate test runs before the scan, so an already catalogued disc is refused without
    // being read whole.
    auto exists = scanner.DiscExists(*root);
    if (!exists)
        return Fail(exists.error());
    if (*exists) {
        // The message names the label that clashed: the --label given, or else the medium's own
        // volume name when the drive reports one.
        QString known = label.value_or(QString());
        if (auto drive = fileSystem.GetDrive(*root); drive && !label) {
            if (auto name = drive->VolumeName(); name)
                known = *name;
        }
        return Fail(QStringLiteral("This CD/DVD already exist! %1 is in %2")
                        .arg(Quoted(known), QDir::toNativeSeparators(store.FilePath())));
    }
    const ScanOutcome outcome = scanner.ScanFolder(*root);
    // Finishing the bar before any further output keeps the result line off the bar's line.
    progress.Finish();
    if (!Added(outcome))
        return kFailed;
    // The count the scan itself wrote into the disc's row: walking the new tree again to count
    // it took a tenth of the whole add.
    auto disc = store.FindDisc(scanner.ScanVolume());
    Out() << "CD/DVD Successfuly added! " << Quoted(scanner.ScanVolume()) << ": "
          << (disc && *disc ? (**disc).entries : 0) << " entries" << Qt::endl;
    return AddedExit(outcome, scanner);
}

// An entry's date in JSON: ISO 8601 with the offset, null when unknown.
QJsonValue DateValue(std::optional<qint64> modified)
{
    // An unknown date becomes JSON null, never 0 or an empty string, so readers can tell "unknown"
    // from the epoch.
    return modified ? QJsonValue(IsoDateText(modified)) : QJsonValue();
}

QString AddedText(const QDateTime& added)
{
    // UTC to the minute, for example "2009-05-01 12:00"; an invalid (unknown) time shows as "-".
    return added.isValid() ? added.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

// The words of a command that takes none, or a fixed number; false (and said) otherwise.
bool Takes(const CommandLineParse& line, qsizetype count, const QString& missing, int& code)
{
    // For example, Takes(line, 2, ...) with three words names the third in "unexpected argument";
    // fewer than two gives the missing message. The status is left in code for the caller to
    // return.
    if (line.words.size() > count) {
        code = Usage(QStringLiteral("unexpected argument: %1").arg(line.words[count].text), line.command);
        return false;
    }
    if (line.words.size() < count) {
        code = Usage(missing, line.command);
        return false;
    }
    return true;
}

int Discs(CatalogStore& store, const CommandLineParse& line)
{
    int code = kOk;
    if (!Takes(line, 0, QString(), code))
        return code;
    const bool json = line.Has("json");
    const bool nul = line.Has("null");
    // --null alone implies the labels-only form, which needs no separate --labels.
    const bool labelsOnly = line.Has("labels") || nul;
    if (json && labelsOnly)
        return Usage(QStringLiteral("--json and --labels exclude each other"), line.command);
    // The labels-only form opens plainly, without OpenForReading's notices, so shell completion
    // gets nothing extra on standard error.
    if (auto opened = labelsOnly ? store.Open() : OpenForReading(store); !opened)
        return Fail(opened.error());
    auto discs = store.ListDiscs();
    if (!discs)
        return Fail(discs.error());
    // Labels are sorted in NameOrder, the order the main window uses, not in the store's order.
    NameOrder().Sort(*discs, [](const DiscRecord& disc) { return QStringView(disc.label); });
    if (labelsOnly) {
        for (const DiscRecord& disc : *discs) {
            if (nul)
                Out() << ExactText(disc.label) << QChar(0);
            else
                Out() << PrintableText(disc.label) << '\n';
        }
        return kOk;
    }
    if (json) {
        QJsonArray array;
        for (const DiscRecord& disc : *discs) {
            array.append(QJsonObject{
                {QStringLiteral("label"), disc.label},
                {QStringLiteral("entries"), disc.entries},
                {QStringLiteral("bytes"), disc.bytes},
                {QStringLiteral("added"), disc.added.isValid() ? QJsonValue(disc.added.toUTC().toString(Qt::ISODate))
                                                               : QJsonValue()},
                {QStringLiteral("unreadable"), disc.unreadable}});
        }
        Out() << JsonText(QJsonDocument(array));
        return kOk;
    }
    // A negative width left-aligns with QString::arg. The header uses the same widths (10, 15,
    // -16) as the rows, so the columns line up.
    Out() << QStringLiteral("%1 %2  %3  %4")
                 .arg(QStringLiteral("ENTRIES"), 10)
                 .arg(QStringLiteral("BYTES"), 15)
                 .arg(QStringLiteral("ADDED (UTC)"), -16)
                 .arg(QStringLiteral("LABEL"))
          << '\n';
    for (const DiscRecord& disc : *discs) {
        Out() << QStringLiteral("%1 %2  %3  %4")
                     .arg(disc.entries, 10)
                     .arg(disc.bytes, 15)
                     .arg(AddedText(disc.added), -16)
                     .arg(PrintableText(disc.label))
              << '\n';
    }
    return kOk;
}

// A folder is looked up by the bytes given, so that one whose name is not UTF-8 is found.
int Ls(CatalogStore& store, const CommandLineParse& line)
{
    int code = kOk;
    // ls takes exactly one PATH.
    if (!Takes(line, 1, QStringLiteral("ls needs a PATH"), code))
        return code;
    const bool json = line.Has("json");
    const bool nul = line.Has("null");
    if (json && nul)
        return Usage(QStringLiteral("--json and --null exclude each other"), line.command);
    if (line.Has("files") && line.Has("folders"))
        return Usage(QStringLiteral("--files and --folders exclude each other"), line.command);
    const CommandWord& typed = line.words.first();
    if (auto opened = OpenForReading(store); !opened)
        return Fail(opened.error());
    // The typed bytes are converted to the catalogue's backslash form first: "DATA/Music" and
    // "DATA\Music" both look up "DATA\Music".
    auto folder = store.FindFolderByBytes(CataloguePathOf(typed.bytes));
    if (!folder)
        return Fail(folder.error());
    if (!*folder) {
        QString message = QStringLiteral("no such disc or folder in the catalogue: %1").arg(Quoted(typed.text));
        // The one surprise of reading "/" as a separator: a label that holds one.
        if (SeparatesAtSlash(typed.bytes) && typed.text.contains(QLatin1Char('/'))) {
            if (auto disc = store.FindDisc(typed.text); disc && *disc)
                message += QStringLiteral(" (the disc labelled so is %1)").arg(Quoted(typed.text + QLatin1Char('\\')));
        }
        return Fail(message);
    }
    auto entries = store.ListFolder(**folder);
    if (!entries)
        return Fail(entries.error());
    // Sorting puts folders first, as the main window lists them.
    NameOrder().SortEntries(*entries);
    const auto shown = [&](const CatalogEntry& e) {
        // At most one of --files and --folders can be set, since both together were refused above.
        return !(line.Has("files") && e.IsDirectory()) && !(line.Has("folders") && !e.IsDirectory());
    };
    if (nul) {
        for (const CatalogEntry& e : *entries) {
            if (shown(e))
                Out() << ExactText(e.Name) << QChar(0);
        }
        return kOk;
    }
    if (json) {
        // JSON carries names exactly (its escapes keep control characters harmless); the
        // bytes read from the medium come too when the name could not show them.
        QJsonArray array;
        for (const CatalogEntry& e : *entries) {
            if (!shown(e))
                continue;
            QJsonObject item{{QStringLiteral("name"), e.Name},
                             {QStringLiteral("type"), e.Type},
                             {QStringLiteral("size"), e.Velicina},
                             {QStringLiteral("modified"), DateValue(e.Modified)}};
            // Only folders carry "children", so a file's object has no such key.
            if (e.IsDirectory())
                item.insert(QStringLiteral("children"), e.Children);
            if (!e.RawName.isEmpty())
                item.insert(QStringLiteral("raw_name_hex"), QString::fromLatin1(e.RawName.toHex()));
            // An archive says how many members it holds, or why it could not be listed.
            if (e.IsArchive())
                item.insert(QStringLiteral("members"), *e.Members);
            if (!e.Problem.isEmpty())
                item.insert(e.IsArchive() ? QStringLiteral("not_listed") : QStringLiteral("unreadable"), e.Problem);
            if (!e.Checksum.isEmpty())
                item.insert(QStringLiteral("checksum"), QString::fromLatin1(e.Checksum.toHex()));
            array.append(item);
        }
        Out() << JsonText(QJsonDocument(array));
        return kOk;
    }
    for (const CatalogEntry& e : *entries) {
        if (!shown(e))
            continue;
        // Files leave the sub-folder column blank, not zero.
        const QString children = e.IsDirectory() ? DecimalText(e.Children) : QString();
        // Fixed widths (type 9 left, children 8, size 15, date kDateTextWidth left) keep the
        // columns aligned, with the name last, where its length cannot shift the others.
        Out() << QStringLiteral("%1 %2 %3  %4  %5")
                     .arg(e.Type, -9)
                     .arg(children, 8)
                     .arg(DecimalText(e.Velicina), 15)
                     .arg(DateText(e.Modified), -kDateTextWidth)
                     .arg(PrintableText(e.Name));
        if (!e.Problem.isEmpty())
            Out() << (e.IsArchive() ? "  [not listed: " : "  [not read: ") << PrintableText(e.Problem) << ']';
        Out() << '\n';
    }
    return kOk;
}

int Export(CatalogStore& store, const CommandLineParse& line)
{
    int code = kOk;
    if (!Takes(line, 2, QStringLiteral("export needs a LABEL and a FILE"), code))
        return code;
    const QString label = line.words[0].text;
    const QString file = line.words[1].text;

    if (auto opened = OpenForReading(store); !opened)
        return Fail(opened.error());
    auto disc = store.FindDisc(label);
    if (!disc)
        return Fail(disc.error());
    // The disc must exist before anything is written, so a wrong label never creates or replaces
    // FILE.
    if (!*disc)
        return Fail(QStringLiteral("no disc labelled %1 in %2").arg(Quoted(label), QDir::toNativeSeparators(store.FilePath())));

    // Interrupted, the report leaves nothing half-written beside its target.
    TextStream::RemoveTemporariesOnSignals();
    TerminalProgress progress(QStringLiteral("Exporting"));
    // A FILE of "-" means standard output; any other value, including a name that only starts with
    // '-', is a file.
    const bool toStdout = file == QLatin1String("-");
    if (toStdout)
        Out().flush();
    auto written = toStdout ? WriteReportToStandardOutput(store, label, progress)
                            : WriteReport(store, label, file, progress);
    // The bar is closed before any error is printed, so the message starts on a fresh line.
    progress.Finish();
    // A reader that stopped early (| head) wanted no more: the report went as far as it was
    // read, which is success, as it is for cat.
    if (!written && written.kind() == ErrorKind::kOutputClosed)
        return kOk;
    if (!written)
        return Fail(written.error());
    return kOk;
}

int Check(CatalogStore& store, const CommandLineParse& line)
{
    int code = kOk;
    if (!Takes(line, 0, QString(), code))
        return code;
    if (auto opened = OpenForReading(store); !opened)
        return Fail(opened.error());
    auto findings = store.CheckIntegrity();
    if (!findings)
        return Fail(findings.error());
    // The fallback "problem" covers any value the switch does not name.
    const auto kindText = [](CatalogFinding::Kind kind) {
        switch (kind) {
        case CatalogFinding::Kind::kFile: return "file";
        case CatalogFinding::Kind::kOrphan: return "orphan";
        case CatalogFinding::Kind::kUnreachable: return "unreachable";
        case CatalogFinding::Kind::kDisc: return "disc";
        case CatalogFinding::Kind::kFolder: return "folder";
        }
        return "problem";
    };
    for (const CatalogFinding& finding : *findings)
        Out() << kindText(finding.kind) << ": " << PrintableText(finding.text) << '\n';
    // Free room is no problem: the next add fills it, and a removal that leaves a quarter of
    // the file free gives it back.
    if (auto room = store.StorageRoom(); room && *room && (*room)->bytes > 0) {
        Out() << "free space: " << DecimalText((*room)->freeBytes) << " of " << DecimalText((*room)->bytes) << " bytes ("
              << QString::number(100.0 * double((*room)->freeBytes) / double((*room)->bytes), 'f', 1) << " %)\n";
    }
    const QString file = QDir::toNativeSeparators(store.FilePath());
    // Free room never counts as a problem; only findings decide the status, 0 with none and 1 with
    // any.
    if (findings->empty()) {
        Out() << "no problems found in " << PrintableText(file) << '\n';
        return kOk;
    }
    Out() << findings->size() << (findings->size() == 1 ? " problem" : " problems") << " found in "
          << PrintableText(file) << '\n';
    return kFailed;
}

// The hits, found by path, in the order --sort asks for; ties keep that order.
void SortHits(std::vector<SearchHit>& hits, const QString& order, const NameOrder& names)
{
    // Each order sorts hits that arrive by disc and path. NameOrder sorts by name, and the stable
    // sorts keep that path order among equal dates or sizes.
    if (order == QLatin1String("name")) {
        names.Sort(hits, [](const SearchHit& hit) { return QStringView(hit.entry.Name); });
    } else if (order == QLatin1String("date")) {
        // Unknown dates after every known one.
        std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
            const auto& x = a.entry.Modified;
            const auto& y = b.entry.Modified;
            // Known dates come before unknown ones, and two unknown dates compare equal, so dates
            // {5, none, 3} sort as 3, 5, none.
            return x && (!y || *x < *y);
        });
    } else if (order == QLatin1String("size")) {
        std::stable_sort(hits.begin(), hits.end(),
                         [](const SearchHit& a, const SearchHit& b) { return a.entry.Velicina < b.entry.Velicina; });
    }
}

QJsonObject HitObject(const SearchHit& hit)
{
    return QJsonObject{{QStringLiteral("disc"), hit.label},
                       {QStringLiteral("folder"), hit.folderPath},
                       {QStringLiteral("name"), hit.entry.Name},
                       {QStringLiteral("path"), hit.Path()},
                       {QStringLiteral("type"), hit.entry.Type},
                       {QStringLiteral("size"), hit.entry.Velicina},
                       {QStringLiteral("modified"), DateValue(hit.entry.Modified)},
                       {QStringLiteral("in_archive"), hit.entry.InArchive}};
}

void PrintHit(const SearchHit& hit, bool nul)
{
    if (nul) {
        // With --null only the path goes out, NUL-terminated and exact unless standard output is a
        // terminal.
        Out() << ExactText(hit.Path()) << QChar(0);
        return;
    }
    // Tab-separated: path, type, size, date; the fifth field appears only for archive members, so
    // plain lines have four.
    Out() << PrintableText(hit.Path()) << '\t' << hit.entry.Type << '\t' << DecimalText(hit.entry.Velicina) << '\t'
          << DateText(hit.entry.Modified) << (hit.entry.InArchive ? "\t[in archive]" : "") << '\n';
}

// Every match in the store's order, printed a disc at a time as the store hands them over:
// the output of a search that matches millions of names never sits in memory whole. The JSON
// is the same document, byte for byte, as the one made in memory for a limited search.
int PrintEveryHit(CatalogStore& store, const SearchQuery& query, bool json, bool nul)
{
    qint64 printed = 0;
    if (json)
        Out() << "{\n    \"more\": false,\n    \"results\": [";
    auto found = store.FindEach(query, [&](std::vector<SearchHit>& hits) {
        for (const SearchHit& hit : hits) {
            if (json) {
                // Each hit is rendered as a lone document and re-indented by eight spaces, the
                // depth an object inside "results" has in the indented whole document.
                const QString object = JsonText(QJsonDocument(HitObject(hit))).trimmed();
                // The first object follows "[" directly and each later one follows a comma, so the
                // array never ends with a stray comma.
                Out() << (printed == 0 ? "\n" : ",\n") << "        "
                      << QString(object).replace(QLatin1Char('\n'), QLatin1String("\n        "));
            } else {
                PrintHit(hit, nul);
            }
            ++printed;
        }
        // The callback answers false once writing to Out has failed.
        return Out().status() == QTextStream::Ok;
    });
    if (!found)
        return Fail(found.error());
    if (json)
        Out() << "\n    ]\n}\n";
    // Exit 1 when nothing matched, as the help documents for find.
    return printed == 0 ? kFailed : kOk;
}

int Find(CatalogStore& store, const CommandLineParse& line)
{
    QStringList words;
    for (const CommandWord& word : line.words)
        words << word.text;
    // The words are joined with spaces, so "find a b" and find "a b" are the same query;
    // SearchQuery splits the patterns itself.
    SearchQuery query(words.join(QLatin1Char(' ')),
                      line.Has("exact-accents") ? SearchQuery::Accents::kExact : SearchQuery::Accents::kIgnore);
    // A query of only spaces, or no words at all, is wrong usage, not a search for everything.
    if (query.IsEmpty())
        return Usage(QStringLiteral("find needs a PATTERN"), line.command);
    const bool json = line.Has("json");
    const bool nul = line.Has("null");
    if (json && nul)
        return Usage(QStringLiteral("--json and --null exclude each other"), line.command);
    if (line.Has("files") && line.Has("folders"))
        return Usage(QStringLiteral("--files and --folders exclude each other"), line.command);
    if (line.Has("files"))
        query.kind = SearchQuery::Kind::kFiles;
    if (line.Has("folders"))
        query.kind = SearchQuery::Kind::kFolders;
    query.archives = !line.Has("no-archives");
    if (const auto disc = line.Value("disc")) {
        query.disc = *disc;
        query.oneDisc = true;
    }
    // One loop serves both bounds; strcmp picks which field of the query the parsed size goes to.
    for (const char* bound : {"min-size", "max-size"}) {
        const auto text = line.Value(bound);
        if (!text)
            continue;
        const auto size = ParseSize(*text);
        if (!size)
            return Usage(QStringLiteral("--%1: not a size: %2").arg(QLatin1String(bound), *text), line.command);
        (std::strcmp(bound, "min-size") == 0 ? query.minSize : query.maxSize) = *size;
    }
    // The same pattern for dates; ParseDateBound's seconds go to query.newer or query.older.
    for (const char* bound : {"newer", "older"}) {
        const auto text = line.Value(bound);
        if (!text)
            continue;
        const auto date = ParseDateBound(*text);
        if (!date)
            return Usage(QStringLiteral("--%1: not a date (2009, 2009-05, 2009-05-01 or 2009-05-01T12:00): %2")
                             .arg(QLatin1String(bound), *text),
                         line.command);
        (std::strcmp(bound, "newer") == 0 ? query.newer : query.older) = *date;
    }
    const QString order = line.Value("sort").value_or(QString());
    // Has is checked, so a --sort given with an unknown value is refused, while no --sort leaves
    // order empty (store order).
    if (line.Has("sort") && order != QLatin1String("name") && order != QLatin1String("date")
        && order != QLatin1String("size"))
        return Usage(QStringLiteral("--sort: not name, date or size: %1").arg(order), line.command);
    // A pipe gets every match, as other finders give it; a person at a terminal gets a
    // screenful or so, and is told when there was more.
    query.limit = OutputIsTerminal() ? 1000 : 0;
    if (const auto text = line.Value("limit")) {
        bool number = false;
        // toInt fails on non-digits and on values beyond int, and a negative number is refused as
        // well, so "--limit -1" is wrong usage.
        const int limit = text->toInt(&number);
        if (!number || limit < 0)
            return Usage(QStringLiteral("--limit needs a number, 0 or more"), line.command);
        query.limit = limit;
    }

    if (auto opened = OpenForReading(store); !opened)
        return Fail(opened.error());
    // Every match in the store's own order streams out; another order needs them all first.
    if (query.limit == 0 && order.isEmpty())
        return PrintEveryHit(store, query, json, nul);
    auto found = store.Find(query);
    if (!found)
        return Fail(found.error());
    // Sorting runs on the hits the store returned, already limited, so with --limit N the first N
    // by disc and path are the ones reordered.
    SortHits(found->hits, order, query.order);
    if (json) {
        QJsonArray array;
        for (const SearchHit& hit : found->hits)
            array.append(HitObject(hit));
        Out() << JsonText(QJsonDocument(QJsonObject{{QStringLiteral("results"), array},
                                           {QStringLiteral("more"), found->more}}));
    } else {
        for (const SearchHit& hit : found->hits)
            PrintHit(hit, nul);
    }
    if (found->more) {
        // stdout is flushed first, so the notice about more matches comes after the results it
        // refers to.
        Out().flush();
        Err() << "velorin-cli: more entries match; the first " << query.limit
              << " are shown (--limit 0 shows all)" << Qt::endl;
    }
    return found->hits.empty() ? kFailed : kOk;
}

// Duplicates stream out group by group, JSON too, so the output holds one group at a time.
int Dupes(CatalogStore& store, const CommandLineParse& line)
{
    int code = kOk;
    if (!Takes(line, 0, QString(), code))
        return code;
    DuplicateQuery query;
    // Without --by, the rule is name and size; anything other than the two names is wrong usage.
    const QString by = line.Value("by").value_or(QStringLiteral("name-size"));
    if (by == QLatin1String("checksum"))
        query.rule = DuplicateQuery::Rule::kChecksum;
    else if (by != QLatin1String("name-size"))
        return Usage(QStringLiteral("--by is name-size or checksum, not %1").arg(by), line.command);
    if (const auto disc = line.Value("disc"))
        query.disc = disc->isNull() ? QLatin1String("") : *disc;
    if (const auto text = line.Value("min-size")) {
        const auto size = ParseSize(*text);
        if (!size)
            return Usage(QStringLiteral("--min-size: not a size: %1").arg(*text), line.command);
        query.minSize = *size;
    }
    const bool json = line.Has("json");
    if (auto opened = OpenForReading(store); !opened)
        return Fail(opened.error());
    qint64 groups = 0;
    // Each group is printed as it is handed over, so memory holds one group at a time even for
    // JSON.
    const auto found = store.FindDuplicates(query, [&](const DuplicateGroup& group) {
        if (json) {
            QJsonArray files;
            for (const CatalogEntry& file : group.files) {
                files.append(QJsonObject{{QStringLiteral("disc"), file.Volume},
                                         {QStringLiteral("path"), file.Parent + QLatin1Char('\\') + file.Name},
                                         {QStringLiteral("name"), file.Name}});
            }
            QJsonObject object{{QStringLiteral("size"), group.size},
                               {QStringLiteral("wasted"), group.Wasted()},
                               {QStringLiteral("files"), files}};
            if (!group.checksum.isEmpty())
                object.insert(QStringLiteral("checksum"), QString::fromLatin1(group.checksum.toHex()));
            // The first group opens the array and later ones are joined with commas; trimmed drops
            // each document's trailing newline.
            Out() << (groups == 0 ? "[\n" : ",\n") << JsonText(QJsonDocument(object)).trimmed();
        } else {
            Out() << DecimalText(group.Wasted()) << " bytes wasted: " << group.files.size() << " files of "
                  << DecimalText(group.size) << " bytes";
            if (!group.checksum.isEmpty())
                Out() << ", checksum " << group.checksum.toHex();
            Out() << '\n';
            for (const CatalogEntry& file : group.files)
                Out() << "  " << PrintableText(file.Parent + QLatin1Char('\\') + file.Name) << '\n';
            Out() << '\n';
        }
        ++groups;
        return Out().status() == QTextStream::Ok;
    });
    // The JSON array is closed before any error is reported, so output already written ends in a
    // complete array; with no groups it is "[]".
    if (json)
        Out() << (groups == 0 ? "[]\n" : "\n]\n");
    if (!found)
        return Fail(found.error());
    // Exit 1 when no duplicates were found, as the help documents.
    return groups > 0 ? kOk : kFailed;
}

// Managing discs: one function per command, each change one transaction of the store.

QString NoDisc(const CatalogStore& store, const QString& label)
{
    return QStringLiteral("no disc labelled %1 in %2").arg(Quoted(label), QDir::toNativeSeparators(store.FilePath()));
}

// The store's refusal in the tool's words.
int ChangeFailed(const CatalogStore& store, const QString& label, const Error& failure)
{
    // Only a missing disc gets the tool's own wording, naming the label and the catalogue; other
    // refusals pass on the store's message.
    if (failure.kind == ErrorKind::kNoSuchDisc)
        return Fail(NoDisc(store, label));
    return Fail(failure.message);
}

// The labels a command is given: its words, with "-" standing for those on standard input,
// one a line or, with --null, each ended by a NUL byte. Empty ones there are skipped (a
// trailing line end, a blank line).
struct Labels {
    QStringList labels;
    bool fromInput = false;
};

Labels LabelsOf(const CommandLineParse& line)
{
    Labels given;
    for (const CommandWord& word : line.words) {
        if (word.text != QLatin1String("-")) {
            given.labels << word.text;
            continue;
        }
        // Standard input is read once, so a second "-" on the line adds nothing.
        if (given.fromInput)
            continue;
        given.fromInput = true;
        QFile input;
        // If stdin cannot be opened, no labels are added, but fromInput stays set, so callers
        // treat it like empty input.
        if (!input.open(stdin, QIODevice::ReadOnly))
            continue;
        const QByteArray all = input.readAll();
        // The whole input is split on NUL with --null and on '\n' otherwise. Empty pieces, such as
        // the one after a final line end, are dropped.
        for (const QByteArray& label : all.split(line.Has("null") ? '\0' : '\n')) {
            if (!label.isEmpty())
                given.labels << QString::fromLocal8Bit(label);
        }
    }
    return given;
}

int Rename(CatalogStore& store, const CommandLineParse& line)
{
    int code = kOk;
    if (!Takes(line, 2, QStringLiteral("rename needs OLD and NEW"), code))
        return code;
    const QString& from = line.words[0].text;
    const QString& to = line.words[1].text;
    // The new label is checked before the store is asked, so an empty label or one with "\" never
    // reaches it.
    if (const QString refusal = TypedLabelRefusal(to); !refusal.isEmpty())
        return Fail(QStringLiteral("cannot use the label %1: %2").arg(Quoted(to), refusal));
    if (auto renamed = store.RenameDisc(from, to); !renamed) {
        // A clash with an existing label names NEW; any other failure goes through ChangeFailed
        // under OLD, so a missing disc is reported by its old label.
        if (renamed.kind() == ErrorKind::kDuplicateLabel)
            return Fail(QStringLiteral("This CD/DVD already exist! %1 is in %2")
                            .arg(Quoted(to), QDir::toNativeSeparators(store.FilePath())));
        return ChangeFailed(store, from, renamed.failure());
    }
    Out() << "Renamed " << Quoted(from) << " to " << Quoted(to) << Qt::endl;
    return kOk;
}

// A yes from the user at the terminal; anything else, or no terminal at all, is no.
bool Confirmed(const QString& question)
{
    // The question goes to standard error after a stdout flush, so stdout carries only results and
    // the prompt still shows when stdout is piped.
    Out().flush();
    Err() << question << " [y/N] " << Qt::flush;
    char line[64] = {};
    // End of input, or no input at all, counts as no.
    if (std::fgets(line, sizeof line, stdin) == nullptr)
        return false;
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    // The answer is trimmed and lowercased, so "Y", "yes" and " YES " are yes; anything else,
    // including an empty line, is no.
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// The disc `label` of a catalogue opened for reading; a missing disc is a failure that says
// which catalogue was looked in.
Result<DiscRecord> CataloguedDisc(CatalogStore& store, const QString& label)
{
    // Every call goes through OpenForReading, so its notices are repeated for each label a loop
    // looks up.
    if (auto opened = OpenForReading(store); !opened)
        return opened.failure();
    auto found = store.FindDisc(label);
    if (!found)
        return found.failure();
    // A missing disc becomes an error of kind kNoSuchDisc, with the message naming the catalogue.
    if (!*found)
        return Error{NoDisc(store, label), ErrorKind::kNoSuchDisc};
    return std::move(**found);
}

int Rm(CatalogStore& store, const CommandLineParse& line)
{
    const Labels given = LabelsOf(line);
    // "rm -" with nothing on standard input succeeds with nothing to do; no words at all is wrong
    // usage.
    if (given.labels.isEmpty())
        return given.fromInput ? kOk : Usage(QStringLiteral("rm needs a LABEL"), line.command);
    const bool yes = line.Has("yes");
    int code = kOk;
    // Labels are handled one at a time. A failure is reported and the loop goes on, so the status
    // is 1 if any label failed, even when others were deleted.
    for (const QString& label : given.labels) {
        const auto disc = CataloguedDisc(store, label);
        if (!disc) {
            code = Fail(disc.error());
            continue;
        }
        if (!yes) {
            // Deleting cannot be undone: without someone at a terminal to ask, only --yes
            // says so; labels read from standard input leave no one to ask either.
            if (given.fromInput || !::isatty(STDIN_FILENO)) {
                code = Fail(QStringLiteral("not deleting %1 without a terminal to ask; give --yes to delete it")
                                .arg(Quoted(label)));
                continue;
            }
            const QString question = QStringLiteral("Delete CD/DVD %1 and its %2 entries from the catalogue?")
                                         .arg(PrintableText(label))
                                         .arg(disc->entries);
            if (!Confirmed(question)) {
                Err() << "velorin-cli: nothing deleted" << Qt::endl;
                code = kFailed;
                continue;
            }
        }
        if (auto deleted = store.DeleteDisc(label); !deleted) {
            code = ChangeFailed(store, label, deleted.failure());
            continue;
        }
        // The count comes from the record read before deletion, since the disc is gone by now.
        Out() << "Deleted " << Quoted(label) << " and its " << disc->entries << " entries" << Qt::endl;
    }
    return code;
}

// verify and diff: the differences, one line each, as they are found; JSON too, streamed.
class DifferencePrinter {
public:
    DifferencePrinter(bool json, bool swapped, bool verifying) : json_(json), swapped_(swapped), verifying_(verifying) {}
    // The JSON array is closed here, after the last difference, so Verify and Diff destroy the
    // printer before returning. With nothing printed the output is "[]".
    ~DifferencePrinter()
    {
        if (json_)
            Out() << (count_ == 0 ? "[]\n" : "\n]\n");
    }

    void operator()(TreeDifference d)
    {
        // diff holds the disc side first so that its checksums are what a folder is read for;
        // the words keep the order the user gave.
        if (swapped_) {
            if (d.kind == TreeDifference::Kind::kMissing)
                d.kind = TreeDifference::Kind::kNew;
            else if (d.kind == TreeDifference::Kind::kNew)
                d.kind = TreeDifference::Kind::kMissing;
            std::swap(d.first, d.second);
            // For an unreadable entry, first holds the byte offset, so the general swap is undone
            // to keep the offset in first.
            if (d.kind == TreeDifference::Kind::kUnreadable)
                std::swap(d.first, d.second);
        }
        // A folder's path ends in "\" in both forms, as the verify help shows.
        const QString path = d.path + (d.folder ? QStringLiteral("\\") : QString());
        const QString kind = KindText(d.kind);
        if (json_) {
            QJsonObject object{{QStringLiteral("kind"), kind}, {QStringLiteral("path"), path}};
            // first and second are included only for size and date differences, the kinds whose
            // values are old and new.
            if (d.kind == TreeDifference::Kind::kSize || d.kind == TreeDifference::Kind::kDate) {
                object.insert(QStringLiteral("first"), d.first);
                object.insert(QStringLiteral("second"), d.second);
            }
            if (d.kind == TreeDifference::Kind::kUnreadable) {
                // A folder has no offset, only the reason.
                if (!d.folder)
                    object.insert(QStringLiteral("offset"), d.first);
                object.insert(QStringLiteral("reason"), d.reason);
            }
            Out() << (count_ == 0 ? "[\n" : ",\n") << JsonText(QJsonDocument(object)).trimmed();
        } else {
            Out() << kind << ": " << PrintableText(path);
            switch (d.kind) {
            case TreeDifference::Kind::kSize:
                Out() << " (" << DecimalText(d.first) << " -> " << DecimalText(d.second) << " bytes)";
                break;
            case TreeDifference::Kind::kDate: Out() << " (" << Utc(d.first) << " -> " << Utc(d.second) << ", UTC)"; break;
            case TreeDifference::Kind::kUnreadable:
                // A file shows where reading failed ("at byte 4096: WHY"); a folder shows only
                // why.
                Out() << " (" << (d.folder ? QString() : QStringLiteral("at byte %1: ").arg(d.first))
                      << PrintableText(d.reason) << ')';
                break;
            default: break;
            }
            Out() << '\n';
        }
        ++count_;
    }

private:
    QString KindText(TreeDifference::Kind kind) const
    {
        switch (kind) {
        // verify speaks of changes to the catalogued disc ("missing", "new"), while diff speaks of
        // the two sides ("only in A", "only in B").
        case TreeDifference::Kind::kMissing: return verifying_ ? QStringLiteral("missing") : QStringLiteral("only in A");
        case TreeDifference::Kind::kNew: return verifying_ ? QStringLiteral("new") : QStringLiteral("only in B");
        case TreeDifference::Kind::kSize: return verifying_ ? QStringLiteral("size changed") : QStringLiteral("size differs");
        case TreeDifference::Kind::kDate: return verifying_ ? QStringLiteral("date changed") : QStringLiteral("date differs");
        case TreeDifference::Kind::kChecksum:
            return verifying_ ? QStringLiteral("checksum changed") : QStringLiteral("checksum differs");
        case TreeDifference::Kind::kUnreadable: return QStringLiteral("unreadable");
        }
        return QString();
    }
    static QString Utc(qint64 seconds)
    {
        // Seconds since the epoch as UTC text: 0 gives "1970-01-01 00:00:00".
        return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }

    bool json_;
    bool swapped_;
    bool verifying_;
    qint64 count_ = 0;
};

// A host that only ever stops on SIGINT would need a handler; verify and diff read only, so
// Ctrl+C may end them as it ends any reader.
class QuietHost : public ScanHost {
public:
    void Problem(ScanProblem, const QString&) override {}
    void ProcessEvents() override {}
};

int CompareExit(const TreeComparison& comparison)
{
    // Unreadable takes precedence over differences: status 3 even when things also differ, else 1
    // when they differ, else 0.
    return comparison.Unreadable() ? kAddedWithUnreadable : comparison.Differs() ? kFailed : kOk;
}

int Verify(CatalogStore& store, const CommandLineParse& line)
{
    // verify takes one or two words; with three or more, the third is named as unexpected.
    if (line.words.isEmpty() || line.words.size() > 2)
        return Usage(line.words.isEmpty() ? QStringLiteral("verify needs a LABEL")
                                          : QStringLiteral("unexpected argument: %1").arg(line.words[2].text),
                     line.command);
    const QString label = line.words[0].text;
    const auto disc = CataloguedDisc(store, label);
    if (!disc)
        return Fail(disc.error());
    // Without a SOURCE the disc is read from where it was added, the path its record keeps; a
    // record with none needs one given.
    const QString source = line.words.size() > 1 ? line.words[1].text : disc->sourcePath;
    if (source.isEmpty())
        return Fail(QStringLiteral("%1 does not say where it was added from: give a SOURCE").arg(Quoted(label)));
    FileSystemObject fileSystem;
    // A folder source is attached under the disc's own label.
    const auto root = SourceRoot(fileSystem, source, label);
    if (!root)
        return Fail(root.error());
    auto folder = fileSystem.GetFolder(*root);
    if (!folder)
        return Fail(folder.error());

    TerminalProgress progress(QStringLiteral("Verifying"));
    // verify always shows bytes: a file with a checksum is read whole.
    progress.ShowBytes(true);
    QuietHost host;
    // The printer is optional so that reset() can destroy it, closing the JSON array, before the
    // status is returned.
    std::optional<DifferencePrinter> printer;
    printer.emplace(line.Has("json"), false, true);
    TreeComparison comparison(progress, host, [&](const TreeDifference& d) {
        // Each difference first ends the bar's line, so the difference prints on a line of its
        // own.
        progress.Finish();
        (*printer)(d);
    });
    // The catalogue side is loaded first, then the folder is walked and compared against it.
    if (auto held = comparison.HoldDisc(store, label); !held)
        return Fail(held.error());
    comparison.CompareFolder(*folder);
    progress.Finish();
    printer.reset();
    return CompareExit(comparison);
}

int Diff(CatalogStore& store, const CommandLineParse& line)
{
    int code = kOk;
    if (!Takes(line, 2, QStringLiteral("diff needs A and B"), code))
        return code;
    FileSystemObject fileSystem;
    struct Side {
        QString label;                // a disc's
        std::optional<Folder> folder;  // a folder's root
    };
    std::vector<Side> sides;
    for (const CommandWord& word : line.words) {
        Side side;
        // A word that names an existing folder is a folder, even when a disc carries the same
        // label.
        if (QFileInfo(word.text).isDir()) {
            const QFileInfo info(word.text);
            // The folder is attached under its own name, then compared from its root.
            auto drive = fileSystem.AttachFolder(info.absoluteFilePath(), info.fileName());
            if (!drive)
                return Fail(drive.error());
            auto folder = drive->RootFolder();
            if (!folder)
                return Fail(folder.error());
            side.folder = *folder;
        } else {
            const auto disc = CataloguedDisc(store, word.text);
            if (!disc)
                return Fail(QStringLiteral("%1 is neither a folder nor a catalogued disc").arg(Quoted(word.text)));
            side.label = word.text;
        }
        sides.push_back(std::move(side));
    }
    // The side held is a disc whenever one is, so that its checksums decide which of the
    // folder's files are read.
    const bool swapped = sides[0].folder && !sides[1].folder;
    if (swapped)
        std::swap(sides[0], sides[1]);
    TerminalProgress progress(QStringLiteral("Comparing"));
    QuietHost host;
    std::optional<DifferencePrinter> printer;
    printer.emplace(line.Has("json"), swapped, false);
    TreeComparison comparison(progress, host, [&](const TreeDifference& d) {
        progress.Finish();
        (*printer)(d);
    });
    // Whichever side comes first is held, either a disc from the store or a walked folder, and the
    // second side is compared against it.
    auto held = sides[0].folder ? comparison.HoldFolder(*sides[0].folder) : comparison.HoldDisc(store, sides[0].label);
    if (!held)
        return Fail(held.error());
    Result<void> failure;
    if (sides[1].folder)
        comparison.CompareFolder(*sides[1].folder);
    else
        comparison.CompareDisc(store, sides[1].label, &failure);
    progress.Finish();
    printer.reset();
    if (!failure)
        return Fail(failure.error());
    return CompareExit(comparison);
}


int Rescan(CatalogStore& store, const CommandLineParse& line)
{
    int code = kOk;
    if (!Takes(line, 2, QStringLiteral("rescan needs a LABEL and a SOURCE"), code))
        return code;
    const QString old = line.words[0].text;
    const QString source = line.words[1].text;
    const std::optional<QString> given = line.Value("label");
    // Without --label the disc keeps its old label; a given one is checked like add's.
    const QString label = given.value_or(old);
    if (given) {
        if (const QString refusal = TypedLabelRefusal(label); !refusal.isEmpty())
            return Fail(QStringLiteral("cannot use the label %1: %2").arg(Quoted(label), refusal));
    }
    if (auto opened = store.OpenForWriting(false); !opened)
        return Fail(opened.error());
    auto disc = store.FindDisc(old);
    if (!disc)
        return Fail(disc.error());
    if (!*disc)
        return Fail(NoDisc(store, old));
    // A new label must be free before anything is scanned; keeping the old label needs no such
    // check.
    if (label != old) {
        auto taken = store.FindDisc(label);
        if (!taken)
            return Fail(taken.error());
        if (*taken)
            return Fail(QStringLiteral("This CD/DVD already exist! %1 is in %2")
                            .arg(Quoted(label), QDir::toNativeSeparators(store.FilePath())));
    }

    FileSystemObject fileSystem;
    // A folder source is attached under the label the disc will carry.
    const auto root = SourceRoot(fileSystem, source, label);
    if (!root)
        return Fail(root.error());

    TerminalProgress progress(QStringLiteral("Rescanning"));
    CliHost host(progress);
    DiscScanner scanner(fileSystem, store, progress, host);
    TakeChecksums(line, scanner, progress);
    // The label is always set, so the disc keeps its catalogued label rather than the medium's
    // own.
    scanner.SetLabel(label);
    scanner.SetListArchives(line.Has("archives"));
    // The old label tells the scan which disc's entries to replace.
    const ScanOutcome outcome = scanner.RescanFolder(*root, old);
    progress.Finish();
    if (!Added(outcome)) {
        // On failure the disc is said to be unchanged, before the status 1.
        Err() << "velorin-cli: " << Quoted(old) << " is as it was" << Qt::endl;
        return kFailed;
    }
    // As the add: the count the scan wrote, not a walk of the tree again.
    auto rescanned = store.FindDisc(label);
    Out() << "Rescanned " << Quoted(label) << ": " << (rescanned && *rescanned ? (**rescanned).entries : 0)
          << " entries" << Qt::endl;
    return AddedExit(outcome, scanner);
}

// A CD's tracks are not in the catalogue: they are read again from where it was added.
using Tracks = std::vector<std::pair<QString, QString>>;

// The oldest and the newest date among a disc's entries; nothing where none has one.
struct DateSpan {
    std::optional<qint64> oldest;
    std::optional<qint64> newest;
};

Result<DateSpan> DatesOf(CatalogStore& store, const QString& label)
{
    DateSpan span;
    // Every entry of the disc is visited once; entries without a date are skipped, so a disc with
    // no dates leaves both ends unset.
    auto walked = store.ListVolumeEntries(label, [&span](const CatalogEntry& e) {
        if (!e.Modified)
            return;
        if (!span.oldest || *e.Modified < *span.oldest)
            span.oldest = e.Modified;
        if (!span.newest || *e.Modified > *span.newest)
            span.newest = e.Modified;
    });
    if (!walked)
        return walked.failure();
    return span;
}

QJsonObject InfoObject(const DiscRecord& disc, const DateSpan& dates, const Tracks& tracks)
{
    QJsonObject info{{QStringLiteral("label"), disc.label},
                     {QStringLiteral("added"),
                      disc.added.isValid() ? QJsonValue(disc.added.toUTC().toString(Qt::ISODate)) : QJsonValue()},
                     {QStringLiteral("source_kind"), disc.sourceKind},
                     {QStringLiteral("source_path"), disc.sourcePath},
                     {QStringLiteral("volume_set"), disc.volumeSet},
                     {QStringLiteral("medium_created"), disc.mediumCreated},
                     {QStringLiteral("medium_serial"), disc.mediumSerial},
                     {QStringLiteral("entries"), disc.entries},
                     {QStringLiteral("bytes"), disc.bytes},
                     {QStringLiteral("unreadable"), disc.unreadable},
                     {QStringLiteral("oldest"), DateValue(dates.oldest)},
                     {QStringLiteral("newest"), DateValue(dates.newest)},
                     {QStringLiteral("note"), disc.note}};
    // Only a CD read by its tracks has them.
    if (!tracks.empty()) {
        QJsonObject cd;
        for (const auto& [caption, value] : tracks)
            cd.insert(caption.chopped(1), value);
        info.insert(QStringLiteral("cd"), cd);
    }
    return info;
}

void PrintInfo(const DiscRecord& disc, const DateSpan& dates, const Tracks& tracks)
{
    const auto line = [](const char* name, const QString& value) {
        // Names are left-aligned in 19 columns, the length of "Unreadable folders:", the longest
        // fixed caption, so every value starts in the same column.
        Out() << QStringLiteral("%1 %2").arg(QLatin1String(name), -19).arg(PrintableText(value)) << '\n';
    };
    line("Label:", disc.label);
    line("Added (UTC):", AddedText(disc.added));
    // A record with no source kind shows "-" rather than an empty line.
    line("Source:", disc.sourceKind.isEmpty() ? QStringLiteral("-")
                                              : disc.sourceKind + QLatin1Char(' ') + disc.sourcePath);
    line("Volume set:", disc.volumeSet);
    line("Medium created:", disc.mediumCreated);
    line("Medium serial:", disc.mediumSerial);
    line("Entries:", DecimalText(disc.entries));
    line("Size:", QStringLiteral("%1 bytes (%2)").arg(DecimalText(disc.bytes), ReadableSize(disc.bytes)));
    line("Unreadable folders:", DecimalText(disc.unreadable));
    line("Oldest entry:", DateText(dates.oldest));
    line("Newest entry:", DateText(dates.newest));
    // The CD facts come between the dates and the note, in the order FactsOf returns them.
    for (const auto& [caption, value] : tracks)
        Out() << QStringLiteral("%1 %2").arg(caption, -19).arg(PrintableText(value)) << '\n';
    line("Note:", disc.note);
}

int Info(CatalogStore& store, const CommandLineParse& line)
{
    const Labels given = LabelsOf(line);
    if (given.labels.isEmpty())
        return given.fromInput ? kOk : Usage(QStringLiteral("info needs a LABEL"), line.command);
    const bool json = line.Has("json");
    // One disc named is one object, as scripts have read it; several, or a list from standard
    // input, are an array whatever their number.
    const bool array = given.fromInput || line.words.size() > 1;
    QJsonArray objects;
    int code = kOk;
    bool first = true;
    for (const QString& label : given.labels) {
        // A missing disc is reported and the loop goes on, so the status is 1 while the found
        // discs are still shown.
        const auto found = CataloguedDisc(store, label);
        if (!found) {
            code = Fail(found.error());
            continue;
        }
        const auto dates = DatesOf(store, label);
        if (!dates) {
            code = Fail(dates.error());
            continue;
        }
        // CD facts are read from the disc's recorded TOC, source path and serial, not from its
        // catalogue entries.
        const auto tracks = CdImage::FactsOf(found->toc, found->sourcePath, found->mediumSerial);
        if (json) {
            objects.append(InfoObject(*found, *dates, tracks));
            continue;
        }
        // A blank line goes between text blocks, never before the first.
        if (!first)
            Out() << '\n';
        first = false;
        PrintInfo(*found, *dates, tracks);
    }
    // The JSON goes out once, after the loop. A single label that was not found prints no JSON at
    // all, only its error.
    if (json && array)
        Out() << JsonText(QJsonDocument(objects));
    else if (json && !objects.isEmpty())
        Out() << JsonText(QJsonDocument(objects.first().toObject()));
    return code;
}

int Note(CatalogStore& store, const CommandLineParse& line)
{
    int code = kOk;
    if (!Takes(line, 2, QStringLiteral("note needs a LABEL and a TEXT"), code))
        return code;
    const QString& label = line.words[0].text;
    // On success note prints nothing; the store's refusal, such as no such disc, goes through
    // ChangeFailed.
    if (auto noted = store.SetNote(label, line.words[1].text); !noted)
        return ChangeFailed(store, label, noted.failure());
    return kOk;
}


int Copy(CatalogStore& store, const CommandLineParse& line)
{
    if (!line.words.isEmpty())
        return Usage(QStringLiteral("unexpected argument: %1").arg(line.words[0].text), line.command);
    const bool into = line.Has("to");
    // Exactly one of --to and --from is required: neither or both is wrong usage.
    if (into == line.Has("from"))
        return Usage(QStringLiteral("copy needs either --to TARGET or --from SOURCE"), line.command);
    const char* option = into ? "to" : "from";
    const QString named = line.Value(option).value_or(QString());
    if (named.isEmpty())
        return Usage(QStringLiteral("--%1 needs a catalogue").arg(QLatin1String(option)), line.command);
    // The other catalogue must be a server location or a file whose folder exists, so a mistyped
    // target fails before any copying.
    const auto other = NamedCatalogue(named);
    if (!other)
        return Fail(other.error());
    const auto otherStore = CatalogStoreAt(*other);
    // The --db catalogue (or the default) is the source with --to and the target with --from.
    CatalogStore& from = into ? store : *otherStore;
    CatalogStore& to = into ? *otherStore : store;

    TerminalProgress progress(QStringLiteral("Copying"));
    const auto copied = CopyCatalogue(from, to, [&progress](qint64 done, qint64 total) {
        // The total is set on the first callback, when done is 1; every callback then advances the
        // bar by one.
        if (done == 1)
            progress.SetTotal(float(total));
        progress.Advance();
    });
    progress.Finish();
    if (!copied) {
        // A target that already holds data is refused with a note that only a new or empty
        // catalogue can be copied into.
        if (copied.kind() == ErrorKind::kNotEmpty)
            return Fail(copied.error() + QStringLiteral(" (a copy goes only into a new or empty catalogue)"));
        return Fail(copied.error());
    }
    Out() << "Copied " << copied->discs << (copied->discs == 1 ? " disc, " : " discs, ") << copied->entries
          << (copied->entries == 1 ? " entry" : " entries");
    // Archive members are mentioned only when some were copied.
    if (copied->members > 0)
        Out() << " and " << copied->members << (copied->members == 1 ? " archive member" : " archive members");
    Out() << " from " << Quoted(QDir::toNativeSeparators(from.FilePath())) << " to "
          << Quoted(QDir::toNativeSeparators(to.FilePath())) << "; counts and check agree" << Qt::endl;
    return kOk;
}

// Whether standard output is a pipe or socket whose reader has gone: the system marks such a
// writing end as failed (POLLERR) for as long as no one can read it.
bool ReaderGone()
{
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    // A zero timeout makes poll return at once. Only POLLERR on stdout, reported as the one ready
    // descriptor, counts as the reader being gone.
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

// Output that never reached its reader must not pass for success: stdio keeps the last block
// until exit, and a failure then would go unnoticed. A reader that went away (| head) is not
// such a failure: it read what it wanted, and the command ends as it would have, without a word.
int FinishOutput(int code)
{
    // Out is flushed into stdio first, then stdio itself, so every byte has been handed to the
    // system before success is judged.
    Out().flush();
    // errno is cleared so that only the fflush's own failure is read, not a leftover from earlier
    // calls.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    // EPIPE means the reader stopped early (| head); the command's own status stands and nothing
    // is said.
    if (!flushed && error == EPIPE)
        return code;
    // A command that already failed keeps its status, and a clean flush with no stream error
    // confirms success.
    if (code != kOk || (flushed && !std::ferror(stdout) && Out().status() == QTextStream::Ok))
        return code;
    // A reader that went away without EPIPE being seen, detected by poll, is treated like the
    // EPIPE case.
    if (ReaderGone())
        return code;
    QString reason;
    // The reason is the errno text when fflush failed, else the stream's device error, and nothing
    // when neither says why.
    if (!flushed && error != 0)
        reason = QString::fromLocal8Bit(std::strerror(error));
    else if (Out().status() != QTextStream::Ok && Out().device())
        reason = Out().device()->errorString();
    Err() << "velorin-cli: cannot write to standard output";
    if (!reason.isEmpty())
        Err() << ": " << reason;
    Err() << Qt::endl;
    // Output that did not reach its reader turns a 0 status into 1.
    return kFailed;
}

using Handler = int (*)(CatalogStore&, const CommandLineParse&);

struct Command {
    const char* name;
    const char* help;
    QList<CommandOption> options;
    Handler handler;
};

const QList<Command>& Commands()
{
    // One table holds each command's name, help, options and handler. Short letters repeat across
    // commands (-l is a label for add and a limit for find), since only the command's own table is
    // searched after its name.
    static const QList<Command> commands{
        {"add", kAddHelp, {{"label", 'l', "LABEL"}, {"checksums", 'c'}, {"archives", 'a'}}, Add},
        {"discs", kDiscsHelp, {{"json", 'j'}, {"labels"}, {"null", '0'}}, Discs},
        {"ls", kLsHelp, {{"json", 'j'}, {"null", '0'}, {"folders"}, {"files"}}, Ls},
        {"export", kExportHelp, {}, Export},
        {"check", kCheckHelp, {}, Check},
        {"find", kFindHelp,
         {{"disc", 'd', "LABEL"}, {"files"}, {"folders"}, {"min-size", 0, "SIZE"}, {"max-size", 0, "SIZE"},
          {"newer", 0, "DATE"}, {"older", 0, "DATE"}, {"sort", 0, "ORDER"}, {"limit", 'l', "N"}, {"no-archives"},
          {"json", 'j'}, {"null", '0'}, {"exact-accents"}},
         Find},
        {"dupes", kDupesHelp, {{"by", 'b', "RULE"}, {"disc", 'd', "LABEL"}, {"min-size", 0, "SIZE"}, {"json", 'j'}},
         Dupes},
        {"verify", kVerifyHelp, {{"json", 'j'}}, Verify},
        {"diff", kDiffHelp, {{"json", 'j'}}, Diff},
        {"rename", kRenameHelp, {}, Rename},
        {"rm", kRmHelp, {{"yes", 'y'}, {"null", '0'}}, Rm},
        {"rescan", kRescanHelp, {{"label", 'l', "LABEL"}, {"checksums", 'c'}, {"archives", 'a'}}, Rescan},
        {"info", kInfoHelp, {{"json", 'j'}, {"null", '0'}}, Info},
        {"note", kNoteHelp, {}, Note},
        {"copy", kCopyHelp, {{"to", 't', "TARGET"}, {"from", 'f', "SOURCE"}}, Copy},
    };
    return commands;
}

const Command* CommandNamed(const QString& name)
{
    const auto& commands = Commands();
    const auto found = std::find_if(commands.begin(), commands.end(),
                                    [&](const Command& command) { return name == QLatin1String(command.name); });
    // The name must match exactly; there are no abbreviations.
    return found == commands.end() ? nullptr : &*found;
}

const QList<CommandOption>* OptionsOf(const QString& name)
{
    const Command* command = CommandNamed(name);
    // The parser's callback: nullptr for an unknown name makes Parse stop right after that word,
    // and Dispatch then reports the unknown command.
    return command ? &command->options : nullptr;
}

// The catalogue the line names, else the one VELORIN_DB names, else the programs' own.
Result<QString> CatalogueOf(const CommandLineParse& line)
{
    QString named = line.Value("db").value_or(QString());
    // A --db given with an empty value ("--db=") is refused rather than falling back to
    // VELORIN_DB.
    if (line.Has("db") && named.isEmpty())
        return Error{QStringLiteral("--db needs a FILE")};
    if (named.isEmpty())
        named = qEnvironmentVariable("VELORIN_DB");
    // Neither --db nor VELORIN_DB names a catalogue, so the default path is used without
    // NamedCatalogue's folder test.
    if (named.isEmpty())
        return DefaultCataloguePath();
    // A named catalogue goes through NamedCatalogue, whose kNotFound error Dispatch reports with
    // Fail.
    return NamedCatalogue(named);
}

int Dispatch(const QList<QByteArray>& arguments)
{
    // Only --db, --help and --version are global; every other option belongs to a command.
    const CommandLine reader({{"db", 0, "FILE"}, {"help", 'h'}, {"version", 'V'}}, OptionsOf);
    const CommandLineParse line = reader.Parse(arguments);
    const Command* command = line.command.isEmpty() ? nullptr : CommandNamed(line.command);
    // --version is checked before --help, and both before the parse error. Parse stops when it
    // stores either, so neither is cut short by what follows it.
    if (line.Has("version")) {
        Out() << "velorin-cli " << kProgramTitle << Qt::endl;
        return kOk;
    }
    if (line.Has("help")) {
        // COMMAND --help shows that command's text; --help alone, or with an unknown command,
        // shows the tool's.
        Out() << (command ? command->help : kToolHelp);
        return kOk;
    }
    if (!line.error.isEmpty())
        return Usage(line.error, command ? line.command : QString());
    if (line.command.isEmpty())
        return Usage(QStringLiteral("no COMMAND given"));
    if (!command)
        return Usage(QStringLiteral("unknown command: %1").arg(line.command));
    const auto catalogue = CatalogueOf(line);
    if (!catalogue)
        return catalogue.kind() == ErrorKind::kNotFound ? Fail(catalogue.error()) : Usage(catalogue.error(), line.command);
    // The store for the chosen catalogue is made only now, after every usage check, and the
    // handler runs against it.
    const auto store = CatalogStoreAt(*catalogue);
    return command->handler(*store, line);
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that stops early (| head) must not end the tool by SIGPIPE, with a report's
    // temporary left behind and a status that reads as a crash: writes then fail with EPIPE,
    // which every writer here takes as the end of its output.
    std::signal(SIGPIPE, SIG_IGN);
    // The application object is created before any Qt use, and its name and version are set for
    // the rest of the run.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velorin"));
    QCoreApplication::setApplicationVersion(kProgramVersion);
    QList<QByteArray> arguments;
    // argv[0] is skipped, and each argument is kept as raw bytes, so that names that are not UTF-8
    // can still be looked up.
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    // Every command's status passes through FinishOutput, so a failure to write standard output
    // can still turn success into 1.
    return FinishOutput(Dispatch(arguments));
}
