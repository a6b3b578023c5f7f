// Drives, folders and files over host folders and ISO images: the same tree read both ways,
// folder sizes, read counts, names and paths, links, and every kind of bad input.

#include "DiscImages.h"
#include "FailingSource.h"
#include "files/DirectorySource.h"
#include "files/FileSystemObject.h"
#include "files/HostFolderSource.h"
#include "files/IsoImage.h"
#include "FolderWalk.h"
#include "IsoRecords.h"
#include "LoopingSource.h"
#include "TestFiles.h"
#include "ToolListings.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

using namespace velorin;
using namespace velorin::testing;

namespace {

// Fails the running test with the result's own error text, as in the reading test.
#define VERIFY_OK(result) QVERIFY2((result).ok(), qPrintable((result).error()))

using TreeMaker = std::function<void(const QString&)>;

// A UDF-only image as a packet-writing program leaves it: made with mkudffs, filled with
// udfclient (no mount, no root) from the top-level entries of `dir`. Empty on success.
inline QString MakeUdf(const QString& dir, const QString& image, const QString& label)
{
    // Removing first makes the 64 MiB below a fresh file full of holes rather than a resized old
    // one.
    QFile::remove(image);
    {
        QFile file(image);
        // Sparse: udfclient wants room, the test machine none.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 * 1024 * 1024))
            return QStringLiteral("cannot make %1").arg(image);
    }
    QString why;
    // The fixed uuid and the label given here reappear in the volume path of the cd command below,
    // so the two must stay in step.
    if (!RunTool(QStringLiteral("mkudffs"), {"--media-type=hd", "--blocksize=2048", "--label=" + label,
                                             "--uuid=0123456789abcdef", image}, &why))
        return why;
    // The command script enters the volume named from that uuid and label, and sets the local
    // folder to dir.
    QByteArray commands = "cd \"0123456789abcdefLinuxUDF:" + label.toUtf8() + ':' + label.toUtf8()
                          + ":LinuxUDF\"\nlcd \"" + QFile::encodeName(dir) + "\"\n";
    // Only the top-level entries of dir are named, hidden ones included. An empty folder is made
    // with mkdir and anything else is sent with put.
    for (const QString& entry : QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        commands += (QFileInfo(dir + '/' + entry).isDir() && QDir(dir + '/' + entry).isEmpty() ? "mkdir \"" : "put \"")
                    + QFile::encodeName(entry) + "\"\n";
    // Ends the session so that udfclient exits instead of waiting for more commands.
    commands += "quit\n";
    // The block size here matches the 2048 given to mkudffs. The command script goes to RunTool
    // along with the arguments.
    if (!RunTool(QStringLiteral("udfclient"), {"-b", "2048", "-W", image}, &why, commands))
        return why;
    // An empty string means success, as with the other image makers.
    return QString();
}

// Counts how often each folder is read from the medium.
class CountingSource : public DirectorySource {
public:
    // Wraps another source and counts, per raw path, how often ReadDir is called. The map is owned
    // by the caller and must outlive the source.
    CountingSource(std::unique_ptr<DirectorySource> inner, std::map<QByteArray, int>* reads)
        : inner_(std::move(inner)), reads_(reads)
    {
    }
    Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) override
    {
        // The count rises before the inner read, so a read that fails is counted too.
        ++(*reads_)[rawPath];
        return inner_->ReadDir(rawPath, out);
    }
    // Forget is passed through and not counted.
    void Forget() override { inner_->Forget(); }

private:
    std::unique_ptr<DirectorySource> inner_;
    // A borrowed map shared with the test, keyed by the raw path handed to ReadDir.
    std::map<QByteArray, int>* reads_;
};

// The disc scanner's requests, in its order: drive, readiness, label and folder on every
// call; the root's size once; then per sub-folder its count and size before descending;
// files last.
void ScanLike(const FileSystemObject& fso, const QString& path, bool& maxSet, QStringList& rows)
{
    // Every call, the top one and each recursive one, asks for the drive, its readiness and its
    // label before the folder. This is the same repeated pattern that a cache must survive without
    // reading again.
    const auto drive = fso.GetDrive(path);
    // A QVERIFY inside this helper returns only from the helper, so callers check
    // QTest::currentTestFailed afterwards.
    QVERIFY2(drive, qPrintable(drive.error()));
    QVERIFY(drive->IsReady());
    VERIFY_OK(drive->VolumeName());
    const auto folder = fso.GetFolder(path);
    VERIFY_OK(folder);
    // maxSet is shared by reference across the recursion, so the root's size is asked at most once
    // per scan. A caller that passes true skips it entirely.
    if (!maxSet) {
        VERIFY_OK(folder->Size());
        maxSet = true;
    }
    const auto subFolders = folder->SubFolders();
    VERIFY_OK(subFolders);
    // Each sub-folder's count and size are asked before descending into it. The recursive call
    // then lists it again, and that listing must come from what was already read.
    for (const Folder& sub : *subFolders) {
        const auto count = sub.SubFolders();
        const auto size = sub.Size();
        VERIFY_OK(count);
        VERIFY_OK(size);
        // A row is "D path size count", for example "D X:\Sub 73011 1".
        rows << QStringLiteral("D %1 %2 %3").arg(sub.Path()).arg(*size).arg(count->size());
        ScanLike(fso, sub.Path(), maxSet, rows);
    }
    const auto files = folder->Files();
    VERIFY_OK(files);
    for (const File& file : *files)
        rows << QStringLiteral("F %1 %2 %3").arg(file.ParentFolder().Path(), file.Name()).arg(file.Size());
}

// Sizes add up to 94016: 5 + 11 + 3000 + 70000 for the scattered files plus 21000 in Z. Sub alone
// holds 11 + 3000 + 70000 = 73011. Empty and Deeper hold nothing.
void NestedTree(const QString& root)
{
    WriteSized(root + "/a.txt", 5);
    QDir().mkpath(root + "/Empty");
    WriteSized(root + "/Sub/b.bin", 11);
    WriteSized(root + "/Sub/Deep/c.dat", 3000);
    WriteSized(root + "/Sub/Deep/z.bin", 70000);
    QDir().mkpath(root + "/Sub/Deep/Deeper");
    // Names are zero-padded to two digits, so byte order matches number order. Sizes run 100 to
    // 2000, totalling 100 × 210 = 21000.
    for (int i = 1; i <= 20; ++i)
        WriteSized(root + QStringLiteral("/Z/file%1.txt").arg(i, 2, 10, QLatin1Char('0')), i * 100);
}

// 251 letters plus ".txt" is 255 ASCII characters, so 255 bytes.
const QString kLongName = QString(251, QLatin1Char('L')) + QStringLiteral(".txt");  // 255 bytes

// The link targets are relative and resolve inside root. "dangling link" names nothing, and "loop
// a" and "loop b" point at each other. UPPER.TXT and upper.txt differ only in case.
void OddNamesTree(const QString& root)
{
    WriteSized(root + "/it's \"quoted\".txt", 7);
    WriteSized(root + QStringLiteral("/čćžšđ ünï.txt"), 2);
    WriteSized(root + QStringLiteral("/日本語フォルダ/文書.txt"), 9);
    WriteSized(root + "/" + kLongName, 4);
    WriteSized(root + "/" + QString(255, QLatin1Char('F')) + "/inside.txt", 3);
    // A backslash inside a name, which must not be taken for the path separator.
    WriteSized(root + "/back\\slash/in.txt", 2);
    WriteSized(root + "/ leading space", 1);
    WriteSized(root + "/trailing space ", 1);
    WriteSized(root + "/UPPER.TXT", 6);
    WriteSized(root + "/upper.txt", 8);
    WriteSized(root + "/target.txt", 1000);
    QDir().mkpath(root + "/target dir/with");
    WriteSized(root + "/target dir/with/content.bin", 5000);
    QFile::link("target.txt", root + "/link to file");
    QFile::link("target dir", root + "/link to folder");
    QFile::link("nowhere", root + "/dangling link");
    QFile::link("loop b", root + "/loop a");
    QFile::link("loop a", root + "/loop b");
}

// A chain d1 to d120. Every tenth level holds at.txt of its level's size, 10 + 20 + … + 120 = 780,
// and the bottom holds a 1-byte leaf, for 781 in all.
void DeepTree(const QString& root)
{
    QString path = root;
    for (int level = 1; level <= 120; ++level) {
        path += QStringLiteral("/d%1").arg(level);
        if (level % 10 == 0)
            WriteSized(path + "/at.txt", level);
    }
    WriteSized(path + "/leaf.txt", 1);
}

// 3000 = 428 × 7 + 4, so sizes i % 7 give 428 rounds of 0 to 6 bytes (21 each, 8988) and then 0 to
// 3 (6), for 8994.
void WideTree(const QString& root)
{
    // Enough entries for the folder's records to fill many sectors.
    for (int i = 0; i < 3000; ++i)
        WriteSized(root + QStringLiteral("/many/entry-%1.bin").arg(i, 4, 10, QLatin1Char('0')), i % 7);
}

// A tree with no entries, for the empty disc row.
void EmptyTree(const QString&) {}

// A folder (NestedTree and an empty file "empty.iso") attached as the only drive: the place
// for requests that must fail and leave it as it was.
struct AttachedTree {
    QTemporaryDir dir;
    QString tree = dir.filePath(QStringLiteral("tree"));
    // A FileSystemObject with no optical drives of its own, so the attached tree is its only
    // drive.
    FileSystemObject fso{NoOpticalDrives(dir.path())};
    Result<Drive> drive = Attach();

