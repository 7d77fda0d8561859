// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

// One entry of an options menu: its title and the integer tag it stands for.
struct OptionItem {
    QString title;
    int64_t tag = 0;
    bool hidden = false;
};

// A pop-up menu without a widget: the items, which one is selected and
// whether the menu (or an item) is hidden. The options rows keep their state
// in these so that the desktop only draws them and the rules can be tested
// without a window. Selecting by a tag that no item carries clears the
// selection, so a stale selection never survives a failed lookup.
class OptionMenu {
public:
    OptionMenu() = default;
    // Items with titles looked up in the "UI" table.
    OptionMenu(std::initializer_list<OptionItem> items);

    void addItem(const QString &title, int64_t tag);
    void removeAllItems();
    const QList<OptionItem> &items() const { return _items; }

    int indexOfItemWithTag(int64_t tag) const;
    int indexOfItemWithTitle(const QString &title) const; // compared ignoring case
    bool hasItemWithTag(int64_t tag) const { return indexOfItemWithTag(tag) >= 0; }
    bool hasVisibleItemWithTag(int64_t tag) const;

    // Whether an item carries the tag (hidden or not); it is then selected.
    bool selectItemWithTag(int64_t tag);
    bool selectItemWithTitle(const QString &title);
    // Selects the item tagged `value`; when there is none, the item tagged
    // `fallback`. Returns the tag that ended up selected.
    int64_t selectItemWithTagElse(int64_t value, int64_t fallback);

    int selectedIndex() const { return _selectedIndex; }
    std::optional<int64_t> selectedTag() const;
    QString selectedTitle() const;

    void setItemHidden(int index, bool hidden);
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    // A disabled menu is shown but cannot be changed.
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }

private:
    QList<OptionItem> _items;
    int _selectedIndex = -1;
    bool _hidden = false;
    bool _enabled = true;
};
