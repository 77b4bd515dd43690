#include "ExportFixture.h"

#include "export/ui/Form1.h"
#include "platform/desktop/DocumentOpener.h"
#include "platform/desktop/ui/Messages.h"
#include "platform/reporting/ReportComponent.h"
#include "platform/reporting/ReportPreview.h"
#include "platform/reporting/SaveFormat.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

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

// Keeps the texts of the reports the window shows.
struct RecordingPreview final : reporting::ReportPreview {
    QStringList& shown;
    explicit RecordingPreview(QStringList& into) : shown(into) {}
    std::unique_ptr<reporting::BuildProgress> buildProgress(QWidget*) override { return nullptr; }
    void show(const reporting::PreparedReport& report, QWidget*) override {
        shown << report.text();
    }
};

// The export window over a workspace, with its boxes, preview and opener recorded.
struct Harness {
    fixture::Workspace ws;
    QList<std::pair<MessageKind, QString>> boxes;
    QStringList previews;
    RecordingPreview preview{previews};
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
        setDocumentOpener(&opener);
        form = std::make_unique<TForm1>(nullptr, ws.plotD, [this] { return now; });
        form->setPreview(&preview);
    }
    ~Harness() {
        form.reset();
        setDocumentOpener(nullptr);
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
    // The standard save-as filters are there before any window is made (first test: no
    // window was made before in this process), and making one changes nothing.
    void saveAsFilters() {
        const auto extensions = [] {
            QStringList out;
            for (const reporting::SaveFormat* filter : reporting::SaveFormats::instance().all())
                out << filter->extension();
            return out;
        };
        QCOMPARE(extensions(), QStringList({"zrp", "csv", "xlsx", "rtf", "pdf"}));
        Harness h(kRecords);
        QCOMPARE(extensions(), QStringList({"zrp", "csv", "xlsx", "rtf", "pdf"}));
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

    // Without the error list's template the pass says so in a plain message naming the file
    // and the folder to put it in, where the list would have been shown, and goes on: the
    // hand-over ends with the good records and their count, as with the template.
    void errorReportPassWithoutItsTemplate() {
        Harness h(kRecords);
        QVERIFY(QFile::remove(h.ws.dir.filePath(QStringLiteral("osh.frf"))));
        h.show();
        QTest::mouseClick(h.form->b1, Qt::LeftButton);
        QCOMPARE(h.messages(MessageKind::Error), QStringList{});
        QCOMPARE(h.messages(MessageKind::Message),
                 (QStringList{"Ошибочных записей - 3. Эти записи не выгружаются!!!",
                              QStringLiteral("Нет шаблона отчета osh.frf: положите его в папку %1")
                                  .arg(QDir::toNativeSeparators(h.ws.dir.path())),
                              "Выгружено записей - 2"}));
        QVERIFY(h.previews.isEmpty());
        QVERIFY(!h.form->isVisible());
        QVERIFY(!h.form->PB1->isVisible());
        QCOMPARE(fixture::column(fixture::readTable(h.ws.errorTable()), "NOMAKT"),
                 (QStringList{"103", "104"}));
        QCOMPARE(fixture::strayFiles(h.ws.plotD), QStringList{});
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
        // The good rows gathered for the final table went with the pass.
        QCOMPARE(fixture::strayFiles(h.ws.plotD), QStringList{});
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

    // A showing activates; a restore from the task bar is no showing and empties nothing.
    void restoreIsNoShowing() {
        Harness h(kRecords);
        h.show();
        h.form->Label3->clear();
        // As the window system sends them; sendEvent would take the spontaneity away.
        QHideEvent hide;
        QSpontaneKeyEvent::setSpontaneous(&hide);
        QCoreApplication::instance()->notify(h.form.get(), &hide);
        QShowEvent show;
        QSpontaneKeyEvent::setSpontaneous(&show);
        QCoreApplication::instance()->notify(h.form.get(), &show);
        QTest::qWait(20);
        QCOMPARE(h.form->Label3->text(), QString());
        h.form->hide();
        h.show();
        QVERIFY(h.boxes.isEmpty());
    }

    // The clock shows the pass's own time from its first row, also for a pass shorter
    // than a tick of the timer.
    void elapsedOfAShortPass() {
        Harness h(kRecords);
        h.show();
        h.now = QTime(8, 32, 27);
        QString duringPass;
        bool barDuringPass = false;
        QTimer::singleShot(0, h.form.get(), [&] {
            duringPass = h.form->Label4->isVisible() ? h.form->Label4->text() : QString();
            barDuringPass = h.form->PB1->isVisible();
        });
        QTest::mouseClick(h.form->b1, Qt::LeftButton);
        QCOMPARE(duringPass, QStringLiteral("Время выполнения -> 0:00:00"));
        QVERIFY(barDuringPass);
        QCOMPARE(h.form->Label4->text(), QStringLiteral("Время выполнения -> 0:00:00"));
        QVERIFY(h.form->Label4->isVisibleTo(h.form.get()));
    }

    // Escape is no way out of the window; the close box is.
    void escapeKeepsTheWindow() {
        Harness h(kRecords);
        h.show();
        QTest::keyClick(h.form.get(), Qt::Key_Escape);
        QTest::keyClick(h.form->b1, Qt::Key_Escape);
        QVERIFY(h.form->isVisible());
        h.form->close();
        QVERIFY(!h.form->isVisible());
    }

    // Nothing to export is an empty bar, not Qt's busy stripe.
    void emptyMedbase() {
        Harness h("");
        h.form->show();
        QTRY_VERIFY(h.form->Label3->text().endsWith(QLatin1String("-> 0")));
        QTest::mouseClick(h.form->b1, Qt::LeftButton);
        QVERIFY(h.form->PB1->maximum() > h.form->PB1->minimum());
        QCOMPARE(h.form->PB1->value(), h.form->PB1->minimum());
        QCOMPARE(h.messages(MessageKind::Error), QStringList{});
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
