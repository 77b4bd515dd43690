#pragma once

#include "platform/desktop/ui/DateEdit.h"

#include <QComboBox>
#include <QSize>
#include <functional>

class QAbstractButton;
class QWidget;

namespace zelor::ui {

// The title bar of both windows: system menu and close box, no minimise or maximise box.
Qt::WindowFlags closeOnlyTitleBar(Qt::WindowType kind);

// What the frame and title bar take, used until the window system tells the real margins:
// the layouts fix outer sizes, the controls sit in the client area.
QSize frameAllowance();
// Gives a top-level window its outer size (frame and title bar included) and centres it
// on its screen; done again when the window is shown and the real frame is known.
void placeWindow(QWidget* window, QSize outerSize);

// Event hooks on a control, in the window's own terms. The hooks live as long as the control.
// The focus leaves the control for another place of the window (not for a list or calendar of
// its own, and not because another window became active).
void onFocusLeave(QWidget* control, std::function<void()> handler);
// A click: the left button pressed and released over the control.
void onClick(QWidget* control, std::function<void()> handler);
// A double click with the left button; the control keeps the event.
void onDoubleClick(QWidget* control, std::function<void()> handler);
// Enter on the focused button presses it, as Space does.
void pressOnEnter(QAbstractButton* button);

// An editable combo box that tells when its list is about to drop down.
class DropDownComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit DropDownComboBox(QWidget* parent = nullptr);
    void showPopup() override;

Q_SIGNALS:
    void dropDown();
};

} // namespace zelor::ui
