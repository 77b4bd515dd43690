#include "ExportFixture.h"

#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"

#include "export/PreviousExports.h"
#include "platform/common/FileCalls.h"
#include "platform/dbase/DbfFile.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QtEndian>
#include <atomic>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelor;
using fixture::Row;

namespace {

// Records what the pass shows.
class RecordingView : public ExportView {
public:
    QStringList messages;
    QString caption;
    int steps = 0;
    QList<int> ranges;
    // -1 tells a list that was never shown from one shown with no rows.
    int errorListRows = -1;
    QString workbook;
    // Kept apart because the passes differ: the hidden pass closes the window and ends the
    // program, the error report pass only closes the window.
    bool closed = false, ended = false;

    void setRecordCountCaption(const QString& text) override { caption = text; }
    void setProgressRange(int maximum) override { ranges << maximum; }
    void setProgressVisible(bool) override {}
    void stepProgress() override { ++steps; }
    void showElapsed() override {}
    void setTimerEnabled(bool) override {}
    void showMessage(const QString& text) override { messages << text; }
    // What the test does while the error list is shown.
    std::function<void()> whileErrorListShown;
    void showErrorList(ExportTables& tables) override {
        errorListRows = tables.errorTable().recordCount();
        if (whileErrorListShown)
            whileErrorListShown();
    }
    void openErrorWorkbook(const QString& path) override { workbook = path; }
    void closeWindow() override { closed = true; }
    void endProgram() override { ended = true; }
};

// The export window's connection, queries and session over a workspace.
struct Window {
    // The order of the members matters. They are built from top to bottom, so connect1 exists
    // before the queries that take it, and destroyed from bottom to top, so the session goes
    // before the view, queries and connection it was given.
    RecordingView view;
    Connection connect1;
    Query records{connect1}, residenceNames{connect1}, localityNames{connect1};
    std::unique_ptr<ExportSession> session;
    // Opens the connection but leaves activate() to the test, so that a test can change the tables
    // first, install a probe between the steps or catch the error of a failing activation.
    explicit Window(const fixture::Workspace& ws) : connect1(ws.connectionString()) {
        connect1.open();
        session = std::make_unique<ExportSession>(
            view, ExportQueries{records, residenceNames, localityNames}, ws.plotD);
    }
    // Closes the tables so that they can be read back.
    void closeTables() {
        // Tests that read the tables after runErrorReportPass() while the window still exists call
        // this first. It is also called after a failed activation or pass, when perhaps not all
        // steps were reached.
        session->tables().closeAllTable();
        session->tables().closeErrorTable();
    }
};

// Ends at "values", so a test appends its rows directly. Each row must give 30 values in this
// order; b1 to b4 are the cause codes, b1t to b4t their wordings, and y1 to y4 the flags that
// choose among them.
const char kColumns[] = "insert into medbase (n, s1, n1, d1, f1, f2, f3, p1, r1, r2, u1, u2, "
                        "u8, u10, u11, u12, z2, u13, b1, b2, b3, b4, b1t, b2t, b3t, b4t, y1, "
                        "y2, y3, y4) values ";

// Five records, each made for other cases: 11 is complete, 12 fails three checks, 13 has an empty
// institution code and an unknown locality, 14 has texts longer than their fields, and 15 has no
// names and no birth date. Several tests rely on the totals that follow: 5 records, 5 error rows
// and 3 good records.
QByteArray mappingFixture() {
    QByteArray sql = R"(
insert into "ОКАТО" values (3240100000, 'Район Б'), (3240100001, 'Посёлок'), (3222700000, 'Город');
insert into "СправУчр" values (3240100000, '00123', 'ЦРБ №1'), (3240100000, '', 'Пустой код');
)";
    sql += kColumns;
    sql += R"(
(11, '32АБ', '00125', '2024-03-06', 'Иванов', 'Иван', 'Иванович', 1, '1950-02-01',
 '2024-03-05 14:37:09', '00123', 3240100000, 3240100000, 3240100001, 'ул. Мира, д. 1', '12', '3',
 '45', 'I21.0', 'I25X', null, null, 'инфаркт', 'ИБС', null, null, 0, 1, 0, 0),
(12, 'S', null, '2024-01-10', 'Smith', 'John', null, null, null, null, '99999', null, null,
 3222700000, 'пр. Ленина', null, null, null, null, null, null, null, 'что-то', null, null, null,
 1, 0, 0, 0),
(13, 'ЖЖ', '7', '2024-02-01', 'Петров', 'Пётр', '', 2, '1940-05-06', null, '', 3222700000,
 3240100000, 9999999999, 'д. 5', null, null, null, null, null, 'J18', null, null, null,
 'пневмония', null, 0, 0, 0, 0),
(14, 'ЖЖ', '8', '2024-02-02', 'Сидоров', 'С', 'Отчество-которое-длиннее-тридцати-пяти-букв',
 1, '1930-01-01', '2024-02-01', '00123', 3240100000, 3240100000, 3240100000, 'х. 1', null,
 null, null, 'C34', null, null, null, 'рак', printf('%.150c', 'а'), printf('%.100c', 'б'), null,
 1, 0, 0, 0),
(15, '', '9', '2024-02-03', null, null, null, 1, null, '2024-02-01', null, null, null, null,
 null, null, null, null, 'A01', null, null, null, null, null, null, null, 0, 0, 0, 0);
)";
    return sql;
}

