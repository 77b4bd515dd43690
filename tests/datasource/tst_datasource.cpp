/*
 * Checks reading, writing and failure of the data source classes against fixture files, which come
 * in pairs: a Jet .mdb and a SQLite twin. The tests open a file through connectTo, then read it
 * with a Query, which moves both ways, or a RowStream, which is read forward; rowsOf turns a rowid
 * range into texts that compare as lists. Changes to a Jet file land in a working copy shared by
 * its connections, while a SQLite file is written directly, so tests that write one, or need a
 * damaged or locked file, build it in a temporary directory.
 */
#include "platform/common/Error.h"
#include "platform/common/Parallel.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "platform/datasource/TableSlices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace zelor;

namespace {

// ZELOR_TEST_DATA has to be a string literal set by the build: it is joined to "/" by the
// compiler, not at run time.
QString data(const QString& name) {
    return QStringLiteral(ZELOR_TEST_DATA "/") + name;
}

// The connection string names the Jet provider for SQLite files too, so the kind of file has to be
// found from the file itself. An Error from open passes to the caller, which badSources and
// lockedFile rely on.
Connection connectTo(const QString& path) {
    Connection c(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;"
                                "Persist Security Info=False;")
                     .arg(path));
    c.open();
    return c;
}

// The rows of medbase with rowids first..last, in rowid order, as texts.
QStringList rowsOf(Connection& c, qint64 first, qint64 last) {
    // u1 stands third in the select list, so in the joined row its text has a bar on both sides;
    // slicesReadAsTheConnection searches for "|ZZZZZ|" on that ground.
    RowStream s(c);
    s.setSql(QStringLiteral("select rowid, n, u1, u2, f1, d1, b1 from medbase where rowid >= "
                            ":first and rowid <= :last order by rowid"));
    s.setParam(QStringLiteral("first"), first);
    s.setParam(QStringLiteral("last"), last);
    s.open();
    QStringList rows;
    while (s.next()) {
        QStringList cells;
        // The 7 must match the number of columns selected above. NULL gets a word of its own so
        // that it differs from an empty text.
        for (int i = 0; i < 7; ++i)
            cells << (s.field(i).isNull() ? QStringLiteral("NULL") : s.field(i).asString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data fills the table of rows for the
// slot without that ending, which then runs once for each row. A failed QVERIFY or QCOMPARE
// returns from its function, so the steps after it are skipped.
class TestDataSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt calls this before each test function and again before each of its data rows. Without it
    // the updates made by dialect or jetCopyIsShared would still be in the working copy of
    // edge.mdb when a later test opens it.
    void init() { Database::dropSharedCopies(); }

    // Every cell of the Jet file reads back as its SQLite twin holds it.
    void jetMatchesTwin_data() {
        QTest::addColumn<QString>("jet");
        QTest::addColumn<QString>("twin");
        QTest::addColumn<QString>("table");
        // Three tables in two pairs of files give six runs. The names are UTF-8 bytes here, hence
        // fromUtf8 for the value that goes into the SQL.
        for (const char* table : {"medbase", "ОКАТО", "СправУчр"}) {
            QTest::addRow("edge %s", table) << "edge.mdb"
                                            << "edge.sqlite" << QString::fromUtf8(table);
            QTest::addRow("sample %s", table) << "sample.mdb"
                                              << "sample.sqlite" << QString::fromUtf8(table);
        }
    }
    void jetMatchesTwin() {
        QFETCH(QString, jet);
        QFETCH(QString, twin);
        QFETCH(QString, table);
        Connection a = connectTo(data(jet));
        Connection b = connectTo(data(twin));
        // Makes sure the two sides really come by different ways; otherwise the comparison below
        // would hold a file against its own kind.
        QVERIFY(a.database()->isJetCopy());
        QVERIFY(!b.database()->isJetCopy());
        Query qa(a), qb(b);
        // The rowid order pairs each Jet row with its twin, as the loop below compares rows by
        // position.
        const QString sql = QStringLiteral("select * from \"%1\" order by rowid").arg(table);
        qa.setSql(sql);
        qb.setSql(sql);
        qa.open();
        qb.open();
        // The counts must agree before the loop, which tests only qa for its end and moves qb
        // along blindly.
        QCOMPARE(qa.recordCount(), qb.recordCount());
        // An empty table would pass the loop without comparing anything.
        QVERIFY(qa.recordCount() > 0);
        QCOMPARE(qa.fieldCount(), qb.fieldCount());
        for (; !qa.eof(); qa.next(), qb.next()) {
            for (int c = 0; c < qa.fieldCount(); ++c) {
                const Field fa = qa.field(c), fb = qb.field(c);
                const QString where =
                    QStringLiteral("row %1 column %2").arg(qa.recNo()).arg(fa.name());
                // The column kind is taken from the Jet side and decides how a pair of cells is
                // compared.
                switch (qa.kindOf(c)) {
                case ColumnKind::Date:
                    // Dates are compared as day numbers and as texts, so a difference in
                    // formatting shows even when the value is right.
                    QVERIFY2(fa.asDateTime() == fb.asDateTime(), qPrintable(where));
                    QVERIFY2(fa.asString() == fb.asString(), qPrintable(where));
                    break;
                case ColumnKind::YesNo:
                    // Jet has no NULL yes/no: the twin's NULL is false there.
                    QVERIFY2(fa.asBoolean() == fb.asBoolean(), qPrintable(where));
                    QVERIFY2(!fa.isNull(), qPrintable(where));
                    break;
                default:
                    QVERIFY2(fa.asString() == fb.asString(),
                             qPrintable(where + QStringLiteral(": ") + fa.asString() +
                                        QStringLiteral(" / ") + fb.asString()));
                }
            }
        }
    }

    // What the fixture's notes promise about the hard values.
    void edgeValues() {
        Connection c = connectTo(data(QStringLiteral("edge.mdb")));
        Query q(c);
        q.setSql(QStringLiteral("select count(*) as kolvo from medbase"));
        q.open();
        // The alias is written in lower case and asked for in capitals: field names are matched
        // without regard to case.
        QCOMPARE(q.fieldByName(QStringLiteral("KOLVO")).asInteger(), 20);

        q.setSql(QStringLiteral(
            "select n from medbase where n in (2147483647, -2147483648) order by n"));
        q.open();
        QCOMPARE(q.recordCount(), 2);
        // After open the cursor stands on the first row, and ascending order puts the smallest
        // 32-bit integer there. The macro makes the constant 64 bits wide, since 2147483648 does
        // not fit an int.
        QCOMPARE(q.fieldByName(QStringLiteral("N")).asInteger(), Q_INT64_C(-2147483648));

        // Codes read as plain digits; a whole Double never as "3.2227e+09".
        q.setSql(QStringLiteral("select ЦифрКод, Name from ОКАТО order by Name"));
        q.open();
        QStringList codes;
        for (; !q.eof(); q.next())
            codes << q.fieldByName(QStringLiteral("цифркод")).asString();
        QVERIFY(codes.contains(QStringLiteral("3222700000")));
        QVERIFY(codes.contains(QStringLiteral("32")));

        // Dates before day zero and very late ones keep their value.
        q.setSql(QStringLiteral("select r1, r2, d1 from medbase"));
        q.open();
        // The dates of three columns go into one set, so the check below depends neither on the
        // row nor on the column that holds a value.
        QSet<QString> all;
        for (; !q.eof(); q.next())
            for (int i = 0; i < 3; ++i)
                if (!q.field(i).isNull())
                    all << isoFromDayNumber(q.field(i).asDateTime());
        for (const char* expected : {"1899-12-30", "1895-07-14", "1899-12-29 18:00:00",
                                     "1850-06-15 12:30:00", "0100-01-01", "1000-06-15",
                                     "2999-12-31", "9999-12-31 23:59:59", "2024-02-29 06:05:04"})
            QVERIFY2(all.contains(QString::fromUtf8(expected)), expected);
    }

    void dayNumbers_data() {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<double>("value");
        QTest::newRow("day zero") << "1899-12-30" << 0.0;
        // Day zero is 1899-12-30, and the time of day always counts forward from midnight: -1.75
        // is day -1, the 29th, plus 0.75 of a day, which is 18:00, and not 1.75 days back from
        // zero.
        QTest::newRow("before zero with time") << "1899-12-29 18:00:00" << -1.75;
        QTest::newRow("day one") << "1899-12-31" << 1.0;
        // 36526 days lie between 1899-12-30 and 2000-01-01, and the half is noon.
        QTest::newRow("noon") << "2000-01-01 12:00:00" << 36526.5;
    }
    void dayNumbers() {
        QFETCH(QString, iso);
        QFETCH(double, value);
        // 99 is a value no row expects, so a parser that reports success without storing a result
        // is caught.
        DayNumber parsed = 99;
        QVERIFY(parseIsoDate(iso, parsed));
        QCOMPARE(parsed, value);
        // The way back must give the same text, which means a whole day number is written without
        // a time part.
        QCOMPARE(isoFromDayNumber(value), iso);
    }

    // Static cursor: exact count, both directions, case-blind names, named parameters.
    void cursorAndParameters() {
        Connection c = connectTo(data(QStringLiteral("sample.sqlite")));
        Query q(c);
        // The statement is built line by line. addSql has to keep the lines apart, or "medbase"
        // and "where" would run together.
        q.clearSql();
        q.addSql(QStringLiteral("select n, f1 from medbase"));
        q.addSql(QStringLiteral("where u1 = :code order by n"));
        q.setParam(QStringLiteral("code"), QStringLiteral("no such code"));
        q.open();
        QCOMPARE(q.recordCount(), 0);
        // A result without rows is at both ends at once, and its fields can still be looked up by
        // name and read as empty.
        QVERIFY(q.eof() && q.bof());
        QVERIFY(q.fieldByName(QStringLiteral("F1")).asString().isEmpty());

        // A value is bound, never pasted: quotes in it change nothing.
        q.setParam(QStringLiteral(":code"), QStringLiteral("' or 1=1 --"));
        // The name was given with its colon this time and without it before; both mean the same
        // parameter. Opening again runs the unchanged statement with the new value.
        q.open();
        QCOMPARE(q.recordCount(), 0);

        q.setSql(QStringLiteral("select n from medbase order by n"));
        q.open();
        const int count = q.recordCount();
        QVERIFY(count > 100);
        q.last();
        const qint64 lastN = q.fieldByName(QStringLiteral("N")).asInteger();
        int walked = 0;
        // From the last row, count - 1 steps reach the first row and one more goes before it,
        // which is what sets bof.
        for (int i = 0; i < count; ++i, q.prior())
            ++walked;
        QCOMPARE(walked, count);
        QVERIFY(q.bof());
        q.first();
        QVERIFY(q.fieldByName(QStringLiteral("n")).asInteger() <= lastN);
        // An unknown name is an error, not an empty field, so a misspelt column cannot pass as
        // missing data.
        QVERIFY_THROWS_EXCEPTION(Error, q.fieldByName(QStringLiteral("nosuch")));
    }

    // A stream ordered descending, read forward, gives the rows a static cursor gives
    // walked from its last row back, every cell read alike; opened again with another
    // parameter it starts over.
    void streamMatchesBackwardWalk_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("jet") << "edge.mdb";
        QTest::newRow("sqlite") << "sample.sqlite";
    }
    void streamMatchesBackwardWalk() {
        QFETCH(QString, file);
        Connection c = connectTo(data(file));
        Query q(c);
        // rowid as the last key leaves no ties, so the descending order is the exact reverse of
        // this one. SQLite puts NULLs first when ascending and last when descending, so they
        // reverse as well.
        q.setSql(QStringLiteral("select * from medbase order by f1,f2,f3,d1,r2,rowid"));
        q.open();
        RowStream s(c);
        s.setSql(QStringLiteral("select * from medbase order by f1 desc,f2 desc,f3 desc,d1 desc,"
                                "r2 desc,rowid desc"));
        QVERIFY(!s.isOpen());
        // Reading before open throws instead of reporting an end of data.
        QVERIFY_THROWS_EXCEPTION(Error, s.next());
        s.open();
        QCOMPARE(s.fieldCount(), q.fieldCount());
        QCOMPARE(s.indexOf(QStringLiteral("B1T")), q.indexOf(QStringLiteral("b1t")));
        q.last();
        int rows = 0;
        while (s.next()) {
            ++rows;
            // Fails if the stream gives more rows than the cursor holds; the bof check after the
            // loop fails if it gives fewer.
            QVERIFY(!q.bof());
            for (int col = 0; col < q.fieldCount(); ++col) {
                QCOMPARE(s.kindOf(col), q.kindOf(col));
                QCOMPARE(s.field(col).isNull(), q.field(col).isNull());
                QCOMPARE(s.field(col).asString(), q.field(col).asString());
            }
            q.prior();
        }
        QVERIFY(q.bof());
        QCOMPARE(rows, q.recordCount());
        QCOMPARE(s.rowsRead(), qint64(rows));
        // Past the end the cells read as NULL and next may be called again: it keeps returning
        // false and does not start over.
        QVERIFY(s.cell(0).type == RowCells::Cell::Null);
        QVERIFY(!s.next());

        // One prepared statement, bound anew at every open.
        s.setSql(QStringLiteral("select n from medbase where rowid = :id"));
        // Rowids 2 and 1 exist in both files and -5 in neither, so next gives true, true, false.
        // Going from 2 back to 1 shows that each open uses the new value and starts at the
        // beginning.
        for (qint64 id : {qint64(2), qint64(1), qint64(-5)}) {
            s.setParam(QStringLiteral("id"), id);
            s.open();
            QCOMPARE(s.next(), id > 0);
            if (id > 0)
                QCOMPARE(s.fieldByName(QStringLiteral("N")).asInteger(), s.field(0).asInteger());
            QVERIFY(!s.next());
        }
        // setSql accepts a wrong statement; the error comes at open.
        s.setSql(QStringLiteral("select nosuch from medbase"));
        QVERIFY_THROWS_EXCEPTION(Error, s.open());
        // :code has no value here and "other" is not in the statement. That must end in an Error,
        // not in a query that quietly finds nothing.
        s.setSql(QStringLiteral("select n from medbase where u1 = :code"));
        s.setParam(QStringLiteral("other"), 1);
        QVERIFY_THROWS_EXCEPTION(Error, s.open());
    }

    // The export's statement with nested left joins and the corrections' double-quoted
    // literals run as they stand.
    void dialect() {
        Connection c = connectTo(data(QStringLiteral("edge.mdb")));
        Query q(c);
        q.clearSql();
        q.addSql(QStringLiteral("select СправУчр.УчрТекст as lpu, ОКАТО.Name as ter, n, f1"));
        q.addSql(QStringLiteral("from ((medbase"));
        q.addSql(QStringLiteral("left join СправУчр on СправУчр.УчрКод=medbase.u1)"));
        q.addSql(QStringLiteral("left join ОКАТО on ОКАТО.ЦифрКод=medbase.u2)"));
        q.open();
        // A left join keeps each row of medbase, so the result has at least the table's 20 rows,
        // and more where a code matches several entries.
        QVERIFY(q.recordCount() >= 20);
        // SQLite reads a double-quoted word that names no column as a text, which is what lets
        // this statement run unchanged. The test asks only that it does not throw.
        q.setSql(QStringLiteral("update medbase set u1=\"05022\" where u1=\"5022\""));
        q.execSql();
    }

    // The two windows' connections to one Jet file see one working copy; the file itself
    // is never written.
    void jetCopyIsShared() {
        QFile file(data(QStringLiteral("edge.mdb")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        Connection a = connectTo(data(QStringLiteral("edge.mdb")));
        Connection b = connectTo(data(QStringLiteral("edge.mdb")));
        Query qa(a), qb(b);
        qa.setSql(QStringLiteral("update medbase set u1=\"ZZZZZ\""));
        // execSql returns the number of rows changed, here the whole table.
        QCOMPARE(qa.execSql(), 20);
        qb.setSql(QStringLiteral("select count(*) as k from medbase where u1 = 'ZZZZZ'"));
        qb.open();
        QCOMPARE(qb.fieldByName(QStringLiteral("k")).asInteger(), 20);
        // The bytes are compared while both connections are still open and the change has already
        // been seen through the second one.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == before);
    }

    // Slices of a table read side by side, each on a connection of its own, give the table
    // as its own connection sees it, its changes included; the other connections cannot
    // change it, and the working copies of two Jet files open at once stay apart.
    void slicesReadAsTheConnection_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("minRows");
        QTest::newRow("Jet working copy, 3000 rows") << "sample.mdb" << qint64(100);
        // Twenty rows with a minimum of 5 are just enough for the four slices asked for below: 4 x
        // 5 = 20.
        QTest::newRow("Jet working copy, 20 rows") << "edge.mdb" << qint64(5);
        QTest::newRow("SQLite file") << "sample.sqlite" << qint64(100);
    }
    void slicesReadAsTheConnection() {
        QFETCH(QString, file);
        QFETCH(qint64, minRows);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        // The update below would change a SQLite fixture itself, so the test works on a copy.
        QVERIFY(QFile::copy(data(file), path));
        // QFile::copy carries the permissions over, so a copy of a read-only fixture could not be
        // written without this.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A Jet file different from the one under test; its rows are noted before the update and
        // compared again at the end.
        const QString otherFile =
            file == QLatin1String("edge.mdb") ? QStringLiteral("sample.mdb") : "edge.mdb";
        Connection other = connectTo(data(otherFile));
        const QStringList otherBefore = rowsOf(other, 0, 1 << 30);
        Connection c = connectTo(path);
        Query q(c);
        // The change is made before the table is sliced, so the slices must show it although they
        // read through connections of their own.
        q.setSql(QStringLiteral("update medbase set u1='ZZZZZ' where rowid % 3 = 0"));
        QVERIFY(q.execSql() > 0);

        const std::vector<TableSlice> slices =
            tableSlices(c, QStringLiteral("medbase"), 4, minRows);
        QCOMPARE(slices.size(), size_t(4));
        // Sized before the threads start: each one writes only its own element and the vector
        // never grows, so no lock is needed.
        std::vector<QStringList> parts(slices.size());
        runInParallel(slices.size(), [&](size_t i) {
            parts[i] = rowsOf(*slices[i].connection, slices[i].first, slices[i].last);
        });
        QStringList joined;
        for (size_t i = 0; i < parts.size(); ++i) {
            QVERIFY2(!parts[i].isEmpty(), qPrintable(QString::number(i)));
            // Joined in slice order without sorting. The result equals the whole table only if the
            // slices follow each other in rowid order with no gap and no overlap.
            joined << parts[i];
        }
        const QStringList whole = rowsOf(c, 0, 1 << 30);
        QCOMPARE(joined, whole);
        // With rowids running from 1, every third row was changed: of 20 rows those are 3, 6, 9,
        // 12, 15 and 18, and 20 / 3 is 6 in whole numbers.
        QVERIFY(whole.filter(QStringLiteral("|ZZZZZ|")).size() == whole.size() / 3);
        // Starts at 1: the refusal to write is asked of the slices after the first.
        for (size_t i = 1; i < slices.size(); ++i) {
            Query write(*slices[i].connection);
            write.setSql(QStringLiteral("update medbase set u1='YYYYY'"));
            QVERIFY_THROWS_EXCEPTION(Error, write.execSql());
        }
        QCOMPARE(rowsOf(c, 0, 1 << 30), whole);
        QCOMPARE(rowsOf(other, 0, 1 << 30), otherBefore);
    }

    void badSources_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << "файл пуст";
        QTest::newRow("text") << QByteArray("hello, world\n") << "это не база данных";
        // The content is empty because this file is not written from it; badSources knows the row
        // by its tag and has the sqlite3 shell make the file. Renaming the tag would turn it into
        // the empty-file case.
        QTest::newRow("sqlite without tables") << QByteArray() << "нет таблицы medbase";
    }
    void badSources() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zelor.mdb"));
        if (QByteArray(QTest::currentDataTag()).startsWith("sqlite")) {
            // A SQLite file with one unrelated table.
            QProcess::execute(QStringLiteral("sqlite3"),
                              {path, QStringLiteral("create table other(x)")});
        } else {
            // f is closed at the end of this block, so the content is on disk before connectTo
            // opens the file.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        try {
            connectTo(path);
            QFAIL("opened");
        } catch (const Error& e) {
            // The message must give the reason and also the full path, so the user can tell which
            // file is meant.
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
    }

    void missingFileAndSetting() {
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        // A relative Data Source is taken from the current directory. That directory and ZELOR_DB
        // belong to the whole process, so both are put back below, also when an exception leaves
        // the block.
        QDir::setCurrent(dir.path());
        try {
            Connection c(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=zelor.mdb;"
                                        "Persist Security Info=False;"));
            QCOMPARE(dataSourcePath(c.connectionString()),
                     dir.filePath(QStringLiteral("zelor.mdb")));
            QVERIFY_THROWS_EXCEPTION(Error, c.open());
            // The same Connection that has just failed now opens: ZELOR_DB is looked up at open
            // and goes before the path in the connection string.
            qputenv("ZELOR_DB", data(QStringLiteral("edge.sqlite")).toUtf8());
            c.open();
            QVERIFY(c.isOpen());
            qunsetenv("ZELOR_DB");
        } catch (...) {
            qunsetenv("ZELOR_DB");
            QDir::setCurrent(old);
            throw;
        }
        QDir::setCurrent(old);
    }

    void readOnlySqlite() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ro.sqlite"));
        QVERIFY(QFile::copy(data(QStringLiteral("edge.sqlite")), path));
        // No write permission for anyone. Opening must still succeed, and the refusal comes with
        // the first write.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        Connection c = connectTo(path);
        Query q(c);
        q.setSql(QStringLiteral("update medbase set u2=3222700000 where u2=3244300000"));
        try {
            q.execSql();
            QFAIL("a read-only file was written");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(QStringLiteral("только для чтения")),
                     qPrintable(e.message()));
        }
        // Reading goes on.
        q.setSql(QStringLiteral("select count(*) as k from medbase"));
        // The Query whose statement failed is used again, so the error must leave both it and the
        // connection fit for reading.
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("k")).asInteger(), 20);
    }

    // Another program holds the file's lock for the whole run: after the bounded wait the
    // user reads which file is busy and what to do, in Russian.
    void lockedFile_data() {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("lock");
        // Tells whether connectTo is expected to get through; in each of the rows the update after
        // it must fail.
        QTest::addColumn<bool>("opens");
        // Readers are shut out too.
        QTest::newRow("exclusive") << "delete"
                                   << "begin exclusive" << false;
        // Readers go on; the start-up corrections' writes wait.
        QTest::newRow("writing") << "delete"
                                 << "begin immediate" << true;
        QTest::newRow("writing, WAL") << "wal"
                                      << "begin immediate" << true;
    }
    void lockedFile() {
        QFETCH(QString, journal);
        QFETCH(QString, lock);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zelor.sqlite"));
        QVERIFY(QFile::copy(data(QStringLiteral("edge.sqlite")), path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        // The other program: SQLite's shell, holding the lock while its input stays open.
        QProcess other;
        other.start(QStringLiteral("sqlite3"), {path});
        QVERIFY(other.waitForStarted());
        // The shell runs its input in order, so the word "locked" is printed only after the
        // transaction has begun and its update has been tried.
        other.write(QStringLiteral("pragma journal_mode=%1;\n%2;\nupdate medbase set n=n;\n"
                                   ".print locked\n")
                        .arg(journal, lock)
                        .toUtf8());
        QByteArray said;
        // The output is gathered over several reads, since the journal mode is printed first and
        // the word may arrive in pieces.
        while (!(said += other.readAllStandardOutput()).contains("locked"))
            QVERIFY(other.waitForReadyRead(10000));
        // Shortens the wait to 400 ms, which the message below shows as 0,4 seconds. It is set
        // before connecting because in the exclusive case the opening itself has to wait.
        qputenv("ZELOR_SQLITE_BUSY_MS", "400");
        QElapsedTimer waited;
        waited.start();
        QString message;
        // Separates a failure to open from a failure to write, as both end in the same catch.
        bool opened = false;
        try {
            Connection c = connectTo(path);
            opened = true;
            Query q(c);
            q.setSql(QStringLiteral("update medbase set u2=u2 where n=1"));
            q.execSql();
        } catch (const Error& e) {
            message = e.message();
        }
        const qint64 ms = waited.elapsed();
        // Cleared before the checks, since a failed check returns at once and would leave the
        // short wait to later tests.
        qunsetenv("ZELOR_SQLITE_BUSY_MS");
        // End of input makes the shell quit, which drops its open transaction and the lock. It has
        // to be gone before the temporary directory is removed.
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(opened, opens);
        QVERIFY2(message.startsWith(QStringLiteral("Файл базы данных «%1» занят: ").arg(path)) &&
                     message.contains(QStringLiteral("за 0,4 с. Закройте программу")),
                 qPrintable(message));
        // The lower bound shows that the wait took place, the upper one that it was not repeated
        // many times over.
        QVERIFY2(ms >= 400 && ms < 4000, QByteArray::number(ms).constData());
    }
};

// Supplies main with a QCoreApplication, so no display is needed. The .moc include after it is
// required because a Q_OBJECT class defined in a .cpp file has its meta-object code generated
// there.
QTEST_GUILESS_MAIN(TestDataSource)
#include "tst_datasource.moc"
