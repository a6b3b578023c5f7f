// Blocks read as a folder's records belong to that folder alone: a second folder whose records
// lie on any of them is refused, the same folder read again is not.

#include "files/ClaimedBlocks.h"

#include <QTest>

using namespace velorin;

namespace {

struct Claim {
    QByteArray path;
    quint64 first;
    quint64 count;
};

}  // namespace

Q_DECLARE_METATYPE(QList<Claim>)

class tst_ClaimedBlocks : public QObject {
    Q_OBJECT
private slots:
    void claims_data();
    void claims();
};

void tst_ClaimedBlocks::claims_data()
{
    QTest::addColumn<QList<Claim>>("claims");  // in order; the last one is the one asked about
    QTest::addColumn<bool>("granted");

    // "A" holds blocks 10 to 13 in every row.
    const Claim a{"A", 10, 4};
    QTest::newRow("another folder's blocks, the same span") << QList<Claim>{a, {"B", 10, 4}} << false;
    QTest::newRow("overlapping its start") << QList<Claim>{a, {"B", 8, 3}} << false;
    QTest::newRow("overlapping its end") << QList<Claim>{a, {"B", 13, 5}} << false;
    QTest::newRow("inside it") << QList<Claim>{a, {"B", 11, 1}} << false;
    QTest::newRow("around it") << QList<Claim>{a, {"B", 5, 20}} << false;
    QTest::newRow("between two, touching both") << QList<Claim>{a, {"C", 20, 2}, {"B", 13, 8}} << false;
    QTest::newRow("right before it") << QList<Claim>{a, {"B", 6, 4}} << true;
    QTest::newRow("right after it") << QList<Claim>{a, {"B", 14, 2}} << true;
    QTest::newRow("in the gap between two") << QList<Claim>{a, {"C", 20, 2}, {"B", 14, 6}} << true;
    // A folder is read again when its listing was let go of; its records are where they were.
    QTest::newRow("the same folder again") << QList<Claim>{a, a} << true;
    QTest::newRow("the same folder, more blocks") << QList<Claim>{a, {"A", 10, 5}} << false;
    QTest::newRow("the same folder, elsewhere inside") << QList<Claim>{a, {"A", 11, 3}} << false;
    // A refused claim takes nothing: what it asked for is still free to the others.
    QTest::newRow("after a refused claim") << QList<Claim>{a, {"B", 12, 4}, {"C", 14, 2}} << true;
}

void tst_ClaimedBlocks::claims()
{
    QFETCH(QList<Claim>, claims);
    QFETCH(bool, granted);
    ClaimedBlocks claimed;
    for (qsizetype i = 0; i + 1 < claims.size(); ++i)
        claimed.Claim(claims[i].path, claims[i].first, claims[i].count);
    const Claim& last = claims.last();
    QCOMPARE(claimed.Claim(last.path, last.first, last.count), granted);
}

QTEST_GUILESS_MAIN(tst_ClaimedBlocks)
#include "tst_ClaimedBlocks.moc"
