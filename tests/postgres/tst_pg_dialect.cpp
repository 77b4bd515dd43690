#include "platform/datasource/PgDialect.h"

#include <QTest>

using namespace zelor;

// The program's statements as the server runs them.
class TestPostgresDialect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rewrites_data() {
        QTest::addColumn<QString>("sqlite");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("parameters");
        QTest::newRow("double-quoted literal")
            << "update medbase set u1=\"05022\" where u1=\"5022\""
            << "update medbase set u1='05022' where u1='5022'" << QStringList();
        QTest::newRow("quoted names keep their server spelling")
            << "select \"ЦифрКод\", \"Name\" from \"ОКАТО\""
            << "select \"ЦифрКод\", \"name\" from \"ОКАТО\"" << QStringList();
        QTest::newRow("quote inside a literal") << "select \"it's\""
                                                << "select 'it''s'" << QStringList();
        QTest::newRow("single-quoted text untouched")
            << "select 'a \"b\" :c' from medbase"
            << "select 'a \"b\" :c' from medbase" << QStringList();
        QTest::newRow("parameters numbered, repeats share a number")
            << "where r2>=:dat1 and r2<=:dat2 or d1=:dat1"
            << "where r2>=$1 and r2<=$2 or d1=$1" << QStringList{"dat1", "dat2"};
        QTest::newRow("cast is no parameter") << "select n::text from medbase"
                                              << "select n::text from medbase" << QStringList();
        QTest::newRow("order by: NULL first ascending, last descending")
            << "select n from medbase order by f1,f2 desc, f3 asc,d1,r2"
            << "select n from medbase order by f1 NULLS FIRST,f2 desc NULLS LAST, f3 asc NULLS "
               "FIRST,d1 NULLS FIRST,r2 NULLS FIRST"
            << QStringList();
        QTest::newRow("only the top-level order by, before limit")
            << "select n from (select n from medbase order by n) order by lower(f1), n desc limit 5"
            << "select n from (select n from medbase order by n) order by lower(f1) NULLS FIRST, "
               "n desc NULLS LAST limit 5"
            << QStringList();
        QTest::newRow("explicit nulls kept")
            << "select n from medbase order by f1 nulls last"
            << "select n from medbase order by f1 nulls last" << QStringList();
        QTest::newRow("nested left joins pass")
            << "from ((medbase\nleft join СправУчр on СправУчр.УчрКод=medbase.u1)\nleft join ОКАТО "
               "on ОКАТО.ЦифрКод=medbase.u2)\norder by f1,f2,f3,d1,r2"
            << "from ((medbase\nleft join СправУчр on СправУчр.УчрКод=medbase.u1)\nleft join ОКАТО "
               "on ОКАТО.ЦифрКод=medbase.u2)\norder by f1 NULLS FIRST,f2 NULLS FIRST,f3 NULLS "
               "FIRST,d1 NULLS FIRST,r2 NULLS FIRST"
            << QStringList();
    }
    void rewrites() {
        QFETCH(QString, sqlite);
        QFETCH(QString, server);
        QFETCH(QStringList, parameters);
        const PgStatement s = pgStatement(sqlite);
        QCOMPARE(QString::fromUtf8(s.text), server);
        QCOMPARE(s.parameters, parameters);
    }
};

QTEST_GUILESS_MAIN(TestPostgresDialect)
#include "tst_pg_dialect.moc"
