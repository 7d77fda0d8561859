// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/AudioMetadata.h"
#include "metadata/TagWriteScope.h"

#include <QString>

#include <optional>

namespace TagLib::MP4 {
class Tag;
}

// Writes a record into the item list of an MPEG-4 file. Every atom is removed
// under each name it is found with and set once; texts are one-element string
// lists, the tempo and the compilation flag numbers, track and disc number
// pairs, and the artwork a one-picture cover list; several values of a list
// field are a string list. Extended fields go into the atoms and freeform
// items TagFieldMap names, other fields into "----:com.apple.iTunes:" items.
// An update's scope touches only the atoms of the changed fields.
class MP4TagWriter {
public:
    static void fillOutMP4Tag(const AudioMetadata &metadata, TagLib::MP4::Tag *tag,
                              const std::optional<QString> &encodedBy, const std::optional<QString> &comment,
                              const TagWriteScope &scope = TagWriteScope::everything());
};
