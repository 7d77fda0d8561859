// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/OutputFormatListModel.h"

#include "application/OutputFormatList.h"
#include "conversion/EncoderSettings.h"

#include <QColor>
#include <QMimeData>

#include <algorithm>

// Presents the format list as a two-column table and turns edits and drops back into calls on the
// list, holding no rows of its own. The list's signals drive it: tableAboutToChange opens a model
// reset and the next tableChanged closes it, with _resetting remembering that one is open. A
// tableChanged on its own refreshes all cells and keeps the view's state. The list is held by
// reference and must outlive any use of the model.
OutputFormatListModel::OutputFormatListModel(OutputFormatList &list, QObject *parent)
    : QAbstractTableModel(parent), _list(list)
{
    connect(&list, &OutputFormatList::tableAboutToChange, this, [this] {
        // The reset has to open while the list still has its old rows, so the list must emit this
        // signal before it touches its records.
        _resetting = true;
        beginResetModel();
    });
    // After a structural change the rows are new; otherwise a record's
    // description or a duplicate mark changed, possibly on every row.
    connect(&list, &OutputFormatList::tableChanged, this, [this] {
        if (_resetting) {
            _resetting = false;
            endResetModel();
        } else if (rowCount() > 0) {
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
        }
    });
}

int OutputFormatListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells in a table have no children.
    return parent.isValid() ? 0 : _list.count();
}

int OutputFormatListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant OutputFormatListModel::data(const QModelIndex &index, int role) const
{
    // Rejects stale or foreign indexes before the row is used to subscript the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const EncoderSettings &settings = *_list.encoderSettings()[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == DescriptionColumn ? QVariant(settings.completeDescription()) : QVariant();
    case Qt::CheckStateRole:
        return index.column() == EnabledColumn ? QVariant(settings.enabled() ? Qt::Checked : Qt::Unchecked)
                                               : QVariant();
    case Qt::ForegroundRole:
        if (_list.isDuplicateRow(index.row())) {
            // QColor's type comes from Qt Gui, which registers it when loaded
            // (the desktop application); the core links nothing of it.
            const QColor colour = OutputFormatList::duplicateRowColor();
            return QVariant(QMetaType(QMetaType::QColor), &colour);
        }
        return {};
    default:
        return {};
    }
}

bool OutputFormatListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the check box can be edited; the description is derived from the record.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        index.column() != EnabledColumn || role != Qt::CheckStateRole)
        return false;
    _list.encoderSettings()[index.row()]->setEnabled(value.value<Qt::CheckState>() == Qt::Checked);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags OutputFormatListModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the space outside the rows. Rows themselves lack the drop flag,
    // which steers views towards dropping between them.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == EnabledColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

Qt::DropActions OutputFormatListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QStringList OutputFormatListModel::mimeTypes() const
{
    return {OutputFormatList::kDragType};
}

QMimeData *OutputFormatListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    // A selected row usually arrives as one index per column, so rows are collected once each.
    // Cells (0,0), (0,1) and (2,0) give rows 0 and 2.
    for (const QModelIndex &index : indexes)
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    // Ownership passes to the caller, as Qt expects of mimeData.
    auto *data = new QMimeData;
    data->setData(OutputFormatList::kDragType, OutputFormatList::encodeDraggedRows(rows));
    return data;
}

bool OutputFormatListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                            const QModelIndex &) const
{
    return data && action == Qt::MoveAction && data->hasFormat(OutputFormatList::kDragType);
}

// A row of -1 means the drop was not between rows: on a cell it takes that cell's row, and on
// empty space the row count, which appends.
bool OutputFormatListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                         const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, 0, parent))
        return false;
    // Dropped on a row rather than between rows: before it.
    const int dropRow = row >= 0 ? row : parent.isValid() ? parent.row() : rowCount();
    // An unreadable payload decodes to no rows, which moveRows refuses, so the drop returns false.
    // A successful move resets the model through the list's signals, so no rows are inserted or
    // removed here.
    return _list.moveRows(OutputFormatList::decodeDraggedRows(data->data(OutputFormatList::kDragType)), dropRow);
}
