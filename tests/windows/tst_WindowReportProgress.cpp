/*
 * Tests WindowReportProgress, which drives a ProgressValue bar: SetTotal makes the total the bar's
 * maximum and each Advance raises the value by one step. CountingBar counts every change it is
 * told of, so the tests can check one change for SetTotal and one for each Advance. The value is
 * checked as the bar stores it in single precision, and the first Advance is shown to let pending
 * events run.
 */
#include "windows/WindowReportProgress.h"

#include <QTest>
#include <QTimer>

using namespace velorin;

namespace {

// A bar that counts its changes, as a window's bar would repaint on each.
class CountingBar : public ProgressValue {
public:
    int changes = 0;

protected:
    // Called once per change to the bar; the count stands in for a repaint.
    void Changed() override { ++changes; }
};

}  // namespace

class tst_WindowReportProgress : public QObject {
    Q_OBJECT
private slots:
    void totalIsTheMaximumAndEachRecordOneStep_data();
    void totalIsTheMaximumAndEachRecordOneStep();
    void valueIsRaisedInSinglePrecision();
    void firstRecordLetsPendingEventsRun();
};

void tst_WindowReportProgress::totalIsTheMaximumAndEachRecordOneStep_data()
{
    QTest::addColumn<int>("records");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("many") << 100000;
}

void tst_WindowReportProgress::totalIsTheMaximumAndEachRecordOneStep()
{
    QFETCH(int, records);
    CountingBar bar;
    QCOMPARE(bar.Max(), 1.0f);
    QCOMPARE(bar.Value(), 0.0f);

    WindowReportProgress progress(bar);
    progress.SetTotal(float(records));
    QCOMPARE(bar.Max(), float(records));
    for (int i = 0; i < records; ++i)
        progress.Advance();

    QCOMPARE(bar.Value(), float(records));
    // For 0 records PerMille stays 0 rather than dividing by a zero total; at the end of any other
    // run it is 1000.
    QCOMPARE(bar.PerMille(), records == 0 ? 0 : 1000);
    // One change for SetTotal plus one per Advance: 1 for "none" and 100001 for "many".
    QCOMPARE(bar.changes, 1 + records);
}

void tst_WindowReportProgress::valueIsRaisedInSinglePrecision()
{
    // The value is read back as the bar keeps it: past 2^24 a step of one is lost.
    CountingBar bar;
    // 16777216 is 2^24; adding 1.0f rounds back to the same float, while 2.5 + 1 gives exactly
    // 3.5.
    bar.SetValue(16777216.0f);
    WindowReportProgress progress(bar);
    progress.Advance();
    QCOMPARE(bar.Value(), 16777216.0f);

    bar.SetValue(2.5f);
    progress.Advance();
    QCOMPARE(bar.Value(), 3.5f);
}

void tst_WindowReportProgress::firstRecordLetsPendingEventsRun()
{
    CountingBar bar;
    WindowReportProgress progress(bar);
    progress.SetTotal(2.0f);
    bool ran = false;
    // A zero-delay timer runs only when events are processed, so ran stays false until Advance
    // processes them.
    QTimer::singleShot(0, this, [&ran] { ran = true; });
    QVERIFY(!ran);

    progress.Advance();
    QVERIFY(ran);
}

QTEST_GUILESS_MAIN(tst_WindowReportProgress)
#include "tst_WindowReportProgress.moc"
