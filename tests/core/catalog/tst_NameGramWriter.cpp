// The name index's writer on its own: the trigrams it takes from a name are those of the
// folded name, and the lists it writes hold every entry of every trigram, however many lists
// it gathers before writing them out.

#include "catalog/CaseFolding.h"
#include "catalog/sqlite/NameGramWriter.h"
#include "catalog/sqlite/SqliteSchema.h"
#include "catalog/NameGrams.h"
#include "catalog/sqlite/Sqlite.h"

#include <QTest>

#include <sqlite3.h>

#include <limits>
#include <map>
#include <vector>

using namespace velorin;

namespace {

// A list as the writer encodes it: each number less the one before, seven bits a byte, the
// high bit on every byte but a number's last.
QByteArray Varints(std::initializer_list<quint64> deltas)
{
    QByteArray bytes;
    for (quint64 value : deltas) {
        while (value >= 0x80) {
            bytes.push_back(char((value & 0x7f) | 0x80));
            value >>= 7;
        }
        bytes.push_back(char(value));
    }
    return bytes;
}

QString Units(std::initializer_list<char16_t> units)
{
    return QString(reinterpret_cast<const QChar*>(std::data(units)), qsizetype(units.size()));
}

}  // namespace

class tst_NameGramWriter : public QObject {
    Q_OBJECT
private slots:
    void gramsOfANameAreThoseOfItsFoldedText_data();
    void gramsOfANameAreThoseOfItsFoldedText();
    void everyCharacterFoldsAsTheWholeNameDoes();
    void listsHoldEveryEntryOfEveryGram();
    void damagedListsKeepWhatCameBefore_data();
    void damagedListsKeepWhatCameBefore();
};

void tst_NameGramWriter::gramsOfANameAreThoseOfItsFoldedText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ASCII") << QStringLiteral("IMG_1234.JPG");
    QTest::newRow("Latin with marks") << QStringLiteral("Kraków ZÜRICH čćžšđ");
    QTest::newRow("sharp s, dotted I, ligature") << QStringLiteral("STRAẞE İstanbul ﬀ");
    QTest::newRow("Greek final sigma") << QStringLiteral("ΟΔΥΣΣΕΥΣ ὈΔΥΣΣΕΎΣ");
    QTest::newRow("beyond the first plane, with case") << QStringLiteral("𐐀𐐁𐐂 a𐐨b 😀 party");
    QTest::newRow("lone high surrogate") << Units({u'a', u'b', 0xd801, u'c', u'd'});
    QTest::newRow("lone low surrogate") << Units({u'a', u'b', 0xdc00, u'C', u'D'});
    QTest::newRow("surrogate halves the wrong way round") << Units({u'A', 0xdc00, 0xd801, u'Z'});
    QTest::newRow("high surrogate at the end") << Units({u'A', u'B', u'C', 0xd83d});
    QTest::newRow("two characters") << QStringLiteral("Ab");
    QTest::newRow("accents as marks of their own") << QStringLiteral("Zu\u0308rich E\u0301CLAIR \u0308\u0301x");
    QTest::newRow("repeated grams") << QStringLiteral("aaaaAAAA");
}

void tst_NameGramWriter::gramsOfANameAreThoseOfItsFoldedText()
{
    QFETCH(QString, name);
    std::vector<qint64> direct;
    std::vector<qint64> folded;
    GramsOfName(name, direct);
    GramsOf(FoldCaseAndAccents(name), folded);
    QCOMPARE(direct, folded);
}

void tst_NameGramWriter::everyCharacterFoldsAsTheWholeNameDoes()
{
    // Every code point, in names of 61 characters: a character whose folding the writer got
    // wrong would give a trigram the query does not ask for.
    std::vector<qint64> direct;
    std::vector<qint64> folded;
    QString name;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        name += QString::fromUcs4(&c, 1);
        if (name.size() < 120 && c != 0x10FFFF)
            continue;
        GramsOfName(name, direct);
        GramsOf(FoldCaseAndAccents(name), folded);
        QVERIFY2(direct == folded, qPrintable(QStringLiteral("up to U+%1").arg(quint32(c), 4, 16, QLatin1Char('0'))));
        name.clear();
    }
}

