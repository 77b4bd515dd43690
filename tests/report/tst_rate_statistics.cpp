// The rate statistics against the figures their authors and the public health agencies
// publish, and against computations of our own on small fixtures.
#include "report/LifeTable.h"
#include "report/RateStatistics.h"

#include <QTest>
#include <cmath>
#include <vector>

using namespace zelor;

namespace {

// A published figure, as printed: ours equals it to the last digit it prints (within half
// a unit of that digit).
bool asPublished(double ours, const char* published) {
    const QByteArray text(published);
    const qsizetype point = text.indexOf('.');
    const int decimals = point < 0 ? 0 : int(text.size() - point - 1);
    return std::abs(ours - text.toDouble()) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9);
}

#define COMPARE_PUBLISHED(ours, published)                                                         \
    QVERIFY2(asPublished(ours, published),                                                         \
             qPrintable(QStringLiteral("%1 against %2").arg(ours, 0, 'f', 10).arg(published)))

std::vector<Stratum> strata(const std::vector<double>& deaths, const std::vector<double>& people,
                            const std::vector<double>& weights) {
    std::vector<Stratum> s;
    for (size_t i = 0; i < deaths.size(); ++i)
        s.push_back({deaths[i], people[i], weights[i]});
    return s;
}

// Down syndrome among births of birth order 5 and above, Michigan 1950-1964, by the
// mother's age, with all births as the standard: Fay MP, Feuer EJ (1997) Confidence
// intervals for directly standardized rates: a method based on the gamma distribution.
// Stat Med 16:791-801, table II; the interval as the dsrTest vignette prints it (Nelson M,
// "dsrTest - examples", 2022): 75.52901 per 100,000, 95 % interval 67.70212 to 188.30017.
std::vector<Stratum> birthOrderFive() {
    return strata({0, 8, 63, 112, 262, 295}, {327, 30666, 123419, 149919, 104088, 34392},
                  {319933, 931318, 786511, 488235, 237863, 61313});
}

// The abridged life table of the public health agencies' test data (PHEindicatormethods,
// tests/testthat/testLifeExpectancy.R, df1 and answer1): bands 0, 1-4, ..., 85-89, 90+.
const int kAges[] = {0, 1, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90};
const double kPops[] = {7060,  35059, 46974, 48489, 43219, 38561, 46009, 57208, 61435, 55601,
                        50209, 56416, 46411, 39820, 37978, 37039, 33288, 23306, 11936, 11936};
const double kDeaths[] = {17,  9,   4,   8,   20,  15,  24,   33,   50,   71,
                          100, 163, 263, 304, 536, 872, 1390, 1605, 1936, 1937};
const char* const kValue[] = {"80.16960813", "79.36245674", "75.44193645", "70.47299936",
                              "65.52909542", "60.67510088", "55.78835987", "50.92752727",
                              "46.06740425", "41.24505636", "36.49322717", "31.83343842",
                              "27.26027992", "22.9719144",  "18.76856852", "14.95858336",
                              "11.51684445", "8.618849241", "6.163942934", "6.16210635"};
const char* const kLower[] = {"79.88268548", "79.0898816",  "75.17407307", "70.20675732",
                              "65.26548673", "60.41876577", "55.53801579", "50.68279939",
                              "45.82666794", "41.00842831", "36.26223216", "31.60996318",
                              "27.04337271", "22.76653134", "18.57570352", "14.77985004",
                              "11.34831778", "8.451134045", "5.978358351", "5.887683386"};
const char* const kUpper[] = {"80.45653078", "79.63503188", "75.70979983", "70.7392414",
                              "65.79270412", "60.931436",   "56.03870395", "51.17225516",
                              "46.30814055", "41.48168441", "36.72422219", "32.05691365",
                              "27.47718713", "23.17729746", "18.96143352", "15.13731667",
                              "11.68537112", "8.786564437", "6.349527517", "6.436529314"};

std::vector<LifeTableBand> referenceBands() {
    std::vector<LifeTableBand> bands;
    for (size_t i = 0; i < std::size(kAges); ++i) {
        const int width = i + 1 < std::size(kAges) ? kAges[i + 1] - kAges[i] : 0;
        bands.push_back({kAges[i], width, kPops[i], kDeaths[i]});
    }
    return bands;
}

} // namespace

