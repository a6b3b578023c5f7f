// The SQLite wrapper's failures and binds: a failure keeps SQLite's reason, the file and the
// result code as parts of their own, so that no caller reads them back out of the message, and
// a constraint is only what SQLite says it is (a taken label is the store's word, not the
// wrapper's). A temporary's bytes cannot be bound, since they would be gone by the step.

#include "catalog/sqlite/Sqlite.h"
#include "catalog/sqlite/SqliteCatalogStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <utility>

using namespace velorin;

namespace {

// Bindable holds when Bind(1, bytes) compiles for an argument of exactly that type, because
// std::forward keeps an rvalue reference as an rvalue. The concept can therefore tell whether an
// overload accepts temporaries as well as named arrays.
template <typename Bytes>
concept Bindable = requires(SqliteStatement statement, Bytes bytes) { statement.Bind(1, std::forward<Bytes>(bytes)); };
template <typename Bytes>
concept BlobBindable = requires(SqliteStatement statement, Bytes bytes) { statement.BindBlob(1, std::forward<Bytes>(bytes)); };

// A named QByteArray can be bound as text or as a blob. The array lives in the caller's scope, so
// its bytes are still there when the statement steps.
static_assert(Bindable<const QByteArray&> && BlobBindable<const QByteArray&>);
// A view is accepted as text. Its bytes belong to whatever it points at, and that must stay alive
// until the statement runs.
static_assert(Bindable<QByteArrayView>);
// The build fails if any Bind or BindBlob overload takes an rvalue QByteArray. A binding to a
// temporary would leave SQLite pointing at freed bytes by the time of the step.
static_assert(!Bindable<QByteArray&&> && !BlobBindable<QByteArray&&>, "a temporary's bytes would dangle");

}  // namespace

class tst_Sqlite : public QObject {
    Q_OBJECT
private slots:
    void init();
    void failuresKeepTheirParts_data();
    void failuresKeepTheirParts();
    void aFileThatIsNoDatabaseSaysSoInItsParts();
    void boundBytesReachTheRow();

private:
    // The directory is made once per test object and shared by every function and data row; only
    // the file inside it is renewed.
    QTemporaryDir dir_;
    QString path_;
};

// init runs before each test function and before each of its data rows. Removing the file gives
// every row a new database, so the seed INSERTs of one row never meet the rows of the one before.
void tst_Sqlite::init()
{
    QVERIFY(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("wrapper.db"));
    QFile::remove(path_);
}

// A row holds: a statement that breaks one constraint of the seeded tables, the extended result
// code SQLite gives for it, SQLite's own text, and whether IsUniqueFailure counts it. The
// primary-key row has the text "UNIQUE constraint failed" but is expected false, so the check goes
// by the code and not by the message.
void tst_Sqlite::failuresKeepTheirParts_data()
{
    QTest::addColumn<QByteArray>("insert");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("unique");

    QTest::newRow("a second row of a UNIQUE column")
        << QByteArray("INSERT INTO t (id, u, n) VALUES (2, 'one', 'x')") << int(SQLITE_CONSTRAINT_UNIQUE)
        << QStringLiteral("UNIQUE constraint failed: t.u") << true;
    QTest::newRow("a second row of a primary key")
        << QByteArray("INSERT INTO k (a, b) VALUES (1, 1)") << int(SQLITE_CONSTRAINT_PRIMARYKEY)
        << QStringLiteral("UNIQUE constraint failed: k.a, k.b") << false;
    QTest::newRow("a null where none may be")
        << QByteArray("INSERT INTO t (id, u, n) VALUES (3, 'three', NULL)") << int(SQLITE_CONSTRAINT_NOTNULL)
        << QStringLiteral("NOT NULL constraint failed: t.n") << false;
}

