// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/OptionMenuComboBox.h"

#include "conversion/OptionMenu.h"

#include <QListView>
#include <QSignalBlocker>

// Mirrors a menu owned by the row model in a combo box. `refresh` pulls items, selection and
// visibility out of the model, and `choose` pushes the picked tag and title back. Redrawing runs
// with signals blocked and `activated` comes from the user, so a redraw is not reported as a
// choice. Row numbers match the model's item indexes, because hidden items keep their rows.
OptionMenuComboBox::OptionMenuComboBox(MenuSource menu, Choice choose, QWidget *parent)
    : QComboBox(parent), _menu(std::move(menu)), _choose(std::move(choose))
{
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A list view, so that single items can be hidden.
    setView(new QListView(this));
    connect(this, &QComboBox::activated, this, &OptionMenuComboBox::choose);
    refresh();
}

void OptionMenuComboBox::refresh()
{
    const OptionMenu &menu = _menu();
    const QSignalBlocker blocker(this);
    const QList<OptionItem> &items = menu.items();
    // Rebuild only when the count, a title or a tag differs; hidden flags and selection are
    // applied every time.
    bool same = count() == items.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = itemText(i) == items[i].title && itemData(i).toLongLong() == items[i].tag;
    if (!same) {
        clear();
        for (const OptionItem &item : items)
            addItem(item.title, QVariant::fromValue<qlonglong>(item.tag));
    }
    auto *list = static_cast<QListView *>(view());
    for (int i = 0; i < items.size(); ++i)
        list->setRowHidden(i, items[i].hidden);
    setCurrentIndex(menu.selectedIndex());
    setVisible(!menu.isHidden());
}

int64_t OptionMenuComboBox::tagAt(int index) const
{
    return itemData(index).toLongLong();
}

bool OptionMenuComboBox::isItemHidden(int index) const
{
    return static_cast<QListView *>(view())->isRowHidden(index);
}

void OptionMenuComboBox::choose(int index)
{
    if (index < 0 || index >= count())
        return;
    // The callback may replace the whole row; take what it needs first.
    const int64_t tag = tagAt(index);
    const QString title = itemText(index);
    _choose(tag, title);
}
