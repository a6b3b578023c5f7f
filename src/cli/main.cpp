// velorin-cli: the catalogue, the disc scanner and the report writer without windows.

#include "CatalogPaths.h"
#include "CatalogStore.h"
#include "Dialogs.h"
#include "DiscScanner.h"
#include "FileSystemObject.h"
#include "ScanHost.h"
#include "TerminalProgress.h"
#include "WriteReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace velorin;

namespace {

// Process exit statuses, as the tool help lists them; kAddedWithUnreadable comes only from Add,
// once a disc was kept with folders that could not be read.
enum Exit : int { kOk = 0, kFailed = 1, kUsage = 2, kAddedWithUnreadable = 3 };

// Printed whole on --help and after tool-level usage errors; each command has its own text below
// for its --help and its usage errors.
const char* const kToolHelp =
    "Usage: velorin-cli [--db FILE] COMMAND [ARGS]\n"
    "\n"
    "Keeps the Velorin catalogue of discs, disc images and folders.\n"
    "\n"
    "Commands:\n"
    "  add SOURCE [--label LABEL]  catalogue an ISO image, a folder or a drive (D:)\n"
    "  discs [--json]              list the catalogued discs with entries and bytes\n"
    "  ls PATH [--json]            list one folder of the catalogue (DATA, DATA\\Music)\n"
    "  export LABEL FILE           write one disc's text report (FILE - for standard output)\n"
    "\n"
    "Options:\n"
    "  --db FILE    the catalogue file (default: the one the desktop program uses)\n"
    "  --help       this text; COMMAND --help for one command\n"
    "  --version    the program's version\n"
    "\n"
    "Exit status: 0 success, 1 refused or failed, 2 wrong usage,\n"
    "3 added, with folders that could not be read.\n";

const char* const kAddHelp =
    "Usage: velorin-cli [--db FILE] add SOURCE [--label LABEL]\n"
    "\n"
    "Catalogues SOURCE: an ISO 9660 image, a folder, or an optical drive given by its\n"
    "letter (D: for the first). A disc whose label is already catalogued is refused.\n"
    "An image or a drive is known by its own volume label; a folder by --label, or by\n"
    "its own name without one. Nothing of the disc is kept unless the whole scan succeeds.\n"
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
    "or to standard output when FILE is -. The report is the one File > Save writes.\n";

// One stream per standard channel, made on first use and kept for the process, so every writer
// shares one buffer and FinishOutput can check its status at the end.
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
    // Standard output is flushed first so buffered results land before the error on a shared
    // terminal; Qt::endl then flushes the error stream.
    Out().flush();
    Err() << "velorin-cli: " << message << Qt::endl;
    return kFailed;
}

// Prints the reason, a blank line and the help text to standard error; status 2 keeps wrong usage
// apart from a failed command.
int Usage(const QString& message, const char* help)
{
    Out().flush();
    Err() << "velorin-cli: " << message << "\n\n" << help;
    Err().flush();
    return kUsage;
}

QString Quoted(const QString& label)
{
    // The quotes make an empty label print as "" instead of nothing.
    return QLatin1Char('"') + PrintableText(label) + QLatin1Char('"');
}

// Reading commands say so when there is no catalogue at all, rather than list nothing silently.
Result<void> OpenForReading(CatalogStore& store)
{
    if (auto opened = store.Open(); !opened)
        return opened;
    // No catalogue is not an error here: the note goes to standard error, success is returned and
    // the command lists what the store holds.
    if (!store.Exists())
        Err() << "velorin-cli: no catalogue at " << QDir::toNativeSeparators(store.FilePath()) << " yet" << Qt::endl;
    return {};
}

// The scanner's messages go to standard error; the terminal bar counts the file rows.
class CliHost : public ScanHost {
public:
    explicit CliHost(TerminalProgress& progress) : progress_(progress) {}

