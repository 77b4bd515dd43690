/*
 * Checks how death records are filtered, dated, classed by cause and age and counted for two
 * report variants, which treat replaced certificates, missing issue dates and repeated persons
 * differently. Most tests turn a list of Rec into the one SQLite file at m_path, open a Query on
 * it and compare the non-zero counters and the list of missing causes with expected ones. A larger
 * generated table compares the sorted, sliced count with the record-by-record walk. The last tests
 * make runs fail and check what the counters, cells and list keep. initTestCase() has to set the
 * date format and the path before anything else runs.
 */
#include "Fixture.h"

#include "db/DeathRecord.h"
#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/common/Parallel.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "platform/reporting/ReportComponent.h"
#include "report/CauseClassTable.h"
#include "report/ClassCount.h"
#include "report/EngineReport.h"
#include "report/MissingCauseList.h"
#include "report/ReportFilter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <set>

using namespace zelor;

using Counts = QMap<QString, qint64>;
// Both types are columns of the data tables below. QTest::addColumn and QFETCH need them known to
// the meta-type system, and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<Rec>)
Q_DECLARE_METATYPE(zelor::DateBasis)

namespace {

// In the middle of the year that period2024() covers. The certificate that death() dates two days
// later falls inside it too, so such a record counts by either date.
const QDate kDeath(2024, 6, 15);

QString iso(const QDate& d) {
    return d.toString(Qt::ISODate);
}

// A man who died in the period on the given day, aged the given number of days, with
// the underlying cause on line 1.
Rec death(const QString& f1, qint64 ageDays, const QString& code = QStringLiteral("I21"),
          int sex = 1) {
    // The birth date is reckoned back from kDeath in days, so a test can set an age exactly on a
    // column's bound or one day off it.
    Rec r;
    r.f1 = f1;
    r.f2 = QStringLiteral("Иван");
    r.f3 = QStringLiteral("Петрович");
    r.p1 = sex;
    r.r1 = iso(kDeath.addDays(-ageDays));
    r.r2 = iso(kDeath);
    r.d1 = iso(kDeath.addDays(2));
    // An empty code leaves the record without codes and without flags.
    if (!code.isEmpty()) {
        r.b = QStringList{code};
        r.y = {1};
    }
    return r;
}

// 25,570 days, or 70.05 years of 365 days: past working age for both sexes and under 110, so each
// such death falls into column 4 alone and a test of causes or dates needs just one cell.
constexpr qint64 kOld = 70 * 365 + 20;

// flags lists the 1-based numbers of the flagged lines: {1, 3} flags the first and third of the
// codes.
Rec withCodes(const QStringList& codes, const QList<int>& flags) {
    Rec r = death(QStringLiteral("Смирнов"), kOld, QString());
    r.b = codes;
    r.y = flags;
    return r;
}

// Sets the two dates that decide the report date. A v2 of 3 makes the certificate a replacement,
// whose issue date the count does not use.
Rec dated(const QString& d1, const QString& r2, int v2 = 1) {
    Rec r = death(QStringLiteral("Кузнецов"), kOld);
    r.d1 = d1;
    r.r2 = r2;
    r.v2 = v2;
    return r;
}

Rec named(const QString& f1, const QString& f2, const QString& f3, const QString& birth,
          const QString& d1) {
    // The death date stays kDeath, so birth together with the names makes the person, and d1
    // decides the order among namesakes.
    Rec r = death(f1, kOld);
    r.f2 = f2;
    r.f3 = f3;
    r.r1 = birth;
    r.d1 = d1;
    return r;
}

// Leaves out the zeros, so a test states just the cells it expects and still fails on any other
// cell that was counted. Keys look like gr15-4: row 15, column 4.
Counts nonZero(const ClassCounts& counts) {
    Counts result;
    for (int row = 7; row <= 29; ++row)
        for (int column = 4; column <= 8; ++column)
            if (counts.value(row, column))
                result[counterName(row, column)] = counts.value(row, column);
    return result;
}

ReportFilter period2024() {
    // Texts and not dates, in the dd.MM.yyyy form that initTestCase() sets. engineRunFailure() and
    // workbookRunFailure() put unreadable texts here.
    ReportFilter f;
    f.periodStart = QStringLiteral("01.01.2024");
    f.periodEnd = QStringLiteral("31.12.2024");
    return f;
}

// Bits: Both is Workbook | Engine, and walk() skips a variant whose bit is not set.
enum Variants { Workbook = 1, Engine = 2, Both = 3 };

} // namespace

// What a visitor keeps of each counted death, in the order the walk counts them.
struct SeenDeath {
    // The values are copied out of the counted record, so they remain after the walk has moved on.
    // The defaulted comparison takes age as an exact double: the sorted count and the walk have to
    // arrive at the same number, not at a near one.
    DayNumber reportDate, d1, r1, r2;
    qint64 sex;
    double age;
    int firstRow, secondRow;
    QByteArray code;
    qint64 territory;
    bool operator==(const SeenDeath&) const = default;
};
// keep() turns a counted death into a value and touches no member; count() then stores the value
// and the slice it came from. Since counted grows in the order of the count() calls, comparing two
// such vectors compares the order as well.
class CountedDeaths final : public KeepingVisitor<SeenDeath> {
public:
    std::vector<SeenDeath> counted;
    std::set<size_t> slices; // the slices the counted deaths were read in

protected:
    SeenDeath keep(const CountedDeath& d, size_t) override {
        // firstCode is copied by pointer and length, so the bytes belong to the kept value.
        return {d.reportDate,
                d.d1,
                d.r1,
                d.r2,
                d.sex,
                d.age,
                d.firstRow,
                d.secondRow,
                QByteArray(d.firstCode.data(), d.firstCode.size()),
                d.record.integer(DeathRecordReader::U2)};
    }
    void count(const SeenDeath& death, DeathPlace place) override {
        counted.push_back(death);
        slices.insert(place.slice);
    }
};

