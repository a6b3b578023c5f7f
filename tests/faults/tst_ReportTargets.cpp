// A report that cannot be written where the user asked: the command or the window says which
// file and why, an earlier report there stays as it was, no half-written or temporary file is
// left beside it, and whatever the path named (a folder, a device, a pipe) is still there.

#include "CatalogPeek.h"
#include "windows/Dialogs.h"
#include "Programs.h"
#include "RecordingDialogs.h"
#include "windows/SaveCommand.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace velorin;
using namespace velorin::testing;

namespace {

// A name the catalogue goes by.
enum class CatalogueName { Own, HardLink, SymbolicLink };

// Where a report is asked to go that cannot take it.
enum class Target { UnwritableFolder, Folder, DiskFull, CharacterDevice, Pipe };

const QByteArray kOldReport = "an earlier report\r\n";
// Bigger than a report may grow when the disk is "full"; the disc's report is several times that.
constexpr qint64 kRoomLeft = 64 * 1024;

// The kind of file system object at `path`, as stat sees it without following a link.
QString KindOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("file");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("character device");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("pipe");
    return QStringLiteral("other");
}

}  // namespace

class tst_ReportTargets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandKeepsTheOldReport_data();
    void commandKeepsTheOldReport();
    void saveCommandKeepsTheOldReport_data();
    void saveCommandKeepsTheOldReport();
    void standardOutputThatCannotBeWritten_data();
    void standardOutputThatCannotBeWritten();
    void linkAtTheTarget_data();
    void linkAtTheTarget();
    void catalogueIsNeverTheTarget_data();
    void catalogueIsNeverTheTarget();
    void interruptedExportLeavesNoTemporary_data();
    void interruptedExportLeavesNoTemporary();
    void leftoversOfKilledExportsAreRemoved();

private:
    // The table of targets; the window runs in this process, where permissions do not stop
    // root, so it leaves the unwritable folder to the command.
    void Targets(bool window);
    // Makes what the row names at its target; empty when it could not be made, with why in `skip`.
    QString MakeTarget(Target kind, QString* skip);
    QStringList Folder() const
    {
        return QDir(out_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
    QString db_;
    QString bigDb_;  // a disc whose export takes long enough to be interrupted
    QByteArray expected_;  // the disc's whole report
    QString out_;          // this row's report folder, holding an earlier report.txt
    int rows_ = 0;
};

void tst_ReportTargets::initTestCase()
{
    QVERIFY(dir_.isValid());
    const QString tree = dir_.filePath(QStringLiteral("tree"));
    for (int i = 0; i < 4000; ++i)
        QVERIFY(WriteFile(QStringLiteral("%1/folder %2/file %3.txt").arg(tree).arg(i / 100).arg(i), "x"));
    db_ = dir_.filePath(QStringLiteral("Velorin.db"));
    const Run add = Cli(db_, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("DATA")});
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    const QString reference = dir_.filePath(QStringLiteral("reference.txt"));
    const Run exported = Cli(db_, {QStringLiteral("export"), QStringLiteral("DATA"), reference});
    QVERIFY2(exported.exitCode == 0, qPrintable(Describe(exported)));
    expected_ = ReadAll(reference);
    QVERIFY(expected_.size() > 4 * kRoomLeft);
    QVERIFY(OpenUpTo(dir_.path(), dir_.path()));

    bigDb_ = dir_.filePath(QStringLiteral("Big.db"));
    SqliteCatalogStore store(bigDb_);
    DiscRecord disc;
    disc.label = QStringLiteral("BIG");
    auto scan = store.BeginScan(disc);
    QVERIFY(scan.ok());
    CatalogEntry row{QStringLiteral("BIG"), {}, kFileType, {}, 0, 1, 0, {}, {}};
    for (int i = 0; i < 400000; ++i) {
        row.Name = QStringLiteral("a file with a name of some length, number %1.txt").arg(i);
        QVERIFY((*scan)->Insert((*scan)->RootId(), row).ok());
    }
    QVERIFY((*scan)->Commit(0, 400000).ok());
}

void tst_ReportTargets::init()
{
    out_ = dir_.filePath(QStringLiteral("out-%1").arg(++rows_));
    QVERIFY(WriteFile(out_ + QStringLiteral("/report.txt"), kOldReport));
}