void tst_NameGramWriter::listsHoldEveryEntryOfEveryGram()
{
    SqliteDatabase db(QStringLiteral("index"));
    QVERIFY(db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).ok());
    for (const char* sql : kVersionFourNameIndex)
        QVERIFY(db.Exec(sql).ok());
    // Enough distinct trigrams over two discs that the writer's table grows several times and
    // its lists are written out in more than one piece.
    std::map<qint64, std::vector<qint64>> expected;  // gram: ids
    std::map<qint64, std::vector<qint64>> discIds;   // root: ids
    std::vector<qint64> grams;
    {
        NameGramWriter writer(db);
        for (qint64 id = 10; id < 80'000; ++id) {
            const qint64 root = id < 30'000 || id % 3 == 0 ? 1 : 2;
            // Some names hold a trigram more than once: their number goes into its list once.
            const QString name = QStringLiteral("%1 Ǆ%2%3 %4%5")
                                     .arg(id * 7919 % 100'003)
                                     .arg(QChar(char16_t(0x400 + id % 251)))
                                     .arg(QChar(char16_t(0x500 + id / 251 % 200)))
                                     .arg(id % 17)
                                     .arg(id % 4 == 0 ? QStringLiteral(" AbAbAb.abab") : QString());
            QVERIFY(writer.Add(root, id, name).ok());
            discIds[root].push_back(id);
            GramsOf(FoldCaseAndAccents(name), grams);
            for (const qint64 gram : grams)
                expected[gram].push_back(id);
        }
        QVERIFY(writer.Finish().ok());
    }
    // One segment, whose runs hold each disc's numbers and no other's.
    QCOMPARE(db.QueryInt("SELECT count(*) FROM name_segments").value(), 1);
    QCOMPARE(db.QueryInt("SELECT live FROM name_segments").value(), 80'000 - 10);
    auto parts = db.Prepare("SELECT lo, hi, root, entries FROM name_parts ORDER BY lo");
    QVERIFY(parts.ok());
    std::map<qint64, std::vector<qint64>> inRuns;
    while (true) {
        auto step = parts->Step(QStringLiteral("read"));
        QVERIFY(step.ok());
        if (!*step)
            break;
        const std::vector<qint64>& ids = discIds[parts->Int(2)];
        const auto from = std::lower_bound(ids.begin(), ids.end(), parts->Int(0));
        const auto to = std::upper_bound(ids.begin(), ids.end(), parts->Int(1));
        QCOMPARE(qint64(to - from), parts->Int(3));
        inRuns[parts->Int(2)].insert(inRuns[parts->Int(2)].end(), from, to);
    }
    QVERIFY(inRuns == discIds);
    auto rows = db.Prepare("SELECT gram, ids FROM name_lists ORDER BY gram, first");
    QVERIFY(rows.ok());
    std::map<qint64, std::vector<qint64>> written;
    qint64 pieces = 0;
    while (true) {
        auto step = rows->Step(QStringLiteral("read"));
        QVERIFY(step.ok());
        if (!*step)
            break;
        NameGramWriter::DecodeIds(rows->Blob(1), written[rows->Int(0)]);
        ++pieces;
    }
    QVERIFY(pieces > qint64(written.size()));  // some lists came in more than one piece
    QVERIFY(written.size() > 20'000);
    QVERIFY(written == expected);
}

void tst_NameGramWriter::damagedListsKeepWhatCameBefore_data()
{
    constexpr quint64 kLargest = quint64(std::numeric_limits<qint64>::max());
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::newRow("sound") << Varints({3, 4, 120}) << QList<qint64>{3, 7, 127};
    QTest::newRow("the largest number") << Varints({kLargest}) << QList<qint64>{qint64(kLargest)};
    QTest::newRow("a step past the largest number") << Varints({5, kLargest}) << QList<qint64>{5};
    QTest::newRow("a number of 64 bits") << Varints({2, kLargest + 1}) << QList<qint64>{2};
    QTest::newRow("a step of nothing") << Varints({9, 0, 1}) << QList<qint64>{9};
    QTest::newRow("cut inside a number") << Varints({6}) + QByteArray(1, char(0x81)) << QList<qint64>{6};
    QTest::newRow("ten bytes of one number") << Varints({1}) + QByteArray(9, char(0xff)) + QByteArray(1, char(1))
                                            << QList<qint64>{1};
}

void tst_NameGramWriter::damagedListsKeepWhatCameBefore()
{
    QFETCH(QByteArray, blob);
    QFETCH(QList<qint64>, ids);
    // Each number is larger than the one before, as the search's intersections need; what a
    // damaged blob holds past that is dropped.
    std::vector<qint64> decoded;
    NameGramWriter::DecodeIds(blob, decoded);
    QCOMPARE(QList<qint64>(decoded.begin(), decoded.end()), ids);
}

QTEST_GUILESS_MAIN(tst_NameGramWriter)
#include "tst_NameGramWriter.moc"
