// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ErrorLogModel.h"

#include "platform/Localization.h"

// Presents the shared error log as a table that follows it while it grows or is cleared. The model
// holds its own copy of the entries, and views read only that copy. Both log signals are queued to
// `catchUp`, which compares the copy with the whole log and announces the difference. If three
// entries arrive together, the first call may insert all three, and the later calls then find
// nothing to do.
ErrorLogModel::ErrorLogModel(QObject *parent) : QAbstractTableModel(parent), _entries(ErrorLog::shared().errorLog())
{
    ErrorLog &log = ErrorLog::shared();
    connect(&log, &ErrorLog::entryAdded, this, &ErrorLogModel::catchUp, Qt::QueuedConnection);
    connect(&log, &ErrorLog::cleared, this, &ErrorLogModel::catchUp, Qt::QueuedConnection);
}

void ErrorLogModel::catchUp()
{
    const QList<ErrorLog::Entry> now = ErrorLog::shared().errorLog();
    // A log shorter than the copy must have been cleared.
    bool prefix = now.size() >= _entries.size();
    // Comparing the last entry held is enough: the log only appends or clears.
    if (prefix && !_entries.isEmpty()) {
        const ErrorLog::Entry &held = _entries.last();
        // The size check above keeps this index in range. After a clear and new entries the log
        // can be as long as before, and this comparison detects that.
        const ErrorLog::Entry &there = now[_entries.size() - 1];
        prefix = held.date == there.date && held.log == there.log;
    }
    if (!prefix) {
        beginResetModel();
        _entries = now;
        endResetModel();
        return;
    }
    if (now.size() == _entries.size())
        return;
    // The row range is inclusive: with 5 entries held and 8 in the log, rows 5 to 7 are announced.
    // The copy must change between the begin and end calls.
    beginInsertRows({}, int(_entries.size()), int(now.size()) - 1);
    _entries = now;
    endInsertRows();
}

int ErrorLogModel::rowCount(const QModelIndex &parent) const
{
    // Table cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(_entries.size());
}

int ErrorLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ErrorLogModel::data(const QModelIndex &index, int role) const
{
    // This turns away invalid and out-of-range indexes, which makes the row lookup below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ErrorLog::Entry &entry = _entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == DateColumn ? ErrorLog::dateString(entry.date) : entry.log;
    case Qt::ToolTipRole:
        return index.column() == MessageColumn ? entry.log : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignTop);
    default:
        return {};
    }
}

QVariant ErrorLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == DateColumn ? localizedString("Date", "UI") : localizedString("Message", "UI");
}
