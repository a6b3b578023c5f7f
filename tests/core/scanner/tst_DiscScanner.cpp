#include "Archives.h"
#include "CatalogPeek.h"
#include "DiscImages.h"
#include "scanner/DiscScanner.h"
#include "files/FileSystemObject.h"
#include "FolderWalk.h"
#include "files/HostFolderSource.h"
#include "InsertEntry.h"
#include "progress/ProgressValue.h"
#include "RecordingHost.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "TestFiles.h"
#include "catalog/TextForms.h"

#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace velorin;
using namespace velorin::testing;

namespace {

// What a test's tree is catalogued from: the folder itself, or an ISO image made of it.
enum class Medium { Folder, Image };

const char* MediumName(Medium kind)
{
    return kind == Medium::Image ? "iso" : "folder";
}

// The bar's value after `sizes` in the order written: read back as a single, the step added
// in double precision, the sum stored as a single.
float ReplayValue(float start, const QList<qint64>& sizes)
{
    float value = start;
    for (qint64 size : sizes)
        value = static_cast<float>(static_cast<double>(value) + static_cast<double>(size) / 1000.0);
    return value;
}

// Folders and files a layout of MakeTree makes, each folder once.
qsizetype EntryCount(const QStringList& layout)
{
    QSet<QString> entries;
    for (const QString& entry : layout) {
        const QString path = entry.section(QLatin1Char(':'), 0, 0);
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype i = 1; i <= parts.size(); ++i)
            entries.insert(parts.mid(0, i).join(QLatin1Char('/')));
    }
    return entries.size();
}

// What a scan is asked to read where there is nothing to read.
enum class Asked {
    Typed,              // the path as the user typed it
    MissingFolder,      // a folder that is not there, on a drive that is
    EmptyOpticalDrive,  // an optical drive without a disc
};

// A host folder as a damaged or removable medium: one folder whose records cannot be read,
// or the whole medium gone from the moment `ejected` is set.
class DamagedSource : public DirectorySource {
public:
    DamagedSource(const QString& root, QByteArray unreadable)
        : inner_(root), unreadable_(std::move(unreadable))
    {
    }
    bool ejected = false;

    bool Available() override { return !ejected && inner_.Available(); }
    Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) override
    {
        if (ejected)
            return Error{QStringLiteral("no medium")};
        if (!unreadable_.isEmpty() && rawPath == unreadable_)
            return Error{QStringLiteral("damaged folder record")};
        return inner_.ReadDir(rawPath, out);
    }
    void Forget() override { inner_.Forget(); }

private:
    HostFolderSource inner_;
    QByteArray unreadable_;
};

}  // namespace

Q_DECLARE_METATYPE(Asked)

class tst_DiscScanner : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void writesEveryEntryInScanOrder_data();
    void writesEveryEntryInScanOrder();
    void progressMaximumComesFromTheFirstFolderThatFindsItUnset_data();
    void progressMaximumComesFromTheFirstFolderThatFindsItUnset();
    void everyFileAdvancesTheBarAndTellsTheHost();
    void missingOrEmptyDriveWritesNothing_data();
    void missingOrEmptyDriveWritesNothing();
    void failureDeeperDownSkipsOnlyItsPart_data();
    void failureDeeperDownSkipsOnlyItsPart();
    void refusedRowAbandonsTheWholeDisc_data();
    void refusedRowAbandonsTheWholeDisc();
    void catalogueThatCannotBeOpenedIsReported();
    void killedScanLeavesNoRow();
    void scanStartedDuringAScanIsRefused();
    void stoppedScanWritesNothing_data();
    void stoppedScanWritesNothing();
    void stopIsHeardWithoutFileRows_data();
    void stopIsHeardWithoutFileRows();
    void depthOfFoldersIsNotLimitedByTheStack();
    void foldersShownAlikeAreWrittenApart_data();
    void foldersShownAlikeAreWrittenApart();
    void discExistsAsksForTheDiscLabel_data();
    void discExistsAsksForTheDiscLabel();
    void archiveMembersGoBelowTheirFile_data();
    void archiveMembersGoBelowTheirFile();
    void stopDuringAnArchiveWritesNothing();

private:
    // The root of `tree` attached as a drive: as a host folder, or as an ISO image of it.
    QString Attach(Medium kind, const QString& tree, const QString& label);
    QString NewTree(const QStringList& layout);
    void NewScanner();
    // What the scan said, for a failure's description.
    QString Said() const { return Describe(host_->problems) + QStringLiteral(": ") + host_->reasons.join(QStringLiteral("; ")); }

    std::unique_ptr<QTemporaryDir> tmp_;
    QString dbPath_;
    std::unique_ptr<FileSystemObject> fs_;
    std::unique_ptr<SqliteCatalogStore> store_;
    std::unique_ptr<ProgressValue> progress_;
    std::unique_ptr<RecordingHost> host_;
    std::unique_ptr<DiscScanner> scanner_;
    int trees_ = 0;
};

void tst_DiscScanner::init()
{
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    fs_ = std::make_unique<FileSystemObject>(EmptyDriveFolders(tmp_->path()));
    dbPath_ = tmp_->filePath(QStringLiteral("Velorin.db"));
    store_ = std::make_unique<SqliteCatalogStore>(dbPath_);
    QVERIFY(store_->Open().ok());
    NewScanner();
}

