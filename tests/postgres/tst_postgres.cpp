#include "PgTestServer.h"
#include "PgTestSupport.h"

#include "db/StartupCorrections.h"
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Database.h"
#include "platform/datasource/PgImport.h"
#include "platform/datasource/Query.h"
#include "report/ClassCount.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zelor;

using namespace pgtest;

class TestPostgres : public QObject {
    Q_OBJECT

    PgTestServer m_server;
    QTemporaryDir m_work;
    QString m_sqlite; // the demo database, also loaded into the server
    QString m_uri;    // the server database

    QString createDatabase(const QString& name) {
        m_server.psql(m_server.uri(),
                      {QStringLiteral("-c"), QStringLiteral("create database %1").arg(name)});
        const QString uri = m_server.uriOf(name);
        m_server.psql(uri, {QStringLiteral("-f"),
                            QStringLiteral(ZELOR_SOURCE_DIR
                                           "/platform/datasource/zelor-schema-postgres.sql")});
        return uri;
    }

    // psql's exit code, for statements that must be refused.
    int psqlCode(const QString& uri, const QString& sql) {
        QProcess p;
        p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"),
                                         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                         QStringLiteral("-d"), uri, QStringLiteral("-c"), sql});
        p.waitForFinished(60000);
        return p.exitCode();
    }
    // A copy of a file of the test data in the work folder (a report corrects its codes).
    QString copyOf(const QString& file, const QString& name) {
        const QString copy = m_work.filePath(name);
        QFile::remove(copy);
        QFile::copy(file, copy);
        QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return copy;
    }
    // The two hand-over tables an export of the source writes, with the given setting.
    std::pair<QByteArray, QByteArray>
    exported(const QString& source, const QString& name,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        return exportedTables(source, m_work.filePath(QStringLiteral("demo/plot_d")),
                              m_work.filePath(QStringLiteral("plot_d_") + name), env);
    }
    Run report(const QString& source,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        return runCli({QStringLiteral("report"), QStringLiteral("--db"), source,
                       QStringLiteral("--from"), QStringLiteral("01.01.2015"),
                       QStringLiteral("--to"), QStringLiteral("31.12.2026")},
                      QString(), env);
    }
    Run importVia(const QString& file, const QString& uri, const QStringList& more = {}) {
        return runCli(QStringList{QStringLiteral("import"), QStringLiteral("--from"), file,
                                  QStringLiteral("--to"), uri} +
                      more);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        QVERIFY(m_work.isValid());
        // The exports' copies of emptied tables go into the work folder, not the user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_work.filePath(QStringLiteral("data"))));
        const Run demo = runCli({QStringLiteral("demo"), QStringLiteral("--out"),
                                 m_work.filePath(QStringLiteral("demo")),
                                 QStringLiteral("--records"), QStringLiteral("3000")});
        QVERIFY2(demo.code == 0, demo.err.constData());
        m_sqlite = m_work.filePath(QStringLiteral("demo/zelor.sqlite"));
        m_uri = createDatabase(QStringLiteral("zelor"));
        const PgImportCounts counts = importIntoPostgres(m_sqlite, m_uri, QString());
        QCOMPARE(counts.medbase, 3000);
        QVERIFY(counts.territories > 0);
        QVERIFY(counts.institutions > 0);
    }
    void init() { Database::dropSharedCopies(); }

    // The server gives every cell as the file does, in the statements' order.
    void cellsMatchTheFile_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("medbase in the walk's order")
            << "select n, s1, n1, d1, v2, f1, f2, f3, p1, r1, r2, u1, u2, u8, u9, u10, u11, u12, "
               "z2, u13, b1, b2, b3, b4, b1t, b2t, b3t, b4t, y1, y2, y3, y4 from medbase "
               "order by f1,f2,f3,d1,r2,n";
        QTest::newRow("territories by name") << "select ЦифрКод, Name from ОКАТО order by Name";
        QTest::newRow("institutions")
            << "select ЦифрКод, УчрКод, УчрТекст from СправУчр order by УчрКод, УчрТекст";
        QTest::newRow("nested left joins")
            << "select СправУчр.УчрТекст as lpu, ОКАТО.Name as ter, n from ((medbase\n"
               "left join СправУчр on СправУчр.УчрКод=medbase.u1)\n"
               "left join ОКАТО on ОКАТО.ЦифрКод=medbase.u2)\norder by f1,f2,f3,d1,r2,n,lpu";
        QTest::newRow("period parameters")
            << "select s1, n1,d1,f1, f2, f3, r1, r2 from medbase where r2>='2025-01-01' and "
               "r2<='2025-06-30' order by f1,f2,f3,d1,r2";
        QTest::newRow("empty result") << "select n, f1 from medbase where n < 0";
    }
    void cellsMatchTheFile() {
        QFETCH(QString, sql);
        const QStringList file = rowsOf(m_sqlite, sql);
        const QStringList server = rowsOf(m_uri, sql);
        QCOMPARE(server.size(), file.size());
        for (qsizetype i = 0; i < file.size(); ++i)
            QCOMPARE(server[i], file[i]);
    }

    // A stream from the server reads the rows a query reads, and is not cut short by the
    // statements run meanwhile on the same connection.
    void streamMatchesQuery() {
        const QString sql = QStringLiteral(
            "select n, f1, d1, r2, u2, y1 from medbase where n > :low order by f1 desc, n desc");
        Connection c = connectionTo(m_uri);
        Query q(c);
        q.setSql(sql);
        q.setParam(QStringLiteral("low"), 10);
        q.open();
        RowStream s(c);
        s.setSql(sql);
        s.setParam(QStringLiteral("low"), 10);
        s.open();
        QCOMPARE(s.fieldCount(), q.fieldCount());
        Query lookup(c);
        int rows = 0;
        for (q.first(); !q.eof(); q.next(), ++rows) {
            QVERIFY(s.next());
            for (int i = 0; i < q.fieldCount(); ++i) {
                QCOMPARE(s.kindOf(i), q.kindOf(i));
                QCOMPARE(s.field(i).asString(), q.field(i).asString());
            }
            if (rows % 500 == 0) {
                lookup.setSql(QStringLiteral("select count(*) from ОКАТО"));
                lookup.open();
            }
        }
        QVERIFY(!s.next());
        QCOMPARE(s.rowsRead(), qint64(rows));
        QVERIFY(rows > 2000);
        // Opened again, it starts anew; an empty result still has its columns.
        s.setSql(QStringLiteral("select n, f1 from medbase where n < 0"));
        s.open();
        QCOMPARE(s.fieldCount(), 2);
        QVERIFY(!s.next());
    }

    void parametersBound() {
        Connection c = connectionTo(m_uri);
        Query q(c);
        q.setSql(QStringLiteral("select Name from ОКАТО where Name = :name"));
        q.setParam(QStringLiteral("name"), QStringLiteral("x' or '1'='1"));
        q.open();
        QCOMPARE(q.recordCount(), 0);
    }

    // The report from the server is the report from the file, for every selection.
    void reportsMatchTheFile_data() {
        QTest::addColumn<QStringList>("args");
        const QStringList period = {QStringLiteral("--from"), QStringLiteral("01.01.2020"),
                                    QStringLiteral("--to"), QStringLiteral("31.12.2026")};
        for (const char* variant : {"engine", "workbook"})
            for (const char* basis : {"certificate", "death"}) {
                const QStringList base =
                    period + QStringList{QStringLiteral("--variant"), QString::fromLatin1(variant),
                                         QStringLiteral("--basis"), QString::fromLatin1(basis)};
                QTest::addRow("%s %s all", variant, basis) << base;
                QTest::addRow("%s %s territory", variant, basis)
                    << base + QStringList{QStringLiteral("--territory"), QStringLiteral("@first")};
                QTest::addRow("%s %s institution", variant, basis)
                    << base +
                           QStringList{QStringLiteral("--institution"), QStringLiteral("@first")};
            }
    }
    void reportsMatchTheFile() {
        QFETCH(QStringList, args);
        for (QString& a : args) {
            if (a != QLatin1String("@first"))
                continue;
            const bool territory = args[args.indexOf(a) - 1] == QLatin1String("--territory");
            const QStringList rows =
                rowsOf(m_sqlite, territory ? QStringLiteral("select Name from ОКАТО order by Name")
                                           : QStringLiteral("select УчрКод from СправУчр order "
                                                            "by УчрКод"));
            QVERIFY(!rows.isEmpty());
            a = rows.first().section(QLatin1Char('|'), 0, 0);
        }
        const Run file =
            runCli(QStringList{QStringLiteral("report"), QStringLiteral("--db"), m_sqlite} + args);
        const Run server =
            runCli(QStringList{QStringLiteral("report"), QStringLiteral("--db"), m_uri} + args);
        // A database too large to sort in the program is walked as the server sorts it.
        QProcessEnvironment walked = QProcessEnvironment::systemEnvironment();
        walked.insert(QStringLiteral("ZELOR_SERVER_SORT_LIMIT"), QStringLiteral("0"));
        const Run stream =
            runCli(QStringList{QStringLiteral("report"), QStringLiteral("--db"), m_uri} + args,
                   QString(), walked);
        QVERIFY2(file.code == 0, file.err.constData());
        QVERIFY2(server.code == 0, server.err.constData());
        QVERIFY2(stream.code == 0, stream.err.constData());
        QVERIFY(file.out.size() > 100);
        QCOMPARE(server.out, file.out);
        QCOMPARE(stream.out, file.out);
    }

    // The data-quality report from the server is the one from the file.
    void qualityMatchesTheFile() {
        for (const char* by : {"territory", "institution"}) {
            const QStringList args = {QStringLiteral("--from"), QStringLiteral("01.01.2020"),
                                      QStringLiteral("--to"),   QStringLiteral("31.12.2026"),
                                      QStringLiteral("--by"),   QString::fromLatin1(by)};
            const Run file = runCli(
                QStringList{QStringLiteral("quality"), QStringLiteral("--db"), m_sqlite} + args);
            const Run server = runCli(
                QStringList{QStringLiteral("quality"), QStringLiteral("--db"), m_uri} + args);
            QVERIFY2(file.code == 0, file.err.constData());
            QVERIFY2(server.code == 0, server.err.constData());
            QVERIFY(file.out.size() > 1000);
            QCOMPARE(server.out, file.out);
        }
    }

    // The export from the server writes the same tables as the export from the file.
    void exportMatchesTheFile() {
        const auto file = exported(m_sqlite, QStringLiteral("0"));
        QVERIFY2(file.second.size() > 100000, file.first.constData());
        QCOMPARE(exported(m_uri, QStringLiteral("1")), file);
    }

    // The start-up corrections change the server's rows, once, in one transaction; a role
    // that may only read gets the program's message.
    void corrections() {
        const QString uri = createDatabase(QStringLiteral("corr"));
        importIntoPostgres(m_sqlite, uri, QString());
        m_server.psql(uri, {QStringLiteral("-c"),
                            QStringLiteral("update medbase set u2=3244300000 where rowid in "
                                           "(select rowid from medbase limit 3); "
                                           "update medbase set u1='5022' where rowid=10")});
        const QStringList args = {
            QStringLiteral("report"),    QStringLiteral("--db"),       uri,
            QStringLiteral("--from"),    QStringLiteral("01.01.2020"), QStringLiteral("--to"),
            QStringLiteral("31.12.2026")};
        // Two programs at once: both finish, the rows are corrected once.
        QProcess a, b;
        a.start(cli(), args);
        b.start(cli(), args);
        QVERIFY(a.waitForFinished(120000) && b.waitForFinished(120000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        const QByteArray report = a.readAllStandardOutput();
        QCOMPARE(report, b.readAllStandardOutput());
        QCOMPARE(m_server.psql(uri, {QStringLiteral("-c"),
                                     QStringLiteral("select count(*) from medbase where "
                                                    "u2=3244300000 or u1='5022'")}),
                 QStringLiteral("0"));
        QCOMPARE(m_server.psql(uri, {QStringLiteral("-c"),
                                     QStringLiteral("select u1 from medbase where rowid=10")}),
                 QStringLiteral("05022"));

        // A login that may only read: with old codes on the server it is refused as a
        // read-only file is; once they are corrected (as loads correct them) it runs.
        m_server.psql(uri, {QStringLiteral("-c"),
                            QStringLiteral("create role reader login in role zelor_reader")});
        m_server.psql(uri, {QStringLiteral("-c"),
                            QStringLiteral("update medbase set u1='5022' where rowid=10")});
        const QStringList asReader = {
            QStringLiteral("report"),
            QStringLiteral("--db"),
            m_server.uriOf(QStringLiteral("corr"), QStringLiteral("reader")),
            QStringLiteral("--from"),
            QStringLiteral("01.01.2020"),
            QStringLiteral("--to"),
            QStringLiteral("31.12.2026")};
        const Run readOnly = runCli(asReader);
        QCOMPARE(readOnly.code, 2);
        QVERIFY2(QString::fromUtf8(readOnly.err).contains(QStringLiteral("только для чтения")),
                 readOnly.err.constData());
        // Whose refusal: the login's, and who gives the right.
        QVERIFY2(readOnly.err.contains("--writer reader"), readOnly.err.constData());
        QCOMPARE(runCli(args).code, 0);
        const Run corrected = runCli(asReader);
        QVERIFY2(corrected.code == 0, corrected.err.constData());
        QCOMPARE(corrected.out, report);
    }

    // A report runs while another program holds the rows in an open transaction.
    void readersAreNotBlocked() {
        Connection writer = connectionTo(m_uri);
        Query w(writer);
        w.setSql(QStringLiteral("begin"));
        w.execSql();
        w.setSql(QStringLiteral("update medbase set u9 = u9 where n > 0"));
        QVERIFY(w.execSql() > 0);
        QElapsedTimer t;
        t.start();
        QStringList rows = rowsOf(m_uri, QStringLiteral("select count(*) as kolvo from medbase"));
        QCOMPARE(rows.first().section(QLatin1Char('|'), 0, 0), QStringLiteral("3000"));
        QVERIFY(t.elapsed() < 10000);
        w.setSql(QStringLiteral("rollback"));
        w.execSql();
    }

    // Regions: two files in one database; the setting ZELOR_REGION selects one.
    void regions() {
        const QString uri = createDatabase(QStringLiteral("regions"));
        importIntoPostgres(m_sqlite, uri, QStringLiteral("north"));
        importIntoPostgres(QStringLiteral(ZELOR_TEST_DATA "/sample.sqlite"), uri,
                           QStringLiteral("south"));
        // Loading a region again replaces it.
        importIntoPostgres(m_sqlite, uri, QStringLiteral("north"));
        const QString south = rowsOf(QStringLiteral(ZELOR_TEST_DATA "/sample.sqlite"),
                                     QStringLiteral("select count(*) from medbase"))
                                  .first()
                                  .section(QLatin1Char('|'), 0, 0);
        qputenv("ZELOR_REGION", "south");
        const QString seen = rowsOf(uri, QStringLiteral("select count(*) from medbase"))
                                 .first()
                                 .section(QLatin1Char('|'), 0, 0);
        qputenv("ZELOR_REGION", "nowhere");
        QVERIFY_THROWS_EXCEPTION(Error, rowsOf(uri, QStringLiteral("select 1")));
        qunsetenv("ZELOR_REGION");
        QCOMPARE(seen, south);
        const QString all = rowsOf(uri, QStringLiteral("select count(*) from medbase"))
                                .first()
                                .section(QLatin1Char('|'), 0, 0);
        QCOMPARE(all.toLongLong(), 3000 + south.toLongLong());
    }

    // A file the program refuses is refused before the server changes.
    void importRefusesDamagedFile() {
        const QString cut = m_work.filePath(QStringLiteral("cut.mdb"));
        const QByteArray jet = fileBytes(QStringLiteral(ZELOR_TEST_DATA "/sample.mdb"));
        QFile out(cut);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(jet.left(jet.size() / 2));
        out.close();
        const Run run = runCli({QStringLiteral("import"), QStringLiteral("--from"), cut,
                                QStringLiteral("--to"), m_uri});
        QCOMPARE(run.code, 2);
        QVERIFY2(QString::fromUtf8(run.err).contains(cut), run.err.constData());
        QCOMPARE(m_server.psql(
                     m_uri, {QStringLiteral("-c"), QStringLiteral("select count(*) from medbase")}),
                 QStringLiteral("3000"));
    }

    // The Jet file through the command line, into its own database: the rows as the
    // program reads the file once the start-up corrections have run.
    void importJetFile() {
        const QString uri = createDatabase(QStringLiteral("jet"));
        const Run run =
            runCli({QStringLiteral("import"), QStringLiteral("--from"),
                    QStringLiteral(ZELOR_TEST_DATA "/sample.mdb"), QStringLiteral("--to"), uri});
        QVERIFY2(run.code == 0, run.err.constData());
        const QString sql = QStringLiteral(
            "select n, s1, n1, d1, f1, r1, r2, u1, u2, b1, y1 from medbase order by n");
        Connection file = connectionTo(QStringLiteral(ZELOR_TEST_DATA "/sample.mdb"));
        Query q1(file);
        QVERIFY(hasOldCodes(q1));
        runStartupCorrections(q1);
        QCOMPARE(rowsOf(uri, sql), rowsOf(QStringLiteral(ZELOR_TEST_DATA "/sample.mdb"), sql));
    }

    // A server that does not answer: a message naming host and port, quickly.
    void serverNotRunning() {
        QElapsedTimer t;
        t.start();
        const Run run = runCli({QStringLiteral("report"), QStringLiteral("--db"),
                                QStringLiteral("postgresql://nobody@127.0.0.1:1/zelor"),
                                QStringLiteral("--from"), QStringLiteral("01.01.2024"),
                                QStringLiteral("--to"), QStringLiteral("31.12.2024")});
        QCOMPARE(run.code, 2);
        const QString err = QString::fromUtf8(run.err);
        QVERIFY2(err.contains(QStringLiteral("127.0.0.1")) && err.contains(QStringLiteral("1")),
                 run.err.constData());
        QVERIFY(t.elapsed() < 20000);
    }

    // No password on the command line.
    void passwordInUriRefused() {
        const Run run = runCli({QStringLiteral("report"), QStringLiteral("--db"),
                                QStringLiteral("postgresql://anna:secret@127.0.0.1:1/zelor"),
                                QStringLiteral("--from"), QStringLiteral("01.01.2024"),
                                QStringLiteral("--to"), QStringLiteral("31.12.2024")});
        QCOMPARE(run.code, 2);
        QVERIFY(QString::fromUtf8(run.err).contains(QStringLiteral(".pgpass")));
        QVERIFY(!run.err.contains("secret"));
    }

    // The region stays a condition of every statement whatever the search path of the
    // role or of the URI puts first: still filtered, or refused when the tables are not
    // found at all.
    void regionUnderSearchPath() {
        const QString uri = createDatabase(QStringLiteral("paths"));
        const QString south = createDatabase(QStringLiteral("southonly"));
        const QString sample = copyOf(QStringLiteral(ZELOR_TEST_DATA "/sample.sqlite"),
                                      QStringLiteral("south.sqlite"));
        QCOMPARE(importVia(m_sqlite, uri).code, 0);
        QCOMPARE(importVia(sample, uri, {QStringLiteral("--region"), QStringLiteral("south")}).code,
                 0);
        QCOMPARE(importVia(sample, south).code, 0);
        m_server.psql(uri, {QStringLiteral("-c"),
                            QStringLiteral("create role pathrole login in role zelor_writer; "
                                           "alter role pathrole set search_path = public, pg_temp; "
                                           "create role nopublic login in role zelor_writer; "
                                           "alter role nopublic set search_path = pg_catalog")});
        const Run wanted = report(south);
        QVERIFY2(wanted.code == 0, wanted.err.constData());
        const auto inSouth = withSetting(QStringLiteral("ZELOR_REGION"), QStringLiteral("south"));
        const QString byOptions =
            uri + QStringLiteral("?options=-c%20search_path%3Dpublic,pg_temp");
        for (const QString& source :
             {m_server.uriOf(QStringLiteral("paths"), QStringLiteral("pathrole")), byOptions}) {
            const Run run = report(source, inSouth);
            QVERIFY2(run.code == 0, run.err.constData());
            QCOMPARE(run.out, wanted.out);
        }
        QCOMPARE(exported(byOptions, QStringLiteral("paths"), inSouth),
                 exported(south, QStringLiteral("southonly")));
        const Run refused =
            report(m_server.uriOf(QStringLiteral("paths"), QStringLiteral("nopublic")), inSouth);
        QCOMPARE(refused.code, 2);
        QVERIFY2(QString::fromUtf8(refused.err).contains(QStringLiteral("server init")),
                 refused.err.constData());
        QVERIFY(refused.out.isEmpty());
        // A region the server does not hold is refused, the regions it holds named.
        const Run nowhere =
            report(uri, withSetting(QStringLiteral("ZELOR_REGION"), QStringLiteral("nowhere")));
        QCOMPARE(nowhere.code, 2);
        const QString message = QString::fromUtf8(nowhere.err);
        QVERIFY2(message.contains(QStringLiteral("«nowhere»")) &&
                     message.contains(QStringLiteral("«south»")) &&
                     message.contains(QStringLiteral("«-»")),
                 nowhere.err.constData());
    }

    // The server sorts for the count when the records are many, however often they were
    // loaded again (which moves their rowids on).
    void serverSortChosenByRecords() {
        // Three regions, the middle one loaded again: the rowids have a gap where it was.
        const QString uri = createDatabase(QStringLiteral("sorted"));
        const QString sample = copyOf(QStringLiteral(ZELOR_TEST_DATA "/sample.sqlite"),
                                      QStringLiteral("sorted.sqlite"));
        for (const auto& [file, region] :
             std::vector<std::pair<QString, QString>>{{m_sqlite, QStringLiteral("x")},
                                                      {sample, QStringLiteral("y")},
                                                      {m_sqlite, QStringLiteral("z")},
                                                      {sample, QStringLiteral("y")}})
            QCOMPARE(importVia(file, uri, {QStringLiteral("--region"), region}).code, 0);
        const qint64 records =
            valueOf(uri, QStringLiteral("select count(*) from medbase")).toLongLong();
        const qint64 span =
            valueOf(uri, QStringLiteral("select max(rowid) - min(rowid) + 1 from medbase"))
                .toLongLong();
        QVERIFY(span > records + 50);
        Connection c = connectionTo(uri);
        const QByteArray between = QByteArray::number((records + span) / 2);
        qputenv("ZELOR_SERVER_SORT_LIMIT", between);
        const bool fewer = serverSortsCount(c);
        qputenv("ZELOR_SERVER_SORT_LIMIT", QByteArray::number(records - 1));
        const bool more = serverSortsCount(c);
        // With a region chosen, its records count.
        qputenv("ZELOR_REGION", "x");
        Connection inRegion = connectionTo(uri);
        const bool region = serverSortsCount(inRegion);
        qunsetenv("ZELOR_REGION");
        qunsetenv("ZELOR_SERVER_SORT_LIMIT");
        QVERIFY(!fewer);
        QVERIFY(more);
        QVERIFY(!region);
        QVERIFY(!serverSortsCount(c)); // 2,000,000 unless set
        Connection file = connectionTo(m_sqlite);
        qputenv("ZELOR_SERVER_SORT_LIMIT", "0");
        QVERIFY(!serverSortsCount(file));
        qunsetenv("ZELOR_SERVER_SORT_LIMIT");
    }

    // An export is one region's: of a database of two it is refused without a region, with
    // the regions and the setting named; each region, the unnamed one too, can be chosen.
    void exportOfSeveralRegions() {
        const QString uri = createDatabase(QStringLiteral("handover"));
        const QString single = createDatabase(QStringLiteral("handoverone"));
        const QString sample = copyOf(QStringLiteral(ZELOR_TEST_DATA "/sample.sqlite"),
                                      QStringLiteral("handover.sqlite"));
        QCOMPARE(importVia(m_sqlite, uri).code, 0);
        QCOMPARE(importVia(m_sqlite, single).code, 0);
        QCOMPARE(importVia(sample, uri, {QStringLiteral("--region"), QStringLiteral("south")}).code,
                 0);
        const QString plotD = m_work.filePath(QStringLiteral("plot_d_refused"));
        QDir().mkpath(plotD);
        const Run refused = runCli({QStringLiteral("export"), QStringLiteral("--db"), uri,
                                    QStringLiteral("--plot-d"), plotD});
        QCOMPARE(refused.code, 2);
        const QString message = QString::fromUtf8(refused.err);
        QVERIFY2(message.contains(QStringLiteral("«south»")) &&
                     message.contains(QStringLiteral("«-»")) &&
                     message.contains(QStringLiteral("ZELOR_REGION")),
                 refused.err.constData());
        QVERIFY(refused.out.isEmpty());
        QCOMPARE(exported(uri, QStringLiteral("unnamed"),
                          withSetting(QStringLiteral("ZELOR_REGION"), QStringLiteral("-"))),
                 exported(single, QStringLiteral("single")));
    }

    // Lookup tables that hold a code twice: the export from the server is the file's, byte
    // for byte, however often the file is loaded again.
    void exportWithRepeatedLookupCodes() {
        const QString file = copyOf(m_sqlite, QStringLiteral("repeated.sqlite"));
        {
            const std::shared_ptr<Database> db = Database::open(file);
            execSql(db->handle(),
                    "insert into \"СправУчр\" (\"ЦифрКод\", \"УчрКод\", \"УчрТекст\") select "
                    "\"ЦифрКод\", \"УчрКод\", \"УчрТекст\" || ' (второе)' from \"СправУчр\" where "
                    "\"УчрКод\" in (select u1 from medbase group by u1 order by count(*) desc "
                    "limit 3);"
                    "insert into \"ОКАТО\" (\"ЦифрКод\", \"Name\") select \"ЦифрКод\", \"Name\" || "
                    "' (вторая)' from \"ОКАТО\" where \"ЦифрКод\" in (select u2 from medbase "
                    "union select u8 from medbase union select u10 from medbase);");
        }
        Database::dropSharedCopies();
        const QString uri = createDatabase(QStringLiteral("repeated"));
        const auto wanted = exported(file, QStringLiteral("repeatedfile"));
        QVERIFY(wanted.second.size() > 100000);
        for (int load = 0; load < 3; ++load) {
            QCOMPARE(importVia(file, uri).code, 0);
            QCOMPARE(exported(uri, QStringLiteral("repeated%1").arg(load)), wanted);
            // The space of the rows replaced is used again by the next load.
            m_server.psql(uri, {QStringLiteral("-c"), QStringLiteral("vacuum")});
        }
    }

    // The program's roles: a writer changes only the corrected columns, a loader loads, a
    // reader runs every command.
    void roles() {
        const QString uri = m_server.uriOf(QStringLiteral("roles"));
        m_server.psql(m_server.uri(),
                      {QStringLiteral("-c"), QStringLiteral("create database roles")});
        const Run init =
            runCli({QStringLiteral("server"), QStringLiteral("init"), QStringLiteral("--db"), uri,
                    QStringLiteral("--reader"), QStringLiteral("rd"), QStringLiteral("--writer"),
                    QStringLiteral("wr"), QStringLiteral("--loader"), QStringLiteral("ld")});
        QVERIFY2(init.code == 0, init.err.constData());
        const auto as = [&](const char* role) {
            return m_server.uriOf(QStringLiteral("roles"), QString::fromLatin1(role));
        };
        const Run refusedLoad = importVia(m_sqlite, as("wr"));
        QCOMPARE(refusedLoad.code, 2);
        QVERIFY2(QString::fromUtf8(refusedLoad.err).contains(QStringLiteral("zelor_loader")),
                 refusedLoad.err.constData());
        const Run load = importVia(m_sqlite, as("ld"));
        QVERIFY2(load.code == 0, load.err.constData());
        QCOMPARE(m_server.psql(uri, {QStringLiteral("-c"),
                                     QStringLiteral("select count(*) from medbase where "
                                                    "u2=3244300000 or u1='5022'")}),
                 QStringLiteral("0"));
        QVERIFY(psqlCode(as("wr"), QStringLiteral("update medbase set region = 'x' where rowid = "
                                                  "(select min(rowid) from medbase)")) != 0);
        QCOMPARE(psqlCode(as("wr"), QStringLiteral("update medbase set u1 = u1, u2 = u2 where "
                                                   "rowid = (select min(rowid) from medbase)")),
                 0);
        QVERIFY(psqlCode(as("rd"), QStringLiteral("update medbase set u1 = u1")) != 0);
        const Run setUp = runCli(
            {QStringLiteral("server"), QStringLiteral("init"), QStringLiteral("--db"), as("rd")});
        QCOMPARE(setUp.code, 2);
        QVERIFY2(QString::fromUtf8(setUp.err).contains(QStringLiteral("владелец базы")),
                 setUp.err.constData());
        // Every command, as a reader, gives what it gives the administrator.
        const QStringList period = {QStringLiteral("--from"), QStringLiteral("01.01.2015"),
                                    QStringLiteral("--to"), QStringLiteral("31.12.2026")};
        for (const char* command : {"report", "quality"}) {
            const Run admin = runCli(
                QStringList{QString::fromLatin1(command), QStringLiteral("--db"), uri} + period);
            const Run reader =
                runCli(QStringList{QString::fromLatin1(command), QStringLiteral("--db"), as("rd")} +
                       period);
            QVERIFY2(reader.code == 0, reader.err.constData());
            QCOMPARE(reader.out, admin.out);
        }
        QCOMPARE(exported(as("rd"), QStringLiteral("reader")),
                 exported(uri, QStringLiteral("admin")));
        // The writer corrects what arrived uncorrected by other means.
        m_server.psql(uri, {QStringLiteral("-c"),
                            QStringLiteral("update medbase set u1 = '12999' where rowid = (select "
                                           "min(rowid) from medbase)")});
        QCOMPARE(report(as("wr")).code, 0);
        QCOMPARE(m_server.psql(uri, {QStringLiteral("-c"),
                                     QStringLiteral("select count(*) from medbase where u1 = "
                                                    "'12999'")}),
                 QStringLiteral("0"));
    }

    // zelor-cli server init: an empty database gets the tables; a second run keeps them
    // and their rows; a database whose tables differ is refused with what differs, and left
    // as it was.
    void serverInit() {
        m_server.psql(m_server.uri(),
                      {QStringLiteral("-c"), QStringLiteral("create database fresh")});
        const QString uri = m_server.uriOf(QStringLiteral("fresh"));
        const Run withoutTables = importVia(m_sqlite, uri);
        QCOMPARE(withoutTables.code, 2);
        QVERIFY2(QString::fromUtf8(withoutTables.err).contains(QStringLiteral("нет таблицы")) &&
                     QString::fromUtf8(withoutTables.err).contains(QStringLiteral("server init")),
                 withoutTables.err.constData());
        const QStringList init = {QStringLiteral("server"), QStringLiteral("init"),
                                  QStringLiteral("--db"), uri};
        const Run first = runCli(init);
        QVERIFY2(first.code == 0, first.err.constData());
        QVERIFY2(first.out.contains("\"tables\":\"created\""), first.out.constData());
        QCOMPARE(importVia(m_sqlite, uri).code, 0);
        const Run second = runCli(init);
        QVERIFY2(second.code == 0, second.err.constData());
        QVERIFY2(second.out.contains("\"tables\":\"kept\""), second.out.constData());
        QCOMPARE(valueOf(uri, QStringLiteral("select count(*) from medbase")),
                 QStringLiteral("3000"));

        // Tables of another layout: a lookup table without its load order, a code as text.
        m_server.psql(m_server.uri(),
                      {QStringLiteral("-c"), QStringLiteral("create database other")});
        const QString other = m_server.uriOf(QStringLiteral("other"));
        QCOMPARE(runCli({QStringLiteral("server"), QStringLiteral("init"), QStringLiteral("--db"),
                         other})
                     .code,
                 0);
        m_server.psql(other, {QStringLiteral("-c"),
                              QStringLiteral("alter table \"ОКАТО\" drop column rowid; alter "
                                             "table medbase alter column u2 type text")});
        const Run refused = runCli(
            {QStringLiteral("server"), QStringLiteral("init"), QStringLiteral("--db"), other});
        QCOMPARE(refused.code, 2);
        const QString message = QString::fromUtf8(refused.err);
        QVERIFY2(message.contains(QStringLiteral("в таблице ОКАТО нет столбца rowid")) &&
                     message.contains(QStringLiteral("medbase.u2")),
                 refused.err.constData());
        QCOMPARE(m_server.psql(other, {QStringLiteral("-c"),
                                       QStringLiteral("select count(*) from pg_attribute where "
                                                      "attrelid = '\"ОКАТО\"'::regclass and "
                                                      "attname = 'rowid'")}),
                 QStringLiteral("0"));
        // A load into it names the table and the column it lacks.
        const Run load = importVia(m_sqlite, other);
        QCOMPARE(load.code, 2);
        QVERIFY2(QString::fromUtf8(load.err).contains(
                     QStringLiteral("в таблице ОКАТО нет столбца rowid")),
                 load.err.constData());
    }

    // The server's common failures in words that say what to do, the server's own text
    // under them; the advice on ~/.pgpass only where the password is the problem.
    void failuresInWords_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password"); // PGPASSWORD, "-" for none
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("aboutPassword");
        QTest::addColumn<bool>("serverSaid"); // the server's text under the words
        QTest::newRow("no such database") << "nosuchdb"
                                          << ""
                                          << "-"
                                          << "нет базы данных nosuchdb" << false << true;
        QTest::newRow("no such login") << "zelor"
                                       << "nosuchrole"
                                       << "-"
                                       << "нет пользователя nosuchrole" << false << true;
        QTest::newRow("password wanted") << "zelor"
                                         << "zelor_pw"
                                         << "-"
                                         << "пароль не найден" << true << true;
        QTest::newRow("password wrong") << "zelor"
                                        << "zelor_pw"
                                        << "wrong"
                                        << "не принял пароль" << true << true;
        QTest::newRow("no TLS on the server") << "zelor?sslmode=require"
                                              << ""
                                              << "-"
                                              << "TLS" << false << true;
        QTest::newRow("no rights") << "zelor"
                                   << "norights"
                                   << "-"
                                   << "zelor_reader" << false << true;
        QTest::newRow("no tables") << "postgres"
                                   << ""
                                   << "-"
                                   << "нет таблицы medbase" << false << false;
        QTest::newRow("a column missing") << "lacking"
                                          << ""
                                          << "-"
                                          << "в таблице medbase нет столбца u9" << false << false;
    }
    void failuresInWords() {
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, said);
        QFETCH(bool, aboutPassword);
        QFETCH(bool, serverSaid);
        static bool prepared = false;
        if (!prepared) {
            m_server.psql(m_uri, {QStringLiteral("-c"),
                                  QStringLiteral("create role zelor_pw login password 'right' in "
                                                 "role zelor_writer; create role norights login")});
            const QString lacking = createDatabase(QStringLiteral("lacking"));
            m_server.psql(lacking, {QStringLiteral("-c"),
                                    QStringLiteral("alter table medbase drop column u9")});
            prepared = true;
        }
        // A home of its own: no ~/.pgpass of the tester's.
        QTemporaryDir home;
        QProcessEnvironment env =
            withSetting(QStringLiteral("HOME"), home.path(),
                        withSetting(QStringLiteral("PGPASSWORD"),
                                    password == QLatin1String("-") ? QString() : password));
        const Run run = report(m_server.uriOf(database, user), env);
        QCOMPARE(run.code, 2);
        const QString message = QString::fromUtf8(run.err);
        QVERIFY2(message.contains(said), run.err.constData());
        QCOMPARE(message.contains(QStringLiteral("Сообщение сервера:")), serverSaid);
        QCOMPARE(message.contains(QStringLiteral(".pgpass")), aboutPassword);
    }

    // The password written in ~/.pgpass for the host as the URI writes it is found.
    void passwordFromPgpass() {
        QTemporaryDir home;
        const QString port = m_uri.section(QLatin1Char(':'), 2).section(QLatin1Char('/'), 0, 0);
        QFile pgpass(home.filePath(QStringLiteral(".pgpass")));
        QVERIFY(pgpass.open(QIODevice::WriteOnly));
        pgpass.write(QStringLiteral("127.0.0.1:%1:zelor:zelor_pw:right\n").arg(port).toUtf8());
        pgpass.close();
        pgpass.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const Run run = report(m_server.uriOf(QStringLiteral("zelor"), QStringLiteral("zelor_pw")),
                               withSetting(QStringLiteral("HOME"), home.path()));
        QVERIFY2(run.code == 0, run.err.constData());
    }

    // One deadline for the whole connection: a silent first host takes its share of it,
    // and the next host is reached; hosts all silent fail at the deadline.
    void oneDeadlineForSeveralHosts() {
        // A port that never answers: connections wait in its queue, never accepted.
        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(silent >= 0);
        const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        QCOMPARE(::bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
        QCOMPARE(::listen(silent, 16), 0);
        QCOMPARE(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const QString port = m_uri.section(QLatin1Char(':'), 2).section(QLatin1Char('/'), 0, 0);
        const QString quiet = QString::number(ntohs(address.sin_port));
        QElapsedTimer t;
        t.start();
        const Run reached = report(QStringLiteral("postgresql://zelor_admin@127.0.0.1:%1,127.0.0.1:"
                                                  "%2/zelor?connect_timeout=4")
                                       .arg(quiet, port));
        QVERIFY2(reached.code == 0, reached.err.constData());
        QVERIFY(t.elapsed() < 10000);
        t.restart();
        const Run none = report(QStringLiteral("postgresql://zelor_admin@127.0.0.1:%1,127.0.0.1:"
                                               "%1,127.0.0.1:%1/zelor?connect_timeout=3")
                                    .arg(quiet));
        const qint64 took = t.elapsed();
        QCOMPARE(none.code, 2);
        QVERIFY2(QString::fromUtf8(none.err).contains(QStringLiteral("не ответил")),
                 none.err.constData());
        // One deadline of 3 s for the three silent hosts, not 3 s each.
        QVERIFY2(took >= 2500 && took < 8000, qPrintable(QString::number(took)));
    }

    // No form of a connection address shows its password, in any message.
    void passwordNeverShown_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("secret");
        const QStringList period = {QStringLiteral("--from"), QStringLiteral("01.01.2024"),
                                    QStringLiteral("--to"), QStringLiteral("31.12.2024")};
        const QStringList forms = {
            QStringLiteral("postgresql://anna:s3cr3t@127.0.0.1:1/zelor"),
            QStringLiteral("Postgresql://anna:s3cr3t@127.0.0.1:1/zelor"),
            QStringLiteral("POSTGRES://anna:s3cr3t@127.0.0.1:1/zelor"),
            QStringLiteral("postgresql://anna:s3cr3t@[::1/zelor"),
            QStringLiteral("postgresql://anna:s3cr3t%zz@127.0.0.1:1/zelor"),
            QStringLiteral("postgresql://127.0.0.1:1/zelor?user=anna&password=s3cr3t"),
            QStringLiteral("postgresql://127.0.0.1:1/zelor?Password=s3cr3t&sslmode=disable"),
            QStringLiteral("host=127.0.0.1 port=1 user=anna password=s3cr3t dbname=zelor"),
            QStringLiteral("host=127.0.0.1 PASSWORD = 's3cr3t x' dbname=zelor"),
        };
        for (const QString& form : forms) {
            QTest::addRow("report %s", qPrintable(form))
                << QStringList{QStringLiteral("report"), QStringLiteral("--db"), form} + period
                << QStringLiteral("s3cr3t");
            QTest::addRow("export %s", qPrintable(form))
                << QStringList{QStringLiteral("export"), QStringLiteral("--db"), form,
                               QStringLiteral("--plot-d"), m_work.path()}
                << QStringLiteral("s3cr3t");
        }
        QTest::newRow("import") << QStringList{QStringLiteral("import"), QStringLiteral("--from"),
                                               m_sqlite, QStringLiteral("--to"), forms[1]}
                                << QStringLiteral("s3cr3t");
        QTest::newRow("server init")
            << QStringList{QStringLiteral("server"), QStringLiteral("init"), QStringLiteral("--db"),
                           forms[3]}
            << QStringLiteral("s3cr3t");
    }
    void passwordNeverShown() {
        QFETCH(QStringList, args);
        QFETCH(QString, secret);
        const Run run = runCli(args);
        QCOMPARE(run.code, 2);
        QVERIFY(!run.err.isEmpty());
        QVERIFY2(!run.err.contains(secret.toUtf8()) && !run.out.contains(secret.toUtf8()),
                 run.err.constData());
    }

    void cleanupTestCase() { m_server.stop(); }
};

QTEST_GUILESS_MAIN(TestPostgres)
#include "tst_postgres.moc"
