#pragma once

#include "platform/reporting/ReportPreview.h"

namespace zelor::reporting {

// The program's preview: the progress window while a report is built, then the preview
// window, maximised and modal.
class ModalPreview final : public ReportPreview {
public:
    std::unique_ptr<BuildProgress> buildProgress(QWidget* parent) override;
    void show(const PreparedReport& report, QWidget* parent) override;
};

} // namespace zelor::reporting
