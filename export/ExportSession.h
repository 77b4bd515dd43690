#pragma once

#include "export/ElapsedTime.h"

#include <QString>
#include <QTime>
#include <memory>

namespace zelor {

class ExportTables;
class Query;

// What the export window shows of a pass; the window implements it, the command line
// implements it without a display.
class ExportView {
public:
    virtual ~ExportView() = default;
    virtual void setRecordCountCaption(const QString& text) = 0;
    // Minimum 0, step 1; the position stays where it is.
    virtual void setProgressRange(int maximum) = 0;
    virtual void setProgressVisible(bool visible) = 0;
    // Called once per row; the window also keeps itself responsive here.
    virtual void stepProgress() = 0;
    virtual void showElapsed() = 0;
    virtual void setTimerEnabled(bool enabled) = 0;
    virtual void showMessage(const QString& text) = 0;
    // The error list "osh.frf" over smert.dbf in the preview; returns when it is closed.
    // Without the template it throws MissingFileError, and the pass shows its message
    // instead and goes on.
    virtual void showErrorList(ExportTables& tables) = 0;
    // Hands "Ошибки.xls" beside the program to the desktop; the result is not examined.
    virtual void openErrorWorkbook(const QString& path) = 0;
    virtual void closeWindow() = 0;
    // The hidden pass ends the program: the report window closes too.
    virtual void endProgram() = 0;
};

// The export window's queries on its connection.
struct ExportQueries {
    Query& records;        // the count and the main query
    Query& residenceNames; // residence names (u8)
    Query& localityNames;  // locality names (u10)
};

// The export window's work over its queries: the two tables and the pass start time.
// Errors are thrown as Error and end the step that raised them; what was committed stays.
class ExportSession {
public:
    // An empty tablesDirectory means the plot_d location.
    ExportSession(ExportView& view, ExportQueries queries, QString tablesDirectory = {},
                  TimeOfDayClock clock = systemTimeOfDay);
    ~ExportSession();
    ExportSession(const ExportSession&) = delete;
    ExportSession& operator=(const ExportSession&) = delete;

    // Counts the records, shows the count, sets the progress range and empties smert.dbf,
    // then smert1.DBF.
    void activate();
    // The pass of the "Ошибки" button: checks, repeated persons, the error list, the refill.
    void runErrorReportPass();
    // The pass of the hidden strip: checks and repeated persons, "Готово", the workbook,
    // and the end of the program.
    void runHiddenPass();
    // The elapsed-time text of a timer tick.
    QString elapsedText() const;

    bool passRunning() const { return m_running; }
    qint64 recordCount() const { return m_recordCount; }
    // Of the last error-report pass: failed checks plus repeated persons, and final rows.
    int errorCount() const { return m_errorCount; }
    int exportedCount() const { return m_exportedCount; }

    // Where the hidden pass finds the workbook: beside the program.
    static QString errorWorkbookPath();

    ExportTables& tables();

private:
    void startPass();
    void errorReportPass();
    // With finalRows the good rows are gathered for the final smert.dbf as they are written.
    int checkPass(bool finalRows);
    ExportView& m_view;
    ExportQueries m_queries;
    QString m_tablesDirectory;
    std::unique_ptr<ExportTables> m_tables;
    TimeOfDayClock m_clock;
    QTime m_start{0, 0};
    qint64 m_recordCount = 0;
    int m_errorCount = 0;
    int m_exportedCount = 0;
    bool m_running = false;
};

} // namespace zelor
