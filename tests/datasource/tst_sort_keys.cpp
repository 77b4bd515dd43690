#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "platform/datasource/Schema.h"
#include "platform/datasource/SortKeys.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <random>
#include <sqlite3.h>

using namespace zelor;

namespace {

// Values of every storage class, with the neighbours where an in-memory order may go wrong:
// integers and reals of equal value, reals beside the ends of the integers, a real at 2^53
// beside integers one apart, signed zeros, infinities, texts that are prefixes of others or
// hold a NUL, texts alike in their first bytes, BLOBs of the same bytes as texts. Every
// value twice.
const char* const kValues[] = {
    "null",
    "0",
    "0.0",
    "-0.0",
    "1",
    "1.0",
    "-1",
    "0.5",
    "1.5",
    "2",
    "9223372036854775807",
    "-9223372036854775808",
    "9223372036854775807.0",
    "9223372036854774784.0",
    "-9223372036854775808.0",
    "-9223372036854777856.0",
    "9223372036854775806",
    "9007199254740993",
    "9007199254740992.0",
    "9007199254740991",
    "1e300",
    "-1e300",
    "4.9e-324",
    "1e999",
    "-1e999",
    "''",
    "'a'",
    "'ab'",
    "'b'",
    "'A'",
    "'1'",
    "' 1'",
    "'a' || char(0)",
    "'a' || char(0) || 'b'",
    "'Ёж'",
    "'яблоко'",
    "'é'",
    // Texts alike in their first 8, 16 or 24 bytes and parting after, shorter and longer.
    "'2026-06-24'",
    "'2026-06-24 16:57:29'",
    "'2026-06-24 16:57:30'",
    "'2026-06-24 16:57:29.5'",
    "'2026-06-24 16:57:29' || char(0)",
    "'0123456789abcdef'",
    "'0123456789abcdef' || char(0)",
    "'0123456789abcdefg'",
    "'0123456789abcdeg'",
    "'0123456789abcdefghijklmn'",
    "'0123456789abcdefghijklmno'",
    "'0123456789abcdefghijklmm'",
    "'0123456789abcdefghijklmnopqrstuvwxyz'",
    "'0123456789abcdefghijklmn' || char(0) || 'z'",
    "x''",
    "x'00'",
    "x'41'",
    "x'4100'",
    "x'61'",
};

} // namespace

class TestDataSourceSortKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The dictionary ranks a column's values as SQLite's ORDER BY orders them, equal values
    // alike: the rows sorted by (rank, rowid) come in the order of "order by v, rowid".
    void ordersAsSqlite_data() {
        QTest::addColumn<unsigned>("seed");
        for (unsigned seed : {1u, 2u, 3u, 4u, 5u})
            QTest::addRow("shuffle %u", seed) << seed;
    }
    void ordersAsSqlite() {
        QFETCH(unsigned, seed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keys.sqlite"));
        std::vector<QByteArray> values;
        for (const char* v : kValues)
            values.insert(values.end(), 2, QByteArray(v));
        std::shuffle(values.begin(), values.end(), std::mt19937(seed));
        QByteArray sql = QByteArray(schemaSql()) + "create table keys (v);\n";
        for (const QByteArray& v : values)
            sql += "insert into keys values (" + v + ");\n";
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
        QVERIFY2(rc == SQLITE_OK, error);
        sqlite3_close(db);

        Connection c(QStringLiteral("Data Source=") + path);
        c.open();
        const auto rowids = [&](const QString& statement) {
            RowStream s(c);
            s.setSql(statement);
            s.open();
            std::vector<qint64> out;
            while (s.next())
                out.push_back(s.cell(0).i);
            return out;
        };
        const std::vector<qint64> bySqlite =
            rowids(QStringLiteral("select rowid from keys order by v, rowid"));
        QCOMPARE(bySqlite.size(), values.size());

        // Two dictionaries over two halves, joined as the count joins its slices'.
        SortKeyDictionary halves[2], joined;
        std::vector<std::pair<quint32, qint64>> rows; // joined id, rowid
        RowStream s(c);
        s.setSql(QStringLiteral("select v, rowid from keys order by rowid"));
        s.open();
        std::vector<std::pair<int, quint32>> local;
        for (size_t i = 0; s.next(); ++i) {
            const int half = i < values.size() / 2 ? 0 : 1;
            local.push_back({half, halves[half].idOf(s, 0)});
            rows.push_back({0, s.cell(1).i});
        }
        std::vector<quint32> map[2];
        for (int h = 0; h < 2; ++h)
            for (quint32 id = 0; id < halves[h].size(); ++id)
                map[h].push_back(joined.idOf(halves[h], id));
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].first = map[local[i].first][local[i].second];
        const std::vector<quint32> rank = joined.ranks();
        std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return rank[a.first] != rank[b.first] ? rank[a.first] < rank[b.first]
                                                  : a.second < b.second;
        });
        std::vector<qint64> byRank;
        for (const auto& row : rows)
            byRank.push_back(row.second);
        QCOMPARE(byRank, bySqlite);
        // The same value twice is one entry.
        QVERIFY(joined.size() < values.size());
    }

    void integerAgainstReal_data() {
        QTest::addColumn<qint64>("i");
        QTest::addColumn<double>("r");
        QTest::addColumn<int>("order");
        QTest::newRow("equal") << qint64(3) << 3.0 << 0;
        QTest::newRow("2^53 + 1 above 2^53") << qint64(9007199254740993) << 9007199254740992.0 << 1;
        QTest::newRow("largest integer below 2^63")
            << std::numeric_limits<qint64>::max() << 9223372036854775808.0 << -1;
        QTest::newRow("smallest integer at -2^63")
            << std::numeric_limits<qint64>::min() << -9223372036854775808.0 << 0;
        QTest::newRow("below every integer") << std::numeric_limits<qint64>::min() << -1e300 << 1;
        QTest::newRow("a fraction above") << qint64(-1) << -0.5 << -1;
    }
    // Against SQLite's own comparison of the two.
    void integerAgainstReal() {
        QFETCH(qint64, i);
        QFETCH(double, r);
        QFETCH(int, order);
        QCOMPARE(compareIntReal(i, r), order);
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select (?1 > ?2) - (?1 < ?2)", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, i);
        sqlite3_bind_double(st, 2, r);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(st, 0), order);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
};

QTEST_GUILESS_MAIN(TestDataSourceSortKeys)
#include "tst_sort_keys.moc"
