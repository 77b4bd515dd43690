#include "db/Population.h"
#include "export/ui/Form1.h"
#include "platform/common/Dates.h"
#include "platform/common/Translations.h"
#include "platform/datasource/Database.h"
#include "platform/datasource/Schema.h"
#include "platform/desktop/DocumentOpener.h"
#include "platform/desktop/ui/BusyWindow.h"
#include "platform/desktop/ui/DateEdit.h"
#include "platform/desktop/ui/Messages.h"
#include "platform/desktop/ui/RadioGroup.h"
#include "platform/desktop/ui/Window.h"
#include "platform/reporting/ReportComponent.h"
#include "platform/reporting/ReportPreview.h"
#include "platform/spreadsheet/Workbook.h"
#include "report/ui/Form2.h"
#include "report/ui/TextGrid.h"
#include "tests/windows/RecordingOpener.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sqlite3.h>

using namespace zelor;

namespace {

// A home of its own, whose documents folder takes the workbooks, and a desktop that records
// what it is handed, for as long as it lives.
struct RecordingDesktop {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    RecordingOpener opener;
    DocumentOpener* previous = nullptr;
    RecordingDesktop() {
        qputenv("HOME", QFile::encodeName(home.path()));
        QDir(home.path()).mkpath(QStringLiteral("Documents"));
        previous = setDocumentOpener(&opener);
    }
    ~RecordingDesktop() {
        setDocumentOpener(previous);
        qputenv("HOME", oldHome);
    }
    RecordingDesktop(const RecordingDesktop&) = delete;
    RecordingDesktop& operator=(const RecordingDesktop&) = delete;
};

// Keeps the texts of the reports the windows show.
struct RecordingPreview final : reporting::ReportPreview {
    QStringList shown;
    // Hands out no progress object, so reports are built without a progress display.
    std::unique_ptr<reporting::BuildProgress> buildProgress(QWidget*) override { return nullptr; }
    void show(const reporting::PreparedReport& report, QWidget*) override {
        // Keeps the text instead of the report, which may be gone by the time a case looks at it.
        shown << report.text();
    }
};

// One message caught by the sink, with its kind, so that shownTexts can tell errors from plain
// messages.
struct Shown {
    ui::MessageKind kind;
    QString text;
};

// Territories (only 10-digit codes ending in 00000 are listed), their institutions (stored
// out of name order), and deaths, one with a code the start-up corrections re-map.
const char kFixture[] = R"(
insert into "ОКАТО" values (3240100000, 'Район Б'), (3222700000, 'Город'),
  (3240100001, 'Посёлок района'), (3242000000, 'Район А');
insert into "СправУчр" values (3240100000, '00125', 'Больница №2'),
  (3240100000, '00123', 'Яблоневая ЦРБ'), (3240100000, '00124', 'Амбулатория'),
  (3222700000, '05022', 'Городская');
insert into medbase (n, f1, u1, u2, d1, r2) values
  (1, 'Иванов', '5022', 3222700000, '2024-03-02', '2024-03-01'),
  (2, 'Петров', '00123', 3240100000, '2024-03-06', '2024-03-05'),
  (3, 'Сидоров', '00124', 3240100000, '2024-03-11', '2024-03-10'),
  (4, 'Козлов', '00125', 3240100000, '2024-04-02', '2024-04-01');
)";

// Writes an SQLite file, although callers name it zelor.mdb. The schema goes in first because the
// fixture's inserts need its tables. A failure ends the whole test program, as results on a
// half-filled database would mean nothing.
void makeSource(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    char* err = nullptr;
    if (sqlite3_exec(db, schemaSql(), nullptr, nullptr, &err) != SQLITE_OK ||
        sqlite3_exec(db, kFixture, nullptr, nullptr, &err) != SQLITE_OK)
        qFatal("fixture: %s", err);
    sqlite3_close(db);
}

// Reads through a connection of its own, and so sees what has reached the file, not what a window
// holds in memory. Gives the first column of the first row, or a null string when there is no row.
QString sqlText(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    QString text;
    // The text belongs to the statement and is copied into the QString before the statement is
    // finalized.
    if (sqlite3_step(st) == SQLITE_ROW)
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return text;
}