    Result<Drive> Attach()
    {
        NestedTree(tree);
        // The empty file adds 0 bytes, so the drive's root still totals NestedTree's 94016.
        if (!WriteFile(tree + "/empty.iso"))
            return Error{QStringLiteral("cannot write %1/empty.iso").arg(tree)};
        // A failed write becomes an error drive, and each test checks it with VERIFY_OK before
        // using it.
        return fso.AttachFolder(tree, QStringLiteral("BAD"));
    }
};

// A failed request attaches nothing and leaves the drive that is there working.
void ExpectOnlyTheTreeAttached(const AttachedTree& attached)
{
    QCOMPARE(int(attached.fso.Drives().size()), 1);
    QCOMPARE(attached.fso.GetFolder(attached.drive->RootPath()).value().Size().value(), quint64(94016));
}

// What a folder path is written after.
enum class FolderFrom {
    // The path is used exactly as written, with no drive prefix.
    AsGiven,
    DriveRoot,    // the attached drive's root, "X:\"
    DriveLetter,  // its letter alone, "X:", the drive-relative form
};

// How a good image is spoilt.
enum class Damage {
    // Eight sectors is 16 KiB, which ends before sector 16, where ISO 9660 volume descriptors
    // begin.
    CutBeforeDescriptors,  // the image ends at its eighth sector
    CutInsideRoot,         // it ends where the root folder's records begin
    CutAfterRoot,          // it ends one sector later
    RecordBeyondEnd,       // a record's data starts past the image's end
    // The 2 GiB is the maximum signed 32-bit value, 0x7FFFFFFF, written as the record's data
    // length.
    RecordTooBig,          // a record claims 2 GiB
    NameTooLong,           // a record's name is longer than the record
    RecordIsRoot,          // a record points at the root folder's records
    FolderZeroed,          // the first sector of a folder (the root when no record is named)
                           // reads as zeros, as a rescue copy leaves a sector it could not read
};

// Offset of the record named `isoName` (its plain ISO 9660 name) in the root folder.
qsizetype RootRecord(const QByteArray& image, const QByteArray& isoName)
{
    for (const IsoRecord& record : IsoRecords(image, IsoRoot(image))) {
        if (record.name.startsWith(isoName))
            return record.offset;
    }
    return -1;
}

// `image` with `damage` done to it, to the root folder's record named `record` where it
// concerns one; empty when there is no such record.
QByteArray Damaged(QByteArray image, Damage damage, const QByteArray& record)
{
    const quint32 root = IsoRoot(image).lsn;
    // With no record named, at is 0, which the FolderZeroed case takes to mean the root folder.
    const qsizetype at = record.isEmpty() ? 0 : RootRecord(image, record);
    if (at < 0)
        return {};
    switch (damage) {
    case Damage::CutBeforeDescriptors:
        image.truncate(8 * 2048);
        break;
    case Damage::CutInsideRoot:
        // The root's sector number times 2048 is where its records begin, so the image ends just
        // before them.
        image.truncate(qsizetype(root) * 2048);
        break;
    case Damage::CutAfterRoot:
        // Keeps the root's first sector and drops everything after it, file data included.
        image.truncate(qsizetype(root + 1) * 2048);
        break;
    case Damage::RecordBeyondEnd:
        // Offset 2 of an ISO 9660 directory record is its extent's sector, stored in both byte
        // orders. It is set 10 sectors past the last one: for a 400-sector image, sector 410.
        IsoPutBoth32(image, at + 2, quint32(image.size() / 2048 + 10));
        break;
    case Damage::RecordTooBig:
        // Offset 10 is the record's data length, in both byte orders.
        IsoPutBoth32(image, at + 10, 0x7FFFFFFF);
        break;
    case Damage::NameTooLong:
        // Offset 32 holds the name's length. A name of 255 bytes starting at offset 33 cannot fit
        // in a record whose length is one byte.
        image[at + 32] = char(0xFF);
        break;
    case Damage::RecordIsRoot:
        // The named sub-folder's extent becomes the root's own, so walking into it reaches the
        // root again.
        IsoPutBoth32(image, at + 2, root);
        break;
    case Damage::FolderZeroed: {
        // Every root the reader might fall back on: the primary one and the Joliet one.
        QList<quint32> folders;
        // For a named record, only that folder's extent, read from the little-endian half at
        // offset 2.
        if (at > 0)
            folders << IsoLe32(image, at + 2);
        // With no record named, every descriptor from sector 16 up to the terminator (type 255) is
        // scanned. Primary (1) and supplementary (2) descriptors hold a root record at byte 156,
        // whose extent sits 2 bytes into it.
        for (qsizetype d = 16 * 2048; at == 0 && image.at(d) != '\xff'; d += 2048) {
            if (image.at(d) == 1 || image.at(d) == 2)
                folders << IsoLe32(image, d + 156 + 2);
        }
        for (const quint32 lsn : folders)
            image.replace(qsizetype(lsn) * 2048, 2048, QByteArray(2048, '\0'));
        break;
    }
    }
    return image;
}

}  // namespace

Q_DECLARE_METATYPE(FolderFrom)
Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(velorin::testing::LoopingSource::LeadsTo)

class tst_FileSystemObject : public QObject {
    Q_OBJECT

private slots:
    // Stops the whole run early when the shared folder cannot be made or xorriso is missing, since
    // most rows build images with it.
    void initTestCase();
    void hostAndImageAgree_data();
    void hostAndImageAgree();
    void folderSizes_data();
    void folderSizes();
    void eachFolderReadOncePerScan_data();
    void eachFolderReadOncePerScan();
    void newWalkReadsAgain();
    void pathsAndNames();
    void linksAreFilesOfSizeZero();
    void specialFilesAreListedNotOpened();
    void namesThatAreNotUtf8();
    void foldersShownAlikeStayApart_data();
    void foldersShownAlikeStayApart();
    void whereDrivesComeFrom();
    void mediumIdentity_data();
    void mediumIdentity();
    void fileOver4GiB_data();
    void fileOver4GiB();
    void imageNamesAndLabels_data();
    void imageNamesAndLabels();
    void versionsGoOnlyWhereNamesStayApart_data();
    void versionsGoOnlyWhereNamesStayApart();
    void udfAgreesWith7z_data();
    void udfAgreesWith7z();
    void relocatedAndAssociatedAsBsdtarShows();
    void fanOutOfOneFolderIsBounded();
    void badDriveName_data();
    void badDriveName();
    void badFolderPath_data();
    void badFolderPath();
    void badImage_data();
    void badImage();
    void badFolderToAttach_data();
    void badFolderToAttach();
    void unreadableFolder_data();
    void unreadableFolder();
    void damagedImage_data();
    void damagedImage();
    void randomDamageNeverCrashes();
    void folderLeadingBackIsAnError_data();
    void folderLeadingBackIsAnError();
    void veryDeepHostTree();
    void attachedDriveLetters();

private:
    // An image of the nested tree, and where its folders lie.
    QString MakeNestedImage(const QString& base);

    // Shared by every row of a test, so folderSizes and mediumIdentity build their tree or image
    // once and reuse it.
    QTemporaryDir tmp_;
};

void tst_FileSystemObject::initTestCase()
{
    QVERIFY(tmp_.isValid());
    QVERIFY2(!Xorriso().isEmpty(), "xorriso makes the test images; install it (Debian: xorriso)");
}

// Each row is a tree, its expected total, rows that must appear in the walk, and xorriso options
// such as relocation.
void tst_FileSystemObject::hostAndImageAgree_data()
{
    QTest::addColumn<TreeMaker>("make");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<QStringList>("expected");  // rows that must be there
    QTest::addColumn<QStringList>("xorriso");   // options before -as mkisofs

    // 5 + 11 + 3000 + 70000 + 21000 = 94016.
    QTest::newRow("nested, empty folder, several sizes")
        << TreeMaker(NestedTree) << quint64(5 + 11 + 3000 + 70000 + 21000)
        << QStringList{"D ?:\\Empty 0 0", "D ?:\\Sub 73011 1", "D ?:\\Sub\\Deep 73000 1",
                       "D ?:\\Sub\\Deep\\Deeper 0 0", "F ?:\\Sub\\Deep c.dat 3000",
                       "F ?:\\Z file20.txt 2000", "F ?:\\ a.txt 5"}
        << QStringList{};
    // Sums to 6043. The five links add nothing, as each is listed as a file of size 0. A name with
    // a backslash is shown with "/".
    QTest::newRow("quotes, non-ASCII, 255 bytes, backslash, case, links")
        << TreeMaker(OddNamesTree) << quint64(7 + 2 + 9 + 4 + 3 + 2 + 1 + 1 + 6 + 8 + 1000 + 5000)
        << QStringList{"F ?:\\ it's \"quoted\".txt 7",
                       QStringLiteral("F ?:\\ čćžšđ ünï.txt 2"),
                       QStringLiteral("F ?:\\日本語フォルダ 文書.txt 9"),
                       "F ?:\\ " + kLongName + " 4",
                       "F ?:\\" + QString(255, QLatin1Char('F')) + " inside.txt 3",
                       "D ?:\\back/slash 2 0", "F ?:\\back/slash in.txt 2",
                       "F ?:\\  leading space 1", "F ?:\\ trailing space  1",
                       "F ?:\\ UPPER.TXT 6", "F ?:\\ upper.txt 8",
                       "F ?:\\ link to file 0", "F ?:\\ link to folder 0",
                       "F ?:\\ dangling link 0", "F ?:\\ loop a 0", "F ?:\\ loop b 0"}
        << QStringList{};
    // 10 + 20 + … + 120 + 1 = 781.
    QTest::newRow("120 levels deep")
        << TreeMaker(DeepTree) << quint64(10 + 20 + 30 + 40 + 50 + 60 + 70 + 80 + 90 + 100 + 110 + 120 + 1)
        << QStringList{"D ?:\\d1 781 1"} << QStringList{};
    // Folders deeper than 8 levels moved elsewhere in the image, with links to where they belong.
    QTest::newRow("120 levels deep, relocated")
        << TreeMaker(DeepTree) << quint64(781) << QStringList{"D ?:\\d1 781 1"}
        << QStringList{"-compliance", "deep_paths_off"};
    // Expected total 8994, as worked out in WideTree. "many" has no sub-folders.
    QTest::newRow("3000 entries in one folder")
        << TreeMaker(WideTree) << quint64(428 * 21 + 0 + 1 + 2 + 3)  // 428 rounds of 0..6 bytes, then 0..3
        << QStringList{"D ?:\\many 8994 0", "F ?:\\many entry-2999.bin 3"} << QStringList{};
    // An empty disc walks to just its root row.
    QTest::newRow("empty disc") << TreeMaker(EmptyTree) << quint64(0) << QStringList{"R 0"} << QStringList{};
}

// Walks the host folder and an image made from it with Rock Ridge and Joliet. The two walks must
// be equal, row for row, once drive letters are masked.
void tst_FileSystemObject::hostAndImageAgree()
{
    QFETCH(TreeMaker, make);
    QFETCH(quint64, total);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, xorriso);

    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QDir().mkpath(tree);
    make(tree);
    const QString iso = dir.filePath(QStringLiteral("tree.iso"));
    const QString made = MakeIso(tree, iso, QStringLiteral("TREE"), {"-J", "-R"}, 0, xorriso);
    QVERIFY2(made.isEmpty(), qPrintable(made));

    // Both drives are attached to one object, so they get different letters. WithoutLetter masks
    // them so the rows can be compared.
    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto host = fso.AttachFolder(tree, QStringLiteral("TREE"));
    VERIFY_OK(host);
    const auto image = fso.AttachImage(iso);
    VERIFY_OK(image);
    QCOMPARE(image->VolumeName().value(), QStringLiteral("TREE"));

    const auto hostRoot = fso.GetFolder(host->RootPath());
    const auto imageRoot = fso.GetFolder(image->RootPath());
    VERIFY_OK(hostRoot);
    VERIFY_OK(imageRoot);
    const QStringList fromHost = WithoutLetter(Walk(*hostRoot));
    const QStringList fromImage = WithoutLetter(Walk(*imageRoot));

    // The first row of a walk is the root's total.
    QCOMPARE(fromHost.first(), QStringLiteral("R %1").arg(total));
    // Rows starting with "!" report read errors, and a good tree must have none.
    for (const QString& row : fromHost)
        QVERIFY2(!row.startsWith(QLatin1Char('!')), qPrintable(row));
    for (const QString& row : expected)
        QVERIFY2(fromHost.contains(row), qPrintable(QStringLiteral("missing: ") + row));
    QCOMPARE(fromImage, fromHost);
}