void tst_DiscScanner::NewScanner()
{
    scanner_.reset();
    progress_ = std::make_unique<ProgressValue>();
    host_ = std::make_unique<RecordingHost>();
    scanner_ = std::make_unique<DiscScanner>(*fs_, *store_, *progress_, *host_);
}

void tst_DiscScanner::cleanup()
{
    scanner_.reset();
    store_.reset();
    fs_.reset();
    tmp_.reset();
}

QString tst_DiscScanner::NewTree(const QStringList& layout)
{
    const QString tree = tmp_->filePath(QStringLiteral("tree%1").arg(++trees_));
    if (!MakeTree(tree, layout))
        return QString();
    return tree;
}

void tst_DiscScanner::stoppedScanWritesNothing_data()
{
    QTest::addColumn<Medium>("kind");
    QTest::addColumn<int>("stopAt");  // the round of events at which the host asks to stop
    QTest::newRow("after the first file, folder") << Medium::Folder << 1;
    QTest::newRow("after the first file, iso") << Medium::Image << 1;
    // The last file is written: only the commit is left, and it must not happen.
    QTest::newRow("after the last file, folder") << Medium::Folder << 5;
    QTest::newRow("after the last file, iso") << Medium::Image << 5;
}

void tst_DiscScanner::stoppedScanWritesNothing()
{
    QFETCH(Medium, kind);
    QFETCH(int, stopAt);
    const QString tree = NewTree({"A/B/b1.txt:10", "A/a1.txt:20", "A/a2.txt:5", "c.txt:30", "d.txt:1"});
    const QString root = Attach(kind, tree, QStringLiteral("STOPPED"));
    QVERIFY(!root.isEmpty());

    host_->stopAfterRound = stopAt;
    QCOMPARE(scanner_->ScanFolder(root), ScanOutcome::kStopped);
    QCOMPARE(host_->eventRounds, stopAt);
    // The window or the tool says it; the scanner has nothing to add.
    QCOMPARE(host_->problems, Problems{});
    QCOMPARE(RowCount(dbPath_), 0);
    QCOMPARE(store_->FindDisc(QStringLiteral("STOPPED")).value().has_value(), false);

    // The same disc can be added right after, whole.
    host_->stopAfterRound = 0;
    progress_->SetMax(1.0f);
    QCOMPARE(scanner_->ScanFolder(root), ScanOutcome::kAdded);
    QCOMPARE(Rows(dbPath_, QStringLiteral("STOPPED")).size(), 7);
}

QString tst_DiscScanner::Attach(Medium kind, const QString& tree, const QString& label)
{
    if (kind == Medium::Image) {
        const QString iso = tree + QStringLiteral(".iso");
        if (!MakeIso(tree, iso, label, {"-J", "-R"}).isEmpty())
            return QString();
        auto drive = fs_->AttachImage(iso);
        if (!drive) {
            qWarning("%s", qPrintable(drive.error()));
            return QString();
        }
        return drive->RootPath();
    }
    auto drive = fs_->AttachFolder(tree, label);
    if (!drive) {
        qWarning("%s", qPrintable(drive.error()));
        return QString();
    }
    return drive->RootPath();
}

void tst_DiscScanner::writesEveryEntryInScanOrder_data()
{
    QTest::addColumn<Medium>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QStringList>("rows");       // Name|Type|Parent|Children|Velicina
    QTest::addColumn<QList<qint64>>("fileSizes");  // in the order written

    const QStringList worked{"A/B/b1.txt:10", "A/a1.txt:20", "c.txt:30"};
    const QStringList workedRows{"A|Directory|DATA|1|30", "B|Directory|DATA\\A|0|10",
                                 "b1.txt|File|DATA\\A\\B|0|10", "a1.txt|File|DATA\\A|0|20",
                                 "c.txt|File|DATA|0|30"};
    for (const Medium kind : {Medium::Folder, Medium::Image}) {
        auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s %s", name, MediumName(kind)) << kind;
        };
        row("worked order") << "DATA" << worked << workedRows << QList<qint64>{10, 20, 30};
        row("files only in the root") << "ROOTONLY" << QStringList{"one.txt:5", "two.txt:7"}
                                      << QStringList{"one.txt|File|ROOTONLY|0|5", "two.txt|File|ROOTONLY|0|7"}
                                      << QList<qint64>{5, 7};
        row("empty disc") << "EMPTY" << QStringList{} << QStringList{} << QList<qint64>{};
        row("empty folders and files") << "HOLLOW" << QStringList{"E/F/", "E/zero:0"}
                                       << QStringList{"E|Directory|HOLLOW|1|0", "F|Directory|HOLLOW\\E|0|0",
                                                      "zero|File|HOLLOW\\E|0|0"}
                                       << QList<qint64>{0};
        row("same names in different places")
            << "TWINS" << QStringList{"X/Same/f:1", "Y/Same/f:2"}
            << QStringList{"X|Directory|TWINS|1|1", "Same|Directory|TWINS\\X|0|1", "f|File|TWINS\\X\\Same|0|1",
                           "Y|Directory|TWINS|1|2", "Same|Directory|TWINS\\Y|0|2", "f|File|TWINS\\Y\\Same|0|2"}
            << QList<qint64>{1, 2};
        row("quotes and non-ASCII names")
            << "NAMES" << QStringList{"it's \"here\"/Čćž ü 日本.txt:3", "O'Brien.txt:4"}
            << QStringList{"it's \"here\"|Directory|NAMES|0|3", "Čćž ü 日本.txt|File|NAMES\\it's \"here\"|0|3",
                           "O'Brien.txt|File|NAMES|0|4"}
            << QList<qint64>{3, 4};
    }
    // A label of the user's own: quotes and letters no ISO label may carry.
    QTest::newRow("label with a quote folder")
        << Medium::Folder << "Rock 'n' Roll ž" << QStringList{"A/a:1"}
        << QStringList{"A|Directory|Rock 'n' Roll ž|0|1", "a|File|Rock 'n' Roll ž\\A|0|1"} << QList<qint64>{1};
    for (const Medium kind : {Medium::Folder, Medium::Image}) {
        QTest::addRow("disc without a label %s", MediumName(kind))
            << kind << "" << QStringList{"A/a:1", "b:2"}
            << QStringList{"A|Directory||0|1", "a|File|\\A|0|1", "b|File||0|2"} << QList<qint64>{1, 2};
    }
}

