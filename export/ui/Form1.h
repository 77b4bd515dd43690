#pragma once

#include "export/ExportSession.h"
#include "export/ui/TableDataLink.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "platform/reporting/ReportComponent.h"

#include <QDialog>
#include <QElapsedTimer>
#include <memory>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zelor::reporting {
class ReportPreview;
}

namespace zelor::ui {
class DateEdit;
}

// The export window: created once at start-up, hidden, and shown modally from the report
// window. Each showing counts the records again and empties the two hand-over tables.
// While a pass runs the window stays responsive, but a second pass does not start and
// closing the window waits for the pass to end.
class TForm1 : public QDialog, public zelor::ExportView {
    Q_OBJECT

public:
    // An empty tablesDirectory means the plot_d location; the clock is replaced in tests.
    explicit TForm1(QWidget* parent = nullptr, const QString& tablesDirectory = {},
                    zelor::TimeOfDayClock clock = zelor::systemTimeOfDay);
    ~TForm1() override;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* b1 = nullptr;
    QProgressBar* PB1 = nullptr;
    QFrame* Panel1 = nullptr;
    zelor::ui::DateEdit* DT1 = nullptr;
    zelor::ui::DateEdit* DT2 = nullptr;
    QTimer* Timer1 = nullptr;

    zelor::Connection Connect1;
    zelor::Query Q1{Connect1};
    zelor::Query Q3{Connect1};
    zelor::Query q2{Connect1};

    // The error list: osh.frf over smert.dbf.
    zelor::reporting::ReportComponent frReport1;
    std::unique_ptr<zelor::TableDataLink> frDBDataSet1;

    zelor::ExportSession& session() { return *m_session; }
    // Where the error list is shown; the window does not own it.
    void setPreview(zelor::reporting::ReportPreview* preview) { m_preview = preview; }

    void FormActivate();
    void b1Click();
    void Panel1DblClick();
    void Timer1Timer();

Q_SIGNALS:
    // The hidden pass ends the program; the program's start-up closes the report window.
    // Without a receiver every window of the program is closed.
    void endProgramRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void buildControls();
    template <typename Pass> void runPass(Pass pass);

    // What the pass shows.
    void setRecordCountCaption(const QString& text) override;
    void setProgressRange(int maximum) override;
    void setProgressVisible(bool visible) override;
    void stepProgress() override;
    void showElapsed() override;
    void setTimerEnabled(bool enabled) override;
    void showMessage(const QString& text) override;
    void showErrorList(zelor::ExportTables& tables) override;
    void openErrorWorkbook(const QString& path) override;
    void closeWindow() override;
    void endProgram() override;

    std::unique_ptr<zelor::ExportSession> m_session;
    zelor::reporting::ReportPreview* m_preview = nullptr;
    // The bar's own position: it wraps past the maximum and survives a new range.
    int m_position = 0;
    int m_maximum = 0;
    QElapsedTimer m_sinceRefresh;
    bool m_closeRequested = false;
};
