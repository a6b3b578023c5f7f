// Catalogue files made to hurt: trees deeper than any disc, an index that lists every entry
// twice, and views and triggers in place of Velorin's tables. Every velorin-cli command runs on
// each under a limit on its memory and on its time: it does its work or says the file is
// damaged, and never crashes, runs out of memory or hangs.

#include "CatalogPeek.h"
#include "Programs.h"
#include "TestFiles.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velorin::testing;

namespace {

// Room for velorin-cli (under 100 MB of address space on a small catalogue) and for what the
// files below justify, far from what holding every folder's path costs at these depths. The
// sanitizer build runs without the limit (see RunOptions) and slower.
constexpr qint64 kMemoryLimit = 384LL * 1024 * 1024;
#ifdef __SANITIZE_ADDRESS__
constexpr int kTimeoutMs = 600000;
#else
constexpr int kTimeoutMs = 60000;
#endif

// The root of the disc DEEP, where the edits below hang their folders.
const char* const kDeepRoot = "(SELECT root FROM discs WHERE label = 'DEEP')";

// A chain of `levels` folders named "d" below DEEP's root, numbered from 100001, with a file
// leaf.txt of 5 bytes at the bottom, and DEEP's counts to match. In a version-2 file, which has
// no name index to keep in step: it is searched row by row, and its first writer indexes it.
QStringList Chain(int levels)
{
    const QString root = QLatin1String(kDeepRoot);
    return OlderVersionStatements(2) + QStringList{
        QStringLiteral("WITH RECURSIVE chain (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM chain WHERE n < %1)"
                       " INSERT INTO entries (id, parent, name, dir, children, size)"
                       " SELECT 100000 + n, CASE n WHEN 1 THEN %2 ELSE 99999 + n END, 'd', 1, n < %1, 5 FROM chain")
            .arg(levels)
            .arg(root),
        QStringLiteral("INSERT INTO entries (id, parent, name, dir, children, size) VALUES (%1, %2, 'leaf.txt', 0, 0, 5)")
            .arg(100001 + levels)
            .arg(100000 + levels),
        QStringLiteral("UPDATE entries SET children = 1, size = 5 WHERE id = %1").arg(root),
        QStringLiteral("UPDATE discs SET entries = %1, bytes = 5 WHERE label = 'DEEP'").arg(levels + 1),
    };
}

// A view that never ends, with the columns given.
QString EndlessView(const QString& name, const QString& columns, const QString& row)
{
    return QStringLiteral("CREATE VIEW %1 (%2) AS WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)"
                          " SELECT %3 FROM r")
        .arg(name, columns, row);
}

const QString kRefused = QStringLiteral("damaged or was changed by another program");
// What the store says of a damaged file, or SQLite when it meets the damage first.
const QString kDamaged = QStringLiteral("the file is damaged|database disk image is malformed");

}  // namespace

class tst_HostileCatalogs : public QObject {
    Q_OBJECT
private slots:
    void everyCommandOnAHostileFile_data();
    void everyCommandOnAHostileFile();
};

