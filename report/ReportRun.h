#pragma once

#include "platform/datasource/Database.h"
#include "report/ClassCount.h"

#include <QString>

namespace zelor::reporting {
class ReportComponent;
}

namespace zelor {

class Query;
struct ReportFilter;

// What a window shows of any report run; each report's view adds what its window shows of
// that report. The window implements it, the command line without a display, a test by
// recording it.
class RunView {
public:
    virtual ~RunView() = default;
    // The period ends before it starts: the run is not made. The window gives the focus back
    // to the end of the period and shows the message.
    virtual void rejectPeriod(const QString& message) = 0;
    // Called once by a run, before its walk: the window handles what is waiting.
    virtual void processPendingMessages() = 0;
    // How far the count's reading of the records (or the start-up corrections) has come; a
    // load of the database tells its own progress through the connection.
    virtual void showProgress(qint64 done, qint64 total, const QString& what) = 0;
    // The engine's report: the template is loaded and its data are filled; the window
    // builds it into its preview and returns when that is closed.
    virtual void showReport(reporting::ReportComponent& report) = 0;
};

// "Ошибка периода дат!": a period that ends before it starts.
QString periodErrorMessage();

// What every report's session does alike: it reads through the window's working query and
// tells its view of the run. A report's session derives from it, with a view of its own
// derived from RunView.
class RunSession {
protected:
    RunSession(RunView& view, Query& q1) : m_runView(view), m_q1(q1) {}
    ~RunSession() = default;
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // Every run first: a period whose end lies before its start is refused (the view is
    // told, true is returned). A text that is no date is left to the run, which fails on it
    // as it reads its first record.
    bool refusesPeriod(const ReportFilter& filter);
    // The hooks of the run's count: the window answers once, before the walk, and hears
    // how far the reading has come.
    CountHooks countHooks();
    LoadProgress progress();
    // The window's working query: the lookups, the corrections and the selection.
    Query& q1() { return m_q1; }

private:
    RunView& m_runView;
    Query& m_q1;
};

} // namespace zelor
