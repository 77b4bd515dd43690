#include "platform/reporting/ui/ProgressWindow.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace zelor::reporting {

ProgressWindow::ProgressWindow(QWidget* parent) : m_parent(parent) {}

ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::start(int total) {
    // Owned here rather than by the parent: the build is over before the parent can go.
    m_dialog = std::make_unique<QProgressDialog>(QStringLiteral("Построение отчета…"),
                                                 QStringLiteral("Отмена"), 0, total);
    m_dialog->setWindowTitle(QStringLiteral("Отчет"));
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setMinimumDuration(500);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    if (m_parent)
        m_dialog->move(m_parent->geometry().center() - m_dialog->rect().center());
    m_dialog->setValue(0);
    m_sinceShown.start();
    m_lastUpdate = 0;
}

bool ProgressWindow::advance(int done) {
    if (!m_dialog)
        return true;
    // Repainting for every row would cost more than building it.
    const qint64 now = m_sinceShown.elapsed();
    if (now - m_lastUpdate >= 50 || done == m_dialog->maximum()) {
        m_lastUpdate = now;
        m_dialog->setValue(done);
        QCoreApplication::processEvents();
    }
    return !m_dialog->wasCanceled();
}

void ProgressWindow::finish() {
    m_dialog.reset();
}

} // namespace zelor::reporting
