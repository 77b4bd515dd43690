#include "platform/common/Dates.h"

#include <QTest>

using namespace zelor;

// The stored date digits, read and written the same way by the database layer, the Jet
// load and the dBase tables.
class TestCommonDates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dateDigitsRead_data() {
        QTest::addColumn<QByteArray>("digits");
        QTest::addColumn<bool>("iso");
        QTest::addColumn<QDate>("date"); // invalid: refused
        QTest::newRow("iso") << QByteArray("2024-02-29") << true << QDate(2024, 2, 29);
        QTest::newRow("compact") << QByteArray("20240229") << false << QDate(2024, 2, 29);
        QTest::newRow("first year") << QByteArray("00010101") << false << QDate(1, 1, 1);
        QTest::newRow("day zero") << QByteArray("1899-12-30") << true << QDate(1899, 12, 30);
        QTest::newRow("no such day") << QByteArray("2023-02-29") << true << QDate();
        QTest::newRow("month 13") << QByteArray("20231301") << false << QDate();
        QTest::newRow("year 0") << QByteArray("0000-01-01") << true << QDate();
        QTest::newRow("zeros") << QByteArray("00000000") << false << QDate();
        QTest::newRow("blank digit") << QByteArray("2024 101") << false << QDate();
        QTest::newRow("sign") << QByteArray("2024-+1-01") << true << QDate();
        QTest::newRow("slashes") << QByteArray("2024/01/01") << true << QDate();
        QTest::newRow("iso read compact") << QByteArray("2024-01-") << false << QDate();
    }
    void dateDigitsRead() {
        QFETCH(QByteArray, digits);
        QFETCH(bool, iso);
        QFETCH(QDate, date);
        const DateDigits form = iso ? DateDigits::Iso : DateDigits::Compact;
        QCOMPARE(size_t(digits.size()), dateDigitsSize(form));
        QDate read;
        QCOMPARE(readDateDigits(digits.constData(), form, read), date.isValid());
        if (date.isValid()) {
            QCOMPARE(read, date);
            QByteArray written(digits.size(), 'x');
            QVERIFY(writeDateDigits(date, form, written.data()));
            QCOMPARE(written, digits);
        }
    }

    void yearsWithoutFourDigitsAreNotWritten() {
        for (const QDate& date : {QDate(10000, 1, 1), QDate(-1, 12, 31), QDate()}) {
            QByteArray out(10, 'x');
            QVERIFY(!writeDateDigits(date, DateDigits::Iso, out.data()));
            QCOMPARE(out, QByteArray(10, 'x'));
            if (date.isValid())
                QCOMPARE(writeIsoDate(dayNumberFromDate(date), out.data()), size_t(0));
        }
    }

    void isoTextWithTime_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("date only") << 45351.0 << "2024-02-29";
        QTest::newRow("noon") << 45351.5 << "2024-02-29 12:00:00";
        QTest::newRow("last second") << 45351.0 + 86399.0 / 86400 << "2024-02-29 23:59:59";
        QTest::newRow("day zero") << 0.0 << "1899-12-30";
        QTest::newRow("before day zero, 18:00") << -1.75 << "1899-12-29 18:00:00";
    }
    void isoTextWithTime() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(isoFromDayNumber(value), text);
        DayNumber back = 99;
        QVERIFY(parseIsoDate(text, back));
        QCOMPARE(back, value);
    }
};

QTEST_GUILESS_MAIN(TestCommonDates)
#include "tst_dates.moc"
