// What the catalogue keeps of an entry beyond its name, kind and size: its date, an archive's
// members below its row, its checksum; and older catalogues, which knew none of these, read as
// they stand and carried over by the first writer.

#include "CatalogLocations.h"
#include "CatalogPeek.h"
#include "DiscRows.h"
#include "catalog/sqlite/SqliteCatalogStore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin;
using namespace velorin::testing;

namespace {

// Times in seconds, in the order k2009 < k2009May < k2012. The search cases below sit exactly on
// these values or just past them.
constexpr qint64 k2009 = 1230768000;      // 2009-01-01 00:00 UTC
constexpr qint64 k2009May = 1241136000;   // 2009-05-01 00:00 UTC
constexpr qint64 k2012 = 1325376000;      // 2012-01-01 00:00 UTC

// std::nullopt marks an unknown date.
CatalogEntry Dated(CatalogEntry entry, std::optional<qint64> modified)
{
    entry.Modified = modified;
    return entry;
}

// Returns an empty array when the file cannot be opened. Comparing two digests shows whether any
// byte of the catalogue changed.
QByteArray Digest(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// The names a search gives, as "path [member]".
QStringList Found(CatalogStore& store, SearchQuery query)
{
    auto found = store.Find(query);
    if (!found.ok())
        return {QStringLiteral("error: ") + found.error()};
    QStringList names;
    for (const SearchHit& hit : found->hits)
        names << hit.Path() + (hit.entry.InArchive ? QStringLiteral(" [member]") : QString());
    return names;
}

}  // namespace

// Each test uses a new catalogue in its own temporary directory. datesAreKeptAndSearched also runs
// once per backend row.
class tst_EntryFacts : public QObject {
    Q_OBJECT

private slots:
    void init();
    void datesAreKeptAndSearched_data() { AddBackendRows(); }
    void datesAreKeptAndSearched();
    void archiveMembersHangBelowTheirFileAndAreNoEntriesOfTheDisc();
    void olderCatalogueIsReadAsItStandsAndCarriedOverByAWriter_data();
    void olderCatalogueIsReadAsItStandsAndCarriedOverByAWriter();

private:
    // Writes disc "DATA": a folder, dated files, an archive with two members (one in a folder
    // of its own) and a damaged archive. Returns the archive's row number.
    qint64 WriteDisc(CatalogStore& store);

