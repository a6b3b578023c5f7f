// The store's main paths on both backends from one table of cases: a SQLite file and a
// database on a PostgreSQL server must give the same listings, reports, searches and refusals;
// and what only a server has: rights of roles, and a server that goes away mid-scan.

#include "CatalogLocations.h"
#include "DiscRows.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velorin;
using namespace velorin::testing;

namespace {

// Only the label is set; every other disc field keeps its default.
DiscRecord Disc(const QString& label)
{
    DiscRecord disc;
    disc.label = label;
    return disc;
}

// Names that trip up careless SQL and ordering: quotes, a backslash shown as "/", tabs and
// new lines (COPY's own separators), case that differs only outside ASCII, sizes past 32 bits.
std::vector<CatalogEntry> Rows()
{
    // The disc "it's" holds 16 rows and "B" and "a" one each. That is why later counts for "it's"
    // are Rows().size() - 2. A row's Parent is the full backslash path of its folder, with the
    // label first.
    return {
        Dir("it's", "it's", "Zeta"),
        Dir("it's", "it's", "alpha"),
        Dir("it's", "it's", "Émile"),
        Dir("it's", "it's", "a b"),
        Dir("it's", "it's\\a b", "x"),
        Dir("it's", "it's\\alpha", "b\\c"),
        FileRow("it's", "it's", "readme.TXT", 5'000'000'000),
        FileRow("it's", "it's", "Readme.txt", 7),
        FileRow("it's", "it's", "tab\there", 1),
        FileRow("it's", "it's", "line\nbreak", 2),
        FileRow("it's", "it's", "back\\slash", 3),
        FileRow("it's", "it's\\alpha", "Ärger.txt", 4),
        FileRow("it's", "it's\\alpha", "ärger.txt", 5),
        FileRow("it's", "it's\\a b", "quote\"d 'name'", 6),
        FileRow("it's", "it's\\a b\\x", "deep %_ file", 8),
        FileRow("it's", "it's\\alpha\\b\\c", "under slash", 9),
        FileRow("B", "B", "readme", 10),
        FileRow("a", "a", "README", 11),
    };
}

// Everything a reader sees of the catalogue, as text: discs, each disc's report rows, and
// the listings of its folders.
QStringList Everything(CatalogStore& store)
{
    // Each disc gives a "disc" line, a "count" line (-1 when counting fails) and a "row" line per
    // entry. A folder also gives an "ls" line of its children joined by "/". Comparing two such
    // lists compares order as well as content.
    QStringList seen;
    auto discs = store.ListDiscRoots();
    if (!discs.ok())
        return {QStringLiteral("error: ") + discs.error()};
    for (const CatalogStore::DiscRoot& disc : *discs) {
        seen << QStringLiteral("disc %1 %2 %3").arg(disc.label).arg(disc.entries).arg(disc.bytes);
        auto count = store.CountVolumeEntries(disc.label);
        seen << QStringLiteral("count %1").arg(count.ok() ? *count : -1);
        auto listed = store.ListVolumeEntries(disc.label, [&](const CatalogEntry& e) {
            seen << QStringLiteral("row %1|%2|%3|%4|%5|%6").arg(e.Volume, e.Parent, e.Name, e.Type)
                        .arg(e.Children).arg(e.Velicina);
            if (e.IsDirectory()) {
                // A folder's own path is its Parent, a backslash and its Name. For example, Parent
                // "it's" and Name "a b" give "it's\a b", the Parent of that folder's children.
                auto children = store.ListChildren(e.Parent + QLatin1Char('\\') + e.Name);
                QStringList names;
                // A failed child listing gives an empty "ls" line rather than stopping, so the
                // difference shows up when the lists are compared.
                for (const CatalogEntry& child : children.ok() ? *children : std::vector<CatalogEntry>())
                    names << child.Name;
                seen << QStringLiteral("ls %1").arg(names.join(QLatin1Char('/')));
            }
        });
        if (!listed.ok())
            seen << QStringLiteral("error: ") + listed.error();
    }
    return seen;
}

// Hit paths come back in the store's order, followed by "(more)" when the store reports hits
// beyond those returned.
QStringList Found(CatalogStore& store, const QString& pattern, int limit = 0)
{
    SearchQuery query(pattern);
    query.limit = limit;
    auto found = store.Find(query);
    if (!found.ok())
        return {QStringLiteral("error: ") + found.error()};
    QStringList paths;
    for (const SearchHit& hit : found->hits)
        paths << hit.Path();
    if (found->more)
        paths << QStringLiteral("(more)");
    return paths;
}

}  // namespace

// Each *_data slot fills, through AddBackendRows, the Backend column that its test fetches, so
// each case runs once per backend.
class tst_StoreBackends : public QObject {
    Q_OBJECT
private slots:
    void bothBackendsShowTheSameCatalogue();
    void scanCommitsAsAWholeOrNotAtAll_data() { AddBackendRows(); }
    void scanCommitsAsAWholeOrNotAtAll();
    void secondDiscOfALabelIsRefused_data() { AddBackendRows(); }
    void secondDiscOfALabelIsRefused();
    void discChangesAreOneStepEach_data() { AddBackendRows(); }
    void discChangesAreOneStepEach();
    void compatibilityViewGivesTheSameRows_data() { AddBackendRows(); }
    void compatibilityViewGivesTheSameRows();
    void unreadableCountsFoldersAndFiles_data() { AddBackendRows(); }
    void unreadableCountsFoldersAndFiles();
    void fillIsOneTransaction_data() { AddBackendRows(); }
    void fillIsOneTransaction();
    void readingRoleBrowsesAndCannotWrite();
    void serverStoppedDuringAnAddKeepsNothing();
    void unreachableServerIsOneClearLine_data();
    void unreachableServerIsOneClearLine();

private:
    // A single temporary directory serves every case; NewCatalogue makes each new catalogue under
    // it.
    QTemporaryDir dir_;
};

void tst_StoreBackends::bothBackendsShowTheSameCatalogue()
{
    // An empty server location means no PostgreSQL server is at hand; the case then returns early
    // and counts as passed.
    const QString file = NewCatalogue(Backend::kSqlite, dir_.path());
    const QString server = NewCatalogue(Backend::kPostgres, dir_.path());
    if (server.isEmpty())
        return;
    auto sqlite = CatalogStoreAt(file);
    auto postgres = CatalogStoreAt(server);
    WriteAsScanned(*sqlite, Rows());
    WriteAsScanned(*postgres, Rows());

    const QStringList fromFile = Everything(*sqlite);
    // The listing must be longer than the rows themselves and free of error lines before it can
    // serve as the expected result for the server.
    QVERIFY(fromFile.size() > Rows().size());
    QVERIFY2(!fromFile.join(QLatin1Char('\n')).contains(QLatin1String("error")), qPrintable(fromFile.join('\n')));
    QCOMPARE(Everything(*postgres), fromFile);

    // The same hits in the same order, and the same first ones under a limit.
    const QStringList patterns{"readme", "ÄRGER", "*.txt", "'", "%_", "\"d", "b", "e?d*", "slash", "tab\there", "nothing"};
    for (const QString& pattern : patterns) {
        const QStringList found = Found(*sqlite, pattern);
        QCOMPARE(Found(*postgres, pattern), found);
        QCOMPARE(Found(*postgres, pattern, 2), Found(*sqlite, pattern, 2));
    }
    // "readme" matches regardless of case and also matches longer names such as "readme.TXT".
    // Capitals sort first: "B" before "a", and "Readme.txt" before "readme.TXT".
    QCOMPARE(Found(*postgres, QStringLiteral("readme")),
             (QStringList{"B\\readme", "a\\README", "it's\\Readme.txt", "it's\\readme.TXT"}));

    // Folders found by path, a label with a quote and a name with a backslash included.
    for (const QString& path : {QStringLiteral("it's\\alpha"), QStringLiteral("it's\\a b\\x"), QStringLiteral("it's")}) {
        // FindFolder gives an optional inside a result, and ListFolder takes the found folder. The
        // listing sizes must agree for a label with a quote and for a name holding a space.
        auto inFile = sqlite->FindFolder(path);
        auto onServer = postgres->FindFolder(path);
        QVERIFY(inFile.ok() && onServer.ok());
        QVERIFY2(onServer->has_value(), qPrintable(path));
        QCOMPARE(postgres->ListFolder(**onServer)->size(), sqlite->ListFolder(**inFile)->size());
    }
    // A folder that does not exist is an ok result with no value, not an error.
    QVERIFY(!postgres->FindFolder(QStringLiteral("it's\\nothing")).value().has_value());
}

// The writing store and the reader are separate objects on one location, so the reader sees only
// what has been committed.
void tst_StoreBackends::scanCommitsAsAWholeOrNotAtAll()
{
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    auto store = CatalogStoreAt(location);
    auto reader = CatalogStoreAt(location);
    {
        auto scan = store->BeginScan(Disc(QStringLiteral("HALF")));
        QVERIFY2(scan.ok(), qPrintable(scan.error()));
        // Insert returns the new row's id, which becomes the parent of the rows inserted under it.
        // RootId is the disc's own root.
        const qint64 folder = (*scan)->Insert((*scan)->RootId(), Dir("HALF", "HALF", "f")).value();
        QVERIFY((*scan)->Insert(folder, FileRow("HALF", "HALF\\f", "one", 1)).ok());
        // Another reader sees nothing of it before the commit.
        QVERIFY(reader->ListVolumes().value().isEmpty());
    }  // dropped: rolled back
    // Leaving the block destroys the uncommitted scan, and after it neither store sees the disc.
    QVERIFY(reader->ListVolumes().value().isEmpty());
    QVERIFY(store->ListVolumes().value().isEmpty());

    auto scan = store->BeginScan(Disc(QStringLiteral("WHOLE")));
    QVERIFY2(scan.ok(), qPrintable(scan.error()));
    const qint64 folder = (*scan)->Insert((*scan)->RootId(), Dir("WHOLE", "WHOLE", "f")).value();
    QVERIFY((*scan)->MarkUnreadable(folder, QStringLiteral("no right")).ok());
    QVERIFY((*scan)->Insert((*scan)->RootId(), FileRow("WHOLE", "WHOLE", "two", 2)).ok());
    QVERIFY(reader->ListVolumes().value().isEmpty());
    QVERIFY((*scan)->Commit(1, 2).ok());
    QCOMPARE(reader->ListVolumes().value(), QStringList{"WHOLE"});
    auto disc = reader->FindDisc(QStringLiteral("WHOLE"));
    QVERIFY(disc.ok() && disc->has_value());
    // The counts trace this scan alone. Entries are 2: folder f and file two. Bytes are 2, from
    // file two. Unreadable is 1, from the folder marked "no right".
    QCOMPARE((*disc)->entries, qint64(2));
    QCOMPARE((*disc)->bytes, qint64(2));
    QCOMPARE((*disc)->unreadable, qint64(1));
    auto root = reader->ListChildren(QStringLiteral("WHOLE"));
    QVERIFY(root.ok());
    QCOMPARE(root->size(), size_t(2));
    // The root lists the marked folder f first, ahead of file two, and carries the reason given to
    // MarkUnreadable.
    QCOMPARE(root->front().Problem, QStringLiteral("no right"));
    auto findings = reader->CheckIntegrity();
    QVERIFY2(findings.ok(), qPrintable(findings.error()));
    QVERIFY2(findings->empty(), qPrintable(findings->empty() ? QString() : findings->front().text));
}

void tst_StoreBackends::secondDiscOfALabelIsRefused()
{
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    // A second store object on the same location sees the committed disc. The refusal therefore
    // comes from what is stored, not from state held by the writing object.
    auto first = CatalogStoreAt(location);
    auto second = CatalogStoreAt(location);
    WriteAsScanned(*first, {FileRow("SAME", "SAME", "a", 1)});
    auto again = second->BeginScan(Disc(QStringLiteral("SAME")));
    QVERIFY(!again.ok());
    QCOMPARE(again.kind(), ErrorKind::kDuplicateLabel);
    QCOMPARE(second->ListDiscs().value().size(), size_t(1));
    // The refusal left the store able to write the next disc.
    WriteAsScanned(*second, {FileRow("OTHER", "OTHER", "b", 1)});
    // The refused scan did not block the second store's next disc, and the first store lists both,
    // "OTHER" before "SAME".
    QCOMPARE(first->ListVolumes().value(), (QStringList{"OTHER", "SAME"}));
}

void tst_StoreBackends::discChangesAreOneStepEach()
{
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    auto store = CatalogStoreAt(location);
    WriteAsScanned(*store, Rows());

    // The note holds a single quote, so it has to be passed as a value and not pasted into SQL.
    QVERIFY(store->SetNote(QStringLiteral("it's"), QStringLiteral("shelf 'A'")).ok());
    QVERIFY(store->RenameDisc(QStringLiteral("it's"), QStringLiteral("it is")).ok());
    // Renaming to a label that is taken, or renaming or deleting a disc that does not exist, gives
    // its own error kind. None of these changes the catalogue.
    QCOMPARE(store->RenameDisc(QStringLiteral("it is"), QStringLiteral("a")).kind(), ErrorKind::kDuplicateLabel);
    QCOMPARE(store->RenameDisc(QStringLiteral("none"), QStringLiteral("x")).kind(), ErrorKind::kNoSuchDisc);
    QCOMPARE(store->DeleteDisc(QStringLiteral("none")).kind(), ErrorKind::kNoSuchDisc);
    auto renamed = store->FindDisc(QStringLiteral("it is"));
    QVERIFY(renamed.ok() && renamed->has_value());
    QCOMPARE((*renamed)->note, QStringLiteral("shelf 'A'"));
    QCOMPARE(store->CountVolumeEntries(QStringLiteral("it is")).value(), qint64(Rows().size() - 2));

    // A rescan replaces the entries, keeps the note; rolled back, it changes nothing.
    {
        // This rescan is dropped without a commit, so the 16 old entries stay.
        auto rescan = store->BeginRescan(QStringLiteral("it is"), Disc(QStringLiteral("it is")));
        QVERIFY2(rescan.ok(), qPrintable(rescan.error()));
    }
    QCOMPARE(store->CountVolumeEntries(QStringLiteral("it is")).value(), qint64(Rows().size() - 2));
    // This rescan changes the label to "new" and replaces the 16 entries with one file. The note
    // set earlier moves with it. The empty search for "ärger" shows the old rows are gone, not
    // merely hidden.
    auto rescan = store->BeginRescan(QStringLiteral("it is"), Disc(QStringLiteral("new")));
    QVERIFY2(rescan.ok(), qPrintable(rescan.error()));
    QVERIFY((*rescan)->Insert((*rescan)->RootId(), FileRow("new", "new", "only", 1)).ok());
    QVERIFY((*rescan)->Commit(0, 1).ok());
    QCOMPARE(store->CountVolumeEntries(QStringLiteral("new")).value(), qint64(1));
    QCOMPARE(store->FindDisc(QStringLiteral("new")).value()->note, QStringLiteral("shelf 'A'"));
    QVERIFY(Found(*store, QStringLiteral("ärger")).isEmpty());

    QVERIFY(store->DeleteDisc(QStringLiteral("new")).ok());
    // After the delete only the one-row discs remain, capital "B" before "a".
    QCOMPARE(store->ListVolumes().value(), (QStringList{"B", "a"}));
    QVERIFY(Found(*store, QStringLiteral("only")).isEmpty());
    // The check runs after the whole chain of renames, rescans and deletes.
    auto findings = store->CheckIntegrity();
    QVERIFY2(findings.ok() && findings->empty(), "the catalogue is not sound after the changes");
}

void tst_StoreBackends::compatibilityViewGivesTheSameRows()
{
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    auto store = CatalogStoreAt(location);
    // The file name holds a quote, and the file lies one folder down, so its Parent is "V\d".
    WriteAsScanned(*store, {Dir("V", "V", "d"), FileRow("V", "V\\d", "f'1", 5), FileRow("V", "V", "g", 6)});
    QProcess query;
    const QString sql = QStringLiteral("SELECT Volume, Name, Type, Parent, Children, Velicina FROM CDDVD");
    // Each backend's own command-line client reads the CDDVD view directly. sqlite3 is given "|"
    // as its separator. psql runs unaligned with tuples only, quiet, and without a startup file,
    // and its default separator is also "|", so both print the same lines.
    if (backend == Backend::kSqlite)
        query.start(QStringLiteral("sqlite3"), {QStringLiteral("-separator"), QStringLiteral("|"), location, sql});
    else
        query.start(QStringLiteral("psql"), {QStringLiteral("-XAtq"), QStringLiteral("-d"), location, QStringLiteral("-c"), sql});
    QVERIFY(query.waitForFinished(30000));
    if (query.error() == QProcess::FailedToStart)
        QSKIP("no sqlite3 program here");
    // Type comes out as the words "Directory" and "File", and Parent as the full backslash path.
    QCOMPARE(QString::fromUtf8(query.readAllStandardOutput()).trimmed(),
             QStringLiteral("V|d|Directory|V|0|0\nV|f'1|File|V\\d|0|5\nV|g|File|V|0|6"));
}

// What a disc says could not be read: folders and files whose bytes could not be read, not
// an archive whose listing failed (the medium read fine), as stored and as checked.
void tst_StoreBackends::unreadableCountsFoldersAndFiles()
{
    // Of the four rows, only the folder and the file with a read error count as unreadable, so the
    // total is 2. The archive with zero members keeps its Problem but is not counted. The 35
    // passed to Commit is 10 + 20 + 5, the three files' bytes.
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    auto store = CatalogStoreAt(location);
    auto scan = store->BeginScan(Disc(QStringLiteral("MARKS")));
    QVERIFY2(scan.ok(), qPrintable(scan.error()));
    CatalogEntry folder = Dir("MARKS", "MARKS", "closed");
    folder.Problem = QStringLiteral("Permission denied");
    CatalogEntry file = FileRow("MARKS", "MARKS", "bad block.bin", 10);
    file.Problem = QStringLiteral("at byte 4096: Input/output error");
    CatalogEntry archive = FileRow("MARKS", "MARKS", "broken.zip", 20);
    archive.Members = 0;
    archive.Problem = QStringLiteral("Truncated ZIP file");
    for (const CatalogEntry& entry : {folder, file, archive, FileRow("MARKS", "MARKS", "fine", 5)})
        QVERIFY((*scan)->Insert((*scan)->RootId(), entry).ok());
    QVERIFY((*scan)->Commit(1, 35).ok());
    QCOMPARE(store->FindDisc(QStringLiteral("MARKS")).value()->unreadable, qint64(2));
    auto findings = store->CheckIntegrity();
    QVERIFY2(findings.ok(), qPrintable(findings.error()));
    QVERIFY2(findings->empty(), qPrintable(findings->empty() ? QString() : findings->front().text));
}

// A whole catalogue written at once (a copy): its discs are seen together at its end or not
// at all, only into an empty catalogue, and the store writes discs one by one again after it.
void tst_StoreBackends::fillIsOneTransaction()
{
    // Disc commits inside a fill are held back until the fill commits. The reader sees nothing
    // while the fill is open, and nothing at all if the fill is dropped.
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    auto store = CatalogStoreAt(location);
    auto reader = CatalogStoreAt(location);
    // Each disc gets folder f and a 3-byte file inside it, which is why a disc reports 2 entries.
    // A failed QVERIFY in the lambda returns from the lambda only; the test is still marked
    // failed, but the caller goes on.
    const auto writeDisc = [&store](const QString& label) {
        auto scan = store->BeginScan(Disc(label));
        QVERIFY2(scan.ok(), qPrintable(scan.error()));
        const qint64 folder = (*scan)->Insert((*scan)->RootId(), Dir(label, label, "f", 0, 3)).value();
        QVERIFY((*scan)->Insert(folder, FileRow(label, label + "\\f", "one", 3)).ok());
        auto done = (*scan)->Commit(1, 3);
        QVERIFY2(done.ok(), qPrintable(done.error()));
    };
    {
        auto fill = store->BeginFill();
        QVERIFY2(fill.ok(), qPrintable(fill.error()));
        // The disc's own Commit succeeds, yet dropping the fill afterwards still discards it.
        writeDisc(QStringLiteral("A"));
        QVERIFY(reader->ListVolumes().value().isEmpty());
    }  // dropped after a whole disc: nothing of it is kept
    QVERIFY(reader->ListVolumes().value().isEmpty());
    QVERIFY(store->ListVolumes().value().isEmpty());

    {
        auto fill = store->BeginFill();
        QVERIFY2(fill.ok(), qPrintable(fill.error()));
        writeDisc(QStringLiteral("A"));
        writeDisc(QStringLiteral("B"));
        QVERIFY(reader->ListVolumes().value().isEmpty());
        auto done = (*fill)->Commit();
        QVERIFY2(done.ok(), qPrintable(done.error()));
    }
    QCOMPARE(reader->ListVolumes().value(), (QStringList{"A", "B"}));
    QCOMPARE(reader->FindDisc(QStringLiteral("B")).value()->entries, qint64(2));
    auto findings = reader->CheckIntegrity();
    QVERIFY2(findings.ok(), qPrintable(findings.error()));
    QVERIFY2(findings->empty(), qPrintable(findings->empty() ? QString() : findings->front().text));

    // A fill is only allowed into an empty catalogue. With discs A and B present it is refused as
    // kNotEmpty, and the message names the count.
    auto again = store->BeginFill();
    QVERIFY(!again.ok());
    QCOMPARE(again.kind(), ErrorKind::kNotEmpty);
    QVERIFY2(again.error().contains(QLatin1String("it holds 2 discs already")), qPrintable(again.error()));
    // A disc written on its own is its own transaction again.
    {
        auto scan = store->BeginScan(Disc(QStringLiteral("C")));
        QVERIFY2(scan.ok(), qPrintable(scan.error()));
        // After the fill has committed, a scan commits on its own and the reader sees it at once.
        // The disc is empty here, with nothing inserted.
        QVERIFY((*scan)->Commit(0, 0).ok());
    }
    QCOMPARE(reader->ListVolumes().value(), (QStringList{"A", "B", "C"}));
}

void tst_StoreBackends::readingRoleBrowsesAndCannotWrite()
{
    // This case runs on PostgreSQL only.
    const QString location = NewCatalogue(Backend::kPostgres, dir_.path());
    if (location.isEmpty())
        return;
    WriteAsScanned(*CatalogStoreAt(location), Rows());
    // The database name is the URI path without its leading "/", e.g. "/cat" gives "cat".
    const QString database = QUrl(location).path().mid(1);
    // An empty output is expected from the psql run. The new role may log in and select but has no
    // rights to write.
    QCOMPARE(RunPsql(QStringLiteral("DROP ROLE IF EXISTS velorin_reader; CREATE ROLE velorin_reader LOGIN;"
                                    " GRANT SELECT ON ALL TABLES IN SCHEMA public TO velorin_reader"), database),
             QByteArray());
    auto reader = CatalogStoreAt(PostgresUriOf(database, QStringLiteral("velorin_reader")));
    QVERIFY2(reader->Open().ok(), qPrintable(reader->Open().error()));
    // The store finds the read-only state on Open, from the role's rights, and gives its reason as
    // a fixed sentence.
    QVERIFY(reader->IsReadOnly());
    QCOMPARE(reader->ReadOnlyReason(), QStringLiteral("the catalogue is read-only for this user"));
    QCOMPARE(reader->ListVolumes().value(), (QStringList{"B", "a", "it's"}));
    QCOMPARE(Found(*reader, QStringLiteral("readme")).size(), 4);
    qint64 rows = 0;
    QVERIFY(reader->ListVolumeEntries(QStringLiteral("it's"), [&](const CatalogEntry&) { ++rows; }).ok());
    // Listing the entries of "it's" through the reading role gives all 16 rows.
    QCOMPARE(rows, qint64(Rows().size() - 2));

    // Every write is tried before any is checked, so a refusal that changed something would show
    // in the comparisons below.
    const Result<void> writes[] = {
        reader->RenameDisc(QStringLiteral("a"), QStringLiteral("z")),
        reader->SetNote(QStringLiteral("a"), QStringLiteral("n")),
        reader->DeleteDisc(QStringLiteral("a")),
    };
    auto scan = reader->BeginScan(Disc(QStringLiteral("new")));
    QVERIFY(!scan.ok());
    QVERIFY2(scan.error().contains(QLatin1String("read-only for this user")), qPrintable(scan.error()));
    for (const Result<void>& write : writes) {
        QVERIFY(!write.ok());
        QVERIFY2(write.error().contains(QLatin1String("read-only for this user")), qPrintable(write.error()));
    }
    auto writer = CatalogStoreAt(location);
    QCOMPARE(Everything(*writer), Everything(*reader));
    QCOMPARE(writer->ListVolumes().value(), (QStringList{"B", "a", "it's"}));
    // The empty note and the unchanged list of discs show that none of the refused writes reached
    // the database.
    QCOMPARE(writer->FindDisc(QStringLiteral("a")).value()->note, QString());
}

void tst_StoreBackends::serverStoppedDuringAnAddKeepsNothing()
{
    if (PostgresClusterState().isEmpty())
        QSKIP("no PostgreSQL cluster for this run (run the test through ctest)");
    // The server is stopped here, so it is one of this case's own.
    PrivateCluster cluster(dir_.path());
    QVERIFY(cluster.started());
    const QString location = cluster.NewDatabase(QStringLiteral("cut"));
    QVERIFY(!location.isEmpty());
    const auto control = [&](const char* action) { return cluster.Control(action); };
    auto store = CatalogStoreAt(location);
    auto scan = store->BeginScan(Disc(QStringLiteral("CUT")));
    QVERIFY2(scan.ok(), qPrintable(scan.error()));
    // Enough rows that some have gone to the server before it stops.
    const qint64 folder = (*scan)->Insert((*scan)->RootId(), Dir("CUT", "CUT", "many")).value();
    // The 100000 rows are enough that some have already reached the server when it is killed.
    for (int i = 0; i < 100000; ++i)
        QVERIFY((*scan)->Insert(folder, FileRow("CUT", "CUT\\many", QStringLiteral("file number %1 of many").arg(i), i)).ok());
    QVERIFY(control("kill"));
    auto committed = (*scan)->Commit(1, 0);
    // The scan object is destroyed before the restart, so nothing of it is left waiting when the
    // server returns.
    scan->reset();
    QVERIFY(control("restart"));
    QVERIFY(!committed.ok());
    QVERIFY2(committed.error().startsWith(QLatin1String("Cannot write to the catalogue \"postgresql://")),
             qPrintable(committed.error()));
    QVERIFY(!committed.error().contains(QLatin1Char('\n')));

    // Nothing of the disc is kept, and the same store adds it once the server is back.
    auto fresh = CatalogStoreAt(location);
    QVERIFY(fresh->ListVolumes().value().isEmpty());
    QCOMPARE(RunPsqlAt(location, QStringLiteral("SELECT count(*) FROM entries")), QByteArray("0"));
    // The store whose commit failed can still write a whole disc once the server is back.
    WriteAsScanned(*store, {FileRow("CUT", "CUT", "a", 1)});
    QCOMPARE(fresh->ListVolumes().value(), QStringList{"CUT"});
}

void tst_StoreBackends::unreachableServerIsOneClearLine_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("says");
    // The first row points at a socket directory that does not exist, with a two-second connect
    // timeout. Its rows give the error text that must appear in the message.
    QTest::newRow("no server") << "postgresql://nobody@/db?host=/nonexistent&connect_timeout=2"
                               << "No such file or directory";
    // The "missing" rows are placeholders that the test replaces with URIs into the test cluster.
    QTest::newRow("no database") << "missing database" << "does not exist";
    QTest::newRow("no such role") << "missing role" << "does not exist";
}

void tst_StoreBackends::unreachableServerIsOneClearLine()
{
    QFETCH(QString, location);
    QFETCH(QString, says);
    if (location.startsWith(QLatin1String("missing"))) {
        if (PostgresClusterState().isEmpty())
            QSKIP("no PostgreSQL cluster for this run");
        location = location == QLatin1String("missing database")
                       ? PostgresUriOf(QStringLiteral("no_such_database"))
                       : PostgresUriOf(QStringLiteral("postgres"), QStringLiteral("no_such_role"));
    }
    auto store = CatalogStoreAt(location);
    // ListVolumes is called on an unopened store, and the store connects on this first use, so the
    // connect error comes back here.
    auto opened = store->ListVolumes();
    QVERIFY(!opened.ok());
    QVERIFY2(opened.error().startsWith(QLatin1String("Cannot connect to the catalogue \"postgresql://")),
             qPrintable(opened.error()));
    QVERIFY2(opened.error().contains(says), qPrintable(opened.error()));
    QVERIFY(!opened.error().contains(QLatin1Char('\n')));
}

QTEST_GUILESS_MAIN(tst_StoreBackends)
#include "tst_StoreBackends.moc"
