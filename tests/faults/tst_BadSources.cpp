// Damaged, changing and awkward sources end to end: velorin-cli (or the scanner itself, where a
// folder has to vanish at a chosen moment) puts them into the catalogue, and `ls` and `export`
// give back exactly what was catalogued. No crash, no hang, every problem named.

#include "CatalogPeek.h"
#include "DiscImages.h"
#include "scanner/DiscScanner.h"
#include "files/FileSystemObject.h"
#include "FolderWalk.h"
#include "files/HostFolderSource.h"
#include "IsoRecords.h"
#include "LoopingSource.h"
#include "Programs.h"
#include "progress/ProgressValue.h"
#include "RecordingHost.h"
#include "scanner/ScanHost.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace velorin;
using namespace velorin::testing;

namespace {

constexpr quint32 kSector = 2048;

// How a good image of the damaged-image test's tree (r.txt and D1 to D12, each holding E\e.txt
// and a file) is spoilt.
enum class ImageDamage {
    Noise,               // not an image at all
    CutInDescriptors,    // cut before its volume descriptors end
    RootsOverwritten,    // the records of every root folder overwritten
    RootsZeroed,         // every root folder's first sector reads as zeros (a rescue copy's hole)
    FolderZeroed,        // D7's first sector reads as zeros
    CutInFolderRecords,  // cut where the root's last sub-folder begins
    CutTo40Percent,
    FileBeyondEnd,       // D7\E\e.txt lies beyond the image's end
    FolderBeyondEnd,     // D7\E lies beyond it
    FolderIsRoot,        // D5's records are the root's
};

// `image` with `damage` done to it; empty when it is not an image of that tree.
QByteArray Damaged(QByteArray image, ImageDamage damage)
{
    const IsoRecord rootFolder = IsoRoot(image);
    const QList<IsoRecord> root = IsoRecords(image, rootFolder);
    const auto named = [](const QList<IsoRecord>& records, const QByteArray& name) {
        return std::find_if(records.begin(), records.end(), [&](const IsoRecord& r) { return r.name == name; });
    };
    switch (damage) {
    case ImageDamage::Noise:
        image = QByteArray(100 * 1024, '\0');
        for (qsizetype i = 0; i < image.size(); ++i)
            image[i] = char((i * 7919 + 13) % 251);
        break;
    case ImageDamage::CutInDescriptors:
        image.truncate(16 * kSector + 100);
        break;
    case ImageDamage::RootsOverwritten:
    case ImageDamage::RootsZeroed:
        // Both roots: the primary volume's and the Joliet one, which the reader falls back on.
        for (qsizetype descriptor = 16 * kSector; image.at(descriptor) != '\xff'; descriptor += kSector) {
            if (image.at(descriptor) == 1 || image.at(descriptor) == 2)
                image.replace(qsizetype(IsoLe32(image, descriptor + 156 + 2)) * kSector, kSector,
                              QByteArray(kSector, damage == ImageDamage::RootsZeroed ? '\0' : '\xff'));
        }
        break;
    case ImageDamage::FolderZeroed: {
        const auto d7 = named(root, "D7");
        if (d7 == root.end())
            return {};
        image.replace(qsizetype(d7->lsn) * kSector, kSector, QByteArray(kSector, '\0'));
        break;
    }
    case ImageDamage::CutInFolderRecords: {
        // The root reads; its last sub-folder and those after it (the second level) do not.
        quint32 last = 0;
        for (const IsoRecord& record : root) {
            if (record.folder)
                last = std::max(last, record.lsn);
        }
        image.truncate(qsizetype(last) * kSector);
        break;
    }
    case ImageDamage::CutTo40Percent:
        image.truncate(image.size() * 4 / 10);
        break;
    case ImageDamage::FileBeyondEnd:
    case ImageDamage::FolderBeyondEnd: {
        // Deep down, where only the whole walk meets it.
        const auto d7 = named(root, "D7");
        if (d7 == root.end())
            return {};
        const QList<IsoRecord> inD7 = IsoRecords(image, *d7);
        const auto e = named(inD7, "E");
        if (e == inD7.end())
            return {};
        qsizetype target = e->offset;
        if (damage == ImageDamage::FileBeyondEnd) {
            const QList<IsoRecord> inE = IsoRecords(image, *e);
            if (inE.size() != 1)
                return {};
            target = inE.front().offset;
        }
        IsoPutBoth32(image, target + 2, quint32(image.size() / kSector + 100));
        break;
    }
    case ImageDamage::FolderIsRoot: {
        const auto d5 = named(root, "D5");
        if (d5 == root.end())
            return {};
        IsoPutBoth32(image, d5->offset + 2, rootFolder.lsn);
        break;
    }
    }
    return image;
}

// How a good image is made hostile: records that multiply a walk unless it is bounded by
// what the image holds.
enum class FanOut {
    IntoRootsOwnRecords,    // the root's folder records point into the root's own sectors
    IntoFoldersOwnRecords,  // the same in the folder S below the root
    OneNameAtEveryLevel,    // six levels, each folder listing one name 18 times, all one folder
};

// Makes the folder records of `folder` (of two sectors or more) point into its own sectors
// after the first, each to the end of the folder, and makes each of those sectors begin with a
// "." record as a folder's own records do, so that each passes for a folder of its own.
bool PointIntoOwnRecords(QByteArray& image, const IsoRecord& folder)
{
    const quint32 blocks = (folder.size + kSector - 1) / kSector;
    if (blocks < 2)
        return false;
    const QList<IsoRecord> records = IsoRecords(image, folder);
    for (quint32 k = 1; k < blocks; ++k) {
        const qsizetype at = qsizetype(folder.lsn + k) * kSector;
        image[at + 32] = 1;
        image[at + 33] = 0;
    }
    quint32 next = 0;
    for (const IsoRecord& record : records) {
        if (!record.folder || record.offset % kSector == 0)
            continue;
        const quint32 k = 1 + next++ % (blocks - 1);
        IsoPutBoth32(image, record.offset + 2, folder.lsn + k);
        IsoPutBoth32(image, record.offset + 10, (blocks - k) * kSector);
    }
    return next > 0;
}

// Makes every folder record of each level below `folder` name the level's first folder and
// point at it, `levels` deep: walked record by record, that is 18^6 folders.
bool OneNameAtEveryLevel(QByteArray& image, IsoRecord folder, int levels)
{
    for (int level = 0; level < levels; ++level) {
        QList<IsoRecord> records = IsoRecords(image, folder);
        records.removeIf([](const IsoRecord& record) { return !record.folder; });
        if (records.size() < 2)
            return false;
        const IsoRecord first = records.front();
        for (const IsoRecord& record : records) {
            if (record.name.size() != first.name.size())
                return false;
            image.replace(record.offset + 33, first.name.size(), first.name);
            IsoPutBoth32(image, record.offset + 2, first.lsn);
            IsoPutBoth32(image, record.offset + 10, first.size);
        }
        folder = first;
    }
    return true;
}

QStringList JsonNames(const QByteArray& json)
{
    QStringList names;
    for (const auto& item : QJsonDocument::fromJson(json).array())
        names << item.toObject().value(QStringLiteral("name")).toString();
    return names;
}

// Report records, one per catalogue entry: the lines that start one.
qsizetype ReportRecords(const QByteArray& report)
{
    return report.count("\r\n     Name: ") + report.count("\r\n         Name: ");
}

// A host folder that can lose one of its folders just before the scan reads it, as when
// someone deletes it between the listing of its parent and its own.
class VanishingSource : public DirectorySource {
public:
    VanishingSource(const QString& root, QByteArray vanishing)
        : root_(root), inner_(root), vanishing_(std::move(vanishing))
    {
    }
    bool Available() override { return inner_.Available(); }
    Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) override
    {
        if (rawPath == vanishing_)
            RemoveTree(root_ + QLatin1Char('/') + QString::fromUtf8(rawPath));
        return inner_.ReadDir(rawPath, out);
    }
    void Forget() override { inner_.Forget(); }

private:
    QString root_;
    HostFolderSource inner_;
    QByteArray vanishing_;
};

}  // namespace

