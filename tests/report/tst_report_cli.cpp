#include "Fixture.h"

#include "tests/support/CliRun.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QTemporaryDir>
#include <QTest>

using Counts = QMap<QString, qint64>;
using Rows = QList<QStringList>;

namespace {

constexpr qint64 kA = 3240100000, kB = 3240200000, kC = 3240300000;

const char kReference[] = R"(
insert into "ОКАТО" values (3240100000, 'Город А'), (3240200000, 'Район Б'),
  (3240300000, 'Село В');
insert into "СправУчр" values (3240100000, '00123', 'Больница А'),
  (3240200000, '00124', 'Больница Б'), (3240300000, '00125', 'Больница В'),
  (3240300000, '05022', 'Больница Н'), (3240100000, '00124', 'Другое имя');
)";

Rec rec(const char* f1, const char* f2, const char* f3, int p1, const char* r1, const char* r2,
        const char* d1, const char* u1, qint64 u2, QStringList b, QList<int> y, int v2 = 1) {
    Rec r;
    r.f1 = QString::fromUtf8(f1);
    r.f2 = QString::fromUtf8(f2);
    r.f3 = QString::fromUtf8(f3);
    r.p1 = p1;
    r.r1 = QString::fromUtf8(r1);
    r.r2 = QString::fromUtf8(r2);
    r.d1 = QString::fromUtf8(d1);
    r.u1 = QString::fromUtf8(u1);
    r.u2 = u2;
    r.b = std::move(b);
    r.y = std::move(y);
    r.v2 = v2;
    return r;
}

// The office's test set for 2024. Ages in days / 365; the walk meets the names from the
// end of the alphabet to its start, "zz" last.
QList<Rec> records() {
    QList<Rec> r;
    // 40, I21: row 15, adult and working age.
    r << rec("Андреев", "Иван", "Петрович", 1, "1984-03-01", "2024-03-08", "2024-03-10", "00123",
             kA, {"I21.0"}, {1});
    // 80, J18 and I50 flagged: rows 16 and 15, adult.
    r << rec("Борисова", "Анна", "Сергеевна", 2, "1944-05-05", "2024-04-01", "2024-04-02", "00124",
             kB, {"J18.9", "", "I50.0"}, {1, 3});
    // 19 days, R99: rows 25 and 24, child and under one.
    r << rec("Васильев", "Олег", "", 1, "2024-01-01", "2024-01-20", "2024-02-01", "00123", kA,
             {"R99"}, {1});
    // A replacement certificate, 54, K94 unflagged: row 29, adult and working age.
    r << rec("Григорьев", "Пётр", "", 1, "1970-01-01", "2024-05-01", "2024-05-05", "00124", kB,
             {"K94"}, {}, 3);
    r.last().s1 = QStringLiteral("32 Г");
    r.last().n1 = QStringLiteral("100004");
    // One person twice: the later certificate (C34: row 8, adult) is counted, the earlier
    // one without a code is a repeat.
    r << rec("Дмитриев", "Сергей", "Олегович", 1, "1950-06-06", "2024-06-09", "2024-06-10", "00123",
             kA, {}, {});
    r.last().s1 = QStringLiteral("32 Д");
    r.last().n1 = QStringLiteral("100005");
    r << rec("Дмитриев", "Сергей", "Олегович", 1, "1950-06-06", "2024-06-19", "2024-06-20", "00123",
             kA, {"", "C34"}, {2});
    // No birth date: 110 and over; E11: row 10.
    r << rec("Егорова", "Мария", "Ивановна", 2, "", "2024-07-05", "2024-07-07", "00123", kA,
             {"E11"}, {1});
    // Before the period.
    r << rec("Жуков", "Иван", "Иванович", 1, "1950-01-01", "2023-12-30", "2023-12-31", "00123", kA,
             {"I10"}, {1});
    // No issue date, 24, S72: row 26, adult and working age.
    r << rec("Зайцев", "Антон", "Антонович", 1, "2000-01-01", "2024-08-08", "", "00124", kB,
             {"S72"}, {1});
    // 64, Z00 and U07 flagged: row 29 twice, adult.
    r << rec("Ильин", "Борис", "Юрьевич", 1, "1960-02-02", "2024-09-08", "2024-09-09", "00123", kA,
             {"Z00", "U07"}, {1, 2});
    r.last().s1 = QStringLiteral("32 И");
    r.last().n1 = QStringLiteral("100010");
    // Issued after the period, died in it; 35, I21: row 15, adult and working age.
    r << rec("Козлов", "Олег", "Олегович", 1, "1990-01-01", "2024-12-30", "2025-01-10", "00124", kB,
             {"I21"}, {1});
    // "zz" without a birth date, alone in its institution: A09, row 7, 110 and over.
    r << rec("zz", "", "", 1, "", "2024-10-09", "2024-10-10", "00125", kC, {"A09"}, {1});
    // Issued and died on the last day, after midnight: outside.
    r << rec("Лукин", "Иван", "Иванович", 1, "1950-01-01", "2024-12-31 09:00:00",
             "2024-12-31 10:00:00", "00123", kA, {"I10"}, {1});
    // Issued on the first day, died the day before; 5842 days (16.005), F10: row 11,
    // working age and child.
    r << rec("Морозов", "Иван", "Иванович", 1, "2008-01-02", "2023-12-31", "2024-01-01", "00123",
             kA, {"F10"}, {1}, 2);
    // Institution "5022", corrected to "05022" at start; 44, I21: row 15.
    r << rec("Новиков", "Иван", "Иванович", 1, "1980-01-01", "2024-11-10", "2024-11-11", "5022", 0,
             {"I21"}, {1});
    return r;
}

