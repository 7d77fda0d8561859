// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableView>

class QueueModel;

// The queue: one row per job with the file's name, its status and a
// progress bar, several rows selectable at once. Files are not dropped on the
// view itself: a drop of files falls through to the main window, which
// queues them wherever they land. The context menu's commands name the row
// they were opened on (−1 outside the rows).
class QueueView : public QTableView {
    Q_OBJECT
public:
    explicit QueueView(QueueModel *model, QWidget *parent = nullptr);

    // While a batch runs the rows cannot be selected.
    void setSelectable(bool selectable);
    QList<int> selectedRows() const;
    // Moves the selection one row up or down (`selectPreviousItem:`, `selectNextItem:`).
    void selectPreviousItem();
    void selectNextItem();
    // Selects that row alone (nothing while rows cannot be selected).
    void selectRow(int row);

Q_SIGNALS:
    void removeRequested(int clickedRow);
    void clearRequested();
    void addFilesRequested();
    // The metadata window on its metadata tab (0) or file information (3)
    // for the clicked row (−1 outside the rows).
    void metadataWindowRequested(int clickedRow, int tab);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
