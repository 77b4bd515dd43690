#pragma once

namespace zelor::reporting {

// Makes ReportComponent::showReport open the modal preview, with the progress window while
// the report is built. The windows' program calls it once at start; calling it again is
// harmless.
void installPreviewWindow();

} // namespace zelor::reporting