void tst_DiscScanner::writesEveryEntryInScanOrder()
{
    QFETCH(Medium, kind);
    QFETCH(QString, label);
    QFETCH(QStringList, layout);
    QFETCH(QStringList, rows);
    QFETCH(QList<qint64>, fileSizes);

    const QString tree = NewTree(layout);
    QVERIFY(!tree.isEmpty());
    const QString root = Attach(kind, tree, label);
    QVERIFY(!root.isEmpty());

    QVERIFY2(Added(scanner_->ScanFolder(root)), qPrintable(Said()));
    QCOMPARE(host_->problems, Problems{});
    QCOMPARE(scanner_->ScanVolume(), label);
    QCOMPARE(Rows(dbPath_, label), rows);
    QCOMPARE(RowCount(dbPath_), rows.size());

    // Events once per file, never per folder; the bar ends at the total over 1000 against a
    // maximum of the total over 990.
    QCOMPARE(host_->eventRounds, fileSizes.size());
    qint64 total = 0;
    for (qint64 size : fileSizes)
        total += size;
    QCOMPARE(progress_->Max(), static_cast<float>(static_cast<double>(total) / 990.0));
    QCOMPARE(progress_->Value(), ReplayValue(0.0f, fileSizes));
}

void tst_DiscScanner::progressMaximumComesFromTheFirstFolderThatFindsItUnset_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<float>("startMax");
    QTest::addColumn<float>("max");

    QTest::newRow("from the root") << QStringList{"A/a.bin:500", "r.bin:1500"} << 1.0f
                                   << static_cast<float>(2000 / 990.0);
    // 990 bytes make a maximum of exactly 1 again: the first sub-folder finds the marker and
    // sets the maximum from its own size.
    QTest::newRow("990 bytes") << QStringList{"A/a.bin:500", "r.bin:490"} << 1.0f
                               << static_cast<float>(500 / 990.0);
    QTest::newRow("already set") << QStringList{"A/a.bin:500", "r.bin:1500"} << 7.0f << 7.0f;
    QTest::newRow("nothing but empty files") << QStringList{"A/zero:0"} << 1.0f << 0.0f;
}

void tst_DiscScanner::progressMaximumComesFromTheFirstFolderThatFindsItUnset()
{
    QFETCH(QStringList, layout);
    QFETCH(float, startMax);
    QFETCH(float, max);

    const QString root = Attach(Medium::Folder, NewTree(layout), QStringLiteral("P"));
    QVERIFY(!root.isEmpty());
    progress_->SetMax(startMax);
    QVERIFY2(Added(scanner_->ScanFolder(root)), qPrintable(Said()));
    QCOMPARE(progress_->Max(), max);

    // The value follows the files in the order they were written.
    QList<qint64> sizes;
    for (const QString& row : Rows(dbPath_, QStringLiteral("P"))) {
        const QStringList fields = row.split(QLatin1Char('|'));
        if (fields.at(1) == QLatin1String("File"))
            sizes << fields.at(4).toLongLong();
    }
    QCOMPARE(progress_->Value(), ReplayValue(0.0f, sizes));
}

void tst_DiscScanner::everyFileAdvancesTheBarAndTellsTheHost()
{
    const QString root = Attach(Medium::Folder,
                                NewTree({"a:1000", "b:2000", "c:3000", "D/d:4000", "D/e:5"}),
                                QStringLiteral("R"));
    QVERIFY(!root.isEmpty());
    QVERIFY2(Added(scanner_->ScanFolder(root)), qPrintable(Said()));
    // The host hears of every file; rationing the repaints is its own business.
    QCOMPARE(host_->eventRounds, 5);
    QCOMPARE(progress_->Value(), ReplayValue(0.0f, {4000, 5, 1000, 2000, 3000}));
    QCOMPARE(RowCount(dbPath_), 6);

    progress_->SetMax(1.0f);
    progress_->SetValue(0.0f);
    QVERIFY2(Added(scanner_->ScanFolder(Attach(Medium::Folder, NewTree({"x:1"}), QStringLiteral("S")))), qPrintable(Said()));
    QCOMPARE(host_->eventRounds, 6);
}

