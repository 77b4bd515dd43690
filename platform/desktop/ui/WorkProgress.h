#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QProgressDialog;

namespace zelor::ui {

// A small window that shows how far long work has come while the program handles no
// messages: it is up and drawn from its first moment and paints itself at every step,
// without letting the windows answer in between.
class WorkProgressWindow {
public:
    WorkProgressWindow(QWidget* parent, const QString& title);
    ~WorkProgressWindow();
    WorkProgressWindow(const WorkProgressWindow&) = delete;
    WorkProgressWindow& operator=(const WorkProgressWindow&) = delete;

    // done of total (0 of 0: no measure yet), and what is being done.
    void step(qint64 done, qint64 total, const QString& what);

private:
    std::unique_ptr<QProgressDialog> m_dialog;
    QString m_title;
    QPointer<QWidget> m_activeBefore, m_focusBefore;
    QElapsedTimer m_sincePainted;
};

} // namespace zelor::ui
