#include "platform/reporting/ui/ModalPreview.h"

#include "platform/reporting/ui/PreviewWindow.h"
#include "platform/reporting/ui/ProgressWindow.h"

namespace zelor::reporting {

std::unique_ptr<BuildProgress> ModalPreview::buildProgress(QWidget* parent) {
    return std::make_unique<ProgressWindow>(parent);
}

void ModalPreview::show(const PreparedReport& report, QWidget* parent) {
    PreviewWindow preview(report, parent);
    preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
    preview.exec();
}

} // namespace zelor::reporting
