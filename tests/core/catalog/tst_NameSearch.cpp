// Finding names in the catalogue: what matches, the filters, the limit, and the name index
// kept in step with the rows through scans, single inserts, rollbacks and migrations.

#include "CatalogLocations.h"
#include "CatalogPeek.h"
#include "DiscRows.h"
#include "catalog/sqlite/NameSegments.h"
#include "catalog/sqlite/SqliteCatalogStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin;
using namespace velorin::testing;

namespace {

// Two discs written by scans and one by single inserts (whose index comes in many small
// pieces), with names that trip up careless matching.
std::vector<CatalogEntry> ScannedRows()
{
    return {
        Dir("PHOTOS", "PHOTOS", "Trips"),
        FileRow("PHOTOS", "PHOTOS\\Trips", "MÜNCHEN 2024.jpg", 2000),
        FileRow("PHOTOS", "PHOTOS\\Trips", "2019 Holiday.avi", 700'000'000),
        FileRow("PHOTOS", "PHOTOS\\Trips", "holiday.txt", 10),
        FileRow("PHOTOS", "PHOTOS", "IMG_1234.JPG", 3000),
        FileRow("PHOTOS", "PHOTOS", "IMG_12345.JPG", 4000),
        FileRow("PHOTOS", "PHOTOS", "img_1234.jpeg", 5000),
        FileRow("PHOTOS", "PHOTOS", "😀 party 😀.mp3", 6000),
        Dir("PHOTOS", "PHOTOS", "holiday pictures"),
        FileRow("ISOS", "ISOS", "UBUNTU.ISO", 4'700'000'000),
        FileRow("ISOS", "ISOS", "debian.iso.txt", 1),
        FileRow("ISOS", "ISOS", "100%_done.txt", 2),
        FileRow("ISOS", "ISOS", "100x done.txt", 3),
        FileRow("ISOS", "ISOS", "a_b", 4),
        FileRow("ISOS", "ISOS", "axb", 5),
        FileRow("ISOS", "ISOS", "zürich.ISO", 6),
    };
}

// The Ubuntu image sits two folders below the disc's root, in deep\er. hitsCarryTheirFolders
// counts on that chain of three folders.
std::vector<CatalogEntry> InsertedRows()
{
    return {
        FileRow("LOOSE", "LOOSE\\deep\\er", "ubuntu-22.04.iso", 3'000'000'000),
        FileRow("LOOSE", "LOOSE", "Holiday 2019 notes", 7),
    };
}

// A file gets the last disc by single inserts; a server, which has no such writer, by a scan.
void Fill(CatalogStore& store)
{
    // The scanned discs go first on every backend. Only the LOOSE disc is written differently.
    WriteAsScanned(store, ScannedRows());
    // Any store that is not SQLite takes the else branch. That branch lists the folders deep and
    // er itself, ahead of the files inside them. indexAgreesWithEveryRow expects those two folder
    // rows on both backends.
    if (auto* file = dynamic_cast<SqliteCatalogStore*>(&store))
        Insert(*file, InsertedRows());
    else
        WriteAsScanned(store, std::vector<CatalogEntry>{Dir("LOOSE", "LOOSE", "deep"), Dir("LOOSE", "LOOSE\\deep", "er"),
                                                        InsertedRows()[0], InsertedRows()[1]});
}

// Keeps the order of the hits, so comparing against an expected list checks order as well, unless
// the caller sorts both lists first.
QStringList Paths(const SearchResult& result)
{
    QStringList paths;
    for (const SearchHit& hit : result.hits)
        paths << hit.Path();
    return paths;
}

// Every stored name, tried the slow and obvious way: what the index must agree with.
QStringList Obvious(const SearchQuery& query, const std::vector<CatalogEntry>& rows)
{
    // Uses SearchQuery::Matches directly and never touches the store, which makes it the reference
    // the index is checked against. Paths are built as Parent + '\' + Name, the same form
    // SearchHit::Path() is compared in.
    QStringList paths;
    for (const CatalogEntry& row : rows) {
        if (query.Matches(row.Name, row.IsDirectory(), row.Velicina))
            paths << row.Parent + QLatin1Char('\\') + row.Name;
    }
    return paths;
}

}  // namespace

class tst_NameSearch : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function. Each one gets a new numbered database file in the shared
    // temporary folder, so no test sees rows another test wrote.
    void init() { QVERIFY(dir_.isValid()); path_ = dir_.filePath(QStringLiteral("Velorin-%1.db").arg(++n_)); }

    void matches_data();
    void matches();
    // These data functions give the test its backend column, which the test reads with
    // QFETCH(Backend, ...).
    void indexAgreesWithEveryRow_data() { AddBackendRows(); }
    void indexAgreesWithEveryRow();
    void indexAcrossManyDiscsAgreesWithEveryRow();
    void accents_data();
    void accents();
    void limitSaysWhenThereWasMore_data() { AddBackendRows(); }
    void limitSaysWhenThereWasMore();
    void hitsCarryTheirFolders_data() { AddBackendRows(); }
    void hitsCarryTheirFolders();
    void hitsComeInPathOrder_data() { AddBackendRows(); }
    void hitsComeInPathOrder();
    void limitKeepsTheFirstInTheLocalesOrder_data();
    void limitKeepsTheFirstInTheLocalesOrder();
    void stoppedSearchFails_data();
    void stoppedSearchFails();
    void longSearchHandsOverWhatItFoundSoFar();
    void rolledBackScanLeavesNoIndex();
    void versionTwoFileIsReadAsItStandsAndIndexedByAWriter();
    void firstReleaseFileIsIndexedWhenCarriedOver();

private:
    // Holds every database file the tests create and removes them when the test object goes away.
    QTemporaryDir dir_;
    QString path_;
    // Counts calls to init(), so each file name is used once.
    int n_ = 0;
};

void tst_NameSearch::matches_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("disc");      // empty: every disc
    QTest::addColumn<int>("kind");          // SearchQuery::Kind
    QTest::addColumn<qint64>("minSize");
    QTest::addColumn<qint64>("maxSize");
    QTest::addColumn<QStringList>("expected");

