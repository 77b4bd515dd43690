#include "platform/common/Error.h"
#include "platform/common/Quoted.h"

#include <QTest>

using namespace zelor;

namespace {

// The whole literal, NULs included.
template <size_t N> QString s(const char16_t (&text)[N]) {
    return QString::fromUtf16(text, qsizetype(N - 1));
}

} // namespace

class TestCommonQuoted : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void printable_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain Cyrillic")
            << QStringLiteral("Иванов И.И.") << QStringLiteral("Иванов И.И.");
        QTest::newRow("NUL inside") << s(u"ab\0cd") << QStringLiteral("ab\\x00cd");
        QTest::newRow("NUL at the start") << s(u"\0") << QStringLiteral("\\x00");
        QTest::newRow("tab, line feed, carriage return")
            << s(u"a\tb\nc\r") << QStringLiteral("a\\x09b\\x0Ac\\x0D");
        QTest::newRow("escape and delete") << s(u"\x1B[2J\x7F") << QStringLiteral("\\x1B[2J\\x7F");
        QTest::newRow("C1 control") << s(u"\x85") << QStringLiteral("\\x85");
        QTest::newRow("direction override")
            << s(u"abc\u202Edef") << QStringLiteral("abc\\u202Edef");
        QTest::newRow("zero-width and byte order mark")
            << s(u"\u200Bx\uFEFF") << QStringLiteral("\\u200Bx\\uFEFF");
        QTest::newRow("line separator") << s(u"a\u2028b") << QStringLiteral("a\\u2028b");
        QTest::newRow("lone high surrogate") << s(u"a\xD800") << QStringLiteral("a\\uD800");
        QTest::newRow("lone low surrogate") << s(u"\xDC00z") << QStringLiteral("\\uDC00z");
        QTest::newRow("non-character") << s(u"\uFFFF") << QStringLiteral("\\uFFFF");
        QTest::newRow("pair kept") << s(u"\U0001F600") << s(u"\U0001F600");
        QTest::newRow("plane-1 format character escaped whole")
            << s(u"\U000E0001") << QStringLiteral("\\uE0001");
        QTest::newRow("empty") << QString() << QString();
    }
    void printable() {
        QFETCH(QString, data);
        QFETCH(QString, shown);
        QCOMPARE(zelor::printable(data), shown);
        QCOMPARE(quoted(data), QChar(u'«') + shown + QChar(u'»'));
    }

    // A long value keeps its start and end and says how much is left out.
    void longValue() {
        const QString data = QString(1000, u'я') + QStringLiteral("END");
        const QString shown = zelor::printable(data);
        QVERIFY(shown.startsWith(QString(200, u'я')));
        QVERIFY(shown.endsWith(QStringLiteral("END")));
        QVERIFY2(shown.contains(QStringLiteral("(ещё 753 знаков)")), qPrintable(shown));
        QCOMPARE(zelor::printable(QString(300, u'x')), QString(300, u'x'));
        // The cut never splits a surrogate pair.
        QString pairs;
        for (int i = 0; i < 400; ++i)
            pairs += QString::fromUtf16(u"\U0001F600");
        const QString cut = zelor::printable(pairs);
        for (qsizetype i = 0; i < cut.size(); ++i) {
            if (cut[i].isHighSurrogate())
                QVERIFY(i + 1 < cut.size() && cut[i + 1].isLowSurrogate());
            if (cut[i].isLowSurrogate())
                QVERIFY(i > 0 && cut[i - 1].isHighSurrogate());
        }
    }

    // Whatever a message holds, it reaches the reader whole, through message() and what().
    void errorKeepsTheWholeMessage() {
        const QString text = QStringLiteral("начало") + QChar(u'\0') + QStringLiteral("конец");
        const Error e(text);
        QCOMPARE(e.message(), QStringLiteral("начало\\x00конец"));
        QCOMPARE(QString::fromUtf8(e.what()), e.message());
        const ValueError v(QStringLiteral("d1"), QStringLiteral("«x» не является датой"));
        QCOMPARE(v.message(), QStringLiteral("«x» не является датой (поле d1)"));
        QCOMPARE(v.field(), QStringLiteral("d1"));
    }
};

QTEST_GUILESS_MAIN(TestCommonQuoted)
#include "tst_quoted.moc"
