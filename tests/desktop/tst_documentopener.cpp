#include "platform/desktop/DocumentOpener.h"

#include <QStringList>
#include <QTest>

using namespace zelor;

namespace {

class RecordingOpener : public DocumentOpener {
public:
    bool open(const QString& path) override {
        opened << path;
        return answer;
    }
    QStringList opened;
    bool answer = true;
};

} // namespace

class TestDesktopDocumentOpener : public QObject {
    Q_OBJECT

private slots:
    void installedOpenerReceivesFiles();
};

void TestDesktopDocumentOpener::installedOpenerReceivesFiles() {
    QVERIFY(dynamic_cast<DesktopDocumentOpener*>(&documentOpener()));

    RecordingOpener first;
    RecordingOpener second;
    second.answer = false;
    QCOMPARE(setDocumentOpener(&first), nullptr);
    QVERIFY(documentOpener().open(QStringLiteral("/tmp/Отчет по смертности.xlsx")));
    QCOMPARE(setDocumentOpener(&second), &first);
    QVERIFY(!documentOpener().open(QStringLiteral("/tmp/b.xlsx")));
    QCOMPARE(first.opened, QStringList{QStringLiteral("/tmp/Отчет по смертности.xlsx")});
    QCOMPARE(second.opened, QStringList{QStringLiteral("/tmp/b.xlsx")});

    QCOMPARE(setDocumentOpener(nullptr), &second);
    QVERIFY(dynamic_cast<DesktopDocumentOpener*>(&documentOpener()));
}

QTEST_GUILESS_MAIN(TestDesktopDocumentOpener)
#include "tst_documentopener.moc"