Q_DECLARE_METATYPE(ImageDamage)
Q_DECLARE_METATYPE(FanOut)

class tst_BadSources : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void damagedImage_data();
    void damagedImage();
    void folderVanishesDuringTheScan_data();
    void folderVanishesDuringTheScan();
    void folderLeadingBackIsCataloguedEmpty();
    void unreadableFolder();
    void linksAreFilesOfNoData_data();
    void linksAreFilesOfNoData();
    void namesWithABackslash_data();
    void namesWithABackslash();
    void namesNotUtf8DifferingInOneByte_data();
    void namesNotUtf8DifferingInOneByte();
    void namesOf255Bytes_data();
    void namesOf255Bytes();
    void deeperThanAPathMayBe();
    void fortyThousandSubFolders();
    void craftedFanOutIsBounded_data();
    void craftedFanOutIsBounded();
    void fileOver4GiB_data();
    void fileOver4GiB();

private:
    // What an awkward tree must come out as: the catalogue's rows in the order written, a
    // catalogue folder to list and its names, and a line the report must hold.
    struct Catalogued {
        QStringList rows;
        QString lsPath;
        QStringList lsNames;
        QByteArray reportLine;
    };

    QString Path(const QString& name) const { return work_->filePath(name); }
    static void FolderAndImage();
    // Adds `tree` under the label L, as the folder or as an image of it (of which only the
    // first `imageHead` bytes are written when not 0), and checks the catalogue, its listing
    // and its report against `expected`.
    void AddAndCheck(const QString& tree, bool image, const Catalogued& expected, qint64 imageHead = 0);

    std::unique_ptr<QTemporaryDir> work_;
    QString db_;
};

void tst_BadSources::initTestCase()
{
    if (Xorriso().isEmpty())
        QFAIL("xorriso is needed to make disc images (scripts/install-deps installs it)");
}

void tst_BadSources::init()
{
    work_ = std::make_unique<QTemporaryDir>(ScratchBase() + QStringLiteral("/tst_BadSources-XXXXXX"));
    QVERIFY(work_->isValid());
    db_ = Path(QStringLiteral("Velorin.db"));
}

void tst_BadSources::cleanup()
{
    // Trees deeper than a path can be spelled are beyond QTemporaryDir.
    if (work_)
        RemoveTree(work_->path());
    work_.reset();
}

