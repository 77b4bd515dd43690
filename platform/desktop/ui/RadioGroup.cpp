/*
 * Builds a box of radio buttons whose ids in the button group are their indexes in the item list,
 * so the group's checked id serves directly as the item index. The buttons are placed by hand, at
 * construction and again on each resize, and their focus policies follow the selection.
 */
#include "platform/desktop/ui/RadioGroup.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

namespace zelor::ui {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this)) {
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_group->addButton(button, i);
        m_items.append(button);
    }
    // Tab enters the group at its selected item; the arrows move between the items.
    connect(m_group, &QButtonGroup::idToggled, this, [this] { updateTabStops(); });
    updateTabStops();
    layoutItems();
}

void RadioGroup::updateTabStops() {
    const int checked = m_group->checkedId();
    // With nothing selected each item is a tab stop, so that the group can still be reached by
    // keyboard.
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setFocusPolicy(checked < 0 || checked == i ? Qt::StrongFocus : Qt::ClickFocus);
}

int RadioGroup::itemIndex() const {
    return m_group->checkedId();
}

// An index without an item, -1 included, leaves the selection as it is.
void RadioGroup::setItemIndex(int index) {
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    layoutItems();
}

void RadioGroup::layoutItems() {
    if (m_items.isEmpty())
        return;
    // The items share the group's inside evenly, one below the other.
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect inside =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    const int count = static_cast<int>(m_items.size());
    // With 100 pixels and 3 items each share is 33; an item 18 high is centred in it by an offset
    // of 7, so the second starts at 33 + 7 = 40.
    const int share = inside.height() / count;
    const int itemHeight = qMin(share, QFontMetrics(font()).height() + 2);
    for (int i = 0; i < count; ++i)
        m_items[i]->setGeometry(inside.left() + 4,
                                inside.top() + i * share + (share - itemHeight) / 2,
                                inside.width() - 6, itemHeight);
}

} // namespace zelor::ui
