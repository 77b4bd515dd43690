#include "platform/common/Error.h"
#include "platform/common/Secrets.h"

#include <QTest>

using namespace zelor;

// No text the program shows or logs keeps a password, whatever the form of the address.
class TestCommonSecrets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutPasswords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("URI") << "postgresql://anna:secret@db:5432/zelor"
                             << "postgresql://anna:***@db:5432/zelor";
        QTest::newRow("scheme with capitals") << "Postgresql://anna:secret@db/zelor"
                                              << "Postgresql://anna:***@db/zelor";
        QTest::newRow("malformed host") << "нет «postgresql://anna:secret@[::1/zelor»"
                                        << "нет «postgresql://anna:***@[::1/zelor»";
        QTest::newRow("@ inside the password") << "postgres://anna:se@cret@db/zelor"
                                               << "postgres://anna:***@db/zelor";
        QTest::newRow("parameter") << "postgresql://db/zelor?user=anna&password=secret&x=1"
                                   << "postgresql://db/zelor?user=anna&password=***&x=1";
        QTest::newRow("keyword/value") << "host=db password=secret dbname=zelor"
                                       << "host=db password=*** dbname=zelor";
        QTest::newRow("keyword/value quoted, spaced, capitals")
            << "host=db PASSWORD = 'sec ret\\' x' dbname=zelor"
            << "host=db PASSWORD = *** dbname=zelor";
        QTest::newRow("no password: unchanged")
            << "postgresql://anna@db:5432/zelor?sslmode=require"
            << "postgresql://anna@db:5432/zelor?sslmode=require";
        QTest::newRow("a host and port are no password") << "postgresql://db:5432/zelor"
                                                         << "postgresql://db:5432/zelor";
        QTest::newRow("an @ after the path is no password")
            << "postgresql://db.example.com:5432/zelor?user=admin@db"
            << "postgresql://db.example.com:5432/zelor?user=admin@db";
        QTest::newRow("an @ after the path of an IPv6 host")
            << "postgresql://[::1]:5432/z?user=a@b"
            << "postgresql://[::1]:5432/z?user=a@b";
        QTest::newRow("plain text") << "Файл «zelor.mdb» не найден"
                                    << "Файл «zelor.mdb» не найден";
    }
    void withoutPasswords() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(zelor::withoutPasswords(text), shown);
        QCOMPARE(holdsPassword(text), text != shown);
        // Every error's message, summary and details are shown so.
        QCOMPARE(Error(text).message(), shown);
        const Error twoPart(text, text);
        QCOMPARE(twoPart.summary(), shown);
        QCOMPARE(twoPart.details(), shown);
        QVERIFY(!QString::fromUtf8(Error(text).what()).contains(QLatin1String("secret")) ||
                text == shown);
    }
};

QTEST_GUILESS_MAIN(TestCommonSecrets)
#include "tst_secrets.moc"
