#include "platform/desktop/ui/Messages.h"

#include "platform/common/Error.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace zelor::ui {

namespace {

MessageSink& sink() {
    static MessageSink instance;
    return instance;
}

QString boxTitle() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("zelor") : name;
}

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    // The program's messages break their lines with a carriage return; Qt needs a line feed.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(icon, boxTitle(), shown, QMessageBox::Ok, parent);
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void showMessage(QWidget* parent, const QString& text) {
    if (sink()) {
        sink()(MessageKind::Message, text);
        return;
    }
    showBox(parent, QMessageBox::NoIcon, text);
}

void showError(QWidget* parent, const QString& text) {
    if (sink()) {
        sink()(MessageKind::Error, text);
        return;
    }
    showBox(parent, QMessageBox::Critical, text);
}

QString errorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

void setMessageSink(MessageSink s) {
    sink() = std::move(s);
}

} // namespace zelor::ui
