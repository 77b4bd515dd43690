#include "platform/desktop/DocumentOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace zelor {

namespace {

DesktopDocumentOpener& desktopOpener() {
    static DesktopDocumentOpener opener;
    return opener;
}

DocumentOpener* installedOpener = nullptr;

} // namespace

bool DesktopDocumentOpener::open(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

DocumentOpener& documentOpener() {
    return installedOpener ? *installedOpener : desktopOpener();
}

DocumentOpener* setDocumentOpener(DocumentOpener* opener) {
    DocumentOpener* previous = installedOpener;
    installedOpener = opener;
    return previous;
}

} // namespace zelor