void tst_BadSources::damagedImage_data()
{
    QTest::addColumn<ImageDamage>("damage");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("said");  // in the message, after the image's name when not added
    QTest::newRow("not an image at all") << ImageDamage::Noise << false << "holds no readable disc";
    QTest::newRow("cut before its volume descriptors") << ImageDamage::CutInDescriptors << false
                                                       << "holds no readable disc";
    QTest::newRow("every root folder's records overwritten") << ImageDamage::RootsOverwritten << false
                                                             << "folder records are damaged";
    // Cut short, or pointing beyond its end anywhere: refused whole, whatever part is intact.
    QTest::newRow("cut inside its folder records") << ImageDamage::CutInFolderRecords << false << "is damaged or cut short";
    QTest::newRow("cut to 40 % of its size") << ImageDamage::CutTo40Percent << false << "is damaged or cut short";
    QTest::newRow("a file deep down lies beyond its end") << ImageDamage::FileBeyondEnd << false << "is damaged or cut short";
    QTest::newRow("a folder deep down lies beyond its end") << ImageDamage::FolderBeyondEnd << false << "is damaged or cut short";
    QTest::newRow("a folder's records are the root's") << ImageDamage::FolderIsRoot << true << "";
    // Zeros are no folder records: not an empty disc, nor an empty folder.
    QTest::newRow("every root folder reads as zeros") << ImageDamage::RootsZeroed << false
                                                      << "folder records are damaged";
    QTest::newRow("a folder reads as zeros") << ImageDamage::FolderZeroed << true << "";
}

void tst_BadSources::damagedImage()
{
    QFETCH(ImageDamage, damage);
    QFETCH(bool, added);
    QFETCH(QString, said);

    const QString one = Path(QStringLiteral("one"));
    QVERIFY(MakeTree(one, {"A/a.txt:4", "b.txt:2"}));
    const Run first = Cli(db_, {QStringLiteral("add"), one, QStringLiteral("--label"), QStringLiteral("ONE")});
    QVERIFY2(first.exitCode == 0, qPrintable(Describe(first)));
    const QStringList oneRows = Rows(db_, QStringLiteral("ONE"));

    QStringList layout{"r.txt:5"};
    for (int i = 1; i <= 12; ++i)
        layout << QStringLiteral("D%1/E/e.txt:%1").arg(i) << QStringLiteral("D%1/f%1.bin:%2").arg(i).arg(i * 1000);
    const QString tree = Path(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree, layout));
    const QString whole = Path(QStringLiteral("whole.iso"));
    const QString made = MakeIso(tree, whole, QStringLiteral("DAMAGED"), {"-J", "-R"});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const QString reference = Path(QStringLiteral("reference.db"));
    const Run referenceAdd = Cli(reference, {QStringLiteral("add"), whole});
    QVERIFY2(referenceAdd.exitCode == 0, qPrintable(Describe(referenceAdd)));
    const QStringList wholeRows = Rows(reference, QStringLiteral("DAMAGED"));
    QCOMPARE(wholeRows.size(), 12 * 4 + 1);

    const QByteArray intact = ReadAll(whole);
    QCOMPARE(IsoRecords(intact, IsoRoot(intact)).size(), 13);
    const QByteArray image = Damaged(intact, damage);
    QVERIFY(!image.isEmpty());
    const QString iso = Path(QStringLiteral("damaged.iso"));
    QVERIFY(WriteFile(iso, image));

    const Run add = Cli(db_, {QStringLiteral("add"), iso});
    QCOMPARE(Rows(db_, QStringLiteral("ONE")), oneRows);
    QCOMPARE(Integrity(db_), QStringLiteral("ok"));
    if (!added) {
        QCOMPARE(add.exitCode, 1);
        QVERIFY2(add.err.contains(QStringLiteral("\"%1\"").arg(iso)) && add.err.contains(said), qPrintable(add.err));
        QVERIFY2(!add.out.contains("Successfuly"), qPrintable(Describe(add)));
        QCOMPARE(Labels(db_), QStringList{QStringLiteral("ONE")});
        return;
    }

    // Added without what could not be read: every folder that failed is named, kept as an
    // empty folder, and everything outside those folders is there as on the whole disc.
    QVERIFY2(add.exitCode == 3 && add.out.contains("CD/DVD Successfuly added! \"DAMAGED\""), qPrintable(Describe(add)));
    static const QRegularExpression failed(
        QStringLiteral("^velorin-cli: Error writing to base! \\(Cannot read the folder \"[D-Z]:\\\\(.+)\": (.+)\\)$"));
    static const QRegularExpression counted(QStringLiteral("^velorin-cli: (\\d+) folders? could not be read"));
    QStringList lost;  // catalogue paths of the folders that could not be read
    int countedLost = -1;
    for (const QString& line : add.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (const QRegularExpressionMatch count = counted.match(line); count.hasMatch()) {
            countedLost = count.captured(1).toInt();
            continue;
        }
        const QRegularExpressionMatch match = failed.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        lost << QStringLiteral("DAMAGED\\") + match.captured(1);
    }
    QVERIFY(!lost.isEmpty());
    QCOMPARE(countedLost, lost.size());
    const QStringList rows = Rows(db_, QStringLiteral("DAMAGED"));
    const auto under = [&lost](const QString& parent) {
        return std::any_of(lost.begin(), lost.end(), [&](const QString& folder) {
            return parent == folder || parent.startsWith(folder + QLatin1Char('\\'));
        });
    };
    for (const QString& folder : lost) {
        const qsizetype cut = folder.lastIndexOf(QLatin1Char('\\'));
        const QString row = QStringLiteral("%1|Directory|%2|0|0").arg(folder.mid(cut + 1), folder.left(cut));
        QVERIFY2(rows.contains(row), qPrintable(row));
        const Run ls = Cli(db_, {QStringLiteral("ls"), folder, QStringLiteral("--json")});
        QVERIFY2(ls.exitCode == 0 && JsonNames(ls.out).isEmpty(), qPrintable(Describe(ls)));
    }
    for (const QString& row : rows) {
        QVERIFY2(!under(row.section(QLatin1Char('|'), 2, 2)), qPrintable(row));
        if (row.section(QLatin1Char('|'), 1, 1) == QLatin1String("File"))
            QVERIFY2(wholeRows.contains(row), qPrintable(row));
    }
    for (const QString& row : wholeRows) {
        if (row.section(QLatin1Char('|'), 1, 1) == QLatin1String("File") && !under(row.section(QLatin1Char('|'), 2, 2)))
            QVERIFY2(rows.contains(row), qPrintable(row));
    }

    const QString report = Path(QStringLiteral("report.txt"));
    const Run exported = Cli(db_, {QStringLiteral("export"), QStringLiteral("DAMAGED"), report});
    QVERIFY2(exported.exitCode == 0, qPrintable(Describe(exported)));
    QCOMPARE(ReportRecords(ReadAll(report)), rows.size());
}

