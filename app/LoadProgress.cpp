#include "app/LoadProgress.h"

#include "platform/datasource/Database.h"
#include "platform/desktop/ui/Fonts.h"

#include <QCoreApplication>

LoadProgressWindow::LoadProgressWindow() {
    // Not parented: no window of the program exists yet. Deleted in the destructor.
    m_dialog = new QProgressDialog;
    m_dialog->setWindowTitle(QStringLiteral("ZELOR"));
    m_dialog->setFont(zelor::ui::windowFont(13, false));
    m_dialog->setCancelButton(nullptr);
    m_dialog->setMinimumDuration(300);
    m_dialog->setMinimumWidth(380);
    m_dialog->setRange(0, 1000);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setLabelText(QStringLiteral("Загрузка базы данных..."));
    m_dialog->reset();

    QPointer<QProgressDialog> dialog = m_dialog;
    zelor::setLoadProgressHandler([dialog](qint64 done, qint64 total, const QString& what) {
        if (!dialog)
            return;
        dialog->setLabelText(QStringLiteral("Загрузка базы данных: ") + what);
        const int value =
            total > 0 ? static_cast<int>(qMin<qint64>(done, total) * 1000 / total) : 0;
        dialog->setValue(value);
        QCoreApplication::processEvents();
    });
}

LoadProgressWindow::~LoadProgressWindow() {
    zelor::setLoadProgressHandler({});
    delete m_dialog.data();
}