    // Kind travels through the data table as an int and is cast back in matches().
    const int any = int(SearchQuery::Kind::kAny);
    // A null string, so matches() leaves oneDisc false and every disc is searched.
    const QString all;
    // The structured bindings are copied into locals because a C++17 lambda cannot capture a
    // structured binding.
    for (const auto& [backendName, backendValue] : Backends()) {
        const QString name = backendName;
        const Backend backend = backendValue;
        // Names each row "backend: what" and already puts the backend in the first column, so each
        // row below supplies only the other six columns.
        const auto row = [&](const char* what) -> QTestData& {
            return QTest::addRow("%s: %s", qPrintable(name), what) << backend;
        };
        // Case is ignored, and the two hits come from different discs, one scanned and one written
        // by single inserts.
        row("substring, any case") << "ubuntu" << all << any << -1ll << -1ll
            << QStringList{"ISOS\\UBUNTU.ISO", "LOOSE\\deep\\er\\ubuntu-22.04.iso"};
        row("non-ASCII folded") << "münchen" << all << any << -1ll << -1ll
            << QStringList{"PHOTOS\\Trips\\MÜNCHEN 2024.jpg"};
        row("upper-case pattern") << "ZÜRICH" << all << any << -1ll << -1ll << QStringList{"ISOS\\zürich.ISO"};
        row("beyond the first plane") << "😀 party" << all << any << -1ll << -1ll
            << QStringList{"PHOTOS\\😀 party 😀.mp3"};
        // "2019 Holiday.avi" and "Holiday 2019 notes" match with the words in either order.
        // "holiday.txt" fails because it has no 2019.
        row("several words, any order") << "holiday 2019" << all << any << -1ll << -1ll
            << QStringList{"LOOSE\\Holiday 2019 notes", "PHOTOS\\Trips\\2019 Holiday.avi"};
        // Both words are shorter than three characters. "axb" fails, which shows '_' is taken
        // literally even on the path that reads every row.
        row("short words scan every row") << "a_ b" << all << any << -1ll << -1ll << QStringList{"ISOS\\a_b"};
        // "100x done.txt" would also match if '%' were a wildcard.
        row("percent is a character") << "100%" << all << any << -1ll << -1ll << QStringList{"ISOS\\100%_done.txt"};
        row("underscore is a character") << "0%_d" << all << any << -1ll << -1ll << QStringList{"ISOS\\100%_done.txt"};
        // The glob must cover the whole name, so "debian.iso.txt" falls out, while ".ISO" still
        // matches because case is folded.
        row("glob over the whole name") << "*.iso" << all << any << -1ll << -1ll
            << QStringList{"ISOS\\UBUNTU.ISO", "ISOS\\zürich.ISO", "LOOSE\\deep\\er\\ubuntu-22.04.iso"};
        // Each '?' is one character. IMG_12345.JPG has one digit too many, and img_1234.jpeg has
        // the wrong extension.
        row("question marks count characters") << "IMG_????.JPG" << all << any << -1ll << -1ll
            << QStringList{"PHOTOS\\IMG_1234.JPG"};
        row("glob with a literal underscore") << "a_?" << all << any << -1ll << -1ll << QStringList{"ISOS\\a_b"};
        // The glob and the plain word must both hold for the same name.
        row("glob and word together") << "*.jpg 2024" << all << any << -1ll << -1ll
            << QStringList{"PHOTOS\\Trips\\MÜNCHEN 2024.jpg"};
        row("no match") << "nowhere" << all << any << -1ll << -1ll << QStringList{};
        row("one disc") << "holiday" << "LOOSE" << any << -1ll << -1ll << QStringList{"LOOSE\\Holiday 2019 notes"};
        // A label no disc has gives no hits rather than an error.
        row("a disc that is not there") << "holiday" << "NONE" << any << -1ll << -1ll << QStringList{};
        // "holiday pictures" is the only folder with the word in its name. The holiday files are
        // left out.
        row("folders only") << "holiday" << all << int(SearchQuery::Kind::kFolders) << -1ll << -1ll
            << QStringList{"PHOTOS\\holiday pictures"};
        // Only the Trips folder's name contains "trips", so files only gives nothing, even though
        // several files sit inside Trips.
        row("files only") << "trips" << all << int(SearchQuery::Kind::kFiles) << -1ll << -1ll << QStringList{};
        // Both ends of the range are inclusive, so 3000 and 4000 bytes are kept. The one-element
        // list is a note that the 3-byte file is out; mid(1) drops it, leaving only the two IMG
        // files.
        row("size range, both ends kept") << "*" << all << any << 3000ll << 4000ll
            << QStringList{"ISOS\\100x done.txt" /* 3 bytes: no */}.mid(1)
               + QStringList{"PHOTOS\\IMG_1234.JPG", "PHOTOS\\IMG_12345.JPG"};
        // ubuntu-22.04.iso, at 3 GB, is under the minimum. UBUNTU.ISO, at 4.7 GB, is the only name
        // with "iso" at or above it.
        row("at least") << "iso" << all << any << 4'000'000'000ll << -1ll << QStringList{"ISOS\\UBUNTU.ISO"};
    }
}