void tst_ReportTargets::cleanup()
{
    QFile::setPermissions(out_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_ReportTargets::Targets(bool window)
{
    QTest::addColumn<Target>("kind");
    QTest::addColumn<QString>("reason");  // in the message after the file's name
    if (!window)
        QTest::newRow("folder that cannot be written") << Target::UnwritableFolder << "Permission denied";
    QTest::newRow("a folder") << Target::Folder << "it is a folder";
    QTest::newRow("disk full") << Target::DiskFull << "File too large";
    // Replacing these with a regular file would break whatever reads the pipe or uses the
    // device (as root, even /dev/null).
    QTest::newRow("character device") << Target::CharacterDevice << "not a regular file";
    QTest::newRow("named pipe") << Target::Pipe << "not a regular file";
}

QString tst_ReportTargets::MakeTarget(Target kind, QString* skip)
{
    const QString report = out_ + QStringLiteral("/report.txt");
    if (kind == Target::UnwritableFolder || kind == Target::DiskFull)
        return report;
    if (kind == Target::Folder) {
        QDir().mkpath(out_ + QStringLiteral("/folder"));
        return out_ + QStringLiteral("/folder");
    }
    const bool pipe = kind == Target::Pipe;
    const QString node = out_ + (pipe ? QStringLiteral("/pipe") : QStringLiteral("/null"));
    const QByteArray name = QFile::encodeName(node);
    // The null device's numbers: writing to it would do no harm either.
    const int made = pipe ? ::mkfifo(name.constData(), 0666)
                          : ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3));
    if (made != 0) {
        *skip = QStringLiteral("cannot make a %1 here: %2")
                    .arg(pipe ? QStringLiteral("named pipe") : QStringLiteral("character device"),
                         QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    return node;
}

void tst_ReportTargets::commandKeepsTheOldReport_data()
{
    Targets(false);
}

void tst_ReportTargets::commandKeepsTheOldReport()
{
    QFETCH(Target, kind);
    QFETCH(QString, reason);

    QString skip;
    const QString target = MakeTarget(kind, &skip);
    if (target.isEmpty())
        QSKIP(qPrintable(skip));
    RunOptions options;
    if (kind == Target::UnwritableFolder) {
        if (::geteuid() == 0) {
            if (!CanRunUnprivileged())
                QSKIP("running as root, and a command cannot be run as the unprivileged user here");
            options.unprivileged = true;
            // The catalogue is made for its owner only; this reader is let in.
            QVERIFY(QFile::setPermissions(db_, QFile::permissions(db_) | QFile::ReadOther));
            // Even the report itself may be written; the folder may not.
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
        }
        QVERIFY(QFile::setPermissions(out_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    } else if (kind == Target::DiskFull) {
        options.fileSizeLimit = kRoomLeft;
    }
    const QStringList before = Folder();
    const QString kindBefore = KindOf(target);

    const Run run = Cli(db_, {QStringLiteral("export"), QStringLiteral("DATA"), target}, options);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Cannot write the report \"%1\": ").arg(target)) && run.err.contains(reason),
             qPrintable(run.err));
    QVERIFY(run.out.isEmpty());

    QCOMPARE(Folder(), before);
    QCOMPARE(KindOf(target), kindBefore);
    QCOMPARE(ReadAll(out_ + QStringLiteral("/report.txt")), kOldReport);

    // Once there is room and permission, the same report replaces the earlier one whole.
    QVERIFY(QFile::setPermissions(out_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString report = out_ + QStringLiteral("/report.txt");
    const Run again = Cli(db_, {QStringLiteral("export"), QStringLiteral("DATA"), report});
    QVERIFY2(again.exitCode == 0, qPrintable(Describe(again)));
    QVERIFY(ReadAll(report) == expected_);
}

void tst_ReportTargets::saveCommandKeepsTheOldReport_data()
{
    Targets(true);
}

void tst_ReportTargets::saveCommandKeepsTheOldReport()
{
    QFETCH(Target, kind);
    QFETCH(QString, reason);

    QString skip;
    const QString target = MakeTarget(kind, &skip);
    if (target.isEmpty())
        QSKIP(qPrintable(skip));
    const QStringList before = Folder();
    const QString kindBefore = KindOf(target);

    SqliteCatalogStore store(db_);
    QVERIFY(store.Open().ok());
    RecordingDialogs dialogs;
    SaveCommand save(store, dialogs);
    dialogs.messageAnswers = {kAnswerYes};
    dialogs.saveAnswers = {target};
    {
        std::unique_ptr<FileSizeLimit> full;
        if (kind == Target::DiskFull) {
            full = std::make_unique<FileSizeLimit>(kRoomLeft);
            QVERIFY(full->ok());
        }
        save.Run(QStringLiteral("DATA"), true, nullptr);
    }
    const auto messages = dialogs.Messages();
    QCOMPARE(messages.size(), size_t(2));  // the question, then the failure
    QCOMPARE(messages.back().style, int(kCritical));
    QVERIFY2(messages.back().text.contains(QStringLiteral("Cannot write the report \"%1\": ").arg(target))
                 && messages.back().text.contains(reason),
             qPrintable(messages.back().text));
    QCOMPARE(Folder(), before);
    QCOMPARE(KindOf(target), kindBefore);
    QCOMPARE(ReadAll(out_ + QStringLiteral("/report.txt")), kOldReport);

    // The next Save works.
    dialogs.Clear();
    dialogs.messageAnswers = {kAnswerYes};
    const QString report = out_ + QStringLiteral("/report.txt");
    dialogs.saveAnswers = {report};
    save.Run(QStringLiteral("DATA"), true, nullptr);
    QCOMPARE(dialogs.Messages().size(), size_t(1));
    QVERIFY(ReadAll(report) == expected_);
}

void tst_ReportTargets::standardOutputThatCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("report to standard output") << QStringList{"export", "DATA", "-"};
    QTest::newRow("list of discs") << QStringList{"discs"};
    QTest::newRow("folder listing") << QStringList{"ls", "DATA\\folder 1", "--json"};
    QTest::newRow("version") << QStringList{"--version"};
}

void tst_ReportTargets::standardOutputThatCannotBeWritten()
{
    QFETCH(QStringList, args);
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("there is no /dev/full to stand for a full disk behind standard output");
    // A report or listing that went nowhere must not pass for success; the last few hundred
    // bytes wait in the C library's buffer until the program ends, so this is the last thing
    // it checks.
    RunOptions full;
    full.standardOutput = QStringLiteral("/dev/full");
    const Run run = Cli(db_, args, full);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("cannot write to standard output: No space left on device")),
             qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
}

void tst_ReportTargets::linkAtTheTarget_data()
{
    // The kernel's rule for following a link when a file is created (protected_symlinks):
    // in a sticky folder that everyone may write to, only a link of the user's own or of the
    // folder's owner. Elsewhere the folder's permissions already say who may plant a link.
    // Velorin applies it to a link to a folder on the way as well: the kernel would follow
    // that one, and the report would replace a file in a folder the link's owner chose.
    QTest::addColumn<bool>("folderLink");  // a link to a folder on the way, not the target itself
    QTest::addColumn<QString>("folderMode");  // octal
    QTest::addColumn<bool>("folderIsOthers");
    QTest::addColumn<bool>("linkIsOthers");
    QTest::addColumn<bool>("followed");
    for (const bool folderLink : {false, true}) {
        const char* const at = folderLink ? "a folder link on the way" : "the target";
        QTest::addRow("%s: another user's link in a shared sticky folder", at) << folderLink << "1777" << false << true << false;
        QTest::addRow("%s: own link in a shared sticky folder", at) << folderLink << "1777" << false << false << true;
        QTest::addRow("%s: link of the sticky folder's owner", at) << folderLink << "1777" << true << true << true;
        QTest::addRow("%s: another user's link in a folder that is not sticky", at) << folderLink << "0777" << false << true << true;
        QTest::addRow("%s: another user's link in a sticky folder others cannot write", at)
            << folderLink << "1775" << false << true << true;
    }
}

void tst_ReportTargets::linkAtTheTarget()
{
    QFETCH(bool, folderLink);
    QFETCH(QString, folderMode);
    QFETCH(bool, folderIsOthers);
    QFETCH(bool, linkIsOthers);
    QFETCH(bool, followed);
    if ((folderIsOthers || linkIsOthers) && !CanRunUnprivileged())
        QSKIP("needs a second user: run as root where the unprivileged user can run commands");

    // The target itself a link to root's file, or shared/dl3/secret.txt with dl3 a link to
    // root's folder that holds secret.txt.
    const QString shared = out_ + QStringLiteral("/shared");
    const QString victim = out_ + QStringLiteral("/victim");
    const QString secret = folderLink ? victim + QStringLiteral("/secret.txt") : out_ + QStringLiteral("/secret.txt");
    const QString link = shared + (folderLink ? QStringLiteral("/dl3") : QStringLiteral("/report.txt"));
    const QString pointed = folderLink ? victim : secret;
    const QString target = folderLink ? link + QStringLiteral("/secret.txt") : link;
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(QDir().mkpath(victim));
    QVERIFY(WriteFile(secret, "root's own\n"));
    QVERIFY(::chmod(QFile::encodeName(secret).constData(), 0600) == 0);
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
    QVERIFY(OpenUpTo(dir_.path(), out_));
    if (linkIsOthers) {
        RunOptions other;
        other.unprivileged = true;
        const Run ln = RunProgram(QStringLiteral("/bin/ln"), {QStringLiteral("-s"), pointed, link}, other);
        QVERIFY2(ln.exitCode == 0, qPrintable(Describe(ln)));
    } else {
        QVERIFY(QFile::link(pointed, link));
    }
    if (folderIsOthers)
        QVERIFY(::chown(QFile::encodeName(shared).constData(), kNobody, kNobody) == 0);
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), folderMode.toUInt(nullptr, 8)) == 0);

    // What the kernel itself does with `echo >> link`, where it applies the rule.
    QFile rule(QStringLiteral("/proc/sys/fs/protected_symlinks"));
    if (!folderLink && rule.open(QIODevice::ReadOnly) && rule.readAll().trimmed() == "1") {
        const int fd = ::open(QFile::encodeName(link).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        QCOMPARE(fd >= 0, followed);
        if (fd >= 0)
            ::close(fd);
    }

    const Run run = Cli(db_, {QStringLiteral("export"), QStringLiteral("DATA"), target});
    QVERIFY(QFileInfo(link).isSymLink());
    if (followed) {
        QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
        QVERIFY(ReadAll(secret) == expected_);
    } else {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Cannot write the report \"%1\": it is a symbolic link of another user").arg(target)),
                 qPrintable(run.err));
        QCOMPARE(ReadAll(secret), QByteArray("root's own\n"));
    }
    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(link).fileName()});
    QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             folderLink ? QStringList{QStringLiteral("secret.txt")} : QStringList{});

    // File > Save goes through the same writer.
    SqliteCatalogStore store(db_);
    RecordingDialogs dialogs;
    SaveCommand save(store, dialogs);
    dialogs.messageAnswers = {kAnswerYes};
    dialogs.saveAnswers = {target};
    QVERIFY(WriteFile(secret, "root's own\n"));
    save.Run(QStringLiteral("DATA"), true, nullptr);
    QCOMPARE(dialogs.Messages().size(), size_t(followed ? 1 : 2));
    QCOMPARE(ReadAll(secret) == expected_, followed);
}

