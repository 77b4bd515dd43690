/*
 * Pins down the rules an export applies to its rows: the choice of the cause of death, cutting of
 * codes, failed checks, addresses, duplicates and the elapsed time caption. Each _data slot fills
 * a table of inputs and expected results, and Qt Test runs the slot of the same name once per row.
 * The duplicate scan works on a cursor interface, so MemoryScanTable stands in for a real table
 * and keeps the scan's marks for comparison.
 */
#include "export/Checks.h"
#include "export/DuplicateScan.h"
#include "export/ElapsedTime.h"

#include <QTest>
#include <vector>

using namespace zelor;

namespace {

// A table of rows in memory, recording what the scan does to it.
class MemoryScanTable : public DuplicateScanTable {
public:
    struct Row {
        QString famr, namer, otchr, dataro, datereg;
        int priz = 0;
    };
    std::vector<Row> rows;
    QStringList errorRows; // "row number: surname" of each duplicate error row

    void first() override { m_at = 0; }
    // The position stops one past the last row, which is where eof() becomes true, so further
    // calls have no effect.
    void next() override {
        if (m_at < rows.size())
            ++m_at;
    }
    void prior() override {
        // On failure the macro records the error and returns from prior(), so the unsigned
        // position never wraps below zero.
        QVERIFY2(m_at > 0, "stepped back from the first row");
        --m_at;
    }
    bool eof() const override { return m_at >= rows.size(); }
    // at() throws when the scan reads a field past the end, so such a read cannot pass unnoticed.
    QString surname() const override { return rows.at(m_at).famr; }
    QString firstName() const override { return rows.at(m_at).namer; }
    QString patronymic() const override { return rows.at(m_at).otchr; }
    QDate birthDate() const override { return date(rows.at(m_at).dataro); }
    QDate certificateDate() const override { return date(rows.at(m_at).datereg); }
    void markDuplicate() override { rows.at(m_at).priz = 2; }
    // Appends the current row number counted from one. A row can appear twice when it belongs to
    // two neighbouring pairs.
    void writeDuplicateErrorRow() override { errorRows << QString::number(m_at + 1); }

private:
    // Empty text gives an invalid QDate. Two invalid dates compare equal, which the row without
    // birth dates in duplicateScan_data() relies on.
    static QDate date(const QString& text) {
        return QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    }
    size_t m_at = 0;
};

using Rows = std::vector<MemoryScanTable::Row>;
using Priz = QList<int>;

} // namespace

// Needed for Rows to be a test data column. The macro must stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Rows)

