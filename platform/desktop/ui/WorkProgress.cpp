#include "platform/desktop/ui/WorkProgress.h"

#include "platform/desktop/ui/Fonts.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QWindow>

namespace zelor::ui {

WorkProgressWindow::WorkProgressWindow(QWidget* parent, const QString& title)
    : m_dialog(std::make_unique<QProgressDialog>(parent)), m_title(title),
      m_activeBefore(QApplication::activeWindow()), m_focusBefore(QApplication::focusWidget()) {
    m_dialog->setWindowTitle(QStringLiteral("ZELOR"));
    m_dialog->setFont(windowFont(13, false));
    m_dialog->setCancelButton(nullptr);
    m_dialog->setMinimumDuration(0);
    m_dialog->setMinimumWidth(380);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setRange(0, 0);
    m_dialog->setLabelText(title);
    // It only shows: the focus stays where the user left it.
    m_dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    m_dialog->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    m_dialog->setFocusPolicy(Qt::NoFocus);
    m_dialog->show();
    // Until the window system has put it up (a short while at most), so that it can be
    // drawn from now on without handling messages; what the user does waits.
    QElapsedTimer waited;
    waited.start();
    do {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    } while (!(m_dialog->windowHandle() && m_dialog->windowHandle()->isExposed()) &&
             waited.elapsed() < 500);
    m_dialog->repaint();
    m_sincePainted.start();
}

WorkProgressWindow::~WorkProgressWindow() {
    m_dialog.reset();
    // A window system that activated it anyway gives the window and the control back.
    if (m_activeBefore && !QApplication::activeWindow())
        m_activeBefore->activateWindow();
    if (m_focusBefore && !QApplication::focusWidget())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
}

void WorkProgressWindow::step(qint64 done, qint64 total, const QString& what) {
    // A few paints a second are enough to see it move.
    if (m_sincePainted.elapsed() < 100 && done < total)
        return;
    m_sincePainted.restart();
    m_dialog->setLabelText(what.isEmpty() ? m_title : m_title + QStringLiteral(": ") + what);
    if (total > 0) {
        m_dialog->setRange(0, 1000);
        m_dialog->setValue(int(qMin(done, total) * 1000 / total));
    } else {
        m_dialog->setRange(0, 0);
    }
    m_dialog->repaint();
}

} // namespace zelor::ui
