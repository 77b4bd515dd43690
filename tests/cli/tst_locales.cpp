#include "platform/dbase/HandOverTables.h"
#include "platform/spreadsheet/ZipPackage.h"
#include "tests/support/CliRun.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

using namespace zelor;
using namespace zelor::test;

// Numbers in files never follow the locale: every file zelor-cli writes comes out the same,
// byte for byte, under ru_RU.UTF-8 and under C.UTF-8. The texts meant to follow the locale
// are the desktop's dates, and zelor-cli writes none of them.

namespace {

const char* const kLocales[] = {"ru_RU.UTF-8", "C.UTF-8"};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A workbook's parts by name; the package's times of writing left out.
QMap<QString, QByteArray> workbookParts(const QString& path) {
    QMap<QString, QByteArray> parts;
    const ZipPackage package(fileBytes(path), path);
    for (const QString& entry : package.entries())
        parts.insert(entry, package.read(entry));
    static const QRegularExpression times(QStringLiteral("<dcterms:(created|modified)[^<]*<"));
    if (parts.contains(QStringLiteral("docProps/core.xml")))
        parts[QStringLiteral("docProps/core.xml")] =
            QString::fromUtf8(parts[QStringLiteral("docProps/core.xml")])
                .replace(times, QStringLiteral("<dcterms:\\1><"))
                .toUtf8();
    return parts;
}

// Where two texts part, with a little before it.
QString firstDifference(const QByteArray& a, const QByteArray& b) {
    qsizetype at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const qsizetype from = std::max<qsizetype>(0, at - 60);
    return QStringLiteral("at byte %1: «%2» against «%3»")
        .arg(at)
        .arg(QString::fromUtf8(a.mid(from, at - from + 60)),
             QString::fromUtf8(b.mid(from, at - from + 60)));
}

} // namespace