void tst_DiscScanner::missingOrEmptyDriveWritesNothing_data()
{
    QTest::addColumn<Asked>("asked");
    QTest::addColumn<QString>("path");  // what is typed, for Asked::Typed
    QTest::addColumn<ScanProblem>("problem");
    QTest::newRow("letter of no drive") << Asked::Typed << "Q:\\" << ScanProblem::kNoSuchDrive;
    QTest::newRow("empty text") << Asked::Typed << "" << ScanProblem::kNoSuchDrive;
    QTest::newRow("no drives item") << Asked::Typed << "No CD/DVD Drives detected!" << ScanProblem::kNoSuchDrive;
    QTest::newRow("folder of a drive that is gone") << Asked::MissingFolder << "" << ScanProblem::kNoSuchDrive;
    QTest::newRow("drive without a disc") << Asked::EmptyOpticalDrive << "" << ScanProblem::kNoDisc;
}

void tst_DiscScanner::missingOrEmptyDriveWritesNothing()
{
    QFETCH(Asked, asked);
    QFETCH(QString, path);
    QFETCH(ScanProblem, problem);
    if (asked == Asked::MissingFolder) {
        // The drive is there, the folder is not.
        const QString root = Attach(Medium::Folder, NewTree({"a:1"}), QStringLiteral("V"));
        QVERIFY(!root.isEmpty());
        path = root + QStringLiteral("no such folder");
    } else if (asked == Asked::EmptyOpticalDrive) {
        // An optical drive appears in sysfs, with no device to read a disc from.
        QVERIFY(QDir().mkpath(tmp_->filePath(QStringLiteral("sys/sr0"))));
        path = QStringLiteral("D:\\");
    }
    QCOMPARE(scanner_->ScanFolder(path), ScanOutcome::kDriveFailed);
    QCOMPARE(host_->problems, Problems{problem});
    QVERIFY(!host_->reasons.constFirst().isEmpty());
    QCOMPARE(host_->eventRounds, 0);
    // Nothing was written: the catalogue was not even made.
    QVERIFY(!QFile::exists(dbPath_) || RowCount(dbPath_) == 0);
    QCOMPARE(progress_->Max(), 1.0f);
}

void tst_DiscScanner::failureDeeperDownSkipsOnlyItsPart_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QByteArray>("unreadable");  // raw path of the folder that cannot be read
    QTest::addColumn<int>("ejectAfterFiles");     // the medium goes after this many files; -1 never
    QTest::addColumn<bool>("added");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<Problems>("problems");

    // Bad cannot be listed: it is reported and kept as an empty folder, and A goes on with C
    // and a1. Sizes leave Bad out.
    QTest::newRow("unreadable folder two levels down")
        << QStringList{"A/B/b1:1", "A/Bad/x:2", "A/C/c1:3", "A/a1:4", "D/d1:5", "r:6"} << QByteArray("A/Bad") << -1
        << true
        << QStringList{"A|Directory|L|3|8", "B|Directory|L\\A|0|1", "b1|File|L\\A\\B|0|1",
                       "Bad|Directory|L\\A|0|0", "C|Directory|L\\A|0|3", "c1|File|L\\A\\C|0|3",
                       "a1|File|L\\A|0|4", "D|Directory|L|0|5", "d1|File|L\\D|0|5", "r|File|L|0|6"}
        << Problems{ScanProblem::kFolderNotRead};
    // The disc leaves the drive after a1: B's row comes from what was read already, B's own call
    // finds the drive empty and rebuilds the drive list, the root still writes r.
    QTest::newRow("disc taken out part-way")
        << QStringList{"A/a1:1", "B/b1:2", "r:3"} << QByteArray() << 1 << true
        << QStringList{"A|Directory|L|0|1", "a1|File|L\\A|0|1", "B|Directory|L|0|2", "r|File|L|0|3"}
        << Problems{ScanProblem::kNoDisc};
    // In the root too: the disc is added without Bad's contents.
    QTest::newRow("unreadable folder in the root")
        << QStringList{"A/a1:1", "Bad/x:2", "r:3"} << QByteArray("Bad") << -1 << true
        << QStringList{"A|Directory|L|0|1", "a1|File|L\\A|0|1", "Bad|Directory|L|0|0", "r|File|L|0|3"}
        << Problems{ScanProblem::kFolderNotRead};
}

void tst_DiscScanner::failureDeeperDownSkipsOnlyItsPart()
{
    QFETCH(QStringList, layout);
    QFETCH(QByteArray, unreadable);
    QFETCH(int, ejectAfterFiles);
    QFETCH(bool, added);
    QFETCH(QStringList, rows);
    QFETCH(Problems, problems);

    const QString tree = NewTree(layout);
    QVERIFY(!tree.isEmpty());
    auto source = std::make_unique<DamagedSource>(tree, unreadable);
    DamagedSource* medium = source.get();
    auto drive = fs_->AttachSource(std::move(source), QStringLiteral("L"), kOpticalDrive);
    QVERIFY2(drive.ok(), qPrintable(drive.error()));
    host_->onEvents = [&] {
        if (host_->eventRounds == ejectAfterFiles)
            medium->ejected = true;
    };

    QCOMPARE(Added(scanner_->ScanFolder(drive->RootPath())), added);
    QCOMPARE(host_->problems, problems);
    QCOMPARE(Rows(dbPath_, QStringLiteral("L")), rows);
    // Folders not read are told together at the end, after every file row, never one by one
    // in the middle of the scan.
    for (qsizetype i = 0; i < host_->problems.size(); ++i) {
        if (host_->problems[i] == ScanProblem::kFolderNotRead)
            QCOMPARE(host_->problemRounds[i], host_->eventRounds);
    }
}