void tst_BadSources::folderVanishesDuringTheScan_data()
{
    QTest::addColumn<bool>("beforeItIsRead");
    // The scan reads every folder when it first asks for the disc's size, before any row:
    // what it writes is the tree as it stood then.
    QTest::newRow("removed after the scan read it") << false;
    QTest::newRow("removed before the scan read it") << true;
}

void tst_BadSources::folderVanishesDuringTheScan()
{
    QFETCH(bool, beforeItIsRead);

    const QString tree = Path(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree, {"A/a1.txt:1", "A/a2.txt:2", "zz/Z/z1.txt:3", "zz/z2.txt:4", "r.txt:5"}));
    const QString reference = Path(QStringLiteral("reference.db"));
    const Run referenceAdd = Cli(reference, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("L")});
    QVERIFY2(referenceAdd.exitCode == 0, qPrintable(Describe(referenceAdd)));
    const QStringList wholeRows = Rows(reference, QStringLiteral("L"));
    QCOMPARE(wholeRows.size(), 8);

    {
        FileSystemObject fileSystem(NoOpticalDrives(work_->path()));
        SqliteCatalogStore store(db_);
        ProgressValue progress;
        RecordingHost host;
        Result<Drive> drive = Error{};
        if (beforeItIsRead) {
            drive = fileSystem.AttachSource(std::make_unique<VanishingSource>(tree, "zz"), QStringLiteral("L"),
                                            kFixedDrive);
        } else {
            drive = fileSystem.AttachFolder(tree, QStringLiteral("L"));
            host.onEvents = [&] {
                if (host.eventRounds == 1)
                    RemoveTree(tree + QStringLiteral("/zz"));
            };
        }
        QVERIFY2(drive.ok(), qPrintable(drive.error()));
        DiscScanner scanner(fileSystem, store, progress, host);
        QVERIFY2(Added(scanner.ScanFolder(drive->RootPath())), qPrintable(host.reasons.join(QLatin1Char('\n'))));
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/zz")));
        if (beforeItIsRead) {
            QCOMPARE(host.problems, Problems{ScanProblem::kFolderNotRead});
            QVERIFY2(host.reasons.constFirst().contains(QStringLiteral("zz\" doesn't exist")),
                     qPrintable(host.reasons.constFirst()));
        } else {
            QCOMPARE(host.problems, Problems{});
        }
    }

    QStringList expected = wholeRows;
    if (beforeItIsRead) {
        expected.clear();
        for (const QString& row : wholeRows) {
            if (row.startsWith(QLatin1String("zz|")))
                expected << QStringLiteral("zz|Directory|L|0|0");
            else if (!row.section(QLatin1Char('|'), 2, 2).startsWith(QLatin1String("L\\zz")))
                expected << row;
        }
    }
    QCOMPARE(Rows(db_, QStringLiteral("L")), expected);
    const Run ls = Cli(db_, {QStringLiteral("ls"), QStringLiteral("L\\zz"), QStringLiteral("--json")});
    QVERIFY2(ls.exitCode == 0, qPrintable(Describe(ls)));
    QCOMPARE(JsonNames(ls.out), beforeItIsRead ? QStringList() : (QStringList{"Z", "z2.txt"}));
    const QString report = Path(QStringLiteral("report.txt"));
    const Run exported = Cli(db_, {QStringLiteral("export"), QStringLiteral("L"), report});
    QVERIFY2(exported.exitCode == 0, qPrintable(Describe(exported)));
    QCOMPARE(ReportRecords(ReadAll(report)), expected.size());
}