void tst_NameSearch::matches()
{
    QFETCH(Backend, backend);
    QFETCH(QString, pattern);
    QFETCH(QString, disc);
    QFETCH(int, kind);
    QFETCH(qint64, minSize);
    QFETCH(qint64, maxSize);
    QFETCH(QStringList, expected);
    // An empty location ends the row with nothing checked.
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    // The writing store is a temporary that is destroyed at the end of this statement. The search
    // below therefore goes through a second store opened afterwards.
    Fill(*CatalogStoreAt(location));
    auto store = CatalogStoreAt(location);  // a reader of its own, as the command-line tool is
    SearchQuery query(pattern);
    // Only a non-empty disc column limits the search to one disc.
    query.oneDisc = !disc.isEmpty();
    query.disc = disc;
    query.kind = SearchQuery::Kind(kind);
    query.minSize = minSize;
    query.maxSize = maxSize;
    auto found = store->Find(query);
    QVERIFY2(found.ok(), qPrintable(found.error()));
    QCOMPARE(Paths(*found), expected);
    // None of these rows finds more hits than the default limit lets through.
    QVERIFY(!found->more);
}

void tst_NameSearch::indexAgreesWithEveryRow()
{
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    // owned keeps the store alive, and store is the reference Fill and Find work through.
    auto owned = CatalogStoreAt(location);
    CatalogStore& store = *owned;
    Fill(store);
    // Rebuilds exactly what Fill wrote, including the two folders that the server branch writes
    // explicitly.
    std::vector<CatalogEntry> rows = ScannedRows();
    for (const CatalogEntry& row : InsertedRows())
        rows.push_back(row);
    rows.push_back(Dir("LOOSE", "LOOSE", "deep"));
    rows.push_back(Dir("LOOSE", "LOOSE\\deep", "er"));
    // Every piece of three to five characters of every name: each must find exactly the
    // names the slow way finds.
    QSet<QString> pieces;
    // Pieces of three to five characters, upper-cased so case folding is exercised. The set drops
    // repeats; "axb", for example, gives only "AXB".
    for (const CatalogEntry& row : rows) {
        for (int length = 3; length <= 5; ++length) {
            for (int at = 0; at + length <= row.Name.size(); ++at)
                pieces.insert(row.Name.mid(at, length).toUpper());
        }
    }
    // Makes sure the loop below really tries many pieces and cannot pass by having almost nothing
    // to check.
    QVERIFY(pieces.size() > 200);
    for (const QString& piece : std::as_const(pieces)) {
        // A '*' or '?' would turn the piece into a glob over the whole name rather than a
        // substring, which would be a different test.
        if (piece.trimmed() != piece || piece.contains(QLatin1Char(' ')) || piece.contains(QLatin1Char('*'))
            || piece.contains(QLatin1Char('?')))
            continue;  // a piece with a space is two words
        // Slicing works on UTF-16 units, so a piece taken from "😀 party 😀.mp3" can begin or end
        // inside an emoji.
        if (piece.front().isLowSurrogate() || piece.back().isHighSurrogate())
            continue;  // half a character: no one can type it
        SearchQuery query(piece);
        auto found = store.Find(query);
        QVERIFY2(found.ok(), qPrintable(found.error()));
        QStringList got = Paths(*found);
        QStringList want = Obvious(query, rows);
        got.sort();
        want.sort();
        // Both lists are sorted: this test checks which names are found, not their order.
        QVERIFY2(got == want, qPrintable(piece + QStringLiteral(": ") + got.join(',') + " / " + want.join(',')));
    }
}