// Each path is relative to the drive root, written with backslashes, and the expected size is its
// recursive total.
void tst_FileSystemObject::folderSizes_data()
{
    QTest::addColumn<QString>("path");  // below the drive's root
    QTest::addColumn<quint64>("size");

    QTest::newRow("root") << QString() << quint64(94016);
    QTest::newRow("files only") << "Z" << quint64(21000);
    QTest::newRow("two levels down") << "Sub" << quint64(73011);
    QTest::newRow("files one level down") << "Sub\\Deep" << quint64(73000);
    QTest::newRow("empty leaf") << "Sub\\Deep\\Deeper" << quint64(0);
    QTest::newRow("empty folder") << "Empty" << quint64(0);
}

// The tree lives in tmp_ and is built only by the first row that finds it missing.
void tst_FileSystemObject::folderSizes()
{
    QFETCH(QString, path);
    QFETCH(quint64, size);

    const QString tree = tmp_.filePath(QStringLiteral("sizes"));
    if (!QFileInfo::exists(tree))
        NestedTree(tree);
    // Asked first and asked after the root has cached everything: the same answer.
    for (const bool rootFirst : {false, true}) {
        // A fresh object for each pass, so the first pass sees nothing cached.
        FileSystemObject fso(NoOpticalDrives(tmp_.path()));
        const auto drive = fso.AttachFolder(tree, QStringLiteral("SIZES"));
        VERIFY_OK(drive);
        // On the second pass the root's size is read first, which reads every folder before the
        // one asked for.
        if (rootFirst)
            VERIFY_OK(fso.GetFolder(drive->RootPath()).value().Size());
        const auto folder = fso.GetFolder(drive->RootPath() + path);
        VERIFY_OK(folder);
        const auto got = folder->Size();
        VERIFY_OK(got);
        QCOMPARE(*got, size);
    }
}

// Rows cover host and image sources, deep and nested trees, and whether the root's size is asked
// first.
void tst_FileSystemObject::eachFolderReadOncePerScan_data()
{
    QTest::addColumn<TreeMaker>("make");
    QTest::addColumn<bool>("image");
    // When false, maxSet starts true, so only the per-folder sizes in ScanLike are asked.
    QTest::addColumn<bool>("rootSizeFirst");  // the bar's maximum not yet set: the root's size first

    QTest::newRow("host, 120-level chain") << TreeMaker(DeepTree) << false << true;
    QTest::newRow("host, nested") << TreeMaker(NestedTree) << false << true;
    QTest::newRow("host, sizes asked per top folder") << TreeMaker(NestedTree) << false << false;
    QTest::newRow("image, 120-level chain") << TreeMaker(DeepTree) << true << true;
    QTest::newRow("image, nested") << TreeMaker(NestedTree) << true << true;
}

// A scan shaped like the disc scanner's must read each folder exactly once, and a second scan from
// the root must read each exactly once more.
void tst_FileSystemObject::eachFolderReadOncePerScan()
{
    QFETCH(TreeMaker, make);
    QFETCH(bool, image);
    QFETCH(bool, rootSizeFirst);

    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QDir().mkpath(tree);
    make(tree);
    // Starts at 1 for the root, which QDirIterator does not list. NestedTree gives 1 + 5 = 6.
    int folders = 1;
    QDirIterator it(tree, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++folders;
    }

    std::unique_ptr<DirectorySource> inner;
    if (image) {
        const QString iso = dir.filePath(QStringLiteral("tree.iso"));
        const QString made = MakeIso(tree, iso, QStringLiteral("ONCE"), {"-R"});
        QVERIFY2(made.isEmpty(), qPrintable(made));
        auto opened = IsoImage::Open(iso);
        VERIFY_OK(opened);
        // Moving out of the result hands the opened image's ownership to inner, and then to
        // CountingSource.
        inner = std::move(opened).value();
    } else {
        inner = std::make_unique<HostFolderSource>(tree);
    }
    std::map<QByteArray, int> reads;
    FileSystemObject fso(NoOpticalDrives(dir.path()));
    // Attached as an optical drive so that the scan follows the same path a disc would.
    const auto drive = fso.AttachSource(std::make_unique<CountingSource>(std::move(inner), &reads),
                                        QStringLiteral("ONCE"), kOpticalDrive);
    VERIFY_OK(drive);

    bool maxSet = !rootSizeFirst;
    QStringList rows;
    ScanLike(fso, drive->RootPath(), maxSet, rows);
    // ScanLike's failures return only from ScanLike, so the test stops here rather than compare
    // counts from a half-done scan.
    if (QTest::currentTestFailed())
        return;
    // One entry per folder, and the loop below checks each was read once.
    QCOMPARE(int(reads.size()), folders);
    for (const auto& [path, count] : reads)
        QVERIFY2(count == 1, qPrintable(QStringLiteral("%1 read %2 times").arg(QString::fromUtf8(path)).arg(count)));

    // A new scan starts from the root and reads the disc again, once.
    maxSet = !rootSizeFirst;
    QStringList again;
    ScanLike(fso, drive->RootPath(), maxSet, again);
    QCOMPARE(again, rows);
    // After both scans, each folder has been read exactly twice, not more.
    for (const auto& [path, count] : reads)
        QCOMPARE(count, 2);
}

// A fresh GetFolder from the root must reread the host. Adding 984 bytes and removing the 5-byte
// a.txt gives 94016 + 984 − 5 = 94995, and Sub grows to 73995.
void tst_FileSystemObject::newWalkReadsAgain()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    NestedTree(tree);
    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachFolder(tree, QStringLiteral("CHANGING"));
    VERIFY_OK(drive);
    QCOMPARE(fso.GetFolder(drive->RootPath()).value().Size().value(), quint64(94016));

    QVERIFY(WriteSized(tree + "/Sub/Deep/new.bin", 984));
    QVERIFY(QFile::remove(tree + "/a.txt"));
    const auto root = fso.GetFolder(drive->RootPath());
    VERIFY_OK(root);
    QCOMPARE(root->Size().value(), quint64(94016 + 984 - 5));
    QCOMPARE(fso.GetFolder(drive->RootPath() + "Sub").value().Size().value(), quint64(73011 + 984));
    const auto files = root->Files();
    VERIFY_OK(files);
    QVERIFY(std::none_of(files->begin(), files->end(), [](const File& f) { return f.Name() == "a.txt"; }));
}

// Shown paths use "\" and drive letters. Raw paths use "/" and start below the root. A backslash
// inside a name is shown as "/".
void tst_FileSystemObject::pathsAndNames()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(WriteSized(tree + "/A/B/f.txt", 3));
    QVERIFY(WriteSized(tree + "/a\\b/in.txt", 4));
    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachFolder(tree, QStringLiteral("PATHS"));
    VERIFY_OK(drive);
    const QString root = drive->RootPath();
    // The root path is three characters, such as "D:\".
    QCOMPARE(root.size(), 3);
    QCOMPARE(root, QString(drive->DriveLetter()) + ":\\");

    const auto rootFolder = fso.GetFolder(root);
    VERIFY_OK(rootFolder);
    QCOMPARE(rootFolder->Path(), root);
    QVERIFY(rootFolder->IsRoot());
    QCOMPARE(rootFolder->Name(), QString());
    // The root's parent is the root itself.
    QCOMPARE(rootFolder->ParentFolder().Path(), root);

    const auto subs = rootFolder->SubFolders();
    VERIFY_OK(subs);
    // "A" (0x41) sorts before "a\b" (0x61), so the first entry is A.
    QCOMPARE(int(subs->size()), 2);
    QCOMPARE(subs->at(0).Path(), root + "A");
    QCOMPARE(subs->at(0).ParentFolder().Path(), root);
    // A name holding "\" is shown with "/", so "\" stays the one separator.
    QCOMPARE(subs->at(1).Name(), QStringLiteral("a/b"));
    QCOMPARE(subs->at(1).Path(), root + "a/b");
    QCOMPARE(subs->at(1).RawName(), QByteArray("a\\b"));
    QCOMPARE(subs->at(0).RawName(), QByteArray("A"));
    QCOMPARE(rootFolder->RawName(), QByteArray());
    const auto inside = subs->at(1).Files();
    VERIFY_OK(inside);
    QCOMPARE(int(inside->size()), 1);
    QCOMPARE(inside->front().Name(), QStringLiteral("in.txt"));
    QCOMPARE(inside->front().Size(), quint64(4));
    QCOMPARE(inside->front().ParentFolder().Path(), root + "a/b");
    QCOMPARE(fso.GetFolder(root + "a/b").value().Size().value(), quint64(4));
    QCOMPARE(fso.GetFolder(root + "a/b").value().RawPath(), QByteArray("a\\b"));
    // Lookups compare names exactly, so "a" does not find "A", and there is no folder called "a".
    QVERIFY(!fso.GetFolder(root + "a"));  // names are case-sensitive; there is no "a"
    // Here the backslash separates names, meaning folder "a" then "b", not the folder named "a\b".
    QVERIFY(!fso.GetFolder(root + "a\\b"));

    const auto deep = fso.GetFolder(root + "A\\B");
    VERIFY_OK(deep);
    QCOMPARE(deep->Path(), root + "A\\B");
    QCOMPARE(deep->Name(), QStringLiteral("B"));
    QCOMPARE(deep->ParentFolder().Path(), root + "A");
    QCOMPARE(deep->ParentFolder().ParentFolder().Path(), root);
    // The raw path joins names with "/" and is empty for the root.
    QCOMPARE(deep->RawPath(), QByteArray("A/B"));
    QCOMPARE(deep->ParentFolder().RawPath(), QByteArray("A"));
    QCOMPARE(deep->ParentFolder().ParentFolder().RawPath(), QByteArray());
    const auto files = deep->Files();
    VERIFY_OK(files);
    QCOMPARE(files->front().ParentPath(), root + "A\\B");

    // Other spellings of the same folder come back in the one form.
    QCOMPARE(fso.GetFolder(root + "A\\B\\").value().Path(), root + "A\\B");
    QCOMPARE(fso.GetFolder(root.toLower() + "A\\B").value().Path(), root + "A\\B");
    QCOMPARE(fso.GetFolder(root.left(2)).value().Path(), root);
}

