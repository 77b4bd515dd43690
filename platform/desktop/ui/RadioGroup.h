#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace zelor::ui {

// A captioned group of mutually exclusive items, one below the other, addressed by index.
class RadioGroup : public QGroupBox {
    Q_OBJECT

public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    // -1 when no item is selected.
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* item(int index) const { return m_items.value(index); }
    qsizetype count() const { return m_items.size(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutItems();
    void updateTabStops();
    QButtonGroup* m_group;
    QList<QRadioButton*> m_items;
};

} // namespace zelor::ui
