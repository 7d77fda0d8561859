// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/QueueView.h"

#include "application/QueueModel.h"
#include "gui/ProgressBarDelegate.h"
#include "platform/Localization.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

// Shows the queue model as a table of whole rows and turns keys and context-menu choices into
// signals; nothing here changes the queue itself. The previous and next moves read the selection
// through selectedRows() and set it through selectRow(), so the checks in selectRow() cover them
// too. Whether rows can be selected is kept in the view's selection mode, which setSelectable()
// sets and selectRow() reads back.
QueueView::QueueView(QueueModel *model, QWidget *parent) : QTableView(parent)
{
    setObjectName("queueView");
    setModel(model);
    // The view does not own its item delegate; the parent given here is what deletes it.
    setItemDelegateForColumn(QueueModel::ProgressColumn, new ProgressBarDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAcceptDrops(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 10);
    QHeaderView *header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionResizeMode(QueueModel::FileColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(QueueModel::StatusColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(QueueModel::ProgressColumn, QHeaderView::Fixed);
    header->resizeSection(QueueModel::FileColumn, 260);
    header->resizeSection(QueueModel::ProgressColumn, 160);
}

void QueueView::setSelectable(bool selectable)
{
    // Changing the mode leaves rows that are already selected as they are, so they are cleared
    // explicitly.
    if (!selectable)
        clearSelection();
    setSelectionMode(selectable ? QAbstractItemView::ExtendedSelection : QAbstractItemView::NoSelection);
}

QList<int> QueueView::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no order, while the previous and next moves take first() and
    // last() as the topmost and bottommost row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void QueueView::selectRow(int row)
{
    // The mode is tested here because the selection model would select the row whatever the view's
    // mode is. The range check also covers an empty queue, where selectPreviousItem() asks for row
    // 0.
    if (selectionMode() == QAbstractItemView::NoSelection || row < 0 || row >= model()->rowCount())
        return;
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void QueueView::selectPreviousItem()
{
    const QList<int> rows = selectedRows();
    // Counts from the topmost selected row: with rows 2 and 5 selected, row 1 becomes the only
    // one; row 0 stays at 0.
    selectRow(rows.isEmpty() ? 0 : std::max(0, rows.first() - 1));
}

void QueueView::selectNextItem()
{
    const QList<int> rows = selectedRows();
    // Counts from the bottommost selected row: in a queue of 8, rows 2 and 5 lead to row 6, and
    // row 7 stays at min(7, 8) = 7.
    selectRow(rows.isEmpty() ? 0 : std::min(model()->rowCount() - 1, rows.last() + 1));
}

void QueueView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // A key press has no clicked row, so it sends the −1 that the menu uses outside the rows.
        Q_EMIT removeRequested(-1);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void QueueView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    const int row = index.isValid() ? index.row() : -1;
    QMenu menu(this);
    QAction *remove =
        menu.addAction(localizedString("Remove", "UI"), this, [this, row] { Q_EMIT removeRequested(row); });
    // Remove is disabled outside the rows, so the menu does not send −1 with it; the two metadata
    // commands stay enabled there and do.
    remove->setEnabled(row >= 0);
    QAction *clear = menu.addAction(localizedString("Clear Queue", "UI"), this, &QueueView::clearRequested);
    clear->setEnabled(model()->rowCount() > 0);
    menu.addSeparator();
    menu.addAction(localizedString("Show Metadata", "UI"), this,
                   [this, row] { Q_EMIT metadataWindowRequested(row, 0); });
    menu.addAction(localizedString("Show File Information", "UI"), this,
                   [this, row] { Q_EMIT metadataWindowRequested(row, 3); });
    menu.addSeparator();
    menu.addAction(localizedString("Add Files…", "UI"), this, &QueueView::addFilesRequested);
    menu.exec(event->globalPos());
}