// Many records: several blocks of rows in each table, failed checks and repeated persons
// (three records of each name, some of them with the same certificate date).
QByteArray manyRecords(int count) {
    // The first string ends inside the recursive query, the count is put in, and the second string
    // starts with the bracket that closes it. Integer division forms the groups: i = 6, 7 and 8
    // all give surname number 2, with certificate days 1, 2 and 2. Every 11th record lacks the
    // birth date and every 7th the cause code, so errors are spread over the whole table.
    return QByteArray(R"(
insert into "ОКАТО" values (3240100000, 'Район Б');
insert into "СправУчр" values (3240100000, '00123', 'ЦРБ №1');
with recursive c(i) as (select 1 union all select i + 1 from c where i < )") +
           QByteArray::number(count) + R"()
insert into medbase (n, n1, d1, f1, f2, f3, p1, r1, u1, u2, u8, u11, b1, b1t, b2t, y1)
select i, i, printf('2024-01-%02d', 1 + (i % 5) / 2), 'Фамилия' || (i / 3), 'Имя', 'Отчество', 1,
       case when i % 11 = 0 then null else '1950-01-01' end, '00123', 3240100000, 3240100000,
       printf('ул. Длинная-длинная, дом %d', i), case when i % 7 = 0 then null else 'I21' end,
       printf('причина смерти номер %d, описанная подробно', i), 'другая причина', 1
from c;
)";
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Both tables open as dBase tables whose files end where their headers say (or later, by a
// block not yet counted); "" when they do.
QString tablesValid(const fixture::Workspace& ws) {
    // Both files must first be readable as tables; the first error text found is returned and the
    // second file is then not looked at.
    for (const QString& path : {ws.errorTable(), ws.allTable()}) {
        const QString error = fixture::errorOf([&] { fixture::readTable(path); });
        if (!error.isEmpty())
            return error;
        const QByteArray b = fileBytes(path);
        // A dBase header keeps the row count in bytes 4 to 7, its own length in bytes 8 and 9 and
        // the row length in bytes 10 and 11, all little-endian. With a header of 97 bytes and 3
        // rows of 26 bytes the file must have at least 97 + 3 * 26 = 175 bytes. The product is
        // taken in 64 bits so that a large count cannot overflow.
        const qint64 end = qFromLittleEndian<quint16>(b.constData() + 8) +
                           qint64(qFromLittleEndian<quint32>(b.constData() + 4)) *
                               qFromLittleEndian<quint16>(b.constData() + 10);
        // Only a shorter file is an error. Rows may already be in the file while the header still
        // has the old count, which leaves it longer but readable.
        if (b.size() < end)
            return path + QStringLiteral(": shorter than its header says");
    }
    return {};
}

// The probes are plain functions without captures, so their counter and limit are globals.
// g_writes must be set back to 0 before a probe is installed, or the writes of an earlier run
// would count towards the limit.
std::atomic<int> g_writes{0};
std::atomic<int> g_limit{0};
// Only counts: returning 0 lets the write go on, whereas another value is taken as the error
// number of a failed write.
int countWrites(qint64, qint64) {
    ++g_writes;
    return 0;
}
int killAtLimit(qint64, qint64) {
    // SIGKILL cannot be caught, so no destructor runs and no buffer is flushed: the files stay
    // exactly as the earlier writes left them.
    if (++g_writes == g_limit)
        ::raise(SIGKILL);
    return 0;
}
int fullAtLimit(qint64, qint64) {
    // With >= the disk stays full: once the limit is reached each later write fails too, until the
    // probe is removed.
    return ++g_writes >= g_limit ? ENOSPC : 0;
}

QStringList previousExportFolders(const fixture::Workspace& ws) {
    // The folder names start with date and time, so sorting by name puts an earlier minute first.
    // A folder that does not exist yet gives an empty list.
    return QDir(ws.previousExports()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// A table's bytes but for the date of its last change (a run may cross midnight).
QByteArray undated(QByteArray table) {
    if (table.size() > 3)
        table[1] = table[2] = table[3] = 0;
    return table;
}

// What three exports into the same tables leave (an error-report pass, a hidden one, another
// error-report pass, each after the activation that keeps the tables it empties): both
// tables after each, and the kept copies, undated, sorted (a folder's time is its tables'
// last change, which need not follow the order of keeping).
struct HandOvers {
    QList<QByteArray> tables, kept;
    QString error;
};
HandOvers threeHandOvers(bool secondFileSystem) {
    fixture::Workspace ws(manyRecords(200), secondFileSystem);
    HandOvers out;
    out.error = fixture::errorOf([&] {
        for (int pass = 0; pass < 3; ++pass) {
            Window w(ws);
            w.session->activate();
            if (pass == 1)
                w.session->runHiddenPass();
            else
                w.session->runErrorReportPass();
            w.closeTables();
            out.tables << undated(fileBytes(ws.errorTable())) << undated(fileBytes(ws.allTable()));
        }
    });
    const QDir root(ws.previousExports());
    for (const QString& folder : previousExportFolders(ws))
        for (const QString& file : QDir(root.filePath(folder)).entryList(QDir::Files, QDir::Name))
            out.kept << undated(fileBytes(root.filePath(folder + QLatin1Char('/') + file)));
    std::sort(out.kept.begin(), out.kept.end());
    return out;
}

// The three hand-overs on one file system with nothing refused: what every other way of
// making them is to give.
const HandOvers& plainHandOvers() {
    static const HandOvers reference = threeHandOvers(false);
    return reference;
}

// Makes a call refuse with `error` (0: it runs again); kCalls: every call.
void refuse(int call, int error) {
    for (int c = 0; c < filecalls::kCalls; ++c)
        if (c == call || call == filecalls::kCalls)
            filecalls::refuseForTesting(filecalls::Call(c), error);
}

Row expect(std::initializer_list<std::pair<const char*, const char*>> fields, bool allTable) {
    Row row;
    // Begins with every field of the table set to empty and then fills in the named ones.
    // Comparing whole rows therefore also proves that the fields a test does not name are empty,
    // and a misspelt name adds a field and fails the comparison.
    for (const auto& f : dbase::handOverFields(allTable ? dbase::HandOverTable::AllRecords
                                                        : dbase::HandOverTable::ErrorList))
        row.insert(f.name, QString());
    for (const auto& [name, value] : fields)
        row.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return row;
}

} // namespace

class TestExportPass : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot once, before the tests, so they all run with the same day, month and
    // year order.
    void initTestCase() { setShortDateFormat(QStringLiteral("dd.MM.yyyy")); }

    // Error rows of the checks and the rows of every record, field by field, as the hidden
    // pass leaves the tables.
    void checkRowsAndAllRows() {
        fixture::Workspace ws(mappingFixture());
        Window w(ws);
        w.session->activate();
        QCOMPARE(w.view.caption, QStringLiteral("Записей в базе данных о смертности -> 5"));
        QCOMPARE(w.view.ranges, QList<int>{5});
        w.session->runHiddenPass();
        // The hidden pass shows this one message and no counts, unlike the error report pass.
        QCOMPARE(w.view.messages, QStringList{QStringLiteral("Готово")});
        QVERIFY(w.view.workbook.endsWith(QStringLiteral("/Ошибки.xls")));
        QVERIFY(w.view.closed && w.view.ended);
        QCOMPARE(w.view.steps, 5);

        const QList<Row> all = fixture::readTable(ws.allTable());
        // Rows come in the order of surnames, not of n: the record without a name first, then the
        // Latin Smith, then the Cyrillic names. The indexes into this list below depend on that
        // order.
        QCOMPARE(fixture::column(all, QStringLiteral("NOMAKT")),
                 (QStringList{"9", "0", "125", "7", "8"}));
        // Record 11 shows most of the mapping. Certificate 00125 loses its zeros; y2 = 1 chooses
        // b2 and b2t, so I25X is cut to I25 in DIAG1, its wording goes to DIAG2 and the remaining
        // wording to DIAG3; the time of day is dropped from the date of death; and the locality
        // differs from the residence, so it stands before the address.
        QCOMPARE(all[2], expect({{"NOMAKT", "125"},
                                 {"FAMR", "Иванов"},
                                 {"NAMER", "Иван"},
                                 {"OTCHR", "Иванович"},
                                 {"POL", "1"},
                                 {"DATAR", "05.03.2024"},
                                 {"DIAG1", "I25"},
                                 {"DIAG2", "ИБС"},
                                 {"DIAG3", "инфаркт"},
                                 {"DATARO", "01.02.1950"},
                                 {"TOWND", "Район Б"},
                                 {"MESTHMS", "Посёлок ул. Мира, д. 1"},
                                 {"NUMHM", "12"},
                                 {"NUMKM", "3"},
                                 {"NUMFM", "45"},
                                 {"DATEREG", "06.03.2024"},
                                 {"PRIZ", "0"},
                                 {"TERR", "Район Б"},
                                 {"LPU", "ЦРБ №1"}},
                                true));
        // Latin surname, no cause, no birth date: status 1; no certificate number gives 0.
        QCOMPARE(all[1], expect({{"NOMAKT", "0"},
                                 {"FAMR", "Smith"},
                                 {"NAMER", "John"},
                                 {"DIAG2", "что-то"},
                                 {"MESTHMS", "Город пр. Ленина"},
                                 {"DATEREG", "10.01.2024"},
                                 {"PRIZ", "1"}},
                                true));
        // An empty u1 takes no institution even when the join found one; an unknown
        // locality beside a known residence leaves one blank before the address.
        QCOMPARE(all[3], expect({{"NOMAKT", "7"},
                                 {"FAMR", "Петров"},
                                 {"NAMER", "Пётр"},
                                 {"POL", "2"},
                                 {"DIAG1", "J18"},
                                 {"DIAG2", "пневмония"},
                                 {"DATARO", "06.05.1940"},
                                 {"TOWND", "Район Б"},
                                 {"MESTHMS", " д. 5"},
                                 {"DATEREG", "01.02.2024"},
                                 {"PRIZ", "0"},
                                 {"TERR", "Город"}},
                                true));
        // Equal locality and residence names: the address alone; texts cut to the widths.
        QCOMPARE(all[4].value("MESTHMS"), QStringLiteral("х. 1"));
        // Cut after 35 characters, counted in letters and not in UTF-8 bytes.
        QCOMPARE(all[4].value("OTCHR"), QStringLiteral("Отчество-которое-длиннее-тридцати-п"));
        // y1 = 1 sends b1t to DIAG2, and the other wordings are joined with a blank for DIAG3: 150
        // letters, 1 blank and the first 49 of 100 letters fill its 200 characters.
        QCOMPARE(all[4].value("DIAG3"),
                 QString(150, QChar(u'а')) + QLatin1Char(' ') + QString(49, QChar(u'б')));
        // A valid cause code does not save record 15: the missing names and birth date are enough
        // for status 1.
        QCOMPARE(all[0].value("PRIZ"), QStringLiteral("1"));

        const QList<Row> errors = fixture::readTable(ws.errorTable());
        // DIAG4 names the failed check, and a record gets one row for each check it fails: two for
        // record 15 and three for record 12.
        QCOMPARE(fixture::column(errors, QStringLiteral("DIAG4")),
                 (QStringList{"Нет ФИО", "Нет даты рождения", "ФИО англ буквы", "Осн прич. смерти",
                              "Нет даты рождения"}));
        // NOMAKT has another meaning here than in smert1.DBF: it holds the record number n. The
        // certificate number stands in MESTHMS and the series in TOWND, as the rows compared below
        // show.
        QCOMPARE(fixture::column(errors, QStringLiteral("NOMAKT")),
                 (QStringList{"15", "15", "12", "12", "12"}));
        // An error row of a check: the record number, series and certificate number, the names.
        QCOMPARE(errors[2], expect({{"NOMAKT", "12"},
                                    {"FAMR", "Smith"},
                                    {"NAMER", "John"},
                                    {"DATEREG", "10.01.2024"},
                                    {"DIAG4", "ФИО англ буквы"},
                                    {"TOWND", "S"}},
                                   false));
        QCOMPARE(errors[0], expect({{"NOMAKT", "15"},
                                    {"DATAR", "01.02.2024"},
                                    {"DATEREG", "03.02.2024"},
                                    {"DIAG4", "Нет ФИО"},
                                    {"MESTHMS", "9"}},
                                   false));
    }

    // The good-record pass: smert.dbf ends with the rows of status 0, field for field.
    void errorReportPassRefills() {
        fixture::Workspace ws(mappingFixture());
        Window w(ws);
        w.session->activate();
        w.session->runErrorReportPass();
        // The first number counts failed checks, not records: records 12 and 15 fail 5 checks
        // between them. The second counts the records with status 0, here 11, 13 and 14.
        QCOMPARE(w.view.messages,
                 (QStringList{"Ошибочных записей - 5. Эти записи не выгружаются!!!",
                              "Выгружено записей - 3"}));
        QCOMPARE(w.view.errorListRows, 5);
        // The first range comes from activate() and the second from the pass. The 10 steps are
        // twice the number of records, where the hidden pass takes 5.
        QCOMPARE(w.view.ranges, (QList<int>{5, 5}));
        QCOMPARE(w.view.steps, 10);
        QVERIFY(w.view.closed && !w.view.ended);
        QCOMPARE(w.session->errorCount(), 5);
        QCOMPARE(w.session->exportedCount(), 3);
        w.closeTables();

        QList<Row> good;
        for (Row row : fixture::readTable(ws.allTable())) {
            // take() reads the status and removes it in one step. PRIZ, TERR and LPU exist only in
            // smert1.DBF, so a row without them must equal its counterpart in the final export
            // field for field.
            if (row.take(QStringLiteral("PRIZ")) != QLatin1String("0"))
                continue;
            row.remove(QStringLiteral("TERR"));
            row.remove(QStringLiteral("LPU"));
            good << row;
        }
        QCOMPARE(good.size(), 3);
        QCOMPARE(fixture::readTable(ws.errorTable()), good);
        // A good record without a date of death keeps DATAR empty.
        QCOMPARE(good[1].value("DATAR"), QString());
    }

    void emptyDatabase() {
        // With no records there is nothing to step through, yet the pass must run to its end and
        // report both counts as 0.
        fixture::Workspace ws("");
        Window w(ws);
        w.session->activate();
        QCOMPARE(w.view.caption, QStringLiteral("Записей в базе данных о смертности -> 0"));
        w.session->runErrorReportPass();
        QCOMPARE(w.view.messages,
                 (QStringList{"Ошибочных записей - 0. Эти записи не выгружаются!!!",
                              "Выгружено записей - 0"}));
        w.closeTables();
        QVERIFY(fixture::readTable(ws.allTable()).isEmpty());
        QVERIFY(fixture::readTable(ws.errorTable()).isEmpty());
    }

    // Each surname stands for one case. Record 4 is joined to two institutions with the same code,
    // records 1 to 3 are one person three times, 5 and 6 differ in birth date, 7 and 8 only in the
    // case of the letters, and 9 and 10 only after the 35th letter. Repeats are marked with status
    // 2 in smert1.DBF and listed in smert.dbf.
    void duplicates() {
        QByteArray sql = R"(
insert into "ОКАТО" values (3240100000, 'Район Б');
insert into "СправУчр" values (1, '00777', 'Учр А'), (1, '00777', 'Учр Б'), (1, '00123', 'ЦРБ');
)";
        const QByteArray longName = QByteArray(35, 'x').replace('x', "Щ");
        sql += kColumns;
        sql +=
            R"(
(1, '', '21', '2024-01-01', 'Дубов', 'Д', 'Д', 1, '1950-01-01', '2023-12-30', '00123', 3240100000, null, null, null, null, null, null, 'I10', null, null, null, null, null, null, null, 0, 0, 0, 0),
(2, '', '22', '2024-01-02', 'Дубов', 'Д', 'Д', 1, '1950-01-01', '2023-12-30', '00123', 3240100000, null, null, null, null, null, null, 'I11', null, null, null, null, null, null, null, 0, 0, 0, 0),
(3, '', '23', '2024-01-03', 'Дубов', 'Д', 'Д', 1, '1950-01-01', '2023-12-30', '00123', 3240100000, null, null, null, null, null, null, 'I12', null, null, null, null, null, null, null, 0, 0, 0, 0),
(4, '', '31', '2024-02-01', 'Двоев', 'В', '', 2, '1895-07-14', '2024-01-30', '00777', null, null, null, null, null, null, null, 'J44', null, null, null, null, null, null, null, 0, 0, 0, 0),
(5, '', '41', '2024-03-01', 'Ким', 'К', '', 1, '1960-01-01', null, null, null, null, null, null, null, null, null, 'K70', null, null, null, null, null, null, null, 0, 0, 0, 0),
(6, '', '42', '2024-03-02', 'Ким', 'К', '', 1, '1961-01-01', null, null, null, null, null, null, null, null, null, 'K70', null, null, null, null, null, null, null, 0, 0, 0, 0),
(7, '', '51', '2024-03-01', 'Лис', 'Л', '', 1, '1960-01-01', null, null, null, null, null, null, null, null, null, 'K70', null, null, null, null, null, null, null, 0, 0, 0, 0),
(8, '', '52', '2024-03-01', 'ЛИС', 'Л', '', 1, '1960-01-01', null, null, null, null, null, null, null, null, null, 'K70', null, null, null, null, null, null, null, 0, 0, 0, 0),
(9, '', '61', '2024-04-01', ')" +
            longName +
            R"(А', 'Я', '', 1, '1970-01-01', null, null, null, null, null, null, null, null, null, 'E11', null, null, null, null, null, null, null, 0, 0, 0, 0),
(10, '', '62', '2024-04-01', ')" +
            longName +
            R"(Б', 'Я', '', 1, '1970-01-01', null, null, null, null, null, null, null, null, null, 'E11', null, null, null, null, null, null, null, 0, 0, 0, 0);
)";
        fixture::Workspace ws(sql);
        Window w(ws);
        w.session->activate();
        // The record joined twice comes out of the main query twice.
        QCOMPARE(w.session->recordCount(), 10);
        w.session->runHiddenPass();

        const QList<Row> all = fixture::readTable(ws.allTable());
        QCOMPARE(fixture::column(all, QStringLiteral("NOMAKT")),
                 (QStringList{"31", "31", "21", "22", "23", "41", "42", "52", "51", "61", "62"}));
        QCOMPARE(fixture::column(all, QStringLiteral("PRIZ")),
                 (QStringList{"2", "2", "2", "2", "0", "0", "0", "0", "0", "2", "2"}));

        const QList<Row> errors = fixture::readTable(ws.errorTable());
        QCOMPARE(fixture::column(errors, QStringLiteral("NOMAKT")),
                 (QStringList{"31", "31", "21", "22", "22", "23", "61", "62"}));
        QCOMPARE(fixture::column(errors, QStringLiteral("DIAG4")),
                 QStringList(8, QStringLiteral("Двойники ФИО+ДР")));
        QStringList institutions = fixture::column(errors.mid(0, 2), QStringLiteral("DIAG2"));
        institutions.sort();
        QCOMPARE(institutions, (QStringList{"Учр А", "Учр Б"}));
        // An error row of a repeated person: the certificate number and cause, institution
        // and territory moved to DIAG2 and DIAG3, nothing of the address.
        QCOMPARE(errors[3], expect({{"NOMAKT", "22"},
                                    {"FAMR", "Дубов"},
                                    {"NAMER", "Д"},
                                    {"OTCHR", "Д"},
                                    {"DATAR", "30.12.2023"},
                                    {"DIAG1", "I11"},
                                    {"DIAG2", "ЦРБ"},
                                    {"DIAG3", "Район Б"},
                                    {"DIAG4", "Двойники ФИО+ДР"},
                                    {"DATARO", "01.01.1950"},
                                    {"DATEREG", "02.01.2024"}},
                                   false));
        // Dates up to day 0 (30 December 1899) are not copied.
        QCOMPARE(all[0].value("DATARO"), QStringLiteral("14.07.1895"));
        QCOMPARE(errors[0].value("DATARO"), QString());
    }

    void duplicatesCountAsErrors() {
        QByteArray sql = kColumns;
        sql += R"(
(1, '', '1', '2024-01-01', 'Дубов', 'Д', 'Д', 1, '1950-01-01', null, null, null, null, null, null, null, null, null, 'I10', null, null, null, null, null, null, null, 0, 0, 0, 0),
(2, '', '2', '2024-01-02', 'Дубов', 'Д', 'Д', 1, '1950-01-01', null, null, null, null, null, null, null, null, null, 'I10', null, null, null, null, null, null, null, 0, 0, 0, 0),
(3, '', '3', '2024-01-03', 'Дубов', 'Д', 'Д', 1, '1950-01-01', null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, 0, 0, 0, 0),
(4, '', '4', '2024-01-03', 'Лебедев', 'Л', 'Л', 1, '1950-01-01', null, null, null, null, null, null, null, null, null, 'I10', null, null, null, null, null, null, null, 0, 0, 0, 0);
)";
        fixture::Workspace ws(sql);
        Window w(ws);
        w.session->activate();
        w.session->runErrorReportPass();
        // A run of three adds 2 and four rows to the list; the third row's missing cause 1.
        QCOMPARE(w.view.errorListRows, 5);
        QCOMPARE(w.view.messages.value(0),
                 QStringLiteral("Ошибочных записей - 3. Эти записи не выгружаются!!!"));
        // Only the row that passed and was no repeat is exported.
        QCOMPARE(w.view.messages.value(1), QStringLiteral("Выгружено записей - 1"));
        w.closeTables();
        QCOMPARE(fixture::column(fixture::readTable(ws.errorTable()), QStringLiteral("NOMAKT")),
                 QStringList{"4"});
    }

    // A pass after one that ended in an error, in the same opening of the window: the rows
    // the first one left in smert1.DBF come first, the repeated-person rule and the final
    // rows taking them as they are stored.
    void passAfterAFailedPass() {
        QByteArray sql = kColumns;
        sql += R"(
(1, '', '1', '2024-01-01', 'Дубов', 'Д', 'Д', 1, '1950-01-01', null, null, null, null, null, null, null, null, null, 'I10', null, null, null, null, null, null, null, 0, 0, 0, 0),
(2, '', '2', '2024-01-02', 'Дубов', 'Д', 'Д', 1, '1950-01-01', null, null, null, null, null, null, null, null, null, 'I10', null, null, null, null, null, null, null, 0, 0, 0, 0),
(3, '', '3', '2024-01-03', 'Лебедев', 'Л', 'Л', 1, '1950-01-01', null, null, null, null, null, null, null, null, null, 'I10', null, null, null, null, null, null, null, 0, 0, 0, 0),
(4, '', '4а', '2024-01-04', 'Яров', 'Я', 'Я', 1, '1950-01-01', null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, 0, 0, 0, 0);
)";
        fixture::Workspace ws(sql);
        Window w(ws);
        w.session->activate();
        QVERIFY(!fixture::errorOf([&] { w.session->runErrorReportPass(); }).isEmpty());
        {
            Connection c(ws.connectionString());
            Query q(c);
            q.addSql(QStringLiteral("update medbase set n1 = '4' where n = 4"));
            q.execSql();
        }
        w.session->runErrorReportPass();
        QCOMPARE(w.view.messages,
                 (QStringList{"Ошибочных записей - 3. Эти записи не выгружаются!!!",
                              "Выгружено записей - 4"}));
        w.closeTables();
        const QList<Row> all = fixture::readTable(ws.allTable());
        QCOMPARE(fixture::column(all, QStringLiteral("NOMAKT")),
                 (QStringList{"1", "2", "3", "1", "2", "3", "4"}));
        QCOMPARE(fixture::column(all, QStringLiteral("PRIZ")),
                 (QStringList{"2", "0", "0", "2", "0", "0", "1"}));
        QCOMPARE(fixture::column(fixture::readTable(ws.errorTable()), QStringLiteral("NOMAKT")),
                 (QStringList{"2", "3", "2", "3"}));
    }

    void conversionFailures_data() {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QStringList>("inMessage");
        // n, n1, p1, r1, r2, d1 of the last record in the main query's order.
        QTest::newRow("certificate number not a number")
            << QByteArray("99, '12a', 1, '1950-01-01', null, '2024-01-01'")
            << QStringList{"n = 99", "n1", "«12a»", "свидетельство № 12a"};
        QTest::newRow("sex not a number") << QByteArray("99, '5', 'м', '1950-01-01', null, null")
                                          << QStringList{"n = 99", "p1", "«м»"};
        QTest::newRow("sex out of range") << QByteArray("99, '5', 70000, '1950-01-01', null, null")
                                          << QStringList{"n = 99", "p1", "«70000»"};
        QTest::newRow("death date no date") << QByteArray("99, '5', 1, '1950-01-01', 'вчера', null")
                                            << QStringList{"n = 99", "r2", "«вчера»"};
        QTest::newRow("birth date impossible") << QByteArray("99, '5', 1, '1950-02-30', null, null")
                                               << QStringList{"n = 99", "r1", "«1950-02-30»"};
        QTest::newRow("record number not a number")
            << QByteArray("'x9', '5', 1, '1950-01-01', null, null")
            << QStringList{"Яров", "поле n:", "«x9»"};
        // The message goes on past a NUL and shows what cannot be seen.
        QTest::newRow("date holding a NUL")
            << QByteArray("99, '5', 1, '1950' || char(0) || '-01-01', null, null")
            << QStringList{"n = 99", "поле r1", "«1950\\x00-01-01»", "повторите."};
        QTest::newRow("date holding a direction override")
            << QByteArray("99, '5', 1, null, '10.01.2024' || char(8238), null")
            << QStringList{"n = 99", "поле r2", "«10.01.2024\\u202E»", "повторите."};
        QTest::newRow("certificate number with a line break")
            << QByteArray("99, '12' || char(10) || '3', 1, '1950-01-01', null, null")
            << QStringList{"n = 99", "поле n1", "«12\\x0A3»"};
        QTest::newRow("certificate number too wide for NOMAKT")
            << QByteArray("99, '1234567890123456', 1, '1950-01-01', null, null")
            << QStringList{"smert1.DBF", "NOMAKT", "1234567890123456"};
    }
    void conversionFailures() {
        QFETCH(QByteArray, values);
        QFETCH(QStringList, inMessage);
        QByteArray sql = "insert into medbase (n, n1, p1, r1, r2, d1, f1, b1) values "
                         "(1, '1', 1, '1950-01-01', null, null, 'Аров', 'I10'), (";
        // A sound record follows the damaged one: the message names the damaged one.
        sql +=
            values + ", 'Яров', 'I10'), (100, '100', 1, '1950-01-01', null, null, 'Яша', 'I10');";
        fixture::Workspace ws(sql);
        Window w(ws);
        w.session->activate();
        const QString message = fixture::errorOf([&] { w.session->runErrorReportPass(); });
        for (const QString& part : inMessage)
            QVERIFY2(message.contains(part), qPrintable(message));
        // A value of the record names the database file; a table that refuses a value names
        // the table instead.
        if (!message.contains(QLatin1String("smert1.DBF")))
            QVERIFY2(message.startsWith(QStringLiteral("Файл базы данных «%1», запись ")
                                            .arg(QDir::toNativeSeparators(ws.db))),
                     qPrintable(message));
        QVERIFY2(!message.contains(QChar(u'\0')), qPrintable(message));
        QVERIFY(!w.session->passRunning());
        QVERIFY(w.view.messages.isEmpty());
        w.closeTables();
        // The row before the failing one stays; nothing of the failing one is written.
        QCOMPARE(fixture::column(fixture::readTable(ws.allTable()), QStringLiteral("FAMR")),
                 QStringList{"Аров"});
    }

    // Rows are checked side by side in batches but fail in their order: the first damaged
    // record in the main query's order is named, and every row before it is written.
    void firstFailureInOrder() {
        fixture::Workspace ws(
            "with recursive c(i) as (select 1 union all select i + 1 from c where i < 3000) "
            "insert into medbase (n, f1, r1, b1, n1) select i, printf('Ф%05d', i), "
            "case when i in (2100, 2900) then 'не дата' else '1950-01-01' end, 'I10', i from c;");
        Window w(ws);
        w.session->activate();
        const QString message = fixture::errorOf([&] { w.session->runErrorReportPass(); });
        QVERIFY2(message.contains(QLatin1String("n = 2100")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("поле r1")), qPrintable(message));
        w.closeTables();
        const QStringList surnames =
            fixture::column(fixture::readTable(ws.allTable()), QStringLiteral("FAMR"));
        QCOMPARE(surnames.size(), 2099);
        QCOMPARE(surnames.back(), QStringLiteral("Ф02099"));
    }

    void certificateNumber_data() {
        QTest::addColumn<QString>("n1");
        QTest::addColumn<QString>("nomakt");
        QTest::newRow("leading zeros") << "00125"
                                       << "125";
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("null") << QString() << "0";
        QTest::newRow("fifteen digits") << "123456789012345"
                                        << "123456789012345";
    }
    void certificateNumber() {
        QFETCH(QString, n1);
        const QByteArray value = n1.isNull() ? "null" : "'" + n1.toUtf8() + "'";
        fixture::Workspace ws("insert into medbase (n, n1, f1, r1, b1) values (1, " + value +
                              ", 'Аров', '1950-01-01', 'I10');");
        Window w(ws);
        w.session->activate();
        w.session->runErrorReportPass();
        w.closeTables();
        QTEST(fixture::readTable(ws.allTable()).value(0).value("NOMAKT"), "nomakt");
        QTEST(fixture::readTable(ws.errorTable()).value(0).value("NOMAKT"), "nomakt");
    }

    // Texts in the forms another program may have stored them in go into the tables as the
    // texts they read as: a byte-order mark at the start is dropped, a second one is a
    // character, bytes that are no UTF-8 are replaced, numbers are written as their digits.
    void storedTextForms_data() {
        QTest::addColumn<QByteArray>("columns");
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        const QByteArray mark = "cast(x'EFBBBF' as text)";
        QTest::newRow("surname after a mark") << QByteArray("f1") << mark + " || 'Аров'"
                                              << "FAMR"
                                              << "Аров";
        QTest::newRow("surname after two marks")
            << QByteArray("f1") << QByteArray("cast(x'EFBBBFEFBBBF' as text) || 'Аров'") << "FAMR"
            << "?Аров";
        QTest::newRow("Latin surname after a mark") << QByteArray("f1") << mark + " || 'Smith'"
                                                    << "PRIZ"
                                                    << "1";
        QTest::newRow("damaged surname")
            << QByteArray("f1") << QByteArray("cast(x'D0D0' as text)") << "FAMR"
            << "??";
        QTest::newRow("certificate number that is only a mark")
            << QByteArray("n1") << mark << "NOMAKT"
            << "0";
        QTest::newRow("house and flat numbers stored as numbers")
            << QByteArray("u12, u13") << QByteArray("12, 4.5") << "NUMHM"
            << "12";
        QTest::newRow("flat number stored as a real")
            << QByteArray("u13") << QByteArray("4.5") << "NUMFM"
            << "4.5";
        QTest::newRow("other wordings after a mark")
            << QByteArray("b1t, b2t, b3t") << "'один', " + mark + " || 'два', 'три'"
            << "DIAG3"
            << "два три";
        QTest::newRow("other wordings with a mark inside, damaged bytes, controls at the ends")
            << QByteArray("b1t, b2t, b3t, b4t")
            << "'один', char(9) || " + mark + " || 'два', cast(x'41D042' as text), 'y' || char(10)"
            << "DIAG3"
            << "?два A?B y";
        QTest::newRow("other wordings: blanks and controls at the ends cut")
            << QByteArray("b1t, b2t, b4t")
            << QByteArray("'один', ' ' || char(1) || 'два', 'четыре  '") << "DIAG3"
            << "два  четыре";
        QTest::newRow("cause wording after a mark") << QByteArray("b1t") << mark + " || 'один'"
                                                    << "DIAG2"
                                                    << "один";
    }
    void storedTextForms() {
        QFETCH(QByteArray, columns);
        QFETCH(QByteArray, values);
        QFETCH(QString, field);
        fixture::Workspace ws("insert into medbase (n, r1, b1, y1, " + columns +
                              ") values (1, '1950-01-01', 'I10', 1, " + values +
                              "); update medbase set f1 = 'Аров' where f1 is null;");
        Window w(ws);
        w.session->activate();
        w.session->runErrorReportPass();
        w.closeTables();
        QTEST(fixture::readTable(ws.allTable()).value(0).value(field), "expected");
    }

    // Character fields go into the code page that the file's language byte names, and back.
    void codePages_data() {
        QTest::addColumn<int>("driver");
        QTest::addColumn<QByteArray>("surnameBytes");
        QTest::newRow("Windows 1251") << 0xC9 << QByteArray("\xC8\xE2\xE0\xED\xEE\xE2 ?");
        QTest::newRow("DOS 866") << 0x65 << QByteArray("\x88\xA2\xA0\xAD\xAE\xA2 ?");
        QTest::newRow("no byte: Windows 1251") << 0x00 << QByteArray("\xC8\xE2\xE0\xED\xEE\xE2 ?");
    }
    void codePages() {
        QFETCH(int, driver);
        QFETCH(QByteArray, surnameBytes);
        fixture::Workspace ws("insert into medbase (n, f1, r1, b1) values "
                              "(1, 'Иванов 中', '1950-01-01', 'I10');");
        {
            QFile f(ws.allTable());
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(29);
            f.putChar(char(driver));
        }
        Window w(ws);
        w.session->activate();
        w.session->runHiddenPass();
        QFile f(ws.allTable());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(quint8(bytes[29]), quint8(driver));
        const int header = qFromLittleEndian<quint16>(bytes.constData() + 8);
        // NOMAKT (15) follows the deletion flag; FAMR comes next.
        QCOMPARE(bytes.mid(header + 1 + 15, surnameBytes.size()), surnameBytes);
        QCOMPARE(fixture::readTable(ws.allTable()).value(0).value("FAMR"),
                 QStringLiteral("Иванов ?"));
    }

    // Activation empties both tables and keeps their headers; a later showing again.
    void activationEmptiesAndKeepsHeaders() {
        fixture::Workspace ws(mappingFixture());
        QFile shipped(ws.allTable());
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray before = shipped.readAll();
        shipped.close();
        {
            Window w(ws);
            w.session->activate();
            w.session->runHiddenPass();
        }
        QCOMPARE(fixture::readTable(ws.allTable()).size(), 5);
        Window w(ws);
        w.session->activate();
        w.closeTables();
        QFile after(ws.allTable());
        QVERIFY(after.open(QIODevice::ReadOnly));
        const QByteArray bytes = after.readAll();
        const int header = qFromLittleEndian<quint16>(before.constData() + 8);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), 0u);
        QCOMPARE(bytes[0], before[0]);
        QCOMPARE(bytes.mid(8, header - 8), before.mid(8, header - 8));
        QVERIFY(fixture::readTable(ws.allTable()).isEmpty());
        QVERIFY(fixture::readTable(ws.errorTable()).isEmpty());
    }

    void activationFailures_data() {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QStringList>("inMessage");
        QTest::addColumn<bool>("allTableEmptied");
        QTest::newRow("missing field") << "no PRIZ" << QStringList{"smert1.DBF", "PRIZ"} << false;
        QTest::newRow("field of another kind")
            << "PRIZ character" << QStringList{"smert1.DBF", "PRIZ"} << false;
        QTest::newRow("missing file") << "no smert.dbf" << QStringList{"smert.dbf"} << false;
        QTest::newRow("locked file") << "smert.dbf open" << QStringList{"smert.dbf"} << false;
    }
    void activationFailures() {
        QFETCH(QString, problem);
        QFETCH(QStringList, inMessage);
        fixture::Workspace ws(mappingFixture());
        {
            Window w(ws);
            w.session->activate();
            w.session->runHiddenPass();
        }
        dbase::DbfTable holder;
        QList<dbase::FieldSpec> fields = dbase::handOverFields(dbase::HandOverTable::AllRecords);
        if (problem == QLatin1String("no PRIZ")) {
            fields.removeIf([](const dbase::FieldSpec& f) { return f.name == "PRIZ"; });
            dbase::createTable(ws.allTable(), fields);
        } else if (problem == QLatin1String("PRIZ character")) {
            for (auto& f : fields)
                if (f.name == QLatin1String("PRIZ"))
                    f.kind = dbase::FieldKind::Character;
            dbase::createTable(ws.allTable(), fields);
        } else if (problem == QLatin1String("no smert.dbf")) {
            QVERIFY(QFile::remove(ws.errorTable()));
        } else {
            holder.open(ws.errorTable());
        }
        const int allRows = fixture::readTable(ws.allTable()).size();
        Window w(ws);
        const QString message = fixture::errorOf([&] { w.session->activate(); });
        for (const QString& part : inMessage)
            QVERIFY2(message.contains(part), qPrintable(message));
        holder.close();
        w.closeTables();
        // The steps after the failing one are skipped.
        QCOMPARE(fixture::readTable(ws.allTable()).size(), allRows);
    }

    // Killed at any write of an export, the process leaves two valid tables, and the next
    // export gives what an uninterrupted one gives.
    void killedDuringExport() {
        fixture::Workspace ws(manyRecords(3000));
        const auto cleanUp = qScopeGuard([] { dbase::detail::setWriteProbe(nullptr); });
        g_writes = 0;
        dbase::detail::setWriteProbe(countWrites);
        {
            Window w(ws);
            w.session->activate();
            w.session->runErrorReportPass();
        }
        dbase::detail::setWriteProbe(nullptr);
        const int writes = g_writes;
        QVERIFY2(writes > 8, qPrintable(QString::number(writes)));
        const QByteArray cleanFinal = fileBytes(ws.errorTable());
        const QByteArray cleanAll = fileBytes(ws.allTable());

        for (const int at : {1, 2, writes / 5, writes / 2, writes / 2 + 1, writes - 4}) {
            const pid_t child = ::fork();
            if (child == 0) {
                g_writes = 0;
                g_limit = at;
                dbase::detail::setWriteProbe(killAtLimit);
                Window w(ws);
                w.session->activate();
                w.session->runErrorReportPass();
                ::_exit(0);
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
                     qPrintable(QStringLiteral("write %1").arg(at)));
            QCOMPARE(tablesValid(ws), QString());
            Window w(ws);
            w.session->activate();
            w.session->runErrorReportPass();
            QCOMPARE(w.view.messages.value(1),
                     QStringLiteral("Выгружено записей - %1").arg(w.session->exportedCount()));
            w.closeTables();
            QVERIFY2(fileBytes(ws.errorTable()) == cleanFinal,
                     qPrintable(QStringLiteral("write %1").arg(at)));
            QVERIFY2(fileBytes(ws.allTable()) == cleanAll,
                     qPrintable(QStringLiteral("write %1").arg(at)));
        }
    }

    // A disk that fills up during the pass: the pass fails saying so, both tables stay valid,
    // and the next export gives the full result.
    void fullDiskDuringExport_data() {
        QTest::addColumn<int>("failAt");
        for (int at : {1, 3, 6, 12})
            QTest::addRow("write %d", at) << at;
    }
    void fullDiskDuringExport() {
        QFETCH(int, failAt);
        fixture::Workspace ws(manyRecords(3000));
        const auto cleanUp = qScopeGuard([] { dbase::detail::setWriteProbe(nullptr); });
        QString error;
        {
            Window w(ws);
            w.session->activate();
            g_writes = 0;
            g_limit = failAt;
            dbase::detail::setWriteProbe(fullAtLimit);
            error = fixture::errorOf([&] { w.session->runErrorReportPass(); });
            dbase::detail::setWriteProbe(nullptr);
        }
        QVERIFY2(error.contains(QStringLiteral("на диске нет места")), qPrintable(error));
        QCOMPARE(tablesValid(ws), QString());
        Window w(ws);
        w.session->activate();
        w.session->runErrorReportPass();
        QVERIFY(w.session->exportedCount() > 0);
        w.closeTables();
        QCOMPARE(fixture::readTable(ws.errorTable()).size(), w.session->exportedCount());
        QCOMPARE(fixture::readTable(ws.allTable()).size(), 3000);
    }

    // A pass that fails on its way (a row that does not convert in the check pass; the copy
    // of the error list that the refill cannot keep; a disk that refuses the writes of the
    // emptying) ends in its error and leaves no file of its own in the hand-over folder,
    // while the window that ran it is still open.
    void failureLeavesNoNewFile_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("error");
        QTest::newRow("check pass") << "check"
                                    << "n1";
        QTest::newRow("refill") << "refill"
                                << "Не удаётся сохранить копию прежней выгрузки";
        QTest::newRow("emptying") << "emptying"
                                  << "не удаётся очистить файл";
    }
    void failureLeavesNoNewFile() {
        QFETCH(QString, step);
        QFETCH(QString, error);
        QByteArray sql = mappingFixture();
        if (step == QLatin1String("check"))
            sql += "insert into medbase (n, n1, f1) values (99, 'x1', 'Яров');";
        fixture::Workspace ws(sql);
        const auto cleanUp = qScopeGuard([] { dbase::detail::setWriteProbe(nullptr); });
        Window w(ws);
        w.session->activate();
        if (step == QLatin1String("refill")) {
            // A file where the folder of the previous exports is to be made.
            w.view.whileErrorListShown = [&] {
                QVERIFY(QDir().mkpath(QFileInfo(ws.previousExports()).path()));
                QFile blocker(ws.previousExports());
                QVERIFY(blocker.open(QIODevice::WriteOnly));
            };
        }
        QString message;
        if (step == QLatin1String("emptying")) {
            w.session->runHiddenPass();
            dbase::detail::setWriteProbe([](qint64, qint64) { return EIO; });
            message = fixture::errorOf([&] { w.session->activate(); });
            dbase::detail::setWriteProbe(nullptr);
        } else {
            message = fixture::errorOf([&] { w.session->runErrorReportPass(); });
            QVERIFY(!w.view.closed);
        }
        QVERIFY2(message.contains(error), qPrintable(message));
        QCOMPARE(fixture::strayFiles(ws.plotD), QStringList{});
        w.closeTables();
        QCOMPARE(tablesValid(ws), QString());
        if (step == QLatin1String("refill")) {
            // smert.dbf keeps the error list the user was shown.
            QCOMPARE(fixture::readTable(ws.errorTable()).size(), 5);
        }
    }

    // An activation that will fail on smert1.DBF empties neither table.
    void failingActivationEmptiesNothing_data() {
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing") << "missing";
        QTest::newRow("not a dBase table") << "text";
        QTest::newRow("missing field") << "no LPU";
        QTest::newRow("header promises more rows") << "short";
    }
    void failingActivationEmptiesNothing() {
        QFETCH(QString, problem);
        fixture::Workspace ws(mappingFixture());
        {
            Window w(ws);
            w.session->activate();
            w.session->runHiddenPass();
        }
        const QByteArray errorList = fileBytes(ws.errorTable());
        QVERIFY(!fixture::readTable(ws.errorTable()).isEmpty());
        if (problem == QLatin1String("missing")) {
            QVERIFY(QFile::remove(ws.allTable()));
        } else if (problem == QLatin1String("text")) {
            QFile f(ws.allTable());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("Фамилия;Имя\nИванов;Иван\n");
        } else if (problem == QLatin1String("no LPU")) {
            QList<dbase::FieldSpec> fields =
                dbase::handOverFields(dbase::HandOverTable::AllRecords);
            fields.removeLast();
            dbase::createTable(ws.allTable(), fields);
        } else {
            QByteArray b = fileBytes(ws.allTable());
            qToLittleEndian<quint32>(1000, b.data() + 4);
            QFile f(ws.allTable());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(b);
        }
        Window w(ws);
        const QString message = fixture::errorOf([&] { w.session->activate(); });
        QVERIFY2(message.contains(QStringLiteral("smert1.DBF")), qPrintable(message));
        w.closeTables();
        QCOMPARE(fileBytes(ws.errorTable()), errorList);
        QVERIFY(previousExportFolders(ws).isEmpty());
    }

    // Where the test may mount one (root with the right to mount, as in CI), the hand-over
    // folder of every export test lies on a file system of its own, apart from the folder of
    // the previous exports, and three hand-overs there give what they give on one. Where
    // mounting is refused, the same hand-overs run on one file system with the calls that a
    // second one refuses failing instead: a link and a copy across file systems (EXDEV) at
    // once, and every optimisation refused (EPERM, as a share or a stick does).
    void handOverFolderOnASecondFileSystem() {
        const HandOvers& reference = plainHandOvers();
        QCOMPARE(reference.error, QString());
        const fixture::SecondFileSystem& fs = fixture::SecondFileSystem::get();
        if (!fs.path.isEmpty()) {
            fixture::Workspace ws(mappingFixture());
            QDir().mkpath(ws.previousExports());
            struct stat plotD {
            }, kept{};
            QCOMPARE(::stat(QFile::encodeName(ws.plotD).constData(), &plotD), 0);
            QCOMPARE(::stat(QFile::encodeName(ws.previousExports()).constData(), &kept), 0);
            QVERIFY(plotD.st_dev != kept.st_dev);
            const HandOvers got = threeHandOvers(true);
            QCOMPARE(got.error, QString());
            QVERIFY(got.tables == reference.tables);
            QVERIFY(got.kept == reference.kept);
            return;
        }
        qInfo("No second file system for the hand-over folder (%s): the hand-overs run on one, "
              "with the calls a second file system refuses failing instead",
              qPrintable(fs.why));
        const auto cleanUp = qScopeGuard([] { refuse(filecalls::kCalls, 0); });
        const QList<QList<std::pair<int, int>>> refusals{
            {{int(filecalls::Call::HardLink), EXDEV}, {int(filecalls::Call::CopyRange), EXDEV}},
            {{filecalls::kCalls, EPERM}}};
        for (const auto& refused : refusals) {
            for (const auto& [call, error] : refused)
                refuse(call, error);
            const HandOvers got = threeHandOvers(false);
            refuse(filecalls::kCalls, 0);
            QCOMPARE(got.error, QString());
            QVERIFY(got.tables == reference.tables);
            QVERIFY(got.kept == reference.kept);
        }
    }

    // Three exports into the same tables, with each call a file system may refuse refused
    // in turn (and all at once), on the second file system and on the first: each gives the
    // tables and the kept copies of an export where nothing is refused.
    void refusedFileCalls_data() {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("error");
        using filecalls::Call;
        QTest::newRow("nothing refused") << -1 << 0;
        QTest::newRow("hard link: EXDEV") << int(Call::HardLink) << EXDEV;
        QTest::newRow("hard link: EPERM") << int(Call::HardLink) << EPERM;
        QTest::newRow("copy_file_range: EXDEV") << int(Call::CopyRange) << EXDEV;
        QTest::newRow("copy_file_range: ENOSYS") << int(Call::CopyRange) << ENOSYS;
        QTest::newRow("copy_file_range: EOPNOTSUPP") << int(Call::CopyRange) << EOPNOTSUPP;
        QTest::newRow("copy_file_range: EINVAL") << int(Call::CopyRange) << EINVAL;
        QTest::newRow("sync_file_range: ENOSYS") << int(Call::SyncRange) << ENOSYS;
        QTest::newRow("rename over a file: EXDEV") << int(Call::RenameOver) << EXDEV;
        QTest::newRow("rename over a file: EPERM") << int(Call::RenameOver) << EPERM;
        QTest::newRow("lock: ENOLCK") << int(Call::Lock) << ENOLCK;
        QTest::newRow("lock: EOPNOTSUPP") << int(Call::Lock) << EOPNOTSUPP;
        QTest::newRow("all refused") << filecalls::kCalls << EOPNOTSUPP;
    }
    void refusedFileCalls() {
        QFETCH(int, call);
        QFETCH(int, error);
        const HandOvers& reference = plainHandOvers();
        QCOMPARE(reference.error, QString());
        QCOMPARE(reference.tables.size(), 6);
        QCOMPARE(reference.kept.size(), 6);
        const auto cleanUp = qScopeGuard([&] { refuse(call, 0); });
        for (const bool second : {true, false}) {
            if (second && fixture::SecondFileSystem::get().path.isEmpty()) {
                static bool told = false;
                if (!std::exchange(told, true))
                    qInfo("No second file system (%s): the refused calls on one file system "
                          "only",
                          qPrintable(fixture::SecondFileSystem::get().why));
                continue;
            }
            refuse(call, error);
            const HandOvers got = threeHandOvers(second);
            refuse(call, 0);
            QCOMPARE(got.error, QString());
            QVERIFY(got.tables == reference.tables);
            QVERIFY(got.kept == reference.kept);
        }
    }

    // Emptying keeps the tables that held rows in a folder of their date and time; the newest
    // ten folders stay.
    void previousExportsKept() {
        fixture::Workspace ws(mappingFixture());
        {
            Window w(ws);
            w.session->activate();
            w.session->runHiddenPass();
        }
        QVERIFY(previousExportFolders(ws).isEmpty());
        const QByteArray errorList = fileBytes(ws.errorTable());
        const QByteArray all = fileBytes(ws.allTable());
        const QDateTime changed = QFileInfo(ws.allTable()).lastModified();
        {
            Window w(ws);
            w.session->activate();
            // The copy of the error list, before smert.dbf becomes the final export.
            w.session->runErrorReportPass();
        }
        QStringList folders = previousExportFolders(ws);
        QCOMPARE(folders.size(), 2);
        const QDir first(QDir(ws.previousExports()).filePath(folders[0]));
        QCOMPARE(fileBytes(first.filePath(QStringLiteral("smert.dbf"))), errorList);
        QCOMPARE(fileBytes(first.filePath(QStringLiteral("smert1.DBF"))), all);
        QCOMPARE(QFileInfo(first.filePath(QStringLiteral("smert1.DBF"))).lastModified(), changed);
        QCOMPARE(folders[0].left(16), changed.toString(QStringLiteral("yyyy-MM-dd_HH-mm")));
        const QDir second(QDir(ws.previousExports()).filePath(folders[1]));
        QCOMPARE(second.entryList(QDir::Files), QStringList{QStringLiteral("smert.dbf")});
        QCOMPARE(fixture::column(fixture::readTable(second.filePath(QStringLiteral("smert.dbf"))),
                                 QStringLiteral("DIAG4"))
                     .size(),
                 fixture::readTable(first.filePath(QStringLiteral("smert.dbf"))).size());

        // Twelve hand-overs of tables last changed in one second: numbered in their order, the
        // newest ten kept, the earlier folders gone.
        const QStringList before = folders;
        const QDateTime oneSecond(QDate(2030, 1, 2), QTime(3, 4, 5));
        for (int i = 0; i < 12; ++i) {
            for (const QString& table : {ws.errorTable(), ws.allTable()}) {
                QFile f(table);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(oneSecond, QFileDevice::FileModificationTime));
            }
            Window w(ws);
            w.session->activate();
            w.session->runHiddenPass();
        }
        folders = previousExportFolders(ws);
        QCOMPARE(folders.size(), kPreviousExportsKept);
        for (const QString& old : before)
            QVERIFY(!folders.contains(old));
        for (int n = 3; n <= 12; ++n)
            QVERIFY2(folders.contains(QStringLiteral("2030-01-02_03-04-05-%1").arg(n)),
                     qPrintable(folders.join(QLatin1Char(' '))));
        // The emptied tables of an activation without a pass give no folder.
        Window w(ws);
        w.session->activate();
        folders = previousExportFolders(ws);
        w.session->activate();
        QCOMPARE(previousExportFolders(ws), folders);
    }

    // The kept hand-overs are the newest that fit into the budget together, at most ten,
    // and never fewer than the newest one, however large.
    void previousExportsWithinABudget_data() {
        QTest::addColumn<QList<int>>("sizes"); // bytes of each folder, oldest first
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<int>("kept");
        const QList<int> five{100, 200, 300, 400, 500};
        QTest::newRow("no budget: the newest alone") << five << qint64(0) << 1;
        QTest::newRow("the newest two fit exactly") << five << qint64(900) << 2;
        QTest::newRow("a byte short of two") << five << qint64(899) << 1;
        QTest::newRow("room for all") << five << qint64(1500) << 5;
        QTest::newRow("an older small one does not jump the queue")
            << QList<int>{10, 400, 500} << qint64(600) << 1;
        QTest::newRow("twelve small ones: ten") << QList<int>(12, 1) << qint64(1) << 1;
        QTest::newRow("twelve small ones, room: ten") << QList<int>(12, 1) << qint64(1000) << 10;
    }
    void previousExportsWithinABudget() {
        QFETCH(QList<int>, sizes);
        QFETCH(qint64, budget);
        QFETCH(int, kept);
        QTemporaryDir root;
        QStringList names;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString name =
                QStringLiteral("2030-01-02_03-04-%1").arg(i, 2, 10, QLatin1Char('0'));
            names << name;
            QVERIFY(QDir(root.path()).mkpath(name));
            QFile f(root.filePath(name + QStringLiteral("/smert1.DBF")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(sizes[i], 'x'));
        }
        prunePreviousExports(root.path(), budget);
        QCOMPARE(QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                 names.mid(names.size() - kept));
    }

    // The budget is the setting's where it is set, else the lesser of 4 GiB and a tenth of
    // the free space; an export keeps within it.
    void previousExportsBudgetSetting() {
        qunsetenv("ZELOR_PREVIOUS_EXPORTS_MB");
        QVERIFY(previousExportsBudget() <= qint64(4) << 30);
        QVERIFY(previousExportsBudget() > 0);
        qputenv("ZELOR_PREVIOUS_EXPORTS_MB", "1.5");
        const auto cleanUp = qScopeGuard([] { qunsetenv("ZELOR_PREVIOUS_EXPORTS_MB"); });
        QCOMPARE(previousExportsBudget(), qint64(1.5 * 1024 * 1024));
        qputenv("ZELOR_PREVIOUS_EXPORTS_MB", "0");
        fixture::Workspace ws(mappingFixture());
        for (int i = 0; i < 3; ++i) {
            Window w(ws);
            w.session->activate();
            w.session->runHiddenPass();
        }
        QCOMPARE(previousExportFolders(ws).size(), 1);
    }

    // The stress rows of the Jet fixture and of its SQLite twin give the same tables; dates
    // with a time of day, before 1900 and late in the calendar are stored as their dates.
    void jetFixture() {
        const auto run = [](const QString& source, bool hidden) {
            Database::dropSharedCopies();
            QTemporaryDir dir;
            const QString plotD = dir.filePath(QStringLiteral("plot_d"));
            dbase::createEmptyHandOverTables(plotD);
            RecordingView view;
            Connection connect1(QStringLiteral("Data Source=" ZELOR_TEST_DATA "/") + source);
            connect1.open();
            Query records(connect1), residenceNames(connect1), localityNames(connect1);
            ExportSession session(view, {records, residenceNames, localityNames}, plotD);
            session.activate();
            if (hidden)
                session.runHiddenPass();
            else
                session.runErrorReportPass();
            session.tables().closeAllTable();
            session.tables().closeErrorTable();
            return std::tuple{fixture::readTable(QDir(plotD).filePath("smert1.DBF")),
                              fixture::readTable(QDir(plotD).filePath("smert.dbf")), view.messages};
        };
        const auto [all, errors, messages] = run(QStringLiteral("edge.mdb"), true);
        const auto [allTwin, errorsTwin, messagesTwin] = run(QStringLiteral("edge.sqlite"), true);
        // Rows whose sort keys tie may come in another order from the two sources, and the
        // repeated-person marks follow that order: the rest must agree.
        const auto sorted = [](const QList<Row>& rows) {
            QStringList lines;
            for (Row row : rows) {
                row.remove(QStringLiteral("PRIZ"));
                if (row.value(QStringLiteral("DIAG4")) != QStringLiteral("Двойники ФИО+ДР"))
                    lines << QStringList(row.values()).join(QLatin1Char('|'));
            }
            lines.sort();
            return lines;
        };
        QCOMPARE(all.size(), 20);
        QCOMPARE(sorted(all), sorted(allTwin));
        QCOMPARE(sorted(errors), sorted(errorsTwin));
        const QStringList deaths = fixture::column(all, QStringLiteral("DATAR"));
        for (const char* date :
             {"31.12.9999", "29.02.2024", "31.12.2023", "30.12.1899", "15.06.1850", "15.06.1000"})
            QVERIFY2(deaths.contains(QLatin1String(date)), date);
        QVERIFY(fixture::column(all, QStringLiteral("DATEREG")).contains("31.12.2999"));
        QVERIFY(fixture::column(all, QStringLiteral("DATARO")).contains("01.01.0100"));

        const auto [finalAll, finalRows, finalMessages] = run(QStringLiteral("edge.mdb"), false);
        const int good = int(fixture::column(finalAll, QStringLiteral("PRIZ")).count("0"));
        QCOMPARE(finalRows.size(), good);
        QCOMPARE(finalMessages.value(1), QStringLiteral("Выгружено записей - %1").arg(good));
    }
};

// Makes a main function with an application object that needs no display. The moc file is included
// below because the class with Q_OBJECT is defined in this source; without it the program would
// not link.
QTEST_GUILESS_MAIN(TestExportPass)
#include "tst_pass.moc"
