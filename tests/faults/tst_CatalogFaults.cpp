// A catalogue that cannot be written, is locked by another program, is damaged or runs out of
// room: every command says which file and why, no disc already in it is lost, nothing is
// written into a damaged file, and the next command (or the window's next click) works once
// the fault is gone.

#include "AddMessages.h"
#include "CatalogPeek.h"
#include "DiscImages.h"
#include "files/FileSystemObject.h"
#include "FolderWalk.h"
#include "windows/frmADD.h"
#include "windows/frmMain.h"
#include "Programs.h"
#include "progress/ProgressValue.h"
#include "RecordingDialogs.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "TestFiles.h"

#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace velorin;
using namespace velorin::testing;

namespace {

// What keeps an add from writing its disc.
enum class AddFault { Locked, DiskFull };

// Another program in the middle of writing to the catalogue: holds its write lock from
// construction until Release (or destruction).
class CatalogueLock {
public:
    explicit CatalogueLock(const QString& dbPath)
    {
        process_.start(QStringLiteral(VELORIN_LOCK_HOLDER), {dbPath});
    }
    ~CatalogueLock() { Release(); }
    CatalogueLock(const CatalogueLock&) = delete;
    CatalogueLock& operator=(const CatalogueLock&) = delete;

    // Whether the lock is taken; waits until the holder says so.
    bool Held()
    {
        if (!process_.waitForStarted())
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!process_.canReadLine() && process_.state() == QProcess::Running && clock.elapsed() < 15000)
            process_.waitForReadyRead(100);
        return process_.canReadLine() && process_.readLine() == "locked\n";
    }

    void Release()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(15000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
};

// How a sound catalogue file is spoilt.
enum class Damage {
    NotesInstead,    // another file of text in its place
    CutAfterHeader,  // only its first 100 bytes left
    CutInHalf,
};

QByteArray Damaged(QByteArray bytes, Damage damage)
{
    switch (damage) {
    case Damage::NotesInstead:
        return QByteArray("These are the notes I kept before I had a catalogue.\n").repeated(2000);
    case Damage::CutAfterHeader:
        bytes.truncate(100);
        break;
    case Damage::CutInHalf:
        bytes.truncate(bytes.size() / 2);
        break;
    }
    return bytes;
}

// Files of `size` bytes spread over folders of 300: `files` in all.
bool ManyFiles(const QString& root, int files, int size = 0)
{
    for (int i = 0; i < files; ++i) {
        if (!WriteSized(QStringLiteral("%1/d%2/f%3").arg(root).arg(i / 300).arg(i), size))
            return false;
    }
    return true;
}

}  // namespace

Q_DECLARE_METATYPE(Damage)

class tst_CatalogFaults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readOnlyCatalogue_data();
    void readOnlyCatalogue();
    void lockedCatalogue();
    void damagedCatalogue_data();
    void damagedCatalogue();
    void diskFullDuringAnAdd_data();
    void diskFullDuringAnAdd();
    void addWindowGoesOnAfterAFailedAdd_data();
    void addWindowGoesOnAfterAFailedAdd();

private:
    // The catalogue as it stands: its bytes, its discs and the rows of ONE, all unchanged.
    void VerifyNothingLost(const QByteArray& bytesBefore);

    std::unique_ptr<QTemporaryDir> tmp_;
    QString folder_;  // the catalogue's own folder
    QString db_;
    QString one_;
    QString two_;
    QStringList oneRows_;
};

void tst_CatalogFaults::init()
{
    tmp_ = std::make_unique<QTemporaryDir>(ScratchBase() + QStringLiteral("/tst_CatalogFaults-XXXXXX"));
    QVERIFY(tmp_->isValid());
    folder_ = tmp_->filePath(QStringLiteral("catalogue"));
    QVERIFY(QDir().mkpath(folder_));
    db_ = folder_ + QStringLiteral("/Velorin.db");
    one_ = tmp_->filePath(QStringLiteral("one"));
    QVERIFY(WriteSized(one_ + QStringLiteral("/A/B/b1.txt"), 10));
    QVERIFY(WriteSized(one_ + QStringLiteral("/A/a1.txt"), 20));
    QVERIFY(WriteSized(one_ + QStringLiteral("/c.txt"), 30));
    two_ = tmp_->filePath(QStringLiteral("two"));
    QVERIFY(ManyFiles(two_, 3000, 1));

    const Run add = Cli(db_, {QStringLiteral("add"), one_, QStringLiteral("--label"), QStringLiteral("ONE")});
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    oneRows_ = Rows(db_, QStringLiteral("ONE"));
    QCOMPARE(oneRows_.size(), 5);
}

void tst_CatalogFaults::cleanup()
{
    if (tmp_)
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwX"), tmp_->path()});
    tmp_.reset();
}