void tst_DiscScanner::refusedRowAbandonsTheWholeDisc_data()
{
    QTest::addColumn<QStringList>("layout");
    const QStringList around{"A/B/b1:10", "A/a1:20", "C/c1:30", "r:40"};
    QTest::newRow("file deep down") << (around + QStringList{"A/B/boom:1"});
    QTest::newRow("folder deep down") << (around + QStringList{"A/boom/x:1"});
    QTest::newRow("file in the root") << (around + QStringList{"boom:1"});
    QTest::newRow("first row") << QStringList{"boom/x:1", "C/c1:30"};
}

void tst_DiscScanner::refusedRowAbandonsTheWholeDisc()
{
    QFETCH(QStringList, layout);

    // Another disc already in the catalogue must come through untouched.
    const QString other = Attach(Medium::Folder, NewTree({"o/o1:5", "o2:6"}), QStringLiteral("OTHER"));
    QVERIFY2(Added(scanner_->ScanFolder(other)), qPrintable(Said()));
    const QStringList otherRows = Rows(dbPath_, QStringLiteral("OTHER"));
    QCOMPARE(otherRows.size(), 3);

    // The catalogue refuses one row, as a full disk would, through another connection.
    QVERIFY(Exec(dbPath_, QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN NEW.name = 'boom'"
        " BEGIN SELECT RAISE(ABORT, 'disk full'); END")));

    const QString root = Attach(Medium::Folder, NewTree(layout), QStringLiteral("DATA"));
    NewScanner();
    QCOMPARE(scanner_->ScanFolder(root), ScanOutcome::kWriteFailed);
    QCOMPARE(host_->problems, Problems{ScanProblem::kWriteFailed});
    QVERIFY2(host_->reasons.constFirst().contains(QLatin1String("disk full")),
             qPrintable(host_->reasons.constFirst()));
    QCOMPARE(Rows(dbPath_, QStringLiteral("DATA")), QStringList{});
    QCOMPARE(Rows(dbPath_, QStringLiteral("OTHER")), otherRows);
    auto exists = scanner_->DiscExists(root);
    QVERIFY(exists.ok());
    QVERIFY(!*exists);

    // Once the catalogue takes rows again the same disc goes in whole.
    QVERIFY(Exec(dbPath_, QStringLiteral("DROP TRIGGER refuse")));
    NewScanner();
    QVERIFY2(Added(scanner_->ScanFolder(root)), qPrintable(Said()));
    QCOMPARE(host_->problems, Problems{});
    const QStringList rows = Rows(dbPath_, QStringLiteral("DATA"));
    QCOMPARE(rows.size(), EntryCount(layout));
    QVERIFY(rows.join(QLatin1Char('\n')).contains(QLatin1String("boom|")));
}

void tst_DiscScanner::catalogueThatCannotBeOpenedIsReported()
{
    const QString root = Attach(Medium::Folder, NewTree({"A/a:1", "b:2"}), QStringLiteral("NODB"));
    QVERIFY(!root.isEmpty());
    // No one can create a file under /proc, root included.
    SqliteCatalogStore nowhere(QStringLiteral("/proc/velorin-no-such-dir/Velorin.db"));
    DiscScanner scanner(*fs_, nowhere, *progress_, *host_);

    // Reading finds no catalogue there, so no disc; writing is what fails.
    auto exists = scanner.DiscExists(root);
    QVERIFY(exists.ok());
    QVERIFY(!*exists);

    QCOMPARE(scanner.ScanFolder(root), ScanOutcome::kWriteFailed);
    QCOMPARE(host_->problems, Problems{ScanProblem::kWriteFailed});
    QVERIFY(host_->reasons.constFirst().contains(QLatin1String("Velorin.db")));
    QCOMPARE(host_->eventRounds, 0);
}

void tst_DiscScanner::killedScanLeavesNoRow()
{
    QStringList layout;
    for (int i = 0; i < 50; ++i)
        layout << QStringLiteral("D%1/f%2:10").arg(i % 5).arg(i);
    const QString tree = NewTree(layout);
    QVERIFY(!tree.isEmpty());

    // A process of its own scans the tree and is killed after its 20th file.
    QProcess scan;
    scan.start(QStringLiteral(VELORIN_SCAN_KILLED_HELPER),
               {dbPath_, tree, QStringLiteral("KILLED"), QStringLiteral("20")});
    QVERIFY(scan.waitForFinished(60000));
    QCOMPARE(scan.exitStatus(), QProcess::CrashExit);
    QVERIFY2(scan.readAllStandardOutput().contains("files written: 20\n"), "the scan did not get far enough");

    QCOMPARE(Rows(dbPath_, QStringLiteral("KILLED")), QStringList{});
    const QString root = Attach(Medium::Folder, tree, QStringLiteral("KILLED"));
    QVERIFY2(Added(scanner_->ScanFolder(root)), qPrintable(Said()));
    QCOMPARE(Rows(dbPath_, QStringLiteral("KILLED")).size(), 55);
}