void tst_Sqlite::failuresKeepTheirParts()
{
    QFETCH(QByteArray, insert);
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(bool, unique);

    SqliteDatabase db(path_);
    QVERIFY(db.Open(QFile::encodeName(path_), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).ok());
    QVERIFY(db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, u TEXT UNIQUE, n TEXT NOT NULL);"
                    "CREATE TABLE k (a INTEGER, b INTEGER, PRIMARY KEY (a, b)) WITHOUT ROWID;"
                    "INSERT INTO t VALUES (1, 'one', 'x'); INSERT INTO k VALUES (1, 1);")
                .ok());
    // Each insert is valid SQL and prepares without error; the constraint only fails when Run
    // steps it.
    auto statement = db.Prepare(insert.constData());
    QVERIFY(statement.ok());
    const Result<void> run = statement->Run(QStringLiteral("Cannot write"));
    QVERIFY(!run.ok());
    const Error& failure = run.failure();
    // The file part is compared in native separator form, e.g. backslashes on Windows, whatever
    // form path_ was given in.
    const QString file = QDir::toNativeSeparators(path_);
    QCOMPARE(failure.sqliteCode, code);
    QCOMPARE(failure.reason, reason);
    QCOMPARE(failure.file, file);
    // The message joins the context passed to Run, the quoted file and SQLite's reason, e.g.
    // Cannot write "…/wrapper.db": NOT NULL constraint failed: t.n.
    QCOMPARE(failure.message, QStringLiteral("Cannot write \"%1\": %2").arg(file, reason));
    // Which column was refused is for the caller to know: the wrapper calls nothing a taken label.
    QCOMPARE(failure.kind, ErrorKind::kFailed);
    QCOMPARE(SqliteDatabase::IsUniqueFailure(failure), unique);
}

void tst_Sqlite::aFileThatIsNoDatabaseSaysSoInItsParts()
{
    // The file is written as 200 copies of a 29-byte line, 5800 bytes of text in all. SQLite's
    // header check on such a file fails with SQLITE_NOTADB.
    QFile junk(path_);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray("This is no catalogue at all.\n").repeated(200));
    junk.close();

    // This goes through the store rather than the bare wrapper, so the context in the message is
    // the store's own "Cannot read the catalogue".
    SqliteCatalogStore store(path_);
    const Result<void> opened = store.Open();
    QVERIFY(!opened.ok());
    const Error& failure = opened.failure();
    QCOMPARE(failure.sqliteCode, int(SQLITE_NOTADB));
    QCOMPARE(failure.reason, QStringLiteral("file is not a database"));
    QCOMPARE(failure.file, QDir::toNativeSeparators(path_));
    QCOMPARE(failure.message,
             QStringLiteral("Cannot read the catalogue \"%1\": file is not a database").arg(QDir::toNativeSeparators(path_)));
}

void tst_Sqlite::boundBytesReachTheRow()
{
    SqliteDatabase db(path_);
    QVERIFY(db.Open(QFile::encodeName(path_), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).ok());
    QVERIFY(db.Exec("CREATE TABLE t (name TEXT, raw BLOB)").ok());
    auto insert = db.Prepare("INSERT INTO t VALUES (?, ?)");
    QVERIFY(insert.ok());
    // A non-ASCII letter and double quotes in UTF-8 must come back byte for byte from the TEXT
    // column.
    const QByteArray name = QStringLiteral("Übung \"1\"").toUtf8();
    // The length 3 is given because of the embedded zero byte; built from the char pointer alone,
    // the array would stop at it. 0xff is not valid UTF-8, so these bytes go in as a blob.
    const QByteArray raw("\xff\x00z", 3);
    // Bind returns the statement itself, so the two binds chain onto one statement before Run.
    insert->Bind(1, name).BindBlob(2, raw);
    QVERIFY(insert->Run(QStringLiteral("Cannot write")).ok());
    auto read = db.Prepare("SELECT name, raw FROM t");
    QVERIFY(read.ok());
    const Result<bool> row = read->Step(QStringLiteral("Cannot read"));
    // An ok result of true means a row is ready to read; false would mean the query gave no rows.
    QVERIFY(row.ok() && *row);
    QCOMPARE(read->Text(0).toByteArray(), name);
    QCOMPARE(read->Blob(1), raw);
}

QTEST_GUILESS_MAIN(tst_Sqlite)
#include "tst_Sqlite.moc"