void tst_BadSources::folderLeadingBackIsCataloguedEmpty()
{
    // A medium whose folder "a" is its root again: the scan keeps "a" as a folder it could not
    // read and finishes, having read the medium's two folders once each.
    FileSystemObject fileSystem(NoOpticalDrives(work_->path()));
    int reads = 0;
    const auto drive = fileSystem.AttachSource(std::make_unique<LoopingSource>(LoopingSource::LeadsTo::Root, &reads),
                                               QStringLiteral("LOOP"), kFixedDrive);
    QVERIFY2(drive.ok(), qPrintable(drive.error()));
    {
        SqliteCatalogStore store(db_);
        ProgressValue progress;
        RecordingHost host;
        DiscScanner scanner(fileSystem, store, progress, host);
        QVERIFY2(Added(scanner.ScanFolder(drive->RootPath())), qPrintable(host.reasons.join(QLatin1Char('\n'))));
        QCOMPARE(reads, 2);
        QCOMPARE(host.problems, Problems{ScanProblem::kFolderNotRead});
        QVERIFY2(host.reasons.constFirst().endsWith(QStringLiteral(":\\a\": it leads back to a folder that holds it")),
                 qPrintable(host.reasons.constFirst()));
    }
    QCOMPARE(Rows(db_, QStringLiteral("LOOP")), (QStringList{"a|Directory|LOOP|0|0", "f.txt|File|LOOP|0|1"}));
    QCOMPARE(Number(db_, QStringLiteral("SELECT unreadable FROM discs WHERE label = 'LOOP'")), 1);
    QCOMPARE(Integrity(db_), QStringLiteral("ok"));
}