void tst_DiscScanner::scanStartedDuringAScanIsRefused()
{
    const QString root = Attach(Medium::Folder, NewTree({"A/a:1", "b:2", "c:3"}), QStringLiteral("ONCE"));
    QVERIFY(!root.isEmpty());
    QList<bool> inner;
    host_->onEvents = [&] { inner << Added(scanner_->ScanFolder(root)); };
    QVERIFY2(Added(scanner_->ScanFolder(root)), qPrintable(Said()));
    QCOMPARE(inner, (QList<bool>{false, false, false}));
    QCOMPARE(host_->problems, Problems{});
    QCOMPARE(Rows(dbPath_, QStringLiteral("ONCE")).size(), 4);
}

void tst_DiscScanner::discExistsAsksForTheDiscLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("catalogued");  // a label that already has a row
    QTest::addColumn<bool>("askRoot");        // ask about the attached root, or else about `path`
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("exists");

    QTest::newRow("new disc") << "NEW" << "OLD" << true << "" << false;
    QTest::newRow("same label") << "OLD" << "OLD" << true << "" << true;
    QTest::newRow("label differs in case") << "old" << "OLD" << true << "" << false;
    QTest::newRow("without a label") << "" << "" << true << "" << true;
    QTest::newRow("no such drive") << "OLD" << "OLD" << false << "Q:\\" << false;
    QTest::newRow("empty path") << "OLD" << "OLD" << false << "" << false;
}

void tst_DiscScanner::discExistsAsksForTheDiscLabel()
{
    QFETCH(QString, label);
    QFETCH(QString, catalogued);
    QFETCH(bool, askRoot);
    QFETCH(QString, path);
    QFETCH(bool, exists);

    QVERIFY(InsertEntry(*store_, CatalogEntry{catalogued, QStringLiteral("x"), kFileType, catalogued, 0, 1, 0, {}, {}}).ok());
    const QString root = Attach(Medium::Folder, NewTree({"a:1"}), label);
    QVERIFY(!root.isEmpty());
    auto answer = scanner_->DiscExists(askRoot ? root : path);
    QVERIFY2(answer.ok(), qPrintable(answer.error()));
    QCOMPARE(*answer, exists);
    QCOMPARE(host_->problems, Problems{});
}

void tst_DiscScanner::stopIsHeardWithoutFileRows_data()
{
    QTest::addColumn<Medium>("kind");
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<int>("stopAt");  // the breath at which the host asks to stop
    // Six folders and no file: the size walk breathes once per folder it reads, then the scan
    // once per folder row.
    const QStringList six{"A/B/C/", "D/", "E/F/"};
    QTest::newRow("while sizing the disc, folder") << Medium::Folder << six << 1;
    QTest::newRow("while sizing the disc, iso") << Medium::Image << six << 1;
    QTest::newRow("after the first folder row, folder") << Medium::Folder << six << 7;
    QTest::newRow("after the first folder row, iso") << Medium::Image << six << 7;
    // A long stretch of folder rows without a file among them (20,000 folders in 100): the
    // stop is heard in the middle of it, at the breath it was asked for.
    QStringList stretch;
    for (int i = 0; i < 20000; ++i)
        stretch << QStringLiteral("D%1/e%2/").arg(i % 100).arg(i);
    QTest::newRow("in a stretch of 20,000 folders, folder") << Medium::Folder << stretch << 20100 + 10000;
}

void tst_DiscScanner::stopIsHeardWithoutFileRows()
{
    QFETCH(Medium, kind);
    QFETCH(QStringList, layout);
    QFETCH(int, stopAt);
    const QString tree = NewTree(layout);
    const QString root = Attach(kind, tree, QStringLiteral("FOLDERS"));
    QVERIFY(!root.isEmpty());

    host_->stopAfterBreath = stopAt;
    QCOMPARE(scanner_->ScanFolder(root), ScanOutcome::kStopped);
    // Heard at once, not at the next file row, of which there is none.
    QCOMPARE(host_->breaths, stopAt);
    QCOMPARE(host_->eventRounds, 0);
    QCOMPARE(host_->problems, Problems{});
    QCOMPARE(RowCount(dbPath_), 0);

    host_->stopAfterBreath = 0;
    progress_->SetMax(1.0f);
    QCOMPARE(scanner_->ScanFolder(root), ScanOutcome::kAdded);
    // Every folder of the layout and those that hold them, each once.
    QSet<QString> folders;
    for (const QString& path : layout) {
        const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype depth = 1; depth <= names.size(); ++depth)
            folders.insert(names.first(depth).join(QLatin1Char('/')));
    }
    QCOMPARE(Rows(dbPath_, QStringLiteral("FOLDERS")).size(), qsizetype(folders.size()));
}

