// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/OptionMenuComboBox.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QCheckBox;
class QHBoxLayout;
class QSlider;
class QVBoxLayout;

// The widgets of one options row, laid out as cells side by side, each a
// label over its control. Every control is bound to getters on the row
// model and to one of its actions; `refresh` reads every getter again, so
// the row model's `menusChanged` is all a row needs to stay drawn right. A
// cell whose controls are all hidden hides with its label. Controls carry
// object names, so tests and screenshots find them.
class OptionsRowForm : public QWidget {
    Q_OBJECT
public:
    using Text = std::function<QString()>;
    struct Menu {
        const char *name;
        OptionMenuComboBox::MenuSource menu;
        OptionMenuComboBox::Choice choose;
    };

    explicit OptionsRowForm(QWidget *parent = nullptr);

    OptionMenuComboBox *addMenu(const QString &label, Menu menu);
    // One cell, one label, several menus of which the row shows one at a time
    // (a bitrate and a VBR quality, by the mode).
    QList<OptionMenuComboBox *> addMenus(Text label, std::initializer_list<Menu> menus);
    // Check boxes stack two to a cell.
    QCheckBox *addCheckBox(const char *name, const QString &title, std::function<bool()> checked,
                           std::function<void(bool)> toggled);
    QSlider *addSlider(const char *name, Text label, int minimum, int maximum, std::function<int()> value,
                       std::function<void(int)> changed);

    void refresh();

private:
    QVBoxLayout *addCell(QWidget **cell);

    QHBoxLayout *_cells;
    QVBoxLayout *_checkBoxColumn = nullptr;
    int _checkBoxesInColumn = 0;
    QList<std::function<void()>> _refreshers;
};
