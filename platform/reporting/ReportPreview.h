#pragma once

#include "platform/reporting/ReportBuilder.h"

#include <memory>

class QWidget;

namespace zelor::reporting {

struct PreparedReport;

// Where a window's report is shown to the user once it is built. The program gives its
// windows the modal preview; a test gives them one that records what it was shown.
class ReportPreview {
public:
    virtual ~ReportPreview() = default;
    // The progress display while the report is built; nullptr for none.
    virtual std::unique_ptr<BuildProgress> buildProgress(QWidget* parent) = 0;
    // Returns when the user has closed the preview.
    virtual void show(const PreparedReport& report, QWidget* parent) = 0;
};

} // namespace zelor::reporting
