// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/OutputFormatList.h"

#include "conversion/EncoderSettings.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

// Keeps an ordered list of shared settings records together with a sorted selection of row
// numbers, and runs the commands that edit them. A structural edit emits tableAboutToChange,
// alters the records, emits tableChanged and then replaces the selection, since old row numbers no
// longer fit. A tableChanged without the first signal comes from an observed record that changed
// in place. Records are therefore observed when they enter the list and forgotten when they leave.
// Edits reach the user defaults only through saveUserDefaults.
const QString OutputFormatList::kDragType = QStringLiteral("application/x-zelvanto-OutputFormatTableViewDataType");

QByteArray OutputFormatList::encodeDraggedRows(const QList<int> &rows)
{
    QJsonArray array;
    for (int row : rows)
        array.append(row);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// All or nothing: one bad entry rejects the whole payload. Row numbers are not checked against the
// list here; moveRows does that.
QList<int> OutputFormatList::decodeDraggedRows(const QByteArray &data)
{
    QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isArray())
        return {};
    QList<int> rows;
    for (const QJsonValue &value : doc.array()) {
        // toInt gives 0 for a number that is not whole, so 2.5 is compared with 0 and rejected,
        // while a real 0 passes.
        if (!value.isDouble() || value.toDouble() != double(value.toInt()))
            return {};
        rows.append(value.toInt());
    }
    return rows;
}

OutputFormatList::OutputFormatList(QObject *parent) : QObject(parent) {}

OutputFormatList::~OutputFormatList()
{
    for (const auto &settings : _settings)
        forget(settings);
}

// Connects signal to signal, so a change in a record comes out directly as tableChanged.
void OutputFormatList::observe(const std::shared_ptr<EncoderSettings> &settings)
{
    connect(settings.get(), &EncoderSettings::encoderSettingChanged, this, &OutputFormatList::tableChanged);
}

// Drops every connection from the record to this list. The record may live on elsewhere, as
// ownership is shared.
void OutputFormatList::forget(const std::shared_ptr<EncoderSettings> &settings)
{
    disconnect(settings.get(), nullptr, this, nullptr);
}

void OutputFormatList::setEncoderSettings(const List &settings)
{
    Q_EMIT tableAboutToChange();
    for (const auto &old : _settings)
        forget(old);
    _settings.clear();
    // Null entries are dropped here, which lets the other methods dereference records without
    // checking.
    for (const auto &record : settings) {
        if (!record)
            continue;
        _settings.append(record);
        observe(record);
    }
    Q_EMIT tableChanged();
    select({});
}

// Every selection change ends here, which keeps _selection in range, free of duplicates and
// ascending. The signal is sent even if the result equals the old selection.
void OutputFormatList::select(const QList<int> &rows)
{
    QList<int> valid;
    for (int row : rows)
        if (row >= 0 && row < count() && !valid.contains(row))
            valid.append(row);
    std::sort(valid.begin(), valid.end());
    _selection = valid;
    Q_EMIT selectionChanged();
}

void OutputFormatList::setSelectedRows(const QList<int> &rows)
{
    select(rows);
}

std::shared_ptr<EncoderSettings> OutputFormatList::shownSettings() const
{
    if (_settings.isEmpty())
        return nullptr;
    return _settings[_selection.isEmpty() ? 0 : _selection.first()];
}

bool OutputFormatList::isDuplicateRow(int row) const
{
    if (row < 0 || row >= count())
        return false;
    for (int other = 0; other < count(); ++other)
        if (other != row && _settings[row]->isDuplicateOf(*_settings[other]))
            return true;
    return false;
}

bool OutputFormatList::refuse()
{
    Q_EMIT beep();
    return false;
}

// A clicked row takes precedence over the selection. If it is out of range the result is empty
// rather than the selection, so a command never falls back to rows the user did not click.
QList<int> OutputFormatList::targetRows(std::optional<int> clickedRow) const
{
    if (clickedRow) {
        if (*clickedRow >= 0 && *clickedRow < count())
            return {*clickedRow};
        return {};
    }
    return _selection;
}

