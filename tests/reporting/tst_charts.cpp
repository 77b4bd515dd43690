#include "ChartChecks.h"
#include "ChartSamples.h"

#include "platform/common/Error.h"
#include "platform/reporting/ChartFile.h"
#include "platform/reporting/ChartLayout.h"
#include "platform/reporting/ChartTicks.h"
#include "platform/reporting/CsvFilter.h"
#include "platform/reporting/PageRenderer.h"
#include "platform/reporting/PreparedReport.h"
#include "platform/reporting/ReportBuilder.h"
#include "platform/reporting/RtfFilter.h"
#include "platform/reporting/SaveFormat.h"
#include "platform/reporting/TextMetrics.h"
#include "tests/support/ZipEntry.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace zelor;
using namespace zelor::reporting;

namespace {

using zelor::test::zipEntry;

const QString kGoldenDir = QStringLiteral(ZELOR_TEST_DATA "/golden/charts");

QStringList labels(const AxisTicks& ticks) {
    QStringList out;
    for (double v : ticks.values)
        out.append(chartNumber(v, ticks.decimals));
    return out;
}

Chart sample(const QString& name) {
    if (name == QLatin1String("funnel"))
        return samples::FunnelSample().chart();
    if (name == QLatin1String("rates"))
        return samples::RatesSample().chart();
    return samples::MonthlySample().chart();
}

QString runTool(const QString& program, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return QStringLiteral("\x01") + program + QStringLiteral(" is not installed");
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("\x01") + program + QStringLiteral(" failed: ") +
               QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestReportingCharts : public QObject {
    Q_OBJECT

private slots:
    void ticks_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("tenths") << 0.1 << 0.3 << 5
                                << QStringList{"0,10", "0,15", "0,20", "0,25", "0,30"};
        QTest::newRow("thirds of tenths")
            << 0.0 << 0.3 << 4 << QStringList{"0,0", "0,1", "0,2", "0,3"};
        QTest::newRow("percent") << 0.0 << 37.2 << 6 << QStringList{"0", "10", "20", "30", "40"};
        QTest::newRow("two and a half")
            << 0.0 << 9.0 << 5 << QStringList{"0,0", "2,5", "5,0", "7,5", "10,0"};
        QTest::newRow("thousands")
            << 812.0 << 1687.0 << 8 << QStringList{"800", "1000", "1200", "1400", "1600", "1800"};
        QTest::newRow("large") << 0.0 << 123456.0 << 5
                               << QStringList{"0", "50\u00A0000", "100\u00A0000", "150\u00A0000"};
        QTest::newRow("negative") << -7.5 << 12.0 << 6
                                  << QStringList{"−10", "−5", "0", "5", "10", "15"};
        QTest::newRow("one value")
            << 42.0 << 42.0 << 6 << QStringList{"0", "10", "20", "30", "40", "50"};
        QTest::newRow("zero") << 0.0 << 0.0 << 3 << QStringList{"−1", "0", "1"};
        QTest::newRow("tiny") << 0.0001 << 0.0003 << 3 << QStringList{"0,0001", "0,0002", "0,0003"};
        QTest::newRow("two marks") << 3.0 << 97.0 << 2 << QStringList{"0", "100"};
    }
    void ticks() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, count);
        QFETCH(QStringList, expected);
        const AxisTicks t = niceTicks(min, max, count);
        QCOMPARE(labels(t), expected);
        QVERIFY(t.values.size() <= count);
        QVERIFY(t.low <= min && t.high >= max);
        // Every mark is the number nearest to the decimal it prints, not a neighbour of it.
        for (double v : t.values)
            QCOMPARE(QString::number(v, 'f', t.decimals).toDouble(), v);
    }

    void fixedEnds() {
        // A fixed end stays where the template put it; the marks lie within.
        const AxisTicks t = niceTicks(0, 73, 6, true, false);
        QCOMPARE(t.low, 0.0);
        QCOMPARE(labels(t), (QStringList{"0", "20", "40", "60", "80"}));
        const AxisTicks both = niceTicks(3, 97, 6, true, true);
        QCOMPARE(both.low, 3.0);
        QCOMPARE(both.high, 97.0);
        QCOMPARE(labels(both), (QStringList{"20", "40", "60", "80"}));
    }

    void numbers_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("binary tail") << 0.1 + 0.2 << 1 << "0,3";
        QTest::newRow("four digits stay") << 1234.0 << 0 << "1234";
        QTest::newRow("five digits apart") << 12500.0 << 0 << "12\u00A0500";
        QTest::newRow("million") << -1250000.5 << 1 << "−1\u00A0250\u00A0000,5";
        QTest::newRow("no minus zero") << -0.04 << 1 << "0,0";
        QTest::newRow("half away from zero") << 1.25 << 1 << "1,3";
    }
    void numbers() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(chartNumber(value, decimals), text);
    }

    void templateErrors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("no series") << "chart: Пусто\nend\n"
                                   << "строка 1: в диаграмме нет ни одного ряда данных";
        QTest::newRow("not closed") << "chart\npoints a x n y v\n"
                                    << "строка 1: блок не закрыт";
        QTest::newRow("fields missing") << "chart\nintervals a x n y v\nend\n"
                                        << "строка 2: для intervals нужны поля x, y, low и high";
        QTest::newRow("bad colour") << "chart\nline a x n y v colour red\nend\n"
                                    << "строка 2: «red» не цвет";
        QTest::newRow("bad zone") << "chart\nzone 20 10 #FFC7CE\npoints a x n y v\nend\n"
                                  << "строка 2: начало зоны должно быть меньше ее конца";
        QTest::newRow("bad axis") << "chart\nyaxis from 1e9\npoints a x n y v\nend\n"
                                  << "строка 2: «1e9» не число";
        QTest::newRow("unknown line") << "chart\ntext: a\nend\n"
                                      << "строка 2: «text» в диаграмме не допускается";
        QTest::newRow("bad option") << "chart wide\npoints a x n y v\nend\n"
                                    << "строка 1: неизвестный параметр диаграммы «wide»";
        QTest::newRow("in a table") << "table\ncolumns 10\nchart\nend\n"
                                    << "строка 3: «chart» здесь не допускается";
    }
    void templateErrors() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            parseTemplate(text, QStringLiteral("t.frf"));
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    void resolved() {
        // Categories in order of first appearance across the series, empty fields as gaps,
        // names and variables expanded, an unreliable value hollow.
        const MemoryDataLink a({"m", "v", "lo", "hi", "u"}, {{"янв", "10", "8", "12", ""},
                                                             {"фев", "", "", "", ""},
                                                             {"мар", "1 250,5", "7", "13", "1"}});
        const MemoryDataLink b({"m", "v"}, {{"апр", "4"}, {"янв", "−3"}});
        Variables v;
        v.set(QStringLiteral("level"), QStringLiteral("5,5"));
        v.set(QStringLiteral("what"), QStringLiteral("умерших"));
        const Chart chart = samples::fromTemplate(
            QStringLiteral("chart height 80: Число [what]\nxaxis categories: Месяц\n"
                           "intervals a x M y V low LO high HI hollow u: Ряд [what]\n"
                           "bars b x m y v\nlevel [level]: Уровень\nend\n"),
            {{QStringLiteral("a"), &a}, {QStringLiteral("b"), &b}}, v);
        QCOMPARE(chart.title, QStringLiteral("Число умерших"));
        QCOMPARE(chart.x.categories, (QStringList{"янв", "фев", "мар", "апр"}));
        QCOMPARE(chart.series.size(), 2);
        QCOMPARE(chart.series[0].name, QStringLiteral("Ряд умерших"));
        const QList<ChartPoint>& p = chart.series[0].points;
        QCOMPARE(p.size(), 3);
        QCOMPARE(p[0], (ChartPoint{0, 10, 8, 12, {}, false}));
        QVERIFY(!hasValue(p[1].y) && !hasValue(p[1].low));
        QCOMPARE(p[2], (ChartPoint{2, 1250.5, 7, 13, {}, true}));
        QCOMPARE(chart.series[1].points[0].x, 3.0);
        QCOMPARE(chart.series[1].points[1], (ChartPoint{0, -3, kNoValue, kNoValue, {}, false}));
        QCOMPARE(chart.levels.front().value, 5.5);
        QVERIFY(chart.series[0].colour != chart.series[1].colour);
    }

    void resolveErrors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a number") << "chart\npoints a x n y v\nend\n"
                                      << "строка 2: источник данных «a», строка 2, поле «v»: "
                                         "«много» не число";
        QTest::newRow("no field") << "chart\npoints a x n y w\nend\n"
                                  << "строка 2: в источнике данных «a» нет поля «w»";
        QTest::newRow("no link") << "chart\npoints b x n y v\nend\n"
                                 << "строка 2: нет источника данных «b»";
    }
    void resolveErrors() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        const MemoryDataLink a({"n", "v"}, {{"1", "2"}, {"2", "много"}});
        try {
            samples::fromTemplate(text, {{QStringLiteral("a"), &a}});
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    void pagesAndFile() {
        // A chart takes the line's width and its height; the prepared report's file keeps
        // it exactly; one taller than the rest of the page starts the next.
        const samples::MonthlySample data;
        const QString text = QStringLiteral("page A5 margins 10\ntext: До\nspace 100\n") +
                             QString::fromUtf8(samples::kMonthlyTemplate);
        const PreparedReport report =
            buildReport(parseTemplate(text, QStringLiteral("m.frf")), data.variables, data.links)
                .value();
        QCOMPARE(report.pages.size(), 2);
        const ReportItem& item = report.pages[1].items.front();
        QCOMPARE(item.kind, ReportItem::Kind::Chart);
        QCOMPARE(item.rect, QRectF(10, 10, 128, 100));
        QCOMPARE(*item.chart, data.chart());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("m.zrp"));
        savePreparedReport(report, path);
        QCOMPARE(loadPreparedReport(path), report);
        // A file with a chart is version 2, which a build without charts refuses instead of
        // showing the chart's title alone; one without a chart stays version 1.
        const auto versionOf = [](const QString& file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly)
                       ? QJsonDocument::fromJson(f.readAll()).object().value("version").toInt()
                       : -1;
        };
        QCOMPARE(versionOf(path), 2);
        PreparedReport plain = report;
        plain.pages.removeLast();
        savePreparedReport(plain, path);
        QCOMPARE(versionOf(path), 1);

        // An edited file's category point off the category list is dropped on reading.
        const Chart chart = data.chart();
        QVERIFY(chart.x.isCategory());
        QJsonObject json = chartToJson(chart);
        QJsonArray series = json.value("series").toArray();
        QJsonObject first = series.at(0).toObject();
        QJsonArray points = first.value("points").toArray();
        for (const QJsonValue& x : {QJsonValue(double(chart.x.categories.size())), QJsonValue(-1),
                                    QJsonValue(0.5), QJsonValue()})
            points.append(QJsonObject{{"x", x}, {"y", 1}});
        first.insert("points", points);
        series.replace(0, first);
        json.insert("series", series);
        QCOMPARE(chartFromJson(json), chart);
    }

    void golden_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSizeF>("size");
        for (const char* name : {"funnel", "rates", "monthly"}) {
            QTest::addRow("%s-large", name) << QString::fromLatin1(name) << QSizeF(180, 115);
            QTest::addRow("%s-small", name) << QString::fromLatin1(name) << QSizeF(110, 80);
        }
    }
    void golden() {
        QFETCH(QString, name);
        QFETCH(QSizeF, size);
        const QImage image = renderChart(sample(name), size, 4.0);
        const QString golden =
            kGoldenDir +
            QStringLiteral("/%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height());
        const QString failure = checks::compareWithGolden(image, golden);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void noOverlaps_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSizeF>("size");
        for (const QSizeF& size :
             {QSizeF(277, 150), QSizeF(180, 115), QSizeF(110, 80), QSizeF(90, 60)}) {
            const QString s = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            QTest::addRow("funnel %s", qPrintable(s)) << "funnel" << 0 << size;
            QTest::addRow("rates 28 %s", qPrintable(s)) << "rates" << 28 << size;
            QTest::addRow("rates 90 %s", qPrintable(s)) << "rates" << 90 << size;
            QTest::addRow("months 12 %s", qPrintable(s)) << "monthly" << 12 << size;
            QTest::addRow("months 72 %s", qPrintable(s)) << "monthly" << 72 << size;
        }
    }
    void noOverlaps() {
        QFETCH(QString, name);
        QFETCH(int, count);
        QFETCH(QSizeF, size);
        const Chart chart = name == QLatin1String("funnel") ? samples::FunnelSample().chart()
                            : name == QLatin1String("rates")
                                ? samples::RatesSample(count).chart()
                                : samples::MonthlySample(count).chart();
        const ChartLayout layout = layoutChart(
            chart, QRectF(0, 0, size.width() * kUnitsPerMm, size.height() * kUnitsPerMm));
        const QStringList found = checks::overlaps(layout);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        QVERIFY(layout.plot.width() > size.width() * kUnitsPerMm * 0.4);
        QVERIFY(layout.plot.height() > size.height() * kUnitsPerMm * 0.2);
    }

    void readers() {
        // The PDF and the SVG are drawn as text and lines that other programs read.
        QTemporaryDir dir;
        const Chart chart = samples::MonthlySample().chart();
        const QString pdf = dir.filePath(QStringLiteral("m.pdf"));
        const QString svg = dir.filePath(QStringLiteral("m.svg"));
        saveChart(chart, QSizeF(180, 115), pdf);
        saveChart(chart, QSizeF(180, 115), svg);
        const QString text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY2(!text.startsWith(QChar(1)), qPrintable(text));
        for (const char* expected :
             {"Смертность по месяцам", "Умерло", "Ожидаемое", "янв 2024", "Число умерших", "1400"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        const QString fonts = runTool(QStringLiteral("pdffonts"), {pdf});
        QVERIFY2(fonts.contains(QLatin1String("DejaVuSans")), qPrintable(fonts));
        const QString png = dir.filePath(QStringLiteral("m.png"));
        const QString converted =
            runTool(QStringLiteral("rsvg-convert"),
                    {QStringLiteral("-w"), QStringLiteral("720"), QStringLiteral("-b"),
                     QStringLiteral("white"), QStringLiteral("-o"), png, svg});
        QVERIFY2(!converted.startsWith(QChar(1)), qPrintable(converted));
        // Another program's drawing of the SVG is ours, but for its own smoothing.
        const QImage theirs = QImage(png).convertToFormat(QImage::Format_RGB32);
        const QImage ours = renderChart(chart, QSizeF(180, 115), 4.0);
        QCOMPARE(theirs.size(), ours.size());
        double difference = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                difference += std::abs(qGray(ours.pixel(x, y)) - qGray(theirs.pixel(x, y)));
        QVERIFY2(difference / (ours.width() * ours.height()) < 6,
                 qPrintable(QString::number(difference / (ours.width() * ours.height()))));
        QVERIFY_THROWS_EXCEPTION(Error, saveChart(chart, QSizeF(100, 60), dir.filePath("m.jpg")));
    }

    void flowingFormats() {
        // Delimited text and sheets carry the numbers a chart plots; the workbook also has
        // the spreadsheet's own chart, over the report's cells and over the numbers' sheet.
        const samples::MonthlySample data(6);
        const QString text = QStringLiteral("text: Перед диаграммой\n") +
                             QString::fromUtf8(samples::kMonthlyTemplate) +
                             QStringLiteral("text: После диаграммы\n");
        const PreparedReport report =
            buildReport(parseTemplate(text, QStringLiteral("m.frf")), data.variables, data.links)
                .value();
        const QString csv = QString::fromUtf8(CsvFilter().toBytes(report)).remove(QChar(0xFEFF));
        const QStringList lines = csv.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.value(0), QStringLiteral("Перед диаграммой"));
        QCOMPARE(lines.value(1), QStringLiteral("Смертность по месяцам"));
        QCOMPARE(lines.value(2), QStringLiteral("95 % интервал прогноза"));
        QCOMPARE(lines.value(3), QStringLiteral("label;lower;upper"));
        QCOMPARE(lines.value(4), QStringLiteral("янв 2024")); // no band: gaps left empty
        QCOMPARE(lines.value(7), QStringLiteral("апр 2024;1340;1660"));
        QVERIFY(lines.contains(QStringLiteral("label;observed")));
        QVERIFY(lines.contains(QStringLiteral("После диаграммы")));
        QTemporaryDir dir;
        const QString xlsx = dir.filePath(QStringLiteral("m.xlsx"));
        SaveFormats::instance().byExtension(QStringLiteral("xlsx"))->write(report, xlsx);
        const QString book = QString::fromUtf8(zipEntry(xlsx, "xl/workbook.xml"));
        QVERIFY2(book.contains(QStringLiteral("name=\"Диаграмма 1\"")), qPrintable(book));
        const QString chart = QString::fromUtf8(zipEntry(xlsx, "xl/charts/chart1.xml"));
        QVERIFY(chart.contains(QLatin1String("<c:lineChart>")));

        QVERIFY(chart.contains(QStringLiteral("'Диаграмма 1'!$B$3:$B$8")));
        QVERIFY(!zipEntry(xlsx, "xl/charts/chart2.xml").isEmpty());
        const QString drawing = QString::fromUtf8(zipEntry(xlsx, "xl/drawings/drawing1.xml"));
        QVERIFY(drawing.contains(QLatin1String("<xdr:from><xdr:col>0</xdr:col>")));
        const QString numbers = QString::fromUtf8(zipEntry(xlsx, "xl/worksheets/sheet2.xml"));
        QVERIFY2(numbers.contains(QLatin1String("<c r=\"B6\" s=\"0\"><v>1340</v></c>")) ||
                     numbers.contains(QLatin1String("<c r=\"B6\"><v>1340</v></c>")),
                 qPrintable(numbers.left(2000)));
        // A report of a chart alone has its chart too.
        const PreparedReport alone =
            buildReport(parseTemplate(QString::fromUtf8(samples::kMonthlyTemplate),
                                      QStringLiteral("a.frf")),
                        data.variables, data.links)
                .value();
        const QString aloneXlsx = dir.filePath(QStringLiteral("a.xlsx"));
        SaveFormats::instance().byExtension(QStringLiteral("xlsx"))->write(alone, aloneXlsx);
        QVERIFY(!zipEntry(aloneXlsx, "xl/charts/chart1.xml").isEmpty());
        // The picture in a word processor's document.
        const QByteArray rtf = RtfFilter().toBytes(report);
        QVERIFY(rtf.contains("{\\pict\\pngblip\\picw"));
    }

    void previewPaints() {
        // The page painter draws the chart where the page holds it, at any zoom.
        const samples::FunnelSample data;
        const PreparedReport report =
            buildReport(parseTemplate(QStringLiteral("page A5 landscape margins 10\n") +
                                          QString::fromUtf8(samples::kFunnelTemplate),
                                      QStringLiteral("f.frf")),
                        data.variables, data.links)
                .value();
        for (double zoom : {1.0, 3.0}) {
            QImage page(int(210 * zoom), int(148 * zoom), QImage::Format_RGB32);
            page.fill(Qt::white);
            QPainter painter(&page);
            paintPage(painter, report.pages.front(), zoom, true);
            painter.end();
            const QImage alone =
                renderChart(*report.pages.front().items.front().chart, QSizeF(190, 110), zoom);
            // The zone of the good band, green, lies under a good part of the plot.
            int green = 0;
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x) {
                    const QRgb c = page.pixel(x, y);
                    green += qGreen(c) > qRed(c) + 10 && qGreen(c) > qBlue(c) + 10;
                }
            QVERIFY2(green > page.width() * page.height() / 50, qPrintable(QString::number(green)));
            QVERIFY(!alone.isNull());
        }
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestReportingCharts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_charts.moc"