void tst_NameSearch::indexAcrossManyDiscsAgreesWithEveryRow()
{
    // Many small discs, so that the index's segments are merged again and again; then discs
    // deleted (leaving numbers of gone discs in merged lists), rescanned, and the newest disc
    // deleted and another added, which SQLite gives the same numbers.
    SqliteCatalogStore store(path_);
    const std::vector<CatalogEntry> pool = ScannedRows();
    std::map<int, std::vector<CatalogEntry>> live;
    // Each disc gets a Trips folder and six files taken from the pool at (names*7 + i) mod 16. For
    // names = 0 that gives Trips0, MÜNCHEN 2024.jpg, 2019 Holiday.avi, holiday.txt, IMG_1234.JPG
    // and IMG_12345.JPG. The first file carries the number in its name, and pool folders are
    // written as files.
    const auto discRows = [&](int n, int names) {
        const QString label = QStringLiteral("D%1").arg(n);
        std::vector<CatalogEntry> rows{Dir(label, label, QStringLiteral("Trips"))};
        for (int i = 0; i < 6; ++i) {
            const CatalogEntry& from = pool[size_t((names * 7 + i) % pool.size())];
            // Files with an odd i go at the disc's root, and files with an even i go in Trips.
            rows.push_back(FileRow(label, i % 2 ? label : label + QStringLiteral("\\Trips"),
                                   i == 0 ? from.Name + QString::number(names) : from.Name, from.Velicina));
        }
        return rows;
    };
    // However many discs, a search reads at most kFanIn - 1 lists per trigram for each tier.
    const auto fewSegments = [&] {
        // segments > 0 also checks that an index was written at all.
        const qint64 segments = Number(path_, QStringLiteral("SELECT count(*) FROM name_segments"));
        const qint64 entries = Number(path_, QStringLiteral("SELECT count(*) FROM entries"));
        return segments > 0 && segments <= (NameSegments::kFanIn - 1) * (NameSegments::TierOf(entries) + 1);
    };
    constexpr int kDiscs = 120;
    // The bound is checked after every scan, not only at the end.
    for (int n = 0; n < kDiscs; ++n) {
        live[n] = discRows(n, n);
        WriteAsScanned(store, live[n]);
        QVERIFY(fewSegments());
    }
    // Deletes discs 0, 3, 6 and so on up to 117, which is 40 discs.
    for (int n = 0; n < kDiscs; n += 3) {
        QVERIFY(store.DeleteDisc(QStringLiteral("D%1").arg(n)).ok());
        live.erase(n);
    }
    // Rewrites discs 1, 11, 16 and so on with the names of n + 3. Discs such as 6 and 21 were
    // already deleted and are skipped.
    for (int n = 1; n < kDiscs; n += 5) {
        if (!live.count(n))
            continue;
        live[n] = discRows(n, n + 3);
        WriteAsScanned(store, live[n], true);
    }
    // Discs added until one is merged with others as it comes, then that one deleted: its
    // numbers stay in the merged lists, and the next disc gets them again.
    const auto rootOf = [&](int n) {
        auto disc = store.FindDisc(QStringLiteral("D%1").arg(n));
        return disc.ok() && disc->has_value() ? (*disc)->root : -1;
    };
    // A disc's segment holds more than one row in name_parts only once it has been merged with
    // other discs.
    const auto sharesSegment = [&](int n) {
        return Number(path_, QStringLiteral("SELECT count(*) FROM name_parts WHERE segment ="
                                            " (SELECT segment FROM name_parts WHERE root = %1)").arg(rootOf(n))) > 1;
    };
    int newest = kDiscs;
    // At most kFanIn more discs are added; the loop stops at the first one that has been merged.
    for (; newest < kDiscs + NameSegments::kFanIn; ++newest) {
        live[newest] = discRows(newest, newest);
        WriteAsScanned(store, live[newest]);
        if (sharesSegment(newest))
            break;
    }
    // Fails if even kFanIn new discs never caused a merge.
    QVERIFY(sharesSegment(newest));
    const qint64 freed = rootOf(newest);
    QVERIFY(store.DeleteDisc(QStringLiteral("D%1").arg(newest)).ok());
    live.erase(newest);
    // The disc's name numbers come from the deleted disc's names, so the numbers it reuses point
    // at the same names as before.
    live[newest + 1] = discRows(newest + 1, newest);  // the same names under the numbers just freed
    WriteAsScanned(store, live[newest + 1]);
    // The new disc takes over the deleted disc's numbers. Old entries in the merged lists now
    // point at live rows, and the checks below must still give exactly the right hits.
    QCOMPARE(rootOf(newest + 1), freed);
    QCOMPARE(NameIndexStrays(path_), 0);
    QVERIFY(fewSegments());

    // Built only from discs still live, each with the rows it was last written with; the map keeps
    // them in disc order.
    std::vector<CatalogEntry> rows;
    for (const auto& [n, discRows] : live)
        rows.insert(rows.end(), discRows.begin(), discRows.end());
    // A separate store, so the results do not depend on anything the writer holds in memory.
    SqliteCatalogStore reader(path_);
    // The patterns from matches, plus the newest number, which names the disc that reused the
    // freed numbers.
    const QStringList patterns{"ubuntu", "münchen", "ZÜRICH", "😀 party", "holiday 2019", "a_ b", "100%", "0%_d",
                               "*.iso", "IMG_????.JPG", "a_?", "*.jpg 2024", "nowhere", "holiday", "trips", "iso",
                               "img_1234", QStringLiteral("%1").arg(newest), "txt", "*"};
    for (const QString& pattern : patterns) {
        SearchQuery query(pattern);
        // 0 means no limit, so every hit is compared.
        query.limit = 0;
        auto found = reader.Find(query);
        QVERIFY2(found.ok(), qPrintable(found.error()));
        QStringList got = Paths(*found);
        QStringList want = Obvious(query, rows);
        got.sort();
        want.sort();
        // Apart from "nowhere", every pattern must find something the slow way, so the two sides
        // cannot agree just by both being empty.
        QVERIFY2(!want.isEmpty() || pattern == QStringLiteral("nowhere"), qPrintable(pattern));
        QVERIFY2(got == want, qPrintable(pattern + QStringLiteral(": ") + got.join(',') + " / " + want.join(',')));
    }
}

void tst_NameSearch::accents_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QStringList>("expected");  // names, in any order

    // The u followed by a combining diaeresis, where the other Zürich uses the single precomposed
    // ü.
    const QString nfd = QStringLiteral("Zu\u0308rich (decomposed).txt");
    QTest::newRow("plain finds accented") << "apfel" << false << QStringList{"Äpfel.txt", "apfelmus"};
    QTest::newRow("upper case with accent") << "ÄPFEL" << false << QStringList{"Äpfel.txt", "apfelmus"};
    QTest::newRow("exact: plain finds plain") << "apfel" << true << QStringList{"apfelmus"};
    QTest::newRow("exact: accented finds accented") << "äpfel" << true << QStringList{"Äpfel.txt"};
    QTest::newRow("acute, capital") << "eclair" << false << QStringList{"Éclair.jpg", "eclairs"};
    QTest::newRow("accented pattern finds plain") << "éclair" << false << QStringList{"Éclair.jpg", "eclairs"};
    QTest::newRow("decomposed name") << "zurich" << false << QStringList{"Zürich.ISO", nfd};
    QTest::newRow("exact: composed only") << "zürich" << true << QStringList{"Zürich.ISO"};
    // Ǖ carries two marks, a diaeresis and a macron, and both are ignored.
    QTest::newRow("two accents on one letter") << "u-bahn" << false << QStringList{"Ǖ-Bahn"};
    // ß is not treated as an accented s, so it never matches "ss".
    QTest::newRow("sharp s is no accent") << "strasse" << false << QStringList{};
    QTest::newRow("sharp s itself") << "straße" << false << QStringList{"Straße.txt"};
    QTest::newRow("glob") << "zu?ich*" << false << QStringList{"Zürich.ISO", nfd};
    QTest::newRow("exact glob") << "z?rich*" << true << QStringList{"Zürich.ISO"};
    // A two-character pattern is too short for trigrams and reads every row, and accents are still
    // folded.
    QTest::newRow("short, every row") << "äp" << false << QStringList{"Äpfel.txt", "apfelmus"};
    QTest::newRow("short, exact") << "äp" << true << QStringList{"Äpfel.txt"};
    // Hangul syllables break into jamo under canonical decomposition. Ignoring accents must still
    // let the syllables in the pattern match the name.
    QTest::newRow("Hangul keeps its syllables") << "서울.t" << false << QStringList{"서울.txt"};
}

