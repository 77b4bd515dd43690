#pragma once

#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "report/MonthlySession.h"
#include "report/QualitySession.h"
#include "report/RatesSession.h"
#include "report/ReportFilter.h"
#include "report/ReportSession.h"

#include "platform/desktop/ui/WorkProgress.h"

#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TextGrid;

namespace zelor::reporting {
class ReportPreview;
}

namespace zelor::ui {
class DateEdit;
class DropDownComboBox;
class RadioGroup;
} // namespace zelor::ui

// The report window, the program's main window: the selection of the class report, the
// two report buttons and the list of deaths without a cause code, the data-quality report,
// the rates and the monthly report. Constructing it opens its connection and runs the
// creation steps. The work is the sessions'; the window reads its controls and shows what
// the sessions tell it. While a report runs the window takes no input, and its report
// buttons and the export window's opening do nothing.
class TForm2 : public QWidget,
               public zelor::ReportView,
               public zelor::QualityView,
               public zelor::RatesView,
               public zelor::MonthlyView {
    Q_OBJECT

public:
    // The start-up's progress hears the database's load and the creation steps.
    explicit TForm2(QWidget* parent = nullptr, zelor::LoadProgress startUp = {});
    ~TForm2() override;

    // The export window a click on the record count shows; the same object every time.
    void setExportWindow(QDialog* window) { m_exportWindow = window; }
    QDialog* exportWindow() const { return m_exportWindow; }
    // Where the engine's report is shown; the window does not own it.
    void setPreview(zelor::reporting::ReportPreview* preview) { m_preview = preview; }

    zelor::ReportSession& session() { return *m_session; }
    zelor::QualitySession& qualitySession() { return *m_quality; }
    zelor::RatesSession& ratesSession() { return *m_rates; }
    zelor::MonthlySession& monthlySession() { return *m_monthly; }

    // The selection as the report buttons read it from the controls.
    zelor::ReportFilter readFilter() const;

    // The controls keep the names the office's documents use for them; each one's role
    // stands beside it.
    QLabel* Label1 = nullptr;          // "Период: c ", caption of the period
    QLabel* Label2 = nullptr;          // "по", between the period's dates
    QLabel* Label3 = nullptr;          // the record count; a click opens the export window
    QLabel* Label4 = nullptr;          // the version; a double click unlocks RG1
    QLabel* Label5 = nullptr;          // "Территория"
    QLabel* Label6 = nullptr;          // "Учреждение"
    zelor::ui::DateEdit* Dn = nullptr; // start of the period ("с")
    zelor::ui::DateEdit* Dk = nullptr; // end of the period ("по"); leaving it checks the period
    zelor::ui::RadioGroup* RG1 = nullptr;        // date basis: death or certificate date
    zelor::ui::DropDownComboBox* cbbt = nullptr; // territory name
    QLineEdit* Et = nullptr;                     // the chosen territory's code, never shown
    QLineEdit* eu = nullptr;                     // the chosen institution's code, never shown
    zelor::ui::DropDownComboBox* cbbu = nullptr; // institution: code, blank, name
    QPushButton* BitBtn1 = nullptr;              // "Отчет c XLS": the workbook report
    QPushButton* BitBtn2 = nullptr;              // "Отчет без XLS": the engine's report
    QPushButton* BitBtn3 = nullptr;              // "    Выход": ends the program
    QPushButton* BitBtn4 = nullptr; // "Качество данных": the data-quality report
    // The quality report's rows: item 0 by territory, item 1 by institution, item 2 the
    // record list alone.
    QComboBox* cbbq = nullptr;
    // "Показатели": the rates and life expectancy.
    QPushButton* BitBtn5 = nullptr;
    // The rates' standard population: item 0 ESP 1976, 1 ESP 2013, 2 WHO.
    QComboBox* cbbs = nullptr;
    QPushButton* BitBtn6 = nullptr; // "Смертность по месяцам": deaths by month, expected
    QPlainTextEdit* Memo1 = nullptr; // the note on which certificates are counted
    QLabel* L1 = nullptr;            // title of the list of deaths without a cause code
    // The list of deaths without a cause code. Its title row is the grid's header; grid
    // row n of the list is table row n - 1.
    TextGrid* SG1 = nullptr;

    zelor::Connection Connect1; // the window's own connection to the database
    zelor::Query Q1{Connect1};  // the working query: lookups, corrections, the selection

    // The event handlers; each shows what it raises in the standard error box.
    void FormCreate();
    void FormShow();
    void DkExit();
    void cbbtDropDown();
    void cbbtExit();
    void cbbuDropDown();
    void cbbuExit();
    void Label4DblClick();
    void Label3Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void BitBtn6Click();

Q_SIGNALS:
    // The window was closed: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void connectHandlers();
    void fitLastColumn();
    // A report button's work, with its progress window up until the results are shown.
    void runWithProgress(const std::function<void()>& work);
    void endProgress();

    // What the session shows.
    void setRecordCountCaption(const QString& text) override;
    void setMissingListTitles(const QStringList& titles) override;
    void setTerritories(const QStringList& names) override;
    void rejectPeriod(const QString& message) override;
    void processPendingMessages() override;
    void showProgress(qint64 done, qint64 total, const QString& what) override;
    // How far a load of the database has come, at start-up or during a report.
    void showLoadProgress(qint64 done, qint64 total, const QString& table);
    void showMissingList(const zelor::MissingCauseList& list) override;
    void showReport(zelor::reporting::ReportComponent& report) override;
    bool openWorkbook(const QString& path) override;
    void showWorkbookFailure(const QString& message, const QString& cause) override;
    void showWorkbookSaved(const QString& message) override;

    std::unique_ptr<zelor::ReportSession> m_session;
    std::unique_ptr<zelor::QualitySession> m_quality;
    std::unique_ptr<zelor::RatesSession> m_rates;
    std::unique_ptr<zelor::MonthlySession> m_monthly;
    std::unique_ptr<zelor::ui::WorkProgressWindow> m_progress;
    zelor::LoadProgress m_startUp; // while the window is made
    // SG1 keeps these distances to the window's right and bottom edges, BitBtn5 and cbbs
    // theirs to the right edge.
    QSize m_gridMargins;
    int m_ratesMargin = 0;
    QSize m_gridSize;
    QDialog* m_exportWindow = nullptr;
    zelor::reporting::ReportPreview* m_preview = nullptr;
};