    std::unique_ptr<QTemporaryDir> tmp_;
    QString path_;
};

void tst_EntryFacts::init()
{
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    path_ = tmp_->filePath(QStringLiteral("Velorin.db"));
}

// Returns 0 only when BeginScan fails. A failed insert or commit is only logged, and the archive's
// id is still returned.
qint64 tst_EntryFacts::WriteDisc(CatalogStore& store)
{
    DiscRecord disc;
    disc.label = QStringLiteral("DATA");
    auto scan = store.BeginScan(disc);
    if (!scan.ok()) {
        qWarning("%s", qPrintable(scan.error()));
        return 0;
    }
    ScanTransaction& t = **scan;
    const qint64 root = t.RootId();
    const auto insert = [&](qint64 parent, const CatalogEntry& entry, bool member = false) {
        auto id = member ? t.InsertMember(parent, entry) : t.Insert(parent, entry);
        if (!id.ok())
            qWarning("%s", qPrintable(id.error()));
        return id.ok() ? *id : 0;
    };
    // The folder's size, 30 + 1000, covers old letter.txt and letters.zip. The 570 bytes of the
    // members are not counted.
    const qint64 docs = insert(root, Dated(Dir("DATA", "DATA", "docs", 0, 30 + 1000), k2009May));
    insert(docs, Dated(FileRow("DATA", "DATA\\docs", "old letter.txt", 30), k2009 + 3600));
    CatalogEntry archive = Dated(FileRow("DATA", "DATA\\docs", "letters.zip", 1000), k2012);
    // Members is 3 for the folder 2009, letter to anna.txt and readme letter.txt. Only two of them
    // hang directly below the archive.
    archive.Members = 3;
    const qint64 zip = insert(docs, archive);
    const qint64 inner = insert(zip, Dated(Dir("", "", "2009", 0, 500), k2009May), true);
    insert(inner, Dated(FileRow("", "", "letter to anna.txt", 500), k2009May + 60), true);
    // readme letter.txt is the one undated row. Any date bound in a search leaves it out.
    insert(zip, Dated(FileRow("", "", "readme letter.txt", 70), std::nullopt), true);
    // A damaged archive: Members is 0, a Problem text is set, and it has a checksum. Its date is
    // one second after letters.zip's.
    CatalogEntry damaged = Dated(FileRow("DATA", "DATA", "broken letter.7z", 40), k2012 + 1);
    damaged.Members = 0;
    damaged.Problem = QStringLiteral("the archive is damaged");
    damaged.Checksum = QByteArray(16, '\x5a');
    insert(root, damaged);
    // 30 + 1000 + 40 = 1070, the sizes of the disc's own files without the members.
    auto committed = t.Commit(1, 30 + 1000 + 40);
    if (!committed.ok())
        qWarning("%s", qPrintable(committed.error()));
    return zip;
}

void tst_EntryFacts::datesAreKeptAndSearched()
{
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, tmp_->path());
    // Without a usable location for this backend the row ends without failing.
    if (location.isEmpty())
        return;
    auto owned = CatalogStoreAt(location);
    CatalogStore& store = *owned;
    QVERIFY(WriteDisc(store) != 0);

    auto root = store.ListChildren(QStringLiteral("DATA"));
    QVERIFY2(root.ok(), qPrintable(root.error()));
    // docs is listed before broken letter.7z although its name sorts later.
    QCOMPARE(root->size(), size_t(2));
    QCOMPARE(root->at(0).Modified, std::optional<qint64>(k2009May));  // folders have dates too
    QCOMPARE(root->at(1).Modified, std::optional<qint64>(k2012 + 1));
    QCOMPARE(root->at(1).Checksum, QByteArray(16, '\x5a'));
    auto docs = store.ListChildren(QStringLiteral("DATA\\docs"));
    QVERIFY2(docs.ok(), qPrintable(docs.error()));
    QCOMPARE(docs->at(1).Name, QStringLiteral("old letter.txt"));
    QCOMPARE(docs->at(1).Modified, std::optional<qint64>(k2009 + 3600));
    // No checksum was given for this file, so it reads back as an empty array.
    QVERIFY(docs->at(1).Checksum.isEmpty());

    // Bounds: at or after `newer`, before `older`; an unknown date passes none.
    const struct {
        std::optional<qint64> newer;
        std::optional<qint64> older;
        QStringList expected;
    } cases[] = {
        {std::nullopt, std::nullopt,
         {QStringLiteral("DATA\\broken letter.7z"), QStringLiteral("DATA\\docs\\letters.zip"),
          QStringLiteral("DATA\\docs\\letters.zip\\2009\\letter to anna.txt [member]"),
          QStringLiteral("DATA\\docs\\letters.zip\\readme letter.txt [member]"), QStringLiteral("DATA\\docs\\old letter.txt")}},
        {k2009, k2009May,
         {QStringLiteral("DATA\\docs\\old letter.txt")}},
        {k2009May + 60, std::nullopt,
         {QStringLiteral("DATA\\broken letter.7z"), QStringLiteral("DATA\\docs\\letters.zip"),
          QStringLiteral("DATA\\docs\\letters.zip\\2009\\letter to anna.txt [member]")}},
        {std::nullopt, k2009 + 3600, {}},
    };
    for (const auto& c : cases) {
        SearchQuery query(QStringLiteral("letter"));
        query.newer = c.newer;
        query.older = c.older;
        QCOMPARE(Found(store, query), c.expected);
    }
}