void tst_CatalogFaults::VerifyNothingLost(const QByteArray& bytesBefore)
{
    if (!bytesBefore.isEmpty())
        QVERIFY2(ReadAll(db_) == bytesBefore, "the catalogue file was written to");
    QCOMPARE(Integrity(db_), QStringLiteral("ok"));
    QCOMPARE(Labels(db_), QStringList{QStringLiteral("ONE")});
    QCOMPARE(Rows(db_, QStringLiteral("ONE")), oneRows_);
}

void tst_CatalogFaults::readOnlyCatalogue_data()
{
    QTest::addColumn<bool>("fileReadOnly");
    QTest::addColumn<bool>("folderReadOnly");
    QTest::newRow("file read-only") << true << false;
    // SQLite keeps its write-ahead journal and the index of it beside the file: a catalogue
    // in a folder it cannot write to must still be readable.
    QTest::newRow("folder read-only") << false << true;
    QTest::newRow("file and folder read-only") << true << true;
}

void tst_CatalogFaults::readOnlyCatalogue()
{
    QFETCH(bool, fileReadOnly);
    QFETCH(bool, folderReadOnly);

    // Permissions do not stop root: then the commands run as an unprivileged user, and what
    // they may write is what that user may write.
    const bool root = ::geteuid() == 0;
    RunOptions as;
    if (root) {
        if (!CanRunUnprivileged())
            QSKIP("running as root, and a command cannot be run as the unprivileged user here");
        as.unprivileged = true;
        QVERIFY(OpenUpTo(tmp_->path(), tmp_->path()));
    }
    const QFile::Permissions readOnlyFile = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions readOnlyFolder = readOnlyFile | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    // For root's files "writable" has to reach the unprivileged user.
    const QFile::Permissions writableFile =
        readOnlyFile | QFile::WriteOwner | (root ? QFile::WriteGroup | QFile::WriteOther : QFile::Permissions());
    const QFile::Permissions writableFolder =
        readOnlyFolder | QFile::WriteOwner | (root ? QFile::WriteGroup | QFile::WriteOther : QFile::Permissions());
    const QString out = tmp_->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    QVERIFY(QFile::setPermissions(out, readOnlyFolder | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));

    const QByteArray before = ReadAll(db_);
    QVERIFY(QFile::setPermissions(db_, fileReadOnly ? readOnlyFile : writableFile));
    QVERIFY(QFile::setPermissions(folder_, folderReadOnly ? readOnlyFolder : writableFolder));

    // Everything that only reads works.
    const Run discs = Cli(db_, {QStringLiteral("discs")}, as);
    QVERIFY2(discs.exitCode == 0 && discs.out.contains(" ONE\n"), qPrintable(Describe(discs)));
    const Run ls = Cli(db_, {QStringLiteral("ls"), QStringLiteral("ONE\\A")}, as);
    QVERIFY2(ls.exitCode == 0 && ls.out.contains("a1.txt") && ls.out.contains(" B\n"), qPrintable(Describe(ls)));
    const QString report = out + QStringLiteral("/ONE.txt");
    const Run exported = Cli(db_, {QStringLiteral("export"), QStringLiteral("ONE"), report}, as);
    QVERIFY2(exported.exitCode == 0, qPrintable(Describe(exported)));
    QVERIFY(ReadAll(report).startsWith("Velorin 1.0\r\n\r\nCD/DVD Name: ONE\r\n"));

    // Adding says which file cannot be written and why, and writes nothing.
    const Run add = Cli(db_, {QStringLiteral("add"), two_, QStringLiteral("--label"), QStringLiteral("TWO")}, as);
    QCOMPARE(add.exitCode, 1);
    QVERIFY2(add.err.contains(kWriteError) && add.err.contains(db_), qPrintable(add.err));
    QVERIFY2(add.err.contains(QRegularExpression(QStringLiteral("read-?only|cannot be written"))), qPrintable(add.err));
    QVERIFY(add.out.isEmpty());
    // Nothing made beside it either: a journal made by someone who may not write the file
    // would keep its owner (or this user, once allowed again) from writing to it.
    QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Velorin.db")});

    QVERIFY(QFile::setPermissions(folder_, readOnlyFolder | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(db_, readOnlyFile | QFile::WriteOwner));
    VerifyNothingLost(before);

    // With the permission back the same add goes through.
    const Run again = Cli(db_, {QStringLiteral("add"), two_, QStringLiteral("--label"), QStringLiteral("TWO")});
    QVERIFY2(again.exitCode == 0, qPrintable(Describe(again)));
    QCOMPARE(Rows(db_, QStringLiteral("TWO")).size(), 3010);
    QCOMPARE(Rows(db_, QStringLiteral("ONE")), oneRows_);
}

void tst_CatalogFaults::lockedCatalogue()
{
    CatalogueLock lock(db_);
    QVERIFY(lock.Held());

    // Readers are not held up by a writer.
    const Run discs = Cli(db_, {QStringLiteral("discs")});
    QVERIFY2(discs.exitCode == 0 && discs.out.contains(" ONE\n") && !discs.out.contains("HELD"),
             qPrintable(Describe(discs)));

    // The add waits for the lock a bounded time, then gives up saying why.
    const Run add = Cli(db_, {QStringLiteral("add"), two_, QStringLiteral("--label"), QStringLiteral("TWO")});
    QCOMPARE(add.exitCode, 1);
    QVERIFY2(add.err.contains(kWriteError) && add.err.contains(db_) && add.err.contains(QLatin1String("locked")),
             qPrintable(add.err));
    QVERIFY2(add.elapsedMs >= 4000, qPrintable(QStringLiteral("gave up after %1 ms").arg(add.elapsedMs)));

    lock.Release();
    VerifyNothingLost({});
    const Run again = Cli(db_, {QStringLiteral("add"), two_, QStringLiteral("--label"), QStringLiteral("TWO")});
    QVERIFY2(again.exitCode == 0, qPrintable(Describe(again)));
    QCOMPARE(Rows(db_, QStringLiteral("TWO")).size(), 3010);
}

void tst_CatalogFaults::damagedCatalogue_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a database") << Damage::NotesInstead << "not a database";
    QTest::newRow("cut after its header") << Damage::CutAfterHeader << "malformed";
    QTest::newRow("cut in half") << Damage::CutInHalf << "malformed";
}

