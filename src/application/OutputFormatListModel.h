// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>

class OutputFormatList;

// The output-format list as the desktop's table shows it: a check box for
// `enabled` and the record's complete description, duplicates in dark red.
// Rows are dragged to reorder them (the list's private drag type), and a
// drop moves the dragged rows as the list's drop rule says. The list stays
// the one owner of the records and their commands; the model follows its
// changes.
class OutputFormatListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { EnabledColumn, DescriptionColumn, ColumnCount };

    explicit OutputFormatListModel(OutputFormatList &list, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

private:
    OutputFormatList &_list;
    bool _resetting = false;
};