// Links are listed as files of size 0 and are never followed. A link to a folder is not a
// sub-folder and cannot be opened as a folder, and neither can a link loop.
void tst_FileSystemObject::linksAreFilesOfSizeZero()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    OddNamesTree(tree);
    // QFile::link makes a symbolic link to the tree's own root, a cycle if it were followed.
    QVERIFY(QFile::link(tree, tree + "/target dir/back to the top"));
    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachFolder(tree, QStringLiteral("LINKS"));
    VERIFY_OK(drive);
    const QString root = drive->RootPath();

    const auto folder = fso.GetFolder(root + "target dir");
    VERIFY_OK(folder);
    const auto subs = folder->SubFolders();
    VERIFY_OK(subs);
    // The one sub-folder is "with". The link back to the top is counted among the files.
    QCOMPARE(int(subs->size()), 1);  // the link back to the top is not a folder
    const auto files = folder->Files();
    VERIFY_OK(files);
    QCOMPARE(int(files->size()), 1);
    QCOMPARE(files->front().Name(), QStringLiteral("back to the top"));
    QCOMPARE(files->front().Size(), quint64(0));
    // Only content.bin below "with" counts; the link adds nothing.
    QCOMPARE(folder->Size().value(), quint64(5000));

    const auto linkAsFolder = fso.GetFolder(root + "link to folder");
    QVERIFY(!linkAsFolder);
    // The error names the link that was asked for.
    QVERIFY2(linkAsFolder.error().contains("link to folder"), qPrintable(linkAsFolder.error()));
    QVERIFY(!fso.GetFolder(root + "loop a"));
}

// A fifo is listed as a 0-byte file and its size comes from the listing, so the walk finishes.
void tst_FileSystemObject::specialFilesAreListedNotOpened()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(WriteSized(tree + "/plain.txt", 10));
    // Opening a fifo with no writer would block the walk for ever.
    QCOMPARE(::mkfifo(QFile::encodeName(tree + "/pipe").constData(), 0644), 0);
    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachFolder(tree, QStringLiteral("SPECIAL"));
    VERIFY_OK(drive);
    const QStringList rows = WithoutLetter(Walk(fso.GetFolder(drive->RootPath()).value()));
    QCOMPARE(rows, (QStringList{"R 10", "F ?:\\ pipe 0", "F ?:\\ plain.txt 10"}));
}

// Names that are not valid UTF-8 are shown with each byte as its Latin-1 character, and they are
// still read through their original bytes.
void tst_FileSystemObject::namesThatAreNotUtf8()
{
    QTemporaryDir dir;
    const QByteArray tree = QFile::encodeName(dir.filePath(QStringLiteral("tree")));
    // A folder name holding the byte 0xFF, and below, a file named by 0xFE 0xFF.
    const QByteArray folder = tree + "/bad\xff" "dir";
    const QList<QByteArray> files{folder + "/inside.txt", tree + "/\xfe\xff.bin"};
    QCOMPARE(::mkdir(tree.constData(), 0755), 0);
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    for (const QByteArray& name : files) {
        // Made with POSIX calls on byte names, since a QString path could not spell them.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "12345", 5), ssize_t(5));
        ::close(fd);
    }
    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachFolder(QFile::decodeName(tree), QStringLiteral("BYTES"));
    VERIFY_OK(drive);
    // Shown with the bytes' Latin-1 characters, and still read: the folder keeps its own bytes.
    const QStringList rows = WithoutLetter(Walk(fso.GetFolder(drive->RootPath()).value()));
    // Both files are 5 bytes, so the root totals 10 and the odd folder 5.
    QCOMPARE(rows, (QStringList{"R 10", QStringLiteral("D ?:\\bad\u00FFdir 5 0"),
                                QStringLiteral("F ?:\\bad\u00FFdir inside.txt 5"),
                                QStringLiteral("F ?:\\ \u00FE\u00FF.bin 5")}));
    const auto rootFiles = fso.GetFolder(drive->RootPath()).value().Files();
    VERIFY_OK(rootFiles);
    // The raw name keeps the original bytes, not the shown characters.
    QCOMPARE(rootFiles->front().RawName(), QByteArray("\xfe\xff.bin"));
    // QTemporaryDir cannot remove what it cannot name.
    for (const QByteArray& name : files)
        ::unlink(name.constData());
    ::rmdir(folder.constData());
}

// Each row gives two folder names in byte order, how each is shown, and how the tree is made.
void tst_FileSystemObject::foldersShownAlikeStayApart_data()
{
    QTest::addColumn<QStringList>("image");   // xorriso options; none: the host folder itself
    QTest::addColumn<QByteArray>("first");    // the two folders' names as read, in byte order
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("firstShown");
    QTest::addColumn<QString>("secondShown");

    // A byte that is not UTF-8 shows as its Latin-1 character, which UTF-8 spells too.
    QTest::newRow("host folder, a Latin-1 byte and its letter in UTF-8")
        << QStringList{} << QByteArray("a\xc3\xa9") << QByteArray("a\xe9") << QStringLiteral("a\u00E9")
        << QStringLiteral("a\u00E9");
    // Bytes that are not UTF-8 and differ show differently (Windows-1252 where Latin-1 has
    // control characters).
    QTest::newRow("host folder, bytes that are not UTF-8")
        << QStringList{} << QByteArray("a\x80") << QByteArray("a\xff") << QStringLiteral("a\u20AC")
        << QStringLiteral("a\u00FF");
    // Rock Ridge names keep bytes that are not UTF-8, shown here as è and é.
    QTest::newRow("Rock Ridge, bytes that are not UTF-8")
        << QStringList{"-R"} << QByteArray("a\xe8") << QByteArray("a\xe9") << QStringLiteral("a\u00E8")
        << QStringLiteral("a\u00E9");
    // Lower case in plain names is beyond the standard; xorriso records it when allowed to.
    QTest::newRow("plain ISO 9660, names differing in case")
        << QStringList{"--norock", "-allow-lowercase"} << QByteArray("Dir") << QByteArray("dir")
        << QStringLiteral("Dir") << QStringLiteral("dir");
    // Joliet keeps a trailing dot, so "data" and "data." are two folders.
    QTest::newRow("Joliet, a trailing dot")
        << QStringList{"-J", "--norock"} << QByteArray("data") << QByteArray("data.")
        << QStringLiteral("data") << QStringLiteral("data.");
}

// Two folders that may show alike must stay separate. Their sizes are 2 + 10 = 12 and 5 + 100 +
// 1000 = 1105, for 1117 in all.
void tst_FileSystemObject::foldersShownAlikeStayApart()
{
    QFETCH(QStringList, image);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, firstShown);
    QFETCH(QString, secondShown);

    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    const QByteArray raw = QFile::encodeName(tree) + '/';
    // Names built from raw bytes may not be removable through QTemporaryDir, so the tree is
    // removed by a helper on every exit.
    const auto cleanup = qScopeGuard([&] { RemoveTree(tree); });
    QVERIFY(WriteRawFile(raw + first + "/one.txt", 2));
    QVERIFY(WriteRawFile(raw + first + "/same.txt", 10));
    QVERIFY(WriteRawFile(raw + second + "/two.txt", 5));
    QVERIFY(WriteRawFile(raw + second + "/same.txt", 100));
    QVERIFY(WriteRawFile(raw + second + "/in/deep.txt", 1000));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    Result<Drive> drive = Error{};
    // No xorriso options means the host folder itself is read.
    if (image.isEmpty()) {
        drive = fso.AttachFolder(tree, QStringLiteral("APART"));
    } else {
        const QString iso = dir.filePath(QStringLiteral("apart.iso"));
        const QString made = MakeIso(tree, iso, QStringLiteral("APART"), image);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        drive = fso.AttachImage(iso);
    }
    VERIFY_OK(drive);
    const QString root = drive->RootPath();

    // Each folder with its own files and its own size.
    const QStringList rows = WithoutLetter(Walk(fso.GetFolder(root).value()));
    const QString a = "?:\\" + firstShown;
    const QString b = "?:\\" + secondShown;
    QCOMPARE(rows, (QStringList{"R 1117", "D " + a + " 12 0", "F " + a + " one.txt 2",
                                "F " + a + " same.txt 10", "D " + b + " 1105 1",
                                "D " + b + "\\in 1000 0", "F " + b + "\\in deep.txt 1000",
                                "F " + b + " same.txt 100", "F " + b + " two.txt 5"}));

    // A shown path that fits both means the first in byte order of the raw names; asked after
    // the walk has handed every listing out, and again while the root's listing is held.
    const auto CheckShownPaths = [&] {
        const auto byPath = fso.GetFolder(root + secondShown);
        VERIFY_OK(byPath);
        // In the first row, "aé" resolves to the raw "a\xc3\xa9".
        QCOMPARE(byPath->RawName(), firstShown == secondShown ? first : second);
        const auto inByPath = fso.GetFolder(root + secondShown + "\\in");
        QCOMPARE(inByPath.ok(), firstShown != secondShown);
        if (inByPath)
            QCOMPARE(inByPath->RawPath(), second + "/in");
    };
    // Called now, after the walk has handed out every listing, and again at the end while the
    // root's listing is held.
    CheckShownPaths();

    // Each Folder and File addresses exactly its own entry, in a walk of its own too.
    const auto subs = fso.GetFolder(root).value().SubFolders();
    VERIFY_OK(subs);
    QCOMPARE(int(subs->size()), 2);
    // Expected values for each folder, in byte order: raw name, shown name, size and file names.
    const QByteArray raws[] = {first, second};
    const QString shown[] = {firstShown, secondShown};
    const quint64 sizes[] = {12, 1105};
    const QStringList names[] = {{"one.txt", "same.txt"}, {"same.txt", "two.txt"}};
    for (int k = 0; k < 2; ++k) {
        const Folder& folder = subs->at(size_t(k));
        QCOMPARE(folder.RawName(), raws[k]);
        QCOMPARE(folder.RawPath(), raws[k]);
        QCOMPARE(folder.Name(), shown[k]);
        QCOMPARE(folder.Path(), root + shown[k]);
        QCOMPARE(folder.Size().value(), sizes[k]);
        const auto files = folder.Files();
        VERIFY_OK(files);
        QStringList got;
        for (const File& file : *files) {
            got << file.Name();
            // All file names here are ASCII, so each raw name equals its shown name as UTF-8.
            QCOMPARE(file.RawName(), file.Name().toUtf8());
            QCOMPARE(file.ParentFolder().RawName(), raws[k]);
        }
        QCOMPARE(got, names[k]);
        // Reached through a file, the parent must still be its own folder with its own size.
        QCOMPARE(files->front().ParentFolder().Size().value(), sizes[k]);
    }
    const auto in = subs->at(1).SubFolders();
    VERIFY_OK(in);
    // The raw path of "in" runs through the second folder's raw bytes.
    QCOMPARE(in->front().RawPath(), second + "/in");
    QCOMPARE(in->front().ParentFolder().RawName(), second);
    QCOMPARE(in->front().Files().value().front().Size(), quint64(1000));

    CheckShownPaths();
}