void tst_ReportTargets::catalogueIsNeverTheTarget_data()
{
    QTest::addColumn<CatalogueName>("name");  // of the catalogue, made beside it
    QTest::newRow("its own path") << CatalogueName::Own;
    QTest::newRow("a second name") << CatalogueName::HardLink;
    QTest::newRow("a symbolic link to it") << CatalogueName::SymbolicLink;
}

void tst_ReportTargets::catalogueIsNeverTheTarget()
{
    QFETCH(CatalogueName, name);
    const QString db = out_ + QStringLiteral("/Velorin.db");
    QVERIFY(QFile::copy(db_, db));
    QString target = db;
    if (name == CatalogueName::HardLink) {
        target = out_ + QStringLiteral("/second.db");
        QVERIFY(::link(QFile::encodeName(db).constData(), QFile::encodeName(target).constData()) == 0);
    } else if (name == CatalogueName::SymbolicLink) {
        target = out_ + QStringLiteral("/link.txt");
        QVERIFY(QFile::link(db, target));
    }
    const QByteArray before = ReadAll(db);
    const QStringList folder = Folder();

    const Run run = Cli(db, {QStringLiteral("export"), QStringLiteral("DATA"), target});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Cannot write the report \"%1\": it is the catalogue itself").arg(target)),
             qPrintable(run.err));
    QVERIFY(ReadAll(db) == before);
    QCOMPARE(Folder(), folder);

    SqliteCatalogStore store(db);
    RecordingDialogs dialogs;
    SaveCommand save(store, dialogs);
    dialogs.messageAnswers = {kAnswerYes};
    dialogs.saveAnswers = {target};
    save.Run(QStringLiteral("DATA"), true, nullptr);
    QCOMPARE(dialogs.Messages().size(), size_t(2));
    QVERIFY2(dialogs.Messages().back().text.contains(QLatin1String("it is the catalogue itself")),
             qPrintable(dialogs.Messages().back().text));
    QVERIFY(ReadAll(db) == before);
    QCOMPARE(*store.ListVolumes(), QStringList{QStringLiteral("DATA")});
}

