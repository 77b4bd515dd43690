#pragma once

#include "platform/reporting/ReportBuilder.h"
#include "platform/reporting/Variables.h"

#include <QString>
#include <utility>

class QWidget;

namespace zelor::reporting {

class ReportPreview;

// A chart of the template with its numbers, and the size it takes on the page (mm).
struct SizedChart {
    Chart chart;
    QSizeF size;
};

// A report of a window: the template it last loaded, the variables and data links it
// prints, and the report last built from them.
class ReportComponent {
public:
    ReportComponent();

    // Loads a template. A file that is not there throws MissingFileError, one that cannot be
    // read Error, naming it and its folder; a template with a syntax error throws Error naming the
    // file and the line. Either leaves the earlier template in place.
    void loadFromFile(const QString& path);
    const ReportTemplate& reportTemplate() const { return m_template; }
    // A template the program holds itself, in place of a file's.
    void setTemplate(ReportTemplate report) { m_template = std::move(report); }

    // What the template prints by name; they keep their values between builds.
    Variables& variables() { return m_variables; }
    const Variables& variables() const { return m_variables; }

    // The link stays the caller's and must outlive the builds that use it.
    void setDataLink(const QString& name, const DataLink* link);

    // Builds the report from the template; false when the user stopped it.
    bool prepare(BuildProgress* progress = nullptr);
    const PreparedReport& preparedReport() const { return m_prepared; }

    // The template's charts (those at the top level and in no band) with the variables and
    // links, without building the rest of the report: what a command line writes to a
    // picture of its own.
    QList<SizedChart> charts() const;

    // Builds the report with the preview's progress display and shows it there; returns
    // when the preview is closed. False when the build was stopped.
    bool showReport(ReportPreview& preview, QWidget* parent = nullptr);

private:
    ReportTemplate m_template;
    Variables m_variables;
    DataLinks m_links;
    PreparedReport m_prepared;
};

} // namespace zelor::reporting
