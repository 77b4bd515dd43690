#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <utility>

class QWidget;

namespace zelor::ui {

enum class MessageKind {
    Message, // the program's own plain box with an OK button
    Error,   // the application's standard error box
};

// Shows the program's own message: a plain modal box with an OK button.
void showMessage(QWidget* parent, const QString& text);
// The application's standard error box: modal, carrying the error's own message; details,
// when there are any, lie under a button of the box.
void showError(QWidget* parent, const QString& text, const QString& details = {});
// The message of what a handler caught, as the error box shows it.
QString errorText(const std::exception& error);
// What of it goes under the box's details button (a library's own words); may be empty.
QString errorDetails(const std::exception& error);

// Tests install a sink to record the boxes instead of showing them; an empty sink shows
// them again. Process-wide, like the boxes themselves.
using MessageSink = std::function<void(MessageKind kind, const QString& text)>;
void setMessageSink(MessageSink sink);

// Runs one event handler: whatever it raises ends it and is shown in the standard error
// box, and the window stays usable.
template <typename Handler> void guarded(QWidget* parent, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        showError(parent, errorText(error), errorDetails(error));
    }
}

} // namespace zelor::ui