void tst_ReportTargets::interruptedExportLeavesNoTemporary_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("handled");  // whether the program gets to clean up itself
    QTest::newRow("SIGINT") << int(SIGINT) << true;
    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true;
    // No handler runs: the temporary stays until the next export into the folder.
    QTest::newRow("SIGKILL") << int(SIGKILL) << false;
}

void tst_ReportTargets::interruptedExportLeavesNoTemporary()
{
    QFETCH(int, signal);
    QFETCH(bool, handled);
    const QString report = out_ + QStringLiteral("/report.txt");
    const QStringList before = Folder();
    QProcess exporter;
    exporter.start(QStringLiteral(VELORIN_CLI),
                   {QStringLiteral("--db"), bigDb_, QStringLiteral("export"), QStringLiteral("BIG"), report});
    QVERIFY(exporter.waitForStarted());
    // Interrupted once its temporary is there, in the middle of the writing.
    const auto temporaries = [this] {
        return QDir(out_).entryList({QStringLiteral(".velorin-report-*")}, QDir::Files | QDir::Hidden);
    };
    while (temporaries().isEmpty() && exporter.state() == QProcess::Running)
        QThread::usleep(200);
    QVERIFY2(exporter.state() == QProcess::Running, "the export ended before it could be interrupted");
    ::kill(pid_t(exporter.processId()), signal);
    QVERIFY(exporter.waitForFinished(30000));
    QCOMPARE(exporter.exitStatus(), QProcess::CrashExit);
    QCOMPARE(ReadAll(report), kOldReport);
    if (handled) {
        QCOMPARE(Folder(), before);
        return;
    }
    QCOMPARE(temporaries().size(), 1);
    // The next export into the folder, of any disc, clears what the killed one left.
    const Run next = Cli(db_, {QStringLiteral("export"), QStringLiteral("DATA"), out_ + QStringLiteral("/other.txt")});
    QVERIFY2(next.exitCode == 0, qPrintable(Describe(next)));
    QStringList after = before + QStringList{QStringLiteral("other.txt")};
    after.sort();
    QCOMPARE(Folder(), after);
}

