#pragma once

#include "cli/Commands.h"
#include "cli/Selection.h"
#include "platform/common/Error.h"
#include "platform/datasource/Database.h"

#include <QString>
#include <QStringList>
#include <utility>

namespace zelor::cli {

// A report window without a display, for a session whose view is View: the count's
// progress goes to the terminal, the report is written to the files asked for instead of
// being shown, and a reversed period fails the command with the window's message.
template <class View> class FilesView final : public View {
public:
    FilesView(QString command, const Selection& selection, const QStringList& save,
              const QStringList& charts)
        : m_command(std::move(command)), m_selection(selection), m_save(save), m_charts(charts) {}

    void rejectPeriod(const QString& message) override {
        throw Error(QStringLiteral("%1: %2 (--to %3 is before --from %4)")
                        .arg(m_command, message, m_selection.to, m_selection.from));
    }
    void processPendingMessages() override {}
    void showProgress(qint64 done, qint64 total, const QString& what) override {
        if (m_progress)
            m_progress(done, total, what);
    }
    void showReport(reporting::ReportComponent& report) override {
        writeReportFiles(report, m_save, m_charts, m_command);
    }

private:
    const QString m_command;
    const Selection& m_selection;
    const QStringList& m_save;
    const QStringList& m_charts;
    const LoadProgress m_progress = countProgress();
};

} // namespace zelor::cli