void tst_CatalogFaults::damagedCatalogue()
{
    QFETCH(Damage, damage);
    QFETCH(QString, reason);

    // Enough rows that half the file holds some of them.
    const QString many = tmp_->filePath(QStringLiteral("many"));
    QVERIFY(ManyFiles(many, 2000));
    const Run manyAdded = Cli(db_, {QStringLiteral("add"), many, QStringLiteral("--label"), QStringLiteral("MANY")});
    QVERIFY2(manyAdded.exitCode == 0, qPrintable(Describe(manyAdded)));
    const QByteArray whole = ReadAll(db_);
    QVERIFY(whole.size() > 64 * 1024);
    const QByteArray bytes = Damaged(whole, damage);
    QVERIFY(WriteFile(db_, bytes));

    const QString report = tmp_->filePath(QStringLiteral("report.txt"));
    const QList<QStringList> commands{
        {QStringLiteral("discs")},
        {QStringLiteral("ls"), QStringLiteral("ONE")},
        {QStringLiteral("export"), QStringLiteral("ONE"), report},
        {QStringLiteral("add"), two_, QStringLiteral("--label"), QStringLiteral("TWO")},
    };
    for (const QStringList& command : commands) {
        const Run run = Cli(db_, command);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(db_) && run.err.contains(reason), qPrintable(command.first() + ": " + run.err));
        QVERIFY(run.out.isEmpty());
    }
    QVERIFY(!QFile::exists(report));

    // The windows say the same and go on: the main window starts without discs, and the
    // add-disc window refuses to add before it has scanned anything.
    SqliteCatalogStore store(db_);
    RecordingDialogs dialogs;
    frmMain main(store, dialogs);
    QCOMPARE(main.CDTreeView1()->topLevelItemCount(), 0);
    QStringList critical = dialogs.MessageTexts(kCritical);
    QCOMPARE(critical.size(), 1);
    QVERIFY2(critical.constFirst().contains(db_) && critical.constFirst().contains(reason), qPrintable(critical.constFirst()));

    FileSystemObject fileSystem(NoOpticalDrives(tmp_->path()));
    auto drive = fileSystem.AttachFolder(two_, QStringLiteral("TWO"));
    QVERIFY2(drive.ok(), qPrintable(drive.error()));
    QStringList appended;
    frmADD add(fileSystem, store, dialogs, [&](const QString& label) { appended << label; });
    add.show();
    add.findChild<QComboBox*>(QStringLiteral("CDDVDBox1"))->setEditText(drive->RootPath());
    for (int click = 0; click < 2; ++click)
        QTest::mouseClick(add.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    critical = dialogs.MessageTexts(kCritical);
    QCOMPARE(critical.size(), 3);
    QVERIFY2(critical.constLast().contains(db_) && critical.constLast().contains(reason), qPrintable(critical.constLast()));
    QCOMPARE(appended, QStringList{});
    QVERIFY(add.findChild<QPushButton*>(QStringLiteral("btnOK"))->isEnabled());

    QVERIFY2(ReadAll(db_) == bytes, "something was written into the damaged catalogue");
}

