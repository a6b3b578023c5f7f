// How full a progress bar looks for the maxima and values a scan or an export can hand it.

#include "progress/ProgressValue.h"

#include <QtTest>

#include <cmath>
#include <limits>

using velorin::ProgressValue;

namespace {

class CountingValue : public ProgressValue {
public:
    int changes = 0;

protected:
    void Changed() override { ++changes; }
};

}  // namespace

class tst_ProgressValue : public QObject {
    Q_OBJECT

private slots:
    void startsAtMaxOneValueZero();
    void perMille_data();
    void perMille();
    void everyChangeRepaints();
};

void tst_ProgressValue::startsAtMaxOneValueZero()
{
    // The scanner takes a maximum of exactly 1 to mean "not set yet".
    const ProgressValue bar;
    QCOMPARE(bar.Max(), 1.0f);
    QCOMPARE(bar.Value(), 0.0f);
    QCOMPARE(bar.PerMille(), 0);
}

void tst_ProgressValue::perMille_data()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("normal") << 100.0f << 25.0f << 250;
    QTest::newRow("rounds down") << 3.0f << 1.0f << 333;
    QTest::newRow("scan ends at 99 percent") << 1000.0f / 990.0f << 1.0f << 990;
    QTest::newRow("value equals max") << 100.0f << 100.0f << 1000;
    QTest::newRow("value beyond max") << 100.0f << 150.0f << 1000;
    QTest::newRow("max 0, value 0 (empty disc)") << 0.0f << 0.0f << 0;
    QTest::newRow("max 0, value above") << 0.0f << 5.0f << 0;
    QTest::newRow("negative max") << -10.0f << 5.0f << 0;
    QTest::newRow("negative value") << 100.0f << -5.0f << 0;
    QTest::newRow("max not a number") << nan << 1.0f << 0;
    QTest::newRow("value not a number") << 100.0f << nan << 0;
    QTest::newRow("infinite max") << inf << 1.0f << 0;
    QTest::newRow("infinite value") << 100.0f << inf << 1000;
}

void tst_ProgressValue::perMille()
{
    QFETCH(float, max);
    QFETCH(float, value);
    QFETCH(int, expected);
    ProgressValue bar;
    bar.SetMax(max);
    bar.SetValue(value);
    QCOMPARE(bar.PerMille(), expected);
    // Max and Value read back exactly as set: the scanner reads the value back to add to it.
    QVERIFY(bar.Max() == max || (std::isnan(max) && std::isnan(bar.Max())));
    QVERIFY(bar.Value() == value || (std::isnan(value) && std::isnan(bar.Value())));
}

void tst_ProgressValue::everyChangeRepaints()
{
    CountingValue bar;
    bar.SetMax(10.0f);
    bar.SetValue(1.0f);
    bar.SetValue(2.0f);
    QCOMPARE(bar.changes, 3);
    QCOMPARE(bar.PerMille(), 200);
}

QTEST_GUILESS_MAIN(tst_ProgressValue)
#include "tst_ProgressValue.moc"
