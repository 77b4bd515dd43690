// zelor-cli population, rates and life on a small data source whose numbers are counted by
// hand: a period over a year's end, unknown ages, a repeated person, a territory missing a
// year, --publish, the report files.
#include "Fixture.h"
#include "tests/support/CliRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// The register knows just these two codes. The 9999999999 that one record below carries has no row
// here, so that death appears in the whole sample's totals and under no territory.
const char kReference[] = R"(
insert into "ОКАТО" values (3240100000, 'Город А'), (3240200000, 'Район Б');
)";

// A death dated by its certificate and its death alike, of one flagged underlying code.
Rec death(const QString& name, int sex, const QString& born, const QString& died, qint64 territory,
          const QString& code) {
    Rec r;
    r.f1 = name;
    r.p1 = sex;
    r.r1 = born;
    r.r2 = r.d1 = died;
    r.u2 = territory;
    // b holds the cause codes by line and y the 1-based numbers of the flagged lines, so {1} flags
    // the one code given.
    r.b = {code};
    r.y = {1};
    return r;
}

// Gives 23 records, of which 21 count between 01.07.2023 and 30.06.2024: the repeat of the first
// man and the death of July 2024 drop out. A record added or changed here moves the numbers
// expected in rates(), publishAndOptions() and reportFiles().
QList<Rec> records() {
    const qint64 town = 3240100000, district = 3240200000;
    QList<Rec> list;
    // Город А: 12 men of 72 dying of I21 in the period, one of them twice in a row (counted
    // once), a man without a birth date, two women of 40 of R99, one death after the period.
    for (int k = 0; k < 12; ++k) {
        // The surnames end in the letters А to Л, so the twelve are different persons although
        // their other names and birth date agree. k / 3 puts three deaths in each month from July
        // to October 2023.
        Rec r = death(QStringLiteral("Иванов%1").arg(QChar(u'А' + k)), 1, "1951-03-01",
                      QStringLiteral("2023-%1-10").arg(7 + k / 3, 2, 10, QLatin1Char('0')), town,
                      "I21.0");
        r.f2 = QStringLiteral("Пётр");
        r.f3 = QStringLiteral("Ильич");
        list << r;
        // The copy keeps the names and birth date and is dated later, still inside the period, so
        // what drops it is the repeated-person rule and not the period.
        if (k == 0) {
            r.r2 = r.d1 = QStringLiteral("2023-11-01");
            list << r;
        }
    }
    // With no birth date his age is unknown. rates() expects him in the row of Город А for both
    // sexes (15 deaths, 1 unknown) but not in the male row (12 deaths, 0 unknown).
    list << death("Сидоров", 1, QString(), "2024-02-02", town, "I25.1");
    for (int k = 0; k < 2; ++k)
        list << death(QStringLiteral("Петрова%1").arg(k), 2, "1983-05-05",
                      QStringLiteral("2024-03-0%1").arg(k + 1), town, "R99");
    // Five days after the period's last day but in a year whose population is loaded, so the
    // period alone keeps this death out.
    list << death("Поздний", 1, "1951-03-01", "2024-07-05", town, "I21.0");
    // Район Б: five women of 80 of J18; a death in a territory ОКАТО does not know.
    for (int k = 0; k < 5; ++k)
        list << death(QStringLiteral("Смирнова%1").arg(k), 2, "1943-01-01",
                      QStringLiteral("2024-01-1%1").arg(k), district, "J18.9");
    list << death("Чужой", 2, "1943-01-01", "2024-01-14", 9999999999, "J18.9");
    return list;
}

// 1,000 persons in every band 0 ... 85+ of both sexes, both territories, 2023 and 2024, as a
// statistics service would send it: Russian names, Windows-1251.
QByteArray populationFile(int lastYear = 2024, const QString& badSex = QString()) {
    QString text = QStringLiteral("Территория;Год;Пол;Возраст;Численность\r\n");
    QStringList ages{QStringLiteral("0"), QStringLiteral("1-4")};
    // Sixteen five-year bands, 5-9 to 80-84. With 0, 1-4 and 85+ that makes the 19 bands which the
    // expected 38000 persons and the person-years rest on.
    for (int from = 5; from < 85; from += 5)
        ages << QStringLiteral("%1-%2").arg(from).arg(from + 4);
    ages << QStringLiteral("85+");
    for (const char* territory : {"3240100000", "3240200000"})
        for (int year = 2023; year <= lastYear; ++year)
            for (int sex = 1; sex <= 2; ++sex)
                for (const QString& age : ages)
                    text += QStringLiteral("%1;%2;%3;%4;1 000\r\n")
                                .arg(QLatin1String(territory))
                                .arg(year)
                                .arg(badSex.isEmpty() || age != QLatin1String("5-9")
                                         ? QString::number(sex)
                                         : badSex)
                                .arg(age);
    QStringEncoder cp1251("windows-1251");
    return cp1251(text);
}

