#pragma once

#include "platform/reporting/ReportBuilder.h"

#include <QElapsedTimer>
#include <memory>

class QProgressDialog;
class QWidget;

namespace zelor::reporting {

// The window that shows how far a long report has been built and lets the user stop it.
class ProgressWindow : public BuildProgress {
public:
    explicit ProgressWindow(QWidget* parent = nullptr);
    ~ProgressWindow() override;

    void start(int total) override;
    bool advance(int done) override;
    void finish() override;

private:
    QWidget* m_parent;
    std::unique_ptr<QProgressDialog> m_dialog;
    QElapsedTimer m_sinceShown;
    qint64 m_lastUpdate = 0;
};

} // namespace zelor::reporting
