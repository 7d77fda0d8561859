// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

#include <cstdint>
#include <functional>

class OptionMenu;

// A pop-up menu that draws one of a row model's OptionMenus: its items (the
// hidden ones kept in the list but not offered), its selection and whether
// the whole menu is shown. The menu itself stays in the row model; the combo
// box reads it afresh on every `refresh` and sends the user's choice (the
// item's tag and title) back, never its own idea of the value.
class OptionMenuComboBox : public QComboBox {
    Q_OBJECT
public:
    using MenuSource = std::function<const OptionMenu &()>;
    using Choice = std::function<void(int64_t tag, const QString &title)>;

    OptionMenuComboBox(MenuSource menu, Choice choose, QWidget *parent = nullptr);

    void refresh();
    // The tag of the item at `index` in the list.
    int64_t tagAt(int index) const;
    bool isItemHidden(int index) const;
    // Picks the item as the user would (tests, keyboard).
    void choose(int index);

private:
    MenuSource _menu;
    Choice _choose;
};
