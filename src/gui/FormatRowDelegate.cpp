// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FormatRowDelegate.h"

#include "application/OutputFormatList.h"
#include "gui/Appearance.h"

// The base call comes first because it fills the palette from the model's foreground, which would
// overwrite the replacement. Only the list's exact duplicate colour is swapped; selected rows get
// a 40 percent brighter shade.
void FormatRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (foreground.canConvert<QColor>() && foreground.value<QColor>() == OutputFormatList::duplicateRowColor()) {
        const QColor colour = Appearance::duplicateRowColor(option->palette);
        option->palette.setColor(QPalette::Text, colour);
        option->palette.setColor(QPalette::HighlightedText, colour.lighter(140));
    }
}