void tst_NameSearch::accents()
{
    QFETCH(QString, pattern);
    QFETCH(bool, exact);
    QFETCH(QStringList, expected);
    const QStringList names{"Äpfel.txt", "apfelmus", "Éclair.jpg", "eclairs", "Zürich.ISO",
                            QStringLiteral("Zu\u0308rich (decomposed).txt"), "Ǖ-Bahn", "Straße.txt", "서울.txt"};
    std::vector<CatalogEntry> rows;
    for (const QString& name : names)
        rows.push_back(FileRow("ACCENTS", "ACCENTS", name));
    {
        SqliteCatalogStore store(path_);
        WriteAsScanned(store, rows);
    }
    SqliteCatalogStore store(path_);
    auto found = store.Find(SearchQuery(pattern, exact ? SearchQuery::Accents::kExact : SearchQuery::Accents::kIgnore));
    QVERIFY2(found.ok(), qPrintable(found.error()));
    QStringList got;
    // All rows are on one disc in one folder, so comparing names is enough.
    for (const SearchHit& hit : found->hits)
        got << hit.entry.Name;
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
}

void tst_NameSearch::limitSaysWhenThereWasMore()
{
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    auto owned = CatalogStoreAt(location);
    CatalogStore& store = *owned;
    Fill(store);
    for (const QString& pattern : {QStringLiteral("txt"), QStringLiteral("t")}) {  // index, and every row
        SearchQuery query(pattern);
        // With no limit, every hit comes back and more stays false.
        query.limit = 0;
        auto all = store.Find(query);
        QVERIFY2(all.ok(), qPrintable(all.error()));
        QVERIFY(all->hits.size() >= 4);
        QVERIFY(!all->more);
        // At least four hits exist, so a limit of 2 cuts some off and must set more.
        query.limit = 2;
        auto some = store.Find(query);
        QVERIFY2(some.ok(), qPrintable(some.error()));
        QCOMPARE(some->hits.size(), size_t(2));
        QVERIFY(some->more);
        // A limit equal to the number of hits gives the same hits and leaves more false. more
        // means there were hits past the limit, not merely that the limit was reached.
        query.limit = int(all->hits.size());
        auto exact = store.Find(query);
        QVERIFY(exact.ok());
        QCOMPARE(Paths(*exact), Paths(*all));
        QVERIFY(!exact->more);
    }
}

