// Files that are the same, found by the store: by name and size, by checksum, on one disc or
// all, above a size; members of archives are no files of a disc and are left out.

#include "CatalogPeek.h"
#include "DiscRows.h"
#include "catalog/sqlite/SqliteCatalogStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace velorin;
using namespace velorin::testing;

namespace {

const QByteArray kSame(16, '\x11');
const QByteArray kText(16, '\x22');
const QByteArray kOther(16, '\x33');

// Takes the entry by value, so a FileRow(...) temporary can be given its checksum inline and
// passed straight to insert.
CatalogEntry Summed(CatalogEntry entry, const QByteArray& checksum)
{
    entry.Checksum = checksum;
    return entry;
}

// Each group as "wasted: path, path, ...".
QStringList Groups(CatalogStore& store, const DuplicateQuery& query, int stopAfter = 0)
{
    QStringList groups;
    // The callback returns whether the listing should go on. With stopAfter 0 it always says yes;
    // with stopAfter 1 it returns false once the first group is in. Paths are built as Parent, a
    // backslash and Name, the form the expected rows use.
    auto found = store.FindDuplicates(query, [&](const DuplicateGroup& group) {
        QStringList paths;
        for (const CatalogEntry& file : group.files)
            paths << file.Parent + '\\' + file.Name;
        groups << QStringLiteral("%1: %2").arg(group.Wasted()).arg(paths.join(QStringLiteral(", ")));
        return stopAfter == 0 || groups.size() < stopAfter;
    });
    // A failed query becomes a single "error: ..." line, so a comparison shows the store's message
    // rather than an empty list.
    if (!found.ok())
        return {QStringLiteral("error: ") + found.error()};
    return groups;
}

}  // namespace

// Each test writes the same two discs into a new catalogue and reads the duplicate groups back
// through Groups.
class tst_Duplicates : public QObject {
    Q_OBJECT

private slots:
    void init();
    void groupsLargestWasteFirst_data();
    void groupsLargestWasteFirst();
    void aGroupThatAsksToStopEndsTheListing();
    void olderCatalogueHasNoChecksumsButNamesAndSizes();

private:
    // Disc A: x.bin twice and z.bin, all of one checksum, y.txt, big.iso, and an archive whose
    // members repeat x.bin and y.txt; disc B: big.iso, y.txt and an x.bin of other bytes.
    void WriteDiscs(CatalogStore& store);

    // init replaces tmp_ before every test function and every data row, so each run starts from a
    // file that does not yet exist.
    std::unique_ptr<QTemporaryDir> tmp_;
    QString path_;
};

void tst_Duplicates::init()
{
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    path_ = tmp_->filePath(QStringLiteral("Velorin.db"));
}

void tst_Duplicates::WriteDiscs(CatalogStore& store)
{
    for (const QString label : {QStringLiteral("A"), QStringLiteral("B")}) {
        DiscRecord disc;
        disc.label = label;
        auto scan = store.BeginScan(disc);
        QVERIFY2(scan.ok(), qPrintable(scan.error()));
        ScanTransaction& t = **scan;
        const qint64 root = t.RootId();
        // QVERIFY returns void, so it cannot stop a lambda that must return an id. A failed insert
        // is instead logged and yields 0. The member flag sends rows that lie inside an archive to
        // InsertMember.
        const auto insert = [&](qint64 parent, const CatalogEntry& entry, bool member = false) {
            auto id = member ? t.InsertMember(parent, entry) : t.Insert(parent, entry);
            if (!id.ok())
                qWarning("%s", qPrintable(id.error()));
            return id.ok() ? *id : 0;
        };
        if (label == QLatin1String("A")) {
            // The folder is given 200 bytes, the sum of the two 100-byte files inside it.
            const qint64 sub = insert(root, Dir("A", "A", "sub", 0, 200));
            insert(sub, Summed(FileRow("A", "A\\sub", "x.bin", 100), kSame));
            insert(sub, Summed(FileRow("A", "A\\sub", "z.bin", 100), kSame));
            insert(root, Summed(FileRow("A", "A", "x.bin", 100), kSame));
            insert(root, Summed(FileRow("A", "A", "y.txt", 5), kText));
            // big.iso has no checksum, so it can be grouped by name and size but not by checksum.
            insert(root, FileRow("A", "A", "big.iso", 1000));
            CatalogEntry archive = FileRow("A", "A", "arc.zip", 1000);
            archive.Members = 2;
            const qint64 zip = insert(root, archive);
            // The archive's members repeat x.bin and y.txt with the same checksums as the disc's
            // files, yet no expected group lists them.
            insert(zip, Summed(FileRow("", "", "x.bin", 100), kSame), true);
            const qint64 in = insert(zip, Dir("", "", "in", 0, 5), true);
            insert(in, Summed(FileRow("", "", "y.txt", 5), kText), true);
            // The total adds sub (200), x.bin (100), y.txt (5), big.iso and arc.zip (1000 each).
            // Sizes of members and of the files inside sub are not added again.
            QVERIFY(t.Commit(1, 200 + 100 + 5 + 1000 + 1000).ok());
        } else {
            insert(root, FileRow("B", "B", "big.iso", 1000));
            insert(root, Summed(FileRow("B", "B", "y.txt", 5), kText));
            insert(root, Summed(FileRow("B", "B", "x.bin", 100), kOther));
            // 1000 + 5 + 100 for disc B's three files.
            QVERIFY(t.Commit(0, 1105).ok());
        }
    }
}