void tst_EntryFacts::archiveMembersHangBelowTheirFileAndAreNoEntriesOfTheDisc()
{
    SqliteCatalogStore store(path_);
    const qint64 zip = WriteDisc(store);
    QVERIFY(zip != 0);

    // The disc's own entries: four, without the members; so are the first release's rows.
    auto disc = store.FindDisc(QStringLiteral("DATA"));
    QVERIFY2(disc.ok() && disc->has_value(), "no disc");
    // Four entries: docs, old letter.txt, letters.zip and broken letter.7z. The three members are
    // left out.
    QCOMPARE((*disc)->entries, qint64(4));
    QCOMPARE((*disc)->unreadable, qint64(0));  // a damaged archive is no unreadable folder
    QCOMPARE(Rows(path_, QStringLiteral("DATA")).size(), 4);
    QCOMPARE(store.CountVolumeEntries(QStringLiteral("DATA")).value(), qint64(4));
    QStringList exported;
    QVERIFY(store.ListVolumeEntries(QStringLiteral("DATA"), [&](const CatalogEntry& e) { exported << e.Name; }).ok());
    QCOMPARE(exported.size(), 4);

    // The archive opens like a folder.
    auto docs = store.ListChildren(QStringLiteral("DATA\\docs"));
    QVERIFY2(docs.ok(), qPrintable(docs.error()));
    QCOMPARE(docs->at(0).Name, QStringLiteral("letters.zip"));
    // letters.zip reads as an archive. old letter.txt, with no Members set, does not.
    QVERIFY(docs->at(0).IsArchive());
    QCOMPARE(*docs->at(0).Members, qint64(3));
    QVERIFY(!docs->at(1).IsArchive());
    // ListFolder opens the archive by its row id. The 2009 folder shows the 500 bytes it was
    // given, and letter to anna.txt stays below that folder.
    auto members = store.ListFolder(zip);
    QVERIFY2(members.ok(), qPrintable(members.error()));
    QCOMPARE(members->size(), size_t(2));
    QCOMPARE(members->at(0).Name, QStringLiteral("2009"));
    QCOMPARE(members->at(0).Velicina, qint64(500));
    QCOMPARE(members->at(1).Name, QStringLiteral("readme letter.txt"));
    QCOMPARE(members->at(1).Modified, std::nullopt);

    auto findings = store.CheckIntegrity();
    QVERIFY2(findings.ok(), qPrintable(findings.error()));
    // The catalogue with member rows passes the store's own checks, and the first finding's text
    // is shown if it does not.
    QVERIFY2(findings->empty(), qPrintable(findings->empty() ? QString() : findings->front().text));

    // Members can be left out of a search, and the limit then counts what is left.
    SearchQuery noMembers(QStringLiteral("letter"));
    noMembers.archives = false;
    QCOMPARE(Found(store, noMembers), (QStringList{QStringLiteral("DATA\\broken letter.7z"), QStringLiteral("DATA\\docs\\letters.zip"),
                                                   QStringLiteral("DATA\\docs\\old letter.txt")}));
    noMembers.limit = 1;
    auto limited = store.Find(noMembers);
    QVERIFY(limited.ok());
    QCOMPARE(limited->hits.size(), size_t(1));
    QVERIFY(!limited->hits.front().entry.InArchive);
    // Three non-member hits exist and only one was returned, so more is set.
    QVERIFY(limited->more);

    // Deleting and rescanning the disc take the members with it.
    QVERIFY(store.DeleteDisc(QStringLiteral("DATA")).ok());
    // Every row of the entries table is gone, members included.
    QCOMPARE(Number(path_, QStringLiteral("SELECT count(*) FROM entries")), qint64(0));
    QVERIFY(WriteDisc(store) != 0);
    DiscRecord again;
    again.label = QStringLiteral("DATA");
    auto rescan = store.BeginRescan(QStringLiteral("DATA"), again);
    QVERIFY2(rescan.ok(), qPrintable(rescan.error()));
    // A rescan that commits nothing replaces the disc's rows.
    QVERIFY((*rescan)->Commit(0, 0).ok());
    // One row remains, and a search for "letter" finds nothing.
    QCOMPARE(Number(path_, QStringLiteral("SELECT count(*) FROM entries")), qint64(1));
    QCOMPARE(Found(store, SearchQuery(QStringLiteral("letter"))), QStringList());
}