void tst_HostileCatalogs::everyCommandOnAHostileFile_data()
{
    QTest::addColumn<QStringList>("edits");      // made to a catalogue of SMALL and DEEP, in order
    QTest::addColumn<QString>("exported");       // the disc that export writes
    QTest::addColumn<QString>("refusal");        // what a command that fails says (a pattern); none may fail without it
    QTest::addColumn<bool>("everyCommandFails");  // else every command works, apart from export when refused

    const QString firstRelease = QStringLiteral(
        "CREATE TABLE CDDVD (Volume TEXT NOT NULL, Name TEXT NOT NULL, Type TEXT NOT NULL, Parent TEXT NOT NULL,"
        " Children INTEGER NOT NULL, Velicina INTEGER NOT NULL)");
    const QStringList noVelorinObjects{QStringLiteral("DROP VIEW CDDVD"), QStringLiteral("DROP TABLE name_lists"),
                                       QStringLiteral("DROP TABLE name_parts"), QStringLiteral("DROP TABLE name_segments"),
                                       QStringLiteral("DROP TABLE entries"), QStringLiteral("DROP TABLE discs"),
                                       QStringLiteral("PRAGMA application_id = 0"), QStringLiteral("PRAGMA user_version = 0")};

    // A first-release file of a few hundred kilobytes: one row whose Parent is 200,000
    // folders deep, which every command carries over (into memory, or into the file).
    QTest::newRow("first release, a Parent 200,000 levels deep")
        << noVelorinObjects + QStringList{firstRelease,
                                          QStringLiteral("INSERT INTO CDDVD VALUES ('SMALL', 'two.txt', 'File', 'SMALL', 0, 20)"),
                                          QStringLiteral("INSERT INTO CDDVD VALUES ('DEEP', 'leaf.txt', 'File', 'DEEP' ||"
                                                         " replace(hex(zeroblob(200000)), '00', '\\d'), 0, 5)")}
        << "SMALL" << QString() << false;
    // A real chain of folders; its report is 12,000 folders of paths up to 24 KB.
    QTest::newRow("a chain of 12,000 folders")
        << Chain(12000)
        << "DEEP" << QString() << false;
    // The parent index swapped for a b-tree of the same keys that holds every entry twice:
    // each level of a walk doubles what the next one reads, while every link still leads to
    // a higher number.
    QTest::newRow("an index that lists every entry twice")
        << Chain(60)
               + QStringList{QStringLiteral("CREATE TABLE spare (parent INTEGER, id INTEGER, copy INTEGER, rid INTEGER,"
                                            " PRIMARY KEY (parent, id, copy, rid)) WITHOUT ROWID"),
                             QStringLiteral("INSERT INTO spare SELECT parent, id, copy, id FROM entries,"
                                            " (SELECT 0 AS copy UNION ALL SELECT 1) WHERE parent IS NOT NULL"),
                             QStringLiteral("PRAGMA writable_schema = ON"),
                             QStringLiteral("UPDATE sqlite_master SET rootpage = CASE name WHEN 'entries_parent' THEN"
                                            " (SELECT rootpage FROM sqlite_master WHERE name = 'spare') ELSE"
                                            " (SELECT rootpage FROM sqlite_master WHERE name = 'entries_parent') END"
                                            " WHERE name IN ('entries_parent', 'spare')")}
        << "DEEP" << kDamaged << false;
    QTest::newRow("discs an endless view")
        << QStringList{QStringLiteral("DROP VIEW CDDVD"), QStringLiteral("DROP TABLE discs"),
                       EndlessView(QStringLiteral("discs"),
                                   QStringLiteral("id, label, root, added, source_kind, source_path, volume_set,"
                                                  " medium_created, medium_serial, entries, bytes, unreadable, note"),
                                   QStringLiteral("n, 'x' || n, n, NULL, '', '', '', '', '', 0, 0, 0, ''"))}
        << "DEEP" << kRefused << true;
    QTest::newRow("entries an endless view")
        << QStringList{QStringLiteral("DROP VIEW CDDVD"), QStringLiteral("DROP TABLE entries"),
                       EndlessView(QStringLiteral("entries"),
                                   QStringLiteral("id, parent, name, dir, children, size, raw, problem"),
                                   QStringLiteral("n + 1, n, 'x', 1, 0, 0, NULL, NULL"))}
        << "DEEP" << kRefused << true;
    // Every change of a disc's row would read billions of rows.
    QTest::newRow("a trigger on discs")
        << Chain(200)
               + QStringList{QStringLiteral("CREATE TRIGGER slow AFTER UPDATE ON discs BEGIN"
                                            " SELECT count(*) FROM entries AS a, entries AS b, entries AS c, entries AS d,"
                                            " entries AS e; END")}
        << "DEEP" << kRefused << true;
    QTest::newRow("first release, CDDVD an endless view")
        << noVelorinObjects
               + QStringList{EndlessView(QStringLiteral("CDDVD"),
                                         QStringLiteral("Volume, Name, Type, Parent, Children, Velicina"),
                                         QStringLiteral("'V', 'n' || n, 'File', 'V', 0, 0"))}
        << "V" << kRefused << true;
}