const QStringList kIlyin{"32 И",       "100010",    "09.09.2024", "Ильин Борис Юрьевич",
                         "02.02.1960", "08.09.2024"};
const QStringList kDmitriev{"32 Д",       "100005",    "10.06.2024", "Дмитриев Сергей Олегович",
                            "06.06.1950", "09.06.2024"};
const QStringList kGrigoriev{"32 Г",       "100004",    "05.05.2024", "Григорьев Пётр ",
                             "01.01.1970", "01.05.2024"};

const QString kPeriod = QStringLiteral("Период с 01.01.2024 по 31.12.2024");

} // namespace

class TestReportCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString freshDatabase() {
        const QString path = m_dir.filePath(QStringLiteral("zelor.sqlite"));
        writeFixture(path, records(), kReference);
        return path;
    }

    int run(const QStringList& args, QByteArray& out, QByteArray& err) {
        const zelor::test::CliRun r =
            zelor::test::runCli(QStringList{"report"} + args, m_dir.path());
        out = r.out;
        err = r.err;
        return r.exit;
    }

private Q_SLOTS:
    void report_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("period");
        QTest::addColumn<Counts>("counts"); // the non-zero ones
        QTest::addColumn<Rows>("missing");
        const QStringList y2024{"--from", "01.01.2024", "--to", "31.12.2024"};
        const QStringList workbook{"--variant", "workbook"};
        const QStringList byDeath{"--basis", "death"};

        QTest::newRow("engine, certificate, all")
            << y2024 << kPeriod
            << Counts{{"gr7-8", 1},  {"gr8-4", 1},  {"gr10-8", 1}, {"gr11-5", 1}, {"gr11-6", 1},
                      {"gr15-4", 3}, {"gr15-5", 2}, {"gr16-4", 1}, {"gr24-6", 1}, {"gr24-7", 1},
                      {"gr25-6", 1}, {"gr25-7", 1}, {"gr29-4", 2}, {"gr7-3", 1},  {"gr8-3", 1},
                      {"gr10-3", 1}, {"gr11-3", 1}, {"gr15-3", 3}, {"gr16-3", 1}, {"gr24-3", 1},
                      {"gr25-3", 1}, {"gr29-3", 2}, {"gr27-4", 5}, {"gr27-5", 3}, {"gr27-6", 2},
                      {"gr27-7", 1}, {"gr27-8", 2}, {"gr27-3", 9}}
            << Rows{kIlyin, kIlyin};
        QTest::newRow("workbook, certificate, all")
            << y2024 + workbook << kPeriod
            << Counts{{"gr7-8", 1},  {"gr8-4", 1},  {"gr10-8", 1}, {"gr11-5", 1},
                      {"gr11-6", 1}, {"gr15-4", 3}, {"gr15-5", 2}, {"gr16-4", 1},
                      {"gr24-6", 1}, {"gr24-7", 1}, {"gr25-6", 1}, {"gr25-7", 1},
                      {"gr26-4", 1}, {"gr26-5", 1}, {"gr29-4", 3}, {"gr29-5", 1}}
            << Rows{kIlyin, kIlyin, kDmitriev, kGrigoriev};
        QTest::newRow("engine, death, all")
            << y2024 + byDeath << kPeriod
            << Counts{{"gr7-8", 1},  {"gr8-4", 1},  {"gr10-8", 1}, {"gr15-4", 4}, {"gr15-5", 3},
                      {"gr16-4", 1}, {"gr24-6", 1}, {"gr24-7", 1}, {"gr25-6", 1}, {"gr25-7", 1},
                      {"gr26-4", 1}, {"gr26-5", 1}, {"gr29-4", 3}, {"gr29-5", 1}, {"gr7-3", 1},
                      {"gr8-3", 1},  {"gr10-3", 1}, {"gr15-3", 4}, {"gr16-3", 1}, {"gr24-3", 1},
                      {"gr25-3", 1}, {"gr26-3", 1}, {"gr29-3", 3}, {"gr27-4", 7}, {"gr27-5", 4},
                      {"gr27-6", 1}, {"gr27-7", 1}, {"gr27-8", 2}, {"gr27-3", 10}}
            << Rows{kIlyin, kIlyin, kGrigoriev};
        QTest::newRow("workbook, death, all")
            << y2024 + workbook + byDeath << kPeriod
            << Counts{{"gr7-8", 1},  {"gr8-4", 1},  {"gr10-8", 1}, {"gr15-4", 4}, {"gr15-5", 3},
                      {"gr16-4", 1}, {"gr24-6", 1}, {"gr24-7", 1}, {"gr25-6", 1}, {"gr25-7", 1},
                      {"gr26-4", 1}, {"gr26-5", 1}, {"gr29-4", 3}, {"gr29-5", 1}}
            << Rows{kIlyin, kIlyin, kDmitriev, kGrigoriev};
        QTest::newRow("engine, certificate, territory")
            << y2024 + QStringList{"--territory", "Город А"} << kPeriod + " по территории Город А"
            << Counts{{"gr8-4", 1},  {"gr10-8", 1}, {"gr11-5", 1}, {"gr11-6", 1}, {"gr15-4", 1},
                      {"gr15-5", 1}, {"gr24-6", 1}, {"gr24-7", 1}, {"gr25-6", 1}, {"gr25-7", 1},
                      {"gr29-4", 2}, {"gr8-3", 1},  {"gr10-3", 1}, {"gr11-3", 1}, {"gr15-3", 1},
                      {"gr24-3", 1}, {"gr25-3", 1}, {"gr29-3", 2}, {"gr27-4", 2}, {"gr27-5", 2},
                      {"gr27-6", 2}, {"gr27-7", 1}, {"gr27-8", 1}, {"gr27-3", 5}}
            << Rows{kIlyin, kIlyin};
        QTest::newRow("workbook, death, territory")
            << y2024 + workbook + byDeath + QStringList{"--territory", "Район Б"}
            << kPeriod + " по территории Район Б"
            << Counts{{"gr15-4", 2}, {"gr15-5", 1}, {"gr16-4", 1}, {"gr26-4", 1},
                      {"gr26-5", 1}, {"gr29-4", 1}, {"gr29-5", 1}}
            << Rows{kGrigoriev};
        QTest::newRow("workbook, certificate, institution")
            << y2024 + workbook + QStringList{"--institution", "00124"}
            << kPeriod + " по учреждению Больница Б"
            << Counts{{"gr15-4", 1}, {"gr16-4", 1}, {"gr26-4", 1},
                      {"gr26-5", 1}, {"gr29-4", 1}, {"gr29-5", 1}}
            << Rows{kGrigoriev};
        QTest::newRow("engine, institution wins over territory")
            << y2024 + QStringList{"--territory", "Город А", "--institution", "00124"}
            << kPeriod + " по учреждению Больница Б"
            << Counts{{"gr15-4", 1}, {"gr16-4", 1}, {"gr15-3", 1},
                      {"gr16-3", 1}, {"gr27-4", 2}, {"gr27-3", 2}}
            << Rows{};
        QTest::newRow("engine, «zz» met first is counted")
            << y2024 + QStringList{"--institution", "00125"}
            << kPeriod + " по учреждению Больница В"
            << Counts{{"gr7-8", 1}, {"gr7-3", 1}, {"gr27-8", 1}, {"gr27-3", 1}} << Rows{};
        QTest::newRow("engine, corrected institution code")
            << y2024 + QStringList{"--institution", "05022"}
            << kPeriod + " по учреждению Больница Н"
            << Counts{{"gr15-4", 1}, {"gr15-5", 1}, {"gr15-3", 1},
                      {"gr27-4", 1}, {"gr27-5", 1}, {"gr27-3", 1}}
            << Rows{};
        QTest::newRow("engine, nothing in the period")
            << QStringList{"--from", "01.01.2030", "--to", "31.12.2030"}
            << "Период с 01.01.2030 по 31.12.2030" << Counts{} << Rows{};
    }
    void report() {
        QFETCH(QStringList, args);
        QFETCH(QString, period);
        QFETCH(Counts, counts);
        QFETCH(Rows, missing);
        const QString db = freshDatabase();
        const QString json = m_dir.filePath(QStringLiteral("out.json"));
        QFile::remove(json);
        QByteArray out, err;
        QCOMPARE(run(QStringList{"--db", db, "--json", json} + args, out, err), 0);
        QFile file(json);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject result = QJsonDocument::fromJson(file.readAll()).object();

        QCOMPARE(result.value("period").toString(), period);
        const bool engine = !args.contains(QStringLiteral("workbook"));
        const QJsonObject got = result.value("counts").toObject();
        QCOMPARE(got.size(), engine ? 138 : 110);
        for (int row = 7; row <= 29; ++row)
            for (int column = engine ? 3 : 4; column <= 8; ++column) {
                if (!engine && row == 27)
                    continue;
                const QString name = QStringLiteral("gr%1-%2").arg(row).arg(column);
                QVERIFY2(got.contains(name), qPrintable(name));
                QVERIFY2(got.value(name).isDouble(), qPrintable(name));
                QCOMPARE(qint64(got.value(name).toInteger()), counts.value(name));
            }
        Rows rows;
        for (const QJsonValue& row : result.value("missing").toArray()) {
            QStringList cells;
            for (const QJsonValue& cell : row.toArray())
                cells << cell.toString();
            rows << cells;
        }
        QCOMPARE(rows, missing);
    }

    void savedOutputs();

    // A sound Jet file (and a SQLite file) of more rows than the progress interval, at a
    // terminal (where the progress shows) and from a script: the same report, and nothing on
    // the screen once the progress is done. The load and the count that follows it each say
    // what they do, in words of their own.
    void jetFileAtATerminal_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("terminal");
        QTest::newRow("terminal") << "sample.mdb" << true;
        QTest::newRow("pipe") << "sample.mdb" << false;
        QTest::newRow("SQLite file, terminal") << "sample.sqlite" << true;
    }
    void jetFileAtATerminal() {
        QFETCH(QString, db);
        QFETCH(bool, terminal);
        QProcessEnvironment env = zelor::test::cliEnvironment();
        env.insert(QStringLiteral("ZELOR_LOAD_PROGRESS_ROWS"), QStringLiteral("500"));
        const QString copy = m_dir.filePath(QStringLiteral("progress-") + db);
        QFile::remove(copy);
        QVERIFY(QFile::copy(QStringLiteral(ZELOR_TEST_DATA "/") + db, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
        const zelor::test::CliRun r = zelor::test::runCli(
            {"report", "--db", copy, "--from", "01.01.2022", "--to", "31.12.2022"}, m_dir.path(),
            env, terminal ? zelor::test::Stderr::Terminal : zelor::test::Stderr::Pipe);
        QVERIFY2(r.ok(), r.err.constData());
        QCOMPARE(r.err, QByteArray());
        const QJsonObject report = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(report.value("period").toString(),
                 QStringLiteral("Период с 01.01.2022 по 31.12.2022"));
        QVERIFY(report.value("counts").toObject().value("gr27-3").toInt() > 100);
        // The progress crossed its interval: 3,000 records, a report every 500.
        const bool jet = db.endsWith(QLatin1String(".mdb"));
        QCOMPARE(r.terminal.contains("Чтение базы данных (medbase): 2500 из"), terminal && jet);
        QCOMPARE(r.terminal.contains("Подсчёт записей: 2500 из 3000"), terminal);
        if (!jet)
            QVERIFY2(!r.terminal.contains("Чтение базы данных (medbase)"), r.terminal.constData());
    }

    void badArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QStringList y2024{"--from", "01.01.2024", "--to", "31.12.2024"};
        QTest::newRow("date") << QStringList{"--from", "31.02.2024", "--to", "31.12.2024"}
                              << "31.02.2024";
        QTest::newRow("territory")
            << y2024 + QStringList{"--territory", "Нет такой"} << "Нет такой";
        QTest::newRow("option") << y2024 + QStringList{"--colour", "red"} << "--colour";
        QTest::newRow("basis") << y2024 + QStringList{"--basis", "birth"} << "birth";
        QTest::newRow("institution") << y2024 + QStringList{"--institution", "123"} << "123";
        QTest::newRow("file") << QStringList{"--db", "absent.sqlite"} + y2024 << "absent.sqlite";
        QTest::newRow("save format") << y2024 + QStringList{"--save", "report.doc"} << "report.doc";
        QTest::newRow("save template")
            << y2024 + QStringList{"--save", "r.csv", "--template", "absent.frf"} << "absent.frf";
        QTest::newRow("save workbook")
            << y2024 + QStringList{"--variant", "workbook", "--save", "r.csv"} << "--save";
        // Every variant refuses a period that ends before it starts, as the window does.
        const QStringList reversed{"--from", "02.01.2024", "--to", "01.01.2024"};
        QTest::newRow("reversed period") << reversed << "Ошибка периода дат!";
        QTest::newRow("reversed period, workbook")
            << reversed + QStringList{"--variant", "workbook"} << "Ошибка периода дат!";
        QTest::newRow("workbook template")
            << y2024 + QStringList{"--variant", "workbook",        "--workbook",
                                   "w.xlsx",    "--xlsx-template", "absent.xlsx"}
            << "Не могу открыть MS Excel документ!";
    }
    void badArguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QString db = freshDatabase();
        QByteArray out, err;
        QVERIFY(run(args.contains("--db") ? args : QStringList{"--db", db} + args, out, err) > 0);
        QVERIFY2(QString::fromUtf8(err).contains(message), err.constData());
        QVERIFY(out.isEmpty());
    }
};

