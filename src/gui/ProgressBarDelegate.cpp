// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ProgressBarDelegate.h"

#include "application/QueueModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

namespace {

constexpr int kSteps = 1000;

} // namespace

void ProgressBarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The row's selection background first, then the bar on top of it.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const double fraction = index.data(QueueModel::ProgressRole).toDouble();
    QStyleOptionProgressBar bar;
    bar.initFrom(widget);
    bar.state = option.state | QStyle::State_Horizontal;
    bar.rect = option.rect.adjusted(4, 3, -4, -3);
    bar.minimum = 0;
    bar.maximum = kSteps;
    bar.progress = fraction < 0 ? 0 : int(fraction * kSteps + 0.5);
    // A row that has not started shows an empty bar, without "0%".
    bar.textVisible = fraction > 0;
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textAlignment = Qt::AlignCenter;
    // Without progress only the groove: some styles draw a sliver for zero.
    style->drawControl(bar.progress > 0 ? QStyle::CE_ProgressBar : QStyle::CE_ProgressBarGroove, &bar, painter, widget);
}

QSize ProgressBarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {std::max(size.width(), 120), std::max(size.height(), option.fontMetrics.height() + 8)};
}
