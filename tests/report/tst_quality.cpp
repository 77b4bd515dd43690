/*
 * Checks how causes of death are graded and how the quality report becomes JSON, without a
 * database or a command line. The larger part is one table: a row describes a death, facts() turns
 * it into QualityFacts, and qualityOf must return exactly the expected flags, so an extra flag
 * fails a row just as a missing one does. The other tests cover the band and percent wording, the
 * agreement of the JSON text with the object built by qualityJson, and the delivery of a long
 * report in pieces. They share no state, so their order does not matter.
 */
#include "report/JsonString.h"
#include "report/QualityIndicators.h"
#include "report/QualityJson.h"
#include "report/QualityReport.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <stdexcept>

using namespace zelor;

// addColumn and QFETCH need the type to be known to Qt's metatype system. The macro has to stand
// outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(zelor::QualityFlags)

namespace {

constexpr QualityFlags bit(Quality q) {
    return qualityBit(q);
}

// The defaults raise no flag of their own: a man of 14600 days, which is 40 years of 365 days,
// certified 2 days after he died. indicators() fills the struct by position, so reordering the
// members changes what the table rows mean.
struct Death {
    QByteArray code;
    int sex = 1;
    double ageDays = 40 * 365; // from birth to death; < 0: born after death
    bool born = true;
    int lateDays = 2; // certificate date after the death date
    QList<QByteArray> lines;
};

// The facts of a death on 15.06.2040 as the walk hands them over (late enough for a birth
// date 125 years before it to be present: dates before 30.12.1899 read as none).
QualityFacts facts(const Death& d, std::array<QByteArray, 4>& lines) {
    // A fixed day keeps the rows independent of today's date. Ages are subtracted from it, up to
    // 125 * 365 = 45625 days.
    const DayNumber death = dayNumberFromDate(QDate(2040, 6, 15));
    QualityFacts f;
    f.code = d.code;
    // With no lines given, the first repeats the code and the other three stay empty. With lines
    // given they are taken as they are, so a row has to name the code among them itself, as
    // {"S72.0", "Y98"} does. The array belongs to the caller, so the bytes outlive this function.
    for (qsizetype k = 0; k < 4; ++k) {
        lines[size_t(k)] = k < d.lines.size() ? d.lines[k] : (k == 0 ? d.code : QByteArray());
        f.lines[size_t(k)] = lines[size_t(k)];
    }
    f.sex = d.sex;
    f.death = death;
    f.certificate = death + d.lateDays;
    // 0 stands for no birth date. A negative ageDays moves the birth past the death: -1 puts it on
    // the following day.
    f.birth = d.born ? death - d.ageDays : 0;
    // A year is 365 days here, which makes the bounds exact: 10 * 365 - 1 = 3649 days is just
    // under 10 years. Without a birth date this divides the whole day number of the death, a
    // meaningless age that must bring no flag besides AgeUnknown.
    f.age = (f.death - f.birth) / 365;
    return f;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and its
// namesake then runs once per row.
class TestReportQuality : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void indicators_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("sex");
        QTest::addColumn<double>("ageDays");
        QTest::addColumn<bool>("born");
        QTest::addColumn<int>("lateDays");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QualityFlags>("expected");

        const QualityFlags none = 0;
        const double y = 365;
        // expected comes third here although it is the last column, so a plain row needs just a
        // name, a code and flags. The defaults repeat those of Death. A row that sets a later
        // parameter must spell out the ones before it, which is why 40 * y, true, 2 recurs below.
        const auto row = [&](const char* name, const char* code, QualityFlags expected, int sex = 1,
                             double ageDays = 40 * 365, bool born = true, int late = 2,
                             QList<QByteArray> lines = {}) {
            QTest::newRow(name) << QByteArray(code) << sex << ageDays << born << late << lines
                                << expected;
        };

        // Bounds with a subcategory hold it and its further digits only.
        row("I51.4 heart", "I51.4", bit(Quality::GarbageHeart));
        // A further digit stays inside its subcategory, so I51.41 counts as I51.4 does. The bare
        // I51 is wider than the bound and stays out.
        row("I51.41 heart", "I51.41", bit(Quality::GarbageHeart));
        row("I51.3 not", "I51.3", none);
        row("I51 not", "I51", none);
        row("I47.1 not", "I47.1", none);
        // 3-character bounds hold their whole category, the ".9" included.
        row("A40 intermediate", "A40", bit(Quality::GarbageIntermediate));
        row("A41.9 intermediate", "A41.9", bit(Quality::GarbageIntermediate));
        row("A39.9 not", "A39.9", none);
        row("A42 not", "A42", none);
        row("N19 intermediate", "N19", bit(Quality::GarbageIntermediate));
        row("N20 not", "N20", none);
        row("I50.0 heart", "I50.0", bit(Quality::GarbageHeart));
        row("C80.9 cancer", "C80.9", bit(Quality::GarbageCancer));
        row("C79 not", "C79", none);
        row("X59.9 injury", "X59.9", bit(Quality::GarbageInjury));
        row("Y34 injury", "Y34", bit(Quality::GarbageInjury));
        row("Y35 not", "Y35", none);
        row("Y09 not", "Y09", none);
        // Ill-defined and R99.
        row("R00 ill-defined", "R00", bit(Quality::IllDefined));
        // R99 is also an ill-defined cause, so it carries two flags where its neighbour R98
        // carries one.
        row("R99 both", "R99", bit(Quality::IllDefined) | bit(Quality::R99));
        row("R99.1 both", "R99.1", bit(Quality::IllDefined) | bit(Quality::R99));
        row("R98 ill-defined", "R98", bit(Quality::IllDefined));
        row("Q99.9 not", "Q99.9", none);
        // No usable cause: the class table's row 29, on the code as stored.
        row("empty code", "", bit(Quality::NoCause));
        row("lowercase", "i21", bit(Quality::NoCause));
        row("leading blank", " I21", bit(Quality::NoCause));
        // The first letter is the Cyrillic one, two bytes in UTF-8, so the code does not begin
        // with the Latin C.
        row("Cyrillic look-alike", "С34", bit(Quality::NoCause));
        row("Z00", "Z00", bit(Quality::NoCause));
        row("K94", "K94", bit(Quality::NoCause));
        // The WHO's emergency codes are usable causes here, though the class table has no
        // row for them; U07 itself and the other U codes are not.
        row("U07.1 COVID-19", "U07.1", none);
        row("U07.2 COVID-19 clinical", "U07.2", none);
        row("U09.9 post COVID-19", "U09.9", none);
        row("U10.9 multisystem inflammatory", "U10.9", none);
        // A usable emergency code is still graded on everything else: here the missing birth date
        // is flagged.
        row("U07.1 without a birth date", "U07.1", bit(Quality::AgeUnknown), 2, 0, false);
        row("U07", "U07", bit(Quality::NoCause));
        row("U07.0", "U07.0", bit(Quality::NoCause));
        row("U07.3", "U07.3", bit(Quality::NoCause));
        row("U09", "U09", bit(Quality::NoCause));
        row("U10.0", "U10.0", bit(Quality::NoCause));
        row("u07.1 lowercase", "u07.1", bit(Quality::NoCause));
        // Sex.
        row("sex 0", "I21", bit(Quality::SexUnknown), 0);
        row("sex 3", "I21", bit(Quality::SexUnknown), 3);
        row("man O85", "O85", bit(Quality::SexInappropriate), 1, 30 * y);
        row("man C53", "C53.9", bit(Quality::SexInappropriate));
        row("man D25", "D25", bit(Quality::SexInappropriate));
        row("man N98", "N98.1", bit(Quality::SexInappropriate));
        // N98.1 is flagged for a man and N99 is not; N51.8 is flagged for a woman and N52 is not.
        // The pairs pin the upper ends of the two ranges.
        row("man N99 not", "N99", none);
        row("man C61 not", "C61", none);
        row("woman C61", "C61", bit(Quality::SexInappropriate), 2);
        row("woman N51", "N51.8", bit(Quality::SexInappropriate), 2);
        row("woman N52 not", "N52", none, 2);
        row("woman C53 not", "C53", none, 2);
        // An unknown sex cannot contradict the cause, so O85 brings the one flag for the sex
        // itself.
        row("sex 0 O85", "O85", bit(Quality::SexUnknown), 0, 30 * y);
        // Age: unknown, implausible, and the causes bound to ages.
        row("no birth date", "I21", bit(Quality::AgeUnknown), 1, 0, false);
        row("no birth date, O85", "O85", bit(Quality::AgeUnknown), 2, 0, false);
        row("born after death", "I21", bit(Quality::AgeImplausible), 1, -1);
        // An implausible age is not held against the cause as well: P07.3 belongs to the first
        // year of life, yet a birth one day after the death gives a single flag.
        row("born after death, P07", "P07.3", bit(Quality::AgeImplausible), 1, -1);
        row("born on the death day", "P07.3", none, 1, 0);
        row("125 years", "I21", bit(Quality::AgeImplausible), 1, 125 * y);
        row("just under 125", "I21", none, 1, 125 * y - 1);
        // O85 fits ages from 10 up to, but not including, 55: 3649 days is flagged, 3650 and 20074
        // are not, 20075 is.
        row("O below 10", "O85", bit(Quality::AgeInappropriate), 2, 10 * y - 1);
        row("O at 10", "O85", none, 2, 10 * y);
        row("O just under 55", "O85", none, 2, 55 * y - 1);
        row("O at 55", "O85", bit(Quality::AgeInappropriate), 2, 55 * y);
        row("P under 1", "P07.3", none, 1, y - 1);
        row("P at 1", "P07.3", bit(Quality::AgeInappropriate), 1, y);
        // P97 yields NoCause alone, without the age flag that P07.3 gets at the same age of one
        // year.
        row("P97 is no P00-P96", "P97", bit(Quality::NoCause), 1, y);
        row("R95 under 1", "R95", bit(Quality::IllDefined), 1, y - 1);
        row("R95 at 1", "R95", bit(Quality::IllDefined) | bit(Quality::AgeInappropriate), 1, y);
        // Injuries and their external causes among b1..b4.
        row("S72 alone", "S72.0", bit(Quality::InjuryNoExternal));
        row("S72 with W19", "S72.0", none, 1, 40 * y, true, 2, {"S72.0", "", "", "W19"});
        row("S72 with Y98", "S72.0", none, 1, 40 * y, true, 2, {"S72.0", "Y98"});
        // V00 and Y99 lie outside the external causes that explain an injury, while W19 and Y98
        // above are accepted. Their place among the lines does not matter: W19 stands fourth, Y98
        // second.
        row("S72 with V00", "S72.0", bit(Quality::InjuryNoExternal), 1, 40 * y, true, 2,
            {"S72.0", "V00"});
        row("S72 with Y99", "S72.0", bit(Quality::InjuryNoExternal), 1, 40 * y, true, 2,
            {"Y99", "S72.0"});
        row("T98.3 alone", "T98.3", bit(Quality::InjuryNoExternal));
        row("T99 is none", "T99", bit(Quality::NoCause));
        // Certificate dates.
        row("30 days late", "I21", none, 1, 40 * y, true, 30);
        row("31 days late", "I21", bit(Quality::LateCertificate), 1, 40 * y, true, 31);
        // Several at once.
        row("woman R99 without birth date", "R99",
            bit(Quality::IllDefined) | bit(Quality::R99) | bit(Quality::AgeUnknown), 2, 0, false);
    }

