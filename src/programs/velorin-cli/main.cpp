// velorin-cli: the catalogue, the disc scanner and the report writer without windows.

#include "base/ProgramTitle.h"
#include "catalog/CatalogPaths.h"
#include "catalog/CatalogStore.h"
#include "catalog/CataloguePlace.h"
#include "catalog/LabelRules.h"
#include "catalog/TextForms.h"
#include "files/CdImage.h"
#include "files/FileSystemObject.h"
#include "files/TextStream.h"
#include "report/WriteReport.h"
#include "scanner/DiscScanner.h"
#include "scanner/ScanHost.h"
#include "TerminalProgress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <limits>
#include <optional>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

using namespace velorin;

namespace {

enum Exit : int { kOk = 0, kFailed = 1, kUsage = 2, kAddedWithUnreadable = 3 };

const char* const kToolHelp =
    "Usage: velorin-cli [--db FILE] COMMAND [ARGS]\n"
    "\n"
    "Keeps the Velorin catalogue of discs, disc images and folders.\n"
    "\n"
    "Commands:\n"
    "  add SOURCE [--label LABEL]  catalogue an ISO image, a folder or a drive (D:)\n"
    "  discs [--json]              list the catalogued discs with entries, bytes and date added\n"
    "  ls PATH [--json]            list one folder of the catalogue (DATA, DATA\\Music)\n"
    "  export LABEL FILE           write one disc's text report (FILE - for standard output)\n"
    "  check                       look for rows of the catalogue that disagree with each other\n"
    "  find PATTERN...             find files and folders by name on every disc\n"
    "  rename OLD NEW              give the disc OLD the label NEW\n"
    "  rm LABEL [--yes]            delete a disc and its entries from the catalogue\n"
    "  rescan LABEL SOURCE         put a new scan of SOURCE in place of the disc's entries\n"
    "  info LABEL [--json]         show what the catalogue knows of one disc\n"
    "  note LABEL TEXT             set a disc's note (an empty TEXT clears it)\n"
    "\n"
    "Options:\n"
    "  --db FILE    the catalogue file (default: the one the desktop program uses)\n"
    "  --help       this text; COMMAND --help for one command\n"
    "  --version    the program's version\n"
    "  --           ends the options: what follows is an argument even when it starts\n"
    "               with --, in any command (velorin-cli ls -- --OLD)\n"
    "\n"
    "Exit status: 0 success, 1 refused or failed (check: problems found; find: nothing\n"
    "found), 2 wrong usage, 3 added, with folders that could not be read.\n";

const char* const kAddHelp =
    "Usage: velorin-cli [--db FILE] add SOURCE [--label LABEL]\n"
    "\n"
    "Catalogues SOURCE: an ISO 9660 image, a folder, or an optical drive given by its\n"
    "letter (D: for the first). A disc whose label is already catalogued is refused.\n"
    "An image or a drive is known by its own volume label, a folder by its own name, unless\n"
    "--label gives another (so that two discs both labelled ISOIMAGE can be kept apart).\n"
    "A LABEL may not be empty or contain \\; a \\ in a medium's own label is shown as /.\n"
    "Nothing of the disc is kept unless the whole scan succeeds.\n"
    "A folder deeper down that cannot be read is kept, empty and marked (ls shows why), the\n"
    "rest of the disc is added, and the exit status is 3.\n";

const char* const kDiscsHelp =
    "Usage: velorin-cli [--db FILE] discs [--json]\n"
    "\n"
    "Lists every catalogued disc: the number of its entries, its bytes, when it was added\n"
    "(UTC) and its label.\n"
    "discs --labels prints only the labels, one a line (for shell completion).\n";

const char* const kLsHelp =
    "Usage: velorin-cli [--db FILE] ls PATH [--json]\n"
    "\n"
    "Lists the entries of one catalogue path, folders first, as the main window does.\n"
    "PATH is a disc's label (DATA) or a label followed by folders joined by \\ (DATA\\Music).\n"
    "For a disc without a label, the root is \"\" and folders start with \\ (\\Music).\n"
    "A folder that could not be read when its disc was added is marked \"[not read: WHY]\".\n";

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
    "Each problem is one line on standard output.\n"
    "\n"
    "Exit status: 0 no problems, 1 problems found (or the catalogue could not be read).\n";

const char* const kFindHelp =
    "Usage: velorin-cli [--db FILE] find PATTERN... [--disc LABEL] [--files | --folders]\n"
    "                   [--min-size SIZE] [--max-size SIZE] [--limit N] [--json]\n"
    "\n"
    "Finds the files and folders whose names match every PATTERN. A pattern matches anywhere\n"
    "in a name, without regard to case (m\u00fcnchen finds M\u00dcNCHEN 2024.jpg); with * or ? it is a\n"
    "glob over the whole name (*.iso, IMG_????.JPG). Every other character stands for\n"
    "itself, % and _ included. A PATTERN with spaces is several patterns.\n"
    "One result a line: its path as the window shows it (LABEL\\folder\\name), its type and\n"
    "its size, separated by tabs, by disc and then by path.\n"
    "\n"
    "  --disc LABEL      only the disc LABEL\n"
    "  --files           only files\n"
    "  --folders         only folders\n"
    "  --min-size SIZE   at least SIZE bytes (K, M, G, T: powers of 1024; 700M, 4.7G)\n"
    "  --max-size SIZE   at most SIZE bytes\n"
    "  --limit N         at most N results (default 1000, 0 for all); when more match, the\n"
    "                    first N found (discs by label, each in the order it was written)\n"
    "                    are shown and standard error says so\n"
    "  --json            the results as a JSON object\n"
    "\n"
    "Exit status: 0 something found, 1 nothing found (or the catalogue could not be read),\n"
    "2 wrong usage.\n";
const char* const kRenameHelp =
    "Usage: velorin-cli [--db FILE] rename OLD NEW\n"
    "\n"
    "Gives the disc labelled OLD the label NEW. NEW may not be empty, contain \\, or be\n"
    "another disc's label. Only the disc's label changes; its entries stay as they are.\n";

const char* const kRmHelp =
    "Usage: velorin-cli [--db FILE] rm LABEL [--yes]\n"
    "\n"
    "Deletes the disc LABEL and all its entries from the catalogue, in one step. Asks first\n"
    "on a terminal; without a terminal (a script, a pipe) it refuses unless --yes is given.\n";

const char* const kRescanHelp =
    "Usage: velorin-cli [--db FILE] rescan LABEL SOURCE [--label NEW]\n"
    "\n"
    "Scans SOURCE (an ISO 9660 image, a folder, or a drive such as D:) again and puts the\n"
    "new entries in place of those of the disc LABEL, in one step: if the scan fails or is\n"
    "interrupted, the disc stays as it was. The disc keeps its label, when it was added and\n"
    "its note, unless --label gives it a new label.\n";

const char* const kInfoHelp =
    "Usage: velorin-cli [--db FILE] info LABEL [--json]\n"
    "\n"
    "Shows what the catalogue knows of the disc LABEL: when it was added (UTC), what it was\n"
    "read from, the medium's own identifiers, its entries, its size, the folders that could\n"
    "not be read and its note.\n";

const char* const kNoteHelp =
    "Usage: velorin-cli [--db FILE] note LABEL TEXT\n"
    "\n"
    "Sets the note of the disc LABEL to TEXT (\"\" clears it). info shows it.\n";

QTextStream& Out()
{
    static QTextStream out(stdout);
    return out;
}

QTextStream& Err()
{
    static QTextStream err(stderr);
    return err;
}

int Fail(const QString& message)
{
    Out().flush();
    Err() << "velorin-cli: " << PrintableText(message) << Qt::endl;
    return kFailed;
}

int Usage(const QString& message, const char* help)
{
    Out().flush();
    Err() << "velorin-cli: " << PrintableText(message) << "\n\n" << help;
    Err().flush();
    return kUsage;
}

// Every command ends its options at "--", so that a label or path that starts with "--" can
// be given after it.
bool EndsOptions(const QString& arg, bool& ended)
{
    if (ended || arg != QLatin1String("--"))
        return false;
    ended = true;
    return true;
}

bool IsOption(const QString& arg, bool ended)
{
    return !ended && arg.startsWith(QLatin1String("--"));
}

// JSON as the commands print it. QJsonDocument escapes only what JSON requires (below
// U+0020, so that those left raw are its own line breaks); the other characters that act on a
// terminal (DEL, C1 controls, bidirectional overrides, line separators) are escaped too, so
// that a name shows only as text wherever it is printed.
QString JsonText(const QJsonDocument& document)
{
    const QString json = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    const auto acting = [](QChar c) { return c.unicode() >= 0x7f && IsActingCharacter(c.unicode()); };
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
    return QLatin1Char('"') + PrintableText(label) + QLatin1Char('"');
}

// Reading commands say so when there is no catalogue at all, rather than list nothing silently.
Result<void> OpenForReading(CatalogStore& store)
{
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

// The scanner's problems go to standard error, in the words the add window uses, with what
// failed underneath; the terminal bar counts the file rows.
class CliHost : public ScanHost {
public:
    explicit CliHost(TerminalProgress& progress) : progress_(progress) {}

    void Problem(ScanProblem problem, const QString& reason) override
    {
        progress_.Finish();
        Err() << "velorin-cli: ";
        switch (problem) {
        case ScanProblem::kNoSuchDrive: Err() << "This drive doesn't exist!"; break;
        case ScanProblem::kNoDisc: Err() << "CD/DVD Disc is not in drive!"; break;
        case ScanProblem::kDamaged:
        case ScanProblem::kNoSuchDisc: Err() << PrintableText(reason) << Qt::endl; return;
        case ScanProblem::kFolderNotRead:
        case ScanProblem::kWriteFailed: Err() << "Error writing to base!"; break;
        case ScanProblem::kDuplicate: Err() << "This CD/DVD already exist!"; break;
        }
        if (!reason.isEmpty())
            Err() << " (" << PrintableText(reason) << ')';
        Err() << Qt::endl;
    }
    void ProcessEvents() override { progress_.Count(); }

private:
    TerminalProgress& progress_;
};

bool IsDriveLetter(const QString& source)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z](:\\\\?)?$"));
    return drive.match(source).hasMatch();
}

