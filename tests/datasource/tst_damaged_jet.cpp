#include "platform/common/Error.h"
#include "platform/datasource/Database.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace zelor;

namespace {

constexpr int kPage = 4096;

QByteArray fixture() {
    QFile f(QStringLiteral(ZELOR_TEST_DATA "/sample.mdb"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

quint32 le32(const QByteArray& b, qsizetype at) {
    quint32 v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

// The data page of the table that owns the most data pages: medbase in the fixture.
qsizetype biggestTablesPage(const QByteArray& file) {
    QHash<quint32, int> owners;
    for (qsizetype p = 1; p < file.size() / kPage; ++p)
        if (file[p * kPage] == 0x01)
            ++owners[le32(file, p * kPage + 4)];
    quint32 best = 0;
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        if (it.value() > owners.value(best))
            best = it.key();
    int seen = 0;
    for (qsizetype p = 1; p < file.size() / kPage; ++p)
        if (file[p * kPage] == 0x01 && le32(file, p * kPage + 4) == best && ++seen == 5)
            return p;
    return -1;
}

QByteArray randomBytes(qsizetype n, quint32 seed) {
    QRandomGenerator g(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (char& c : b)
        c = char(g.bounded(256));
    return b;
}

} // namespace

// A damaged Jet file is refused whole, with a message that names it; never read in part.
class TestDataSourceDamagedJet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Database::dropSharedCopies(); }

    void goodFixtureReads() {
        const auto db = Database::open(QStringLiteral(ZELOR_TEST_DATA "/sample.mdb"));
        QVERIFY(db->isJetCopy());
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const QByteArray good = fixture();
        QVERIFY(good.size() % kPage == 0 && good.size() > 10 * kPage);
        QTest::newRow("half") << good.left(good.size() / 2 / kPage * kPage) << "medbase";
        QTest::newRow("one page") << good.left(kPage) << "обрезан";
        QTest::newRow("one page and a byte") << good.left(kPage + 1) << "не кратен";
        QTest::newRow("cut by a byte") << good.left(good.size() - 1) << "не кратен";
        QByteArray damaged = good;
        const qsizetype page = biggestTablesPage(good);
        QVERIFY(page > 0);
        damaged.replace(page * kPage, kPage, randomBytes(kPage, 7));
        QTest::newRow("data page overwritten") << damaged << "medbase";
        QByteArray rows = good;
        // Keep the page a data page of its table but spoil its row offsets.
        rows.replace(page * kPage + 14, 64, randomBytes(64, 11));
        QTest::newRow("row offsets overwritten") << rows << "medbase";
        QTest::newRow("zeros") << QByteArray(8 * kPage, '\0') << "это не база данных";
        QTest::newRow("empty") << QByteArray() << "пуст";
        QTest::newRow("magic then garbage")
            << good.left(32) + randomBytes(8 * kPage - 32, 3) << "повреждён";
        // The catalog's definition intact, everything after it garbage.
        QTest::newRow("catalog definition then garbage")
            << good.left(3 * kPage) + randomBytes(20 * kPage, 5) << "";
    }
    void refused() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zelor.mdb"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                Database::open(path);
                QFAIL("a damaged file was opened");
            } catch (const Error& e) {
                QVERIFY2(e.message().contains(path), qPrintable(e.message()));
                QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestDataSourceDamagedJet)
#include "tst_damaged_jet.moc"