class TestCliLocales : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString dirOf(const char* locale) const { return m_dir.filePath(QLatin1String(locale)); }

    // Runs in the locale's folder (or its subfolder `in`); with `stdoutTo`, what the command
    // prints goes to that file there.
    void runIn(const char* locale, const QStringList& args, const QString& in = {},
               const QString& stdoutTo = {}) {
        QProcessEnvironment env = cliEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QLatin1String(locale));
        env.insert(QStringLiteral("LANG"), QLatin1String(locale));
        const QString dir = in.isEmpty() ? dirOf(locale) : QDir(dirOf(locale)).filePath(in);
        const CliRun r = runCli(args, dir, env);
        QVERIFY2(r.ok(), (QByteArray(locale) + ": " + r.err).constData());
        if (!stdoutTo.isEmpty()) {
            QFile out(QDir(dir).filePath(stdoutTo));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(r.out);
        }
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        for (const char* locale : kLocales) {
            QDir dir(dirOf(locale));
            QVERIFY(dir.mkpath(QStringLiteral(".")));
            const QString db = dir.filePath(QStringLiteral("zelor.sqlite"));
            QVERIFY(QFile::copy(QStringLiteral(ZELOR_TEST_DATA "/sample.sqlite"), db));
            QVERIFY(QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner));
            for (const char* name : {"otch.frf", "quality.frf"})
                QVERIFY(QFile::copy(QStringLiteral(ZELOR_BIN_DIR "/") + QLatin1String(name),
                                    dir.filePath(QLatin1String(name))));
            dbase::createEmptyHandOverTables(dir.filePath(QStringLiteral("plot_d")),
                                             QDate(2024, 1, 1));
            const QStringList period{"--db",       "zelor.sqlite", "--from",
                                     "01.01.2022", "--to",         "31.12.2022"};
            runIn(locale, QStringList{"report"} + period +
                              QStringList{"--json", "r.json", "--save", "r.xlsx", "--save", "r.pdf",
                                          "--save", "r.csv", "--save", "r.rtf"});
            runIn(locale, QStringList{"report"} + period +
                              QStringList{"--variant", "workbook", "--workbook", "w.xlsx"});
            runIn(locale, QStringList{"quality"} + period +
                              QStringList{"--json", "q.json", "--save", "q.xlsx", "--save", "q.pdf",
                                          "--save", "q.csv", "--records", "rec.xlsx", "--records",
                                          "rec.csv", "--funnel", "f.svg", "--funnel", "f.png"});
            runIn(locale,
                  {"export", "--db", "zelor.sqlite", "--plot-d", "plot_d", "--json", "e.json"});

            // The rates, the life table and the monthly report need a population and years
            // before the period: a small demo (the same seed gives the same workspace).
            runIn(locale, {"demo", "--out", "demo", "--records", "3000"});
            const QStringList year{"--db",       "zelor.sqlite", "--from",
                                   "01.01.2026", "--to",         "31.12.2026"};
            runIn(locale,
                  QStringList{"rates"} + year +
                      QStringList{"--json", "ra.json", "--save", "ra.csv", "--save", "ra.xlsx"},
                  QStringLiteral("demo"));
            runIn(locale, QStringList{"life"} + year + QStringList{"--json", "li.json", "--table"},
                  QStringLiteral("demo"));
            runIn(locale,
                  QStringList{"monthly"} + year +
                      QStringList{"--json", "m.json", "--save", "m.csv", "--chart", "m.svg"},
                  QStringLiteral("demo"));
            runIn(locale, {"population", "list", "--db", "zelor.sqlite"}, QStringLiteral("demo"),
                  QStringLiteral("population.txt"));
        }
    }

    // In the process itself: the C library's numbers are C's, QLocale's the environment's.
    void numbersInTheProcess() {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 8.5);
        QCOMPARE(QByteArray(text), QByteArray("8.5"));
        QCOMPARE(std::strtod("0.25", nullptr), 0.25);
        if (qgetenv("LC_ALL").startsWith("ru_RU"))
            QCOMPARE(QLocale().toString(8.5), QStringLiteral("8,5"));
    }

    void sameFiles_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"r.json",
                                 "r.xlsx",
                                 "r.pdf",
                                 "r.csv",
                                 "r.rtf",
                                 "w.xlsx",
                                 "q.json",
                                 "q.xlsx",
                                 "q.pdf",
                                 "q.csv",
                                 "rec.xlsx",
                                 "rec.csv",
                                 "f.svg",
                                 "f.png",
                                 "e.json",
                                 "plot_d/smert.dbf",
                                 "plot_d/smert1.DBF",
                                 "demo/ra.json",
                                 "demo/ra.csv",
                                 "demo/ra.xlsx",
                                 "demo/li.json",
                                 "demo/m.json",
                                 "demo/m.csv",
                                 "demo/m.svg",
                                 "demo/population.txt"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void sameFiles() {
        QFETCH(QString, name);
        const QString ru = QDir(dirOf(kLocales[0])).filePath(name);
        const QString c = QDir(dirOf(kLocales[1])).filePath(name);
        QVERIFY2(QFileInfo(ru).size() > 0, qPrintable(ru));
        if (name.endsWith(QLatin1String(".xlsx"))) {
            const QMap<QString, QByteArray> a = workbookParts(ru), b = workbookParts(c);
            QCOMPARE(a.keys(), b.keys());
            for (auto it = a.cbegin(); it != a.cend(); ++it)
                QVERIFY2(it.value() == b.value(it.key()),
                         qPrintable(name + QLatin1Char('/') + it.key() + QStringLiteral(" ") +
                                    firstDifference(it.value(), b.value(it.key()))));
        } else if (name.endsWith(QLatin1String(".pdf"))) {
            // By its text laid out: the file itself carries its time of writing.
            const QString a = pdfText(ru, true);
            QVERIFY(a.size() > 100);
            QCOMPARE(a, pdfText(c, true));
        } else {
            QCOMPARE(fileBytes(ru), fileBytes(c));
        }
    }
};

QTEST_GUILESS_MAIN(TestCliLocales)
#include "tst_locales.moc"
