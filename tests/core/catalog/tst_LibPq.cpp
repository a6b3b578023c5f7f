// libpq opened on demand: a library that cannot be used is refused with the loader's reason,
// and the real one binds every call to the function of its name.

#include "catalog/postgres/LibPq.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin;

class tst_LibPq : public QObject {
    Q_OBJECT
private slots:
    void refusesWhatIsNotTheLibrary_data();
    void refusesWhatIsNotTheLibrary();
    void bindsTheClientLibrary();

private:
    QTemporaryDir dir_;
};

void tst_LibPq::refusesWhatIsNotTheLibrary_data()
{
    QVERIFY(dir_.isValid());
    const QString text = dir_.filePath(QStringLiteral("libpq.so.5"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("not a shared object\n") > 0);
    file.close();

    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("because");  // a part of the loader's words
    QTest::newRow("no such library") << "libvelorin-no-such-pq.so.5" << "libvelorin-no-such-pq.so.5: cannot open";
    QTest::newRow("a text file") << text << text;
    QTest::newRow("a library without libpq's functions") << "libc.so.6" << "undefined symbol: PQ";
}

void tst_LibPq::refusesWhatIsNotTheLibrary()
{
    QFETCH(QString, name);
    QFETCH(QString, because);
    const auto loaded = LoadLibPq(name.toLocal8Bit().constData());
    QVERIFY(!loaded);
    QCOMPARE(loaded.kind(), ErrorKind::kFailed);
    const Error& error = loaded.failure();
    QVERIFY2(error.reason.contains(because), qPrintable(error.reason));
    QCOMPARE(error.message,
             QStringLiteral("PostgreSQL's client library (%1) could not be loaded: %2").arg(name, error.reason));
    QVERIFY(!error.message.contains(QLatin1Char('\n')));
}

void tst_LibPq::bindsTheClientLibrary()
{
    const auto& loaded = LoadedLibPq();
    QVERIFY2(loaded, qPrintable(loaded.error()));
    QCOMPARE(&LoadedLibPq(), &loaded);
#define VELORIN_CHECK_BOUND(name) QVERIFY2(loaded->name != nullptr, #name);
    VELORIN_LIBPQ_FUNCTIONS(VELORIN_CHECK_BOUND)
#undef VELORIN_CHECK_BOUND
    // Each pointer is the function of its own name: these answer a null argument each in
    // their own way.
    QCOMPARE(LibPq().PQstatus(nullptr), CONNECTION_BAD);
    QCOMPARE(LibPq().PQtransactionStatus(nullptr), PQTRANS_UNKNOWN);
    QCOMPARE(LibPq().PQresultStatus(nullptr), PGRES_FATAL_ERROR);
    QCOMPARE(LibPq().PQntuples(nullptr), 0);
    QCOMPARE(LibPq().PQbackendPID(nullptr), 0);
    QCOMPARE(QByteArray(LibPq().PQerrorMessage(nullptr)), QByteArray("connection pointer is NULL\n"));
}

QTEST_GUILESS_MAIN(tst_LibPq)
#include "tst_LibPq.moc"
