#include "platform/desktop/ui/RadioGroup.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QRadioButton>

namespace zelor::ui {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this)) {
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_group->addButton(button, i);
        m_items.append(button);
    }
    layoutItems();
}

int RadioGroup::itemIndex() const {
    return m_group->checkedId();
}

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
    // The items share the height below the caption evenly, as the layouts expect.
    const int top = QFontMetrics(font()).height();
    const int bottom = 4;
    const int share = (height() - top - bottom) / static_cast<int>(m_items.size());
    const int itemHeight = qMin(share, QFontMetrics(font()).height() + 4);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(8, top + i * share + (share - itemHeight) / 2, width() - 12,
                                itemHeight);
}

} // namespace zelor::ui
