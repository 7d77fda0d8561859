// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncoderSettings.h"
#include "conversion/OptionMenu.h"

#include <QObject>
#include <QString>

#include <memory>

class EncoderSettings;

// The options row of one output format, without widgets: the format chooser
// and, in the subclasses, the menus, checkboxes and labels of one encoder
// family. The row holds the record it shows by shared reference (it edits the
// list's record, not a copy). `configureMenuItems` repairs the record where a
// menu cannot show a value, brings every menu in line with it and writes the
// record to the family's memory; the change actions store one value each and
// also write the memory. The desktop draws the state and forwards the user's
// choices to the actions; nothing here knows a widget.
class EncoderRowModel : public QObject {
    Q_OBJECT
public:
    explicit EncoderRowModel(std::shared_ptr<EncoderSettings> settings);
    ~EncoderRowModel() override;

    const std::shared_ptr<EncoderSettings> &encoderSettings() const { return _settings; }
    // The record's family memory key ("previousMP3Settings", ...).
    QString memoryKey() const;

    const OptionMenu &outputFormatMenu() const { return _outputFormatMenu; }

    // Repairs the record, brings the menus in line and writes the memory.
    void configureMenuItems();
    // The same without writing the memory.
    void repairMenuItems();

    // The format chooser's action: applies the choice and asks the list to
    // reload, which hands the record to a row of the matching family.
    void outputFormatChanged(int tag);

Q_SIGNALS:
    // The row's state changed; redraw it.
    void menusChanged();
    // The record changed format; the list shows it in a new row.
    void listReloadRequested();

protected:
    // The family's rules, run after the chooser entry is selected.
    virtual void applyRepairRules() {}
    EncoderSettings &settings() const { return *_settings; }
    // Stores the settings dictionary under the memory key and reports the change.
    void storeMemory();
    // The common change action: the chosen item's tag goes into one field of
    // the record, the item is selected and the family's memory written.
    template <typename Value> void storeChoice(OptionMenu &menu, int64_t tag, void (EncoderSettings::*set)(Value))
    {
        (settings().*set)(Value(tag));
        menu.selectItemWithTag(tag);
        storeMemory();
    }
    // The bit-depth action of the lossless rows: 8, 16 and 24 are kept,
    // anything else means the source's depth.
    void storeBitDepth(OptionMenu &menu, int64_t tag);
    // The repair rule of the lossless rows: a rate the menu lacks becomes the
    // source's, a depth other than 8, 16 or 24 too.
    void repairSampleRateAndBitDepth(OptionMenu &sampleRateMenu, OptionMenu &bitDepthMenu);
    // The repair rule of the rows with a quality-based VBR mode (Vorbis,
    // Speex): the mode by CommonOptionMenus::selectQualityBasedBitrateMode,
    // only the menu of the mode shown, the VBR quality else 8 and the bitrate
    // else `fallbackBitrate`; `label` reads "Bitrate kbps" or "VBR Quality".
    void repairQualityBasedBitrate(OptionMenu &modeMenu, OptionMenu &bitrateMenu, OptionMenu &vbrQualityMenu,
                                   QString &label, int64_t fallbackBitrate);
    // Reports a change that writes no memory.
    void notifyChanged();

private:
    std::shared_ptr<EncoderSettings> _settings;
    OptionMenu _outputFormatMenu;
};