    void indicators() {
        QFETCH(QByteArray, code);
        QFETCH(int, sex);
        QFETCH(double, ageDays);
        QFETCH(bool, born);
        QFETCH(int, lateDays);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QualityFlags, expected);
        // holder outlives the call below, and the temporary Death lives until the end of the full
        // expression, so both are still there while qualityOf reads the facts.
        std::array<QByteArray, 4> holder;
        const QualityFlags got =
            qualityOf(facts({code, sex, ageDays, born, lateDays, lines}, holder));
        QCOMPARE(got, expected);
    }

    // The certificate date counts in whole days of the calendar, times of day ignored.
    void lateCertificateTimes() {
        // The second argument is the time of day in seconds, so this death is at 23:00.
        const DayNumber death = dayNumberFromDate(QDate(2024, 6, 15), 23 * 3600);
        QualityFacts f;
        f.code = "I21";
        f.sex = 1;
        f.birth = dayNumberFromDate(QDate(1980, 1, 1));
        f.death = death;
        f.age = (f.death - f.birth) / 365;
        f.certificate = dayNumberFromDate(QDate(2024, 7, 16), 3600); // 31 dates, 30.1 days
        QCOMPARE(qualityOf(f), bit(Quality::LateCertificate));
        // From 15.06. 23:00 to 15.07. 23:30 is 30 days and half an hour, more than 30 by plain
        // subtraction, yet 30 dates and therefore in time.
        f.certificate = dayNumberFromDate(QDate(2024, 7, 15), 23 * 3600 + 1800);
        QCOMPARE(qualityOf(f), QualityFlags(0));
        f.death = 0; // no date of death: not graded
        f.certificate = dayNumberFromDate(QDate(2024, 12, 1));
        // Masked to one flag, as the missing date of death may bear on other indicators that are
        // not at issue here.
        QCOMPARE(qualityOf(f) & bit(Quality::LateCertificate), QualityFlags(0));
    }

    void bands_data() {
        QTest::addColumn<qint64>("unusable");
        QTest::addColumn<qint64>("deaths");
        QTest::addColumn<QString>("band");
        QTest::addColumn<QString>("percent");
        QTest::newRow("none") << qint64(0) << qint64(50) << "хорошо"
                              << "0,0";
        QTest::newRow("just under 10 %") << qint64(99) << qint64(1000) << "хорошо"
                                         << "9,9";
        // 999 of 10000 is 9.99 %: the text rounds up to 10,0 while the band stays the better one.
        // The band must therefore come from the counts, not from the printed percent. The row with
        // 2001 of 10000 shows the same at the upper bound.
        QTest::newRow("rounds to 10 %, is below") << qint64(999) << qint64(10000) << "хорошо"
                                                  << "10,0";
        QTest::newRow("10 %") << qint64(10) << qint64(100) << "удовлетворительно"
                              << "10,0";
        // Both bounds belong to the middle band, exactly 10 % and exactly 20 %.
        QTest::newRow("20 %") << qint64(1) << qint64(5) << "удовлетворительно"
                              << "20,0";
        QTest::newRow("just over 20 %") << qint64(2001) << qint64(10000) << "плохо"
                                        << "20,0";
        QTest::newRow("a third") << qint64(1) << qint64(3) << "плохо"
                                 << "33,3";
        // With nothing to divide by, both texts are empty: a unit without deaths gets no grade,
        // not a good one.
        QTest::newRow("no deaths") << qint64(0) << qint64(0) << ""
                                   << "";
    }

    void bands() {
        QFETCH(qint64, unusable);
        QFETCH(qint64, deaths);
        QFETCH(QString, band);
        QFETCH(QString, percent);
        QCOMPARE(qualityBand(unusable, deaths), band);
        QCOMPARE(qualityPercent(unusable, deaths), percent);
    }

    // The JSON text says what the document says, odd characters included.
    void jsonTextAsTheDocument() {
        QualityReport report;
        report.period = QStringLiteral("Период с 01.01.2024 по 31.12.2024");
        report.total.name = QStringLiteral("Всего");
        QualityRow row;
        row.key = QStringLiteral("3240100000");
        row.name = QStringLiteral("Город \"А\"");
        row.add(qualityBit(Quality::NoCause) | qualityBit(Quality::AgeUnknown));
        report.rows.push_back(row);
        report.total.add(qualityBit(Quality::NoCause) | qualityBit(Quality::AgeUnknown));
        for (const QString& name : {QStringLiteral("Иванов \"Ваня\" \\ \t\n"), QString()})
            report.records.push_back({"32", "01", "02.01.2024", name, "", "01.01.2024", "Город",
                                      "00123", "", qualityBit(Quality::NoCause)});
        // The default report covers empty lists, where a stray comma or a missing bracket would
        // show as a parse error. Comparing parsed objects leaves the order of keys and the choice
        // of escapes open; jsonStrings checks the bytes.
        for (const QualityReport& r : {report, QualityReport()}) {
            QJsonParseError error;
            const QJsonDocument text = QJsonDocument::fromJson(qualityJsonText(r), &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            QCOMPARE(text.object(), qualityJson(r));
        }
    }

    // The reports' JSON strings: control characters as \u00xx, or as QJsonDocument writes
    // them where a report kept its short escapes; all else as it is.
    void jsonStrings_data() {
        QTest::addColumn<QString>("text");
        // Despite its name, hex holds the expected JSON literal itself in UTF-8, quotation marks
        // included.
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("empty") << QString() << QByteArray(R"("")");
        QTest::newRow("quotes") << QStringLiteral("Город \"А\"") << QByteArray(R"("Город \"А\"")");
        QTest::newRow("backslash") << QStringLiteral("a\\b\\") << QByteArray(R"("a\\b\\")");
        QTest::newRow("slash") << QStringLiteral("</a>/") << QByteArray(R"("</a>/")");
        QTest::newRow("controls") << QStringLiteral("\b\t\n\v\f\r\x01\x1f\x7f")
                                  << QByteArray(
                                         R"("\u0008\u0009\u000a\u000b\u000c\u000d\u0001\u001f)"
                                         "\x7f\"");
        QTest::newRow("separators") << QStringLiteral("\u2028\u2029\u00a0\ufeff")
                                    << QByteArray("\"\u2028\u2029\u00a0\ufeff\"");
        // QString holds this character as two surrogates, which must come out as one sequence of
        // four UTF-8 bytes.
        QTest::newRow("astral") << QString::fromUtf8("\xf0\x9f\x98\x80 Ё")
                                << QByteArray("\"\xf0\x9f\x98\x80 Ё\"");
    }

    void jsonStrings() {
        QFETCH(QString, text);
        QFETCH(QByteArray, hex);
        QCOMPARE(jsonString(text), hex);
        // The bracket proves that appendJsonString adds to the text already there and does not
        // replace it.
        std::string appended = "[";
        appendJsonString(appended, text.toUtf8());
        QCOMPARE(QByteArray::fromStdString(appended), "[" + hex);
        // The string is written as the single element of an array; mid(1, size - 2) cuts off the
        // two brackets and leaves the literal to compare with.
        const QByteArray document = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        QCOMPARE(jsonString(text, JsonControls::Short), document.mid(1, document.size() - 2));
    }

    // A long list is handed over in pieces that make the same text.
    void jsonTextInPieces() {
        QualityReport report;
        report.period = QStringLiteral("Период с 01.01.2024 по 31.12.2024");
        report.total.name = QStringLiteral("Всего");
        for (int i = 0; i < 12000; ++i) {
            const QualityFlags flags = i % 3 == 0   ? qualityBit(Quality::NoCause)
                                       : i % 3 == 1 ? qualityBit(Quality::AgeUnknown) |
                                                          qualityBit(Quality::LateCertificate)
                                                    : qualityBit(Quality::GarbageCancer);
            report.records.push_back({"32", QString::number(i), "02.01.2024",
                                      QStringLiteral("Иванов \"%1\"").arg(i), "", "01.01.2024",
                                      "Город", "00123", "C80", flags});
            report.total.add(flags);
        }
        QByteArray joined;
        int pieces = 0;
        // The view is copied inside the callback, so the test does not depend on the bytes staying
        // valid after it returns. A writer with nothing to hand over must skip the call.
        writeQualityJson(report, [&](QByteArrayView piece) {
            QVERIFY(!piece.isEmpty());
            joined.append(piece);
            ++pieces;
        });
        QVERIFY(pieces > 1);
        QCOMPARE(joined, qualityJsonText(report));
        QJsonParseError error;
        const QJsonDocument text = QJsonDocument::fromJson(joined, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(text.object(), qualityJson(report));
        // The report is still whole after the writing. Record 2 falls in the third case, 2 % 3 =
        // 2, hence its one reason.
        QCOMPARE(report.records[11999].n1, QStringLiteral("11999"));
        QCOMPARE(report.records[2].reasons(),
                 QStringList{QStringLiteral("мусорный код: рак без локализации")});
    }

    // A failed write ends the writing threads and reaches the caller.
    void jsonWriteFails() {
        QualityReport report;
        report.total.name = QStringLiteral("Всего");
        // The list must be long enough for five pieces, or the last value of failing would not
        // throw.
        for (int i = 0; i < 40000; ++i)
            report.records.push_back({"32", QString::number(i), "02.01.2024", "Иванов", "",
                                      "01.01.2024", "Город", "00123", "C80",
                                      qualityBit(Quality::GarbageCancer)});
        for (const int failing : {1, 2, 5}) {
            int pieces = 0;
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     writeQualityJson(report, [&](QByteArrayView) {
                                         if (++pieces == failing)
                                             throw std::runtime_error("disk full");
                                     }));
            // No call may follow the one that threw, or pieces would exceed failing. The counter
            // is a plain int, so the pieces have to arrive one after another however many threads
            // prepare them.
            QCOMPARE(pieces, failing);
        }
    }

    // The data table holds the four groups, each of the lines it lists.
    void garbageTable() {
        // Groups are checked by index, so their order counts, and a range added to or taken from
        // the data table has to be followed here.
        const auto& groups = garbageGroups();
        QCOMPARE(groups.size(), size_t(4));
        QCOMPARE(groups[0].indicator, Quality::GarbageHeart);
        QCOMPARE(groups[0].ranges.size(), size_t(9));
        QCOMPARE(groups[1].ranges.size(), size_t(8));
        QCOMPARE(groups[2].ranges.size(), size_t(3));
        QCOMPARE(groups[3].ranges.size(), size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestReportQuality)
#include "tst_quality.moc"