// The share of 2023 and of 2024 inside 01.07.2023 to 30.06.2024.
const double kShare = 184.0 / 365 + 182.0 / 366;

QJsonObject rowOf(const QJsonObject& json, const QString& territory, const char* sex,
                  const QJsonValue& cause) {
    // An empty territory finds the row of the whole sample. The cause is compared as a JSON value,
    // so "all" and the number 15 match only their own type. When no row fits, the empty object's
    // values are undefined: toInt() gives 0, yet isNull() is false, so a check for null still
    // fails on a missing row.
    for (const QJsonValue& v : json.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject row = v.toObject();
        if (row.value(QStringLiteral("territory")).toString() == territory &&
            row.value(QStringLiteral("sex")).toString() == QLatin1String(sex) &&
            row.value(QStringLiteral("cause")) == cause)
            return row;
    }
    return {};
}

bool near(double a, double b) {
    // The tolerance is relative above 1 and absolute below it: for 76,000 person-years it allows a
    // difference of about 0.00008.
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

} // namespace

// initTestCase() builds the database and loads the population once, and the slots after it share
// both. Qt Test runs them in the order declared, so the report and chart tests also depend on
// refusals() leaving the loaded population as it was.
class TestReportRatesCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set in initTestCase() to a file inside m_dir, which removes itself with its contents when
    // the test object goes.
    QString m_db;

    // At a terminal or on a pipe, as the test is registered.
    int run(const QStringList& args, QByteArray& out, QByteArray& err) {
        // Keeps the two output streams apart and hands back the exit code. The tests below expect
        // 0 for a run that worked and 2 for a refused one.
        const zelor::test::CliRun r = zelor::test::runCli(args, m_dir.path());
        out = r.out;
        err = r.err;
        return r.exit;
    }

    QJsonObject runJson(const QStringList& args) {
        return zelor::test::printedObject(zelor::test::runCli(args, m_dir.path()));
    }

    void importFile(const QByteArray& bytes, int expectedCode, QByteArray* err = nullptr) {
        // Opening for writing truncates, so a second import replaces the text of the first under
        // the same file name.
        QFile f(m_dir.filePath(QStringLiteral("численность.csv")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing flushes the buffered bytes; the command opens the file by name and must find it
        // complete.
        f.close();
        QByteArray out, e;
        // A failed QCOMPARE returns from this helper and not from the slot that called it. The
        // failure is recorded, but err stays unfilled and the slot goes on.
        QCOMPARE(run({"population", "import", "--db", m_db, "--from", f.fileName()}, out, e),
                 expectedCode);
        if (err)
            *err = e;
    }

    QStringList period() const {
        // Both end days belong to the period: 184 days of 2023 and 182 of 2024, the numerators of
        // kShare.
        return {"--db", m_db, "--from", "01.07.2023", "--to", "30.06.2024"};
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("zelor.sqlite"));
        // The database has to exist before the import, which writes the population into it.
        writeFixture(m_db, records(), kReference);
        importFile(populationFile(), 0);
    }

    void listsWhatIsLoaded() {
        QByteArray out, err;
        QCOMPARE(run({"population", "list", "--db", m_db}, out, err), 0);
        const QStringList lines =
            QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One heading line and a line for each of two territories in two years. Each sums 19 bands
        // of 1,000 for two sexes, 38000, and names 85+ as the last band.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[1], QStringLiteral("3240100000\t2023\t38000\t85+\tГород А"));
        QCOMPARE(lines[4], QStringLiteral("3240200000\t2024\t38000\t85+\tРайон Б"));
    }

    // Counted by hand from the records above.
    void rates() {
        const QJsonObject json = runJson(QStringList{"rates"} + period());
        QCOMPARE(json.value("period").toObject(),
                 QJsonObject({{"from", "2023-07-01"}, {"to", "2024-06-30"}}));
        QCOMPARE(json.value("standard").toString(), QStringLiteral("esp1976"));
        QCOMPARE(json.value("method").toString(), QStringLiteral("gamma"));
        QCOMPARE(json.value("level").toDouble(), 0.95);
        QVERIFY(json.value("note").isNull());
        // Three places (the whole sample and two territories), 23 causes and three values of sex
        // give 207 rows. A combination without deaths has its row too.
        QCOMPARE(json.value("rows").toArray().size(), 3 * 23 * 3);

        const QJsonObject all = rowOf(json, QString(), "both", "all");
        QCOMPARE(all.value("name").toString(), QStringLiteral("Всего"));
        // In order: the men of I21, the man of unknown age, the women of R99, the women of Район Б
        // and the death in the unlisted territory. The repeated certificate and the late death are
        // absent.
        QCOMPARE(all.value("deaths").toInt(), 12 + 1 + 2 + 5 + 1);
        QCOMPARE(all.value("unknown").toInt(), 1);
        // Two territories, two sexes and 19 bands of 1,000 are 76,000 persons. kShare is 184/365 +
        // 182/366, about 1.00138, since 2024 is a leap year, which gives about 76,105 person-years
        // and a crude rate near 27.6 per 100,000.
        const double everyone = 2 * 2 * 19 * 1000 * kShare;
        QVERIFY(near(all.value("person_years").toDouble(), everyone));
        QVERIFY(near(all.value("crude").toObject().value("rate").toDouble(), 21 / everyone * 1e5));
        QVERIFY(all.value("flag").isNull()); // 21 deaths: 20 or more

        // Twelve men of 70-74 in one band only: the rate of that band weighted by ESP 1976's
        // 3,000 of 100,000.
        const QJsonObject men = rowOf(json, "3240100000", "male", "all");
        QCOMPARE(men.value("deaths").toInt(), 12);
        QCOMPARE(men.value("unknown").toInt(), 0);
        // About 1,001.4 person-years, so the expected rate is 12 / 1,001.4 * 3,000, near 35.95.
        // The 100,000 of the rate and the 100,000 of the standard population cancel out.
        const double band = 1000 * kShare;
        QVERIFY(
            near(men.value("standardised").toObject().value("rate").toDouble(), 12 / band * 3000));
        QCOMPARE(rowOf(json, "3240100000", "male", 15).value("deaths").toInt(), 12);
        const QJsonObject both = rowOf(json, "3240100000", "both", "all");
        // The 12 men, the 2 women and the man of unknown age.
        QCOMPARE(both.value("deaths").toInt(), 15);
        QCOMPARE(both.value("unknown").toInt(), 1);
        QVERIFY(both.value("standardised").isObject()); // 14 deaths of known age and sex
        // R99 has its own row 25 and is counted again in row 24, which includes it, so the same
        // two women are found under both numbers. Two deaths are too few for a standardised rate.
        const QJsonObject r99 = rowOf(json, "3240100000", "female", 25);
        QCOMPARE(r99.value("deaths").toInt(), 2);
        QVERIFY(r99.value("standardised").isNull());
        QCOMPARE(rowOf(json, "3240100000", "female", 24).value("deaths").toInt(), 2);
        QCOMPARE(rowOf(json, "3240200000", "female", "all").value("deaths").toInt(), 5);
    }

    void publishAndOptions() {
        // Every option differs from the default that rates() checks, so an option that was ignored
        // would show up here.
        const QJsonObject json =
            runJson(QStringList{"rates", "--publish", "--method", "dobson", "--level", "0.998",
                                "--standard", "esp2013", "--json", "-"} +
                    period());
        QCOMPARE(json.value("method").toString(), QStringLiteral("dobson"));
        QCOMPARE(json.value("level").toDouble(), 0.998);
        QCOMPARE(json.value("standard").toString(), QStringLiteral("esp2013"));
        // ESP 2013's 85-89 and 90+ summed into the population's 85+, and said so.
        QVERIFY(json.value("note").toString().contains(QStringLiteral("85-89, 90+")));
        // Five deaths are shown as the text "<10" in place of a number. The rates are null as
        // well, because a rate together with the person-years would give the five back.
        const QJsonObject south = rowOf(json, "3240200000", "both", "all");
        QCOMPARE(south.value("deaths").toString(), QStringLiteral("<10"));
        QVERIFY(south.value("crude").isNull());
        QVERIFY(south.value("standardised").isNull());
        const QJsonObject none = rowOf(json, "3240200000", "male", "all");
        // Zero is not masked and keeps its crude rate. The default of -1 makes the check fail on a
        // missing row or on a text, where a plain toInt() would give 0.
        QCOMPARE(none.value("deaths").toInt(-1), 0);
        QVERIFY(none.value("crude").isObject());
        // The unknown ages are masked on their own: the 15 deaths of this row are enough to show,
        // the one without an age is not.
        QCOMPARE(rowOf(json, "3240100000", "both", "all").value("unknown").toString(),
                 QStringLiteral("<10"));
    }

    void lifeExpectancy() {
        const QJsonObject json = runJson(QStringList{"life", "--table"} + period());
        const QJsonArray rows = json.value("rows").toArray();
        // Three places by three values of sex; life expectancy has no rows by cause.
        QCOMPARE(rows.size(), 3 * 3);
        const QJsonObject first = rows.first().toObject();
        QCOMPARE(first.value("territory").toString(), QString());
        // Nobody of 85 and over died.
        QVERIFY(first.value("e0").isNull());
        QCOMPARE(first.value("withheld").toString(),
                 QStringLiteral("нет умерших в последней группе 85+"));
        const QJsonArray table = first.value("table").toArray();
        QCOMPARE(table.size(), 19);
        QCOMPARE(table.last().toObject().value("age").toString(), QStringLiteral("85+"));
        QCOMPARE(table.first().toObject().value("lx").toDouble(), 100000.0);
        QVERIFY(!runJson(QStringList{"life"} + period())
                     .value("rows")
                     .toArray()
                     .first()
                     .toObject()
                     .contains("table"));
    }

    // What is refused, with what to do; a refused file changes nothing.
    void refusals() {
        QByteArray err;
        importFile(populationFile(2024, QStringLiteral("м")), 2, &err);
        const QString message = QString::fromLocal8Bit(err);
        QVERIFY2(message.contains(QStringLiteral("строка 4, поле «пол»: «м»")),
                 qPrintable(message));
        QByteArray out;
        QCOMPARE(run({"population", "list", "--db", m_db}, out, err), 0);
        // The same five lines as in listsWhatIsLoaded(), the heading included.
        QCOMPARE(QString::fromUtf8(out).count(QLatin1Char('\n')), 5);

        // December 2024 has a population and January 2025 has none. The whole run is refused and
        // the message names the year that is lacking.
        QCOMPARE(
            run({"rates", "--db", m_db, "--from", "01.12.2024", "--to", "31.01.2025"}, out, err),
            2);
        QVERIFY2(QString::fromLocal8Bit(err).contains(QStringLiteral("за 2025 год")),
                 err.constData());
        // The population is given by territory, year, sex and age, so there is no denominator for
        // a single institution.
        QCOMPARE(run(QStringList{"rates", "--institution", "00001"} + period(), out, err), 2);
        QCOMPARE(run(QStringList{"rates", "--standard", "us2000"} + period(), out, err), 2);
        QVERIFY(err.contains("--standard is esp1976, esp2013 or who"));
        QCOMPARE(run(QStringList{"rates", "--level", "0.9"} + period(), out, err), 2);
        // Both commands check the period alike, and the message begins with the name of the one
        // that was run.
        for (const char* command : {"rates", "life"}) {
            QCOMPARE(run({command, "--db", m_db, "--from", "02.01.2024", "--to", "01.01.2024"}, out,
                         err),
                     2);
            QVERIFY2(QString::fromLocal8Bit(err).contains(
                         QStringLiteral("%1: Ошибка периода дат! (--to 01.01.2024 is before "
                                        "--from 02.01.2024)")
                             .arg(QLatin1String(command))),
                     err.constData());
        }
    }

    // The report through the engine's filters, with the template shipped beside the program.
    void reportFiles() {
        const QString csv = m_dir.filePath(QStringLiteral("rates.csv"));
        const QString pdf = m_dir.filePath(QStringLiteral("rates.pdf"));
        QByteArray out, err;
        // One run writes both files, as --save may be repeated, and the JSON goes to a file of its
        // own.
        QCOMPARE(run(QStringList{"rates", "--save", csv, "--save", pdf, "--template",
                                 QStringLiteral(ZELOR_BIN_DIR "/rates.frf"), "--json",
                                 m_dir.filePath("rates.json")} +
                         period(),
                     out, err),
                 0);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("Показатели смертности")));
        // The sheet's columns follow the page's: empty cells between the printed ones.
        const QRegularExpression row(QStringLiteral("^Город А;+оба пола;+15;+1;+"),
                                     QRegularExpression::MultilineOption);
        QVERIFY2(text.contains(row), qPrintable(text.left(3000)));
        QVERIFY(text.contains(QStringLiteral("гамма-метод Фая и Фойера")));
        QVERIFY(QFileInfo(pdf).size() > 1000);
    }

    // The chart of the standardised rates by territory: the plotted numbers in the report's
    // delimited text, the chart alone in a picture and a PDF that a reader opens.
    void chart() {
        // The JSON of the same period supplies the expected numbers, so this test compares two
        // outputs and leaves the values themselves to rates().
        const QJsonObject json = runJson(QStringList{"rates"} + period());
        const QJsonObject town =
            rowOf(json, "3240100000", "both", "all").value("standardised").toObject();
        const double whole = rowOf(json, QString(), "both", "all")
                                 .value("standardised")
                                 .toObject()
                                 .value("rate")
                                 .toDouble();
        const QString csv = m_dir.filePath(QStringLiteral("chart.csv"));
        const QString pdf = m_dir.filePath(QStringLiteral("chart.pdf"));
        const QString png = m_dir.filePath(QStringLiteral("chart.png"));
        QByteArray out, err;
        QCOMPARE(run(QStringList{"rates", "--save", csv, "--chart", pdf, "--chart", png,
                                 "--template", QStringLiteral(ZELOR_BIN_DIR "/rates.frf")} +
                         period(),
                     out, err),
                 0);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // Район Б's five deaths have no standardised rate: only Город А is plotted, its
        // rate and interval as the JSON has them (to the chart's 0.001).
        const auto plain = [](double v) {
            QString t = QString::number(v, 'f', 3);
            while (t.endsWith(QLatin1Char('0')))
                t.chop(1);
            if (t.endsWith(QLatin1Char('.')))
                t.chop(1);
            return t.replace(QLatin1Char('.'), QLatin1Char(','));
        };
        // The heading and the one row must stand directly together. The count of territories
        // checked next shows that no second one was plotted.
        const QString plotted =
            QStringLiteral("name;rate;lower;upper\r\nГород А;%1;%2;%3\r\n")
                .arg(plain(town.value("rate").toDouble()), plain(town.value("lower").toDouble()),
                     plain(town.value("upper").toDouble()));
        QVERIFY2(text.contains(plotted), qPrintable(text.right(600)));
        QVERIFY2(text.contains(QStringLiteral("территорий: 1.")), qPrintable(text.right(600)));
        const QString shown = zelor::test::pdfText(pdf);
        // The line for the whole sample is labelled with its rate to one decimal, coarser than the
        // plotted numbers.
        const QString level =
            QStringLiteral("вся выборка, ") +
            QString::number(whole, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
        for (const QString& expected :
             {QStringLiteral("Стандартизованный показатель по территориям"),
              QStringLiteral("Город А"), level})
            QVERIFY2(shown.contains(expected), qPrintable(shown));
        QVERIFY(!shown.contains(QStringLiteral("Район Б")));
        QVERIFY(QFileInfo(png).size() > 1000);
        // The format is chosen by the file's extension, and one that is not supported ends the run
        // with code 2.
        QCOMPARE(run(QStringList{"rates", "--chart", "r.jpg"} + period(), out, err), 2);
        QVERIFY(err.contains("--chart writes .pdf, .png or .svg"));
    }
};

QTEST_GUILESS_MAIN(TestReportRatesCli)
#include "tst_rates_cli.moc"