    // Ends the terminal bar's line before writing, so a message never lands inside the bar; the
    // style is not used.
    void ShowMessage(const QString& text, int /*style*/, const QString& reason) override
    {
        progress_.Finish();
        Err() << "velorin-cli: " << text;
        if (!reason.isEmpty())
            Err() << " (" << reason << ')';
        Err() << Qt::endl;
        ++messages_;
    }
    void FillDriveList() override {}
    // Each call the scanner makes between file rows moves the terminal count on; there are no
    // window events to process.
    void ProcessEvents() override { progress_.Count(); }

    int messages() const { return messages_; }

private:
    TerminalProgress& progress_;
    int messages_ = 0;
};

// One letter, then optionally a colon, then optionally a backslash after it: "D", "d:" and "D:\"
// match; "D\" and "DD:" do not.
bool IsDriveLetter(const QString& source)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z](:\\\\?)?$"));
    return drive.match(source).hasMatch();
}

int Add(CatalogStore& store, const QStringList& args)
{
    QString source;
    QString label;
    bool hasLabel = false;
    // One pass: --help anywhere ends it at once, --label takes the next argument whatever it looks
    // like, the first other non-option is SOURCE and anything further is a usage error, so "add a
    // b" gives "unexpected argument: b".
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--help")) {
            Out() << kAddHelp;
            return kOk;
        }
        if (args[i] == QLatin1String("--label")) {
            if (i + 1 >= args.size())
                return Usage(QStringLiteral("--label needs a value"), kAddHelp);
            label = args[++i];
            hasLabel = true;
        } else if (source.isNull() && !args[i].startsWith(QLatin1String("--"))) {
            source = args[i];
        } else {
            return Usage(QStringLiteral("unexpected argument: %1").arg(args[i]), kAddHelp);
        }
    }
    if (source.isEmpty())
        return Usage(QStringLiteral("add needs a SOURCE"), kAddHelp);

    FileSystemObject fileSystem;
    QString root;
    // A letter that also names an existing path, such as a folder called D in the working
    // directory, is taken as that path; otherwise "d:" becomes the root "D:\".
    if (IsDriveLetter(source) && !QFileInfo::exists(source)) {
        if (hasLabel)
            return Usage(QStringLiteral("--label is for folders: a drive has its own label"), kAddHelp);
        root = source.left(1).toUpper() + QStringLiteral(":\\");
    } else {
        const QFileInfo info(source);
        if (!info.exists())
            return Fail(QStringLiteral("no such disc image, folder or drive: %1").arg(source));
        // Placeholder only: each branch below either assigns the attached drive or returns first.
        Result<Drive> drive = Error{};
        if (info.isDir()) {
            if (!hasLabel)
                label = QDir(info.absoluteFilePath()).dirName();
            drive = fileSystem.AttachFolder(info.absoluteFilePath(), label);
        } else {
            if (hasLabel)
                return Usage(QStringLiteral("--label is for folders: an image has its own label"), kAddHelp);
            drive = fileSystem.AttachImage(info.absoluteFilePath());
        }
        if (!drive)
            return Fail(drive.error());
        root = drive->RootPath();
    }

    TerminalProgress progress(QStringLiteral("Adding"));
    CliHost host(progress);
    DiscScanner scanner(fileSystem, store, progress, host);
    // A label already catalogued is refused before anything is written; a drive that is not ready
    // or has no label counts as new here, and the scan then reports it.
    auto exists = scanner.DiscExists(root);
    if (!exists)
        return Fail(exists.error());
    if (*exists) {
        // The label is read again only for the message; if that fails it shows as "".
        QString known;
        if (auto drive = fileSystem.GetDrive(root); drive) {
            if (auto name = drive->VolumeName(); name)
                known = *name;
        }
        return Fail(QStringLiteral("This CD/DVD already exist! %1 is in %2")
                        .arg(Quoted(known), QDir::toNativeSeparators(store.FilePath())));
    }
    // ScanFolder has already told the host why it failed, so only the exit status remains; Finish
    // ends the bar's line before the summary.
    const bool added = scanner.ScanFolder(root);
    progress.Finish();
    if (!added)
        return kFailed;
    // The entry count is only for the summary; if it cannot be read, 0 is shown and the add still
    // succeeds.
    auto count = store.CountVolumeEntries(scanner.ScanVolume());
    Out() << "CD/DVD Successfuly added! " << Quoted(scanner.ScanVolume()) << ": "
          << (count ? *count : 0) << " entries" << Qt::endl;
    // Unreadable folders do not undo the add: the summary is already on standard output and this
    // note, singular or plural, goes to standard error.
    if (scanner.Outcome() == ScanOutcome::kAddedWithUnreadable) {
        Err() << "velorin-cli: " << scanner.UnreadableFolders()
              << (scanner.UnreadableFolders() == 1 ? " folder" : " folders")
              << " could not be read and " << (scanner.UnreadableFolders() == 1 ? "is" : "are")
              << " kept empty (velorin-cli ls shows why)" << Qt::endl;
        return kAddedWithUnreadable;
    }
    return kOk;
}

