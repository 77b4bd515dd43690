#include "platform/reporting/ui/PreviewInstall.h"

#include "platform/reporting/ReportComponent.h"
#include "platform/reporting/ui/PreviewWindow.h"
#include "platform/reporting/ui/ProgressWindow.h"

namespace zelor::reporting {

void installPreviewWindow() {
    ReportComponent::setPreviewHook([](const PreparedReport& report, QWidget* parent) {
        PreviewWindow preview(report, parent);
        preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
        preview.exec();
    });
    ReportComponent::setProgressFactory(
        [](QWidget* parent) { return std::make_unique<ProgressWindow>(parent); });
}

} // namespace zelor::reporting