void tst_CatalogFaults::diskFullDuringAnAdd_data()
{
    QTest::addColumn<int>("files");
    // A small disc's rows fit SQLite's cache and reach the file at the commit; a large one's
    // start spilling into the journal while the scan is still writing them.
    QTest::newRow("full at the commit") << 3000;
    QTest::newRow("full while the rows are written") << 40000;
}

void tst_CatalogFaults::diskFullDuringAnAdd()
{
    QFETCH(int, files);
    const QString tree = files == 3000 ? two_ : tmp_->filePath(QStringLiteral("large"));
    if (files != 3000)
        QVERIFY(ManyFiles(tree, files));

    // Neither file can grow past 64 KiB. A small disc fails while its journal is written, and
    // the catalogue file is never touched; a large one's rows spill from SQLite's cache into
    // the file (its old pages safe in the journal) until the file is full. Either way the
    // next command that opens the catalogue finds it exactly as it was, byte for byte.
    const QByteArray before = ReadAll(db_);
    QVERIFY(before.size() < 64 * 1024);
    RunOptions full;
    full.fileSizeLimit = 64 * 1024;
    const Run add = Cli(db_, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("TWO")}, full);
    QCOMPARE(add.exitCode, 1);
    QVERIFY2(add.err.contains(kWriteError) && add.err.contains(db_), qPrintable(add.err));
    QVERIFY(add.out.isEmpty());
    const Run discs = Cli(db_, {QStringLiteral("discs")});
    QVERIFY2(discs.exitCode == 0, qPrintable(Describe(discs)));
    VerifyNothingLost(before);

    const Run again = Cli(db_, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("TWO")});
    QVERIFY2(again.exitCode == 0, qPrintable(Describe(again)));
    QCOMPARE(Rows(db_, QStringLiteral("TWO")).size(), files + (files + 299) / 300);
    QCOMPARE(Rows(db_, QStringLiteral("ONE")), oneRows_);
}

void tst_CatalogFaults::addWindowGoesOnAfterAFailedAdd_data()
{
    QTest::addColumn<AddFault>("fault");
    QTest::newRow("locked by another program") << AddFault::Locked;
    QTest::newRow("disk full") << AddFault::DiskFull;
}

void tst_CatalogFaults::addWindowGoesOnAfterAFailedAdd()
{
    QFETCH(AddFault, fault);

    SqliteCatalogStore store(db_);
    store.SetBusyTimeout(300);
    FileSystemObject fileSystem(NoOpticalDrives(tmp_->path()));
    auto drive = fileSystem.AttachFolder(two_, QStringLiteral("TWO"));
    QVERIFY2(drive.ok(), qPrintable(drive.error()));
    RecordingDialogs dialogs;
    QStringList appended;
    frmADD window(fileSystem, store, dialogs, [&](const QString& label) { appended << label; });
    window.show();
    window.findChild<QComboBox*>(QStringLiteral("CDDVDBox1"))->setEditText(drive->RootPath());
    QPushButton* ok = window.findChild<QPushButton*>(QStringLiteral("btnOK"));
    QPushButton* cancel = window.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    QVERIFY(store.Open().ok());

    {
        std::unique_ptr<CatalogueLock> lock;
        std::unique_ptr<FileSizeLimit> limit;
        if (fault == AddFault::Locked) {
            lock = std::make_unique<CatalogueLock>(db_);
            QVERIFY(lock->Held());
        } else {
            limit = std::make_unique<FileSizeLimit>(std::max<qint64>(QFileInfo(db_).size(), 64 * 1024));
            QVERIFY(limit->ok());
        }
        QTest::mouseClick(ok, Qt::LeftButton);
    }
    QCOMPARE(dialogs.Messages().size(), size_t(1));
    QCOMPARE(dialogs.MessageTexts(kCritical), QStringList{kWriteError});
    QCOMPARE(appended, QStringList{});
    QVERIFY(ok->isEnabled() && cancel->isEnabled());
    QCOMPARE(window.Progress().Max(), 1.0f);
    QCOMPARE(window.Progress().Value(), 0.0f);
    QCOMPARE(Labels(db_), QStringList{QStringLiteral("ONE")});
    QCOMPARE(Rows(db_, QStringLiteral("ONE")), oneRows_);

    // The fault is gone: the same click adds the disc.
    dialogs.Clear();
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(dialogs.MessageTexts(kInformation), QStringList{kAdded});
    QCOMPARE(dialogs.Messages().size(), size_t(1));
    QCOMPARE(appended, QStringList{QStringLiteral("TWO")});
    QCOMPARE(Rows(db_, QStringLiteral("TWO")).size(), 3010);
    QCOMPARE(Rows(db_, QStringLiteral("ONE")), oneRows_);
    QCOMPARE(Integrity(db_), QStringLiteral("ok"));
}

QTEST_MAIN(tst_CatalogFaults)
#include "tst_CatalogFaults.moc"