QString AddedText(const QDateTime& added)
{
    // Minutes in UTC, or "-" for a disc without a valid time, so the column is never blank.
    return added.isValid() ? added.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

int Discs(CatalogStore& store, const QStringList& args)
{
    bool json = false;
    bool labelsOnly = false;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--help")) {
            Out() << kDiscsHelp;
            return kOk;
        }
        // --labels wins over --json when both are given, and prints no header, only one label a
        // line.
        if (arg == QLatin1String("--labels"))
            labelsOnly = true;
        else if (arg == QLatin1String("--json"))
            json = true;
        else
            return Usage(QStringLiteral("unexpected argument: %1").arg(arg), kDiscsHelp);
    }
    // --labels opens without OpenForReading, so an absent catalogue prints no note at all.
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
            // In JSON the added time is ISO 8601 in UTC, or null when not valid, and the label
            // goes out as stored, not through PrintableText.
            array.append(QJsonObject{
                {QStringLiteral("label"), disc.label},
                {QStringLiteral("entries"), disc.entries},
                {QStringLiteral("bytes"), disc.bytes},
                {QStringLiteral("added"), disc.added.isValid() ? QJsonValue(disc.added.toUTC().toString(Qt::ISODate))
                                                               : QJsonValue()},
                {QStringLiteral("unreadable"), disc.unreadable}});
        }
        Out() << QJsonDocument(array).toJson(QJsonDocument::Indented);
        return kOk;
    }
    // In QString::arg a positive width pads on the left and a negative one on the right, so header
    // and rows share columns of 10, 15 and 16 characters.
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

