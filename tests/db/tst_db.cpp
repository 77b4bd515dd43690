/*
 * Checks the program's queries against small SQLite sources that makeSource() builds from the
 * program's own schema and a text of inserts, and in places against the edge fixtures. The tests
 * hand a Query to the functions under test, which run their SQL through it; the connection opens
 * when it is first needed. The longest part covers the startup corrections, comparing the single
 * pass with its statements run in turn. Where a result must be read from the file and not from a
 * shared database, the shared copies are dropped in between.
 */
#include "db/Connect.h"
#include "db/DeathRecord.h"
#include "db/Lookups.h"
#include "db/StartupCorrections.h"
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "platform/datasource/Schema.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace zelor;

namespace {

// A small data source in the canonical layout, filled by the statements given.
QString makeSource(const QTemporaryDir& dir, const char* inserts) {
    // The name ends in .mdb though the content is SQLite; the connection has to go by the content.
    const QString path = dir.filePath(QStringLiteral("zelor.mdb"));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // The schema comes first, as the inserts need its tables.
    sqlite3_exec(db, schemaSql(), nullptr, nullptr, nullptr);
    char* err = nullptr;
    // Stops the whole run: QVERIFY returns without a value and so cannot be used in a function
    // that returns a path, and a half-filled source would only lead to misleading failures later.
    if (sqlite3_exec(db, inserts, nullptr, nullptr, &err) != SQLITE_OK)
        qFatal("fixture: %s", err);
    // Closed before the path is handed out, so the connection under test does not meet a second
    // open handle.
    sqlite3_close(db);
    return path;
}

// The rows are picked for their edges. Among the territories, 3240100001 does not end in 00000, 32
// is too short, one has no code and two share a name. In medbase, 32443000001 and '50221' merely
// begin with an old code, and row 6 already has the new u1.
const char kReference[] = R"(
insert into "ОКАТО" values (3222700000, 'Город'), (3240100000, 'Район Б'),
  (3240100001, 'Посёлок района'), (32, 'Область'), (3241500000, 'Заречный'),
  (3240800000, 'Заречный'), (null, 'Без кода'), (3242000000, 'Район А');
insert into "СправУчр" values (3240100000, '00123', 'Яблоневая ЦРБ'),
  (3240100000, '00124', 'Амбулатория'), (3240100000, '00125', 'Больница №2'),
  (3222700000, 'А0001', 'Городская');
insert into medbase (n, u1, u2, f1) values
  (1, '5022', 3244300000, 'a'), (2, '21054', 3244600000, 'b'), (3, '32419', 3242200000, 'c'),
  (4, '12999', 32443000001, 'd'), (5, '50221', 3222700000, 'e'), (6, '05022', 3244300000, 'f');
)";

} // namespace