void tst_NameSearch::hitsCarryTheirFolders()
{
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    auto owned = CatalogStoreAt(location);
    CatalogStore& store = *owned;
    Fill(store);
    // Only ubuntu-22.04.iso contains "22.04".
    auto found = store.Find(SearchQuery(QStringLiteral("22.04")));
    QVERIFY2(found.ok(), qPrintable(found.error()));
    QCOMPARE(found->hits.size(), size_t(1));
    const SearchHit& hit = found->hits.front();
    QCOMPARE(hit.label, QStringLiteral("LOOSE"));
    QCOMPARE(hit.folderPath, QStringLiteral("LOOSE\\deep\\er"));
    // 3,000,000,000 does not fit in a signed 32-bit int, so the size must come through as 64 bits.
    QCOMPARE(hit.entry.Velicina, 3'000'000'000ll);
    QVERIFY(!hit.entry.IsDirectory());
    // The chain of folders leads from the disc's root down to the entry's folder, each one
    // listing the next.
    auto disc = store.FindDisc(QStringLiteral("LOOSE"));
    QVERIFY(disc.ok() && disc->has_value());
    // Three folders: the root of LOOSE, deep and er.
    QCOMPARE(hit.folders.size(), size_t(3));
    QCOMPARE(hit.folders.front(), (*disc)->root);
    for (size_t i = 0; i < hit.folders.size(); ++i) {
        auto listed = store.ListFolder(hit.folders[i]);
        QVERIFY(listed.ok());
        // Each folder must list the next folder, and the last folder must list the hit's entry
        // itself.
        const qint64 wanted = i + 1 < hit.folders.size() ? hit.folders[i + 1] : hit.entry.Id;
        QVERIFY(std::any_of(listed->begin(), listed->end(), [&](const CatalogEntry& e) { return e.Id == wanted; }));
    }
}

void tst_NameSearch::hitsComeInPathOrder()
{
    // Names and folders whose order by code point differs from the order of their UTF-16 (past
    // U+FFFF against U+E000 and up) and from the order without regard to case, and folder
    // paths that are the start of one another: in the C locale's order, the path a name at a
    // time (the label first), each name by its code points.
    const QStringList folders{"Key", "KEY b", "key\\sub", "Keya", "ß key", "SS key", "𐐀 key", "𐐨 key", "ǅ key"};
    const QStringList names{"key", "KEY", "Key.txt", "key a", "key\u00a0a", "keyZ", "ﬀ key", "𐐀key", "Σkey", "σkey",
                            "ς key", "key😀", "KEY\uffff", "key\ue000"};
    std::vector<CatalogEntry> rows;
    // Three discs with labels whose order by code point is B, a, b. Each gets every folder and
    // every name.
    for (const QString& label : {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a")}) {
        for (const QString& folder : folders) {
            const QStringList parts = folder.split(QLatin1Char('\\'));
            QString at = label;
            for (const QString& part : parts) {
                // A folder shared by several paths gets only one row.
                if (std::none_of(rows.begin(), rows.end(), [&](const CatalogEntry& row) {
                        return row.Volume == label && row.Parent == at && row.Name == part;
                    }))
                    rows.push_back(Dir(label, at, part));
                // at grows one name at a time into the full parent path for the next level.
                at += QLatin1Char('\\') + part;
            }
            for (const QString& name : names)
                rows.push_back(FileRow(label, at, name));
        }
        // The same names also sit directly at the disc's root.
        for (const QString& name : names)
            rows.push_back(FileRow(label, label, name));
    }
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    auto owned = CatalogStoreAt(location);
    CatalogStore& store = *owned;
    WriteAsScanned(store, rows);
    SearchQuery query(QStringLiteral("key"));
    query.limit = 0;
    // The C locale makes the expected order pure code-point order.
    query.order = NameOrder(QLocale::c());
    auto found = store.Find(query);
    QVERIFY2(found.ok(), qPrintable(found.error()));

    QStringList expected;
    std::vector<std::pair<QString, QString>> labelled;  // label, path
    for (const CatalogEntry& row : rows) {
        if (query.Matches(row.Name, row.IsDirectory(), row.Velicina))
            labelled.emplace_back(row.Volume, row.Parent + QLatin1Char('\\') + row.Name);
    }
    // Makes sure the order is checked over many hits, not a handful.
    QVERIFY(labelled.size() > 400);
    const auto codePoints = [](const QString& label, const QString& path) {
        std::vector<QList<uint>> names{label.toUcs4()};
        for (const QString& name : path.split(QLatin1Char('\\')).mid(1))
            names.push_back(name.toUcs4());
        return names;
    };
    std::sort(labelled.begin(), labelled.end(), [&](const auto& a, const auto& b) {
        return codePoints(a.first, a.second) < codePoints(b.first, b.second);
    });
    for (const auto& [label, path] : labelled)
        expected << path;
    QCOMPARE(Paths(*found), expected);
    for (const SearchHit& hit : found->hits) {
        // A hit's folder path is its entry's parent, which starts with the disc's label.
        QCOMPARE(hit.entry.Parent, hit.folderPath);
        QVERIFY(hit.folderPath.startsWith(hit.label));
    }

    // Handed over a disc at a time, the same hits come in the same order, and a hand-over
    // that says stop is the last.
    QStringList handed;
    QStringList labels;
    // Collects the handed-over paths in order. It records each hand-over's disc, and notes any
    // hand-over that mixes two discs.
    auto each = store.FindEach(query, [&](std::vector<SearchHit>& hits) {
        for (const SearchHit& hit : hits) {
            handed << hit.Path();
            if (hit.label != hits.front().label)
                labels << QStringLiteral("two discs at once");
        }
        labels << hits.front().label;
        return true;
    });
    QVERIFY2(each.ok(), qPrintable(each.error()));
    QCOMPARE(handed, expected);
    // One hand-over per disc, in the same code-point order as the labels: B (66), a (97), b (98).
    QCOMPARE(labels, (QStringList{"B", "a", "b"}));
    int calls = 0;
    // The first call returns true (1 < 2) and the second false (2 < 2). A count of exactly 2 shows
    // nothing was handed over after the stop.
    QVERIFY(store.FindEach(query, [&](std::vector<SearchHit>&) { return ++calls < 2; }).ok());
    QCOMPARE(calls, 2);
}

void tst_NameSearch::stoppedSearchFails_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("pattern");
    for (const auto& [name, backend] : Backends()) {
        // "holiday" goes through the index, while "ho", at two characters, reads every row.
        QTest::newRow(qPrintable(name + QStringLiteral(": through the index"))) << backend << "holiday";
        QTest::newRow(qPrintable(name + QStringLiteral(": every row read"))) << backend << "ho";
    }
}

void tst_NameSearch::longSearchHandsOverWhatItFoundSoFar()
{
    // A search that reads every name (two characters: no trigram) hands over matches as it
    // finds them, up to the limit, each of them a hit of the final result, placed in its folder.
    SqliteCatalogStore store(path_);
    Fill(store);
    SearchQuery every(QStringLiteral("ho"));
    every.limit = 0;
    // The full list for "ho", used to check that every early hit is a real hit.
    const QStringList all = Paths(store.Find(every).value());
    int calls = 0;
    // Handed over every time, or only once as many as the limit are found (a large catalogue
    // finds them long before the time is up).
    for (const int everyMs : {0, 3600 * 1000}) {
        SearchQuery query(QStringLiteral("ho"));
        // "ho" matches more than three names, so the limit cuts the list and more must be true.
        query.limit = 3;
        query.earlyEveryMs = everyMs;
        std::vector<SearchHit> early;
        query.early = [&](std::vector<SearchHit>& hits) {
            ++calls;
            // Moves the hits out of the vector it is given and keeps them.
            std::move(hits.begin(), hits.end(), std::back_inserter(early));
        };
        auto found = store.Find(query);
        QVERIFY2(found.ok(), qPrintable(found.error()));
        QVERIFY(found->more);
        QCOMPARE(found->hits.size(), size_t(3));
        // In both runs exactly three hits are handed over early, the same number as the limit.
        QCOMPARE(early.size(), size_t(3));
        for (const SearchHit& hit : early) {
            QVERIFY2(all.contains(hit.Path()), qPrintable(hit.Path()));
            QCOMPARE(hit.entry.Parent, hit.folderPath);
        }
    }

    // A search through the index is quick: it hands over nothing early.
    SearchQuery indexed(QStringLiteral("holiday"));
    // An interval of 0 would hand hits over at once if this search handed anything over early.
    indexed.earlyEveryMs = 0;
    indexed.early = [&](std::vector<SearchHit>&) { ++calls; };
    const int before = calls;
    QVERIFY(store.Find(indexed).ok());
    // The counter did not move, so the index search made no early call.
    QCOMPARE(calls, before);
}

void tst_NameSearch::stoppedSearchFails()
{
    // A window whose pattern changed stops the search it no longer wants: the search fails as
    // stopped rather than answer, both ways of finding names, both ways of handing hits over.
    QFETCH(Backend, backend);
    QFETCH(QString, pattern);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    auto store = CatalogStoreAt(location);
    Fill(*store);
    SearchQuery query(pattern);
    // The flag is shared with the search. The first search runs with it false, which shows the
    // query itself finds hits.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    query.stop = stop;
    auto found = store->Find(query);
    QVERIFY2(found.ok(), qPrintable(found.error()));
    // There are enough hits that a search that ignored the flag would hand some over.
    QVERIFY(found->hits.size() >= 4);

    stop->store(true);
    found = store->Find(query);
    QVERIFY(!found.ok());
    QCOMPARE(found.kind(), ErrorKind::kStopped);
    bool handed = false;
    // Assigns true and returns it, so a call would both mark handed and ask for more.
    auto each = store->FindEach(query, [&](std::vector<SearchHit>&) { return handed = true; });
    QVERIFY(!each.ok());
    QCOMPARE(each.kind(), ErrorKind::kStopped);
    QVERIFY(!handed);
}

void tst_NameSearch::limitKeepsTheFirstInTheLocalesOrder_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("expected");
    // Labels and names whose first ones are others in German than by code point, and others
    // again in the order they were written (zebra first, Äpfel's disc last).
    const QStringList german{"Äpfel\\eclair.txt", "Zebra\\_x.txt", "Zebra\\10.txt", "Zebra\\9.txt",
                             "Zebra\\apfel.txt", "Zebra\\Äpfel.txt", "Zebra\\Eclair.txt", "Zebra\\éclair.txt",
                             "Zebra\\zebra.txt", "Zebra\\Zebra.txt"};
    const QStringList codePoints{"Zebra\\10.txt", "Zebra\\9.txt", "Zebra\\Eclair.txt", "Zebra\\Zebra.txt",
                                 "Zebra\\_x.txt", "Zebra\\apfel.txt", "Zebra\\zebra.txt", "Zebra\\Äpfel.txt",
                                 "Zebra\\éclair.txt", "Äpfel\\eclair.txt"};
    for (const auto& [backendName, backend] : Backends()) {
        // Each locale carries its own expected order for the same rows.
        for (const auto& [locale, order] : {std::pair{"de_DE", german}, std::pair{"C", codePoints}}) {
            // Every row, and the name index.
            for (const char* pattern : {"*", "txt"}) {
                for (const int limit : {0, 3, 9}) {
                    // A limit of 0 expects the whole list, and any other limit expects the first
                    // limit entries.
                    QTest::addRow("%s, %s, %s, limit %d", qPrintable(backendName), locale, pattern, limit)
                        << backend << QString::fromLatin1(locale) << QString::fromLatin1(pattern) << limit
                        << (limit == 0 ? order : order.mid(0, limit));
                }
            }
        }
    }
}