int Ls(CatalogStore& store, const QStringList& args)
{
    bool json = false;
    QString path;
    // hasPath, not path.isEmpty(), records that PATH was given, because "" is a valid PATH: the
    // root of a disc without a label.
    bool hasPath = false;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--help")) {
            Out() << kLsHelp;
            return kOk;
        }
        if (arg == QLatin1String("--json"))
            json = true;
        else if (!hasPath && !arg.startsWith(QLatin1String("--"))) {
            path = arg;
            hasPath = true;
        } else
            return Usage(QStringLiteral("unexpected argument: %1").arg(arg), kLsHelp);
    }
    if (!hasPath)
        return Usage(QStringLiteral("ls needs a PATH"), kLsHelp);
    if (auto opened = OpenForReading(store); !opened)
        return Fail(opened.error());
    auto folder = store.FindFolder(path);
    if (!folder)
        return Fail(folder.error());
    // The outer Result fails when the catalogue cannot be searched; an empty inner value means the
    // path simply is not there.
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
            // raw_name_hex appears only when the entry kept raw bytes, and unreadable only when
            // the folder could not be read.
            if (!e.RawName.isEmpty())
                item.insert(QStringLiteral("raw_name_hex"), QString::fromLatin1(e.RawName.toHex()));
            if (!e.Problem.isEmpty())
                item.insert(QStringLiteral("unreadable"), e.Problem);
            array.append(item);
        }
        Out() << QJsonDocument(array).toJson(QJsonDocument::Indented);
        return kOk;
    }
    // Text rows: type left in 9 columns, child count (blank for files) right in 8, size right in
    // 15, then the name, and an unreadable folder's reason after it.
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
    for (const QString& arg : args) {
        if (arg == QLatin1String("--help")) {
            Out() << kExportHelp;
            return kOk;
        }
        if (arg.startsWith(QLatin1String("--")))
            return Usage(QStringLiteral("unexpected argument: %1").arg(arg), kExportHelp);
        positional << arg;
    }
    // Exactly two positionals; "-" does not start with "--", so it arrives here as FILE.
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

    // Standard output is served through a temporary file: the report writer always gets a path,
    // and nothing reaches standard output unless the whole report was written.
    const bool toStdout = file == QLatin1String("-");
    QTemporaryDir scratch;
    const QString target = toStdout ? scratch.filePath(QStringLiteral("report.txt")) : file;
    if (toStdout && !scratch.isValid())
        return Fail(QStringLiteral("cannot make a temporary folder: %1").arg(scratch.errorString()));

    TerminalProgress progress(QStringLiteral("Exporting"));
    auto written = WriteReport(store, label, target, progress);
    progress.Finish();
    if (!written)
        return Fail(written.error());
    if (toStdout) {
        QFile report(target);
        QFile out;
        if (!report.open(QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly))
            return Fail(QStringLiteral("cannot copy the report to standard output"));
        // Text queued on Out goes first, so it cannot interleave with the raw copy.
        Out().flush();
        while (!report.atEnd()) {
            // Copied 1 MiB at a time, so a large report is never read whole into memory; a short
            // write stops with the device's error.
            const QByteArray chunk = report.read(1 << 20);
            if (out.write(chunk) != chunk.size())
                return Fail(QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
        }
        if (!out.flush())
            return Fail(QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
    }
    return kOk;
}

// Output that never reached its reader (a full disk, a pipe that failed) must not pass for
// success: stdio keeps the last block until exit, and a failure then would go unnoticed.
int FinishOutput(int code)
{
    Out().flush();
    // errno is cleared and read straight after fflush, so the reason belongs to this flush and not
    // to an earlier call.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    // A command that failed has said why already.
    if (code != kOk || (flushed && !std::ferror(stdout) && Out().status() == QTextStream::Ok))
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

int Dispatch(QStringList args)
{
    QString db;
    // Global options count only before COMMAND: the loop stops at the first argument not starting
    // with --, so a --db after the command reaches the handler, which rejects it; --db takes FILE
    // as the next argument or after =, and a repeated --db keeps the last.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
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
            db = args.takeFirst();
        } else if (option.startsWith(QLatin1String("--db="))) {
            db = option.mid(5);
        } else {
            return Usage(QStringLiteral("unknown option: %1").arg(option), kToolHelp);
        }
    }
    if (args.isEmpty())
        return Usage(QStringLiteral("no COMMAND given"), kToolHelp);

    const QString command = args.takeFirst();
    using Handler = int (*)(CatalogStore&, const QStringList&);
    Handler handler = nullptr;
    if (command == QLatin1String("add"))
        handler = Add;
    else if (command == QLatin1String("discs"))
        handler = Discs;
    else if (command == QLatin1String("ls"))
        handler = Ls;
    else if (command == QLatin1String("export"))
        handler = Export;
    else
        return Usage(QStringLiteral("unknown command: %1").arg(command), kToolHelp);

    // The store is made only once the command is known; an empty --db= value uses the default path
    // as if none were given.
    CatalogStore store(db.isEmpty() ? CatalogStore::DefaultPath() : db);
    return handler(store, args);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velorin"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0 RC1"));
    // mid(1) drops the program's own name; FinishOutput turns a failed final flush of standard
    // output into kFailed.
    return FinishOutput(Dispatch(app.arguments().mid(1)));
}