class TestDb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and data row, so none starts from a database that an earlier
    // one changed.
    void init() { Database::dropSharedCopies(); }

    void lookups() {
        QTemporaryDir dir;
        Connection c(QStringLiteral("Data Source=%1").arg(makeSource(dir, kReference)));
        Query q(c);
        QCOMPARE(countRecords(q), 6);
        QCOMPARE(recordCountCaption(6), QStringLiteral("Записей в базе данных о смертности -> 6"));
        // Only 10-digit codes ending in 00000, in name order, duplicates kept.
        QCOMPARE(listTerritories(q),
                 (QStringList{QStringLiteral("Город"), QStringLiteral("Заречный"),
                              QStringLiteral("Заречный"), QStringLiteral("Район А"),
                              QStringLiteral("Район Б")}));
        // An unknown name and an empty one both give an empty code, not an error.
        QCOMPARE(territoryCodeByName(q, QStringLiteral("Район Б")), QStringLiteral("3240100000"));
        QCOMPARE(territoryCodeByName(q, QStringLiteral("Нет такой")), QString());
        QCOMPARE(territoryCodeByName(q, QString()), QString());
        const QList<Institution> list = institutionsOfTerritory(q, QStringLiteral("3240100000"));
        // They come in name order: Амбулатория, Больница №2, Яблоневая ЦРБ. So the first one
        // inserted, 00123, is the last of the list.
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].name, QStringLiteral("Амбулатория"));
        QCOMPARE(list[2].code, QStringLiteral("00123"));
        // This territory exists but has no institutions; an empty code gives an empty list as
        // well.
        QVERIFY(institutionsOfTerritory(q, QStringLiteral("3242000000")).isEmpty());
        QVERIFY(institutionsOfTerritory(q, QString()).isEmpty());
        // Looking up a name by code takes any code of the table, even one that listTerritories()
        // leaves out.
        QCOMPARE(territoryNameByCode(q, QStringLiteral("3240100001")),
                 QStringLiteral("Посёлок района"));
        QCOMPARE(territoryNameByCode(q, QString()), QString());
    }

    // An empty table must give the number 0, not an error or a missing value.
    void emptyTableCountsZero() {
        QTemporaryDir dir;
        Connection c(QStringLiteral("Data Source=%1").arg(makeSource(dir, "")));
        Query q(c);
        QCOMPARE(countRecords(q), 0);
    }

    void corrections() {
        QTemporaryDir dir;
        const QString path = makeSource(dir, kReference);
        {
            // The block ends this connection before the file is opened afresh below.
            Connection c(QStringLiteral("Data Source=%1").arg(path));
            Query q(c);
            runStartupCorrections(q);
            runStartupCorrections(q); // a second run changes nothing
        }
        // On a SQLite source the file itself holds the corrected codes.
        Database::dropSharedCopies();
        Connection c(QStringLiteral("Data Source=%1").arg(path));
        Query q(c);
        q.setSql(QStringLiteral("select n, u1, u2 from medbase order by n"));
        q.open();
        // In row 1 '5022' becomes 05022 and 3244300000 becomes 3222700000. In row 4 u1 goes from
        // 12999 to 12004 while u2 stays. Row 6 had the right u1 and gets a new u2 alone.
        const QStringList expected = {
            "1 05022 3222700000", "2 21001 3223100000", "3 34001 3221600000",
            // Whole values only: a longer value holding an old code stays.
            "4 12004 32443000001", "5 50221 3222700000", "6 05022 3222700000"};
        for (const QString& row : expected) {
            QCOMPARE(QStringLiteral("%1 %2 %3")
                         .arg(q.fieldByName(QStringLiteral("n")).asString(),
                              q.fieldByName(QStringLiteral("u1")).asString(),
                              q.fieldByName(QStringLiteral("u2")).asString()),
                     row);
            // The expected rows stand in the order of n, as the query gives them, so one step here
            // keeps both sides together.
            q.next();
        }
    }

    // The one pass leaves every row, types included, as the seven statements run in
    // turn leave it; with nothing to correct neither changes the file; a read-only file
    // is refused whether or not it holds an old code.
    void correctionsAsTheSevenStatements_data() {
        QTest::addColumn<QByteArray>("rows");
        // Mixes integers, reals, texts, a blob, NULLs and texts with spaces around them. Which of
        // these count as an old code is not written down here: the seven statements decide, and
        // the single pass must agree with them.
        QTest::newRow("old codes in every stored form") << QByteArray(R"(
insert into medbase (n, u1, u2) values (1, '5022', 3244300000), (2, '21054', 3244600000),
  (3, '32419', 3242200000), (4, '12999', null), (5, null, 3244300000.0),
  (6, '05022', '3244600000'), (7, 5022, 3242200000.5), (8, ' 5022', 32443000001),
  (9, '5022 ', 'x'), (10, x'35303232', 3222700000), (11, '', 0), (12, '12999', 3223100000),
  (13, 'abc', 3221600000), (14, '5022', 3244600000), (15, null, null);)");
        // Here hasOldCodes() must say no: the values are new codes, longer ones, NULLs or of
        // another type.
        QTest::newRow("nothing to correct") << QByteArray(R"(
insert into medbase (n, u1, u2) values (1, '05022', 3222700000), (2, '50221', 32443000001),
  (3, null, null), (4, x'35303232', '3244300000x');)");
        QTest::newRow("empty table") << QByteArray("");
        // Big tables are looked through in slices side by side.
        QTest::newRow("a few old codes in every slice of a big table") << QByteArray(R"(
with recursive k(i) as (select 1 union all select i + 1 from k where i < 210000)
insert into medbase (n, u1, u2) select i,
  case when i % 997 = 0 then '5022' when i % 991 = 0 then '12999' else 'А' || i end,
  case when i % 983 = 0 then 3242200000 when i % 977 = 0 then 3244600000.0 else i end from k;)");
        // Here u1 is old in six rows of seven, 180000 of 210000, and u2 in every fifth, 42000
        // rows, so this covers many changes where the row before covers few.
        QTest::newRow("old codes in most rows of a big table") << QByteArray(R"(
with recursive k(i) as (select 1 union all select i + 1 from k where i < 210000)
insert into medbase (n, u1, u2) select i, case when i % 7 = 0 then '05022' else '21054' end,
  case when i % 5 = 0 then 3244300000 else null end from k;)");
    }
    void correctionsAsTheSevenStatements() {
        QFETCH(QByteArray, rows);
        QTemporaryDir dir;
        const QString seven = makeSource(dir, rows.constData());
        const QString one = dir.filePath(QStringLiteral("one.sqlite"));
        // Copied before anything is corrected, so both ways start from the same file.
        QVERIFY(QFile::copy(seven, one));
        const auto contents = [](const QString& path) {
            Connection c(QStringLiteral("Data Source=%1").arg(path));
            Query q(c);
            // quote() shows the stored type as well as the value: 5022 and '5022' come out
            // different, and NULL becomes a word, so it does not turn the whole joined text into
            // NULL.
            q.setSql(QStringLiteral("select rowid, quote(u1) || ' ' || quote(u2) as v from medbase "
                                    "order by rowid"));
            q.open();
            QStringList values;
            for (; !q.eof(); q.next())
                values << q.fieldByName(QStringLiteral("v")).asString();
            return values;
        };
        // Kept to tell later whether the seven statements changed anything at all.
        const QStringList before = contents(seven);
        {
            Connection c(QStringLiteral("Data Source=%1").arg(seven));
            Query q(c);
            for (const QString& statement : startupCorrectionStatements()) {
                q.setSql(statement);
                q.execSql();
            }
            Connection d(QStringLiteral("Data Source=%1").arg(one));
            Query q1(d);
            // The check for old codes must agree with what really happened: true if the statements
            // changed a row, false if they left the table alone.
            QCOMPARE(hasOldCodes(q1), contents(seven) != before);
            runStartupCorrections(q1);
            // After the pass nothing is left to find, so another run would have no work.
            QVERIFY(!hasOldCodes(q1));
        }
        // From here on the contents are read through newly opened databases, which shows what the
        // files hold.
        Database::dropSharedCopies();
        QCOMPARE(contents(one), contents(seven));

        // The file is already corrected at this point, so the refusal below cannot depend on an
        // old code being found.
        QFile::setPermissions(one, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        Connection c(QStringLiteral("Data Source=%1").arg(one));
        Query q1(c);
        // Opens the connection and shows that the lost write permission was noticed, before the
        // corrections are asked to run.
        QVERIFY(c.ensureOpen().isReadOnly());
        QVERIFY_THROWS_EXCEPTION(Error, runStartupCorrections(q1));
    }

    void correctionsOnJetTouchOnlyTheCopy() {
        // The fixture can be opened in place, as updates on a Jet source go to its working copy.
        Connection a(QStringLiteral("Data Source=" ZELOR_TEST_DATA "/edge.mdb"));
        Query q(a);
        // Puts an old code in first, so the correction has something to change whatever the
        // fixture holds in that row.
        q.setSql(QStringLiteral("update medbase set u2=3244300000 where n=1"));
        q.execSql();
        runStartupCorrections(q);
        q.setSql(QStringLiteral("select u2 from medbase where n=1"));
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("u2")).asString(), QStringLiteral("3222700000"));
    }

    void deathsOfPeriod() {
        // The bounds are passed as texts in the short date format. Fixing it makes the test
        // independent of the settings of the machine.
        setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
        QTemporaryDir dir;
        Connection c(QStringLiteral("Data Source=%1").arg(makeSource(dir, R"(
insert into medbase (n, f1, r2) values (1, 'Б', '2024-03-01'), (2, 'А', '2024-03-31'),
  (3, 'В', '2024-04-01'), (4, 'Г', '2024-03-31 10:00:00'), (5, 'Д', null);)")));
        Query qq(c);
        // The prefix is needed: inside the class the bare name would find this test method and not
        // the function under test.
        zelor::deathsOfPeriod(qq, QStringLiteral("01.03.2024"), QStringLiteral("31.03.2024"));
        // Both end days count, so rows 1 and 2 match. Row 4, at 10:00 on the last day, lies after
        // the upper bound, which stands for midnight. Row 3 is a day late and row 5 has no date.
        QCOMPARE(qq.recordCount(), 2);
        // А comes first though its n and its date are the later ones, so the rows are not in the
        // order of either.
        QCOMPARE(qq.fieldByName(QStringLiteral("f1")).asString(), QStringLiteral("А"));
        zelor::deathsOfPeriod(qq, QStringLiteral("01.04.2024"), QStringLiteral("01.04.2024"));
        // A period of one day, with the same date at both ends, still finds that day.
        QCOMPARE(qq.recordCount(), 1);
        // The format is kept outside the connection and the query, so it is cleared for the tests
        // that follow.
        setShortDateFormat(QString());
    }

    void deathRecordReadsByName() {
        Connection c(QStringLiteral("Data Source=" ZELOR_TEST_DATA "/edge.sqlite"));
        Query q(c);
        // The columns are few, out of order and in mixed case on purpose: the reader must find
        // them by name and do without the others.
        q.setSql(QStringLiteral("select N, F1, R1, y1, U2, b1 from medbase where n = 1"));
        q.open();
        const DeathRecord r = DeathRecordReader(q).read();
        QCOMPARE(r.n, 1);
        QCOMPARE(r.f1, QStringLiteral("Иванов"));
        // Numbered columns go into arrays that count from zero, so y1 is y[0] and b1 is b[0]. A
        // yes/no value arrives as the text True.
        QCOMPARE(r.y[0], QStringLiteral("True"));
        QCOMPARE(r.u2, QStringLiteral("3222700000"));
        QCOMPARE(r.b[0], QStringLiteral("I21.0"));
        // The date is held as a day number and is turned back into a calendar date for the
        // comparison.
        QCOMPARE(dateOfDayNumber(r.r1), QDate(1950, 1, 2));
        QVERIFY(r.s1.isEmpty()); // not selected
    }

    void connectionString() {
        // Qualified for the same reason as in deathsOfPeriod(): the test method has the function's
        // name.
        QCOMPARE(zelor::connectionString(),
                 QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=zelor.mdb;"
                                "Persist Security Info=False;"));
        // The bare file name is taken from the current directory, so where the program is started
        // decides which database it opens.
        QCOMPARE(dataSourcePath(zelor::connectionString()),
                 QDir::current().absoluteFilePath(QStringLiteral("zelor.mdb")));
    }
};

QTEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"
