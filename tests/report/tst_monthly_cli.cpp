#include "Fixture.h"
#include "tests/support/CliRun.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

constexpr qint64 kA = 3240100000, kB = 3240200000;

const char kReference[] = R"(
insert into "ОКАТО" values (3240100000, 'Город А'), (3240200000, 'Район Б');
)";

// January deaths of Город А, 2021 to 2026, on the 10th (certificate on the 11th).
const int kJanuary[] = {10, 12, 15, 15, 19, 30};

Rec death(int n, const QDate& died, qint64 territory, int v2 = 1, bool certificate = true) {
    Rec r;
    r.f1 = QStringLiteral("Фамилия%1").arg(n);
    r.f2 = QStringLiteral("Имя");
    r.r1 = QStringLiteral("1950-01-01");
    r.r2 = died.toString(Qt::ISODate);
    r.d1 = certificate ? died.addDays(1).toString(Qt::ISODate) : QString();
    r.v2 = v2;
    r.u1 = QStringLiteral("00123");
    r.u2 = territory;
    r.b = {QStringLiteral("I21.0")};
    r.y = {1};
    r.n1 = QString::number(n);
    return r;
}

QList<Rec> records() {
    QList<Rec> r;
    int n = 0;
    for (int y = 0; y < 6; ++y)
        for (int i = 0; i < kJanuary[y]; ++i)
            r << death(++n, QDate(2021 + y, 1, 10), kA);
    // March 2026 only: a month whose earlier years have no deaths, yet have data.
    for (int i = 0; i < 4; ++i)
        r << death(++n, QDate(2026, 3, 3), kA);
    // Counted by the workbook report's date: a replacement certificate by its death (in
    // January), one without an issue date too; a repeated person is not counted.
    r << death(++n, QDate(2026, 1, 31), kA, 3);
    r << death(++n, QDate(2026, 1, 20), kA, 1, false);
    Rec again = death(++n, QDate(2026, 1, 10), kA);
    again.f1 = r.back().f1;
    again.r1 = r.back().r1;
    again.d1 = QDate(2026, 1, 21).toString(Qt::ISODate);
    r << again;
    // Another territory: only when the whole region is asked for.
    for (int i = 0; i < 7; ++i)
        r << death(++n, QDate(2026, 1, 15), kB);
    return r;
}

// The line through the points by least squares, carried to x, and its 95 % prediction
// interval with 3 degrees of freedom, from the sums: an implementation of its own.
struct Fit {
    double value, lower, upper;
};
Fit fitByHand(const QList<double>& ys, double x) {
    const double n = double(ys.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < ys.size(); ++i) {
        const double xi = 2021 + i;
        sx += xi;
        sy += ys[i];
        sxx += xi * xi;
        sxy += xi * ys[i];
    }
    const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double a = (sy - b * sx) / n;
    double sse = 0;
    for (int i = 0; i < ys.size(); ++i) {
        const double e = ys[i] - (a + b * (2021 + i));
        sse += e * e;
    }
    const double mean = sx / n;
    const double se = std::sqrt(sse / (n - 2)) *
                      std::sqrt(1 + 1 / n + (x - mean) * (x - mean) / (sxx - sx * sx / n));
    const double value = a + b * x;
    return {value, value - 3.182446305 * se, value + 3.182446305 * se};
}

} // namespace

class TestReportMonthlyCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    zelor::test::CliRun run(const QStringList& args) {
        return zelor::test::runCli(QStringList{"monthly", "--db", m_db} + args, m_dir.path());
    }
    QJsonObject json(const QStringList& args) {
        return zelor::test::printedObject(run(args + QStringList{"--json", "-"}));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("zelor.sqlite"));
        writeFixture(m_db, records(), kReference);
    }

    void monthsAgainstTheirTrend() {
        const QJsonObject got =
            json({"--from", "01.01.2026", "--to", "31.12.2026", "--territory", "Город А"});
        QCOMPARE(got.value("period").toString(),
                 QStringLiteral("Период с 01.01.2026 по 31.12.2026 по территории Город А"));
        QCOMPARE(got.value("unit").toString(), QStringLiteral("month"));
        const QJsonArray months = got.value("months").toArray();
        QCOMPARE(months.size(), 12);
        const QJsonObject jan = months[0].toObject();
        QCOMPARE(jan.keys(), (QStringList{"excess", "expected", "first", "last", "lower", "month",
                                          "observed", "p_score", "upper", "years"}));
        QCOMPARE(jan.value("month").toString(), QStringLiteral("2026-01"));
        // 30 on the 10th, the replacement certificate and the one without a date; not the
        // repeated person.
        QCOMPARE(jan.value("observed").toInt(), 32);
        const Fit fit = fitByHand({10, 12, 15, 15, 19}, 2026);
        QCOMPARE(jan.value("years").toInt(), 5);
        QVERIFY(std::abs(jan.value("expected").toDouble() - fit.value) < 0.051);
        QVERIFY(std::abs(jan.value("lower").toDouble() - fit.lower) < 0.051);
        QVERIFY(std::abs(jan.value("upper").toDouble() - fit.upper) < 0.051);
        QVERIFY(std::abs(jan.value("excess").toDouble() - (32 - fit.value)) < 0.051);
        QVERIFY(std::abs(jan.value("p_score").toDouble() - (32 - fit.value) / fit.value) < 0.00051);
        // March: none in the years before, which have data: expected 0, no P-score.
        const QJsonObject mar = months[2].toObject();
        QCOMPARE(mar.value("observed").toInt(), 4);
        QCOMPARE(mar.value("expected").toDouble(), 0.0);
        QVERIFY(mar.value("p_score").isNull());
        // The period: the sums; the band needs every month's.
        const QJsonObject total = got.value("total").toObject();
        QCOMPARE(total.value("observed").toInt(), 36);
        QVERIFY(std::abs(total.value("expected").toDouble() - fit.value) < 0.051);
        QVERIFY(!total.contains("month"));
    }

    void region() {
        // The whole region adds the other territory's seven January deaths.
        const QJsonObject got = json({"--from", "01.01.2026", "--to", "31.12.2026"});
        QCOMPARE(got.value("months").toArray()[0].toObject().value("observed").toInt(), 39);
    }

    void weeksAndMissingHistory() {
        // A month is under a year: ISO weeks, the first and the last cut at the period.
        const QJsonObject got =
            json({"--from", "01.01.2026", "--to", "31.01.2026", "--territory", "Город А"});
        QCOMPARE(got.value("unit").toString(), QStringLiteral("week"));
        const QJsonArray weeks = got.value("months").toArray();
        QCOMPARE(weeks.first().toObject().value("month").toString(), QStringLiteral("2026-W01"));
        QCOMPARE(weeks.first().toObject().value("first").toString(), QStringLiteral("01.01.2026"));
        QCOMPARE(weeks.last().toObject().value("month").toString(), QStringLiteral("2026-W05"));
        QCOMPARE(weeks.last().toObject().value("last").toString(), QStringLiteral("31.01.2026"));
        int observed = 0;
        for (const QJsonValue& w : weeks)
            observed += w.toObject().value("observed").toInt();
        QCOMPARE(observed, 32);
        // The data begin with the certificates of 11 January 2021, a Monday: week 1 of 2021
        // lies before them and is no history; week 2 on is.
        QCOMPARE(weeks[0].toObject().value("years").toInt(), 4);
        QVERIFY(weeks[0].toObject().value("lower").isNull());
        for (qsizetype i = 1; i < weeks.size(); ++i)
            QCOMPARE(weeks[i].toObject().value("years").toInt(), 5);

        // Before the data: no expected count, no band, no excess.
        const QJsonObject early = json({"--from", "01.01.2021", "--to", "31.12.2021"});
        const QJsonObject first = early.value("months").toArray()[0].toObject();
        QCOMPARE(first.value("years").toInt(), 0);
        for (const char* key : {"expected", "lower", "upper", "excess", "p_score"})
            QVERIFY2(first.value(QLatin1String(key)).isNull(), key);
    }

    void reportAndChart() {
        QFile::remove(m_dir.filePath(QStringLiteral("monthly.frf")));
        QVERIFY(QFile::copy(QStringLiteral(ZELOR_BIN_DIR "/monthly.frf"),
                            m_dir.filePath(QStringLiteral("monthly.frf"))));
        const zelor::test::CliRun r =
            run({"--from", "01.01.2025", "--to", "31.12.2026", "--save", "m.pdf", "--save", "m.csv",
                 "--chart", "m.svg", "--chart", "m.png", "--json", "m.json"});
        QVERIFY2(r.ok(), r.err.constData());
        const QString text = zelor::test::pdfText(m_dir.filePath("m.pdf"));
        for (const char* expected :
             {"Смертность по месяцам: умерло и ожидалось", "95 % интервал прогноза", "янв 2026",
              "Без интервала прогноза — месяцы, у которых в базе меньше пяти прежних лет",
              "За период"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
        QFile csv(m_dir.filePath(QStringLiteral("m.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(csv.readAll());
        QVERIFY2(lines.contains(QStringLiteral("label;observed\r\nянв 2025;19\r\n")),
                 qPrintable(lines));
        QCOMPARE(QImage(m_dir.filePath(QStringLiteral("m.png"))).size(), QSize(277 * 8, 150 * 8));
        QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("m.svg"))).size() > 1000);
    }

    void errors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("chart picture")
            << QStringList{"--from", "01.01.2026", "--to", "31.12.2026", "--chart", "m.gif"}
            << "--chart writes .pdf, .png or .svg, not «m.gif»";
        QTest::newRow("reversed") << QStringList{"--from", "01.02.2026", "--to", "01.01.2026"}
                                  << "monthly: Ошибка периода дат! (--to 01.01.2026 is before "
                                     "--from 01.02.2026)";
        QTest::newRow("no template")
            << QStringList{"--from",     "01.01.2026", "--to",   "31.12.2026",
                           "--template", "none.frf",   "--save", "x.pdf"}
            << "Нет шаблона отчета none.frf";
    }
    void errors() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const zelor::test::CliRun r = run(args);
        QCOMPARE(r.exit, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    }
};

QTEST_MAIN(TestReportMonthlyCli)
#include "tst_monthly_cli.moc"
