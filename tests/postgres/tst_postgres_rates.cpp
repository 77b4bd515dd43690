// The population and the rates on a PostgreSQL server: the table of the schema script, the
// import into it, and the same rates and life expectancy as from the SQLite file.
#include "PgTestServer.h"
#include "PgTestSupport.h"

#include "db/Population.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Database.h"
#include "platform/datasource/PgImport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zelor;

namespace {

using pgtest::Run;

// At a terminal or on a pipe, as the test is registered; region is ZELOR_REGION (none when
// empty).
Run runCli(const QStringList& args, const QString& region = {}) {
    return pgtest::runCli(args, QString(),
                          pgtest::withSetting(QStringLiteral("ZELOR_REGION"), region));
}

// The population of a data source as an import file.
QByteArray populationCsv(const QString& source) {
    Connection c = Connection::toFile(source);
    c.open();
    PopulationTable table(c);
    QByteArray text = "territory,year,sex,age,persons\n";
    for (const PopulationEntry& e : table.read())
        for (int band = 0; band <= e.open; ++band)
            text += QStringLiteral("%1,%2,%3,%4,%5\n")
                        .arg(e.territory)
                        .arg(e.year)
                        .arg(e.sex)
                        .arg(ageBandText(band, band == e.open))
                        .arg(e.persons[size_t(band)])
                        .toUtf8();
    return text;
}

} // namespace

class TestPostgresRates : public QObject {
    Q_OBJECT

    PgTestServer m_server;
    QTemporaryDir m_work;
    QString m_sqlite, m_uri;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        QVERIFY(m_work.isValid());
        const Run demo = runCli({QStringLiteral("demo"), QStringLiteral("--out"),
                                 m_work.filePath(QStringLiteral("demo")),
                                 QStringLiteral("--records"), QStringLiteral("3000")});
        QVERIFY2(demo.code == 0, demo.err.constData());
        m_sqlite = m_work.filePath(QStringLiteral("demo/zelor.sqlite"));
        m_server.psql(m_server.uri(),
                      {QStringLiteral("-c"), QStringLiteral("create database zelor")});
        m_uri = m_server.uriOf(QStringLiteral("zelor"));
        m_server.psql(m_uri, {QStringLiteral("-f"),
                              QStringLiteral(ZELOR_SOURCE_DIR
                                             "/platform/datasource/zelor-schema-postgres.sql")});
        importIntoPostgres(m_sqlite, m_uri, QString());
        Database::dropSharedCopies();
    }

    void importIntoTheServer() {
        // Before the import the table of the schema script is empty.
        Run list = runCli(
            {QStringLiteral("population"), QStringLiteral("list"), QStringLiteral("--db"), m_uri});
        QVERIFY2(list.code == 0, list.err.constData());
        QVERIFY(list.out.contains("численность не загружена"));
        const QString csv = m_work.filePath(QStringLiteral("population.csv"));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(populationCsv(m_sqlite));
        f.close();
        const Run import = runCli({QStringLiteral("population"), QStringLiteral("import"),
                                   QStringLiteral("--db"), m_uri, QStringLiteral("--from"), csv});
        QVERIFY2(import.code == 0, import.err.constData());
        // Again: each territory and year replaced, nothing added.
        QCOMPARE(runCli({QStringLiteral("population"), QStringLiteral("import"),
                         QStringLiteral("--db"), m_uri, QStringLiteral("--from"), csv})
                     .code,
                 0);
        // A login that may only read is refused, told who gives the right; nothing changes.
        m_server.psql(m_uri, {QStringLiteral("-c"),
                              QStringLiteral("create role vera login in role zelor_reader")});
        const Run reader =
            runCli({QStringLiteral("population"), QStringLiteral("import"), QStringLiteral("--db"),
                    m_server.uriOf(QStringLiteral("zelor"), QStringLiteral("vera")),
                    QStringLiteral("--from"), csv});
        QCOMPARE(reader.code, 2);
        QVERIFY2(reader.err.contains("--writer vera"), reader.err.constData());
        // And under a region: the population is no region's, nothing to bind it to.
        const Run again = runCli({QStringLiteral("population"), QStringLiteral("import"),
                                  QStringLiteral("--db"), m_uri, QStringLiteral("--from"), csv},
                                 QStringLiteral("-"));
        QVERIFY2(again.code == 0, again.err.constData());
        QCOMPARE(m_server.psql(m_uri, {QStringLiteral("-c"),
                                       QStringLiteral("select count(*) from population")}),
                 QStringLiteral("2520")); // 12 territories, 5 years, 2 sexes, 21 bands
        const Run file = runCli({QStringLiteral("population"), QStringLiteral("list"),
                                 QStringLiteral("--db"), m_sqlite});
        list = runCli(
            {QStringLiteral("population"), QStringLiteral("list"), QStringLiteral("--db"), m_uri});
        QVERIFY2(file.code == 0, file.err.constData());
        QVERIFY2(list.code == 0, list.err.constData());
        QVERIFY(!file.out.isEmpty());
        QCOMPARE(list.out, file.out);
    }

    // The same JSON from the server as from the file.
    void ratesMatchTheFile_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("region"); // ZELOR_REGION on the server, "-": unnamed
        const QStringList period{QStringLiteral("--from"), QStringLiteral("01.07.2024"),
                                 QStringLiteral("--to"), QStringLiteral("30.06.2025")};
        QTest::newRow("rates") << QStringList{QStringLiteral("rates")} + period << QString();
        QTest::newRow("rates, the region set")
            << QStringList{QStringLiteral("rates")} + period << QStringLiteral("-");
        QTest::newRow("rates, territory, Dobson, ESP 2013")
            << QStringList{QStringLiteral("rates"),        QStringLiteral("--territory"),
                           QStringLiteral("Лесной район"), QStringLiteral("--method"),
                           QStringLiteral("dobson"),       QStringLiteral("--standard"),
                           QStringLiteral("esp2013"),      QStringLiteral("--publish")} +
                   period
            << QString();
        QTest::newRow("life") << QStringList{QStringLiteral("life"), QStringLiteral("--table")} +
                                     period
                              << QString();
        QTest::newRow("life, the region set")
            << QStringList{QStringLiteral("life"), QStringLiteral("--table")} + period
            << QStringLiteral("-");
    }
    void ratesMatchTheFile() {
        QFETCH(QStringList, args);
        QFETCH(QString, region);
        const Run file = runCli(args + QStringList{QStringLiteral("--db"), m_sqlite});
        const Run server = runCli(args + QStringList{QStringLiteral("--db"), m_uri}, region);
        QVERIFY2(file.code == 0, file.err.constData());
        QVERIFY2(server.code == 0, server.err.constData());
        QVERIFY(file.out.size() > 1000);
        QCOMPARE(server.out, file.out);
    }

    void cleanupTestCase() { m_server.stop(); }
};

QTEST_GUILESS_MAIN(TestPostgresRates)
#include "tst_postgres_rates.moc"