class TestReportRateStatistics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void gammaIntervalAsPublished() {
        const auto s = birthOrderFive();
        const RateInterval r = standardisedGamma(s, 0.95);
        COMPARE_PUBLISHED(r.rate, "75.52901");
        COMPARE_PUBLISHED(r.lower, "67.70212");
        COMPARE_PUBLISHED(r.upper, "188.30017");
    }

    // Dobson's interval as the public health agencies print it: the worked example of
    // PHEindicatormethods' DSR vignette (vignettes/DSR-vignette, "zero deaths for a specific
    // age band"), 19 bands of ESP 2013, three of them without deaths, at 95 %:
    // 8283.016 [6570.819; 10289.65] per 100,000.
    void dobsonAsPublished() {
        const auto s =
            strata({1, 1, 0, 0, 0, 1, 1, 3, 3, 3, 3, 10, 10, 10, 10, 8, 8, 8, 8},
                   {30, 35, 35, 35, 40, 40, 45, 50, 50, 50, 60, 60, 70, 75, 70, 60, 20, 20, 15},
                   {5000, 5500, 5500, 5500, 6000, 6000, 6500, 7000, 7000, 7000, 7000, 6500, 6000,
                    5500, 5000, 4000, 2500, 1500, 1000});
        const RateInterval r = standardisedDobson(s, 0.95);
        COMPARE_PUBLISHED(r.rate, "8283.016");
        COMPARE_PUBLISHED(r.lower, "6570.819");
        COMPARE_PUBLISHED(r.upper, "10289.65");
    }

    // The exact Poisson limits of Garwood (1936) as tables of them print them, to 4 decimals.
    void garwoodAsPublished_data() {
        QTest::addColumn<double>("count");
        QTest::addColumn<QByteArray>("lower");
        QTest::addColumn<QByteArray>("upper");
        QTest::newRow("0") << 0.0 << QByteArray("0.0000") << QByteArray("3.6889");
        QTest::newRow("1") << 1.0 << QByteArray("0.0253") << QByteArray("5.5716");
        QTest::newRow("2") << 2.0 << QByteArray("0.2422") << QByteArray("7.2247");
        QTest::newRow("5") << 5.0 << QByteArray("1.6235") << QByteArray("11.6683");
        QTest::newRow("10") << 10.0 << QByteArray("4.7954") << QByteArray("18.3904");
        QTest::newRow("20") << 20.0 << QByteArray("12.2165") << QByteArray("30.8884");
    }
    void garwoodAsPublished() {
        QFETCH(double, count);
        QFETCH(QByteArray, lower);
        QFETCH(QByteArray, upper);
        const CountLimits limits = garwoodLimits(count, 0.95);
        COMPARE_PUBLISHED(limits.lower, lower.constData());
        COMPARE_PUBLISHED(limits.upper, upper.constData());
        // One stratum: the gamma interval is Garwood's, per 100,000 of its person-years.
        const std::vector<Stratum> one{{count, 1e5, 1}};
        const RateInterval r = standardisedGamma(one, 0.95);
        QCOMPARE(r.lower, limits.lower);
        QVERIFY(std::abs(r.upper - limits.upper) < 1e-9);
        const RateInterval crude = crudeRate(count, 1e5, 0.95);
        QCOMPARE(crude.upper, limits.upper);
    }

    // Byar's limits and Dobson's interval on the data of the gamma method's paper, against a
    // computation of our own (Python's statistics.NormalDist for z, the formulas of Breslow
    // and Day 1987 and Dobson et al. 1991 written out).
    void dobsonAgainstOwnComputation_data() {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("byarLower65");
        QTest::addColumn<double>("byarUpper65");
        QTest::newRow("95 %") << 0.95 << 67.63274312268956 << 83.86710870854243
                              << 50.163187710459454 << 82.84913854593984;
        QTest::newRow("99.8 %") << 0.998 << 63.280040874650915 << 88.79668977318875
                                << 42.8802614714802 << 94.000290844318;
    }
    void dobsonAgainstOwnComputation() {
        QFETCH(double, level);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(double, byarLower65);
        QFETCH(double, byarUpper65);
        const auto s = birthOrderFive();
        const RateInterval r = standardisedDobson(s, level);
        QVERIFY(std::abs(r.rate - 75.52900744525678) < 1e-9);
        QVERIFY(std::abs(r.lower - lower) < 1e-9);
        QVERIFY(std::abs(r.upper - upper) < 1e-9);
        const CountLimits b = byarLimits(65, level);
        QVERIFY(std::abs(b.lower - byarLower65) < 1e-9);
        QVERIFY(std::abs(b.upper - byarUpper65) < 1e-9);
        // A count of 1 at 99.8 % has no limit below 0.
        QCOMPARE(byarLimits(1, 0.998).lower, 0.0);
    }

    // Strata without person-years are left out; with an equal rate in every stratum the
    // standardised rate is that rate whatever the weights.
    void standardisedRateOfEqualRates() {
        const std::vector<Stratum> s{
            {2, 1000, 1600}, {30, 15000, 6400}, {0, 0, 7000}, {50, 25000, 1000}};
        QVERIFY(std::abs(standardisedRate(s) - 200) < 1e-9);
        const RateInterval g = standardisedGamma(s, 0.95);
        QVERIFY(g.lower < 200 && g.upper > 200);
    }

    void lifeTableAsPublished() {
        const auto bands = referenceBands();
        const LifeExpectancy le = lifeExpectancy(bands);
        QVERIFY(le.withheld.isEmpty());
        QCOMPARE(le.table.size(), std::size(kAges));
        for (size_t i = 0; i < le.table.size(); ++i) {
            const LifeTableRow& r = le.table[i];
            COMPARE_PUBLISHED(r.e, kValue[i]);
            COMPARE_PUBLISHED(r.e - 1.96 * r.se, kLower[i]);
            COMPARE_PUBLISHED(r.e + 1.96 * r.se, kUpper[i]);
        }
        COMPARE_PUBLISHED(le.e0->rate, kValue[0]);
        COMPARE_PUBLISHED(le.e0->lower, kLower[0]);
        COMPARE_PUBLISHED(le.e0->upper, kUpper[0]);
        COMPARE_PUBLISHED(le.e65->rate, kValue[14]);
        COMPARE_PUBLISHED(le.e65->lower, kLower[14]);
        COMPARE_PUBLISHED(le.e65->upper, kUpper[14]);
    }
};

QTEST_APPLESS_MAIN(TestReportRateStatistics)
#include "tst_rate_statistics.moc"
