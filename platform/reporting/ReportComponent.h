#pragma once

#include "platform/reporting/ReportBuilder.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace zelor::reporting {

// A report of a window: the template it last loaded, the data links its bands read, and
// the report last built from them with the program-wide variables.
class ReportComponent {
public:
    // Opens the built report; the window library installs its modal preview, tests put a
    // catcher in its place.
    using PreviewHook = std::function<void(const PreparedReport& report, QWidget* parent)>;
    // Makes the progress display of a build (may return nullptr for none).
    using ProgressFactory = std::function<std::unique_ptr<BuildProgress>(QWidget* parent)>;

    ReportComponent();

    // Loads a template. Returns false, and keeps the template it had, when the file does not
    // exist; a template with a syntax error throws Error naming the file and the line and
    // also leaves the earlier template in place.
    bool loadFromFile(const QString& path);
    const ReportTemplate& reportTemplate() const { return m_template; }

    // The link stays the caller's and must outlive the builds that use it.
    void setDataLink(const QString& name, const DataLink* link);

    // Builds the report from the template; false when the user stopped it.
    bool prepare(BuildProgress* progress = nullptr);
    const PreparedReport& preparedReport() const { return m_prepared; }

    // Builds the report, with the installed progress display, and opens the preview;
    // returns when the preview is closed. False when the build was stopped.
    // Throws Error when no preview is installed.
    bool showReport(QWidget* parent = nullptr);

    static void setPreviewHook(PreviewHook hook);
    static void setProgressFactory(ProgressFactory factory);
    static bool hasPreview();

private:
    ReportTemplate m_template;
    DataLinks m_links;
    PreparedReport m_prepared;
};

} // namespace zelor::reporting