class TestExportChecks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void causeChoice_data() {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("causeText");
        QTest::addColumn<QString>("otherTexts");
        const QString t = QStringLiteral("True"), f = QStringLiteral("False");
        QTest::newRow("lowest flagged line wins")
            << QStringList{"I21", "I25", "", ""} << QStringList{"инфаркт", "ИБС", "", ""}
            << QStringList{t, t, f, f} << "I21"
            << "инфаркт"
            << "ИБС";
        QTest::newRow("flagged line without code falls back to highest coded")
            << QStringList{"A01", "", "", "C34"} << QStringList{"t1", "t2", "t3", "t4"}
            << QStringList{f, f, t, f} << "C34"
            << "t4"
            << "t1 t2 t3";
        QTest::newRow("no flag: highest coded line")
            << QStringList{"", "J18", "", ""} << QStringList{"", "пневмония", "", ""}
            << QStringList{f, f, f, f} << "J18"
            << "пневмония"
            << "";
        // The other texts are "a", an empty one and "c". Joined with single blanks they give two
        // blanks in the middle, and these are not collapsed.
        QTest::newRow("inner blanks of the other texts stay")
            << QStringList{"", "K70", "", ""} << QStringList{"a", "x", "", "c"}
            << QStringList{f, t, f, f} << "K70"
            << "x"
            << "a  c";
        QTest::newRow("flag must be exactly True")
            << QStringList{"A00", "B00", "", ""} << QStringList{"a", "b", "", ""}
            << QStringList{"true", "", "", ""} << "B00"
            << "b"
            << "a";
        // With no code on any line there is nothing to fall back to, so the flagged line still
        // supplies the cause text and the code stays empty.
        QTest::newRow("flagged line without any code keeps its texts")
            << QStringList{"", "", "", ""} << QStringList{"t1", "t2", "t3", "t4"}
            << QStringList{f, t, f, f} << ""
            << "t2"
            << "t1 t3 t4";
        QTest::newRow("control characters trimmed from the ends only")
            << QStringList{"X59", "", "", ""} << QStringList{"", "\t b", "c\n", " "}
            << QStringList{f, f, f, f} << "X59"
            << ""
            << "b c";
        QTest::newRow("nothing at all")
            << QStringList{"", "", "", ""} << QStringList{"", "", "", ""}
            << QStringList{"", "", "", ""} << ""
            << ""
            << "";
    }
    void causeChoice() {
        QFETCH(QStringList, codes);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, flags);
        CauseLines lines;
        // Each data row must supply four entries per list, empty ones included, because the lists
        // are indexed without a length check.
        for (size_t k = 0; k < 4; ++k) {
            lines.code[k] = codes[qsizetype(k)];
            lines.text[k] = texts[qsizetype(k)];
            lines.flag[k] = flags[qsizetype(k)];
        }
        const CauseChoice choice = chooseCause(lines);
        // QTEST compares with the named column of the current data row and leaves the slot on the
        // first mismatch.
        QTEST(choice.code, "code");
        QTEST(choice.causeText, "causeText");
        QTEST(choice.otherTexts, "otherTexts");
    }

    void fillerX_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("cut");
        QTest::newRow("R99X") << "R99X"
                              << "R99";
        QTest::newRow("lower-case x stays") << "R99x"
                                            << "R99x";
        QTest::newRow("other last character") << "I21.0"
                                              << "I21.0";
        QTest::newRow("X alone") << "X"
                                 << "X";
        // Three characters remain. Dropping just the last letter would give W19.X instead.
        QTest::newRow("long code ending in X") << "W19.XX"
                                               << "W19";
        QTest::newRow("empty") << ""
                               << "";
    }
    void fillerX() {
        QFETCH(QString, code);
        QTEST(cutFillerX(code), "cut");
    }

    void checks_data() {
        QTest::addColumn<QString>("f1");
        QTest::addColumn<QString>("f2");
        QTest::addColumn<QString>("f3");
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("reasons");
        const QString b = QStringLiteral("01.02.1950");
        QTest::newRow("all good") << "Иванов"
                                  << "Иван"
                                  << "Иванович" << b << "I21" << QStringList{};
        // The first letter is a Latin C that looks like the Cyrillic one. The check has to go by
        // character code, as the two cannot be told apart on screen.
        QTest::newRow("Latin first letter, rest Cyrillic")
            << "Cидоров"
            << "Иван"
            << "" << b << "I21" << QStringList{reason::latinSurname};
        QTest::newRow("lower-case Latin first letter")
            << "zорин"
            << ""
            << "" << b << "I21" << QStringList{reason::latinSurname};
        // Only the first character is examined, so Latin letters further on do not fail the
        // surname.
        QTest::newRow("Latin letter second passes") << "Пetrov"
                                                    << "Иван"
                                                    << "" << b << "I21" << QStringList{};
        QTest::newRow("digit first passes") << "1Петров"
                                            << ""
                                            << "" << b << "I21" << QStringList{};
        QTest::newRow("no cause") << "Петров"
                                  << ""
                                  << "" << b << "" << QStringList{reason::noCause};
        QTest::newRow("no names, no birth date, with code")
            << ""
            << ""
            << ""
            << ""
            << "I21" << QStringList{reason::noName, reason::noBirthDate};
        // Any one of the three name parts is enough to avoid the missing name reason.
        QTest::newRow("only a patronymic is a name") << ""
                                                     << ""
                                                     << "Петрович" << b << "I21" << QStringList{};
        // Three reasons are the most one row can collect here: a Latin surname is itself a name,
        // so the missing name reason cannot join it. The list comparison also fixes the order of
        // the reasons.
        QTest::newRow("every possible failure in order")
            << "Smith"
            << ""
            << ""
            << ""
            << "" << QStringList{reason::latinSurname, reason::noCause, reason::noBirthDate};
        QTest::newRow("nothing at all")
            << ""
            << ""
            << ""
            << ""
            << "" << QStringList{reason::noCause, reason::noName, reason::noBirthDate};
    }
    void checks() {
        QFETCH(QString, f1);
        QFETCH(QString, f2);
        QFETCH(QString, f3);
        QFETCH(QString, birth);
        QFETCH(QString, code);
        // The check gets just a yes or no for the birth date, so the date text in the data matters
        // only by being empty or not.
        QTEST(failedChecks({f1, f2, f3, !birth.isEmpty()}, code), "reasons");
    }

    void localityAddress_data() {
        QTest::addColumn<QString>("locality");
        QTest::addColumn<QString>("residence");
        QTest::addColumn<QString>("mesthms");
        QTest::newRow("different names") << "Лесное"
                                         << "Район"
                                         << "Лесное ул. Мира 1";
        QTest::newRow("equal names") << "Район"
                                     << "Район"
                                     << "ул. Мира 1";
        // Two empty names count as equal, so the address comes back without a leading blank.
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "ул. Мира 1";
        // The empty locality differs from the residence and is still put in front with its
        // separator, which leaves the leading blank in the expected text.
        QTest::newRow("no locality row, residence known") << ""
                                                          << "Район"
                                                          << " ул. Мира 1";
        QTest::newRow("case counts") << "район"
                                     << "Район"
                                     << "район ул. Мира 1";
    }
    void localityAddress() {
        QFETCH(QString, locality);
        QFETCH(QString, residence);
        // The qualifier is required: inside the class the plain name means this slot, which hides
        // the function under test.
        QTEST(zelor::localityAddress(locality, residence, QStringLiteral("ул. Мира 1")), "mesthms");
    }

    void duplicateScan_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("found");
        QTest::addColumn<Priz>("priz");
        QTest::addColumn<QStringList>("errorRows");
        const QString d = QStringLiteral("01.01.1950"), e = QStringLiteral("02.02.1960");
        const QString c1 = QStringLiteral("10.03.2024"), c2 = QStringLiteral("11.03.2024");
        // The earlier row of a pair is marked with 2. The later one gets its mark only if the
        // certificate dates agree, but both rows go to the error table.
        QTest::newRow("pair with other certificate dates")
            << Rows{{"Иванов", "Иван", "Иванович", d, c1}, {"Иванов", "Иван", "Иванович", d, c2}}
            << 1 << Priz{2, 0} << QStringList{"1", "2"};
        QTest::newRow("pair with equal certificate dates")
            << Rows{{"Иванов", "Иван", "", d, c1}, {"Иванов", "Иван", "", d, c1}} << 1 << Priz{2, 2}
            << QStringList{"1", "2"};
        // Pairs 1-2 and 2-3 each write two error rows, so row 2 is written twice. Row 2 is marked
        // as the earlier half of the second pair. Row 3 stays unmarked although its certificate
        // date equals that of row 2, because the date compared is that of the first row in the
        // run.
        QTest::newRow("run of three: four error rows, two found")
            << Rows{{"А", "Б", "В", d, c1}, {"А", "Б", "В", d, c2}, {"А", "Б", "В", d, c2}} << 2
            << Priz{2, 2, 0} << QStringList{"1", "2", "2", "3"};
        // Here row 3 has the certificate date of row 1, so it is marked too, even though row 2
        // between them has another date.
        QTest::newRow("run of three, last certificate date equals the first's")
            << Rows{{"А", "Б", "В", d, c1}, {"А", "Б", "В", d, c2}, {"А", "Б", "В", d, c1}} << 2
            << Priz{2, 2, 2} << QStringList{"1", "2", "2", "3"};
        // Only neighbouring rows are compared. Row 2 has another birth date and separates two
        // otherwise equal rows, so nothing is found and the result depends on the order of the
        // table.
        QTest::newRow("rows 1 and 3 of a name run")
            << Rows{{"А", "Б", "В", d, c1}, {"А", "Б", "В", e, c1}, {"А", "Б", "В", d, c1}} << 0
            << Priz{0, 0, 0} << QStringList{};
        QTest::newRow("names differing in case")
            << Rows{{"Иванов", "Иван", "", d, c1}, {"ИВАНОВ", "Иван", "", d, c1}} << 0 << Priz{0, 0}
            << QStringList{};
        QTest::newRow("no birth date on either row")
            << Rows{{"Иванов", "Иван", "", "", c1}, {"Иванов", "Иван", "", "", c2}} << 1
            << Priz{2, 0} << QStringList{"1", "2"};
        // Surname and first name are compared as one joined text: "Ив" + "анов" and "Иван" + "ов"
        // both give "Иванов".
        QTest::newRow("names joined without separator")
            << Rows{{"Ив", "анов", "", d, c1}, {"Иван", "ов", "", d, c1}} << 1 << Priz{2, 2}
            << QStringList{"1", "2"};
        // Rows 1 and 2 agree in every field, yet without a surname they form no pair.
        QTest::newRow("rows without surname are passed over")
            << Rows{{"", "Иван", "", d, c1}, {"", "Иван", "", d, c1}, {"Петров", "", "", d, c1}}
            << 0 << Priz{0, 0, 0} << QStringList{};
        // The first row equals the values the scan starts with, but no row lies before it to pair
        // with. Treating it as a duplicate would step back from row 1 and trip the guard in
        // prior().
        QTest::newRow("first row matching the start values is no duplicate")
            << Rows{{"zz", "", "", "", ""}, {"Петров", "", "", "", ""}} << 0 << Priz{0, 0}
            << QStringList{};
        QTest::newRow("empty table") << Rows{} << 0 << Priz{} << QStringList{};
    }
    void duplicateScan() {
        QFETCH(Rows, rows);
        MemoryScanTable table;
        table.rows = rows;
        // The scan must run before the marks are collected, since it changes the rows held by the
        // table.
        QTEST(scanDuplicates(table), "found");
        Priz priz;
        for (const auto& row : table.rows)
            priz << row.priz;
        QTEST(priz, "priz");
        QTEST(table.errorRows, "errorRows");
    }

    void elapsed_data() {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QString>("caption");
        // The 400 milliseconds are dropped, not rounded or shown.
        QTest::newRow("seven seconds")
            << QTime(10, 0, 0) << QTime(10, 0, 7, 400) << "Время выполнения -> 0:00:07";
        // The plain difference is 60 - 86340 = -86280 seconds. Adding a day of 86400 gives 120
        // seconds, shown as 0:02:00.
        QTest::newRow("across midnight")
            << QTime(23, 59, 0) << QTime(0, 1, 0) << "Время выполнения -> 0:02:00";
        // A start of 0:00 makes the elapsed time equal to the time of day.
        QTest::newRow("before the first pass: time of day")
            << QTime(0, 0) << QTime(14, 37, 9) << "Время выполнения -> 14:37:09";
        // Minutes and seconds are padded to two digits, while the hour is not, as the 0:00:07
        // above shows.
        QTest::newRow("hours") << QTime(8, 0, 0) << QTime(19, 5, 3)
                               << "Время выполнения -> 11:05:03";
    }
    void elapsed() {
        QFETCH(QTime, start);
        QFETCH(QTime, now);
        QTEST(elapsedCaption(start, now), "caption");
    }
};

QTEST_GUILESS_MAIN(TestExportChecks)
#include "tst_checks.moc"
