#include "ExportFixture.h"

#include "export/ui/Form1.h"
#include "platform/desktop/DocumentOpener.h"
#include "platform/desktop/ui/Messages.h"
#include "platform/reporting/ExportFilter.h"
#include "platform/reporting/ReportComponent.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using namespace zelor;
using ui::MessageKind;

namespace {

class RecordingOpener : public DocumentOpener {
public:
    QStringList opened;
    bool open(const QString& path) override {
        opened << path;
        return false;
    }
};

const QByteArray kRecords = R"(
insert into "ОКАТО" values (3240100000, 'Район Б');
insert into medbase (n, n1, d1, f1, f2, r1, b1, u2) values
 (1, '101', '2024-01-01', 'Smith', 'John', '1950-01-01', 'I10', 3240100000),
 (2, '102', '2024-01-02', 'Иванов', 'Иван', '1950-01-01', 'I10', 3240100000),
 (3, '103', '2024-01-03', 'Иванов', 'Иван', '1950-01-01', 'I10', 3240100000),
 (4, '104', '2024-01-04', 'Петров', 'Пётр', '1960-01-01', 'I10', 3240100000),
 (5, '105', '2024-01-05', 'Сидоров', 'С', null, 'I10', 3240100000);
)";

// The export window over a workspace, with its boxes, preview and opener recorded.
struct Harness {
    fixture::Workspace ws;
    QList<std::pair<MessageKind, QString>> boxes;
    QStringList previews;
    RecordingOpener opener;
    QTime now{10, 0, 0};
    std::unique_ptr<TForm1> form;

    explicit Harness(const QByteArray& records) : ws(records) {
        qputenv("ZELOR_DB", ws.db.toLocal8Bit());
        QDir::setCurrent(ws.dir.path());
        QFile::copy(QStringLiteral(ZELOR_BIN_DIR "/osh.frf"), ws.dir.filePath("osh.frf"));
        ui::setMessageSink([this](MessageKind kind, const QString& text) {
            boxes.append({kind, text});
        });
        reporting::ReportComponent::setPreviewHook([this](const reporting::PreparedReport& report,
                                                          QWidget*) { previews << report.text(); });
        setDocumentOpener(&opener);
        form = std::make_unique<TForm1>(nullptr, ws.plotD, [this] { return now; });
    }
    ~Harness() {
        form.reset();
        setDocumentOpener(nullptr);
        reporting::ReportComponent::setPreviewHook({});
        ui::setMessageSink({});
    }
    // Shows the window and waits for its activation.
    void show() {
        form->Label3->clear();
        form->show();
        QTRY_VERIFY(form->Label3->text().endsWith(QLatin1String("-> 5")));
    }
    QStringList messages(MessageKind kind) const {
        QStringList texts;
        for (const auto& [k, text] : boxes)
            if (k == kind)
                texts << text;
        return texts;
    }
};

} // namespace

class TestExportWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The standard save-as filters are placed when the window is created (first test: no
    // window was made before in this process).
    void saveAsFilters() {
        Harness h(kRecords);
        for (const char* extension : {"csv", "xlsx", "rtf"})
            QVERIFY2(reporting::ExportFilters::instance().byExtension(extension), extension);
    }
    void errorReportPass() {
        Harness h(kRecords);
        h.show();
        QCOMPARE(h.form->PB1->maximum(), 5);
        QVERIFY(!h.form->Label4->isVisible());
        h.now = QTime(23, 59, 0);
        QTest::mouseClick(h.form->b1, Qt::LeftButton);

        QCOMPARE(h.messages(MessageKind::Error), QStringList{});
        QCOMPARE(h.messages(MessageKind::Message),
                 (QStringList{"Ошибочных записей - 3. Эти записи не выгружаются!!!",
                              "Выгружено записей - 2"}));
        // The error list went to the preview before the refill.
        QCOMPARE(h.previews.size(), 1);
        QVERIFY(h.previews[0].contains(QStringLiteral("ФИО англ буквы")));
        QVERIFY(h.previews[0].contains(QStringLiteral("Нет даты рождения")));
        QCOMPARE(h.previews[0].count(QStringLiteral("Двойники ФИО+ДР")), 2);
        QVERIFY(!h.form->isVisible());
        QVERIFY(!h.form->PB1->isVisible());
        QVERIFY(h.opener.opened.isEmpty());

        // The clock stands still after the pass: the timer is off, the last time stays.
        QVERIFY(!h.form->Timer1->isActive());
        h.now = QTime(0, 1, 0);
        h.form->Timer1Timer();
        QCOMPARE(h.form->Label4->text(), QStringLiteral("Время выполнения -> 0:02:00"));
        // The later certificate of the repeated pair keeps its status and is exported.
        QCOMPARE(fixture::column(fixture::readTable(h.ws.errorTable()), "NOMAKT"),
                 (QStringList{"103", "104"}));
    }

    void hiddenPass() {
        Harness h(kRecords);
        QSignalSpy endProgram(h.form.get(), &TForm1::endProgramRequested);
        h.show();
        QTest::mouseDClick(h.form->Panel1, Qt::LeftButton);

        QCOMPARE(h.messages(MessageKind::Message), QStringList{"Готово"});
        QVERIFY(h.previews.isEmpty());
        QCOMPARE(h.opener.opened.size(), 1);
        QCOMPARE(QFileInfo(h.opener.opened[0]).fileName(), QStringLiteral("Ошибки.xls"));
        QCOMPARE(QFileInfo(h.opener.opened[0]).absolutePath(),
                 QCoreApplication::applicationDirPath());
        QCOMPARE(endProgram.count(), 1);
        QVERIFY(!h.form->isVisible());
        QVERIFY(h.form->Timer1->isActive());
        // The error list stays in smert.dbf: two checks and a repeated pair.
        QCOMPARE(fixture::readTable(h.ws.errorTable()).size(), 4);
    }

    // A failing row ends the pass in the error box; the window stays open with its bar.
    void failingPass() {
        Harness h(QByteArray(kRecords) +
                  "insert into medbase (n, n1, f1) values (99, 'x1', 'Яров');");
        h.form->show();
        QTRY_VERIFY(h.form->Label3->text().endsWith(QLatin1String("-> 6")));
        QTest::mouseClick(h.form->b1, Qt::LeftButton);
        const QStringList errors = h.messages(MessageKind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("n = 99")) && errors[0].contains("n1"),
                 qPrintable(errors[0]));
        QVERIFY(h.messages(MessageKind::Message).isEmpty());
        QVERIFY(h.form->isVisible());
        QVERIFY(h.form->PB1->isVisible());
        QVERIFY(h.form->Timer1->isActive());
    }

    // While a pass runs, a click starts no second pass and closing waits for the end.
    void passCannotBeInterrupted() {
        Harness h(QByteArray(kRecords) +
                  "insert into medbase (n, n1, f1) values (99, 'x1', 'Яров');");
        h.form->show();
        QTRY_VERIFY(h.form->Label3->text().endsWith(QLatin1String("-> 6")));
        bool closedDuringPass = true;
        QMetaObject::invokeMethod(
            h.form.get(),
            [&] {
                QTest::mouseClick(h.form->b1, Qt::LeftButton);
                h.form->close();
                closedDuringPass = !h.form->isVisible();
            },
            Qt::QueuedConnection);
        QTest::mouseClick(h.form->b1, Qt::LeftButton);
        QVERIFY(!closedDuringPass);
        QCOMPARE(h.messages(MessageKind::Error).size(), 1);
        QTRY_VERIFY(!h.form->isVisible());
        h.form->session().tables().closeAllTable();
        // One pass only: the rows before the failing one, once.
        QCOMPARE(fixture::readTable(h.ws.allTable()).size(), 5);
    }

    // Every showing empties the tables; a failing step is reported and the rest skipped.
    void activation() {
        Harness h(kRecords);
        h.show();
        QTest::mouseClick(h.form->b1, Qt::LeftButton);
        QVERIFY(!h.form->isVisible());
        h.form->session().tables().closeAllTable();
        QCOMPARE(fixture::readTable(h.ws.allTable()).size(), 5);

        dbase::DbfTable holder;
        holder.open(h.ws.errorTable());
        h.boxes.clear();
        h.show();
        const QStringList errors = h.messages(MessageKind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("smert.dbf")), qPrintable(errors[0]));
        holder.close();
        h.form->hide();

        h.boxes.clear();
        h.show();
        QVERIFY(h.boxes.isEmpty());
        h.form->session().tables().closeAllTable();
        h.form->session().tables().closeErrorTable();
        QVERIFY(fixture::readTable(h.ws.allTable()).isEmpty());
        QVERIFY(fixture::readTable(h.ws.errorTable()).isEmpty());
    }
};

QTEST_MAIN(TestExportWindow)
#include "tst_window.moc"