QString dateText(const QDate& date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// Moves the keyboard focus the way a user does, so that the leaving control sees it.
void focusTo(QWidget* widget) {
    // The reason matters: the date field does not count a popup or a window change as leaving, as
    // periodCheck shows. Running the event loop afterwards lets queued reactions finish, such as
    // the focus going back after a refusal.
    widget->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
}

// Keys for a field: plain characters, and {BS}, {DEL}, {HOME}, {END}, {RIGHT}, {UP},
// {PASTE:text}.
void typeInto(QWidget* field, const QString& keys) {
    static const QRegularExpression token(QStringLiteral("\\{(\\w+)(?::([^}]*))?\\}"));
    qsizetype at = 0;
    while (at < keys.size()) {
        const QRegularExpressionMatch m = token.match(keys, at);
        const qsizetype next = m.hasMatch() ? m.capturedStart() : keys.size();
        if (next > at)
            QTest::keyClicks(field, keys.mid(at, next - at));
        if (!m.hasMatch())
            break;
        const QString name = m.captured(1);
        if (name == QLatin1String("BS"))
            QTest::keyClick(field, Qt::Key_Backspace);
        else if (name == QLatin1String("DEL"))
            QTest::keyClick(field, Qt::Key_Delete);
        else if (name == QLatin1String("HOME"))
            QTest::keyClick(field, Qt::Key_Home);
        else if (name == QLatin1String("END"))
            QTest::keyClick(field, Qt::Key_End);
        else if (name == QLatin1String("RIGHT"))
            QTest::keyClick(field, Qt::Key_Right);
        else if (name == QLatin1String("UP"))
            QTest::keyClick(field, Qt::Key_Up);
        else if (name == QLatin1String("PASTE")) {
            QGuiApplication::clipboard()->setText(m.captured(2));
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        } else
            qFatal("unknown key %s", qPrintable(name));
        at = m.capturedEnd();
    }
}

// A window's controls as laid out, one line each in the order made: name, class, place and
// size, hidden or disabled, and the text it shows (a date edit's, today's, left out). The
// grid is as wide as its columns need, at least its laid-out width.
QString layoutDump(const QWidget* window) {
    QStringList lines{QStringLiteral("%1 «%2»").arg(window->objectName(), window->windowTitle())};
    for (const QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->objectName().isEmpty())
            continue;
        const QRect g = w->geometry();
        const QString width = w->objectName() == QLatin1String("SG1") && g.width() >= 585
                                  ? QStringLiteral("585+")
                                  : QString::number(g.width());
        QString line = QStringLiteral("  %1 %2 %3,%4 %5x%6")
                           .arg(w->objectName(), QLatin1String(w->metaObject()->className()))
                           .arg(g.x())
                           .arg(g.y())
                           .arg(width)
                           .arg(g.height());
        if (w->isHidden())
            line += QStringLiteral(" hidden");
        if (!w->isEnabled())
            line += QStringLiteral(" disabled");
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            text = button->text();
        else if (const auto* memo = qobject_cast<const QPlainTextEdit*>(w))
            text = memo->toPlainText();
        else if (const auto* group = qobject_cast<const QGroupBox*>(w))
            text = group->title();
        else if (const auto* combo = qobject_cast<const QComboBox*>(w))
            text = combo->count() ? combo->itemText(0) + QStringLiteral("…") : QString();
        if (!text.isEmpty())
            line +=
                QStringLiteral(" «%1»").arg(text.replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        lines << line;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT

private:
    // One folder for all cases. Only the database is renewed by init, so other files a case leaves
    // here are still present in the next.
    QTemporaryDir m_dir;
    QString m_oldDir;
    // Messages since init or the last clear, in the order they came. Cases that expect a message
    // clear the list before checking the next step.
    QList<Shown> m_shown;
    // Kept as a member and not as a local, so that init and cleanup can destroy the window at a
    // known moment.
    std::unique_ptr<TForm2> m_form;

    QStringList shownTexts(ui::MessageKind kind) const {
        QStringList texts;
        for (const Shown& s : m_shown)
            if (s.kind == kind)
                texts << s.text;
        return texts;
    }

    // The shown window with its reports going to the preview, the period March 2024 (the
    // fixture's three deaths without a cause code).
    TForm2& marchForm(RecordingPreview& preview) {
        TForm2& form = shownForm();
        form.setPreview(&preview);
        form.Dn->setDate(QDate(2024, 3, 1));
        form.Dk->setDate(QDate(2024, 3, 31));
        return form;
    }

    // Without its template a report says which file to put where and shows nothing; the
    // template is then put back from beside the program.
    void refusedWithoutTemplate(QAbstractButton* button, const QString& name,
                                const RecordingPreview& preview) {
        QFile::remove(m_dir.filePath(name));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].text.contains(name), qPrintable(m_shown[0].text));
        QVERIFY(preview.shown.isEmpty());
        m_shown.clear();
        QVERIFY(QFile::copy(QStringLiteral(ZELOR_BIN_DIR "/") + name, m_dir.filePath(name)));
    }

    // Builds a new report window, shows it and waits until it is active, because focus checks mean
    // little in an inactive window. Messages from its start-up are already in m_shown when it
    // returns. An inactive window gives a warning and the case goes on.
    TForm2& shownForm() {
        m_form = std::make_unique<TForm2>();
        m_form->show();
        QApplication::setActiveWindow(m_form.get());
        if (!QTest::qWaitForWindowActive(m_form.get()))
            qWarning("report window not active");
        return *m_form;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        // The class report's template lies in the working directory, as the demo puts it.
        QVERIFY(QFile::copy(QStringLiteral(ZELOR_BIN_DIR "/otch.frf"),
                            m_dir.filePath(QStringLiteral("otch.frf"))));
        // The cases type dates as digits in the office's format; a locale whose short date
        // names the month (C's "d MMM yyyy") takes the office's format for them.
        if (shortDateFormat().contains(QLatin1String("MMM")))
            setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
        ui::setMessageSink([this](ui::MessageKind kind, const QString& text) {
            m_shown.append({kind, text});
        });
    }

    void cleanupTestCase() {
        // The sink captures this object and must not outlive it. The old folder is restored too,
        // so the process is no longer inside m_dir when that is removed.
        ui::setMessageSink({});
        QDir::setCurrent(m_oldDir);
    }

    // A fresh database for every case: the window writes its corrections at start.
    void init() {
        // The order counts: first the window that uses the database, then the shared copies, then
        // the file. Leaving the copies in place could let the next window see the previous case's
        // data.
        m_form.reset();
        Database::dropSharedCopies();
        QFile::remove(m_dir.filePath(QStringLiteral("zelor.mdb")));
        // noDatabase is recognised by its function name, so renaming that case means changing the
        // text here too.
        if (QLatin1String(QTest::currentTestFunction()) != QLatin1String("noDatabase"))
            makeSource(m_dir.filePath(QStringLiteral("zelor.mdb")));
        // Comes last, so that anything reported while the old window was being closed does not
        // count against the new case.
        m_shown.clear();
    }

    // QTest calls this after a failed case as well, so a window never stays open into the next
    // one.
    void cleanup() { m_form.reset(); }

    // Qt's own texts (message buttons, the context menu of an edit) come in Russian.
    void qtTextsInRussian() {
        QVERIFY2(installQtTranslations(*QCoreApplication::instance()),
                 "Qt's Russian translations (qt6-translations-l10n) are not installed");
        // Built after the translations are installed, since its buttons take their texts when they
        // are created.
        QMessageBox box(QMessageBox::NoIcon, QString(), QString(),
                        QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
        QLineEdit edit;
        // The caller owns the menu that createStandardContextMenu returns, hence the unique_ptr.
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        for (const QAction* action : menu->actions())
            items << action->text();
        QVERIFY2(items.join(QLatin1Char(' ')).contains(QStringLiteral("Выделить всё")),
                 qPrintable(items.join(QLatin1Char('|'))));
    }

    // Both windows open inside the screen's available area, even one smaller than them
    // (the offscreen screen is 800 wide); the controls keep their places.
    void windowsInsideTheScreen() {
        TForm2& form = shownForm();
        TForm1 exportWindow;
        exportWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&exportWindow));
        // Lets moves and resizes that follow the first showing take effect before the frames are
        // measured.
        QCoreApplication::processEvents();
        for (QWidget* window :
             {static_cast<QWidget*>(&form), static_cast<QWidget*>(&exportWindow)}) {
            const QRect area = window->screen()->availableGeometry();
            // The frame is measured, not just the inside, so a title bar outside the area fails
            // too. The message gives the position, the size and the available space.
            QVERIFY2(area.contains(window->frameGeometry()),
                     qPrintable(QStringLiteral("%1: %2,%3 %4x%5 in %6x%7")
                                    .arg(window->objectName())
                                    .arg(window->frameGeometry().x())
                                    .arg(window->frameGeometry().y())
                                    .arg(window->frameGeometry().width())
                                    .arg(window->frameGeometry().height())
                                    .arg(area.width())
                                    .arg(area.height())));
        }
        // No width is checked for the report window: listGrowsWithTheWindow lays it out 815 wide,
        // more than the 800 of the offscreen screen, so here the width may have to give way.
        QCOMPARE(form.frameGeometry().height(), 541);
        QCOMPARE(exportWindow.frameGeometry().size(), QSize(454, 223));
        QCOMPARE(form.Dk->geometry(), QRect(220, 26, 103, 21));
    }

    void startupState() {
        TForm2& form = shownForm();
        // value(0) gives a default entry for an empty list, so the message text can be formed even
        // when nothing was shown.
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
        const QString today = dateText(QDate::currentDate());
        QCOMPARE(form.Dn->text(), today);
        QCOMPARE(form.Dk->text(), today);
        QVERIFY(form.Dn->calendarPopup());
        QCOMPARE(form.Label3->text(), QStringLiteral("Записей в базе данных о смертности -> 4"));
        QCOMPARE(form.cbbt->currentText(), QString());
        // Four territories are stored, but 3240100001 does not end in 00000 and is left out. The
        // other three come sorted by name, so Город is first and Район Б last, although Район Б
        // was inserted first.
        QCOMPARE(form.cbbt->count(), 3);
        QCOMPARE(form.cbbt->itemText(0), QStringLiteral("Город"));
        QCOMPARE(form.cbbt->itemText(2), QStringLiteral("Район Б"));
        QCOMPARE(form.cbbu->currentText(), QString());
        QCOMPARE(form.cbbu->count(), 0);
        QVERIFY(!form.RG1->isEnabled());
        // Item 1 is the certificate date and item 0 the date of death. The group is greyed at
        // start, so this choice holds until it is unlocked.
        QCOMPARE(form.RG1->itemIndex(), 1);
        QVERIFY(!form.SG1->isVisible());
        QVERIFY(!form.L1->isVisible());
        QVERIFY(!form.Et->isVisible() && !form.eu->isVisible());
        QCOMPARE(form.SG1->columnCount(), 6);
        const QStringList titles = {"Серия", "Номер", "Дата свид", "ФИО", "Дата рожд", "Дата смер"};
        // Five widths for six columns: the last column has no fixed width and is checked for
        // readability in listOfDeathsInDailyUse.
        const int widths[] = {55, 66, 86, 247, 95};
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(form.SG1->horizontalHeaderItem(c)->text(), titles[c]);
            if (c < 5)
                QCOMPARE(form.SG1->columnWidth(c), widths[c]);
        }
        // The corrections ran last: the old institution code is re-mapped.
        QCOMPARE(sqlText(m_dir.filePath(QStringLiteral("zelor.mdb")),
                         "select u1 from medbase where n = 1"),
                 QStringLiteral("05022"));
        // Shown: the version of the running file (this test carries no version block).
        QCOMPARE(form.Label4->text(), QStringLiteral("Версия "));
        QCOMPARE(QApplication::focusWidget(), form.Dn);
        QVERIFY(!form.Label3->toolTip().isEmpty());
        QCOMPARE(form.Label4->toolTip(), form.Label3->toolTip());
        // The title bar offers the system menu and the close button, but neither minimise nor
        // maximise.
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags & Qt::WindowSystemMenuHint && flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }

    void tabOrder() {
        TForm2& form = shownForm();
        // Hidden and greyed controls are passed over.
        const QList<QWidget*> expected = {form.Dk,      form.BitBtn1, form.BitBtn2, form.cbbt,
                                          form.cbbu,    form.Memo1,   form.BitBtn3, form.cbbq,
                                          form.BitBtn4, form.cbbs,    form.BitBtn5, form.BitBtn6,
                                          form.Dn};
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QVERIFY(m_shown.isEmpty());
    }

    // Both windows' controls as laid out, against one golden dump (ZELOR_UPDATE_GOLDEN=1
    // writes the current layout over it).
    void layout() {
        TForm2 form;
        TForm1 exportWindow;
        QCOMPARE(form.windowTitle(), QStringLiteral("Отчет по смертности из ZELOR"));
        const QString dump = layoutDump(&form) + layoutDump(&exportWindow);
        const QString golden = QStringLiteral(ZELOR_TEST_DATA "/golden/windows-layout.txt");
        if (qEnvironmentVariableIsSet("ZELOR_UPDATE_GOLDEN")) {
            QFile f(golden);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(dump.toUtf8()) > 0);
            return;
        }
        QCOMPARE(dump.split(QLatin1Char('\n')), fileText(golden).split(QLatin1Char('\n')));
    }

    void exportWindowAtStart() {
        TForm1 form;
        QVERIFY(m_shown.isEmpty());
        QVERIFY(form.Connect1.isOpen());
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(form.Timer1->interval(), 1000);
        QVERIFY(form.Label4->isHidden() && form.PB1->isHidden() && form.DT1->isHidden() &&
                form.DT2->isHidden() && form.Label1->isHidden() && form.Label2->isHidden());
        QCOMPARE(form.DT1->date(), QDate(2018, 1, 1));
        QCOMPARE(form.DT2->date(), QDate(2018, 12, 31));
        QVERIFY(!form.testAttribute(Qt::WA_QuitOnClose));
    }

    void periodCheck_data() {
        QTest::addColumn<int>("endOffset");
        QTest::addColumn<bool>("refused");
        // Start 05.03.2024.
        QTest::newRow("one day before") << -1 << true;
        QTest::newRow("same day") << 0 << false;
        QTest::newRow("up to the first of April") << 27 << false;
    }

    void periodCheck() {
        QFETCH(int, endOffset);
        QFETCH(bool, refused);
        TForm2& form = shownForm();
        const QDate start(2024, 3, 5);
        form.Dn->setDate(start);
        form.Dk->setDate(start.addDays(endOffset));
        focusTo(form.Dk);
        // Its own calendar dropping down, or another window coming up, is no leaving.
        for (Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
            QFocusEvent out(QEvent::FocusOut, reason);
            QCoreApplication::sendEvent(form.Dk, &out);
        }
        QVERIFY(m_shown.isEmpty());
        focusTo(form.BitBtn1);
        QCOMPARE(shownTexts(ui::MessageKind::Message),
                 refused ? QStringList{QStringLiteral("Ошибка периода дат!")} : QStringList());
        QVERIFY(shownTexts(ui::MessageKind::Error).isEmpty());
        QCOMPARE(QApplication::focusWidget(),
                 refused ? static_cast<QWidget*>(form.Dk) : static_cast<QWidget*>(form.BitBtn1));
        // Changing the start alone checks nothing, even to a date after the end.
        form.Dk->setDate(start.addDays(100));
        focusTo(form.Dn);
        m_shown.clear();
        form.Dn->setDate(start.addDays(200));
        focusTo(form.BitBtn2);
        QVERIFY(m_shown.isEmpty());
    }

    void typedDates_data() {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QDate>("expected"); // invalid: refused
        QTest::addColumn<QString>("message");
        const QDate nov(2026, 11, 15), oct(2026, 10, 15), end(2026, 10, 31);
        // How the field is entered: Tab from Dn, Shift+Tab from BitBtn1, a click in the
        // middle of the text, or back from the period message.
        QTest::newRow("whole date over November") << nov << "tab"
                                                  << "31102026" << end << "";
        QTest::newRow("31 March over 28 February") << QDate(2025, 2, 28) << "tab"
                                                   << "31032025" << QDate(2025, 3, 31) << "";
        QTest::newRow("after a click") << nov << "click"
                                       << "31102026" << end << "";
        QTest::newRow("after a click into the focused field") << nov << "click again"
                                                              << "31102026" << end << "";
        QTest::newRow("after Shift+Tab") << nov << "backtab"
                                         << "31102026" << end << "";
        QTest::newRow("after the period message") << nov << "message"
                                                  << "31122026" << QDate(2026, 12, 31) << "";
        QTest::newRow("with separators") << nov << "tab"
                                         << "31.10.2026" << end << "";
        QTest::newRow("one-digit day and month") << nov << "tab"
                                                 << "1.2.2026" << QDate(2026, 2, 1) << "";
        QTest::newRow("other separators") << nov << "tab"
                                          << "1/10 2026" << QDate(2026, 10, 1) << "";
        QTest::newRow("29 February of a leap year") << QDate(2024, 3, 31) << "tab"
                                                    << "29022024" << QDate(2024, 2, 29) << "";
        QTest::newRow("30 April over 31 March") << QDate(2026, 3, 31) << "tab"
                                                << "30042026" << QDate(2026, 4, 30) << "";
        QTest::newRow("Backspace") << nov << "tab"
                                   << "31102027{BS}6" << end << "";
        QTest::newRow("End, Backspace, new year")
            << oct << "tab"
            << "{END}{BS}{BS}{BS}{BS}2025" << QDate(2025, 10, 15) << "";
        QTest::newRow("Home, Delete, new day") << oct << "tab"
                                               << "{HOME}{DEL}{DEL}20" << QDate(2026, 10, 20) << "";
        // Home and digits overtype from the day on, the separators skipped; where a click
        // put the cursor, digits start the date anew (above).
        QTest::newRow("Home, a new day") << oct << "tab"
                                         << "{HOME}20" << QDate(2026, 10, 20) << "";
        QTest::newRow("Home, day and month") << oct << "tab"
                                             << "{HOME}0103" << QDate(2026, 3, 1) << "";
        QTest::newRow("Home, the whole date") << oct << "tab"
                                              << "{HOME}31122025" << QDate(2025, 12, 31) << "";
        QTest::newRow("Home, one digit of the day") << oct << "tab"
                                                    << "{HOME}2" << QDate(2026, 10, 25) << "";
        QTest::newRow("to the month, a new month")
            << oct << "tab"
            << "{HOME}{RIGHT}{RIGHT}{RIGHT}03" << QDate(2026, 3, 15) << "";
        QTest::newRow("Home, a day the month has not")
            << QDate(2026, 2, 15) << "tab"
            << "{HOME}30" << QDate() << "в феврале 2026 года 28 дней";
        QTest::newRow("pasted") << nov << "tab"
                                << "{PASTE:31.10.2026}" << end << "";
        QTest::newRow("pasted as stored") << nov << "tab"
                                          << "{PASTE:2026-10-31}" << end << "";
        QTest::newRow("Up on the day") << oct << "tab"
                                       << "{HOME}{UP}" << QDate(2026, 10, 16) << "";
        QTest::newRow("letters are not taken") << nov << "tab"
                                               << "31x10y2026" << end << "";
        QTest::newRow("31 February") << nov << "tab"
                                     << "31022026" << QDate() << "в феврале 2026 года 28 дней";
        QTest::newRow("29 February of a common year")
            << nov << "click"
            << "29022025" << QDate() << "в феврале 2025 года 28 дней";
        QTest::newRow("31 April") << nov << "backtab"
                                  << "31042026" << QDate() << "в апреле 2026 года 30 дней";
        QTest::newRow("day 0, month 13") << nov << "tab"
                                         << "00132026" << QDate() << "месяц 13";
        QTest::newRow("day 0") << nov << "tab"
                               << "00102026" << QDate() << "в октябре";
        QTest::newRow("incomplete") << nov << "tab"
                                    << "3110" << QDate() << "не полностью";
        QTest::newRow("two-digit year") << nov << "tab"
                                        << "311026" << QDate() << "не полностью";
        QTest::newRow("emptied") << nov << "tab"
                                 << "{DEL}" << QDate() << "не введена";
    }

    void typedDates() {
        QFETCH(QDate, start);
        QFETCH(QString, entry);
        QFETCH(QString, keys);
        QFETCH(QDate, expected);
        QFETCH(QString, message);
        TForm2& form = shownForm();
        const QDate early(2020, 1, 1);
        form.Dn->setDate(entry == QLatin1String("message") ? start.addDays(1) : early);
        form.Dk->setDate(start);
        if (entry == QLatin1String("backtab")) {
            focusTo(form.BitBtn1);
            QTest::keyClick(form.BitBtn1, Qt::Key_Backtab, Qt::ShiftModifier);
        } else if (entry == QLatin1String("click")) {
            focusTo(form.BitBtn1);
            QTest::mouseClick(form.Dk, Qt::LeftButton, {},
                              QPoint(form.Dk->width() / 3, form.Dk->height() / 2));
        } else if (entry == QLatin1String("click again")) {
            // The field has the focus already: the click only puts the cursor in the date.
            focusTo(form.BitBtn1);
            QTest::mouseClick(form.Dk, Qt::LeftButton, {},
                              QPoint(form.Dk->width() / 3, form.Dk->height() / 2));
            QTest::mouseClick(form.Dk, Qt::LeftButton, {},
                              QPoint(form.Dk->width() / 2, form.Dk->height() / 2));
        } else {
            focusTo(form.Dn);
            QTest::keyClick(form.Dn, Qt::Key_Tab);
            if (entry == QLatin1String("message")) {
                QTest::keyClick(form.Dk, Qt::Key_Tab);
                QCOMPARE(shownTexts(ui::MessageKind::Message),
                         QStringList{QStringLiteral("Ошибка периода дат!")});
                m_shown.clear();
                form.Dn->setDate(early);
            }
        }
        QCOMPARE(QApplication::focusWidget(), form.Dk);
        if (entry == QLatin1String("click again"))
            QVERIFY(form.Dk->selectedText().isEmpty()); // a cursor in the date, as in a line edit
        else
            QCOMPARE(form.Dk->selectedText(), form.Dk->editText());
        typeInto(form.Dk, keys);
        QTest::keyClick(form.Dk, Qt::Key_Tab);
        QVERIFY(shownTexts(ui::MessageKind::Error).isEmpty());
        if (expected.isValid()) {
            QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
            QCOMPARE(form.Dk->date(), expected);
            QCOMPARE(form.Dk->text(), dateText(expected));
            QCOMPARE(form.Dk->editText(), dateText(expected));
            QCOMPARE(form.readFilter().periodEnd, dateText(expected));
            QCOMPARE(QApplication::focusWidget(), form.BitBtn1);
            QVERIFY(!form.Dk->isMarked());
        } else {
            const QStringList shown = shownTexts(ui::MessageKind::Message);
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].startsWith(QStringLiteral("Конец периода. ")) &&
                         shown[0].contains(message),
                     qPrintable(shown[0]));
            // Refused: the last date stays, the field is marked and keeps the focus, the
            // period is not checked, and the text can be corrected at once.
            QCOMPARE(form.Dk->date(), start);
            QCOMPARE(form.readFilter().periodEnd, dateText(start));
            QVERIFY(form.Dk->isMarked());
            QCOMPARE(QApplication::focusWidget(), form.Dk);
            QCOMPARE(form.Dk->selectedText(), form.Dk->editText());
            m_shown.clear();
            QTest::keyClicks(form.Dk, QStringLiteral("01112026"));
            QTest::keyClick(form.Dk, Qt::Key_Return);
            QVERIFY(m_shown.isEmpty());
            QCOMPARE(form.Dk->date(), QDate(2026, 11, 1));
            QVERIFY(!form.Dk->isMarked());
            QCOMPARE(QApplication::focusWidget(), form.Dk);
        }
    }

    void dateEditWheelAndCalendar() {
        TForm2& form = shownForm();
        const QDate start(2026, 10, 15);
        form.Dk->setDate(start);
        focusTo(form.BitBtn1);
        // The wheel over a field without the focus changes nothing.
        const QPoint middle(form.Dk->width() / 2, form.Dk->height() / 2);
        // An angle delta of 120 is one notch of an ordinary mouse wheel. The event is sent
        // directly, so the focus stays on BitBtn1.
        QWheelEvent turn(middle, form.Dk->mapToGlobal(middle), {}, QPoint(0, 120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(form.Dk, &turn);
        QCOMPARE(form.Dk->date(), start);
        QCOMPARE(form.Dk->editText(), dateText(start));
        // With the focus it steps the part under the cursor.
        focusTo(form.Dk);
        // In 15.10.2026 position 4 lies between the two digits of the month, so one notch up turns
        // October into November and keeps the day.
        form.Dk->setCursorPosition(4);
        QWheelEvent again(middle, form.Dk->mapToGlobal(middle), {}, QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(form.Dk, &again);
        QCOMPARE(form.Dk->date(), QDate(2026, 11, 15));
        // F4 and Alt+Down drop the calendar; a chosen day becomes the date.
        for (const QKeyCombination key :
             {QKeyCombination(Qt::Key_F4), QKeyCombination(Qt::AltModifier, Qt::Key_Down)}) {
            QTest::keyClick(form.Dk, key.key(), key.keyboardModifiers());
            QCalendarWidget* calendar = form.Dk->calendar();
            QVERIFY(calendar && calendar->isVisible());
            QCOMPARE(calendar->selectedDate(), form.Dk->date());
            // Escape goes to the calendar's own window, which takes the keys while it is open. It
            // closes the calendar and must not change the date.
            QTest::keyClick(calendar->window(), Qt::Key_Escape);
            QVERIFY(!calendar->isVisible());
        }
        QCOMPARE(form.Dk->date(), QDate(2026, 11, 15));
        form.Dk->showCalendar();
        // Emits the calendar's signal in place of a mouse click, whose position would depend on
        // the style and the font.
        Q_EMIT form.Dk->calendar()->clicked(QDate(2026, 12, 3));
        QVERIFY(!form.Dk->calendar()->isVisible());
        QCOMPARE(form.Dk->date(), QDate(2026, 12, 3));
        QCOMPARE(QApplication::focusWidget(), form.Dk);
        QVERIFY(m_shown.isEmpty());
    }

    // The list filled: Tab passes the grid in one step, the date basis is entered at its
    // selected item, and the list can be copied and saved.
    void listOfDeathsInDailyUse() {
        RecordingPreview preview;
        TForm2& form = marchForm(preview);
        // Enter on a focused button presses it.
        focusTo(form.BitBtn2);
        QTest::keyClick(form.BitBtn2, Qt::Key_Return);
        QTRY_COMPARE(preview.shown.size(), 1);
        QCOMPARE(form.SG1->rowCount(), 3);
        QTest::mouseDClick(form.Label4, Qt::LeftButton);
        focusTo(form.Dn);
        const QList<QWidget*> order = {form.Dk,           form.BitBtn1, form.BitBtn2, form.SG1,
                                       form.RG1->item(1), form.cbbt,    form.cbbu,    form.Memo1,
                                       form.BitBtn3,      form.cbbq,    form.BitBtn4, form.cbbs,
                                       form.BitBtn5,      form.BitBtn6, form.Dn};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        focusTo(form.cbbt);
        QTest::keyClick(form.cbbt, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), form.RG1->item(1));
        QVERIFY(m_shown.isEmpty());

        // All six columns are readable without scrolling sideways.
        const QFontMetrics metrics(form.SG1->font());
        QVERIFY(form.SG1->columnWidth(5) >=
                metrics.horizontalAdvance(QStringLiteral("00.00.0000")));
        QCoreApplication::processEvents();
        QVERIFY2(form.SG1->horizontalHeader()->length() <= form.SG1->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(form.SG1->horizontalHeader()->length())
                                .arg(form.SG1->viewport()->width())));
        QCOMPARE(form.SG1->horizontalScrollBar()->maximum(), 0);

        // Ctrl+C: whole rows with the title row, a few cells without.
        focusTo(form.SG1);
        QTest::keyClick(form.SG1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form.SG1, Qt::Key_C, Qt::ControlModifier);
        const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("Серия\tНомер\tДата свид\tФИО\tДата рожд\tДата смер"));
        QCOMPARE(lines[1], QStringLiteral("\t\t11.03.2024\tСидоров  \t\t10.03.2024"));
        form.SG1->clearSelection();
        form.SG1->setRangeSelected(QTableWidgetSelectionRange(1, 2, 2, 3), true);
        QTest::keyClick(form.SG1, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("06.03.2024\tПетров  \n02.03.2024\tИванов  \n"));

        // Saved as CSV (";", UTF-8) and as a workbook through the report engine's filters.
        const QString csv = m_dir.filePath(QStringLiteral("список.csv"));
        form.SG1->saveTo(csv);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList csvLines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(csvLines.value(0),
                 QStringLiteral("Серия;Номер;Дата свид;ФИО;Дата рожд;Дата смер"));
        QCOMPARE(csvLines.value(1), QStringLiteral(";;11.03.2024;\"Сидоров  \";;10.03.2024"));
        const QString xlsx = m_dir.filePath(QStringLiteral("список.xlsx"));
        form.SG1->saveTo(xlsx);
        const Workbook book = Workbook::open(xlsx);
        QCOMPARE(book.firstWorksheet().value(1, 4).toString(), QStringLiteral("ФИО"));
        QCOMPARE(book.firstWorksheet().value(4, 4).toString(), QStringLiteral("Иванов  "));
        QCOMPARE(book.firstWorksheet().value(4, 3).toString(), QStringLiteral("02.03.2024"));
    }

    // An enlarged window: the grid grows to the right and bottom, the rest stays.
    void listGrowsWithTheWindow() {
        TForm2& form = shownForm();
        const QSize laidOut = QSize(815, 541) - ui::frameAllowance();
        form.resize(laidOut);
        const QRect grid = form.SG1->geometry();
        QCOMPARE(grid.height(), 254);
        const QRect memo = form.Memo1->geometry();
        const QRect button = form.BitBtn3->geometry();
        const QRect rates = form.BitBtn5->geometry();
        form.resize(laidOut + QSize(120, 60));
        QCOMPARE(form.SG1->geometry(), QRect(grid.topLeft(), grid.size() + QSize(120, 60)));
        QCOMPARE(form.Memo1->geometry(), memo);
        QCOMPARE(form.BitBtn3->geometry(), button);
        // The rates' button and box keep to the right of the grown grid.
        QCOMPARE(form.BitBtn5->geometry(), rates.translated(120, 0));
        QCOMPARE(form.cbbs->x(), form.BitBtn5->x());
        QVERIFY(form.SG1->geometry().right() < form.BitBtn5->x());
    }

    // A click on a report button that ends in the period message leaves the button drawn
    // up, and starts no report.
    void buttonAfterThePeriodMessage() {
        RecordingPreview preview;
        TForm2& form = shownForm();
        form.setPreview(&preview);
        form.Dn->setDate(QDate(2024, 3, 5));
        // The end is one day before the start, so leaving Dk has to fail.
        form.Dk->setDate(QDate(2024, 3, 4));
        focusTo(form.Dk);
        // Press and release are sent apart, because the message comes between them: the press
        // takes the focus from Dk, which starts the period check.
        QTest::mousePress(form.BitBtn2, Qt::LeftButton);
        QCOMPARE(shownTexts(ui::MessageKind::Message),
                 QStringList{QStringLiteral("Ошибка периода дат!")});
        QCOMPARE(QApplication::focusWidget(), form.Dk);
        // Polled, so that the button may be put back up through the event loop.
        QTRY_VERIFY(!form.BitBtn2->isDown());
        // This late release must not complete a click and start the report after all.
        QTest::mouseRelease(form.BitBtn2, Qt::LeftButton);
        QVERIFY(preview.shown.isEmpty());
    }

    // A report button pressed again while its run is under way, or another report's, or the
    // record count that opens the export window: nothing starts, neither then nor after the
    // run (the window handles its messages during a run, and the input that arrived is
    // dropped, not replayed).
    void secondPressDuringARun_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Отчет c XLS") << "BitBtn1";
        QTest::newRow("Отчет без XLS") << "BitBtn2";
        QTest::newRow("Качество данных") << "BitBtn4";
    }
    void secondPressDuringARun() {
        QFETCH(QString, button);
        QFile::copy(QStringLiteral(ZELOR_BIN_DIR "/quality.frf"),
                    m_dir.filePath(QStringLiteral("quality.frf")));
        RecordingDesktop desktop;
        const RecordingOpener& opener = desktop.opener;
        RecordingPreview preview;
        TForm2& form = marchForm(preview);
        TForm1 exportWindow;
        form.setExportWindow(&exportWindow);
        auto* pressed = form.findChild<QPushButton*>(button);
        QVERIFY(pressed);

        // An export window that comes up is counted and closed again.
        int visits = 0;
        QTimer closer;
        connect(&closer, &QTimer::timeout, &exportWindow, [&] {
            if (exportWindow.isVisible()) {
                ++visits;
                exportWindow.close();
            }
        });
        closer.start(5);
        bool busy = false;
        const auto click = [](QWidget* target) {
            const QPoint at = target->rect().center();
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(
                    target, new QMouseEvent(type, at, target->mapToGlobal(at), Qt::LeftButton,
                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                             : Qt::NoButton,
                                            Qt::NoModifier));
        };
        // During the run: presses sent at once, presses left waiting, and the handlers
        // themselves.
        QTimer::singleShot(0, &form, [&] {
            busy = ui::BusyWindow::isBusy(&form);
            for (QPushButton* b :
                 {form.BitBtn1, form.BitBtn2, form.BitBtn4, form.BitBtn5, form.BitBtn6}) {
                QTest::mouseClick(b, Qt::LeftButton);
                click(b);
            }
            QTest::mouseClick(form.Label3, Qt::LeftButton);
            click(form.Label3);
            form.BitBtn1Click();
            form.BitBtn2Click();
            form.BitBtn4Click();
            form.BitBtn5Click();
            form.BitBtn6Click();
            form.Label3Click();
        });
        QTest::mouseClick(pressed, Qt::LeftButton);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();

        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
        QCOMPARE(visits, 0);
        // One run: March 2024 holds three deaths, none with a cause code.
        QCOMPARE(opener.opened.size(), button == QLatin1String("BitBtn1") ? 1 : 0);
        QCOMPARE(preview.shown.size(), button == QLatin1String("BitBtn1") ? 0 : 1);
        if (button == QLatin1String("BitBtn4")) {
            QCOMPARE(form.qualitySession().report().total.deaths, 3);
            QVERIFY(!form.SG1->isVisible());
        } else {
            QCOMPARE(form.SG1->rowCount(), 3);
        }
        QVERIFY(busy);
        QVERIFY(!ui::BusyWindow::isBusy(&form));
        // Free again, the window answers.
        QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
        QCOMPARE(preview.shown.size(), button == QLatin1String("BitBtn1") ? 1 : 2);
    }

    // A period reversed in "с": going there from "по" is no leaving, so that the start can be
    // corrected; each report refuses the reversed period with the period's message and the
    // focus in "по", and leaving "по" again checks it.
    void reversedPeriodFromTheStart() {
        RecordingDesktop desktop;
        RecordingPreview preview;
        TForm2& form = marchForm(preview);
        focusTo(form.Dk);
        typeInto(form.Dk, QStringLiteral("29022024"));
        // Back to the start, by Shift+Tab and by a click.
        QTest::keyClick(form.Dk, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), form.Dn);
        focusTo(form.Dk);
        QTest::mouseClick(form.Dn, Qt::LeftButton, {}, QPoint(5, form.Dn->height() / 2));
        QCOMPARE(QApplication::focusWidget(), form.Dn);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
        const QString message = QStringLiteral("Ошибка периода дат!");
        for (QPushButton* b : {form.BitBtn1, form.BitBtn2, form.BitBtn4}) {
            focusTo(form.Dn);
            QTest::mouseClick(b, Qt::LeftButton);
            QCoreApplication::processEvents();
            QCOMPARE(shownTexts(ui::MessageKind::Message), QStringList{message});
            QCOMPARE(QApplication::focusWidget(), form.Dk);
            m_shown.clear();
        }
        QVERIFY(preview.shown.isEmpty());
        QVERIFY(desktop.opener.opened.isEmpty());
        QVERIFY(!form.SG1->isVisible());
        // Leaving "по" forward checks the period again; corrected, the report runs.
        QTest::keyClick(form.Dk, Qt::Key_Tab);
        QCOMPARE(shownTexts(ui::MessageKind::Message), QStringList{message});
        QCOMPARE(QApplication::focusWidget(), form.Dk);
        m_shown.clear();
        typeInto(form.Dk, QStringLiteral("31032024"));
        QTest::keyClick(form.Dk, Qt::Key_Tab);
        QVERIFY(m_shown.isEmpty());
        QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
        QCOMPARE(preview.shown.size(), 1);
    }

    // A damaged database at start-up: the box says which file, what is wrong and what to
    // do; the reader's own words lie under its details button.
    void damagedDatabaseAtStartUp() {
        QFile source(QStringLiteral(ZELOR_TEST_DATA "/sample.mdb"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        // The first three pages, 12288 bytes, stay as they are, and the loop overwrites the rest.
        // Its values depend on the position alone, so the damage is the same in each run.
        const qsizetype page = 4096;
        // The catalog intact, the pages after it overwritten.
        for (qsizetype i = 3 * page; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) % 251);
        // Takes the place of the database that init has just written.
        QFile damaged(m_dir.filePath(QStringLiteral("zelor.mdb")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes);
        damaged.close();
        // Makes the next window read the damaged file instead of a copy kept in memory.
        Database::dropSharedCopies();
        // Without a sink the program opens its real message box, which is what this case has to
        // read.
        ui::setMessageSink({});
        QString text, details;
        QTimer reader;
        // The constructor waits inside the modal box. The timer still fires in the box's own event
        // loop, reads it and accepts it, which lets the constructor go on.
        connect(&reader, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Just the first box is kept; later ones are accepted unread, so that none of them
                // holds up the run.
                if (text.isEmpty()) {
                    text = box->text();
                    details = box->detailedText();
                }
                box->accept();
            }
        });
        reader.start(10);
        m_form = std::make_unique<TForm2>();
        reader.stop();
        // The recording sink goes back in before the checks, since a failed check leaves the
        // function at once.
        ui::setMessageSink([this](ui::MessageKind kind, const QString& t) {
            m_shown.append({kind, t});
        });
        QVERIFY2(text.contains(QStringLiteral("Файл базы данных «")) &&
                     text.contains(QStringLiteral("zelor.mdb")),
                 qPrintable(text));
        QVERIFY2(text.contains(
                     QStringLiteral("Получите исправную копию базы и запустите программу снова")),
                 qPrintable(text));
        // No English in the sentence itself.
        static const QRegularExpression latinWord(QStringLiteral("\\b[A-Za-z_]{4,}\\b"));
        QString withoutPath = text;
        // The path is full of Latin words and has to go before the search for English.
        withoutPath.remove(m_dir.filePath(QStringLiteral("zelor.mdb")));
        QVERIFY2(!latinWord.match(withoutPath.remove(QStringLiteral("Jet"))).hasMatch(),
                 qPrintable(text));
        // The reader's wording belongs in the details, and the advice to the user must not be
        // repeated there.
        QVERIFY2(details.contains(QStringLiteral("mdb_")) &&
                     !details.contains(QStringLiteral("Получите")),
                 qPrintable(details));
    }

    void territoryThenInstitution() {
        TForm2& form = shownForm();
        // A code that no institution in the fixture has, so it is easy to see whether a step
        // changed it.
        form.eu->setText(QStringLiteral("99999"));
        focusTo(form.cbbt);
        form.cbbt->setCurrentIndex(form.cbbt->findText(QStringLiteral("Район Б")));
        // Leaving cbbt is the step that looks up the territory's code and fills the institution
        // list.
        focusTo(form.cbbu);
        QCOMPARE(form.Et->text(), QStringLiteral("3240100000"));
        // The territory step leaves the institution code alone.
        QCOMPARE(form.eu->text(), QStringLiteral("99999"));
        QCOMPARE(form.cbbu->currentText(), QString());
        // Sorted by name, not by code, with the code in front of each name. Институции order in
        // the fixture differs from both.
        const QStringList items = {QStringLiteral("00124 Амбулатория"),
                                   QStringLiteral("00125 Больница №2"),
                                   QStringLiteral("00123 Яблоневая ЦРБ")};
        QCOMPARE(form.cbbu->count(), items.size());
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(form.cbbu->itemText(i), items[i]);

        // Opening the institution list clears the code at once; leaving the box then sets it from
        // the new choice.
        form.cbbu->showPopup();
        QCOMPARE(form.eu->text(), QString());
        form.cbbu->setCurrentIndex(1);
        form.cbbu->hidePopup();
        focusTo(form.Memo1);
        QCOMPARE(form.eu->text(), QStringLiteral("00125"));

        // Territory and institution both chosen: the institution wins.
        const ReportFilter filter = form.readFilter();
        QCOMPARE(filter.territoryCode, QStringLiteral("3240100000"));
        QCOMPARE(filter.institutionCode, QStringLiteral("00125"));
        // Both codes are filled, but the condition and the caption use the institution alone, and
        // the caption gives its name without the code.
        QCOMPARE(filter.recordCondition(), RecordCondition::ByInstitution);
        QCOMPARE(filter.captionSuffix(), QStringLiteral(" по учреждению Больница №2"));
        QCOMPARE(filter.dateBasis, DateBasis::CertificateDate);
        QVERIFY(m_shown.isEmpty());

        // Dropping the territory list forgets both codes.
        form.cbbt->showPopup();
        form.cbbt->hidePopup();
        QCOMPARE(form.Et->text(), QString());
        QCOMPARE(form.eu->text(), QString());
    }

    void unknownTerritoryCoversAll() {
        TForm2& form = shownForm();
        focusTo(form.cbbt);
        // Set as free text, as if typed, so no list entry is behind it and the lookup finds no
        // code.
        form.cbbt->setEditText(QStringLiteral("Нет такой"));
        focusTo(form.cbbu);
        QCOMPARE(form.Et->text(), QString());
        QCOMPARE(form.cbbu->count(), 0);
        QVERIFY(m_shown.isEmpty());
        // A typed institution text counts as it stands, cut to five characters.
        form.cbbu->setEditText(QStringLiteral("0512"));
        // Leaving cbbu takes over the text. Four characters are below the limit of five, so 0512
        // stays whole.
        focusTo(form.Dn);
        const ReportFilter filter = form.readFilter();
        QCOMPARE(filter.institutionCode, QStringLiteral("0512"));
        form.cbbu->setEditText(QString());
        // The emptied text counts when the box is left, so it has to be entered and left once
        // more.
        focusTo(form.cbbu);
        focusTo(form.Dn);
        QCOMPARE(form.readFilter().recordCondition(), RecordCondition::AllRecords);
        QCOMPARE(form.readFilter().periodCaption(), QStringLiteral("Период с ") + form.Dn->text() +
                                                        QStringLiteral(" по ") + form.Dk->text());
    }

    void dateBasisLockedUntilVersionDoubleClick() {
        TForm2& form = shownForm();
        QRadioButton* death = form.RG1->item(0);
        // A click on the greyed group does nothing, so the certificate date stays selected.
        QTest::mouseClick(death, Qt::LeftButton);
        QCOMPARE(form.RG1->itemIndex(), 1);
        // A double click elsewhere does not unlock it.
        QTest::mouseDClick(form.Label1, Qt::LeftButton);
        QVERIFY(!form.RG1->isEnabled());
        QTest::mouseDClick(form.Label4, Qt::LeftButton);
        QVERIFY(form.RG1->isEnabled());
        QTest::mouseClick(death, Qt::LeftButton);
        QCOMPARE(form.RG1->itemIndex(), 0);
        QCOMPARE(form.readFilter().dateBasis, DateBasis::DeathDate);
    }

    void exportWindowVisits() {
        TForm2& form = shownForm();
        TForm1 exportWindow;
        form.setExportWindow(&exportWindow);
        QVERIFY(m_shown.isEmpty());

        // The period start, territory and institution set here are compared at the end, to show
        // that the visits leave the report window's choices alone.
        form.Dn->setDate(QDate(2024, 3, 1));
        focusTo(form.cbbt);
        form.cbbt->setCurrentIndex(form.cbbt->findText(QStringLiteral("Город")));
        focusTo(form.cbbu);
        form.cbbu->setCurrentIndex(0);
        focusTo(form.Dn);
        const QString code = form.eu->text();
        QCOMPARE(code, QStringLiteral("05022"));

        // Each visit: the window comes up modally, counts the records, and is closed.
        int visits = 0;
        // Opening the export window modally keeps the triggering click from returning. This timer
        // runs in the modal loop and closes the window.
        QTimer closer;
        closer.setInterval(5);
        connect(&closer, &QTimer::timeout, &exportWindow, [&] {
            // A filled Label3 is the sign that the records were counted. visit clears it
            // beforehand, so text from the last visit can't pass for a new count.
            if (exportWindow.isVisible() && !exportWindow.Label3->text().isEmpty()) {
                QVERIFY(exportWindow.isModal());
                ++visits;
                exportWindow.close();
            }
        });
        closer.start();
        auto visit = [&](auto trigger) {
            exportWindow.Label3->clear();
            trigger();
            QCoreApplication::processEvents();
        };
        visit([&] { QTest::mouseClick(form.Label3, Qt::LeftButton); });
        QCOMPARE(visits, 1);
        QCOMPARE(exportWindow.Label3->text(),
                 QStringLiteral("Записей в базе данных о смертности -> 4"));
        // The bar's maximum is the number of records, one step for each.
        QCOMPARE(exportWindow.PB1->maximum(), 4);
        // A free part of the window (the hidden grid's place included) opens it too.
        visit([&] { QTest::mouseDClick(&form, Qt::LeftButton, {}, QPoint(700, 300)); });
        QCOMPARE(visits, 2);
        // Double clicks on controls do not.
        const QList<QWidget*> controls = {form.Memo1, form.Label1, form.cbbt, form.Label4,
                                          form.RG1};
        for (QWidget* control : controls)
            visit([&] { QTest::mouseDClick(control, Qt::LeftButton); });
        QCOMPARE(visits, 2);
        // After being closed, the same window object has to open again.
        visit([&] { QTest::mouseClick(form.Label3, Qt::LeftButton); });
        QCOMPARE(visits, 3);

        QCOMPARE(form.Dn->date(), QDate(2024, 3, 1));
        QCOMPARE(form.cbbt->currentText(), QStringLiteral("Город"));
        QCOMPARE(form.eu->text(), code);
        QCOMPARE(form.Et->text(), QStringLiteral("3222700000"));
        QVERIFY(form.isVisible());
        // What the export window's own activation reports is its business; the report
        // window showed nothing.
        QCOMPARE(shownTexts(ui::MessageKind::Message), QStringList());

        // The exit button closes the window, which ends the program.
        QSignalSpy closed(&form, &TForm2::closed);
        QTest::mouseClick(form.BitBtn3, Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!form.isVisible());
    }

    void engineReportFillsListAndPreview() {
        RecordingPreview preview;
        TForm2& form = shownForm();
        form.setPreview(&preview);
        // March 2024 by certificate date: three deaths, none with a cause code, so all listed.
        form.Dn->setDate(QDate(2024, 3, 1));
        // Certificate dates 02.03, 06.03 and 11.03 fall inside; that of Козлов, 02.04, does not.
        form.Dk->setDate(QDate(2024, 3, 31));
        QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
        QCOMPARE(preview.shown.size(), 1);
        QCOMPARE(form.session().report().variables().value(QStringLiteral("period")).toString(),
                 QStringLiteral("Период с 01.03.2024 по 31.03.2024"));
        QVERIFY(form.SG1->isVisible() && form.L1->isVisible());
        QCOMPARE(form.SG1->rowCount(), 3);
        // Walked from the end of the alphabet: Сидоров, Петров, Иванов.
        QCOMPARE(form.SG1->item(0, 3)->text(), QStringLiteral("Сидоров  "));
        QCOMPARE(form.SG1->item(0, 2)->text(), QStringLiteral("11.03.2024"));
        QCOMPARE(form.SG1->item(2, 3)->text(), QStringLiteral("Иванов  "));

        // A run that lists nothing leaves the grid up with its title row alone.
        form.Dn->setDate(QDate(2025, 1, 1));
        form.Dk->setDate(QDate(2025, 1, 31));
        // Calls the button's handler directly; the mouse path was covered by the first run.
        form.BitBtn2Click();
        // The preview opens for an empty period too.
        QCOMPARE(preview.shown.size(), 2);
        QCOMPARE(form.SG1->rowCount(), 0);
        QVERIFY(form.SG1->isVisible());
    }

    void qualityReportOpensThePreview() {
        RecordingPreview preview;
        TForm2& form = marchForm(preview);
        QCOMPARE(form.BitBtn4->font(), form.BitBtn3->font());
        QCOMPARE(form.BitBtn4->size(), form.BitBtn3->size());
        refusedWithoutTemplate(form.BitBtn4, QStringLiteral("quality.frf"), preview);
        if (QTest::currentTestFailed())
            return;
        form.cbbq->setCurrentIndex(1);
        QTest::mouseClick(form.BitBtn4, Qt::LeftButton);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
        QCOMPARE(preview.shown.size(), 1);
        QVERIFY(preview.shown[0].contains(QStringLiteral("Качество кодирования причин смерти")));
        QVERIFY(preview.shown[0].contains(QStringLiteral("Учреждение")));
        // March 2024: the three deaths of the list above, none with a code.
        QCOMPARE(form.qualitySession().report().by, QualityRowsBy::Institution);
        QCOMPARE(form.qualitySession().report().total.deaths, 3);
        QCOMPARE(form.qualitySession().report().total.count(Quality::NoCause), 3);
        // The class report's list of the window is not touched.
        QVERIFY(!form.SG1->isVisible());

        // The record list alone, to save for the coders.
        form.cbbq->setCurrentIndex(2);
        form.BitBtn4Click();
        QCOMPARE(preview.shown.size(), 2);
        QVERIFY(preview.shown[1].contains(QStringLiteral("Свидетельства для проверки")));
        QVERIFY(!preview.shown[1].contains(QStringLiteral("Качество кодирования")));
        QCOMPARE(preview.shown[1].count(QStringLiteral("нет кода причины")), 3);
    }

    void ratesOpenThePreview() {
        RecordingPreview preview;
        TForm2& form = marchForm(preview);
        QCOMPARE(form.BitBtn5->font(), form.BitBtn4->font());
        QCOMPARE(form.BitBtn5->size(), form.BitBtn4->size());
        QVERIFY(form.BitBtn5->x() > form.BitBtn4->x());

        // Without population the message says how to load it.
        QTest::mouseClick(form.BitBtn5, Qt::LeftButton);
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].text.contains(QStringLiteral("zelor-cli population import")),
                 qPrintable(m_shown[0].text));
        QVERIFY(preview.shown.isEmpty());
        m_shown.clear();

        // The two territories with deaths in March 2024, 1,000 of each sex in every band.
        std::vector<PopulationEntry> people;
        for (const qint64 territory : {qint64(3222700000), qint64(3240100000)})
            for (int sex = 1; sex <= 2; ++sex) {
                PopulationEntry e{territory, 2024, sex, 18, {}};
                for (int band = 0; band <= 18; ++band)
                    e.persons[size_t(band)] = 1000;
                people.push_back(e);
            }
        PopulationTable(form.Connect1).replace(people);
        QFile::remove(m_dir.filePath(QStringLiteral("rates.frf")));
        QVERIFY(QFile::copy(QStringLiteral(ZELOR_BIN_DIR "/rates.frf"),
                            m_dir.filePath(QStringLiteral("rates.frf"))));
        form.cbbs->setCurrentIndex(1);
        focusTo(form.BitBtn5);
        QCOMPARE(QApplication::focusWidget(), form.BitBtn5);
        // Enter presses it, as a click does.
        QTest::keyClick(form.BitBtn5, Qt::Key_Return);
        QTRY_COMPARE(preview.shown.size(), 1);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
        QVERIFY(preview.shown[0].contains(QStringLiteral("Показатели смертности")));
        QVERIFY(preview.shown[0].contains(QStringLiteral("Европейский стандарт населения 2013")));
        QVERIFY(preview.shown[0].contains(QStringLiteral("Ожидаемая продолжительность жизни")));
        const RatesResult& result = form.ratesSession().result();
        QCOMPARE(result.options.standard, StandardPopulation::Esp2013);
        QCOMPARE(result.rows.front().deaths, 3);
        // The class report's list of the window is not touched.
        QVERIFY(!form.SG1->isVisible());
    }

    void monthlyReportOpensThePreview() {
        RecordingPreview preview;
        TForm2& form = marchForm(preview);
        refusedWithoutTemplate(form.BitBtn6, QStringLiteral("monthly.frf"), preview);
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(form.BitBtn6, Qt::LeftButton);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
        QCOMPARE(preview.shown.size(), 1);
        // A month is under a year: by weeks, 9 (cut at 1 March) to 13.
        QVERIFY(preview.shown[0].contains(QStringLiteral("Смертность по неделям")));
        QVERIFY(preview.shown[0].contains(QStringLiteral("нед. 13, 2024")));
        const MonthlyMortality& report = form.monthlySession().report();
        QCOMPARE(report.rows.size(), size_t(5));
        // The three deaths of March that the class report lists.
        QCOMPARE(report.total.observed, 3);
        // The class report's list of the window is not touched.
        QVERIFY(!form.SG1->isVisible());
    }

    void workbookReportHandsOverTheFilledFile() {
        // The filled workbook is a new file in the documents folder, made when missing.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        QDir(m_dir.filePath(QStringLiteral("Documents"))).removeRecursively();
        RecordingOpener opener;
        DocumentOpener* previous = setDocumentOpener(&opener);
        TForm2& form = shownForm();
        form.Dn->setDate(QDate(2024, 3, 1));
        form.Dk->setDate(QDate(2024, 3, 31));
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
        QCOMPARE(opener.opened.size(), 1);
        QCOMPARE(opener.opened[0],
                 m_dir.filePath(
                     QStringLiteral("Documents/Отчет по смертности 01.03.2024-31.03.2024.xlsx")));

        // A territory's report carries its name; with no program to take it, the user is
        // told where it was saved, in a plain message.
        focusTo(form.cbbt);
        form.cbbt->setCurrentIndex(form.cbbt->findText(QStringLiteral("Район Б")));
        focusTo(form.cbbu);
        opener.accepts = false;
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        const QString second = m_dir.filePath(
            QStringLiteral("Documents/Отчет по смертности 01.03.2024-31.03.2024, Район Б.xlsx"));
        QCOMPARE(opener.opened.value(1), second);
        QVERIFY(QFileInfo::exists(second));
        QCOMPARE(shownTexts(ui::MessageKind::Message),
                 QStringList{QStringLiteral("Отчет сохранен: «%1». Откройте его в программе для "
                                            "таблиц.")
                                 .arg(second)});
        QVERIFY(shownTexts(ui::MessageKind::Error).isEmpty());
        m_shown.clear();
        setDocumentOpener(previous);
        qputenv("HOME", oldHome);
        const Workbook book = Workbook::open(opener.opened[0]);
        QCOMPARE(book.firstWorksheet().value(3, 1).toString(),
                 QStringLiteral("Период с 01.03.2024 по 31.03.2024"));
        QCOMPARE(form.session().workbookTemplatePath(),
                 QCoreApplication::applicationDirPath() +
                     QStringLiteral("/Отчет по смертности по классам.xlsx"));
        QCOMPARE(form.SG1->rowCount(), 2);
        QVERIFY(form.SG1->isVisible());
    }

    void noDatabase() {
        // Created in the program's order: the report window, then the export window.
        m_form = std::make_unique<TForm2>();
        TForm1 exportWindow;
        m_form->setExportWindow(&exportWindow);
        m_form->show();
        const QStringList errors = shownTexts(ui::MessageKind::Error);
        // Three messages over building and showing both windows, all of them errors that name the
        // file, and still the window comes up.
        QCOMPARE(m_shown.size(), 3);
        QCOMPARE(errors.size(), 3);
        for (const QString& text : errors)
            QVERIFY2(text.contains(QStringLiteral("zelor.mdb")), qPrintable(text));
        // The dates need no database and are filled in, while the record count and the territory
        // list stay empty.
        const QString today = dateText(QDate::currentDate());
        QCOMPARE(m_form->Dn->text(), today);
        QCOMPARE(m_form->Dk->text(), today);
        QCOMPARE(m_form->Label3->text(), QString());
        QCOMPARE(m_form->cbbt->count(), 0);
        QVERIFY(m_form->isVisible());
        // A later step tries the connection again and reports its failure the same way.
        m_shown.clear();
        // Called directly, as if the territory box had been left. One step gives one message, and
        // the window stays open.
        m_form->cbbtExit();
        QCOMPARE(shownTexts(ui::MessageKind::Error).size(), 1);
        QVERIFY(m_form->isVisible());
    }

    // A server address that holds a password: the window's messages never show it.
    void serverAddressWithPassword_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("scheme with a capital") << "Postgresql://anna:s3cr3t@127.0.0.1:1/zelor";
        QTest::newRow("malformed host") << "postgresql://anna:s3cr3t@[::1/zelor";
        QTest::newRow("parameter") << "postgresql://127.0.0.1:1/zelor?password=s3cr3t";
        QTest::newRow("keyword/value") << "host=127.0.0.1 port=1 password=s3cr3t dbname=zelor";
    }
    void serverAddressWithPassword() {
        QFETCH(QString, address);
        qputenv("ZELOR_DB", address.toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("ZELOR_DB"); });
        m_form = std::make_unique<TForm2>();
        m_form->show();
        const QStringList errors = shownTexts(ui::MessageKind::Error);
        QVERIFY(!errors.isEmpty());
        for (const QString& text : errors)
            QVERIFY2(!text.contains(QStringLiteral("s3cr3t")), qPrintable(text));
    }
};

// Creates a QApplication, which the widgets, the focus and the clipboard used here need.
QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
