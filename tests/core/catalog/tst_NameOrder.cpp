// The order names are listed in: the locale's collation (German puts Äpfel with the A words,
// numbers are text, case decides last), code points under C and POSIX, paths a name at a time,
// folders before files.

#include "catalog/NameOrder.h"

#include <QTest>

#include <algorithm>

using namespace velorin;

namespace {

// The nine names that tell the orders apart: case, accents, numbers, punctuation.
QStringList Mixed()
{
    return {"zebra", "Äpfel", "_x", "apfel", "9", "Zebra", "éclair", "10", "Eclair"};
}

// `names` sorted by `order`, as a list shows them.
QStringList Sorted(const NameOrder& order, const QStringList& names)
{
    std::vector<QString> items(names.begin(), names.end());
    order.Sort(items, [](const QString& name) { return QStringView(name); });
    return QStringList(items.begin(), items.end());
}

}  // namespace

class tst_NameOrder : public QObject {
    Q_OBJECT
private slots:
    void namesInTheLocalesOrder_data();
    void namesInTheLocalesOrder();
    void pathsComeANameAtATime_data();
    void pathsComeANameAtATime();
    void foldersBeforeFiles();
    void followsTheProgramsLocale_data();
    void followsTheProgramsLocale();
};

void tst_NameOrder::namesInTheLocalesOrder_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("codePoints");
    // German: Ä is an A with an accent, é an e; an accent counts before case, case last, and
    // lower case first; punctuation before digits before letters.
    QTest::newRow("de_DE") << "de_DE" << Mixed()
                           << QStringList{"_x", "10", "9", "apfel", "Äpfel", "Eclair", "éclair", "zebra", "Zebra"}
                           << false;
    QTest::newRow("en_US") << "en_US" << Mixed()
                           << QStringList{"_x", "10", "9", "apfel", "Äpfel", "Eclair", "éclair", "zebra", "Zebra"}
                           << false;
    // Swedish keeps Ä a letter of its own, after Z.
    QTest::newRow("sv_SE") << "sv_SE" << Mixed()
                           << QStringList{"_x", "10", "9", "apfel", "Eclair", "éclair", "zebra", "Zebra", "Äpfel"}
                           << false;
    const QStringList byCodePoint{"10", "9", "Eclair", "Zebra", "_x", "apfel", "zebra", "Äpfel", "éclair"};
    QTest::newRow("C") << "C" << Mixed() << byCodePoint << true;
    QTest::newRow("POSIX") << "POSIX" << Mixed() << byCodePoint << true;
    QTest::newRow("C.UTF-8") << "C.UTF-8" << Mixed() << byCodePoint << true;
    // Past U+FFFF (a surrogate pair in UTF-16) comes after U+FFxx by code point, though its
    // first UTF-16 unit is smaller.
    QTest::newRow("C, past U+FFFF") << "C" << QStringList{"x😀", "x\uff21", "x\ue000", "x𐐀", "xz"}
                                    << QStringList{"xz", "x\ue000", "x\uff21", "x𐐀", "x😀"} << true;
    // Names the collation cannot tell apart still have one order: by code point.
    QTest::newRow("de_DE, composed and decomposed") << "de_DE" << QStringList{"A\u0308pfel", "\u00c4pfel", "apfel"}
                                                    << QStringList{"apfel", "A\u0308pfel", "\u00c4pfel"} << false;
}

void tst_NameOrder::namesInTheLocalesOrder()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    QFETCH(bool, codePoints);
    const NameOrder order{QLocale(locale)};
    QCOMPARE(order.IsCodePointOrder(), codePoints);
    QCOMPARE(Sorted(order, names), expected);
    // Whatever order the names came in.
    QStringList reversed = names;
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(Sorted(order, reversed), expected);
    // Compare agrees with the sort, and says 0 only for the same text.
    for (qsizetype i = 0; i + 1 < expected.size(); ++i) {
        QVERIFY2(order.Compare(expected[i], expected[i + 1]) < 0, qPrintable(expected[i] + " < " + expected[i + 1]));
        QVERIFY(order.Compare(expected[i + 1], expected[i]) > 0);
        QCOMPARE(order.Compare(expected[i], QString(expected[i])), 0);
    }
}

void tst_NameOrder::pathsComeANameAtATime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("expected");
    // Whole texts would put "a b" (space) or "a_b" before "a\": a folder's own entries come
    // before a folder whose name only starts like it.
    const QStringList paths{"L\\a_b\\x", "L\\a b\\x", "L\\a\\x", "L\\a", "L\\a\\y\\z", "L\\Ä\\x", "M"};
    // In German Ä is an a: "Ä" is the start of "a b", and a space comes before "_".
    QTest::newRow("de_DE") << "de_DE" << paths
                           << QStringList{"L\\a", "L\\a\\x", "L\\a\\y\\z", "L\\Ä\\x", "L\\a b\\x", "L\\a_b\\x", "M"};
    QTest::newRow("C") << "C" << paths
                       << QStringList{"L\\a", "L\\a\\x", "L\\a\\y\\z", "L\\a b\\x", "L\\a_b\\x", "L\\Ä\\x", "M"};
}

void tst_NameOrder::pathsComeANameAtATime()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, expected);
    const NameOrder order{QLocale(locale)};
    std::sort(paths.begin(), paths.end(), [&](const QString& a, const QString& b) { return order.ComparePaths(a, b) < 0; });
    QCOMPARE(paths, expected);
}

void tst_NameOrder::foldersBeforeFiles()
{
    const auto entry = [](const char* name, bool dir, qint64 id) {
        CatalogEntry e;
        e.Name = QString::fromUtf8(name);
        e.Type = dir ? kDirectoryType : kFileType;
        e.Id = id;
        return e;
    };
    // As a store lists them: folders first, by name without regard to case, the same names by
    // number.
    std::vector<CatalogEntry> entries{entry("Zebra", true, 1), entry("äpfel", true, 2), entry("b.txt", false, 3),
                                      entry("Ä.txt", false, 4), entry("b.txt", false, 5), entry("a.txt", false, 6)};
    NameOrder(QLocale(QStringLiteral("de_DE"))).SortEntries(entries);
    QStringList got;
    for (const CatalogEntry& e : entries)
        got << QStringLiteral("%1 %2").arg(e.Name).arg(e.Id);
    QCOMPARE(got, (QStringList{"äpfel 2", "Zebra 1", "a.txt 6", "Ä.txt 4", "b.txt 3", "b.txt 5"}));
}

void tst_NameOrder::followsTheProgramsLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("de_DE") << "de_DE" << QStringList{"apfel", "Äpfel", "Zebra"};
    QTest::newRow("C") << "C" << QStringList{"Zebra", "apfel", "Äpfel"};
}

void tst_NameOrder::followsTheProgramsLocale()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, expected);
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const NameOrder order;
    QLocale::setDefault(before);
    QCOMPARE(Sorted(order, {"Äpfel", "Zebra", "apfel"}), expected);
}

QTEST_GUILESS_MAIN(tst_NameOrder)
#include "tst_NameOrder.moc"
