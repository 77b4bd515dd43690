/*
 * Runs the quality command on a small SQLite database and checks what it prints, saves and
 * refuses. initTestCase writes the records and two reference tables once; the tests then call the
 * command through run() or runJson() and compare the JSON, the files or the error text with values
 * worked out by hand from records(). Tests that need other stored data write a second database in
 * the same temporary directory. The expected counts, bands, lists and funnel numbers rest on the
 * same records, so a changed record has to be followed through byTerritory, savedFiles, funnel and
 * otherSelections.
 */
#include "Fixture.h"

#include "platform/reporting/PreparedReport.h"

#include "tests/support/CliRun.h"
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QTemporaryDir>
#include <QTest>

using namespace zelor;

namespace {

// The first two are keys of the reference tables below. 9999 is in neither table, which puts its
// death in the row «Территория не указана».
constexpr qint64 kA = 3240100000, kB = 3240200000, kNowhere = 9999;

// SQL that gives the keys and institution codes their names. The report prints these names, and
// the --territory option is matched against them.
const char kReference[] = R"(
insert into "ОКАТО" values (3240100000, 'Город А'), (3240200000, 'Район Б');
insert into "СправУчр" values (3240100000, '00123', 'Больница А'),
  (3240200000, '00124', 'Больница Б');
)";

// Builds a record by position. The text arguments are UTF-8, as the names are Cyrillic. Dates are
// given as text, with an empty string for a missing one; s1 is the same for all records, and v2 is
// 1 unless a record sets it.
Rec rec(const char* f1, const char* f2, int p1, const char* r1, const char* r2, const char* d1,
        const char* u1, qint64 u2, QStringList b, QList<int> y, const char* n1, int v2 = 1) {
    Rec r;
    r.f1 = QString::fromUtf8(f1);
    r.f2 = QString::fromUtf8(f2);
    r.p1 = p1;
    r.r1 = QString::fromUtf8(r1);
    r.r2 = QString::fromUtf8(r2);
    r.d1 = QString::fromUtf8(d1);
    r.u1 = QString::fromUtf8(u1);
    r.u2 = u2;
    r.b = std::move(b);
    r.y = std::move(y);
    r.s1 = QStringLiteral("32");
    r.n1 = QString::fromUtf8(n1);
    r.v2 = v2;
    return r;
}

// 2024, counted by the certificate date as the workbook report does: 13 deaths.
QList<Rec> records() {
    // Fifteen records make thirteen deaths: the earlier certificate of Дмитриев and the death of
    // Жуков drop out. That leaves 7 in Город А, 5 in Район Б and 1 with no known place.
    QList<Rec> r;
    // Город А: 7 deaths.
    r << rec("Андреев", "Иван", 1, "1984-03-01", "2024-03-08", "2024-03-10", "00123", kA, {"I21.0"},
             {1}, "01");
    // Died at 19 days old. R99 brings two flags, ill-defined and R99, but the death counts once
    // among the unusable ones.
    r << rec("Васильев", "Олег", 1, "2024-01-01", "2024-01-20", "2024-02-01", "00123", kA, {"R99"},
             {1}, "03");
    // Counted once: the later certificate; the earlier one, without a code, is a repeat.
    r << rec("Дмитриев", "Сергей", 1, "1950-06-06", "2024-06-09", "2024-06-10", "00123", kA, {}, {},
             "05");
    r << rec("Дмитриев", "Сергей", 1, "1950-06-06", "2024-06-19", "2024-06-20", "00123", kA,
             {"", "C34"}, {2}, "06");
    r << rec("Егорова", "Мария", 2, "", "2024-07-05", "2024-07-07", "00123", kA, {"E11"}, {1},
             "07");
    r << rec("Жуков", "Иван", 1, "1950-01-01", "2023-12-30", "2023-12-31", "00123", kA, {"I46"},
             {1}, "08"); // before the period
    // The external cause on the fourth line changes nothing here: the death is graded on I46.1, a
    // garbage code.
    r << rec("Ильин", "Борис", 1, "1960-02-02", "2024-09-08", "2024-09-09", "00123", kA,
             {"I46.1", "", "", "W19"}, {1}, "10");
    r << rec("Морозов", "Иван", 1, "1950-01-01", "2024-12-01", "2024-12-02", "00123", kA, {"A41.9"},
             {1}, "13");
    // Born in 2030, after the death, which adds an implausible age to the garbage code. It is the
    // one record listed with two reasons.
    r << rec("Орлов", "Павел", 1, "2030-01-01", "2024-03-03", "2024-03-04", "00123", kA, {"X59"},
             {1}, "15");
    // Район Б: 5 deaths. A second flagged code (I50.0) does not grade the death.
    r << rec("Борисова", "Анна", 2, "1944-05-05", "2024-04-01", "2024-05-20", "00124", kB,
             {"J18.9", "", "I50.0"}, {1, 3}, "02");
    // A replacement certificate, dated by its death.
    r << rec("Григорьев", "Пётр", 1, "1970-01-01", "2024-05-01", "2024-05-05", "00124", kB, {"K94"},
             {}, "04", 3);
    // No issue date: dated by its death.
    r << rec("Зайцев", "Антон", 1, "2000-01-01", "2024-08-08", "", "00124", kB, {"S72"}, {1}, "09");
    // Sex 0 is the single flag. V89.2 on the fourth line explains the injury S06.2, whereas S72 of
    // Зайцев above stands alone and is flagged for that.
    r << rec("Лукин", "Иван", 0, "1950-01-01", "2024-11-01", "2024-11-02", "00124", kB,
             {"S06.2", "", "", "V89.2"}, {1}, "12");
    r << rec("Никитина", "Нина", 2, "1940-01-01", "2024-02-02", "2024-02-03", "00124", kB, {"C61"},
             {1}, "14");
    // Neither territory nor institution in the reference tables.
    r << rec("Кириллова", "Ольга", 2, "1960-01-01", "2024-10-01", "2024-10-02", "00999", kNowhere,
             {"O85"}, {1}, "11");
    return r;
}

