// A window's watch on its catalogue, on a file and on a server: another program's commit is
// noticed, the window's own is not.

#include "CatalogLocations.h"
#include "DiscRows.h"
#include "windows/CatalogWatch.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin;
using namespace velorin::testing;

class tst_CatalogWatch : public QObject {
    Q_OBJECT
private slots:
    void othersChangesAreNoticedOwnAreNot_data() { AddBackendRows(); }
    void othersChangesAreNoticedOwnAreNot();

private:
    QTemporaryDir dir_;
};

void tst_CatalogWatch::othersChangesAreNoticedOwnAreNot()
{
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    auto window = CatalogStoreAt(location);
    WriteAsScanned(*window, {FileRow("MINE", "MINE", "a", 1)});
    CatalogWatch watch(*window);
    QSignalSpy changed(&watch, &CatalogWatch::Changed);

    // The window's own change.
    QVERIFY(window->SetNote(QStringLiteral("MINE"), QStringLiteral("n")).ok());
    watch.Check();
    QCOMPARE(changed.count(), 0);

    // Another program's, each kind of it: shown within the two seconds a user may wait.
    auto other = CatalogStoreAt(location);
    WriteAsScanned(*other, {FileRow("THEIRS", "THEIRS", "b", 1)});
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 2000);
    QVERIFY(other->RenameDisc(QStringLiteral("THEIRS"), QStringLiteral("OURS")).ok());
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 2000);
    QVERIFY(other->DeleteDisc(QStringLiteral("OURS")).ok());
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, 2000);
    QCOMPARE(window->ListVolumes().value(), QStringList{"MINE"});
}

QTEST_MAIN(tst_CatalogWatch)
#include "tst_CatalogWatch.moc"
