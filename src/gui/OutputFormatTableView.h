// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QTableView>

class OutputFormatList;
class OutputFormatListModel;

// The output-format table: the list's model drawn with check boxes and the
// records' descriptions, its selection kept in step with the list's, rows
// dragged to reorder them, Delete and Backspace to remove, and a context
// menu whose commands act on the row it was opened on.
//
// Rows may only be dropped on the table they were dragged from: the drag
// carries, besides the list's private row data, a token of this table, and
// a drop without the matching token is refused. The list's drop rule then
// moves the records; drops land between rows, since no row takes a drop.
class OutputFormatTableView : public QTableView {
    Q_OBJECT
public:
    static const QString kSourceTokenType;

    explicit OutputFormatTableView(OutputFormatList &list, QWidget *parent = nullptr);

    OutputFormatListModel *formatModel() const { return _model; }
    // What a drag of these rows carries.
    QMimeData *dragPayload(const QModelIndexList &indexes) const;

    // The context menu's commands for a row (−1: opened outside the rows).
    void removeRow(int clickedRow);
    void duplicateRow(int clickedRow);
    void useRowAsDefault(int clickedRow);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool isOwnDrag(const QMimeData *data) const;
    void showListSelection();
    void takeViewSelection();

    OutputFormatList &_list;
    OutputFormatListModel *_model;
    QByteArray _token;
    bool _syncing = false;
};
