/*
 * Places windows on the screen and attaches handlers to widgets through event filters. Each filter
 * object is a child of the widget it watches, so it lives exactly as long as needed and callers
 * keep nothing. A window is placed once with an estimated frame and checked again after it is
 * shown, when its real frame is known. Focus, click and double click handlers share the Hook
 * filter, except that a date edit reports leaving by its own signal.
 */
#include "platform/desktop/ui/Window.h"

#include "platform/common/Dates.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace zelor::ui {

// CustomizeWindowHint switches off the default title bar buttons, so only the hints listed here
// apply: no minimize or maximize button.
Qt::WindowFlags closeOnlyTitleBar(Qt::WindowType kind) {
    return kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

QSize frameAllowance() {
    // A sizeable frame of 4 pixels on each side and a title bar of 26.
    return {8, 34};
}

namespace {

QSize frameOf(const QWidget* window) {
    // Before the window is mapped both geometries are equal and the difference is zero; the
    // estimate stands in then.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    return frame.isEmpty() ? frameAllowance() : frame;
}

// The size given includes the frame, while resize() takes the inside and move() the frame's
// corner. An outer size of 800 by 600 with a frame of 8 by 34 is thus resized to 792 by 566.
void applyPlacement(QWidget* window, QSize outerSize) {
    const QSize frame = frameOf(window);
    const QScreen* screen = window->screen();
    if (!screen) {
        window->resize(outerSize - frame);
        return;
    }
    // A screen smaller than the layout (a high scale factor) gets a smaller window at the
    // area's corner: the controls keep their places and the title bar stays on the screen.
    const QRect area = screen->availableGeometry();
    const QSize outer = outerSize.boundedTo(area.size());
    window->resize(outer - frame);
    QRect placed(QPoint(), outer);
    placed.moveCenter(area.center());
    placed.moveLeft(qMax(placed.left(), area.left()));
    placed.moveTop(qMax(placed.top(), area.top()));
    window->move(placed.topLeft());
}

// Asks for the right size and a place within the screen's area, not for the centre, so a window
// moved elsewhere on the screen is left there.
bool placedWell(const QWidget* window, QSize outerSize) {
    const QRect frame = window->frameGeometry();
    const QScreen* screen = window->screen();
    const QRect area = screen ? screen->availableGeometry() : frame;
    return frame.size() == outerSize.boundedTo(area.size()) && area.contains(frame);
}

class PlacementKeeper : public QObject {
public:
    PlacementKeeper(QWidget* window, QSize outerSize) : QObject(window), m_outer(outerSize) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // The window system reports the real frame only once the window is mapped.
            QPointer<QWidget> window = static_cast<QWidget*>(watched);
            const QSize outer = m_outer;
            // Waits one turn of the event loop after the show event. This runs at every show, so a
            // size changed in the meantime is put back then.
            QTimer::singleShot(0, window, [window, outer] {
                if (window && window->isVisible() && !placedWell(window, outer))
                    applyPlacement(window, outer);
            });
        }
        return false;
    }

private:
    QSize m_outer;
};

// Calls the handler for one kind of event on the control it is installed on and is parented to.
// Focus events pass on to the control, whereas a completed click or double click is consumed after
// the handler has run.
class Hook : public QObject {
public:
    enum Kind { FocusLeave, Click, DoubleClick };
    Hook(QWidget* control, Kind kind, std::function<void()> handler)
        : QObject(control), m_kind(kind), m_handler(std::move(handler)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
            m_entered = true;
            break;
        case QEvent::FocusOut:
            if (m_kind == FocusLeave && m_entered) {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                    // A control that is sent back the focus from another one's handler
                    // before it was entered is not left.
                    m_entered = false;
                    m_handler();
                }
            }
            break;
        case QEvent::MouseButtonPress:
            if (m_kind == Click && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                m_pressed = true;
            break;
        case QEvent::MouseButtonRelease:
            if (m_kind == Click && m_pressed &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                // Cleared wherever the release falls; a press dragged off the control and released
                // outside is no click.
                m_pressed = false;
                const auto* control = static_cast<QWidget*>(parent());
                if (control->rect().contains(
                        static_cast<QMouseEvent*>(event)->position().toPoint())) {
                    m_handler();
                    return true;
                }
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (m_kind == DoubleClick &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_handler();
                return true;
            }
            // The second press of a double click is no new click.
            if (m_kind == Click)
                return true;
            break;
        default:
            break;
        }
        return false;
    }

private:
    Kind m_kind;
    std::function<void()> m_handler;
    bool m_pressed = false;
    bool m_entered = false;
};

void addHook(QWidget* control, Hook::Kind kind, std::function<void()> handler) {
    control->installEventFilter(new Hook(control, kind, std::move(handler)));
}

} // namespace

// Sizes and centres the window at once, so that it does not first appear elsewhere, and leaves a
// filter to correct it once shown.
void placeWindow(QWidget* window, QSize outerSize) {
    applyPlacement(window, outerSize);
    window->installEventFilter(new PlacementKeeper(window, outerSize));
}

void onFocusLeave(QWidget* control, std::function<void()> handler) {
    // A date edit is left only once its text is accepted as a date.
    if (auto* date = qobject_cast<DateEdit*>(control)) {
        QObject::connect(date, &DateEdit::left, date, std::move(handler));
        return;
    }
    addHook(control, Hook::FocusLeave, std::move(handler));
}

void onClick(QWidget* control, std::function<void()> handler) {
    addHook(control, Hook::Click, std::move(handler));
}

void onDoubleClick(QWidget* control, std::function<void()> handler) {
    addHook(control, Hook::DoubleClick, std::move(handler));
}

namespace {

// Turns Enter into a visible press of the button. The key event is consumed, so nothing else acts
// on the same key; repeats of a held key start no further clicks.
class EnterPresses : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        static_cast<QAbstractButton*>(watched)->animateClick();
        return true;
    }
};

} // namespace

void pressOnEnter(QAbstractButton* button) {
    button->installEventFilter(new EnterPresses(button));
}

DropDownComboBox::DropDownComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Text typed into the edit line is not added to the list on Enter.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(20);
}

void DropDownComboBox::showPopup() {
    // Emitted before the list opens, so a directly connected slot can still fill or change the
    // items shown.
    Q_EMIT dropDown();
    QComboBox::showPopup();
}

} // namespace zelor::ui
