// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/OutputFormatTableView.h"

#include "application/OutputFormatList.h"
#include "application/OutputFormatListModel.h"
#include "gui/FormatRowDelegate.h"
#include "platform/Localization.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUuid>

// Ties a table view to an OutputFormatList, which owns the records and the selection that counts.
// Selection changes are copied both ways, by showListSelection and takeViewSelection, and the
// shared `_syncing` flag stops one copy from setting off the other. Keys and menu commands are
// passed on to the list, whose changes come back through its signals and the model. A drag is
// packed by dragPayload with this table's token, and the enter, move and drop handlers each test
// that token before QTableView sees the event.
const QString OutputFormatTableView::kSourceTokenType = QStringLiteral("application/x-zelvanto-format-table");

OutputFormatTableView::OutputFormatTableView(OutputFormatList &list, QWidget *parent)
    : QTableView(parent), _list(list), _model(new OutputFormatListModel(list, this)),
      _token(QUuid::createUuid().toByteArray())
{
    // Must come before the header and selection lines below: the per-column resize modes need
    // existing sections, and setModel creates the selection model that is connected further down.
    setModel(_model);
    setItemDelegate(new FormatRowDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(OutputFormatListModel::EnabledColumn, QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(OutputFormatListModel::DescriptionColumn, QHeaderView::Stretch);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // Only stops editors from opening. Mouse events still reach the delegate's editorEvent, which
    // Qt calls before it looks at the triggers.
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // QTableView starts with overwrite mode on, where a drop replaces the item under it; off, a
    // drop is an insertion between rows.
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &OutputFormatTableView::takeViewSelection);
    // A reset (rows added, removed or moved) replaces the selection model's
    // contents; the list selects afterwards and the table follows.
    connect(&list, &OutputFormatList::selectionChanged, this, &OutputFormatTableView::showListSelection);
    connect(&list, &OutputFormatList::scrollToRowRequested, this,
            [this](int row) { scrollTo(_model->index(row, OutputFormatListModel::DescriptionColumn)); });
    connect(&list, &OutputFormatList::beep, this, [] { QApplication::beep(); });
    // The list may already have a selection, for which no signal will come, so it is fetched once
    // here.
    showListSelection();
}

// Gathers the list's rows into one selection and applies it in a single call, so the view changes
// once. The selection model signals while that call runs, and `_syncing` keeps takeViewSelection
// from writing the same rows back.
void OutputFormatTableView::showListSelection()
{
    if (_syncing)
        return;
    _syncing = true;
    QItemSelection selection;
    // Each range spans all columns, because selectedRows() in takeViewSelection reports a row only
    // when it is selected in full.
    for (int row : _list.selectedRows())
        selection.select(_model->index(row, 0), _model->index(row, OutputFormatListModel::ColumnCount - 1));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Puts the keyboard position on the first selected row. NoUpdate is needed so that moving it
    // does not disturb a selection of several rows.
    if (!_list.selectedRows().isEmpty())
        selectionModel()->setCurrentIndex(_model->index(_list.selectedRows().first(), 0),
                                          QItemSelectionModel::NoUpdate);
    _syncing = false;
}

// The opposite direction: hands the list the selected row numbers in the selection model's order,
// which need not be ascending. A selectionChanged the list sends in answer is dropped by the guard
// in showListSelection.
void OutputFormatTableView::takeViewSelection()
{
    if (_syncing)
        return;
    _syncing = true;
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.append(index.row());
    _list.setSelectedRows(rows);
    _syncing = false;
}

// Passes no row, unlike the menu's removeRow, since a key press has no clicked row. Other keys
// keep the table's usual navigation.
void OutputFormatTableView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        _list.removeOutputFormat();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void OutputFormatTableView::removeRow(int clickedRow)
{
    _list.removeOutputFormat(clickedRow);
}

void OutputFormatTableView::duplicateRow(int clickedRow)
{
    _list.duplicateOutputFormat(clickedRow);
}

void OutputFormatTableView::useRowAsDefault(int clickedRow)
{
    _list.useSelectedFormatAsDefault(clickedRow);
}

void OutputFormatTableView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // A click below the last row gives an invalid index and so −1, which leaves only the Add
    // command enabled. The actions capture this number by value when the menu opens.
    const int row = index.isValid() ? index.row() : -1;
    QMenu menu(this);
    menu.addAction(localizedString("Add Output Format", "UI"), &_list, &OutputFormatList::addOutputFormat);
    QAction *remove =
        menu.addAction(localizedString("Remove Output Format", "UI"), this, [this, row] { removeRow(row); });
    QAction *duplicate =
        menu.addAction(localizedString("Duplicate Output Format", "UI"), this, [this, row] { duplicateRow(row); });
    QAction *useAsDefault = menu.addAction(localizedString("Use As Default Output Format", "UI"), this,
                                           [this, row] { useRowAsDefault(row); });
    for (QAction *action : {remove, duplicate, useAsDefault})
        action->setEnabled(row >= 0);
    menu.exec(event->globalPos());
}

// The caller owns the returned object; startDrag passes it on to QDrag, which takes ownership.
QMimeData *OutputFormatTableView::dragPayload(const QModelIndexList &indexes) const
{
    QMimeData *data = _model->mimeData(indexes);
    data->setData(kSourceTokenType, _token);
    return data;
}

// Both tests are needed: another format table's drag has the same row type but a different token.
// An absent token reads as an empty array, which never equals the UUID text.
bool OutputFormatTableView::isOwnDrag(const QMimeData *data) const
{
    return data && data->hasFormat(OutputFormatList::kDragType) && data->data(kSourceTokenType) == _token;
}

// Packs one index per selected row and starts nothing when no row is selected. The offered actions
// are ignored, as a move is the only one allowed.
void OutputFormatTableView::startDrag(Qt::DropActions)
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(dragPayload(rows));
    // The drop did the moving; there is nothing to remove at the source.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void OutputFormatTableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!isOwnDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    QTableView::dragEnterEvent(event);
}

// Tested again on each move, before the base class works out the drop position and its indicator.
void OutputFormatTableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!isOwnDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    QTableView::dragMoveEvent(event);
}

void OutputFormatTableView::dropEvent(QDropEvent *event)
{
    if (!isOwnDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    QTableView::dropEvent(event);
}