struct Parsed {
    QStringList positional;
    QSet<QString> flags;
    std::optional<QString> label;  // the value of the option that takes one, when given
    int code = kOk;
    bool go = false;
};

// `labelOption`, when given, is an option that takes a value: the following argument.
Parsed ParseArgs(const QStringList& args, const QStringList& allowedFlags, const char* help,
                 const QString& labelOption = QString())
{
    Parsed parsed;
    bool ended = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (EndsOptions(arg, ended))
            continue;
        if (IsOption(arg, ended) && arg == QLatin1String("--help")) {
            Out() << help;
            return parsed;
        }
        if (IsOption(arg, ended) && !labelOption.isEmpty() && arg == labelOption) {
            if (i + 1 >= args.size()) {
                parsed.code = Usage(QStringLiteral("%1 needs a value").arg(labelOption), help);
                return parsed;
            }
            parsed.label = args[++i];
        } else if (IsOption(arg, ended)) {
            if (!allowedFlags.contains(arg)) {
                parsed.code = Usage(QStringLiteral("unexpected argument: %1").arg(arg), help);
                return parsed;
            }
            parsed.flags.insert(arg);
        } else {
            parsed.positional << arg;
        }
    }
    parsed.go = true;
    return parsed;
}

// The drive root to scan for `source`: a drive letter as given ("e", "E:" or "E:\\"), or the
// root of the disc image or folder it names, attached as a drive; a folder under `folderLabel`.
Result<QString> SourceRoot(FileSystemObject& fileSystem, const QString& source, const QString& folderLabel)
{
    if (IsDriveLetter(source) && !QFileInfo::exists(source))
        return source.left(1).toUpper() + QStringLiteral(":\\");
    const QFileInfo info(source);
    if (!info.exists())
        return Error{QStringLiteral("no such disc image, folder or drive: %1").arg(source)};
    auto drive = info.isDir() ? fileSystem.AttachFolder(info.absoluteFilePath(), folderLabel)
                              : fileSystem.AttachImage(info.absoluteFilePath());
    if (!drive)
        return drive.failure();
    return drive->RootPath();
}