// Builds a report row as the command prints it. counts must hold fourteen numbers in the order of
// keys, because the loop reads that many by index. key is null for rows that stand for no single
// territory: the total and the deaths without a known one.
QJsonObject row(const QJsonValue& key, const char* name, int deaths, QList<int> counts,
                const QJsonValue& band) {
    static const char* const keys[] = {"ill_defined",
                                       "r99",
                                       "no_cause",
                                       "garbage_heart",
                                       "garbage_intermediate",
                                       "garbage_cancer",
                                       "garbage_injury",
                                       "sex_unknown",
                                       "age_unknown",
                                       "age_implausible",
                                       "sex_inappropriate",
                                       "age_inappropriate",
                                       "injury_no_external",
                                       "late_certificate"};
    QJsonObject indicators;
    for (int i = 0; i < 14; ++i)
        indicators.insert(QLatin1String(keys[i]), counts[i]);
    return {{"key", key},
            {"name", QString::fromUtf8(name)},
            {"deaths", deaths},
            {"indicators", indicators},
            {"band", band}};
}

// Builds an entry of the record list with dates in their printed form. The names passed in end
// with a blank, as they do in the JSON; the CSV list checked in savedFiles has none.
QJsonObject listed(const char* n1, const char* d1, const char* name, const char* r1, const char* r2,
                   const char* territory, const char* institution, const char* code,
                   QStringList reasons) {
    return {{"s1", "32"},
            {"n1", n1},
            {"d1", d1},
            {"name", QString::fromUtf8(name)},
            {"r1", r1},
            {"r2", r2},
            {"territory", QString::fromUtf8(territory)},
            {"institution", QString::fromUtf8(institution)},
            {"code", code},
            {"reasons", QJsonArray::fromStringList(reasons)}};
}

} // namespace

class TestReportQualityCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The database shared by the tests, written once and read afterwards. It lies in m_dir, which
    // QTemporaryDir removes together with the output files when the test object goes.
    QString m_db;

    // Returns the exit code and hands back both output streams through out and err. An empty db
    // means the shared database. File names given to the command without a path are looked for in
    // m_dir afterwards.
    int run(const QStringList& args, QByteArray& out, QByteArray& err, QString db = {}) {
        const zelor::test::CliRun r = zelor::test::runCli(
            QStringList{"quality", "--db", db.isEmpty() ? m_db : db} + args, m_dir.path());
        out = r.out;
        err = r.err;
        return r.exit;
    }

    // For tests that look at the printed report alone. It works on the shared database; a test
    // with a database of its own uses run() and parses the output itself.
    QJsonObject runJson(const QStringList& args) {
        return zelor::test::printedObject(
            zelor::test::runCli(QStringList{"quality", "--db", m_db} + args, m_dir.path()));
    }