// The engine's report saved by extension, and the filled workbook, hold the numbers of the
// plain count.
void TestReportCli::savedOutputs() {
    const QString db = freshDatabase();
    const QStringList y2024{"--db", db, "--from", "01.01.2024", "--to", "31.12.2024"};
    QByteArray out, err;
    QFile::copy(QStringLiteral(ZELOR_BIN_DIR "/otch.frf"),
                m_dir.filePath(QStringLiteral("otch.frf")));
    QCOMPARE(
        run(y2024 + QStringList{"--save", "r.csv", "--save", "r.zrp", "--save", "r.pdf"}, out, err),
        0);
    // Without a session's runtime folder (su, cron) the save says nothing on stderr.
    QProcessEnvironment noSession = zelor::test::cliEnvironment();
    noSession.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const zelor::test::CliRun quiet = zelor::test::runCli(
        QStringList{"report"} + y2024 + QStringList{"--save", "quiet.pdf", "--json", "q.json"},
        m_dir.path(), noSession);
    QCOMPARE(quiet.exit, 0);
    QCOMPARE(quiet.err, QByteArray());
    const QJsonObject engine = QJsonDocument::fromJson(out).object();
    QFile csv(m_dir.filePath(QStringLiteral("r.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    QVERIFY(text.contains(kPeriod));
    // Row 27's line: its all-ages total as the variables hold it.
    const QString total =
        QString::number(engine.value("counts").toObject().value("gr27-3").toInt());
    bool found = false;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("27;")))
            found = line.split(QLatin1Char(';')).contains(total);
    QVERIFY2(found, qPrintable(text));
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("r.zrp"))).size() > 0);
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("r.pdf"))).size() > 0);

    QCOMPARE(run(y2024 + QStringList{"--variant", "workbook"}, out, err), 0);
    const QJsonObject plain = QJsonDocument::fromJson(out).object();
    QCOMPARE(run(y2024 + QStringList{"--variant", "workbook", "--workbook", "w.xlsx"}, out, err),
             0);
    const QJsonObject filled = QJsonDocument::fromJson(out).object();
    QCOMPARE(filled.value("counts"), plain.value("counts"));
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("w.xlsx"))).size() > 0);
}

QTEST_GUILESS_MAIN(TestReportCli)
#include "tst_report_cli.moc"