// The exit status of a disc that went in, saying first how many folders could not be read.
int AddedExit(ScanOutcome outcome, const DiscScanner& scanner)
{
    if (outcome != ScanOutcome::kAddedWithUnreadable)
        return kOk;
    const qint64 unreadable = scanner.UnreadableFolders();
    Err() << "velorin-cli: " << unreadable << (unreadable == 1 ? " folder" : " folders") << " could not be read and "
          << (unreadable == 1 ? "is" : "are") << " kept empty (velorin-cli ls shows why)" << Qt::endl;
    return kAddedWithUnreadable;
}

int Add(CatalogStore& store, const QStringList& args)
{
    const Parsed parsed = ParseArgs(args, {}, kAddHelp, QStringLiteral("--label"));
    if (!parsed.go)
        return parsed.code;
    if (parsed.positional.size() > 1)
        return Usage(QStringLiteral("unexpected argument: %1").arg(parsed.positional[1]), kAddHelp);
    const QString source = parsed.positional.value(0);
    if (source.isEmpty())
        return Usage(QStringLiteral("add needs a SOURCE"), kAddHelp);
    const std::optional<QString>& label = parsed.label;
    if (label) {
        if (const QString refusal = TypedLabelRefusal(*label); !refusal.isEmpty())
            return Fail(QStringLiteral("cannot use the label %1: %2").arg(Quoted(*label), refusal));
    }

    FileSystemObject fileSystem;
    const auto root =
        SourceRoot(fileSystem, source, label ? *label : QDir(QFileInfo(source).absoluteFilePath()).dirName());
    if (!root)
        return Fail(root.error());

    TerminalProgress progress(QStringLiteral("Adding"));
    CliHost host(progress);
    DiscScanner scanner(fileSystem, store, progress, host);
    // A label given for an image or a drive stands for the medium's own.
    if (label)
        scanner.SetLabel(*label);
    auto exists = scanner.DiscExists(*root);
    if (!exists)
        return Fail(exists.error());
    if (*exists) {
        QString known = label.value_or(QString());
        if (auto drive = fileSystem.GetDrive(*root); drive && !label) {
            if (auto name = drive->VolumeName(); name)
                known = *name;
        }
        return Fail(QStringLiteral("This CD/DVD already exist! %1 is in %2")
                        .arg(Quoted(known), QDir::toNativeSeparators(store.FilePath())));
    }
    const ScanOutcome outcome = scanner.ScanFolder(*root);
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

QString AddedText(const QDateTime& added)
{
    return added.isValid() ? added.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

int Discs(CatalogStore& store, const QStringList& args)
{
    bool json = false;
    bool labelsOnly = false;
    bool ended = false;
    for (const QString& arg : args) {
        if (EndsOptions(arg, ended))
            continue;
        if (IsOption(arg, ended) && arg == QLatin1String("--help")) {
            Out() << kDiscsHelp;
            return kOk;
        }
        if (IsOption(arg, ended) && arg == QLatin1String("--labels"))
            labelsOnly = true;
        else if (IsOption(arg, ended) && arg == QLatin1String("--json"))
            json = true;
        else
            return Usage(QStringLiteral("unexpected argument: %1").arg(arg), kDiscsHelp);
    }
    if (auto opened = labelsOnly ? store.Open() : OpenForReading(store); !opened)
        return Fail(opened.error());
    auto discs = store.ListDiscs();
    if (!discs)
        return Fail(discs.error());
    if (labelsOnly) {
        for (const DiscRecord& disc : *discs)
            Out() << PrintableText(disc.label) << '\n';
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

// `bytes` are the arguments as given: a folder whose name is not UTF-8 is found by its bytes.
int Ls(CatalogStore& store, const QStringList& args, const QList<QByteArray>& bytes)
{
    bool json = false;
    QString path;
    QByteArray pathBytes;
    bool hasPath = false;
    bool ended = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (EndsOptions(arg, ended))
            continue;
        if (IsOption(arg, ended) && arg == QLatin1String("--help")) {
            Out() << kLsHelp;
            return kOk;
        }
        if (IsOption(arg, ended) && arg == QLatin1String("--json"))
            json = true;
        else if (!hasPath && !IsOption(arg, ended)) {
            path = arg;
            pathBytes = bytes.value(i);
            hasPath = true;
        } else
            return Usage(QStringLiteral("unexpected argument: %1").arg(arg), kLsHelp);
    }
    if (!hasPath)
        return Usage(QStringLiteral("ls needs a PATH"), kLsHelp);
    if (auto opened = OpenForReading(store); !opened)
        return Fail(opened.error());
    auto folder = store.FindFolderByBytes(pathBytes);
    if (!folder)
        return Fail(folder.error());
    if (!*folder)
        return Fail(QStringLiteral("no such disc or folder in the catalogue: %1").arg(Quoted(path)));
    auto entries = store.ListFolder(**folder);
    if (!entries)
        return Fail(entries.error());
    if (json) {
        // JSON carries names exactly (its escapes keep control characters harmless); the
        // bytes read from the medium come too when the name could not show them.
        QJsonArray array;
        for (const CatalogEntry& e : *entries) {
            QJsonObject item{{QStringLiteral("name"), e.Name},
                             {QStringLiteral("type"), e.Type},
                             {QStringLiteral("size"), e.Velicina}};
            if (e.IsDirectory())
                item.insert(QStringLiteral("children"), e.Children);
            if (!e.RawName.isEmpty())
                item.insert(QStringLiteral("raw_name_hex"), QString::fromLatin1(e.RawName.toHex()));
            if (!e.Problem.isEmpty())
                item.insert(QStringLiteral("unreadable"), e.Problem);
            array.append(item);
        }
        Out() << JsonText(QJsonDocument(array));
        return kOk;
    }
    for (const CatalogEntry& e : *entries) {
        const QString children = e.IsDirectory() ? DecimalText(e.Children) : QString();
        Out() << QStringLiteral("%1 %2 %3  %4")
                     .arg(e.Type, -9)
                     .arg(children, 8)
                     .arg(DecimalText(e.Velicina), 15)
                     .arg(PrintableText(e.Name));
        if (!e.Problem.isEmpty())
            Out() << "  [not read: " << PrintableText(e.Problem) << ']';
        Out() << '\n';
    }
    return kOk;
}

int Export(CatalogStore& store, const QStringList& args)
{
    QStringList positional;
    bool ended = false;
    for (const QString& arg : args) {
        if (EndsOptions(arg, ended))
            continue;
        if (IsOption(arg, ended) && arg == QLatin1String("--help")) {
            Out() << kExportHelp;
            return kOk;
        }
        if (IsOption(arg, ended))
            return Usage(QStringLiteral("unexpected argument: %1").arg(arg), kExportHelp);
        positional << arg;
    }
    if (positional.size() != 2)
        return Usage(QStringLiteral("export needs a LABEL and a FILE"), kExportHelp);
    const QString label = positional[0];
    const QString file = positional[1];

    if (auto opened = OpenForReading(store); !opened)
        return Fail(opened.error());
    auto disc = store.FindDisc(label);
    if (!disc)
        return Fail(disc.error());
    if (!*disc)
        return Fail(QStringLiteral("no disc labelled %1 in %2").arg(Quoted(label), QDir::toNativeSeparators(store.FilePath())));

    // Interrupted, the report leaves nothing half-written beside its target.
    TextStream::RemoveTemporariesOnSignals();
    TerminalProgress progress(QStringLiteral("Exporting"));
    const bool toStdout = file == QLatin1String("-");
    if (toStdout)
        Out().flush();
    auto written = toStdout ? WriteReportToStandardOutput(store, label, progress)
                            : WriteReport(store, label, file, progress);
    progress.Finish();
    // A reader that stopped early (| head) wanted no more: the report went as far as it was
    // read, which is success, as it is for cat.
    if (!written && written.kind() == ErrorKind::kOutputClosed)
        return kOk;
    if (!written)
        return Fail(written.error());
    return kOk;
}

int Check(CatalogStore& store, const QStringList& args)
{
    bool ended = false;
    for (const QString& arg : args) {
        if (EndsOptions(arg, ended))
            continue;
        if (IsOption(arg, ended) && arg == QLatin1String("--help")) {
            Out() << kCheckHelp;
            return kOk;
        }
        return Usage(QStringLiteral("unexpected argument: %1").arg(arg), kCheckHelp);
    }
    if (auto opened = OpenForReading(store); !opened)
        return Fail(opened.error());
    auto findings = store.CheckIntegrity();
    if (!findings)
        return Fail(findings.error());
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
    const QString file = QDir::toNativeSeparators(store.FilePath());
    if (findings->empty()) {
        Out() << "no problems found in " << PrintableText(file) << '\n';
        return kOk;
    }
    Out() << findings->size() << (findings->size() == 1 ? " problem" : " problems") << " found in "
          << PrintableText(file) << '\n';
    return kFailed;
}

// A size as a person writes it: bytes, or a number with K, M, G or T (powers of 1024).
std::optional<qint64> ParseSize(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+(?:\\.\\d+)?)([KMGT]?)B?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2).toUpper();
    const int power = unit.isEmpty() ? 0 : int(QStringLiteral("KMGT").indexOf(unit)) + 1;
    const long double bytes = match.captured(1).toDouble() * std::pow(1024.0L, power);
    if (bytes > static_cast<long double>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(bytes);
}

int Find(CatalogStore& store, const QStringList& args)
{
    QStringList words;
    SearchQuery options;
    bool json = false;
    bool ended = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (EndsOptions(arg, ended))
            continue;
        if (!IsOption(arg, ended)) {
            words << arg;
            continue;
        }
        const auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        QString text;
        if (arg == QLatin1String("--help")) {
            Out() << kFindHelp;
            return kOk;
        } else if (arg == QLatin1String("--json")) {
            json = true;
        } else if (arg == QLatin1String("--files") || arg == QLatin1String("--folders")) {
            const auto kind = arg == QLatin1String("--files") ? SearchQuery::Kind::kFiles : SearchQuery::Kind::kFolders;
            if (options.kind != SearchQuery::Kind::kAny && options.kind != kind)
                return Usage(QStringLiteral("--files and --folders exclude each other"), kFindHelp);
            options.kind = kind;
        } else if (arg == QLatin1String("--disc")) {
            if (!value(options.disc))
                return Usage(QStringLiteral("--disc needs a LABEL"), kFindHelp);
            options.oneDisc = true;
        } else if (arg == QLatin1String("--min-size") || arg == QLatin1String("--max-size")) {
            if (!value(text))
                return Usage(QStringLiteral("%1 needs a SIZE").arg(arg), kFindHelp);
            const auto size = ParseSize(text);
            if (!size)
                return Usage(QStringLiteral("%1: not a size: %2").arg(arg, text), kFindHelp);
            (arg == QLatin1String("--min-size") ? options.minSize : options.maxSize) = *size;
        } else if (arg == QLatin1String("--limit")) {
            bool number = false;
            const int limit = value(text) ? text.toInt(&number) : -1;
            if (!number || limit < 0)
                return Usage(QStringLiteral("--limit needs a number, 0 or more"), kFindHelp);
            options.limit = limit;
        } else {
            return Usage(QStringLiteral("unexpected argument: %1").arg(arg), kFindHelp);
        }
    }
    SearchQuery query(words.join(QLatin1Char(' ')));
    if (query.IsEmpty())
        return Usage(QStringLiteral("find needs a PATTERN"), kFindHelp);
    query.disc = options.disc;
    query.oneDisc = options.oneDisc;
    query.kind = options.kind;
    query.minSize = options.minSize;
    query.maxSize = options.maxSize;
    query.limit = options.limit;

    if (auto opened = OpenForReading(store); !opened)
        return Fail(opened.error());
    auto found = store.Find(query);
    if (!found)
        return Fail(found.error());
    if (json) {
        QJsonArray array;
        for (const SearchHit& hit : found->hits) {
            array.append(QJsonObject{{QStringLiteral("disc"), hit.label},
                                     {QStringLiteral("folder"), hit.folderPath},
                                     {QStringLiteral("name"), hit.entry.Name},
                                     {QStringLiteral("path"), hit.Path()},
                                     {QStringLiteral("type"), hit.entry.Type},
                                     {QStringLiteral("size"), hit.entry.Velicina}});
        }
        Out() << JsonText(QJsonDocument(QJsonObject{{QStringLiteral("results"), array},
                                           {QStringLiteral("more"), found->more}}));
    } else {
        for (const SearchHit& hit : found->hits)
            Out() << PrintableText(hit.Path()) << '\t' << hit.entry.Type << '\t' << DecimalText(hit.entry.Velicina) << '\n';
    }
    if (found->more) {
        Out().flush();
        Err() << "velorin-cli: more entries match; the first " << query.limit
              << " are shown (--limit 0 shows all)" << Qt::endl;
    }
    return found->hits.empty() ? kFailed : kOk;
}

// Managing discs: one function per command, each change one transaction of the store.

// The positional arguments and the flags of a command; --help answered. False when the
// arguments are wrong (already said) or help was shown (`code` tells which).
QString NoDisc(const CatalogStore& store, const QString& label)
{
    return QStringLiteral("no disc labelled %1 in %2").arg(Quoted(label), QDir::toNativeSeparators(store.FilePath()));
}

// The store's refusal in the tool's words.
int ChangeFailed(const CatalogStore& store, const QString& label, const Error& failure)
{
    if (failure.kind == ErrorKind::kNoSuchDisc)
        return Fail(NoDisc(store, label));
    return Fail(failure.message);
}

int Rename(CatalogStore& store, const QStringList& args)
{
    const Parsed parsed = ParseArgs(args, {}, kRenameHelp);
    if (!parsed.go)
        return parsed.code;
    if (parsed.positional.size() != 2)
        return Usage(QStringLiteral("rename needs OLD and NEW"), kRenameHelp);
    const QString& from = parsed.positional[0];
    const QString& to = parsed.positional[1];
    if (const QString refusal = TypedLabelRefusal(to); !refusal.isEmpty())
        return Fail(QStringLiteral("cannot use the label %1: %2").arg(Quoted(to), refusal));
    if (auto renamed = store.RenameDisc(from, to); !renamed) {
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
    Out().flush();
    Err() << question << " [y/N] " << Qt::flush;
    char line[64] = {};
    if (std::fgets(line, sizeof line, stdin) == nullptr)
        return false;
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// The disc `label` of a catalogue opened for reading; a missing disc is a failure that says
// which catalogue was looked in.
Result<DiscRecord> CataloguedDisc(CatalogStore& store, const QString& label)
{
    if (auto opened = OpenForReading(store); !opened)
        return opened.failure();
    auto found = store.FindDisc(label);
    if (!found)
        return found.failure();
    if (!*found)
        return Error{NoDisc(store, label), ErrorKind::kNoSuchDisc};
    return std::move(**found);
}

int Rm(CatalogStore& store, const QStringList& args)
{
    const Parsed parsed = ParseArgs(args, {QStringLiteral("--yes")}, kRmHelp);
    if (!parsed.go)
        return parsed.code;
    if (parsed.positional.size() != 1)
        return Usage(QStringLiteral("rm needs one LABEL"), kRmHelp);
    const QString& label = parsed.positional[0];
    const auto disc = CataloguedDisc(store, label);
    if (!disc)
        return Fail(disc.error());
    if (!parsed.flags.contains(QStringLiteral("--yes"))) {
        // Deleting cannot be undone: without someone at a terminal to ask, only --yes says so.
        if (!::isatty(STDIN_FILENO))
            return Fail(QStringLiteral("not deleting %1 without a terminal to ask; give --yes to delete it")
                            .arg(Quoted(label)));
        const QString question = QStringLiteral("Delete CD/DVD %1 and its %2 entries from the catalogue?")
                                     .arg(PrintableText(label))
                                     .arg(disc->entries);
        if (!Confirmed(question)) {
            Err() << "velorin-cli: nothing deleted" << Qt::endl;
            return kFailed;
        }
    }
    if (auto deleted = store.DeleteDisc(label); !deleted)
        return ChangeFailed(store, label, deleted.failure());
    Out() << "Deleted " << Quoted(label) << " and its " << disc->entries << " entries" << Qt::endl;
    return kOk;
}

int Rescan(CatalogStore& store, const QStringList& args)
{
    const Parsed parsed = ParseArgs(args, {}, kRescanHelp, QStringLiteral("--label"));
    if (!parsed.go)
        return parsed.code;
    if (parsed.positional.size() != 2)
        return Usage(QStringLiteral("rescan needs a LABEL and a SOURCE"), kRescanHelp);
    const QString old = parsed.positional[0];
    const QString source = parsed.positional[1];
    const QString label = parsed.label.value_or(old);
    if (parsed.label) {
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
    if (label != old) {
        auto taken = store.FindDisc(label);
        if (!taken)
            return Fail(taken.error());
        if (*taken)
            return Fail(QStringLiteral("This CD/DVD already exist! %1 is in %2")
                            .arg(Quoted(label), QDir::toNativeSeparators(store.FilePath())));
    }

    FileSystemObject fileSystem;
    const auto root = SourceRoot(fileSystem, source, label);
    if (!root)
        return Fail(root.error());

    TerminalProgress progress(QStringLiteral("Rescanning"));
    CliHost host(progress);
    DiscScanner scanner(fileSystem, store, progress, host);
    scanner.SetLabel(label);
    const ScanOutcome outcome = scanner.RescanFolder(*root, old);
    progress.Finish();
    if (!Added(outcome)) {
        Err() << "velorin-cli: " << Quoted(old) << " is as it was" << Qt::endl;
        return kFailed;
    }
    auto count = store.CountVolumeEntries(label);
    Out() << "Rescanned " << Quoted(label) << ": " << (count ? *count : 0) << " entries" << Qt::endl;
    return AddedExit(outcome, scanner);
}

int Info(CatalogStore& store, const QStringList& args)
{
    const Parsed parsed = ParseArgs(args, {QStringLiteral("--json")}, kInfoHelp);
    if (!parsed.go)
        return parsed.code;
    if (parsed.positional.size() != 1)
        return Usage(QStringLiteral("info needs one LABEL"), kInfoHelp);
    const auto found = CataloguedDisc(store, parsed.positional[0]);
    if (!found)
        return Fail(found.error());
    const DiscRecord& disc = *found;
    // A CD's tracks are not in the catalogue: they are read again from where it was added.
    const auto tracks = CdImage::FactsOf(disc.sourcePath, disc.mediumSerial);
    if (parsed.flags.contains(QStringLiteral("--json"))) {
        QJsonObject info{
                                   {QStringLiteral("label"), disc.label},
                                   {QStringLiteral("added"), disc.added.isValid()
                                                                 ? QJsonValue(disc.added.toUTC().toString(Qt::ISODate))
                                                                 : QJsonValue()},
                                   {QStringLiteral("source_kind"), disc.sourceKind},
                                   {QStringLiteral("source_path"), disc.sourcePath},
                                   {QStringLiteral("volume_set"), disc.volumeSet},
                                   {QStringLiteral("medium_created"), disc.mediumCreated},
                                   {QStringLiteral("medium_serial"), disc.mediumSerial},
                                   {QStringLiteral("entries"), disc.entries},
                                   {QStringLiteral("bytes"), disc.bytes},
                                   {QStringLiteral("unreadable"), disc.unreadable},
                                   {QStringLiteral("note"), disc.note}};
        // Only a CD read by its tracks has them.
        if (!tracks.empty()) {
            QJsonObject cd;
            for (const auto& [caption, value] : tracks)
                cd.insert(caption.chopped(1), value);
            info.insert(QStringLiteral("cd"), cd);
        }
        Out() << JsonText(QJsonDocument(info));
        return kOk;
    }
    const auto line = [](const char* name, const QString& value) {
        Out() << QStringLiteral("%1 %2").arg(QLatin1String(name), -19).arg(PrintableText(value)) << '\n';
    };
    line("Label:", disc.label);
    line("Added (UTC):", AddedText(disc.added));
    line("Source:", disc.sourceKind.isEmpty() ? QStringLiteral("-")
                                              : disc.sourceKind + QLatin1Char(' ') + disc.sourcePath);
    line("Volume set:", disc.volumeSet);
    line("Medium created:", disc.mediumCreated);
    line("Medium serial:", disc.mediumSerial);
    line("Entries:", DecimalText(disc.entries));
    line("Size:", QStringLiteral("%1 bytes (%2)").arg(DecimalText(disc.bytes), ReadableSize(disc.bytes)));
    line("Unreadable folders:", DecimalText(disc.unreadable));
    for (const auto& [caption, value] : tracks)
        Out() << QStringLiteral("%1 %2").arg(caption, -19).arg(PrintableText(value)) << '\n';
    line("Note:", disc.note);
    return kOk;
}

int Note(CatalogStore& store, const QStringList& args)
{
    const Parsed parsed = ParseArgs(args, {}, kNoteHelp);
    if (!parsed.go)
        return parsed.code;
    if (parsed.positional.size() != 2)
        return Usage(QStringLiteral("note needs a LABEL and a TEXT"), kNoteHelp);
    const QString& label = parsed.positional[0];
    if (auto noted = store.SetNote(label, parsed.positional[1]); !noted)
        return ChangeFailed(store, label, noted.failure());
    return kOk;
}

// Whether standard output is a pipe or socket whose reader has gone: the system marks such a
// writing end as failed (POLLERR) for as long as no one can read it.
bool ReaderGone()
{
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

// Output that never reached its reader must not pass for success: stdio keeps the last block
// until exit, and a failure then would go unnoticed. A reader that went away (| head) is not
// such a failure: it read what it wanted, and the command ends as it would have, without a word.
int FinishOutput(int code)
{
    Out().flush();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (!flushed && error == EPIPE)
        return code;
    if (code != kOk || (flushed && !std::ferror(stdout) && Out().status() == QTextStream::Ok))
        return code;
    if (ReaderGone())
        return code;
    QString reason;
    if (!flushed && error != 0)
        reason = QString::fromLocal8Bit(std::strerror(error));
    else if (Out().status() != QTextStream::Ok && Out().device())
        reason = Out().device()->errorString();
    Err() << "velorin-cli: cannot write to standard output";
    if (!reason.isEmpty())
        Err() << ": " << reason;
    Err() << Qt::endl;
    return kFailed;
}

// The commands that read their arguments as text only.
template <int (*Command)(CatalogStore&, const QStringList&)>
int TextArguments(CatalogStore& store, const QStringList& args, const QList<QByteArray>&)
{
    return Command(store, args);
}

// `bytes` are the arguments as the system gave them, `args` the same as text.
int Dispatch(QList<QByteArray> bytes)
{
    QStringList args;
    args.reserve(bytes.size());
    for (const QByteArray& arg : bytes)
        args << QString::fromLocal8Bit(arg);
    const auto takeFirst = [&] {
        bytes.removeFirst();
        return args.takeFirst();
    };
    QString db;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = takeFirst();
        if (option == QLatin1String("--"))
            break;
        if (option == QLatin1String("--help")) {
            Out() << kToolHelp;
            return kOk;
        }
        if (option == QLatin1String("--version")) {
            Out() << "velorin-cli " << kProgramTitle << Qt::endl;
            return kOk;
        }
        if (option == QLatin1String("--db")) {
            if (args.isEmpty())
                return Usage(QStringLiteral("--db needs a FILE"), kToolHelp);
            db = takeFirst();
        } else if (option.startsWith(QLatin1String("--db="))) {
            db = option.mid(5);
        } else {
            return Usage(QStringLiteral("unknown option: %1").arg(option), kToolHelp);
        }
    }
    if (args.isEmpty())
        return Usage(QStringLiteral("no COMMAND given"), kToolHelp);

    const QString command = takeFirst();
    using Handler = int (*)(CatalogStore&, const QStringList&, const QList<QByteArray>&);
    Handler handler = nullptr;
    if (command == QLatin1String("add"))
        handler = TextArguments<Add>;
    else if (command == QLatin1String("discs"))
        handler = TextArguments<Discs>;
    else if (command == QLatin1String("ls"))
        handler = Ls;
    else if (command == QLatin1String("export"))
        handler = TextArguments<Export>;
    else if (command == QLatin1String("check"))
        handler = TextArguments<Check>;
    else if (command == QLatin1String("find"))
        handler = TextArguments<Find>;
    else if (command == QLatin1String("rename"))
        handler = TextArguments<Rename>;
    else if (command == QLatin1String("rm"))
        handler = TextArguments<Rm>;
    else if (command == QLatin1String("rescan"))
        handler = TextArguments<Rescan>;
    else if (command == QLatin1String("info"))
        handler = TextArguments<Info>;
    else if (command == QLatin1String("note"))
        handler = TextArguments<Note>;
    else
        return Usage(QStringLiteral("unknown command: %1").arg(command), kToolHelp);

    const auto store = CatalogStoreAt(db.isEmpty() ? DefaultCataloguePath() : db);
    return handler(*store, args, bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that stops early (| head) must not end the tool by SIGPIPE, with a report's
    // temporary left behind and a status that reads as a crash: writes then fail with EPIPE,
    // which every writer here takes as the end of its output.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velorin"));
    QCoreApplication::setApplicationVersion(kProgramVersion);
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return FinishOutput(Dispatch(arguments));
}