// The source kind and path reported for an image, a host folder and a source of any other kind,
// and the medium identity read from an image's descriptors.
void tst_FileSystemObject::whereDrivesComeFrom()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    NestedTree(tree);
    const QString iso = dir.filePath(QStringLiteral("from.iso"));
    const QString made = MakeIso(tree, iso, QStringLiteral("FROM"),
                                 {"-volset", "My Set", "--modification-date=2024050112300000"});
    QVERIFY2(made.isEmpty(), qPrintable(made));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto image = fso.AttachImage(iso);
    VERIFY_OK(image);
    QCOMPARE(image->Source().kind, DriveSource::kImage);
    QCOMPARE(image->Source().path, iso);
    QCOMPARE(image->Identity().volumeSet, QStringLiteral("My Set"));
    // The creation time is reported with its UTC offset, here zero.
    QCOMPARE(image->Identity().created, QStringLiteral("2024-05-01T12:30:00+00:00"));
    QCOMPARE(image->Identity().serial, QString());

    // Named any way, the folder is recorded by its one absolute path; it says nothing of itself.
    const auto folder = fso.AttachFolder(tree + "/Sub/../", QStringLiteral("FOLDER"));
    VERIFY_OK(folder);
    QCOMPARE(folder->Source().kind, DriveSource::kFolder);
    QCOMPARE(folder->Source().path, tree);
    // A host folder carries no volume set, date or serial.
    const MediumIdentity none = folder->Identity();
    QVERIFY(none.volumeSet.isEmpty() && none.created.isEmpty() && none.serial.isEmpty());

    // LoopingSource records its reads here; this test only looks at the drive's kind.
    int reads = 0;
    const auto other = fso.AttachSource(std::make_unique<LoopingSource>(LoopingSource::LeadsTo::Parent, &reads),
                                        QStringLiteral("FAKE"), kFixedDrive);
    VERIFY_OK(other);
    QCOMPARE(other->Source().kind, DriveSource::kOther);
    QCOMPARE(other->Source().path, QString());
    QVERIFY(other->Identity().volumeSet.isEmpty() && other->Identity().created.isEmpty());
}

// Each row is the 17 bytes written at the primary descriptor's creation date: 16 digits, the last
// two hundredths, then a signed offset in 15-minute units.
void tst_FileSystemObject::mediumIdentity_data()
{
    QTest::addColumn<QByteArray>("date");  // the primary descriptor's 17-byte creation date
    QTest::addColumn<QString>("created");

    // 0x08 is 8 quarter hours, so +02:00.
    QTest::newRow("east of GMT") << QByteArray("2024050112300000\x08", 17) << "2024-05-01T12:30:00+02:00";
    // 0xEC is −20 quarter hours, so −05:00. The hundredths "59" are dropped.
    QTest::newRow("west of GMT, hundredths dropped")
        << QByteArray("1999123123595999\xEC", 17) << "1999-12-31T23:59:59-05:00";
    // 0xF2 is −14 quarter hours, so −03:30.
    QTest::newRow("quarter hours") << QByteArray("2001020304050600\xF2", 17) << "2001-02-03T04:05:06-03:30";
    QTest::newRow("unset: zero digits") << QByteArray("0000000000000000\x00", 17) << "";
    QTest::newRow("unset: zero bytes") << QByteArray(17, '\0') << "";
    // Month 13 is not a date, so nothing is reported.
    QTest::newRow("not a date") << QByteArray("2024133112300000\x00", 17) << "";
    // 0x40 is 64 quarter hours, 16 hours, beyond ISO 9660's range for the offset.
    QTest::newRow("offset out of range") << QByteArray("2024050112300000\x40", 17) << "";
}

void tst_FileSystemObject::mediumIdentity()
{
    QFETCH(QByteArray, date);
    QFETCH(QString, created);

    // Built once in tmp_ and shared by every row.
    const QString iso = tmp_.filePath(QStringLiteral("identity.iso"));
    if (!QFileInfo::exists(iso)) {
        const QString tree = tmp_.filePath(QStringLiteral("identity"));
        QVERIFY(WriteSized(tree + "/a.txt", 1));
        const QString made = MakeIso(tree, iso, QStringLiteral("ID"), {"-volset", "Set"});
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }
    QFile file(iso);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The primary descriptor is at sector 16, and its creation date field starts 813 bytes into
    // it.
    constexpr qsizetype kCreated = 16 * 2048 + 813;
    bytes.replace(kCreated, 17, date);
    const QString patched = tmp_.filePath(QStringLiteral("identity-patched.iso"));
    // Written to a separate file, so the next row starts from the unpatched image.
    QVERIFY(WriteFile(patched, bytes));

    FileSystemObject fso(NoOpticalDrives(tmp_.path()));
    const auto drive = fso.AttachImage(patched);
    VERIFY_OK(drive);
    QCOMPARE(drive->Identity().created, created);
    QCOMPARE(drive->Identity().volumeSet, QStringLiteral("Set"));
}

// A file over 4 GiB, sparse on the host, and in an image split across ISO 9660 extents.
void tst_FileSystemObject::fileOver4GiB_data()
{
    QTest::addColumn<bool>("image");
    QTest::newRow("host folder, sparse file") << false;
    // xorriso writes folder records before file data: the head of the image holds them all.
    QTest::newRow("ISO image, three extents") << true;
}

void tst_FileSystemObject::fileOver4GiB()
{
    QFETCH(bool, image);
    // 10 GiB plus 12345 bytes. Each extent's length field is 32 bits, so the file takes three
    // extents.
    const qint64 huge = 10LL * 1024 * 1024 * 1024 + 12345;  // three extents of at most 4 GiB
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    // Sparse, so the disk does not have to hold 10 GiB.
    QVERIFY(WriteSparse(tree + "/big/huge.bin", huge));
    QVERIFY(WriteSized(tree + "/big/small.txt", 3));
    QVERIFY(WriteSized(tree + "/z.txt", 4));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    Result<Drive> drive = Error{};
    if (image) {
        const QString iso = dir.filePath(QStringLiteral("big.iso"));
        // ISO level 3 allows a file to span several extents.
        const QString made = MakeIso(tree, iso, QStringLiteral("BIG"), {"-iso-level", "3", "-R", "-J"}, 1024 * 1024);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        drive = fso.AttachImage(iso);
    } else {
        drive = fso.AttachFolder(tree, QStringLiteral("BIG"));
    }
    VERIFY_OK(drive);
    const QStringList rows = WithoutLetter(Walk(fso.GetFolder(drive->RootPath()).value()));
    // The totals add small.txt (3) and z.txt (4) to the huge file: huge + 7 for the root and huge
    // + 3 for big.
    QCOMPARE(rows, (QStringList{QStringLiteral("R %1").arg(huge + 7),
                                QStringLiteral("D ?:\\big %1 0").arg(huge + 3),
                                QStringLiteral("F ?:\\big huge.bin %1").arg(huge),
                                "F ?:\\big small.txt 3", "F ?:\\ z.txt 4"}));
}

// Each row is the xorriso options, the label given, the label the drive must report, and the walk
// expected.
void tst_FileSystemObject::imageNamesAndLabels_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("label");     // as given to xorriso
    QTest::addColumn<QString>("expected");  // as the drive reports it
    QTest::addColumn<QStringList>("rows");

    // "Mixed Label ", ü (two UTF-8 bytes), a space and 17 characters make 32 bytes.
    const QString longLabel = QStringLiteral("Mixed Label ü 0123456789abcdefg");  // 32 bytes
    // Four 2-byte files make the root's total of 8.
    const QStringList fullNames{"R 8", "D ?:\\SubDir 2 0", "F ?:\\SubDir x.y.z 2", "F ?:\\ MixedCase.Txt 2",
                                "F ?:\\ readme 2", QStringLiteral("F ?:\\ čćž.txt 2")};
    // Joliet keeps 16 characters of the label: the primary descriptor has all of it.
    QTest::newRow("Rock Ridge and Joliet") << QStringList{"-R", "-J"} << longLabel << longLabel << fullNames;
    QTest::newRow("Joliet only") << QStringList{"-J", "--norock"} << longLabel << longLabel << fullNames;
    QTest::newRow("Rock Ridge only") << QStringList{"-R"} << "MyDisc" << "MyDisc" << fullNames;
    // Plain ISO 9660 names as recorded, case kept, without the ";1" version and the trailing dot
    // of "README.;1".
    QTest::newRow("plain ISO 9660")
        << QStringList{"--norock"} << "PLAIN" << "PLAIN"
        << QStringList{"R 8", "D ?:\\SUBDIR 2 0", "F ?:\\SUBDIR X_Y.Z 2", "F ?:\\ MIXEDCAS.TXT 2",
                       "F ?:\\ README 2", "F ?:\\ ___.TXT 2"};
    // Trailing spaces are dropped from the reported label.
    QTest::newRow("label with trailing spaces") << QStringList{"-R", "-J"} << "Disc   " << "Disc" << fullNames;
    // An empty label is reported as empty.
    QTest::newRow("no label") << QStringList{"-R", "-J"} << "" << "" << fullNames;
}

void tst_FileSystemObject::imageNamesAndLabels()
{
    QFETCH(QStringList, options);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    QFETCH(QStringList, rows);

    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(WriteSized(tree + "/MixedCase.Txt", 2));
    QVERIFY(WriteSized(tree + "/readme", 2));
    QVERIFY(WriteSized(tree + QStringLiteral("/čćž.txt"), 2));
    QVERIFY(WriteSized(tree + "/SubDir/x.y.z", 2));
    const QString iso = dir.filePath(QStringLiteral("names.iso"));
    const QString made = MakeIso(tree, iso, label, options);
    QVERIFY2(made.isEmpty(), qPrintable(made));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachImage(iso);
    VERIFY_OK(drive);
    QCOMPARE(drive->VolumeName().value(), expected);
    QCOMPARE(WithoutLetter(Walk(fso.GetFolder(drive->RootPath()).value())), rows);
}

// Record names are overwritten in place after the image is made, to craft names that xorriso would
// not write.
void tst_FileSystemObject::versionsGoOnlyWhereNamesStayApart_data()
{
    QTest::addColumn<QStringList>("options");  // xorriso's, besides plain names as given
    QTest::addColumn<QStringList>("files");    // in the root of the tree
    QTest::addColumn<QStringList>("renamed");  // "recorded>crafted": record ids changed, same length
    QTest::addColumn<QStringList>("names");    // the root's files as read, in byte order

    // Without version numbers a ";5" is part of the name, and stripping it would make two one.
    QTest::newRow("written without versions")
        << QStringList{"-N"} << QStringList{"semi", "semixx", "x", "xyz"}
        << QStringList{"semixx>semi;5", "xyz>x;1"} << QStringList{"semi", "semi;5", "x", "x;1"};
    QTest::newRow("written with versions")
        << QStringList{} << QStringList{"semi", "x"} << QStringList{} << QStringList{"semi", "x"};
    // Two versions of one file: both stay, each with its version.
    QTest::newRow("two versions of one name")
        << QStringList{} << QStringList{"semi", "semj", "x"} << QStringList{"semj;1>semi;2"}
        << QStringList{"semi;1", "semi;2", "x"};
}