void tst_DiscScanner::depthOfFoldersIsNotLimitedByTheStack()
{
    // A chain of folders far deeper than a path can be spelled, made one name at a time, and
    // scanned on a thread with a small stack: a walk that recursed per level would overflow it.
    constexpr int kLevels = 3000;
    const QString tree = tmp_->filePath(QStringLiteral("deep"));
    QVERIFY(MakeFolderChain(tree, kLevels, "d", "12345"));

    bool added = false;
    QStringList said;
    // The store's connection belongs to the thread that opens it, so the scan makes its own.
    std::unique_ptr<QThread> scan(QThread::create([&] {
        FileSystemObject fileSystem(EmptyDriveFolders(tmp_->path()));
        SqliteCatalogStore store(dbPath_);
        ProgressValue progress;
        RecordingHost host;
        DiscScanner scanner(fileSystem, store, progress, host);
        auto drive = fileSystem.AttachFolder(tree, QStringLiteral("DEEP"));
        if (drive)
            added = Added(scanner.ScanFolder(drive->RootPath()));
        said = host.reasons;
    }));
    scan->setStackSize(256 * 1024);
    scan->start();
    QVERIFY(scan->wait(120000));
    QVERIFY2(added, qPrintable(said.join(QStringLiteral("; "))));
    QCOMPARE(RowCount(dbPath_), kLevels + 1);
    QString deepest = QStringLiteral("DEEP");
    for (int level = 0; level < kLevels; ++level)
        deepest += QStringLiteral("\\d");
    QCOMPARE(*store_->CountVolumeEntries(QStringLiteral("DEEP")), kLevels + 1);
    const auto bottom = store_->ListChildren(deepest);
    QVERIFY2(bottom.ok(), qPrintable(bottom.error()));
    QCOMPARE(bottom->size(), size_t(1));
    QCOMPARE(bottom->front().Name, QStringLiteral("bottom.txt"));
    QCOMPARE(bottom->front().Velicina, 5);
    // Deeper than QDir can remove; rm walks it one folder at a time.
    QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), tree}), 0);
}

void tst_DiscScanner::foldersShownAlikeAreWrittenApart_data()
{
    QTest::addColumn<QStringList>("image");  // xorriso options; none: the host folder itself
    QTest::addColumn<QByteArray>("first");   // two folders' names as read
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("firstRaw");  // what the catalogue keeps beside the shown name
    QTest::addColumn<QByteArray>("secondRaw");
    QTest::newRow("host folder, bytes that are not UTF-8")
        << QStringList{} << QByteArray("a\xfe") << QByteArray("a\xff") << QByteArray("a\xfe") << QByteArray("a\xff");
    QTest::newRow("plain ISO 9660, names differing in case")
        << QStringList{"--norock", "-allow-lowercase"} << QByteArray("Dir") << QByteArray("dir") << QByteArray()
        << QByteArray();
    QTest::newRow("Joliet, a trailing dot")
        << QStringList{"-J", "--norock"} << QByteArray("data") << QByteArray("data.") << QByteArray() << QByteArray();
}

void tst_DiscScanner::foldersShownAlikeAreWrittenApart()
{
    QFETCH(QStringList, image);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, firstRaw);
    QFETCH(QByteArray, secondRaw);
    // Each folder holds a file of its own, of its own size.
    const QString tree = tmp_->filePath(QStringLiteral("alike"));
    QVERIFY(WriteRawFile(QFile::encodeName(tree) + '/' + first + "/one.txt", 1));
    QVERIFY(WriteRawFile(QFile::encodeName(tree) + '/' + second + "/two.txt", 22));
    const auto cleanup = qScopeGuard([&] { RemoveTree(tree); });
    QString root;
    if (image.isEmpty()) {
        root = Attach(Medium::Folder, tree, QStringLiteral("ALIKE"));
    } else {
        const QString iso = tmp_->filePath(QStringLiteral("alike.iso"));
        const QString made = MakeIso(tree, iso, QStringLiteral("ALIKE"), image);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        auto drive = fs_->AttachImage(iso);
        QVERIFY2(drive.ok(), qPrintable(drive.error()));
        root = drive->RootPath();
    }
    QVERIFY2(Added(scanner_->ScanFolder(root)), qPrintable(Said()));

    auto rootEntries = store_->ListChildren(QStringLiteral("ALIKE"));
    QVERIFY(rootEntries.ok());
    QCOMPARE(rootEntries->size(), size_t(2));
    const CatalogEntry& a = rootEntries->at(0).RawName == secondRaw && !secondRaw.isEmpty() ? rootEntries->at(1) : rootEntries->at(0);
    const CatalogEntry& b = &a == &rootEntries->at(0) ? rootEntries->at(1) : rootEntries->at(0);
    QCOMPARE(a.RawName, firstRaw);
    QCOMPARE(b.RawName, secondRaw);
    QVERIFY(a.Id != b.Id);
    const auto names = [&](const CatalogEntry& folder) {
        QStringList listed;
        const auto entries = store_->ListFolder(folder.Id);
        for (const CatalogEntry& e : *entries)
            listed << e.Name + QLatin1Char(':') + DecimalText(e.Velicina);
        return listed;
    };
    const QStringList inA = names(a);
    const QStringList inB = names(b);
    // Each folder lists its own file once, and carries its own size.
    QCOMPARE(QSet<QString>({inA.join(','), inB.join(',')}), (QSet<QString>{"one.txt:1", "two.txt:22"}));
    QCOMPARE(a.Velicina, inA == QStringList{"one.txt:1"} ? 1 : 22);
    QCOMPARE(b.Velicina, inB == QStringList{"one.txt:1"} ? 1 : 22);
    QCOMPARE(*store_->CountVolumeEntries(QStringLiteral("ALIKE")), 4);
}