void OutputFormatList::addOutputFormat()
{
    auto settings = EncoderSettings::settingsWithDictionary(
        UserDefaults::standardUserDefaults().dictionaryForKey("defaultEncoderSetting"));
    Q_EMIT tableAboutToChange();
    _settings.append(settings);
    observe(settings);
    Q_EMIT tableChanged();
    select({count() - 1});
    Q_EMIT scrollToRowRequested(count() - 1);
}

bool OutputFormatList::removeOutputFormat(std::optional<int> clickedRow)
{
    QList<int> rows = targetRows(clickedRow);
    if (rows.isEmpty())
        return refuse();
    // The guard for the last remaining record applies to the selection only; a clicked row may
    // remove it.
    if (!clickedRow && count() <= 1)
        return refuse();
    Q_EMIT tableAboutToChange();
    // Goes from the highest row down so that each removal leaves the remaining row numbers valid.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        forget(_settings[*it]);
        _settings.removeAt(*it);
    }
    Q_EMIT tableChanged();
    select({});
    return true;
}

bool OutputFormatList::duplicateOutputFormat(std::optional<int> clickedRow)
{
    QList<int> rows = targetRows(clickedRow);
    if (rows.isEmpty())
        return refuse();
    int row = rows.first();
    auto copy = _settings[row]->copy();
    Q_EMIT tableAboutToChange();
    _settings.insert(row, copy);
    observe(copy);
    Q_EMIT tableChanged();
    select({row + 1});
    Q_EMIT scrollToRowRequested(row + 1);
    return true;
}

bool OutputFormatList::useSelectedFormatAsDefault(std::optional<int> clickedRow)
{
    QList<int> rows = targetRows(clickedRow);
    if (rows.isEmpty())
        return refuse();
    UserDefaults::standardUserDefaults().setObject("defaultEncoderSetting",
                                                   _settings[rows.first()]->settingsDictionary());
    return true;
}

bool OutputFormatList::moveRows(const QList<int> &draggedRows, int dropRow)
{
    // Checks everything before the first signal, so a refused move leaves list and selection
    // untouched. Unlike the commands, it does not beep.
    QList<int> rows;
    for (int row : draggedRows) {
        if (row < 0 || row >= count())
            return false;
        if (!rows.contains(row))
            rows.append(row);
    }
    if (rows.isEmpty() || dropRow < 0 || dropRow > count())
        return false;
    std::sort(rows.begin(), rows.end());

    List moved;
    for (int row : rows)
        moved.append(_settings[row]);
    // The drop position counts rows before the move, so the dragged rows above it must be
    // subtracted. Moving rows 1 and 3 of A B C D E to 4 gives above = 2 and start = 2: A C E
    // remains, and the result is A C B D E with rows 2 and 3 selected.
    int above = int(std::count_if(rows.begin(), rows.end(), [dropRow](int row) { return row < dropRow; }));
    Q_EMIT tableAboutToChange();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        _settings.removeAt(*it);
    int start = dropRow - above;
    for (int i = 0; i < moved.size(); ++i)
        _settings.insert(start + i, moved[i]);

    Q_EMIT tableChanged();
    QList<int> block;
    for (int i = 0; i < moved.size(); ++i)
        block.append(start + i);
    select(block);
    return true;
}

void OutputFormatList::saveUserDefaults() const
{
    QVariantList dictionaries;
    for (const auto &settings : _settings)
        dictionaries.append(settings->settingsDictionary());
    UserDefaults::standardUserDefaults().setObject("encoderSettings", dictionaries);
}

void OutputFormatList::loadFromUserDefaults()
{
    List settings;
    for (const QVariant &entry : UserDefaults::standardUserDefaults().arrayForKey("encoderSettings"))
        if (entry.typeId() == QMetaType::QVariantMap)
            settings.append(EncoderSettings::settingsWithDictionary(entry.toMap()));
    // Replaces the current records even when nothing was stored, which leaves an empty list.
    setEncoderSettings(settings);
}