// Makes a plain image with lower case allowed, renames records in place, then compares the root's
// file names in byte order.
void tst_FileSystemObject::versionsGoOnlyWhereNamesStayApart()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, files);
    QFETCH(QStringList, renamed);
    QFETCH(QStringList, names);

    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    for (const QString& file : files)
        QVERIFY(WriteSized(tree + QLatin1Char('/') + file, 1));
    const QString iso = dir.filePath(QStringLiteral("versions.iso"));
    const QString made = MakeIso(tree, iso, QStringLiteral("V"), QStringList{"--norock", "-d", "-allow-lowercase"} + options);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QByteArray bytes = ReadAll(iso);
    // Each pair is "recorded>crafted".
    for (const QString& pair : renamed) {
        const QByteArray from = pair.section('>', 0, 0).toLatin1();
        const QByteArray to = pair.section('>', 1).toLatin1();
        // Equal lengths leave every record's length and the records after it unchanged.
        QCOMPARE(from.size(), to.size());
        const QList<IsoRecord> records = IsoRecords(bytes, IsoRoot(bytes));
        const auto record = std::find_if(records.begin(), records.end(), [&](const IsoRecord& r) { return r.name == from; });
        QVERIFY2(record != records.end(), from.constData());
        // The name starts at byte 33 of a directory record.
        bytes.replace(record->offset + 33, to.size(), to);
    }
    QVERIFY(WriteFile(iso, bytes));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachImage(iso);
    VERIFY_OK(drive);
    const auto read = fso.GetFolder(drive->RootPath()).value().Files();
    VERIFY_OK(read);
    QStringList got;
    for (const File& file : *read)
        got << file.Name();
    QCOMPARE(got, names);
}

// Each row is a way of making a UDF image, its label, an optional huge file, and rows that must be
// read. The whole listing is then compared with 7z's.
void tst_FileSystemObject::udfAgreesWith7z_data()
{
    QTest::addColumn<QString>("maker");
    QTest::addColumn<QString>("label");
    QTest::addColumn<qint64>("huge");        // a sparse file of this size in "dir", 0 for none
    QTest::addColumn<QStringList>("rows");   // some of what must be read, whatever 7z says

    const QString longName = QStringLiteral("A rather long file name, longer than sixty-four characters, to be sure.txt");
    const QStringList names{"F file with spaces.txt 5", "F MixedCase.TXT 3", "F Dir.With.Dots/inner.txt 11",
                            "D Empty", "F empty.txt 0", "F " + longName + " 7"};
    // udfclient records the name's UTF-8 bytes as 8-bit characters: read as recorded, as 7z does.
    QTest::newRow("UDF only: mkudffs and udfclient") << "udf" << "MYUDF" << qint64(0)
        << (QStringList(names) << QStringLiteral("F \u00c4\u008caj \u00c3\u00bcn\u00c3\u00af.txt 4"));
    QTest::newRow("bridge: genisoimage -udf") << "bridge" << "BRIDGE" << qint64(0)
        << (QStringList(names) << QStringLiteral("F Čaj ünï.txt 4"));
    // The ISO 9660 side holds 32 bits of the size (12,345) and an 8.3 name.
    QTest::newRow("bridge with a file over 4 GiB") << "bridge" << "HUGE" << qint64(4294979641)
        << QStringList{"F dir/huge file.bin 4294979641", "D dir"};
}

void tst_FileSystemObject::udfAgreesWith7z()
{
    QFETCH(QString, maker);
    QFETCH(QString, label);
    QFETCH(qint64, huge);
    QFETCH(QStringList, rows);

    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    // A huge-file row holds only that file, with no other names.
    if (huge > 0) {
        QVERIFY(WriteSparse(tree + "/dir/huge file.bin", huge));
    } else {
        QVERIFY(WriteSized(tree + "/file with spaces.txt", 5));
        QVERIFY(WriteSized(tree + "/MixedCase.TXT", 3));
        QVERIFY(WriteSized(tree + "/Dir.With.Dots/inner.txt", 11));
        QVERIFY(QDir().mkpath(tree + "/Empty"));
        QVERIFY(WriteFile(tree + "/empty.txt"));
        QVERIFY(WriteSized(tree + QStringLiteral("/A rather long file name, longer than sixty-four characters, to be sure.txt"), 7));
        QVERIFY(WriteSized(tree + QStringLiteral("/Čaj ünï.txt"), 4));
    }
    const QString image = dir.filePath(QStringLiteral("disc.img"));
    // "udf" makes a UDF-only image; any other maker makes a bridge image.
    const QString made = maker == "udf" ? MakeUdf(tree, image, label) : MakeBridge(tree, image, label);
    QVERIFY2(made.isEmpty(), qPrintable(made));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachImage(image);
    VERIFY_OK(drive);
    QCOMPARE(drive->VolumeName().value(), label);
    const QStringList read = Listing(fso.GetFolder(drive->RootPath()).value());
    // The expected rows are checked first, and the message prints the full listing.
    for (const QString& row : rows)
        QVERIFY2(read.contains(row), qPrintable(row + "\n--\n" + read.join('\n')));
    QString why;
    const QStringList sevenZip = SevenZipListing(image, &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(read, sevenZip);
}

// A Rock Ridge image deeper than eight levels, and a file flagged as associated, must list the
// same names as bsdtar gives.
void tst_FileSystemObject::relocatedAndAssociatedAsBsdtarShows()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    // Deeper than ISO 9660's eight levels: Rock Ridge moves the rest into rr_moved.
    QVERIFY(WriteSized(tree + "/1/2/3/4/5/6/7/8/9/10/deep.txt", 3));
    QVERIFY(WriteSized(tree + "/FORK.DAT", 5));
    QVERIFY(WriteSized(tree + "/DATA.TXT", 2));
    const QString image = dir.filePath(QStringLiteral("deep.iso"));
    QString why;
    // With no -o, genisoimage writes the image to standard output, and the result holds those
    // bytes.
    const std::optional<QByteArray> made = RunTool(QStringLiteral("genisoimage"),
                                                   {"-quiet", "-R", "-V", "DEEP", tree}, &why);
    QVERIFY2(made, qPrintable(why));
    QByteArray bytes = *made;
    // FORK.DAT becomes an associated file, as a Macintosh resource fork is recorded.
    const auto records = IsoRecords(bytes, IsoRoot(bytes));
    const auto fork = std::find_if(records.begin(), records.end(), [](const IsoRecord& r) { return r.name.startsWith("FORK.DAT"); });
    QVERIFY(fork != records.end());
    QVERIFY(std::any_of(records.begin(), records.end(), [](const IsoRecord& r) { return r.name == "RR_MOVED"; }));
    // Byte 25 holds the record's file flags. Bit 0x04 marks an associated file.
    bytes[fork->offset + 25] = char(bytes.at(fork->offset + 25) | 0x04);
    QVERIFY(WriteFile(image, bytes));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachImage(image);
    VERIFY_OK(drive);
    QStringList read = Listing(fso.GetFolder(drive->RootPath()).value());
    QVERIFY2(read.contains("F 1/2/3/4/5/6/7/8/9/10/deep.txt 3") && read.contains("F FORK.DAT 5"), qPrintable(read.join('\n')));
    // A row "F path size" becomes "path", and a row "D path" becomes "path".
    for (QString& row : read)  // names only, as bsdtar -tf gives them
        row = row.startsWith('F') ? row.mid(2, row.lastIndexOf(' ') - 2) : row.mid(2);
    read.sort();
    const std::optional<QByteArray> listed = RunTool(QStringLiteral("bsdtar"), {"-tf", image}, &why);
    QVERIFY2(listed, qPrintable(why));
    QStringList bsdtar = QString::fromUtf8(*listed).split('\n', Qt::SkipEmptyParts);
    // bsdtar lists the root as "." and ends folder names with "/", and both are removed before
    // comparing.
    bsdtar.removeAll(QStringLiteral("."));
    for (QString& name : bsdtar) {
        if (name.endsWith('/'))
            name.chop(1);
    }
    bsdtar.sort();
    QCOMPARE(read, bsdtar);
}

// Every record of a level is patched to the first folder's extent and size. Each level then holds
// 30 entries leading to one place, and only one of them may be walked.
void tst_FileSystemObject::fanOutOfOneFolderIsBounded()
{
    // Six levels of 30 folders whose records all point at the first folder of their level:
    // walked naively that is 30^6 folders from a 200 KB image.
    constexpr int kLevels = 6;
    constexpr int kWide = 30;
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    // Tracks the first folder of each level, so the next level is made inside it.
    QString first = tree;
    for (int level = 0; level < kLevels; ++level) {
        for (int i = 0; i < kWide; ++i)
            QVERIFY(QDir().mkpath(QStringLiteral("%1/L%2F%3").arg(first).arg(level).arg(i, 2, 10, QLatin1Char('0'))));
        first += QStringLiteral("/L%1F00").arg(level);
    }
    QVERIFY(WriteSized(first + "/bottom.txt", 9));
    const QString image = dir.filePath(QStringLiteral("fan.iso"));
    const QString made = MakeIso(tree, image, QStringLiteral("FAN"), {"--norock"});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QFile file(image);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    IsoRecord folder = IsoRoot(bytes);
    for (int level = 0; level < kLevels; ++level) {
        const QList<IsoRecord> records = IsoRecords(bytes, folder);
        QCOMPARE(int(records.size()), kWide);
        for (const IsoRecord& record : records) {
            // Offset 2 is the extent's sector and offset 10 its length, both in both byte orders.
            IsoPutBoth32(bytes, record.offset + 2, records.front().lsn);
            IsoPutBoth32(bytes, record.offset + 10, records.front().size);
        }
        // Descends into the first folder, whose records the next round patches.
        folder = records.front();
    }
    QVERIFY(WriteFile(image, bytes));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachImage(image);
    VERIFY_OK(drive);
    const QStringList rows = Walk(fso.GetFolder(drive->RootPath()).value());
    // Each folder's records are walked once: the first of each level, the others are loops.
    const auto count = [&rows](const QString& part) {
        return std::count_if(rows.begin(), rows.end(), [&](const QString& row) { return row.contains(part); });
    };
    // 29 loops per level over 6 levels gives 174.
    QCOMPARE(count(QStringLiteral("a loop in the disc's records")), qsizetype(kLevels * (kWide - 1)));
    QCOMPARE(count(QStringLiteral("BOTTOM.TXT 9")), qsizetype(1));
    // At most 6 × 30 + 2 = 182 rows.
    QVERIFY2(rows.size() <= kLevels * kWide + 2, qPrintable(QString::number(rows.size())));
}

