// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecId.h"
#include "conversion/OptionMenu.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class EncoderSettings;
class EncoderRowModel;

// The options catalogue of the output formats: the format chooser, the memory
// of the last options per encoder family and the repair of records that the
// options menus cannot show. The per-family rules live in the row models
// (MP3RowModel and its siblings); these functions are the entry points for
// code that has a record but no row on screen (the queue controller, the
// command line).
namespace OutputFormatOptions {

// Brings a record in line with what its options row can show, as showing the
// row would, without writing the family's memory. Records of a type without
// a row are left alone.
void repair(EncoderSettings &settings);
// `repair`, then stores the record's settings dictionary under the family's
// memory key, as showing the row does.
void configure(EncoderSettings &settings);
// The user default remembering a family's last options ("previousMP3Settings",
// ...); empty for a type no codec writes.
QString memoryKey(CodecId encoderType);
// Applies a choice of the format chooser: encoder type, container, format
// and extension, then the family's options read back from its memory.
// `enabled` and `encoderAction` are never touched; an unknown tag changes
// nothing.
void chooseFormat(EncoderSettings &settings, int tag);

// The row model of the record's family, configured; null for a type no
// codec writes.
std::unique_ptr<EncoderRowModel> makeRow(const std::shared_ptr<EncoderSettings> &settings);

struct FormatChooserEntry {
    const char *title;
    int tag;
    // The container that must be writable for the entry to be offered; 0 for
    // entries that are always offered.
    uint32_t writableContainer;
};
// Every codec's entries in menu order.
QList<FormatChooserEntry> formatChooserEntries();
// Answers whether the audio file service can write a container. Until one is
// installed, the entries that need a writable container are not offered.
using WritableContainerTest = std::function<bool(uint32_t fileType)>;
void setWritableContainerTest(WritableContainerTest test);
// The chooser as a menu: the entries offered, nothing selected.
OptionMenu formatChooserMenu();
// The chooser tag that shows the record; 0 when no entry does.
int formatTagForSettings(const EncoderSettings &settings);

} // namespace OutputFormatOptions