void tst_BadSources::unreadableFolder()
{
    const QString tree = Path(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree, {"A/a1.txt:1", "A/secret/s.txt:5", "A/secret/deeper/d.txt:7", "B/b1.txt:2"}));
    RunOptions as;
    if (::geteuid() == 0) {
        // Permissions do not stop root: the command runs as an unprivileged user.
        if (!CanRunUnprivileged())
            QSKIP("running as root, and a command cannot be run as the unprivileged user here");
        as.unprivileged = true;
        QVERIFY(OpenUpTo(work_->path(), work_->path()));
        QVERIFY(QFile::setPermissions(work_->path(), QFile::Permissions(0x7777)));
    }
    QVERIFY(QFile::setPermissions(tree + QStringLiteral("/A/secret"), QFile::Permissions()));

    const Run add = Cli(db_, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("U")}, as);
    // Added, and said to be incomplete: status 3, the folder named with its reason, a count.
    QVERIFY2(add.exitCode == 3, qPrintable(Describe(add)));
    static const QRegularExpression said(QStringLiteral(
        "^velorin-cli: Error writing to base! \\(Cannot read the folder \"[D-Z]:\\\\A\\\\secret\": Permission denied\\)\n"
        "velorin-cli: 1 folder could not be read and is kept empty \\(velorin-cli ls shows why\\)$"));
    QVERIFY2(said.match(add.err.trimmed()).hasMatch(), qPrintable(add.err));
    // The folder keeps the mark: in ls, its JSON, and the disc's count.
    const Run above = Cli(db_, {QStringLiteral("ls"), QStringLiteral("U\\A")}, as);
    QVERIFY2(above.exitCode == 0 && above.out.contains(QByteArray("  secret  [not read: Permission denied]\n")),
             qPrintable(Describe(above)));
    const Run aboveJson = Cli(db_, {QStringLiteral("ls"), QStringLiteral("U\\A"), QStringLiteral("--json")}, as);
    const QJsonArray items = QJsonDocument::fromJson(aboveJson.out).array();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].toObject().value(QStringLiteral("unreadable")).toString(), QStringLiteral("Permission denied"));
    QVERIFY(!items[1].toObject().contains(QStringLiteral("unreadable")));
    const Run discs = Cli(db_, {QStringLiteral("discs"), QStringLiteral("--json")}, as);
    QCOMPARE(QJsonDocument::fromJson(discs.out).array().at(0).toObject().value(QStringLiteral("unreadable")).toInt(), 1);
    QCOMPARE(Rows(db_, QStringLiteral("U")),
             (QStringList{"A|Directory|U|1|1", "secret|Directory|U\\A|0|0", "a1.txt|File|U\\A|0|1",
                          "B|Directory|U|0|2", "b1.txt|File|U\\B|0|2"}));
    const Run ls = Cli(db_, {QStringLiteral("ls"), QStringLiteral("U\\A\\secret"), QStringLiteral("--json")}, as);
    QVERIFY2(ls.exitCode == 0 && JsonNames(ls.out).isEmpty(), qPrintable(Describe(ls)));
    const Run exported = Cli(db_, {QStringLiteral("export"), QStringLiteral("U"), QStringLiteral("-")}, as);
    QVERIFY2(exported.exitCode == 0, qPrintable(Describe(exported)));
    QVERIFY2(exported.out.contains("     Name: secret\r\n     Type: Directory\r\n     Parent: \\A\r\n"
                                   "     Children: 0\r\n     Size: 0\r\n\r\n"),
             exported.out.constData());
    QVERIFY(QFile::setPermissions(tree + QStringLiteral("/A/secret"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void tst_BadSources::linksAreFilesOfNoData_data()
{
    FolderAndImage();
}

void tst_BadSources::linksAreFilesOfNoData()
{
    QFETCH(bool, image);
    const QString tree = Path(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree));
    const QByteArray root = QFile::encodeName(tree);
    Catalogued expected;
    // Links are never followed into folders: each is a file holding no data.
    QVERIFY(MakeTree(tree, {"loop/", "f.txt:3"}));
    QCOMPARE(::symlink("..", (root + "/loop/up").constData()), 0);
    QCOMPARE(::symlink("../loop", (root + "/loop/self").constData()), 0);
    QCOMPARE(::symlink("b", (root + "/a").constData()), 0);
    QCOMPARE(::symlink("a", (root + "/b").constData()), 0);
    expected.rows = QStringList{"loop|Directory|L|0|0", "self|File|L\\loop|0|0", "up|File|L\\loop|0|0",
                                "a|File|L|0|0", "b|File|L|0|0", "f.txt|File|L|0|3"};
    expected.lsPath = QStringLiteral("L\\loop");
    expected.lsNames = QStringList{"self", "up"};
    expected.reportLine = "         Name: up\r\n         Type: File\r\n         Parent: \\loop\r\n         Size: 0\r\n";
    AddAndCheck(tree, image, expected);
}

void tst_BadSources::namesWithABackslash_data()
{
    FolderAndImage();
}

void tst_BadSources::namesWithABackslash()
{
    QFETCH(bool, image);
    const QString tree = Path(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree));
    Catalogued expected;
    // "\" separates catalogue paths, so in a name it is shown as "/", which no name holds.
    QVERIFY(MakeTree(tree, {"a\\b/c\\d.txt:5", "back\\slash.txt:2"}));
    expected.rows = QStringList{"a/b|Directory|L|0|5", "c/d.txt|File|L\\a/b|0|5", "back/slash.txt|File|L|0|2"};
    expected.lsPath = QStringLiteral("L\\a/b");
    expected.lsNames = QStringList{"c/d.txt"};
    expected.reportLine = "         Name: c/d.txt\r\n         Type: File\r\n         Parent: \\a/b\r\n";
    AddAndCheck(tree, image, expected);
}

void tst_BadSources::namesNotUtf8DifferingInOneByte_data()
{
    FolderAndImage();
}

void tst_BadSources::namesNotUtf8DifferingInOneByte()
{
    QFETCH(bool, image);
    const QString tree = Path(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree));
    const QByteArray raw = QFile::encodeName(tree) + '/';
    // Latin-1 names, as an old disc holds them: two files and a folder that differ in one byte.
    QVERIFY(WriteRawFile(raw + "file\xe8.txt", 1));
    QVERIFY(WriteRawFile(raw + "file\xe9.txt", 2));
    QVERIFY(WriteRawFile(raw + "caf\xe9/\x80uro.txt", 3));
    // Shown with the bytes' Windows-1252 characters, so that no two of one folder look alike in
    // the catalogue, in `ls` and in the report.
    Catalogued expected;
    expected.rows = QStringList{QStringLiteral("caf\u00E9|Directory|L|0|3"), QStringLiteral("\u20ACuro.txt|File|L\\caf\u00E9|0|3"),
                                QStringLiteral("file\u00E8.txt|File|L|0|1"), QStringLiteral("file\u00E9.txt|File|L|0|2")};
    expected.lsPath = QStringLiteral("L");
    expected.lsNames = QStringList{QStringLiteral("caf\u00E9"), QStringLiteral("file\u00E8.txt"), QStringLiteral("file\u00E9.txt")};
    expected.reportLine = QStringLiteral("     Name: file\u00E8.txt\r\n").toUtf8();
    AddAndCheck(tree, image, expected);
}

void tst_BadSources::namesOf255Bytes_data()
{
    FolderAndImage();
}

void tst_BadSources::namesOf255Bytes()
{
    QFETCH(bool, image);
    const QString tree = Path(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree));
    Catalogued expected;
    const QString ascii = QString(QLatin1Char('n')).repeated(251) + QStringLiteral(".txt");
    const QString twoByte = QString(QChar(0x010D)).repeated(127) + QLatin1Char('x');  // "č" is 2 bytes
    QCOMPARE(ascii.toUtf8().size(), 255);
    QCOMPARE(twoByte.toUtf8().size(), 255);
    QVERIFY(MakeTree(tree, {twoByte + QStringLiteral("/in.txt:2"), ascii + QStringLiteral(":1")}));
    expected.rows = QStringList{twoByte + QStringLiteral("|Directory|L|0|2"),
                                QStringLiteral("in.txt|File|L\\%1|0|2").arg(twoByte),
                                ascii + QStringLiteral("|File|L|0|1")};
    expected.lsPath = QStringLiteral("L\\") + twoByte;
    expected.lsNames = QStringList{"in.txt"};
    expected.reportLine = QStringLiteral("         Name: %1\r\n").arg(ascii).toUtf8();
    AddAndCheck(tree, image, expected);
}