void tst_NameSearch::limitKeepsTheFirstInTheLocalesOrder()
{
    QFETCH(Backend, backend);
    QFETCH(QString, locale);
    QFETCH(QString, pattern);
    QFETCH(int, limit);
    QFETCH(QStringList, expected);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    auto store = CatalogStoreAt(location);
    std::vector<CatalogEntry> rows;
    // The same nine names NameOrder's tests use, each with ".txt", all on the disc Zebra.
    for (const char* name : {"zebra", "Äpfel", "_x", "apfel", "9", "Zebra", "éclair", "10", "Eclair"})
        rows.push_back(FileRow("Zebra", "Zebra", QString::fromUtf8(name) + ".txt"));
    // A second disc whose label, Äpfel, comes before Zebra in German but after it by code point,
    // since U+00C4 > 'Z'.
    rows.push_back(FileRow("Äpfel", "Äpfel", "eclair.txt"));
    WriteAsScanned(*store, rows);

    SearchQuery query(pattern);
    query.limit = limit;
    query.order = NameOrder(QLocale(locale));
    auto found = store->Find(query);
    QVERIFY2(found.ok(), qPrintable(found.error()));
    QCOMPARE(Paths(*found), expected);
    // There are ten rows, so limits 3 and 9 leave some out and set more, while 0 never does.
    QCOMPARE(found->more, limit > 0 && limit < int(rows.size()));
}

