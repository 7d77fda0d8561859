// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <span>
#include <vector>

// The registered codecs and the questions everything else asks about them.
// The table itself is in the codecs layer (codecs/CodecTable.cpp); it is in
// the order decoder selection tries the codecs, the one with the default
// selection last.
namespace CodecRegistry {

// Every codec, in selection order.
std::span<const CodecDescriptor *const> codecs();

const CodecDescriptor *codecWithId(CodecId id);
// The codec that writes output formats of this encoder type; nullptr for a
// number no codec has or a codec that writes no files.
const CodecDescriptor *outputCodec(CodecId encoderType);
// The codec whose files carry the extension (compared ignoring case); nullptr
// when none claims it.
const CodecDescriptor *codecForExtension(const QString &extension);
const CodecDescriptor *codecForOggStreamType(OggStreamType type);
// The codec whose decoder reads what no codec claims, and its fallback.
const CodecDescriptor &defaultCodec();
const CodecDescriptor &fallbackCodec();
// The codec of a file: by its extension and, for Ogg files, by the first
// packet. nullptr when no codec claims the extension or the Ogg probe fails.
const CodecDescriptor *codecForFile(const QString &path);

// Every extension a file can be queued with, lower case.
const QSet<QString> &supportedExtensions();

// The codec's decoder opened on a file; a codec whose decoder is not built
// logs that and gives nullptr.
std::unique_ptr<ZNDecoder> createDecoder(const CodecDescriptor &codec, const QString &path,
                                         const SettingsSnapshot &settings);

// The chooser entries of every codec, in menu order, with their codec.
struct RegisteredFormatChoice {
    const CodecDescriptor *codec;
    const CodecDescriptor::FormatChoice *choice;
};
const std::vector<RegisteredFormatChoice> &formatChoices();
const RegisteredFormatChoice *formatChoiceWithTag(int tag);

// What a table of descriptors lacks: one line per missing part or clash;
// empty when every codec is complete.
QStringList validate(std::span<const CodecDescriptor *const> table);
QStringList validate();

} // namespace CodecRegistry
