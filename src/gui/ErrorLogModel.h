// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ErrorLog.h"

#include <QAbstractTableModel>
#include <QList>

// The error log as a table of date and message. Messages are logged on any
// thread; the log announces them on the thread that logged, and the model
// takes them up on the main thread, keeping its own copy of the entries so
// that a view never reads a list that another thread is changing.
class ErrorLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DateColumn, MessageColumn, ColumnCount };

    explicit ErrorLogModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // Brings the copy in line with the log: new entries as inserted rows,
    // anything else (a clearing) as a reset.
    void catchUp();

    QList<ErrorLog::Entry> _entries;
};
