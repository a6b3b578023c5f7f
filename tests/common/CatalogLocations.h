#pragma once
// Where a store's test cases keep their catalogue: a new SQLite file, or a new database on the
// throwaway PostgreSQL cluster that the test run starts (scripts/postgres-cluster, a CTest
// fixture that names it in VELORIN_TEST_POSTGRES). One table of cases runs on both: a case
// takes the backend as a data column and makes its store by NewCatalogue.

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <utility>

namespace velorin::testing {

enum class Backend { kSqlite, kPostgres };

// The state file of the test run's cluster; empty when the test runs outside CTest.
inline QString PostgresClusterState()
{
    return qEnvironmentVariable("VELORIN_TEST_POSTGRES");
}

// The cluster's superuser URI (its database "postgres").
inline QString PostgresAdminUri()
{
    QFile file(PostgresClusterState() + QStringLiteral(".uri"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// The same server and user, database `name`.
inline QString PostgresUriOf(const QString& name, const QString& user = QString())
{
    QUrl url(PostgresAdminUri());
    url.setPath(QLatin1Char('/') + name);
    if (!user.isEmpty())
        url.setUserName(user);
    return url.toString();
}

// Runs `sql` on the connection `uri`; psql's output.
inline QByteArray RunPsqlAt(const QString& uri, const QString& sql)
{
    QProcess psql;
    psql.start(QStringLiteral("psql"), {QStringLiteral("-XAtq"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                        QStringLiteral("-d"), uri, QStringLiteral("-c"), sql});
    if (!psql.waitForFinished(60000) || psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0) {
        qWarning("psql failed: %s", psql.readAllStandardError().constData());
        return QByteArray("psql failed");
    }
    return psql.readAllStandardOutput().trimmed();
}

// Runs `sql` as the cluster's superuser, in database `database`; psql's output.
inline QByteArray RunPsql(const QString& sql, const QString& database = QStringLiteral("postgres"))
{
    return RunPsqlAt(PostgresUriOf(database), sql);
}

// Adds the backend column and one row per backend, each named "<backend>" + `suffix`.
inline void AddBackendRows(const char* suffix = "")
{
    QTest::addColumn<Backend>("backend");
    QTest::newRow(qPrintable(QStringLiteral("sqlite%1").arg(QLatin1String(suffix)))) << Backend::kSqlite;
    QTest::newRow(qPrintable(QStringLiteral("postgres%1").arg(QLatin1String(suffix)))) << Backend::kPostgres;
}

// Names a rows pair (one per backend) for a table that has other columns as well.
inline QList<std::pair<QString, Backend>> Backends()
{
    return {{QStringLiteral("sqlite"), Backend::kSqlite}, {QStringLiteral("postgres"), Backend::kPostgres}};
}

// A new, empty catalogue location for `backend`: a file in `folder`, or a database of its own
// on the cluster. Skips the case when the cluster is not there (the test run by hand, outside
// CTest); fails it when the cluster is named but cannot be used.
inline QString NewCatalogue(Backend backend, const QString& folder)
{
    static int made = 0;
    ++made;
    // Named apart from the files a test names itself in the same folder (Velorin-N.db).
    if (backend == Backend::kSqlite)
        return folder + QStringLiteral("/new-catalogue-%1.db").arg(made);
    if (PostgresClusterState().isEmpty()) {
        QTest::qSkip("no PostgreSQL cluster for this run (run the test through ctest)", __FILE__, __LINE__);
        return QString();
    }
    const QString name = QStringLiteral("velorin_%1_%2").arg(QCoreApplication::applicationPid()).arg(made);
    if (RunPsql(QStringLiteral("CREATE DATABASE %1").arg(name)) == "psql failed") {
        QTest::qFail("cannot make a database on the test cluster", __FILE__, __LINE__);
        return QString();
    }
    return PostgresUriOf(name);
}

// A cluster of the case's own, for a case that stops and starts its server: the shared cluster
// serves tests running at the same time, and must not vanish under them. Started by the same
// script as the shared one, stopped and removed when this goes.
class PrivateCluster {
public:
    explicit PrivateCluster(const QString& folder)
        : script_(qEnvironmentVariable("VELORIN_POSTGRES_CLUSTER")), state_(folder + QStringLiteral("/private-cluster"))
    {
        started_ = !script_.isEmpty() && Control("start");
    }
    ~PrivateCluster()
    {
        if (started_)
            Control("stop");
    }
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;

    bool started() const { return started_; }

    // `action` is kill (at once, as a crash would), restart or stop.
    bool Control(const char* action) const
    {
        return QProcess::execute(script_, {QString::fromLatin1(action), state_}) == 0;
    }

    // A new database on this cluster, as a connection URI; empty when it cannot be made.
    QString NewDatabase(const QString& name) const
    {
        QFile file(state_ + QStringLiteral(".uri"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QUrl url(QString::fromUtf8(file.readAll()).trimmed());
        if (RunPsqlAt(url.toString(), QStringLiteral("CREATE DATABASE %1").arg(name)) == "psql failed")
            return QString();
        url.setPath(QLatin1Char('/') + name);
        return url.toString();
    }

private:
    QString script_;
    QString state_;
    bool started_ = false;
};

}  // namespace velorin::testing

Q_DECLARE_METATYPE(velorin::testing::Backend)