void tst_BadSources::deeperThanAPathMayBe()
{
    const QString tree = Path(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree));
    const QByteArray root = QFile::encodeName(tree);
    Catalogued expected;
    // Made one name at a time: the whole path is longer than the system takes at once.
    constexpr int kLevels = 130;
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    QString parent = QStringLiteral("L");
    for (int level = 1; level <= kLevels; ++level) {
        const QString name = QStringLiteral("level %1 ").arg(level, 3, 10, QLatin1Char('0')).leftJustified(40, QLatin1Char('-'));
        QCOMPARE(::mkdirat(fd, QFile::encodeName(name).constData(), 0755), 0);
        const int next = ::openat(fd, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        QVERIFY(fd >= 0);
        expected.rows << QStringLiteral("%1|Directory|%2|%3|7").arg(name, parent).arg(level < kLevels ? 1 : 0);
        parent += QLatin1Char('\\') + name;
    }
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
    QVERIFY(file >= 0);
    QCOMPARE(::write(file, "1234567", 7), ssize_t(7));
    ::close(file);
    ::close(fd);
    QVERIFY(QFile::encodeName(tree + parent).size() > PATH_MAX);
    expected.rows << QStringLiteral("bottom.txt|File|%1|0|7").arg(parent);
    expected.lsPath = parent;
    expected.lsNames = QStringList{"bottom.txt"};
    expected.reportLine = QStringLiteral("         Parent: %1\r\n").arg(parent.mid(1)).toUtf8();
    AddAndCheck(tree, false, expected);
}

void tst_BadSources::fortyThousandSubFolders()
{
    const QString tree = Path(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree));
    Catalogued expected;
    for (int i = 0; i < 40000; ++i) {
        const QString name = QStringLiteral("d%1").arg(i, 5, 10, QLatin1Char('0'));
        QCOMPARE(::mkdirat(AT_FDCWD, QFile::encodeName(tree + QLatin1Char('/') + name).constData(), 0755), 0);
        expected.rows << name + QStringLiteral("|Directory|L|0|0");
    }
    expected.lsPath = QStringLiteral("L");
    for (const QString& row : expected.rows)
        expected.lsNames << row.section(QLatin1Char('|'), 0, 0);
    expected.reportLine = "     Name: d39999\r\n     Type: Directory\r\n     Parent: \\\r\n     Children: 0\r\n";
    AddAndCheck(tree, false, expected);
}

void tst_BadSources::craftedFanOutIsBounded_data()
{
    QTest::addColumn<FanOut>("fanOut");
    QTest::addColumn<QString>("said");         // in every line about a folder not read
    QTest::addColumn<QStringList>("intact");   // rows that are there as on the whole disc
    QTest::addColumn<qsizetype>("notRead");    // folders not read, or only in part; -1: those the
                                               // image has records for, less the ones made "."

    QTest::newRow("records pointing into the root's own") << FanOut::IntoRootsOwnRecords
        << "a loop in the disc's records" << QStringList{"R.TXT|File|FAN|0|1"} << qsizetype(-1);
    QTest::newRow("records pointing into their folder's own") << FanOut::IntoFoldersOwnRecords
        << "a loop in the disc's records" << QStringList{"R.TXT|File|FAN|0|1"} << qsizetype(-1);
    // Each level keeps one folder of the name, read once; its row says what was left out.
    QStringList chain;
    QString parent = QStringLiteral("FAN");
    for (int level = 0; level < 6; ++level) {
        chain << QStringLiteral("N00|Directory|%1|1|1").arg(parent);
        parent += QStringLiteral("\\N00");
    }
    chain.last() = QStringLiteral("N00|Directory|%1|0|1").arg(parent.left(parent.lastIndexOf(QLatin1Char('\\'))));
    chain << QStringLiteral("BOTTOM.TXT|File|%1|0|1").arg(parent);
    QTest::newRow("one name 18 times at every level") << FanOut::OneNameAtEveryLevel
        << "17 more entries have a name held already; the first entry of each name is kept" << chain
        << qsizetype(6);
}