void tst_Duplicates::groupsLargestWasteFirst_data()
{
    QTest::addColumn<bool>("byChecksum");
    QTest::addColumn<QString>("disc");  // null: every disc
    QTest::addColumn<qint64>("minSize");
    QTest::addColumn<QStringList>("groups");

    // Waste is size times copies less one. Three 100-byte x.bin rows waste 200, and two copies of
    // big.iso waste 1000. B\x.bin is included even though its checksum differs. z.bin has no
    // namesake, so it appears in no group.
    QTest::newRow("name and size") << false << QString() << qint64(0)
                                   << QStringList{"1000: A\\big.iso, B\\big.iso",
                                                  "200: A\\x.bin, A\\sub\\x.bin, B\\x.bin",
                                                  "5: A\\y.txt, B\\y.txt"};
    // The three kSame files make one group although z.bin has another name. B\x.bin drops out, and
    // big.iso has no checksum to match on.
    QTest::newRow("checksum") << true << QString() << qint64(0)
                              << QStringList{"200: A\\x.bin, A\\sub\\x.bin, A\\sub\\z.bin", "5: A\\y.txt, B\\y.txt"};
    // On disc A alone only the two x.bin rows pair up. The twins of y.txt and big.iso are on disc
    // B.
    QTest::newRow("name and size, one disc") << false << "A" << qint64(0)
                                             << QStringList{"100: A\\x.bin, A\\sub\\x.bin"};
    QTest::newRow("checksum, one disc") << true << "B" << qint64(0) << QStringList();
    QTest::newRow("name and size, at least 6 bytes")
        << false << QString() << qint64(6)
        << QStringList{"1000: A\\big.iso, B\\big.iso", "200: A\\x.bin, A\\sub\\x.bin, B\\x.bin"};
    // No group is found although the x.bin group wastes 200, so minSize is compared with each
    // file's size of 100, not with the waste.
    QTest::newRow("checksum, at least 101 bytes") << true << QString() << qint64(101) << QStringList();
    // An unknown label yields an empty list, not an error line.
    QTest::newRow("no such disc") << false << "C" << qint64(0) << QStringList();
}

void tst_Duplicates::groupsLargestWasteFirst()
{
    QFETCH(bool, byChecksum);
    QFETCH(QString, disc);
    QFETCH(qint64, minSize);
    QFETCH(QStringList, groups);
    SqliteCatalogStore store(path_);
    WriteDiscs(store);
    DuplicateQuery query;
    query.rule = byChecksum ? DuplicateQuery::Rule::kChecksum : DuplicateQuery::Rule::kNameSize;
    query.disc = disc;
    query.minSize = minSize;
    QCOMPARE(Groups(store, query), groups);
    // Asked again on the same connection, the answer is the same: nothing of the last is left.
    QCOMPARE(Groups(store, query), groups);
}

void tst_Duplicates::aGroupThatAsksToStopEndsTheListing()
{
    SqliteCatalogStore store(path_);
    WriteDiscs(store);
    // One group comes back, so returning false stopped the listing before a second group was
    // added. The default query's three groups match the count of the "name and size" row.
    QCOMPARE(Groups(store, DuplicateQuery(), 1), QStringList{"1000: A\\big.iso, B\\big.iso"});
    // The listing after it starts afresh.
    QCOMPARE(Groups(store, DuplicateQuery()).size(), 3);
}

void tst_Duplicates::olderCatalogueHasNoChecksumsButNamesAndSizes()
{
    {
        // The store is closed at the end of the block, before MakeOlderVersion rewrites the file.
        SqliteCatalogStore store(path_);
        WriteDiscs(store);
    }
    QVERIFY(MakeOlderVersion(path_, 3));
    SqliteCatalogStore store(path_);
    DuplicateQuery query;
    query.rule = DuplicateQuery::Rule::kChecksum;
    // The kSame rows written before give no groups and no error line once the file is at version
    // 3.
    QCOMPARE(Groups(store, query), QStringList());
    // Members came with version 4: an older file has none, and its x.bin rows are the disc's own.
    QCOMPARE(Groups(store, DuplicateQuery()).size(), 3);
}

QTEST_GUILESS_MAIN(tst_Duplicates)
#include "tst_Duplicates.moc"