void tst_NameSearch::rolledBackScanLeavesNoIndex()
{
    SqliteCatalogStore store(path_);
    Fill(store);
    // The size of the index before the scan that will be abandoned.
    const qint64 before = Number(path_, QStringLiteral("SELECT count(*) FROM name_lists"));
    QVERIFY(before > 0);
    {
        DiscRecord gone;
        gone.label = QStringLiteral("GONE");
        // The scan is left at the end of this block without being finished, which the code treats
        // as rolled back.
        auto scan = store.BeginScan(gone);
        QVERIFY(scan.ok());
        for (int i = 0; i < 20'000; ++i) {  // enough for the index to be written in pieces
            // Every name is unique and contains "zqxj", which no name outside this scan has.
            auto id = (*scan)->Insert((*scan)->RootId(), FileRow("GONE", "GONE", QStringLiteral("unique%1 zqxj").arg(i)));
            QVERIFY(id.ok());
        }
    }  // rolled back
    // Not one list from the abandoned scan remains.
    QCOMPARE(Number(path_, QStringLiteral("SELECT count(*) FROM name_lists")), before);
    auto found = store.Find(SearchQuery(QStringLiteral("zqxj")));
    QVERIFY(found.ok());
    // Nothing from the abandoned disc is found, through the index or otherwise.
    QVERIFY(found->hits.empty());
    QCOMPARE(NameIndexStrays(path_), 0);
}

void tst_NameSearch::versionTwoFileIsReadAsItStandsAndIndexedByAWriter()
{
    {
        SqliteCatalogStore store(path_);
        Fill(store);
    }
    // "ü" is a single character, so it reads every row even when an index exists.
    const QStringList patterns{QStringLiteral("holiday"), QStringLiteral("*.iso"), QStringLiteral("ü")};
    std::vector<QStringList> wanted;
    {
        SqliteCatalogStore store(path_);
        for (const QString& pattern : patterns)
            wanted.push_back(Paths(store.Find(SearchQuery(pattern)).value()));
    }
    // What an earlier version wrote: the same tables without the name index.
    QVERIFY(MakeOlderVersion(path_, 2));
    // The raw bytes, so the check below can show that a reader leaves the older file exactly as it
    // was.
    QFile file(path_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        // A reader must find the same hits in the version-two file without an index and without
        // writing to it.
        SqliteCatalogStore reader(path_);
        for (qsizetype i = 0; i < patterns.size(); ++i) {
            auto found = reader.Find(SearchQuery(patterns[i]));
            QVERIFY2(found.ok(), qPrintable(found.error()));
            QCOMPARE(Paths(*found), wanted[size_t(i)]);
        }
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);  // reading changed nothing
    file.close();
    {
        SqliteCatalogStore writer(path_);
        // Opening for writing carries the file over to the current schema and builds its name
        // index.
        auto opened = writer.OpenForWriting();
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
    }
    QCOMPARE(Number(path_, QStringLiteral("PRAGMA user_version")), qint64(SqliteCatalogStore::kSchemaVersion));
    // Non-empty lists and no strays show the index was built fully and consistently.
    QVERIFY(Number(path_, QStringLiteral("SELECT count(*) FROM name_lists")) > 0);
    QCOMPARE(NameIndexStrays(path_), 0);
    SqliteCatalogStore store(path_);
    // After the upgrade, searches through the index give the same hits in the same order.
    for (qsizetype i = 0; i < patterns.size(); ++i)
        QCOMPARE(Paths(store.Find(SearchQuery(patterns[i])).value()), wanted[size_t(i)]);
}

void tst_NameSearch::firstReleaseFileIsIndexedWhenCarriedOver()
{
    // VELORIN_FIXTURES gives the folder that holds the stored first-release catalogue. The copy
    // keeps the fixture itself unchanged.
    QVERIFY(QFile::copy(QStringLiteral(VELORIN_FIXTURES "/first-release/Velorin.db"), path_));
    // Makes the copy writable by its owner so OpenForWriting can change it in place.
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
    // Read as it stands (carried over in memory), then carried over in place: the same hits.
    QStringList asItStands;
    // "*.*" matches every name with a dot, and limit 0 returns all of them.
    SearchQuery query(QStringLiteral("*.*"));
    query.limit = 0;
    {
        SqliteCatalogStore reader(path_);
        auto found = reader.Find(query);
        QVERIFY2(found.ok(), qPrintable(found.error()));
        asItStands = Paths(*found);
    }
    QVERIFY(!asItStands.isEmpty());
    SqliteCatalogStore store(path_);
    // Carries the file over in place. user_version must then be the current schema version.
    QVERIFY(store.OpenForWriting().ok());
    QCOMPARE(Number(path_, QStringLiteral("PRAGMA user_version")), qint64(SqliteCatalogStore::kSchemaVersion));
    auto found = store.Find(query);
    QVERIFY2(found.ok(), qPrintable(found.error()));
    // The carried-over file gives the same hits in the same order as the in-memory reading.
    QCOMPARE(Paths(*found), asItStands);
    // And through the index: every name with three characters in a row finds itself.
    auto discs = store.ListDiscs();
    QVERIFY(discs.ok());
    int tried = 0;
    for (const SearchHit& hit : found->hits) {
        // Names shorter than three characters never use the index, and a space would split the
        // name into two words.
        if (hit.entry.Name.size() < 3 || hit.entry.Name.contains(QLatin1Char(' ')))
            continue;
        // The name itself is the pattern. Other names may match too, so the check is only that the
        // hit is among them.
        auto again = store.Find(SearchQuery(hit.entry.Name));
        QVERIFY(again.ok());
        QVERIFY2(Paths(*again).contains(hit.Path()), qPrintable(hit.Path()));
        ++tried;
    }
    // At least one name must actually have been tried through the index.
    QVERIFY(tried > 0);
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_NameSearch)
#include "tst_NameSearch.moc"
