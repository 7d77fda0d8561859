// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/OptionsRowWidget.h"

#include "application/OutputFormatList.h"
#include "conversion/EncoderRowModel.h"
#include "conversion/EncoderSettings.h"
#include "conversion/OutputFormatOptions.h"
#include "gui/FamilyRowControls.h"
#include "gui/OptionsRowForm.h"
#include "platform/Localization.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

OptionsRowWidget::OptionsRowWidget(OutputFormatList &list, QWidget *parent)
    : QWidget(parent), _list(list), _scroll(new QScrollArea(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&list, &OutputFormatList::selectionChanged, this, &OptionsRowWidget::reload);
    reload();
}

OptionsRowWidget::~OptionsRowWidget()
{
    // The controls call into the row model: they go first.
    delete _form;
}

void OptionsRowWidget::reload()
{
    if (_form)
        delete _scroll->takeWidget();
    _row.reset();
    const std::shared_ptr<EncoderSettings> settings = _list.shownSettings();
    if (!settings)
        return;
    _row = OutputFormatOptions::makeRow(settings);
    if (!_row)
        return;
    EncoderRowModel *row = _row.get();

    _form = new OptionsRowForm(this);
    _form->addMenu(localizedString("Format", "UI"),
                   {"outputFormat", [row]() -> const OptionMenu & { return row->outputFormatMenu(); },
                    [row](int64_t tag, const QString &) { row->outputFormatChanged(int(tag)); }});
    FamilyRowControls::addControls(*_form, *row);
    _form->refresh();
    _scroll->setWidget(_form);
    // Room for the row and, when it is wider than the window, its scroll bar.
    setFixedHeight(std::max(kMinimumHeight, _form->sizeHint().height()) +
                   _scroll->horizontalScrollBar()->sizeHint().height());

    connect(row, &EncoderRowModel::menusChanged, this, &OptionsRowWidget::rowChanged);
    connect(row, &EncoderRowModel::listReloadRequested, this, &OptionsRowWidget::reload, Qt::QueuedConnection);
    // Showing the row may have repaired the record: let the table show it.
    rowChanged();
}

void OptionsRowWidget::rowChanged()
{
    if (_form)
        _form->refresh();
    // The record's observable scratch value: the format table redraws.
    EncoderSettings &settings = *_row->encoderSettings();
    settings.setEncoderSetting(settings.encoderSetting() + 1);
}
