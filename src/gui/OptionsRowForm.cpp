// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/OptionsRowForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds a row of cells whose controls are bound to getter and action callbacks. Each add method
// creates its widgets and appends a closure to `_refreshers` that reads the getters again;
// `refresh` runs those closures in the order they were added. User changes go straight to the
// action callbacks, while refreshed values are set with signals blocked, so the two directions
// don't feed each other. Check boxes share a cell through `_checkBoxColumn`, which `addCell`
// resets.
constexpr int kCheckBoxesPerCell = 2;

QLabel *cellLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

OptionsRowForm::OptionsRowForm(QWidget *parent) : QWidget(parent), _cells(new QHBoxLayout(this))
{
    _cells->setContentsMargins(8, 4, 8, 4);
    _cells->setSpacing(14);
    _cells->addStretch(1);
}

QVBoxLayout *OptionsRowForm::addCell(QWidget **cell)
{
    *cell = new QWidget(this);
    auto *layout = new QVBoxLayout(*cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Before the stretch that keeps the cells at the left.
    _cells->insertWidget(_cells->count() - 1, *cell);
    // Any new cell ends the current check box column, so a check box added after a menu or slider
    // starts a fresh cell instead of joining one further left.
    _checkBoxColumn = nullptr;
    return layout;
}

OptionMenuComboBox *OptionsRowForm::addMenu(const QString &label, Menu menu)
{
    const QString text = label;
    return addMenus([text] { return text; }, {std::move(menu)}).first();
}

QList<OptionMenuComboBox *> OptionsRowForm::addMenus(Text label, std::initializer_list<Menu> menus)
{
    QWidget *cell;
    QVBoxLayout *layout = addCell(&cell);
    QLabel *title = cellLabel(label(), cell);
    layout->addWidget(title);
    QList<OptionMenuComboBox *> boxes;
    for (const Menu &menu : menus) {
        auto *box = new OptionMenuComboBox(menu.menu, menu.choose, cell);
        box->setObjectName(QString::fromLatin1(menu.name));
        layout->addWidget(box);
        boxes.append(box);
    }
    layout->addStretch(1);
    // The closure holds its own copies of the label getter and the widget pointers, since the
    // parameters are gone when it runs.
    _refreshers.append([cell, title, label, boxes] {
        title->setText(label());
        for (OptionMenuComboBox *box : boxes)
            box->refresh();
        // This must follow the boxes' own refresh, which sets their visibility. `isHidden` tests
        // the explicit flag; `isVisible` would also be false whenever the cell itself is hidden,
        // and the cell could never come back.
        cell->setVisible(std::any_of(boxes.begin(), boxes.end(), [](auto *box) { return !box->isHidden(); }));
    });
    return boxes;
}

QCheckBox *OptionsRowForm::addCheckBox(const char *name, const QString &title, std::function<bool()> checked,
                                       std::function<void(bool)> toggled)
{
    // With three boxes in a row, the first opens a cell, the second brings the count to 2, and the
    // third finds 2 >= 2 and opens another.
    if (!_checkBoxColumn || _checkBoxesInColumn >= kCheckBoxesPerCell) {
        QWidget *cell;
        _checkBoxColumn = addCell(&cell);
        _checkBoxesInColumn = 0;
    }
    auto *box = new QCheckBox(title, this);
    box->setObjectName(QString::fromLatin1(name));
    _checkBoxColumn->addWidget(box);
    ++_checkBoxesInColumn;
    // `clicked` comes from the user only, never from `refresh`.
    connect(box, &QCheckBox::clicked, this, [toggled](bool on) { toggled(on); });
    _refreshers.append([box, checked] {
        const QSignalBlocker blocker(box);
        box->setChecked(checked());
    });
    return box;
}

QSlider *OptionsRowForm::addSlider(const char *name, Text label, int minimum, int maximum, std::function<int()> value,
                                   std::function<void(int)> changed)
{
    QWidget *cell;
    QVBoxLayout *layout = addCell(&cell);
    QLabel *title = cellLabel(label(), cell);
    auto *slider = new QSlider(Qt::Horizontal, cell);
    slider->setObjectName(QString::fromLatin1(name));
    // Set before `valueChanged` is connected: a minimum above 0 moves the slider's value, and that
    // must not reach the model as a user change.
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1000);
    slider->setPageStep(16000);
    slider->setMinimumWidth(180);
    layout->addWidget(title);
    layout->addWidget(slider);
    layout->addStretch(1);
    // Dragging, the keyboard and clicks on the groove all end in valueChanged;
    // `refresh` sets the value with signals blocked.
    connect(slider, &QSlider::valueChanged, this, [changed](int v) { changed(v); });
    _refreshers.append([slider, title, label, value] {
        const QSignalBlocker blocker(slider);
        // A model value outside the range is clamped for display only; with signals blocked, the
        // model is not told.
        slider->setValue(value());
        title->setText(label());
    });
    return slider;
}

// Call once after adding controls: check boxes and sliders show Qt's default values until then.
void OptionsRowForm::refresh()
{
    for (const auto &refresher : _refreshers)
        refresher();
}