void tst_EntryFacts::olderCatalogueIsReadAsItStandsAndCarriedOverByAWriter_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 3") << 3;
    QTest::newRow("version 2") << 2;
}

void tst_EntryFacts::olderCatalogueIsReadAsItStandsAndCarriedOverByAWriter()
{
    QFETCH(int, version);
    {
        SqliteCatalogStore store(path_);
        // Disc OLD is written in the current format first and then made older.
        WriteAsScanned(store, {Dir("OLD", "OLD", "a", 0, 5), FileRow("OLD", "OLD\\a", "old.txt", 5)});
    }
    QVERIFY(MakeOlderVersion(path_, version));
    QCOMPARE(Integrity(path_), QStringLiteral("ok"));
    // The digest taken here is compared after the reader has closed.
    const QByteArray before = Digest(path_);
    {
        // A reader sees every row, with unknown dates, and changes nothing.
        SqliteCatalogStore reader(path_);
        auto listed = reader.ListChildren(QStringLiteral("OLD\\a"));
        QVERIFY2(listed.ok(), qPrintable(listed.error()));
        QCOMPARE(listed->size(), size_t(1));
        QCOMPARE(listed->front().Modified, std::nullopt);
        QVERIFY(!listed->front().IsArchive());
        QCOMPARE(Found(reader, SearchQuery(QStringLiteral("old.txt"))), QStringList{QStringLiteral("OLD\\a\\old.txt")});
        SearchQuery dated(QStringLiteral("old.txt"));
        // newer = 0 finds nothing, so rows read from the older file carry no date at all.
        dated.newer = 0;
        QCOMPARE(Found(reader, dated), QStringList());
        auto findings = reader.CheckIntegrity();
        QVERIFY2(findings.ok() && findings->empty(), "the older file is sound as it stands");
        QVERIFY(reader.IsReadOnly());
    }
    // An equal digest shows that opening, listing, searching and checking left the file unchanged.
    QCOMPARE(Digest(path_), before);

    // The first writer carries it over in one step; what it held is still there, undated.
    SqliteCatalogStore writer(path_);
    // Writing disc DATA is what converts the file.
    QVERIFY(WriteDisc(writer) != 0);
    QCOMPARE(Number(path_, QStringLiteral("PRAGMA user_version")), qint64(SqliteCatalogStore::kSchemaVersion));
    QCOMPARE(Found(writer, SearchQuery(QStringLiteral("old.txt"))), QStringList{QStringLiteral("OLD\\a\\old.txt")});
    // After the conversion the new disc's members can be searched, tagged as members.
    QCOMPARE(Found(writer, SearchQuery(QStringLiteral("anna"))),
             QStringList{QStringLiteral("DATA\\docs\\letters.zip\\2009\\letter to anna.txt [member]")});
    auto findings = writer.CheckIntegrity();
    QVERIFY2(findings.ok() && findings->empty(), "the carried-over file is sound");
    // A second store opened on the converted file reads the dates back. The first row is docs,
    // dated k2009May.
    SqliteCatalogStore again(path_);
    auto dated = again.ListChildren(QStringLiteral("DATA"));
    QVERIFY2(dated.ok() && !dated->empty(), "a carried-over file is read as a file of today");
    QCOMPARE(dated->front().Modified, std::optional<qint64>(k2009May));
}

QTEST_GUILESS_MAIN(tst_EntryFacts)
#include "tst_EntryFacts.moc"
