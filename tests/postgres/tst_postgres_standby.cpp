#include "PgTestServer.h"
#include "PgTestSupport.h"

#include "platform/datasource/PgClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <libpq-fe.h>

using namespace pgtest;

// Reports from a hot standby, a read-only copy of the server that follows it: every report,
// list and export gives what the primary gives, with a region chosen or without.
class TestPostgresStandby : public QObject {
    Q_OBJECT

    PgTestServer m_primary;
    PgTestServer m_standby;
    QTemporaryDir m_work;
    QString m_primaryDb, m_standbyDb;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_primary.start(), qPrintable(m_primary.error()));
        QVERIFY(m_work.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_work.filePath(QStringLiteral("data"))));
        const Run demo = runCli({QStringLiteral("demo"), QStringLiteral("--out"),
                                 m_work.filePath(QStringLiteral("demo")),
                                 QStringLiteral("--records"), QStringLiteral("3000")});
        QVERIFY2(demo.code == 0, demo.err.constData());
        m_primaryDb = m_primary.createDatabase(QStringLiteral("zelor"));
        // Two regions: the demo's without a name, the sample's as "south".
        for (const QStringList& load :
             {QStringList{m_work.filePath(QStringLiteral("demo/zelor.sqlite"))},
              QStringList{QStringLiteral(ZELOR_TEST_DATA "/sample.sqlite"),
                          QStringLiteral("--region"), QStringLiteral("south")}}) {
            const Run run = runCli(QStringList{QStringLiteral("import"), QStringLiteral("--from")} +
                                   load.mid(0, 1) +
                                   QStringList{QStringLiteral("--to"), m_primaryDb} + load.mid(1));
            QVERIFY2(run.code == 0, run.err.constData());
        }
        QVERIFY2(m_standby.startStandby(m_primary), qPrintable(m_standby.error()));
        QVERIFY(m_standby.caughtUpWith(m_primary));
        m_standbyDb = m_standby.uriOf(QStringLiteral("zelor"));
        QCOMPARE(m_standby.psql(m_standbyDb, {QStringLiteral("-c"),
                                              QStringLiteral("select pg_is_in_recovery()")}),
                 QStringLiteral("t"));
    }

    void reportsMatchThePrimary_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("sortLimit");
        const QStringList period = {QStringLiteral("--from"), QStringLiteral("01.01.2015"),
                                    QStringLiteral("--to"), QStringLiteral("31.12.2026")};
        for (const char* region : {"", "south", "-"}) {
            for (const char* variant : {"engine", "workbook"})
                for (const char* basis : {"certificate", "death"})
                    QTest::addRow("report %s %s region '%s'", variant, basis, region)
                        << QStringList{QStringLiteral("report"), QStringLiteral("--variant"),
                                       QString::fromLatin1(variant), QStringLiteral("--basis"),
                                       QString::fromLatin1(basis)} +
                               period
                        << QString::fromLatin1(region) << QString();
            QTest::addRow("report walked by the server, region '%s'", region)
                << QStringList{QStringLiteral("report")} + period << QString::fromLatin1(region)
                << QStringLiteral("0");
            for (const char* by : {"territory", "institution"})
                QTest::addRow("quality by %s region '%s'", by, region)
                    << QStringList{QStringLiteral("quality"), QStringLiteral("--by"),
                                   QString::fromLatin1(by)} +
                           period
                    << QString::fromLatin1(region) << QString();
        }
    }
    void reportsMatchThePrimary() {
        QFETCH(QStringList, args);
        QFETCH(QString, region);
        QFETCH(QString, sortLimit);
        const QProcessEnvironment env =
            withSetting(QStringLiteral("ZELOR_SERVER_SORT_LIMIT"), sortLimit,
                        withSetting(QStringLiteral("ZELOR_REGION"), region));
        const QString command = args.takeFirst();
        const Run primary = runCli(QStringList{command, QStringLiteral("--db"), m_primaryDb} + args,
                                   QString(), env);
        const Run standby = runCli(QStringList{command, QStringLiteral("--db"), m_standbyDb} + args,
                                   QString(), env);
        QVERIFY2(primary.code == 0, primary.err.constData());
        QVERIFY2(standby.code == 0, standby.err.constData());
        QVERIFY(primary.out.size() > 100);
        QCOMPARE(standby.out, primary.out);
    }

    // The export of each region from the standby is the primary's, byte for byte.
    void exportMatchesThePrimary() {
        for (const char* region : {"south", "-"}) {
            const QProcessEnvironment env =
                withSetting(QStringLiteral("ZELOR_REGION"), QString::fromLatin1(region));
            const QString tables = m_work.filePath(QStringLiteral("demo/plot_d"));
            const auto plotD = [&](const char* server) {
                return m_work.filePath(QStringLiteral("plot_d_%1_%2").arg(server, region));
            };
            const auto primary = exportedTables(m_primaryDb, tables, plotD("primary"), env);
            QVERIFY2(primary.second.size() > 10000, primary.first.constData());
            QCOMPARE(exportedTables(m_standbyDb, tables, plotD("standby"), env), primary);
        }
    }

    // An address of both servers: the program reads from the standby where one is
    // preferred, and from the primary where a server that takes writes is asked for.
    void hostOfSeveral_data() {
        QTest::addColumn<bool>("standbyFirst");
        QTest::addColumn<QString>("attrs");
        QTest::addColumn<QString>("inRecovery");
        QTest::newRow("standby preferred, listed second") << false << "prefer-standby"
                                                          << "t";
        QTest::newRow("standby preferred, listed first") << true << "prefer-standby"
                                                         << "t";
        QTest::newRow("read-write, standby listed first") << true << "read-write"
                                                          << "f";
        QTest::newRow("any: the first that answers") << true << "any"
                                                     << "t";
    }
    void hostOfSeveral() {
        QFETCH(bool, standbyFirst);
        QFETCH(QString, attrs);
        QFETCH(QString, inRecovery);
        const auto hostPort = [](const PgTestServer& s) {
            return s.uri().section(QLatin1Char('@'), 1).section(QLatin1Char('/'), 0, 0);
        };
        const QString primary = hostPort(m_primary), standby = hostPort(m_standby);
        const QString uri =
            QStringLiteral("postgresql://zelor_admin@%1,%2/zelor?target_session_attrs=%3")
                .arg(standbyFirst ? standby : primary, standbyFirst ? primary : standby, attrs);
        zelor::PgClient client(uri);
        zelor::PgResult r = client.exec("select pg_is_in_recovery()");
        QCOMPARE(QString::fromLatin1(PQgetvalue(r.get(), 0, 0)), inRecovery);
    }

    void cleanupTestCase() {
        m_standby.stop();
        m_primary.stop();
    }
};

QTEST_GUILESS_MAIN(TestPostgresStandby)
#include "tst_postgres_standby.moc"
