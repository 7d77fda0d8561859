// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class EncoderSettings;

// The output-format list and its commands, without a table widget: the
// ordered records, the table's selection, and add, remove, duplicate, use as
// default, reorder and save. The desktop keeps one, hands its records to the
// queue controller (ApplicationController::setEncoderSettings), and
// draws it (one line per record, `completeDescription`, duplicates in
// `duplicateRowColor`) and shows the options row of `shownSettings`.
//
// Commands take the row the table's context menu was opened on, or no row
// when the command came from the menu bar or the keyboard and acts on the
// selection. A command that cannot apply changes nothing, emits `beep` and
// returns false. Records are shared with running operations; while a record
// is in the list its `encoderSetting` is observed and a change reloads the
// table.
class OutputFormatList : public QObject {
    Q_OBJECT
public:
    using List = QList<std::shared_ptr<EncoderSettings>>;

    // The private drag type of reordered rows and its content.
    static const QString kDragType;
    static QByteArray encodeDraggedRows(const QList<int> &rows);
    // The rows of a drag payload; empty for anything that is not one.
    static QList<int> decodeDraggedRows(const QByteArray &data);

    explicit OutputFormatList(QObject *parent = nullptr);
    ~OutputFormatList() override;

    const List &encoderSettings() const { return _settings; }
    void setEncoderSettings(const List &settings);
    int count() const { return int(_settings.size()); }

    // Selected rows, ascending.
    QList<int> selectedRows() const { return _selection; }
    // Rows outside the list are ignored.
    void setSelectedRows(const QList<int> &rows);
    // The record the options row shows: the first selected row, else the
    // first record; null when the list is empty.
    std::shared_ptr<EncoderSettings> shownSettings() const;

    // Whether the row's record is a duplicate of another record of the list.
    bool isDuplicateRow(int row) const;
    // The text colour of duplicate rows (dark red), built from a constant:
    // nothing of Qt Gui is called, so the command line does not load it.
    static constexpr QColor duplicateRowColor() { return QColor(204, 0, 0); }

    // `addOutputFormat:`: appends a record made from "defaultEncoderSetting"
    // and selects it.
    void addOutputFormat();
    // `removeOutputFormat:`: the clicked row, or every selected row as long as
    // one is selected and more than one format is listed.
    bool removeOutputFormat(std::optional<int> clickedRow = std::nullopt);
    // `duplicateOutputFormat:`: inserts a copy at the row, so that the record
    // itself moves one down, and selects it there.
    bool duplicateOutputFormat(std::optional<int> clickedRow = std::nullopt);
    // `useSelectedFormatAsDefault:`: stores the record as "defaultEncoderSetting".
    bool useSelectedFormatAsDefault(std::optional<int> clickedRow = std::nullopt);
    // A drop of dragged rows at `dropRow` (0…count, between rows): the records
    // move there in their order and the moved block is selected.
    bool moveRows(const QList<int> &draggedRows, int dropRow);

    // Stores the settings dictionaries of all records, in order, as "encoderSettings".
    void saveUserDefaults() const;
    // Rebuilds the list from "encoderSettings"; entries that are not
    // dictionaries are skipped.
    void loadFromUserDefaults();

Q_SIGNALS:
    // Records are about to be added, removed or moved.
    void tableAboutToChange();
    // Records were added, removed, moved or changed: redraw the table.
    void tableChanged();
    // The selection changed: show the options row of `shownSettings`.
    void selectionChanged();
    // The table should scroll the row into view.
    void scrollToRowRequested(int row);
    // A command was refused.
    void beep();

private:
    // The rows a command acts on, or empty when it has no target.
    QList<int> targetRows(std::optional<int> clickedRow) const;
    bool refuse();
    void observe(const std::shared_ptr<EncoderSettings> &settings);
    void forget(const std::shared_ptr<EncoderSettings> &settings);
    void select(const QList<int> &rows);

    List _settings;
    QList<int> _selection;
};