void tst_DiscScanner::archiveMembersGoBelowTheirFile_data()
{
    QTest::addColumn<Medium>("kind");
    QTest::addColumn<bool>("listArchives");
    QTest::newRow("folder") << Medium::Folder << true;
    QTest::newRow("iso") << Medium::Image << true;
    QTest::newRow("folder, option off") << Medium::Folder << false;
}

void tst_DiscScanner::archiveMembersGoBelowTheirFile()
{
    QFETCH(Medium, kind);
    QFETCH(bool, listArchives);
    const QString inside = NewTree({"a/b/deep.txt:40", "a/top.txt:2", "z.txt:9"});
    const QString tree = NewTree({"docs/note.txt:3", "broken.tar.gz:100"});
    QVERIFY(!inside.isEmpty() && !tree.isEmpty());
    const QString why = MakeArchive(QStringLiteral("zip"), inside, tree + QStringLiteral("/docs/pack.zip"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QString root = Attach(kind, tree, QStringLiteral("PACKED"));
    QVERIFY(!root.isEmpty());

    scanner_->SetListArchives(listArchives);
    QCOMPARE(scanner_->ScanFolder(root), ScanOutcome::kAdded);
    // The disc's own rows and counts are those of a scan without the option.
    QCOMPARE(Rows(dbPath_, QStringLiteral("PACKED")).size(), 4);
    QCOMPARE(store_->FindDisc(QStringLiteral("PACKED")).value()->entries, qint64(4));

    auto docs = store_->ListChildren(QStringLiteral("PACKED\\docs"));
    QVERIFY2(docs.ok(), qPrintable(docs.error()));
    QCOMPARE(docs->at(1).Name, QStringLiteral("pack.zip"));
    const CatalogEntry zip = docs->at(1);
    auto top = store_->ListChildren(QStringLiteral("PACKED"));
    QVERIFY(top.ok());
    const CatalogEntry broken = top->at(1);
    QCOMPARE(broken.Name, QStringLiteral("broken.tar.gz"));
    if (!listArchives) {
        QVERIFY(!zip.IsArchive() && !broken.IsArchive());
        QVERIFY(store_->ListFolder(zip.Id).value().empty());
        return;
    }
    // a, a/b, a/b/deep.txt, a/top.txt, z.txt: folders with the sums and counts of what they hold.
    QCOMPARE(zip.Members, std::optional<qint64>(5));
    QVERIFY(zip.Problem.isEmpty());
    auto members = store_->ListChildren(QStringLiteral("PACKED\\docs\\pack.zip"));
    QVERIFY2(members.ok(), qPrintable(members.error()));
    QCOMPARE(members->size(), size_t(2));
    QCOMPARE(members->at(0).Name, QStringLiteral("a"));
    QVERIFY(members->at(0).IsDirectory());
    QCOMPARE(members->at(0).Velicina, qint64(42));
    QCOMPARE(members->at(0).Children, qint64(1));
    QCOMPARE(members->at(1).Name, QStringLiteral("z.txt"));
    auto deep = store_->ListChildren(QStringLiteral("PACKED\\docs\\pack.zip\\a\\b"));
    QVERIFY(deep.ok());
    QCOMPARE(deep->size(), size_t(1));
    QCOMPARE(deep->at(0).Velicina, qint64(40));
    QVERIFY(deep->at(0).Modified.has_value());
    // A file that only looks like an archive is kept, marked, and fails nothing.
    QCOMPARE(broken.Members, std::optional<qint64>(0));
    QVERIFY(!broken.Problem.isEmpty());
    QCOMPARE(scanner_->UnreadableFolders(), qint64(0));
}

void tst_DiscScanner::stopDuringAnArchiveWritesNothing()
{
    // Enough members that the listing lets events run many times, and stops being asked for
    // in the middle of it.
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("m%1.txt:1").arg(i);
    const QString inside = NewTree(many);
    const QString tree = NewTree({"only.txt:1"});
    QVERIFY(!inside.isEmpty() && !tree.isEmpty());
    const QString why = MakeArchive(QStringLiteral("tar"), inside, tree + QStringLiteral("/many.tar"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QString root = Attach(Medium::Folder, tree, QStringLiteral("STOPPED"));
    QVERIFY(!root.isEmpty());
    scanner_->SetListArchives(true);
    host_->stopAfterBreath = 100;
    QCOMPARE(scanner_->ScanFolder(root), ScanOutcome::kStopped);
    QCOMPARE(host_->breaths, 100);
    QCOMPARE(RowCount(dbPath_), 0);
    QCOMPARE(store_->FindDisc(QStringLiteral("STOPPED")).value().has_value(), false);
}

QTEST_GUILESS_MAIN(tst_DiscScanner)
#include "tst_DiscScanner.moc"
