#pragma once

#include <QPointer>
#include <QProgressDialog>

// While the data source loads (a big Jet file takes seconds), a progress window stands in
// for the report window that is not up yet. Lives for the scope of the load.
class LoadProgressWindow {
public:
    LoadProgressWindow();
    ~LoadProgressWindow();
    LoadProgressWindow(const LoadProgressWindow&) = delete;
    LoadProgressWindow& operator=(const LoadProgressWindow&) = delete;

private:
    QPointer<QProgressDialog> m_dialog;
};