private Q_SLOTS:
    // Qt Test calls this slot before the tests and skips them if it fails, so they can rely on
    // m_db being set and filled.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("zelor.sqlite"));
        writeFixture(m_db, records(), kReference);
    }

    // Counted by hand from the records above.
    void byTerritory() {
        QJsonObject got = runJson({"--from", "01.01.2024", "--to", "31.12.2024", "--json", "-"});
        // The funnel: the two territories of ОКАТО (the unknown one is no unit) around the
        // share of all 13 deaths, 4 of them unusable.
        const QJsonObject funnel = got.take(QStringLiteral("funnel")).toObject();
        // take() has removed the funnel from got, so the text comparison at the end covers the
        // rest. The limits inside it are checked by their order, not by their digits.
        QCOMPARE(funnel.value("target").toDouble(), 4.0 / 13);
        QCOMPARE(funnel.value("deaths").toInt(), 13);
        const QJsonArray units = funnel.value("units").toArray();
        QCOMPARE(units.size(), 2);
        QCOMPARE(units[0].toObject().value("key").toString(), QStringLiteral("3240100000"));
        QCOMPARE(units[0].toObject().value("unusable").toInt(), 4);
        // The four are Васильев (R99), Ильин (I46.1), Морозов (A41.9) and Орлов (X59). Район Б has
        // none: K94, which gives no cause, is flagged but not counted as unusable here.
        QCOMPARE(units[0].toObject().value("share").toDouble(), 4.0 / 7);
        QCOMPARE(units[1].toObject().value("share").toDouble(), 0.0);
        // The 99.8 % limits must enclose the 95 % ones. With so few deaths neither unit is an
        // outlier, not even 4 of 7.
        for (const QJsonValue& u : units) {
            const QJsonObject o = u.toObject();
            QVERIFY(o.value("lower998").toDouble() <= o.value("lower95").toDouble());
            QVERIFY(o.value("lower95").toDouble() <= 4.0 / 13);
            QVERIFY(o.value("upper95").toDouble() <= o.value("upper998").toDouble());
            QVERIFY(!o.value("outlier").toBool());
        }
        const QJsonArray limits = funnel.value("limits").toArray();
        // The limits are drawn from the smallest unit to the largest, 5 to 7 deaths.
        QCOMPARE(limits.first().toObject().value("deaths").toInt(), 5);
        QCOMPARE(limits.last().toObject().value("deaths").toInt(), 7);
        //                      ill r99 no  hrt int can inj sex age imp sxi agi ext late
        const QJsonArray rows{
            row("3240100000", "Город А", 7, {1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0}, "плохо"),
            row("3240200000", "Район Б", 5, {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1}, "хорошо"),
            row(QJsonValue(), "Территория не указана", 1,
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, "хорошо")};
        // The total includes the unknown territory, and its counts are the sums of the three rows.
        // 4 of 13 is 30.8 %, above 20 % and so «плохо». Район Б is «хорошо» in spite of five
        // flags, since none of them makes a code unusable: its share is 0 of 5.
        const QJsonObject total =
            row(QJsonValue(), "Всего", 13, {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}, "плохо");
        // The list follows the order of the rows. Where the reference tables have no name, the
        // stored keys are printed: 9999 and 00999. Eleven deaths are flagged but ten are listed:
        // Васильев, flagged for R99, is counted in his row and not named here. Борисова is listed
        // because her certificate is dated 49 days after the death, beyond the 30 allowed.
        const QJsonArray list{
            listed("07", "07.07.2024", "Егорова Мария ", "", "05.07.2024", "Город А", "Больница А",
                   "E11", {"нет даты рождения"}),
            listed("10", "09.09.2024", "Ильин Борис ", "02.02.1960", "08.09.2024", "Город А",
                   "Больница А", "I46.1", {"мусорный код: сердце"}),
            listed("13", "02.12.2024", "Морозов Иван ", "01.01.1950", "01.12.2024", "Город А",
                   "Больница А", "A41.9", {"мусорный код: промежуточная причина"}),
            listed("15", "04.03.2024", "Орлов Павел ", "01.01.2030", "03.03.2024", "Город А",
                   "Больница А", "X59",
                   {"мусорный код: травма без намерения", "невозможный возраст"}),
            listed("02", "20.05.2024", "Борисова Анна ", "05.05.1944", "01.04.2024", "Район Б",
                   "Больница Б", "J18.9", {"позднее свидетельство"}),
            listed("04", "05.05.2024", "Григорьев Пётр ", "01.01.1970", "01.05.2024", "Район Б",
                   "Больница Б", "K94", {"нет кода причины"}),
            listed("09", "", "Зайцев Антон ", "01.01.2000", "08.08.2024", "Район Б", "Больница Б",
                   "S72", {"травма без внешней причины"}),
            listed("12", "02.11.2024", "Лукин Иван ", "01.01.1950", "01.11.2024", "Район Б",
                   "Больница Б", "S06.2", {"пол не указан"}),
            listed("14", "03.02.2024", "Никитина Нина ", "01.01.1940", "02.02.2024", "Район Б",
                   "Больница Б", "C61", {"причина не по полу"}),
            listed("11", "02.10.2024", "Кириллова Ольга ", "01.01.1960", "01.10.2024", "9999",
                   "00999", "O85", {"причина не по возрасту"}),
        };
        // The comparison is complete, so a key added to the report at this level fails it.
        // QJsonObject keeps its keys sorted, so the order in which they are given here does not
        // matter.
        const QJsonObject expected{{"period", "Период с 01.01.2024 по 31.12.2024"},
                                   {"rows", rows},
                                   {"total", total},
                                   {"records", list}};
        // As text, so a failure shows where the two differ.
        QCOMPARE(QString::fromUtf8(QJsonDocument(got).toJson()),
                 QString::fromUtf8(QJsonDocument(expected).toJson()));
    }

    // The report through the engine's template, and the record list alone.
    void savedFiles() {
        // QFile::copy refuses to overwrite, so a template left by another test would make the copy
        // fail. The result of the removal is ignored because there may be nothing to remove.
        QFile::remove(m_dir.filePath(QStringLiteral("quality.frf")));
        QVERIFY(QFile::copy(QStringLiteral(ZELOR_BIN_DIR "/quality.frf"),
                            m_dir.filePath(QStringLiteral("quality.frf"))));
        QByteArray out, err;
        // One run writes five files. --save and --records can be repeated, and the extension of
        // the name selects the format.
        QCOMPARE(run({"--from", "01.01.2024", "--to", "31.12.2024", "--json", "q.json", "--save",
                      "q.zrp", "--save", "q.pdf", "--records", "r.csv", "--records", "r.xlsx"},
                     out, err),
                 0);
        for (const char* file : {"q.json", "q.pdf", "r.xlsx"})
            QVERIFY2(QFileInfo(m_dir.filePath(QString::fromLatin1(file))).size() > 0, file);

        // Each band's cell has its colour; the word stays in the cell.
        const reporting::PreparedReport report =
            reporting::loadPreparedReport(m_dir.filePath(QStringLiteral("q.zrp")));
        // Maps the text of a cell to its background colour. Cells without a colour are left out,
        // so the comparison also fails when something other than a band is coloured. The middle
        // band does not occur, as the shares here are 0 or above 20 %.
        QMap<QString, QString> colours;
        for (const reporting::ReportPage& page : report.pages)
            for (const reporting::ReportItem& item : page.items)
                if (item.background.isValid())
                    colours[item.text] = item.background.name();
        QCOMPARE(colours, (QMap<QString, QString>{{"плохо", "#ffc7ce"}, {"хорошо", "#c6efce"}}));
        QVERIFY(report.text().contains(QStringLiteral("Территория не указана")));
        QVERIFY(report.text().contains(QStringLiteral("Кириллова Ольга")));

        QFile csv(m_dir.filePath(QStringLiteral("r.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A title, the headings and the 10 records.
        QCOMPARE(lines.size(), 12);
        QVERIFY(lines[1].contains(QStringLiteral("Серия;Номер;Дата свид;ФИО")));
        // Index 5 is the fourth record, after the title, the headings and the entries of Егорова,
        // Ильин and Морозов. Semicolons part the fields, so the two reasons can share one field
        // with a comma between them.
        QVERIFY2(lines[5].contains(QStringLiteral(
                     "32;15;04.03.2024;Орлов Павел;01.01.2030;03.03.2024;Город А;Больница А;X59;"
                     "мусорный код: травма без намерения, невозможный возраст")),
                 qPrintable(lines[5]));
    }

    // The funnel alone, drawn from the template's chart, in the three picture formats.
    void funnel() {
        QFile::remove(m_dir.filePath(QStringLiteral("quality.frf")));
        QVERIFY(QFile::copy(QStringLiteral(ZELOR_BIN_DIR "/quality.frf"),
                            m_dir.filePath(QStringLiteral("quality.frf"))));
        QByteArray out, err;
        // The two institutions hold the same deaths as the two territories, so the numbers worked
        // out in byTerritory apply here too. The death without a known institution again forms no
        // unit.
        QCOMPARE(run({"--from", "01.01.2024", "--to", "31.12.2024", "--by", "institution",
                      "--funnel", "f.pdf", "--funnel", "f.svg", "--funnel", "f.png", "--save",
                      "q.csv", "--json", "q.json"},
                     out, err),
                 0);
        const QString text = zelor::test::pdfText(m_dir.filePath(QStringLiteral("f.pdf")));
        // Больница А: 4 unusable of 7; Больница Б: none of 5; all 13 deaths: 4, 30.8 %.
        for (const char* expected : {"Учреждения: доля R00–R99 и мусорных кодов по числу умерших",
                                     "Число умерших", "доля по отчету, 30,8 %", "граница 99,8 %"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
        const QImage png(m_dir.filePath(QStringLiteral("f.png")));
        // 8 pixels per millimetre: 281 by 125 gives 2248 by 1000.
        QCOMPARE(png.size(), QSize(281 * 8, 125 * 8)); // the template's line, 125 mm tall
        // The SVG is judged by another renderer: rsvg-convert must turn it into a picture that
        // QImage can load. The program has to be installed, since waitForFinished returns false
        // when it cannot be started.
        QProcess rsvg;
        rsvg.start(QStringLiteral("rsvg-convert"),
                   {"-o", m_dir.filePath(QStringLiteral("svg.png")), m_dir.filePath("f.svg")});
        QVERIFY(rsvg.waitForFinished(30000) && rsvg.exitCode() == 0);
        QVERIFY(!QImage(m_dir.filePath(QStringLiteral("svg.png"))).isNull());
        // The delimited text of the report carries the numbers the funnel plots.
        QFile csv(m_dir.filePath(QStringLiteral("q.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(csv.readAll());
        // Shares are percentages with a decimal comma here, 4 / 7 giving 57,1429, while the JSON
        // funnel holds the fraction. The expected text includes the CR LF line ends and the order
        // of the units.
        QVERIFY2(lines.contains(QStringLiteral("deaths;share\r\n7;57,1429\r\n5;0\r\n")),
                 qPrintable(lines));

        // A template without a chart draws nothing and says so.
        QFile bare(m_dir.filePath(QStringLiteral("bare.frf")));
        QVERIFY(bare.open(QIODevice::WriteOnly));
        bare.write("text: [period]\n");
        bare.close();
        QCOMPARE(run({"--from", "01.01.2024", "--to", "31.12.2024", "--template", "bare.frf",
                      "--funnel", "g.png"},
                     out, err),
                 2);
        QVERIFY2(QString::fromUtf8(err).contains(QStringLiteral("bare.frf нет диаграммы (chart)")),
                 err.constData());
        // The refused run must not leave a picture behind, not even an empty one.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("g.png"))));
    }

    void otherSelections_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("period");
        // names and deaths run in parallel, one entry for each report row in the order of
        // printing.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("deaths");
        const QStringList y2024{"--from", "01.01.2024", "--to", "31.12.2024"};
        QTest::newRow("by institution")
            << y2024 + QStringList{"--by", "institution"} << "Период с 01.01.2024 по 31.12.2024"
            << QStringList{"Больница А", "Больница Б", "Учреждение не указано"}
            << QList<int>{7, 5, 1};
        // Naming a place narrows the rows to it and adds its name to the period line. An
        // institution is given by its code, 00124, and a territory by its name.
        QTest::newRow("one institution")
            << y2024 + QStringList{"--by", "institution", "--institution", "00124"}
            << "Период с 01.01.2024 по 31.12.2024 по учреждению Больница Б"
            << QStringList{"Больница Б"} << QList<int>{5};
        QTest::newRow("one territory") << y2024 + QStringList{"--territory", "Город А"}
                                       << "Период с 01.01.2024 по 31.12.2024 по территории Город А"
                                       << QStringList{"Город А"} << QList<int>{7};
        QTest::newRow("a territory without deaths keeps its row")
            << QStringList{"--from", "01.01.2020", "--to", "31.12.2020", "--territory", "Район Б"}
            << "Период с 01.01.2020 по 31.12.2020 по территории Район Б" << QStringList{"Район Б"}
            << QList<int>{0};
        // By the date of death the repeated Дмитриев is still met once; Жуков stays out.
        QTest::newRow("by death") << y2024 + QStringList{"--basis", "death"}
                                  << "Период с 01.01.2024 по 31.12.2024"
                                  << QStringList{"Город А", "Район Б", "Территория не указана"}
                                  << QList<int>{7, 5, 1};
    }

    void otherSelections() {
        QFETCH(QStringList, args);
        QFETCH(QString, period);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, deaths);
        const QJsonObject got = runJson(args);
        QCOMPARE(got.value("period").toString(), period);
        QStringList gotNames;
        QList<int> gotDeaths;
        int sum = 0;
        for (const QJsonValue& v : got.value("rows").toArray()) {
            gotNames << v.toObject().value("name").toString();
            gotDeaths << v.toObject().value("deaths").toInt();
            sum += gotDeaths.back();
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotDeaths, deaths);
        // The total must equal the sum of the printed rows, so it covers the selected place alone
        // when one is named and includes the unknown place otherwise.
        QCOMPARE(got.value("total").toObject().value("deaths").toInt(), sum);
        // 0 of 0 has no band: the value is null, not the good band. The selection for 2020 is the
        // one that gets here.
        if (sum == 0)
            QVERIFY(got.value("total").toObject().value("band").isNull());
    }

    // Stored bytes that are no plain UTF-8 are listed as their text reads them: what is not
    // UTF-8 replaced, the rest kept.
    void storedBytesAsText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("Cyrillic") << QByteArray("Ёлкин");
        // 0xFF cannot occur in UTF-8. It is to be replaced while the valid letter after it is
        // kept.
        QTest::newRow("a stray byte") << QByteArray("\xFF\xD0\x90");
        // The last byte begins a two-byte letter that is not finished. A blank follows it in the
        // name and X59 in the code, and neither may be swallowed.
        QTest::newRow("a cut character") << QByteArray("\xD0\x90\xD0");
        QTest::newRow("a byte order mark") << QByteArray("\xEF\xBB\xBF\xD0\x90");
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80 \xE2\x82\xAC");
        // Surrogates have no valid form in UTF-8, so these three bytes must not become one.
        QTest::newRow("an encoded surrogate") << QByteArray("\xED\xA0\x80");
        // Both sequences spell a slash in more bytes than it needs, which UTF-8 forbids, so no
        // slash may appear.
        QTest::newRow("an overlong slash") << QByteArray("\xC0\xAF\xE0\x80\xAF");
        QTest::newRow("a control character") << QByteArray("a\x01\"b\\");
    }

    void storedBytesAsText() {
        QFETCH(QByteArray, bytes);
        // The birth in 2030 gets the record listed whatever becomes of its code, which no longer
        // begins with X59 once the bytes are put in front.
        const QString db = m_dir.filePath(QStringLiteral("bytes.sqlite"));
        // Born after death: listed.
        writeFixture(db,
                     {rec("x", "Иван", 1, "2030-01-01", "2024-03-03", "2024-03-04", "00123", kA,
                          {"X59"}, {1}, "77")},
                     kReference);
        sqlite3* c = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &c), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        // SQLite does not check that bound text is valid UTF-8, which lets the broken sequences
        // into the table. One parameter fills three columns, and no where clause is needed as the
        // table holds a single record.
        sqlite3_prepare_v2(c, "update medbase set f1 = ?1, s1 = ?1, b1 = ?1 || 'X59'", -1, &st,
                           nullptr);
        sqlite3_bind_text(st, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        // Statement and connection are closed before the command runs, so that no lock or open
        // change of this connection stands in its way.
        sqlite3_finalize(st);
        sqlite3_close(c);

        QByteArray out, err;
        // Without --json the report goes to standard output, where it is parsed below.
        QCOMPARE(run({"--from", "01.01.2024", "--to", "31.12.2024"}, out, err, db), 0);
        const QJsonArray records = QJsonDocument::fromJson(out).object().value("records").toArray();
        QCOMPARE(records.size(), 1);
        const QJsonObject r = records[0].toObject();
        // Qt's own decoding sets the standard: the number of replacement characters and the
        // treatment of a byte order mark must agree with it.
        const QString text = QString::fromUtf8(bytes);
        QCOMPARE(r.value("name").toString(), text + QStringLiteral(" Иван "));
        QCOMPARE(r.value("s1").toString(), text);
        QCOMPARE(r.value("code").toString(), text + QStringLiteral("X59"));
    }

    // The record list's dates show the day, whatever time of day is stored with it.
    void recordDatesByDay() {
        // A time of 16:57:29 is past noon, so a day number rounded to the nearest day would show
        // 05.03. for 04.03. The times 00:00:01 and 23:59:59 test both ends of a day.
        const QString db = m_dir.filePath(QStringLiteral("times.sqlite"));
        // Born after death: each listed.
        writeFixture(db,
                     {rec("Аов", "Иван", 1, "2030-01-01", "2024-03-04 16:57:29",
                          "2024-03-05 08:00:00", "00123", kA, {"X59"}, {1}, "77"),
                      rec("Бов", "Иван", 1, "2030-01-01 12:00:00", "2024-03-04", "2024-03-05",
                          "00123", kA, {"X59"}, {1}, "77"),
                      rec("Вов", "Иван", 1, "2030-01-01", "2024-03-05 00:00:01",
                          "2024-03-06 23:59:59", "00123", kA, {"X59"}, {1}, "77")},
                     kReference);
        QByteArray out, err;
        QCOMPARE(run({"--from", "01.01.2024", "--to", "31.12.2024"}, out, err, db), 0);
        const QJsonArray records = QJsonDocument::fromJson(out).object().value("records").toArray();
        QCOMPARE(records.size(), 3);
        // The expected days stand in the order in which the records were written. The births share
        // one date, one of them stored with a time of 12:00:00.
        const char* const deaths[] = {"04.03.2024", "04.03.2024", "05.03.2024"};
        const char* const certificates[] = {"05.03.2024", "05.03.2024", "06.03.2024"};
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QJsonObject r = records[i].toObject();
            QCOMPARE(r.value("r2").toString(), QString::fromLatin1(deaths[i]));
            QCOMPARE(r.value("d1").toString(), QString::fromLatin1(certificates[i]));
            QCOMPARE(r.value("r1").toString(), QStringLiteral("01.01.2030"));
        }
    }

    void errors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("both places")
            << QStringList{"--from",      "01.01.2024", "--to",          "31.12.2024",
                           "--territory", "Город А",    "--institution", "00123"}
            << "--territory or --institution, not both";
        QTest::newRow("rows by what")
            << QStringList{"--from", "01.01.2024", "--to", "31.12.2024", "--by", "district"}
            << "--by is territory or institution";
        // The text has the form of a date but names no day of the calendar, so checking the form
        // alone would let it pass.
        QTest::newRow("no date") << QStringList{"--from", "32.01.2024", "--to", "31.12.2024"}
                                 << "--from «32.01.2024» is no date";
        QTest::newRow("funnel picture")
            << QStringList{"--from", "01.01.2024", "--to", "31.12.2024", "--funnel", "f.jpg"}
            << "--funnel writes .pdf, .png or .svg, not «f.jpg»";
        // This name can be refused only after a look into the reference table, unlike options that
        // are wrong in themselves.
        QTest::newRow("unknown territory")
            << QStringList{"--from", "01.01.2024", "--to", "31.12.2024", "--territory", "Марс"}
            << "no territory is named «Марс»";
        QTest::newRow("reversed period")
            << QStringList{"--from", "02.01.2024", "--to", "01.01.2024"}
            << "Ошибка периода дат! (--to 01.01.2024 is before --from 02.01.2024)";
    }

    // A refused call ends with exit code 2, explains itself on the error stream and prints nothing
    // on standard output. The message is matched as a part, so other text may stand around it.
    void errors() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QByteArray out, err;
        QCOMPARE(run(args, out, err), 2);
        QVERIFY2(QString::fromUtf8(err).contains(message), err.constData());
        QVERIFY(out.isEmpty());
    }
};

QTEST_MAIN(TestReportQualityCli)
#include "tst_quality_cli.moc"
