/*
 * Checks that EventRation runs its callback on the first Breathe and then at most once per
 * interval, that Restart makes the next call run again, that it runs on every call when the
 * interval is zero, and that a default one lets queued events run. Breathe returns true on the
 * calls where it acts.
 */
#include "windows/EventRation.h"

#include <QTest>

using namespace velorin;

class tst_EventRation : public QObject {
    Q_OBJECT
private slots:
    void firstCallRunsThenOncePerInterval();
    void noIntervalRunsEveryTime();
    void pendingEventsRunByDefault();
};

void tst_EventRation::firstCallRunsThenOncePerInterval()
{
    int runs = 0;
    EventRation ration(3600 * 1000, [&] { ++runs; });
    QVERIFY(ration.Breathe());
    // The hour that follows never comes.
    for (int i = 0; i < 5; ++i)
        QVERIFY(!ration.Breathe());
    QCOMPARE(runs, 1);
    // A new task starts afresh.
    ration.Restart();
    QVERIFY(ration.Breathe());
    QVERIFY(!ration.Breathe());
    QCOMPARE(runs, 2);
}

void tst_EventRation::noIntervalRunsEveryTime()
{
    int runs = 0;
    EventRation ration(0, [&] { ++runs; });
    for (int i = 0; i < 4; ++i)
        QVERIFY(ration.Breathe());
    QCOMPARE(runs, 4);
}

void tst_EventRation::pendingEventsRunByDefault()
{
    bool ran = false;
    // A queued call runs only when pending events are processed, so ran being true right after
    // Breathe shows that the default ration processes them.
    QMetaObject::invokeMethod(this, [&] { ran = true; }, Qt::QueuedConnection);
    EventRation ration;
    QVERIFY(ration.Breathe());
    QVERIFY(ran);
}

QTEST_GUILESS_MAIN(tst_EventRation)
#include "tst_EventRation.moc"
