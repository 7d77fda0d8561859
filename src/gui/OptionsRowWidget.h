// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/OptionsRowForm.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class EncoderRowModel;
class OutputFormatList;
class QScrollArea;

// The options row below the output-format table: the format chooser and the
// controls of the shown record's encoder family. The row model comes from
// OutputFormatOptions::makeRow, so showing a record repairs it and writes the
// family's memory exactly as the command line's formats are repaired; every
// user choice goes to the row model's action, and the widgets only draw what
// the model holds. A choice in the format chooser changes the record's
// family, so the row is made anew — after the chooser's own signal has
// returned, since the chooser is part of the row being replaced. A family
// with many options scrolls sideways rather than widening the window.
class OptionsRowWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 67;

    explicit OptionsRowWidget(OutputFormatList &list, QWidget *parent = nullptr);
    ~OptionsRowWidget() override;

    // Shows the list's shown record in a new row.
    void reload();
    EncoderRowModel *rowModel() const { return _row.get(); }
    OptionsRowForm *form() const { return _form; }

private:
    void rowChanged();

    OutputFormatList &_list;
    QScrollArea *_scroll;
    std::unique_ptr<EncoderRowModel> _row;
    QPointer<OptionsRowForm> _form;
};