void tst_BadSources::craftedFanOutIsBounded()
{
    QFETCH(FanOut, fanOut);
    QFETCH(QString, said);
    QFETCH(QStringList, intact);
    QFETCH(qsizetype, notRead);

    // 300 folders make a folder of several sectors.
    QStringList layout{"r.txt:1"};
    const QString below = fanOut == FanOut::IntoFoldersOwnRecords ? QStringLiteral("S/") : QString();
    if (fanOut == FanOut::OneNameAtEveryLevel) {
        QString path;
        for (int level = 0; level < 6; ++level) {
            for (int i = 1; i < 18; ++i)
                layout << QStringLiteral("%1N%2/").arg(path).arg(i, 2, 10, QLatin1Char('0'));
            path += QStringLiteral("N00/");
        }
        layout << path + QStringLiteral("bottom.txt:1");
    } else {
        for (int i = 0; i < 300; ++i)
            layout << QStringLiteral("%1F%2/x.txt:1").arg(below).arg(i, 3, 10, QLatin1Char('0'));
    }
    const QString tree = Path(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree, layout));
    const QString iso = Path(QStringLiteral("fan.iso"));
    const QString made = MakeIso(tree, iso, QStringLiteral("FAN"), {"--norock"});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QByteArray image = ReadAll(iso);
    IsoRecord folder = IsoRoot(image);
    if (fanOut == FanOut::IntoFoldersOwnRecords) {
        const QList<IsoRecord> root = IsoRecords(image, folder);
        const auto s = std::find_if(root.begin(), root.end(), [](const IsoRecord& r) { return r.name == "S"; });
        QVERIFY(s != root.end());
        folder = *s;
    }
    const auto folderRecordsOf = [&image](const IsoRecord& folder) {
        const QList<IsoRecord> records = IsoRecords(image, folder);
        return qsizetype(std::count_if(records.begin(), records.end(), [](const IsoRecord& r) { return r.folder; }));
    };
    const qsizetype folderRecords = folderRecordsOf(folder);
    if (fanOut == FanOut::OneNameAtEveryLevel)
        QVERIFY(OneNameAtEveryLevel(image, folder, 6));
    else
        QVERIFY(PointIntoOwnRecords(image, folder));
    QVERIFY(WriteFile(iso, image));
    if (notRead < 0)
        notRead = folderRecordsOf(folder);  // without the records made "."
    QVERIFY(notRead < folderRecords);

    // Walked record by record these take millions of folders and gigabytes; bounded by what
    // the image holds they take a moment and little memory.
    RunOptions limits;
    limits.addressSpaceLimit = 1024LL * 1024 * 1024;
    limits.timeoutMs = 60000;
    const Run add = Cli(db_, {QStringLiteral("add"), iso}, limits);
    QVERIFY2(add.exitCode == 3 && add.out.contains("CD/DVD Successfuly added! \"FAN\""), qPrintable(Describe(add)));
    const QStringList lines = add.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString count = QStringLiteral("velorin-cli: %1 folders could not be read").arg(notRead);
    QVERIFY2(lines.size() == notRead + 1 && lines.last().startsWith(count),
             qPrintable(QStringLiteral("%1 lines for %2: %3").arg(lines.size()).arg(notRead).arg(lines.last())));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(lines[i].contains(said), qPrintable(lines[i]));
    const QStringList rows = Rows(db_, QStringLiteral("FAN"));
    for (const QString& row : intact)
        QVERIFY2(rows.contains(row), qPrintable(rows.mid(0, 50).join(QLatin1Char('\n'))));
    // No more rows than the records the image holds.
    QVERIFY2(rows.size() <= folderRecords + intact.size() + 1, qPrintable(QString::number(rows.size())));
}

void tst_BadSources::fileOver4GiB_data()
{
    FolderAndImage();
}

void tst_BadSources::fileOver4GiB()
{
    QFETCH(bool, image);
    const QString tree = Path(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree));
    Catalogued expected;
    const qint64 huge = 5LL * 1024 * 1024 * 1024 + 7;
    QVERIFY(WriteSparse(tree + QStringLiteral("/big/huge.bin"), huge));
    QVERIFY(WriteSized(tree + QStringLiteral("/big/small.txt"), 3));
    expected.rows = QStringList{QStringLiteral("big|Directory|L|0|%1").arg(huge + 3),
                                QStringLiteral("huge.bin|File|L\\big|0|%1").arg(huge), "small.txt|File|L\\big|0|3"};
    expected.lsPath = QStringLiteral("L\\big");
    expected.lsNames = QStringList{"huge.bin", "small.txt"};
    expected.reportLine = QStringLiteral("         Size: %1\r\n").arg(huge).toUtf8();
    AddAndCheck(tree, image, expected, 1024 * 1024);
}

void tst_BadSources::FolderAndImage()
{
    QTest::addColumn<bool>("image");  // added as an ISO image made of the tree, or as the folder
    QTest::newRow("folder") << false;
    QTest::newRow("image") << true;
}

void tst_BadSources::AddAndCheck(const QString& tree, bool image, const Catalogued& expected, qint64 imageHead)
{
    QStringList source;
    if (image) {
        const QString iso = Path(QStringLiteral("tree.iso"));
        // Folder records come before file data: the head of the image holds them all, so a
        // disc with a 5 GiB file needs no 5 GiB image.
        const QString made = MakeIso(tree, iso, QStringLiteral("L"), {"-R", "-iso-level", "3"}, imageHead);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        source = QStringList{iso};
    } else {
        source = QStringList{tree, QStringLiteral("--label"), QStringLiteral("L")};
    }

    const Run add = Cli(db_, QStringList{QStringLiteral("add")} + source);
    QVERIFY2(add.exitCode == 0 && add.err.isEmpty(), qPrintable(Describe(add)));
    QCOMPARE(Rows(db_, QStringLiteral("L")), expected.rows);

    const Run ls = Cli(db_, {QStringLiteral("ls"), expected.lsPath, QStringLiteral("--json")});
    QVERIFY2(ls.exitCode == 0, qPrintable(Describe(ls)));
    QCOMPARE(JsonNames(ls.out), expected.lsNames);

    const QString report = Path(QStringLiteral("report.txt"));
    const Run exported = Cli(db_, {QStringLiteral("export"), QStringLiteral("L"), report});
    QVERIFY2(exported.exitCode == 0, qPrintable(Describe(exported)));
    const QByteArray text = ReadAll(report);
    QCOMPARE(ReportRecords(text), expected.rows.size());
    QVERIFY2(text.contains(expected.reportLine), expected.reportLine.constData());
}


QTEST_GUILESS_MAIN(tst_BadSources)
#include "tst_BadSources.moc"