void tst_ReportTargets::leftoversOfKilledExportsAreRemoved()
{
    // Only a temporary no writer holds any more is a leftover: one being written (locked) and
    // one of another user stay; so does anything not named as Velorin names them.
    const QString dead = out_ + QStringLiteral("/.velorin-report-dead01");
    const QString live = out_ + QStringLiteral("/.velorin-report-live01");
    const QString others = out_ + QStringLiteral("/.velorin-report-other");
    const QString unrelated = out_ + QStringLiteral("/.velorin-report");
    for (const QString& file : {dead, live, others, unrelated})
        QVERIFY(WriteFile(file, "part of a report"));
    const bool twoUsers = ::geteuid() == 0;
    if (twoUsers)
        QVERIFY(::chown(QFile::encodeName(others).constData(), kNobody, kNobody) == 0);
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QVERIFY(::flock(held, LOCK_EX | LOCK_NB) == 0);

    const Run run = Cli(db_, {QStringLiteral("export"), QStringLiteral("DATA"), out_ + QStringLiteral("/report.txt")});
    ::close(held);
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    QVERIFY(!QFile::exists(dead));
    QVERIFY(QFile::exists(live));
    QCOMPARE(QFile::exists(others), twoUsers);
    QVERIFY(QFile::exists(unrelated));
    QVERIFY(ReadAll(out_ + QStringLiteral("/report.txt")) == expected_);
}

QTEST_MAIN(tst_ReportTargets)
#include "tst_ReportTargets.moc"
