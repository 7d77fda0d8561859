// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/OptionMenu.h"

#include "platform/Localization.h"

// Keeps a list of items and the index of the selected one, where -1 means that nothing is
// selected. The lookups return an index or -1, and the select methods store that result directly,
// so a failed lookup clears the selection. Titles given to this constructor are translated, while
// `addItem` takes its title as it stands.
OptionMenu::OptionMenu(std::initializer_list<OptionItem> items)
{
    for (const OptionItem &item : items) {
        QByteArray key = item.title.toUtf8();
        _items.append({localizedString(key.constData(), "UI"), item.tag, item.hidden});
    }
}

void OptionMenu::addItem(const QString &title, int64_t tag)
{
    _items.append({title, tag, false});
}

void OptionMenu::removeAllItems()
{
    _items.clear();
    // Without this reset the old index would point into an empty list, and `selectedTag` would
    // read past its end.
    _selectedIndex = -1;
}

int OptionMenu::indexOfItemWithTag(int64_t tag) const
{
    // When several items share a tag, the first one is found.
    for (int i = 0; i < _items.size(); ++i)
        if (_items[i].tag == tag)
            return i;
    return -1;
}

int OptionMenu::indexOfItemWithTitle(const QString &title) const
{
    for (int i = 0; i < _items.size(); ++i)
        if (_items[i].title.compare(title, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool OptionMenu::hasVisibleItemWithTag(int64_t tag) const
{
    int index = indexOfItemWithTag(tag);
    return index >= 0 && !_items[index].hidden;
}

bool OptionMenu::selectItemWithTag(int64_t tag)
{
    _selectedIndex = indexOfItemWithTag(tag);
    return _selectedIndex >= 0;
}

bool OptionMenu::selectItemWithTitle(const QString &title)
{
    // An empty title clears the selection without a search, so it cannot select an untitled item.
    _selectedIndex = title.isEmpty() ? -1 : indexOfItemWithTitle(title);
    return _selectedIndex >= 0;
}

int64_t OptionMenu::selectItemWithTagElse(int64_t value, int64_t fallback)
{
    if (selectItemWithTag(value))
        return value;
    selectItemWithTag(fallback);
    return fallback;
}

std::optional<int64_t> OptionMenu::selectedTag() const
{
    // An empty optional keeps "nothing selected" apart from an item whose tag is 0.
    if (_selectedIndex < 0)
        return std::nullopt;
    return _items[_selectedIndex].tag;
}

QString OptionMenu::selectedTitle() const
{
    return _selectedIndex < 0 ? QString() : _items[_selectedIndex].title;
}

// An index out of range is ignored, so the -1 of a failed lookup may be passed in. Hiding the
// selected item does not deselect it.
void OptionMenu::setItemHidden(int index, bool hidden)
{
    if (index >= 0 && index < _items.size())
        _items[index].hidden = hidden;
}