class TestReport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

    // Rewrites the file at m_path, so a test has one data set at a time and must finish with the
    // previous one first.
    QString source(const QList<Rec>& records) {
        writeFixture(m_path, records);
        return QStringLiteral("Data Source=%1").arg(m_path);
    }

private Q_SLOTS:
    void initTestCase() {
        // The filters give their periods as dd.MM.yyyy, and these are read by this format whatever
        // the machine's locale.
        setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
        m_path = m_dir.filePath(QStringLiteral("zelor.sqlite"));
    }

    void causeClassRows_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("row");
        // The row is named by the code in quotes, so the empty code and the one with a leading
        // space can be told apart in the output.
        const auto add = [](const QString& code, int row) {
            QTest::newRow(qPrintable(QStringLiteral("«%1»").arg(code))) << code << row;
        };
        // R99 has a row of its own with or without a subdivision; the neighbouring R98 stays in
        // row 24.
        add(QStringLiteral("R99.1"), 25);
        add(QStringLiteral("R99"), 25);
        add(QStringLiteral("R98"), 24);
        // Codes beside or between the classes: H96 follows H95 (row 14), D49 lies between D48 (row
        // 8) and D50 (row 9), V00 comes before V01 and Y99 after Y98 (both row 28), T99 follows
        // T98 (row 26). A bound that is off by one moves one of them out of row 29.
        for (const char* code : {"H96", "D49", "K94", "V00", "Y99", "Z00", "U07", "T99", "P97"})
            add(QString::fromLatin1(code), 29);
        // The class report keeps the emergency codes in row 29 (the quality report does not).
        for (const char* code : {"U07.1", "U07.2", "U09.9", "U10.9"})
            add(QString::fromLatin1(code), 29);
        add(QStringLiteral("V01"), 28);
        add(QStringLiteral("Y98"), 28);
        add(QStringLiteral("T98.0"), 26);
        add(QStringLiteral("S00"), 26);
        add(QStringLiteral("H95"), 14);
        add(QStringLiteral("H59.9"), 13);
        add(QStringLiteral("D48.2"), 8);
        add(QStringLiteral("D50"), 9);
        add(QStringLiteral("A00"), 7);
        add(QStringLiteral("B99.9"), 7);
        // No case folding, no trimming and no digit in the letter's place: each of these is a code
        // of no class.
        add(QStringLiteral("i21"), 29);
        add(QStringLiteral(" I21"), 29);
        add(QStringLiteral("1A0"), 29);
        add(QStringLiteral("І21"), 29); // Ukrainian І, a look-alike of I
        add(QStringLiteral("С34"), 29); // Cyrillic С
        // A letter and one digit are enough to class a code, the letter by itself is not.
        add(QStringLiteral("I2"), 15);
        add(QStringLiteral("I"), 29);
        add(QString(), 29);
        // Two UTF-16 units in the QString but four bytes in UTF-8, so the two functions see
        // different lengths and must still agree.
        add(QStringLiteral("I\U0001F600"), 29); // a character outside the BMP after I
        add(QStringLiteral("Jé0"), 29);
    }
    void causeClassRows() {
        QFETCH(QString, code);
        QFETCH(int, row);
        // The table is asked for the text and for its UTF-8 bytes, and both ways have to give the
        // same row for every code, the empty one with length 0 included.
        QCOMPARE(CauseClassTable::row(code), row);
        const QByteArray utf8 = code.toUtf8();
        QCOMPARE(CauseClassTable::rowOfUtf8(utf8.constData(), utf8.size()), row);
    }

    void reportFilter_data() {
        QTest::addColumn<QString>("territoryText");
        QTest::addColumn<QString>("territoryCode");
        QTest::addColumn<QString>("institutionText");
        QTest::addColumn<QString>("institutionCode");
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("nothing chosen") << ""
                                        << ""
                                        << ""
                                        << "" << int(RecordCondition::AllRecords) << "";
        // The text alone chooses nothing: without a code all records are taken and the caption
        // gets no suffix.
        QTest::newRow("typed name without a code") << "Нет такой"
                                                   << ""
                                                   << ""
                                                   << "" << int(RecordCondition::AllRecords) << "";
        QTest::newRow("territory")
            << "Город А"
            << "3240100000"
            << ""
            << "" << int(RecordCondition::ByTerritory) << " по территории Город А";
        // With both chosen the institution decides. The caption shows the text after the
        // institution's code, so 05022 is not in it.
        QTest::newRow("institution wins over territory")
            << "Город А"
            << "3240100000"
            << "05022 Больница №1"
            << "05022" << int(RecordCondition::ByInstitution) << " по учреждению Больница №1";
        // A text shorter than a code still selects by institution. Nothing is left for the name,
        // so the suffix ends with its blank.
        QTest::newRow("typed institution text, short")
            << ""
            << ""
            << "0502"
            << "0502" << int(RecordCondition::ByInstitution) << " по учреждению ";
    }
    void reportFilter() {
        QFETCH(QString, territoryText);
        QFETCH(QString, territoryCode);
        QFETCH(QString, institutionText);
        QFETCH(QString, institutionCode);
        QFETCH(int, condition);
        QFETCH(QString, suffix);
        ReportFilter f = period2024();
        f.territoryText = territoryText;
        f.territoryCode = territoryCode;
        f.institutionText = institutionText;
        f.institutionCode = institutionCode;
        // Compared as int because the data table holds the condition as an int column.
        QCOMPARE(int(f.recordCondition()), condition);
        QCOMPARE(f.captionSuffix(), suffix);
        QCOMPARE(f.periodCaption(), QStringLiteral("Период с 01.01.2024 по 31.12.2024") + suffix);
    }

    // The selection holds the records of the chosen institution or territory, or all of
    // them, ordered by the names, certificate date, death date and then record order, so
    // that the records of one person come together for the walk's repeated-person check.
    void selection_data() {
        QTest::addColumn<QString>("territory");
        QTest::addColumn<QString>("institution");
        QTest::addColumn<QList<qint64>>("numbers"); // n of the selected records, in order
        // Four Ivanovs come before Петров. Among those named А, records 4 and 5 share the date
        // 2024-01-10 and go by record order, then comes 3 of February; Б follows as 2.
        QTest::newRow("all") << ""
                             << "" << QList<qint64>{4, 5, 3, 2, 1};
        QTest::newRow("institution") << ""
                                     << "00124" << QList<qint64>{4, 3, 1};
        QTest::newRow("territory") << "20"
                                   << "" << QList<qint64>{4, 3, 2};
        QTest::newRow("territory with no records") << "30"
                                                   << "" << QList<qint64>{};
    }
    void selection() {
        QFETCH(QString, territory);
        QFETCH(QString, institution);
        QFETCH(QList<qint64>, numbers);
        const auto rec = [](const char* f1, const char* f2, const char* u1, qint64 u2,
                            const char* d1) {
            Rec r;
            r.f1 = QString::fromUtf8(f1);
            r.f2 = QString::fromUtf8(f2);
            r.u1 = QString::fromUtf8(u1);
            r.u2 = u2;
            r.d1 = QString::fromUtf8(d1);
            r.r2 = QStringLiteral("2024-01-01");
            return r;
        };
        // n follows the position in this list, starting at 1; the expected numbers refer to it.
        Connection c(source({rec("Петров", "А", "00124", 10, "2024-01-05"),
                             rec("Иванов", "Б", "00125", 20, "2024-01-05"),
                             rec("Иванов", "А", "00124", 20, "2024-02-01"),
                             rec("Иванов", "А", "00124", 20, "2024-01-10"),
                             rec("Иванов", "А", "00125", 10, "2024-01-10")}));
        Query q1(c);
        ReportFilter f = period2024();
        // Text and code are set alike, since a text without a code chooses nothing. Empty strings
        // leave the filter open.
        f.territoryText = territory;
        f.territoryCode = territory;
        f.institutionText = institution;
        f.institutionCode = institution;
        // Both variants must read the same records in the same order; they differ later, in how
        // they date and count them. The query is opened anew each time.
        for (const auto variant : {ReportVariant::Workbook, ReportVariant::Engine}) {
            openSelection(q1, f, variant);
            QList<qint64> selected;
            for (q1.first(); !q1.eof(); q1.next())
                selected << q1.fieldByName(QStringLiteral("n")).asInteger();
            QCOMPARE(selected, numbers);
        }
    }

    // One walk over a few records of 2024, counted as the given variants count it.
    void walk_data() {
        QTest::addColumn<QList<Rec>>("records");
        QTest::addColumn<int>("variants");
        QTest::addColumn<zelor::DateBasis>("basis");
        QTest::addColumn<Counts>("counts");
        QTest::addColumn<int>("listed");
        const auto cert = DateBasis::CertificateDate;
        const auto byDeath = DateBasis::DeathDate;
        // listed is the expected length of the missing-cause list; most rows leave it at 0.
        const auto row = [](const char* name, const QList<Rec>& records, int variants,
                            DateBasis basis, const Counts& counts, int listed = 0) {
            QTest::newRow(name) << records << variants << basis << counts << listed;
        };

        // Ages: days / 365, compared unrounded against the column bounds.
        row("18×365 days: adult", {death("А", 18 * 365)}, Both, cert,
            {{"gr15-4", 1}, {"gr15-5", 1}});
        // 6,569 / 365 is 17.997, which rounding would make 18. The death stays with the children
        // and still counts as of working age, which begins at 16.
        row("a day less: child", {death("А", 18 * 365 - 1)}, Both, cert,
            {{"gr15-5", 1}, {"gr15-6", 1}});
        row("110×365 days: 110 and over only", {death("А", 110 * 365)}, Both, cert,
            {{"gr15-8", 1}});
        row("365 days: not under one", {death("А", 365)}, Both, cert, {{"gr15-6", 1}});
        row("364 days: under one", {death("А", 364)}, Both, cert, {{"gr15-6", 1}, {"gr15-7", 1}});
        // The upper bound of working age is excluded: 60.0 for a man, and 55.0 for a woman below.
        row("man of 60×365 days: not of working age", {death("А", 60 * 365)}, Both, cert,
            {{"gr15-4", 1}});
        row("man a day younger: working age", {death("А", 60 * 365 - 1)}, Both, cert,
            {{"gr15-4", 1}, {"gr15-5", 1}});
        row("woman of 55×365 days: not of working age", {death("А", 55 * 365, "I21", 2)}, Both,
            cert, {{"gr15-4", 1}});
        row("woman a day younger: working age", {death("А", 55 * 365 - 1, "I21", 2)}, Both, cert,
            {{"gr15-4", 1}, {"gr15-5", 1}});
        row("woman of 16×365 days: working age", {death("А", 16 * 365, "I21", 2)}, Both, cert,
            {{"gr15-5", 1}, {"gr15-6", 1}});
        // 5,839 / 365 is 15.997, just under the lower bound, which is the same 16 for both sexes.
        row("man a day before 16×365: no working age", {death("А", 16 * 365 - 1)}, Both, cert,
            {{"gr15-6", 1}});
        row("sex 0: never working age", {death("А", 40 * 365, "I21", 0)}, Both, cert,
            {{"gr15-4", 1}});
        // A negative age passes no lower bound, so it falls under one year and under 18 and not
        // into a column of its own.
        row("birth after death: negative age", {death("А", -30)}, Both, cert,
            {{"gr15-6", 1}, {"gr15-7", 1}});
        {
            // Leap days: 6574 days from 15.03.2006 to 14.03.2024 are more than 18×365.
            Rec r = death("А", 0);
            // Each row() call stores a copy of r, so the same record can be changed step by step
            // for the rows that follow.
            r.r1 = QStringLiteral("2006-03-15");
            r.r2 = QStringLiteral("2024-03-14");
            row("a day before the 18th birthday: adult", {r}, Both, cert,
                {{"gr15-4", 1}, {"gr15-5", 1}});
            r.r1.clear();
            row("no birth date: 110 and over", {r}, Both, cert, {{"gr15-8", 1}});
            r.r1 = QStringLiteral("1954-03-14");
            // Without a death date the age runs to the issue date, here 70 years, which is column
            // 4.
            r.r2.clear();
            r.d1 = QStringLiteral("2024-03-14");
            row("no death date: aged at the certificate date", {r}, Both, cert, {{"gr15-4", 1}});
        }

        // Cause codes: flags, fallback, second code, R99 share of row 24.
        row("y1 and y3: b1 first, b3 second", {withCodes({"I21", "J18", "C34"}, {1, 3})}, Both,
            cert, {{"gr15-4", 1}, {"gr8-4", 1}});
        // A flagged line that is empty does not hold the first place: the next flagged code, J18,
        // takes it and nothing is left for the second.
        row("y1 on an empty b1, y2: b2 first", {withCodes({"", "J18", "C34"}, {1, 2})}, Both, cert,
            {{"gr16-4", 1}});
        // With no flag at all the search runs over every line and the last filled one, C34, wins
        // over J18.
        row("no flag: the last non-empty code", {withCodes({"", "J18", "", "C34"}, {})}, Both, cert,
            {{"gr8-4", 1}});
        row("a later flagged empty code clears the second",
            {withCodes({"I21", "J18", ""}, {1, 2, 3})}, Both, cert, {{"gr15-4", 1}});
        row("R99.1: rows 25 and 24", {withCodes({"R99.1"}, {1})}, Both, cert,
            {{"gr25-4", 1}, {"gr24-4", 1}});
        row("R98: row 24 only", {withCodes({"R98"}, {1})}, Both, cert, {{"gr24-4", 1}});
        row("second code R99: rows 25 and 24 too", {withCodes({"I21", "R99"}, {1, 2})}, Both, cert,
            {{"gr15-4", 1}, {"gr25-4", 1}, {"gr24-4", 1}});
        // Both codes of one death land in row 29, so the cell holds 2 for a single person and the
        // person is listed twice.
        row("two codes of no class: counted and listed twice", {withCodes({"Z00", "U07"}, {1, 2})},
            Both, cert, {{"gr29-4", 2}}, 2);
        row("no code: row 29, listed", {withCodes({}, {})}, Both, cert, {{"gr29-4", 1}}, 1);
        row("second code of no class only", {withCodes({"I21", "H96"}, {1, 2})}, Both, cert,
            {{"gr15-4", 1}, {"gr29-4", 1}}, 1);

        // The report date.
        const Rec replacement = dated("2024-06-17", "2024-06-15", 3);
        row("replacement in the period: workbook dates it by death", {replacement}, Workbook, cert,
            {{"gr15-4", 1}});
        row("replacement: engine skips it", {replacement}, Engine, cert, {});
        // The issue date lies inside the period, but the workbook goes by the death date, which is
        // a day too early.
        row("replacement with death outside the period", {dated("2024-06-17", "2023-12-31", 3)},
            Workbook, cert, {});
        const Rec noIssue = dated("", "2024-06-15");
        row("no issue date: workbook dates it by death", {noIssue}, Workbook, cert,
            {{"gr15-4", 1}});
        row("no issue date: engine skips it", {noIssue}, Engine, cert, {});
        // The first and the last day belong to the period. In both rows the death is dated a day
        // before the issue, so a mix-up of the two dates would show on the first day.
        row("issued on the first day", {dated("2024-01-01", "2023-12-31")}, Both, cert,
            {{"gr15-4", 1}});
        row("issued on the last day", {dated("2024-12-31", "2024-12-30")}, Both, cert,
            {{"gr15-4", 1}});
        // The end of the period is the start of its last day, and eight in the morning comes after
        // it.
        row("a time of day on the last day is outside", {dated("2024-12-31 08:00:00", "")}, Both,
            cert, {});
        row("issued after the period", {dated("2025-01-01", "2024-12-31")}, Both, cert, {});
        row("by death: the death date decides", {dated("2025-01-01", "2024-12-31")}, Both, byDeath,
            {{"gr15-4", 1}});
        row("by death: the death outside", {dated("2024-06-01", "2023-12-31")}, Both, byDeath, {});
        // By death date the fallback is the issue date in both variants, but not for a
        // replacement, which then has no date at all.
        row("by death, no death date: the issue date", {dated("2024-06-01", "")}, Both, byDeath,
            {{"gr15-4", 1}});
        row("by death, no death date, replacement: none", {dated("2024-06-01", "", 3)}, Both,
            byDeath, {});

        // Repeated persons: the same joined name and birth date as the last counted record.
        const QString birth = QStringLiteral("1950-01-01");
        // a and b differ in their issue date alone, so they are one person with two certificates,
        // both without a cause.
        Rec a = named("Попов", "Иван", "", birth, "2024-03-01");
        a.b.clear();
        a.y.clear();
        Rec b = a;
        b.d1 = QStringLiteral("2024-04-01");
        // The workbook puts every certificate without a cause on the list, the repeated one too;
        // the engine passes over the repeat entirely.
        row("repeated, no code: workbook counts once, lists both", {a, b}, Workbook, cert,
            {{"gr29-4", 1}}, 2);
        row("repeated, no code: engine counts and lists once", {a, b}, Engine, cert,
            {{"gr29-4", 1}}, 1);
        row("same names, other birth date: both counted",
            {named("Попов", "Иван", "", birth, "2024-03-01"),
             named("Попов", "Иван", "", "1951-01-01", "2024-04-01")},
            Both, cert, {{"gr15-4", 2}});
        // Ан + на and Анна give the same text, and with the same birth date that is the same
        // person.
        row("names are joined without separators",
            {named("Ан", "на", "", birth, "2024-03-01"),
             named("Анна", "", "", birth, "2024-04-01")},
            Both, cert, {{"gr15-4", 1}});
        // The comparison is with the last counted record and not with all earlier ones. The
        // namesake of 1951 replaces the key, so the third record counts again.
        row("a namesake in between breaks the repeat",
            {named("Попов", "Иван", "", birth, "2024-01-01"),
             named("Попов", "Иван", "", "1951-01-01", "2024-02-01"),
             named("Попов", "Иван", "", birth, "2024-03-01")},
            Both, cert, {{"gr15-4", 3}});
        // A replacement whose death lies before the period has no date in it for either variant.
        // It is not counted, so it does not replace the key, and the two records around it meet as
        // one person.
        Rec outside = named("Попов", "Иван", "", "1951-01-01", "2024-02-01");
        outside.v2 = 3;
        outside.r2 = QStringLiteral("2023-12-31");
        row("a namesake outside the period leaves the key",
            {named("Попов", "Иван", "", birth, "2024-01-01"), outside,
             named("Попов", "Иван", "", birth, "2024-03-01")},
            Both, cert, {{"gr15-4", 1}});
        // Equal keys: the later record (by rowid) comes later in the order, so the walk
        // meets it first and counts it; the earlier one is the repeated person.
        Rec tieFirst = death(QStringLiteral("Орлов"), kOld, QStringLiteral("I21"));
        // The same person with the same dates but different causes, so the row that is counted
        // tells which record was met first: C16 in row 8 is the later one.
        Rec tieLast = death(QStringLiteral("Орлов"), kOld, QStringLiteral("C16"));
        row("ties on every key: the later record is counted", {tieFirst, tieLast}, Both, cert,
            {{"gr8-4", 1}});
        // The name key joins the three parts: «Аб» «в» «» and «Аб» «» «в» are one name.
        Rec joinedA = named("Аб", "в", "", iso(kDeath.addDays(-kOld)), "2024-03-01");
        Rec joinedB = named("Аб", "", "в", iso(kDeath.addDays(-kOld)), "2024-03-01");
        row("parts that join to the same name: one person", {joinedA, joinedB}, Both, cert,
            {{"gr15-4", 1}});
        // Before anything has been counted there is no key to repeat. The first record met must
        // count whatever its name, even with an empty birth date, which puts it into column 8.
        Rec zz = named("zz", "", "", "", "2024-03-01");
        row("«zz» without a birth date is counted when met first", {zz}, Both, cert,
            {{"gr15-8", 1}});
    }
    void walk() {
        QFETCH(QList<Rec>, records);
        QFETCH(int, variants);
        QFETCH(zelor::DateBasis, basis);
        QFETCH(Counts, counts);
        QFETCH(int, listed);
        Connection c(source(records));
        Query q1(c);
        ReportFilter f = period2024();
        f.dateBasis = basis;
        for (const auto variant : {ReportVariant::Workbook, ReportVariant::Engine}) {
            // A row that names one variant is run for that variant alone.
            if (!(variants & (variant == ReportVariant::Workbook ? Workbook : Engine)))
                continue;
            // A fresh list for each variant, so counter() holds what this one run has listed.
            MissingCauseList list;
            QCOMPARE(nonZero(countClasses(q1, f, variant, list)), counts);
            QCOMPARE(list.counter(), listed);
        }
    }

    // The count gives what the record-by-record walk of the selection gives (a visitor of
    // the counted deaths takes that walk), over a table of many ties, namesakes, parts
    // that join to the same name, numbers, BLOBs and NULLs among the keys, and missing
    // causes; read in slices of a few hundred rows where the slices are small. With a
    // history before the period, its days come in the walk's order too.
    void countAsTheWalk_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("sliceRows");
        QTest::addColumn<int>("variant");
        QTest::addColumn<zelor::DateBasis>("basis");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("history"); // its start; none when empty
        const int engine = int(ReportVariant::Engine), workbook = int(ReportVariant::Workbook);
        const auto cert = DateBasis::CertificateDate, byDeath = DateBasis::DeathDate;
        // With 500 rows to a slice the 3,000 records need six slices; kCountSliceRows is the size
        // that the program itself counts with.
        const qint64 whole = kCountSliceRows, small = 500;
        QTest::newRow("engine, certificate") << 3000 << whole << engine << cert << "01.01.2024"
                                             << "";
        QTest::newRow("engine, death") << 3000 << whole << engine << byDeath << "01.01.1899"
                                       << "";
        QTest::newRow("workbook, certificate") << 3000 << whole << workbook << cert << "01.01.2024"
                                               << "";
        QTest::newRow("workbook, death") << 3000 << whole << workbook << byDeath << "02.01.2024"
                                         << "";
        QTest::newRow("engine, in slices") << 3000 << small << engine << cert << "01.01.2024"
                                           << "";
        QTest::newRow("workbook, in slices") << 3000 << small << workbook << byDeath << "01.01.2024"
                                             << "";
        QTest::newRow("empty table, small slices") << 0 << small << workbook << cert << "01.01.2024"
                                                   << "";
        // The period begins on 03.01.2024, so the days of 1 and 2 January go to the history and
        // not into the counts.
        QTest::newRow("workbook, certificate, history")
            << 3000 << whole << workbook << cert << "03.01.2024"
            << "01.01.2024";
        QTest::newRow("workbook, death, history in slices")
            << 3000 << small << workbook << byDeath << "04.01.2024"
            << "02.01.2024";
        // A third of the records dated by an issue date of 1898, some with a time of day,
        // and no date of death: negative days.
        QTest::newRow("workbook, death, history before 1900")
            << 3000 << small << workbook << byDeath << "03.01.2024"
            << "01.01.1895";
    }
    void countAsTheWalk() {
        QFETCH(int, rows);
        QFETCH(qint64, sliceRows);
        QFETCH(int, variant);
        QFETCH(zelor::DateBasis, basis);
        QFETCH(QString, start);
        QFETCH(QString, history);
        // The fixture creates the empty table and plain SQL fills it, because the rows need NULLs,
        // numbers and BLOBs where a Rec has text.
        writeFixture(m_path, {});
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(m_path).constData(), &db);
        // Each column repeats with its own modulus, so missing dates, names, flags and codes meet
        // in ever new combinations. Rows 1 and 65 are one joined name in different parts: A + bc
        // and Ab + c, both followed by Ильич. The issue dates run from 1 to 5 January, past the
        // period's end on the 4th.
        const QByteArray fill = QByteArray(R"(
with recursive i(x) as (select 1 union all select x + 1 from i where x < )") +
                                QByteArray::number(rows) + R"()
insert into medbase (n, s1, n1, d1, v2, f1, f2, f3, p1, r1, r2, u1, u2, b1, b2, b3, b4,
                     y1, y2, y3, y4)
select x, 'S' || (x % 7), printf('%06d', x),
  case x % 11 when 0 then null when 1 then '' when 2 then '2024-01-02 08:00:00'
              else date('2024-01-01', '+' || (x % 5) || ' days') end,
  x % 4,
  case x % 13 when 0 then 'Ab' when 1 then 'A' when 2 then null when 3 then 5
              when 4 then 5.0 when 5 then x'41' else 'Иванов' end,
  case x % 5 when 0 then 'c' when 1 then 'bc' else 'Пётр' end,
  case x % 3 when 0 then '' else 'Ильич' end,
  x % 3,
  case x % 17 when 0 then null else date('1950-01-01', '+' || (x % 9) || ' days') end,
  case x % 19 when 0 then null when 1 then '2024-01-03 10:00:00'
              else date('2024-01-01', '+' || (x % 6) || ' days') end,
  '0000' || (x % 3), 3222700000 + x % 2,
  case x % 23 when 0 then '' when 1 then 'Z00' when 2 then 'R99.1' else 'I2' || (x % 10) end,
  case x % 7 when 0 then 'C16' when 1 then 'U07' else null end,
  case x % 29 when 0 then 'J18' else '' end,
  case x % 31 when 0 then 'X42' else null end,
  x % 2, (x / 2) % 2, (x / 4) % 2, 0
from i;)";
        char* err = nullptr;
        QVERIFY2(sqlite3_exec(db, fill.constData(), nullptr, nullptr, &err) == SQLITE_OK, err);
        // Day numbers are negative for dates this old, and just the 1895 history asks for them.
        const bool before1900 = !history.isEmpty() && parseShortDate(history) < 0;
        if (before1900) {
            // Emptying r2 is what makes the issue date of 1898 count when the basis is the death
            // date. Records with v2 = 3 among them still get no date.
            const char* const old = R"(
update medbase set d1 = case n % 2 when 0 then date('1898-06-01', '+' || (n % 40) || ' days')
                                   else '1898-07-0' || (1 + n % 9) || ' 08:00:00' end,
                   r2 = null
where n % 3 = 0;)";
            QVERIFY2(sqlite3_exec(db, old, nullptr, nullptr, &err) == SQLITE_OK, err);
        }
        // The raw handle is closed before Connection opens the same file.
        sqlite3_close(db);

        Connection c(QStringLiteral("Data Source=") + m_path);
        Query q1(c);
        ReportFilter f;
        f.periodStart = start;
        f.periodEnd = QStringLiteral("04.01.2024");
        f.dateBasis = basis;
        MissingCauseList sorted, walked;
        ClassCounts counts, expected;
        CountedDeaths walkedDeaths;
        std::vector<DayNumber> sortedDays, walkedDays;
        // The history is switched on only where the row names a start for it. The hook keeps a
        // reference to days, so the vector must outlive the run it is passed to.
        const auto hooksOf = [&](CountedDeathVisitor* visitor, std::vector<DayNumber>& days) {
            CountHooks hooks;
            hooks.visitor = visitor;
            if (!history.isEmpty()) {
                hooks.historyStart = parseShortDate(history);
                hooks.historyDay = [&days](DayNumber day) { days.push_back(day); };
            }
            return hooks;
        };
        std::vector<DayNumber> unused;
        // An Error is turned into a test failure that shows its message; escaping from the slot it
        // would end the program.
        try {
            // The sorted count runs without a visitor here and the walk with one. Their lists,
            // counts, deaths and days are compared below.
            counts = countClasses(q1, f, ReportVariant(variant), sorted, hooksOf(nullptr, unused),
                                  sliceRows);
            expected = walkClasses(q1, f, ReportVariant(variant), walked,
                                   hooksOf(&walkedDeaths, walkedDays));
        } catch (const Error& e) {
            QFAIL(qPrintable(e.message()));
        }
        // Guards against two empty results agreeing: of 3,000 records more than 150 must have been
        // counted.
        QVERIFY(rows == 0 || qint64(walkedDeaths.counted.size()) > rows / 20);
        // The sorted count shows a visitor the same deaths, in the same order, and the
        // history's days alike.
        MissingCauseList watched;
        CountedDeaths sortedDeaths;
        // A second sorted count, now with a visitor. Watching must not change the counters.
        QCOMPARE(nonZero(countClasses(q1, f, ReportVariant(variant), watched,
                                      hooksOf(&sortedDeaths, sortedDays), sliceRows)),
                 nonZero(expected));
        // Several slices can be expected only when the table fills at least two and there is more
        // than one reader thread.
        if (rows >= 2 * sliceRows && readerThreads() > 1)
            QVERIFY(sortedDeaths.slices.size() > 1);
        // The sizes go first because QCOMPARE prints both numbers, while the QVERIFY after it just
        // says that the contents differ.
        QCOMPARE(sortedDeaths.counted.size(), walkedDeaths.counted.size());
        QVERIFY(sortedDeaths.counted == walkedDeaths.counted);
        QVERIFY(history.isEmpty() || walkedDays.size() > size_t(rows / 20));
        QVERIFY(!before1900 || std::count_if(walkedDays.begin(), walkedDays.end(),
                                             [](DayNumber d) { return d < 0; }) > rows / 20);
        QCOMPARE(sortedDays.size(), walkedDays.size());
        QVERIFY(sortedDays == walkedDays);
        QCOMPARE(nonZero(counts), nonZero(expected));
        QCOMPARE(sorted.counter(), walked.counter());
        QVERIFY(rows == 0 || walked.counter() > 0);
        // finish() sets the number of rows the list shows, so both lists are finished before their
        // rows are compared. Row 0 is the heading.
        sorted.finish();
        walked.finish();
        for (int row = 1; row < walked.rowCount(); ++row)
            QCOMPARE(sorted.row(row), walked.row(row));

        // With no list, both counts give the same counts, deaths and days, and list nothing.
        for (const bool sortedCount : {true, false}) {
            MissingCauseList none;
            CountedDeaths deaths;
            std::vector<DayNumber> days;
            CountHooks hooks = hooksOf(&deaths, days);
            // The visitor and the history stay switched on, so the list is the single thing left
            // out.
            hooks.list = false;
            ClassCounts unlisted;
            try {
                unlisted = sortedCount
                               ? countClasses(q1, f, ReportVariant(variant), none, hooks, sliceRows)
                               : walkClasses(q1, f, ReportVariant(variant), none, hooks);
            } catch (const Error& e) {
                QFAIL(qPrintable(e.message()));
            }
            QCOMPARE(nonZero(unlisted), nonZero(expected));
            QVERIFY(deaths.counted == walkedDeaths.counted);
            QVERIFY(days == walkedDays);
            QCOMPARE(none.counter(), 0);
        }
    }

    void listedCells() {
        // Here the empty birth date, the times of day and the missing third name all reach the
        // list's cells.
        Rec r = named("Ильин", "Борис", "", "", "2024-09-09");
        r.r2 = QStringLiteral("2024-09-08 13:30:00");
        r.s1 = QStringLiteral("32 А");
        r.n1 = QStringLiteral("000123");
        r.b.clear();
        Connection c(source({r}));
        Query q1(c);
        MissingCauseList list;
        ClassCounts cells;
        countWorkbookReport(q1, period2024(), cells, list);
        // The heading and one record.
        QCOMPARE(list.rowCount(), 2);
        // Dates are shown as dd.MM.yyyy without the time of day and an unknown birth date as an
        // empty cell. The name's parts are set apart by blanks, and the blank before the empty
        // third part stays.
        const MissingCauseList::Row expected{"32 А",         "000123", "09.09.2024",
                                             "Ильин Борис ", "",       "08.09.2024"};
        QCOMPARE(list.row(1), expected);
    }

    // The grid is never emptied: each finished run shows its own rows; visibility, once
    // given, stays; an unfinished run changes neither the row count nor the visibility.
    void missingCauseList() {
        MissingCauseList list;
        // Three rows before any run; an empty finished run brings that down to the heading alone.
        QCOMPARE(list.rowCount(), 3);
        QVERIFY(!list.isVisible());
        const auto cells = [](const char* name) {
            MissingCauseList::Row r;
            r[3] = QString::fromUtf8(name);
            return r;
        };
        list.beginRun();
        list.finish();
        QCOMPARE(list.rowCount(), 1);
        QVERIFY(!list.isVisible());

        list.beginRun();
        for (const char* name : {"a", "b", "c"})
            list.append(cells(name));
        list.finish();
        QCOMPARE(list.rowCount(), 4);
        QVERIFY(list.isVisible());

        list.beginRun();
        list.append(cells("d"));
        list.finish();
        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(list.row(1)[3], QStringLiteral("d"));
        // The cells b and c of the longer run before are no longer within the rows, and asking for
        // them throws.
        QVERIFY_THROWS_EXCEPTION(Error, list.row(2));

        // There is no finish() here. The appended cells are already written, so row 1 shows e, but
        // the row count stays at 2 from the last finished run.
        list.beginRun(); // fails after two rows
        list.append(cells("e"));
        list.append(cells("f"));
        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(list.row(1)[3], QStringLiteral("e"));

        list.beginRun();
        list.finish();
        QCOMPARE(list.rowCount(), 1);
        // This run listed nothing, yet the list remains visible from the run that did.
        QVERIFY(list.isVisible());
    }

    // A run that fails keeps "period" and the reset counters, and leaves the list as it was.
    void engineRunFailure_data() {
        QTest::addColumn<QList<Rec>>("records");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("territoryCode");
        QTest::addColumn<bool>("fails");
        // The empty date is met when a record is compared with it: with one record the run fails,
        // with none it completes.
        QTest::newRow("period no date, one record") << QList<Rec>{death("А", kOld)} << ""
                                                    << "" << true;
        QTest::newRow("period no date, no record") << QList<Rec>{} << ""
                                                   << "" << false;
        QTest::newRow("territory code no number") << QList<Rec>{death("А", kOld)} << "01.01.2024"
                                                  << "32x" << true;
    }
    void engineRunFailure() {
        QFETCH(QList<Rec>, records);
        QFETCH(QString, start);
        QFETCH(QString, territoryCode);
        QFETCH(bool, fails);
        Connection c(source(records));
        Query q1(c);
        ReportFilter f = period2024();
        f.periodStart = start;
        f.territoryCode = territoryCode;

        reporting::ReportComponent report;
        reporting::Variables& vars = report.variables();
        MissingCauseList list;
        // An earlier finished run gives the list three rows and makes it visible, the state that a
        // failed run has to leave alone.
        list.beginRun();
        list.append({});
        list.append({});
        list.finish();
        // Counters from an earlier report, set to 99 so that the zeros checked at the end prove
        // the reset took place even when the run failed after it.
        for (int row = 7; row <= 29; ++row)
            for (int column = 3; column <= 8; ++column)
                vars.set(counterName(row, column), 99);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(Error, fillEngineReport(q1, f, list, report));
            QCOMPARE(list.rowCount(), 3);
        } else {
            fillEngineReport(q1, f, list, report);
            QCOMPARE(list.rowCount(), 1);
        }
        QVERIFY(list.isVisible());
        QCOMPARE(vars.value(QStringLiteral("period")).toString(), f.periodCaption());
        // 23 rows by 6 columns are 138 counters, and period is one more. Any extra variable would
        // show here.
        QCOMPARE(vars.names().size(), 139);
        for (int row = 7; row <= 29; ++row)
            for (int column = 3; column <= 8; ++column)
                QCOMPARE(vars.value(counterName(row, column)).toLongLong(), 0);
    }

    // A stored value that does not convert stops both runs with a message naming the file,
    // the record with its certificate, the field and the value, shown whole.
    void recordValueFailures_data() {
        // The assignment is SQL put into an update of record 2. An empty series checks that the
        // message then leaves the series out.
        QTest::addColumn<QByteArray>("assignment");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QStringList>("inMessage");
        const QString both = QStringLiteral("АБ");
        QTest::newRow("certificate date no date")
            << QByteArray("d1 = 'не дата'") << both
            << QStringList{"поле d1: «не дата» не является датой",
                           "запись n = 2, свидетельство серии АБ № 123456"};
        // The second field shows that the death date is read strictly as well: a day that does not
        // exist is refused and not rolled over into March.
        QTest::newRow("death date impossible")
            << QByteArray("r2 = '31.02.2024'") << both
            << QStringList{"поле r2: «31.02.2024» не является датой"};
        QTest::newRow("birth date no date")
            << QByteArray("r1 = '1950-13-01'") << QString()
            << QStringList{"поле r1: «1950-13-01»", "запись n = 2, свидетельство № 123456"};
        QTest::newRow("kind of certificate no number")
            << QByteArray("v2 = 'два'") << both
            << QStringList{"поле v2: «два» не является целым числом"};
        QTest::newRow("sex no number") << QByteArray("p1 = 'м'") << both
                                       << QStringList{"поле p1: «м» не является целым числом"};
        // The text goes on after the NUL, and the message must show it to the end, with the NUL
        // written as \x00.
        QTest::newRow("NUL inside a date")
            << QByteArray("d1 = '2024' || char(0) || '-06-17'") << both
            << QStringList{"поле d1: «2024\\x00-06-17» не является датой"};
        // Character 8238 is U+202E, which reverses the direction of the text after it, and 7 and
        // 27 are control characters. They are written as escapes, so the message stays readable
        // and shows what is stored.
        QTest::newRow("control characters and a direction override")
            << QByteArray("d1 = char(7) || '17.06.2024' || char(8238) || char(27)") << both
            << QStringList{"«\\x0717.06.2024\\u202E\\x1B»"};
        // When n is no number either, the record is named by the person and n is quoted as text.
        QTest::newRow("record number no number, named by the person")
            << QByteArray("n = 'первый', d1 = 'x'") << both
            << QStringList{"запись «Юров Иван Петрович» (n = «первый»)", "поле d1: «x»"};
    }
    void recordValueFailures() {
        QFETCH(QByteArray, assignment);
        QFETCH(QString, series);
        QFETCH(QStringList, inMessage);
        // The damaged record lies between two sound ones, in the walk's order too.
        Rec r = death(QStringLiteral("Юров"), kOld);
        r.s1 = series;
        r.n1 = QStringLiteral("123456");
        // Аров, Юров and Яров sort in this order, so the run has a sound record on either side of
        // the damaged one whichever way it walks.
        Rec before = death(QStringLiteral("Аров"), kOld),
            after = death(QStringLiteral("Яров"), kOld);
        before.n1 = QStringLiteral("111");
        after.n1 = QStringLiteral("333");
        writeFixture(m_path, {before, r, after});
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(m_path).constData(), &db);
        const QByteArray sql = "update medbase set " + assignment + " where n = 2";
        QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        // Opens the file anew for each run and returns the message of the Error, or an empty text
        // when none was thrown, which the checks below then fail on.
        const auto messageOf = [&](auto run) {
            Connection c(QStringLiteral("Data Source=") + m_path);
            Query q1(c);
            MissingCauseList list;
            try {
                run(q1, list);
            } catch (const Error& e) {
                return e.message();
            }
            return QString();
        };
        const ReportFilter f = period2024();
        const QString engine = messageOf([&](Query& q1, MissingCauseList& list) {
            reporting::ReportComponent report;
            fillEngineReport(q1, f, list, report);
        });
        const QString workbook = messageOf([&](Query& q1, MissingCauseList& list) {
            // A grid that drops everything; this test is about the message alone.
            struct : ClassCountGrid {
                void add(int, int, qint64) override {}
            } cells;
            countWorkbookReport(q1, f, cells, list);
        });
        // The same damaged value gives the same message whichever report is run.
        QCOMPARE(workbook, engine);
        QVERIFY2(engine.startsWith(QStringLiteral("Файл базы данных «%1», запись ")
                                       .arg(QDir::toNativeSeparators(m_path))),
                 qPrintable(engine));
        for (const QString& part : inMessage)
            QVERIFY2(engine.contains(part), qPrintable(engine));
        QVERIFY2(
            engine.endsWith(QStringLiteral("Исправьте это значение в базе данных и повторите.")),
            qPrintable(engine));
    }

    // The workbook's cells get nothing from a walk that did not complete.
    void workbookRunFailure() {
        // Sums all amounts whatever their cell, so a single value written too early would show.
        struct Cells final : ClassCountGrid {
            int adds = 0;
            void add(int, int, qint64 amount) override { adds += int(amount); }
        } cells;
        Connection c(source({death("А", kOld), death("Б", kOld)}));
        Query q1(c);
        ReportFilter f = period2024();
        // There is no month 13, so the period's end cannot be read and the run stops with an Error
        // before the cells are filled.
        f.periodEnd = QStringLiteral("31.13.2024");
        MissingCauseList list;
        QVERIFY_THROWS_EXCEPTION(Error, countWorkbookReport(q1, f, cells, list));
        QCOMPARE(cells.adds, 0);
        QCOMPARE(list.rowCount(), 3);
        f.periodEnd = QStringLiteral("31.12.2024");
        // The same query, cells and list serve again after the failure. Each of the two deaths
        // falls into one cell, so the amounts add up to 2.
        countWorkbookReport(q1, f, cells, list);
        QCOMPARE(cells.adds, 2);
    }
};

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