// Returns the image's path, or an empty string when MakeIso failed. MakeIso's message is not
// passed on.
QString tst_FileSystemObject::MakeNestedImage(const QString& base)
{
    const QString tree = base + "/tree";
    NestedTree(tree);
    const QString iso = base + "/nested.iso";
    const QString made = MakeIso(tree, iso, QStringLiteral("NESTED"), {"-R", "-J"});
    return made.isEmpty() ? iso : QString();
}

// Each row is a bad drive name, and the text its error must contain.
void tst_FileSystemObject::badDriveName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mentions");  // the error names what it is about

    QTest::newRow("letter naming no drive") << "Q" << "Q:";
    QTest::newRow("path on no drive") << "Q:\\A" << "Q:";
    // With no letter at all, the error speaks of the drive.
    QTest::newRow("no letter at all") << "" << "drive";
    QTest::newRow("not a letter") << "1:\\" << "1:\\";
}

// A failed drive lookup must name what it was about and leave the attached tree as it was.
void tst_FileSystemObject::badDriveName()
{
    QFETCH(QString, name);
    QFETCH(QString, mentions);

    AttachedTree attached;
    VERIFY_OK(attached.drive);
    const auto got = attached.fso.GetDrive(name);
    QVERIFY(!got);
    QVERIFY2(got.error().contains(mentions), qPrintable(got.error()));
    ExpectOnlyTheTreeAttached(attached);
}

// Each row is how the path starts, the part below it, and the text the error must contain.
void tst_FileSystemObject::badFolderPath_data()
{
    QTest::addColumn<FolderFrom>("from");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("folder that is not there") << FolderFrom::DriveRoot << "missing" << "missing";
    QTest::newRow("folder below a file") << FolderFrom::DriveRoot << "a.txt\\x" << "a.txt";
    QTest::newRow("a file named as a folder") << FolderFrom::DriveRoot << "a.txt" << "a.txt";
    // Climbs above the root and must be refused, not clamped to the root.
    QTest::newRow("climbing out with ..") << FolderFrom::DriveRoot << "Sub\\..\\.." << "..";
    // The double backslash leaves an empty name between "Sub" and "Deep".
    QTest::newRow("empty name in the path") << FolderFrom::DriveRoot << "Sub\\\\Deep" << "Sub";
    // "X:Sub", a path relative to the drive, is refused.
    QTest::newRow("drive-relative form") << FolderFrom::DriveLetter << "Sub" << "Sub";
    QTest::newRow("missing folder on no drive") << FolderFrom::AsGiven << "Q:\\A" << "Q:";
}

void tst_FileSystemObject::badFolderPath()
{
    QFETCH(FolderFrom, from);
    QFETCH(QString, path);
    QFETCH(QString, mentions);

    AttachedTree attached;
    VERIFY_OK(attached.drive);
    const QString root = attached.drive->RootPath();
    // The root "X:\", the letter "X:", or nothing, chosen by the row.
    const QString prefix = from == FolderFrom::DriveRoot ? root : from == FolderFrom::DriveLetter ? root.left(2) : QString();
    const auto got = attached.fso.GetFolder(prefix + path);
    QVERIFY2(!got, qPrintable(prefix + path));
    QVERIFY2(got.error().contains(mentions), qPrintable(got.error()));
    ExpectOnlyTheTreeAttached(attached);
}

// inTree says that the path is joined below the attached folder.
void tst_FileSystemObject::badImage_data()
{
    QTest::addColumn<bool>("inTree");  // `path` is below the attached folder
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("image that is not there") << false << "/no/such/disc.iso" << "disc.iso";
    // The empty path names the tree itself, which is a folder.
    QTest::newRow("image that is a folder") << true << "" << "folder";
    QTest::newRow("image that is a text file") << true << "a.txt" << "a.txt";
    // The 0-byte file written by AttachedTree.
    QTest::newRow("empty image file") << true << "empty.iso" << "empty.iso";
}

void tst_FileSystemObject::badImage()
{
    QFETCH(bool, inTree);
    QFETCH(QString, path);
    QFETCH(QString, mentions);

    AttachedTree attached;
    VERIFY_OK(attached.drive);
    const auto got = attached.fso.AttachImage(inTree ? attached.tree + "/" + path : path);
    QVERIFY(!got);
    QVERIFY2(got.error().contains(mentions), qPrintable(got.error()));
    ExpectOnlyTheTreeAttached(attached);
}

// A missing folder, and a file given as a folder, must both be refused.
void tst_FileSystemObject::badFolderToAttach_data()
{
    QTest::addColumn<bool>("inTree");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("folder to attach that is not there") << false << "/no/such/folder" << "folder";
    QTest::newRow("folder to attach that is a file") << true << "a.txt" << "a.txt";
}

void tst_FileSystemObject::badFolderToAttach()
{
    QFETCH(bool, inTree);
    QFETCH(QString, path);
    QFETCH(QString, mentions);

    AttachedTree attached;
    VERIFY_OK(attached.drive);
    const auto got = attached.fso.AttachFolder(inTree ? attached.tree + "/" + path : path, QStringLiteral("X"));
    QVERIFY(!got);
    QVERIFY2(got.error().contains(mentions), qPrintable(got.error()));
    ExpectOnlyTheTreeAttached(attached);
}

void tst_FileSystemObject::unreadableFolder_data()
{
    QTest::addColumn<bool>("permissions");
    QTest::newRow("medium failing on one folder") << false;
    QTest::newRow("folder without read permission") << true;
}

// One folder cannot be read, either through a source that fails on its path or through removed
// permissions. Everything else must read, sizes leave it out, and every request on it fails with a
// message naming it.
void tst_FileSystemObject::unreadableFolder()
{
    QFETCH(bool, permissions);
    // A process running as root reads folders despite their permissions.
    if (permissions && ::geteuid() == 0)
        QSKIP("Permissions do not stop root; the other row brings the same failure in through the source");

    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(WriteSized(tree + "/A/x.txt", 10));
    QVERIFY(WriteSized(tree + "/B/secret/s.txt", 100));
    QVERIFY(WriteSized(tree + "/B/secret/deeper/t.txt", 1000));
    QVERIFY(WriteSized(tree + "/B/b.txt", 20));
    QVERIFY(WriteSized(tree + "/c.txt", 1));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    Result<Drive> drive = Error{};
    if (permissions) {
        // No permissions at all on B/secret.
        QVERIFY(QFile::setPermissions(tree + "/B/secret", QFileDevice::Permissions()));
        drive = fso.AttachFolder(tree, QStringLiteral("LOCKED"));
    } else {
        auto source = std::make_unique<FailingSource>(std::make_unique<HostFolderSource>(tree),
                                                      std::set<QByteArray>{"B/secret"});
        drive = fso.AttachSource(std::move(source), QStringLiteral("LOCKED"), kOpticalDrive);
    }
    VERIFY_OK(drive);
    const QString root = drive->RootPath();

    // The rest of the disc is read; the folders above count what can be read.
    QCOMPARE(fso.GetFolder(root).value().Size().value(), quint64(31));
    QCOMPARE(fso.GetFolder(root + "B").value().Size().value(), quint64(20));
    // secret is still counted as a sub-folder, though it cannot be read.
    QCOMPARE(fso.GetFolder(root + "B").value().SubFolderCount().value(), qsizetype(1));
    // The folder is there, but reading it is an error that names it.
    const auto secret = fso.GetFolder(root + "B\\secret");
    VERIFY_OK(secret);
    const QString name = root + "B\\secret";
    for (const QString& error : {secret->Size().error(), secret->SubFolders().error(),
                                 secret->Files().error(), secret->SubFolderCount().error()})
        QVERIFY2(error.contains(name) && error.size() > name.size() + 20, qPrintable(error));
    QCOMPARE(fso.GetFolder(root + "A").value().Files().value().size(), size_t(1));
    if (permissions)
        QFile::setPermissions(tree + "/B/secret", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Each row is a damage, the root record it is done to, whether attaching succeeds, an expected row
// or error text, and whether the rest still reads.
void tst_FileSystemObject::damagedImage_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QByteArray>("record");  // the root folder's record it is done to, if any
    QTest::addColumn<bool>("attaches");
    QTest::addColumn<QString>("expected");  // a row of the walk, or part of the attach error

    QTest::addColumn<bool>("intact");      // whether the rest of the disc is still read

    // An image shorter than its volume, or with a folder or file beyond its end, is damaged as a
    // whole: it is refused, when attached or else on the walk's first request.
    QTest::newRow("cut before the volume descriptors") << Damage::CutBeforeDescriptors << QByteArray() << false << "holds no readable disc" << false;
    QTest::newRow("cut inside the root folder") << Damage::CutInsideRoot << QByteArray() << false << "is damaged or cut short" << false;
    QTest::newRow("cut after the root folder") << Damage::CutAfterRoot << QByteArray() << false << "is damaged or cut short" << false;
    QTest::newRow("file beyond the end") << Damage::RecordBeyondEnd << QByteArray("A.TXT") << false << "is damaged or cut short: a file lies beyond its end" << false;
    QTest::newRow("folder beyond the end") << Damage::RecordBeyondEnd << QByteArray("SUB") << true << "! root The disc image" << false;
    QTest::newRow("folder bigger than the disc") << Damage::RecordTooBig << QByteArray("SUB") << true << "! root The disc image" << false;
    QTest::newRow("name longer than its record") << Damage::NameTooLong << QByteArray("A.TXT") << false << "damaged" << false;
    // A loop fails the folder that closes it, as a symbolic-link loop does on a host folder.
    QTest::newRow("folder leading back to the root") << Damage::RecordIsRoot << QByteArray("SUB") << true
        << "! ?:\\Sub Cannot read the folder \"?:\\Sub\": it leads to a folder read before, a loop" << true;
    // Records that are not valid are damage, never an empty folder: the disc is refused when
    // it is its root, the folder fails on its own otherwise.
    QTest::newRow("root folder reads as zeros") << Damage::FolderZeroed << QByteArray() << false
        << "folder records are damaged" << false;
    QTest::newRow("folder reads as zeros") << Damage::FolderZeroed << QByteArray("SUB") << true
        << "! ?:\\Sub Cannot read the folder \"?:\\Sub\": The disc's folder records are damaged" << true;
}

// Damages a fresh nested image. It then checks that a refused attach names the image, and that an
// accepted one yields the expected row, with a.txt present only when the rest is intact.
void tst_FileSystemObject::damagedImage()
{
    QFETCH(Damage, damage);
    QFETCH(QByteArray, record);
    QFETCH(bool, attaches);
    QFETCH(QString, expected);
    QFETCH(bool, intact);

    QTemporaryDir dir;
    const QString iso = MakeNestedImage(dir.path());
    // An empty path means MakeNestedImage failed.
    QVERIFY(!iso.isEmpty());
    QFile file(iso);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = Damaged(file.readAll(), damage, record);
    file.close();
    // An empty result means the named record was not found.
    QVERIFY(!bytes.isEmpty());
    QVERIFY(WriteFile(iso, bytes));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachImage(iso);
    // Whether the image attaches at all is part of each row.
    QCOMPARE(drive.ok(), attaches);
    if (!attaches) {
        QVERIFY2(drive.error().contains(expected) && drive.error().contains(iso), qPrintable(drive.error()));
        return;
    }
    const QStringList rows = WithoutLetter(Walk(fso.GetFolder(drive->RootPath()).value()));
    QVERIFY2(std::any_of(rows.begin(), rows.end(), [&](const QString& row) { return row.startsWith(expected); }),
             qPrintable(rows.join('\n')));
    // a.txt at the root is the mark that the undamaged rest was read.
    QCOMPARE(rows.contains("F ?:\\ a.txt 5"), intact);
    if (!intact) {
        // Nothing of a damaged disc is handed out, and the message names the image.
        QVERIFY2(std::all_of(rows.begin(), rows.end(), [&](const QString& row) {
                     // For a disc damaged as a whole, every row is an error that names the image.
                     return row.startsWith('!') && row.contains(iso) && row.contains("damaged or cut short");
                 }),
                 qPrintable(rows.join('\n')));
        // The drive keeps a damage message naming the image after the walk.
        QVERIFY(fso.GetDrive(drive->RootPath()).value().Damage().contains(iso));
    }
}

// 200 rounds each change up to 64 random bytes among the descriptors and folder records. A failure
// must always carry a message, and every error row must name a folder or say that the image is
// damaged.
void tst_FileSystemObject::randomDamageNeverCrashes()
{
    QTemporaryDir dir;
    const QString iso = MakeNestedImage(dir.path());
    QVERIFY(!iso.isEmpty());
    QFile file(iso);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray intact = file.readAll();
    file.close();
    const quint32 root = IsoRoot(intact).lsn;
    // The volume descriptors and every folder record lie below the first file's data.
    const qsizetype metadataEnd = qsizetype(root + 16) * 2048;

    // A fixed seed, so every run damages the same bytes.
    std::mt19937 random(20240611);
    int attached = 0;
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes = intact;
        // 1 to 64 changes per round.
        const int changes = 1 + int(random() % 64);
        for (int i = 0; i < changes; ++i)
            bytes[qsizetype(16 * 2048 + random() % (metadataEnd - 16 * 2048))] = char(random() & 0xFF);
        QVERIFY(WriteFile(iso, bytes));
        FileSystemObject fso(NoOpticalDrives(dir.path()));
        const auto drive = fso.AttachImage(iso);
        if (!drive) {
            // A refused image must still say why.
            QVERIFY(!drive.error().isEmpty());
            continue;
        }
        ++attached;
        const auto rootFolder = fso.GetFolder(drive->RootPath());
        VERIFY_OK(rootFolder);
        // Whatever could not be read is an error that says which folder and why, or that the
        // image is damaged as a whole.
        for (const QString& row : Walk(*rootFolder))
            QVERIFY2(!row.startsWith('!') || row.contains(QLatin1String("folder"))
                         || row.contains(QLatin1String("is damaged or cut short")),
                     qPrintable(row));
    }
    // Most changes hit names and dates, which an image survives.
    QVERIFY(attached > 0);
}