void tst_HostileCatalogs::everyCommandOnAHostileFile()
{
    QFETCH(QStringList, edits);
    QFETCH(QString, exported);
    QFETCH(QString, refusal);
    QFETCH(bool, everyCommandFails);

    QTemporaryDir tmp(ScratchBase() + QStringLiteral("/tst_HostileCatalogs-XXXXXX"));
    QVERIFY(tmp.isValid());
    const QString db = tmp.filePath(QStringLiteral("Velorin.db"));
    const QString small = tmp.filePath(QStringLiteral("small"));
    const QString empty = tmp.filePath(QStringLiteral("empty"));
    QVERIFY(WriteSized(small + QStringLiteral("/two.txt"), 20));
    QVERIFY(QDir().mkpath(empty));
    for (const auto& [source, label] : {std::pair(small, QStringLiteral("SMALL")), std::pair(empty, QStringLiteral("DEEP"))}) {
        const Run added = Cli(db, {QStringLiteral("add"), source, QStringLiteral("--label"), label});
        QVERIFY2(added.exitCode == 0, qPrintable(Describe(added)));
    }
    // On one connection, which is what PRAGMA writable_schema holds for.
    bool edited = true;
    WithConnection(db, [&](QSqlDatabase& connection) {
        for (const QString& edit : edits) {
            QSqlQuery query(connection);
            if (!query.exec(edit)) {
                qWarning("%s: %s", qPrintable(edit), qPrintable(query.lastError().text()));
                edited = false;
            }
        }
    });
    QVERIFY(edited);

    RunOptions limits;
    limits.addressSpaceLimit = kMemoryLimit;
    limits.timeoutMs = kTimeoutMs;
    limits.standardOutput = QStringLiteral("/dev/null");  // a deep tree's report is long
    const QList<QStringList> commands{
        {QStringLiteral("discs")},
        {QStringLiteral("discs"), QStringLiteral("--json")},
        {QStringLiteral("ls"), QStringLiteral("DEEP")},
        {QStringLiteral("ls"), QStringLiteral("SMALL")},
        {QStringLiteral("info"), QStringLiteral("DEEP")},
        {QStringLiteral("find"), QStringLiteral("leaf")},
        {QStringLiteral("check")},
        {QStringLiteral("export"), exported, QStringLiteral("-")},
        {QStringLiteral("note"), QStringLiteral("SMALL"), QStringLiteral("a note")},
        {QStringLiteral("rescan"), QStringLiteral("SMALL"), small},
        {QStringLiteral("add"), small, QStringLiteral("--label"), QStringLiteral("NEW")},
        {QStringLiteral("rename"), QStringLiteral("NEW"), QStringLiteral("RENAMED")},
        {QStringLiteral("rm"), QStringLiteral("DEEP"), QStringLiteral("--yes")},
    };
    for (const QStringList& command : commands) {
        const QString shown = command.join(u' ');
        const Run run = Cli(db, command, limits);
        // Crashed, killed by the limit on memory or still running at the timeout: -1.
        QVERIFY2(run.exitCode == 0 || run.exitCode == 1, qPrintable(shown + QStringLiteral(": ") + Describe(run)));
        // check says what it finds with 1, and nothing on standard error.
        const bool failed = run.exitCode == 1 && !(command.first() == QLatin1String("check") && run.err.isEmpty());
        const bool refusedExport = command.first() == QLatin1String("export") && !refusal.isEmpty();
        if (everyCommandFails || refusedExport)
            QVERIFY2(failed, qPrintable(shown + QStringLiteral(": ") + Describe(run)));
        if (failed) {
            QVERIFY2(!refusal.isEmpty() && run.err.contains(db) && run.err.contains(QRegularExpression(refusal)),
                     qPrintable(shown + QStringLiteral(": ") + run.err));
        }
    }
}

QTEST_GUILESS_MAIN(tst_HostileCatalogs)
#include "tst_HostileCatalogs.moc"