// Each row is where a folder leads back to, the expected walk, and how many reads that takes.
void tst_FileSystemObject::folderLeadingBackIsAnError_data()
{
    QTest::addColumn<LoopingSource::LeadsTo>("leadsTo");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("reads");  // each folder once, the one that closes the loop included

    // The root, a, and a\a are read once each: 3 reads. a\a fails, and each real folder holds
    // f.txt, for a total of 2.
    QTest::newRow("to the folder holding it")
        << LoopingSource::LeadsTo::Parent
        << QStringList{"R 2", "D ?:\\a 1 1",
                       "! ?:\\a\\a Cannot read the folder \"?:\\a\\a\": it leads back to a folder that holds it",
                       "F ?:\\a f.txt 1", "F ?:\\ f.txt 1"}
        << 3;
    // The root and a are read: 2 reads. a fails, and only the root's f.txt counts.
    QTest::newRow("to the root")
        << LoopingSource::LeadsTo::Root
        << QStringList{"R 1", "! ?:\\a Cannot read the folder \"?:\\a\": it leads back to a folder that holds it",
                       "F ?:\\ f.txt 1"}
        << 2;
}

void tst_FileSystemObject::folderLeadingBackIsAnError()
{
    QFETCH(LoopingSource::LeadsTo, leadsTo);
    QFETCH(QStringList, rows);
    QFETCH(int, reads);

    QTemporaryDir dir;
    FileSystemObject fso(NoOpticalDrives(dir.path()));
    int done = 0;
    const auto drive = fso.AttachSource(std::make_unique<LoopingSource>(leadsTo, &done), QStringLiteral("LOOP"), kFixedDrive);
    VERIFY_OK(drive);
    const QStringList walked = WithoutLetter(Walk(fso.GetFolder(drive->RootPath()).value()));
    // done counts every read, the one that closes the loop included.
    QCOMPARE(done, reads);
    QCOMPARE(walked, rows);
}

// A chain of 2500 folders must be read level by level and found again by its full path alone, in a
// fresh object.
void tst_FileSystemObject::veryDeepHostTree()
{
    // Far deeper than a path can be spelled to the kernel (PATH_MAX) and than the folders a
    // walk keeps open: made and read one name at a time.
    constexpr int kLevels = 2500;
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(MakeFolderChain(tree, kLevels, "deep", "1234567"));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachFolder(tree, QStringLiteral("DEEP"));
    VERIFY_OK(drive);
    auto folder = fso.GetFolder(drive->RootPath());
    VERIFY_OK(folder);
    // Only one 7-byte file lies in the whole chain, so every level totals 7.
    QCOMPARE(folder->Size().value(), quint64(7));
    // The path is rebuilt level by level: "deep", then 2499 more "\deep".
    QString deepest = drive->RootPath() + QStringLiteral("deep");
    for (int level = 0; level < kLevels; ++level) {
        const auto subs = folder->SubFolders();
        VERIFY_OK(subs);
        QCOMPARE(int(subs->size()), 1);
        QCOMPARE(subs->front().Size().value(), quint64(7));
        folder = subs->front();
        // Each level's files must be readable on the way down.
        QVERIFY(folder->Files());
    }
    for (int level = 1; level < kLevels; ++level)
        deepest += QStringLiteral("\\deep");
    QCOMPARE(folder->Path(), deepest);

    // Found again by its path alone, by a walk that knows nothing yet.
    FileSystemObject fresh(NoOpticalDrives(dir.path()));
    const auto again = fresh.AttachFolder(tree, QStringLiteral("DEEP"));
    VERIFY_OK(again);
    const auto bottom = fresh.GetFolder(deepest);
    VERIFY_OK(bottom);
    const auto files = bottom->Files();
    VERIFY_OK(files);
    QCOMPARE(files->front().Name(), QStringLiteral("bottom.txt"));
    QCOMPARE(bottom->Size().value(), quint64(7));
    // QTemporaryDir removes by full paths, which this tree is too deep for.
    RemoveTree(tree);
}

// Letters are handed out from D. A re-attached source keeps its letter, the 24th source finds
// none, and a detached letter is given again.
void tst_FileSystemObject::attachedDriveLetters()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    NestedTree(tree);
    const QString iso = MakeNestedImage(dir.path() + "/image");
    QVERIFY(!iso.isEmpty());

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto folder = fso.AttachFolder(tree, QStringLiteral("My Folder"));
    VERIFY_OK(folder);
    // The first folder gets D and is a fixed drive.
    QCOMPARE(folder->DriveLetter(), QChar('D'));
    QCOMPARE(folder->DriveType(), int(kFixedDrive));
    QVERIFY(folder->IsReady());
    QCOMPARE(folder->VolumeName().value(), QStringLiteral("My Folder"));
    const auto image = fso.AttachImage(iso);
    VERIFY_OK(image);
    // The image gets the next letter, E, and is an optical drive.
    QCOMPARE(image->DriveLetter(), QChar('E'));
    QCOMPARE(image->DriveType(), int(kOpticalDrive));
    QCOMPARE(image->VolumeName().value(), QStringLiteral("NESTED"));
    // A drive is found by its letter in lower case, alone or at the start of a path.
    QCOMPARE(fso.GetDrive("e").value().DriveLetter(), QChar('E'));
    QCOMPARE(fso.GetDrive("E:\\Sub\\Deep").value().VolumeName().value(), QStringLiteral("NESTED"));

    // The same image or folder again keeps its letter: the folder with the label given now, the
    // image read afresh. Neither uses up a letter however often it comes.
    for (int round = 0; round < 30; ++round) {
        const auto again = fso.AttachImage(iso);
        VERIFY_OK(again);
        QCOMPARE(again->DriveLetter(), QChar('E'));
    }
    // The trailing "/" names the same folder, so it keeps D and takes the new label.
    const auto renamed = fso.AttachFolder(tree + "/", QStringLiteral("Renamed"));
    VERIFY_OK(renamed);
    QCOMPARE(renamed->DriveLetter(), QChar('D'));
    QCOMPARE(fso.GetDrive("D").value().VolumeName().value(), QStringLiteral("Renamed"));

    // F to Z is 21 more folders, filling every letter up to Z.
    for (char16_t letter = u'F'; letter <= u'Z'; ++letter) {
        const QString other = dir.filePath(QStringLiteral("other/%1").arg(QChar(letter)));
        QVERIFY(QDir().mkpath(other));
        const auto more = fso.AttachFolder(other, QStringLiteral("more"));
        VERIFY_OK(more);
        QCOMPARE(more->DriveLetter(), QChar(letter));
    }
    // The folder MakeNestedImage made, new to the object, finds no letter left.
    const auto none = fso.AttachFolder(dir.filePath(QStringLiteral("image")), QStringLiteral("none"));
    QVERIFY(!none);
    QVERIFY2(none.error().contains("no drive letter"), qPrintable(none.error()));

    QString letters;
    for (const Drive& drive : fso.Drives())
        letters += drive.DriveLetter();
    // 23 drives, D to Z, in letter order.
    QCOMPARE(letters, QStringLiteral("DEFGHIJKLMNOPQRSTUVWXYZ"));

    // Detaching frees a letter for the next source and leaves the others as they were.
    fso.Detach(QChar('e'));
    QVERIFY(!fso.GetDrive("E"));
    // The freed E goes to the next source.
    const auto reused = fso.AttachFolder(dir.filePath(QStringLiteral("image")), QStringLiteral("IMAGE FOLDER"));
    VERIFY_OK(reused);
    QCOMPARE(reused->DriveLetter(), QChar('E'));
    QCOMPARE(fso.GetDrive("D").value().VolumeName().value(), QStringLiteral("Renamed"));
    // Still 23 drives: one detached, one attached.
    QCOMPARE(int(fso.Drives().size()), 23);
}

QTEST_GUILESS_MAIN(tst_FileSystemObject)
#include "tst_FileSystemObject.moc"
