// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/AudioMetadata.h"

#include <QString>

#include <optional>

namespace TagLib::ID3v1 {
class Tag;
}

// Writes a record into an ID3v1 tag: only the seven generic fields have a
// place there; taglib turns the genre text into a genre number and truncates
// the texts to the tag's fixed widths when it renders the tag.
class ID3v1TagWriter {
public:
    // Clears the tag's fields, then sets title, artist, album, `comment`,
    // genre, year and track number, each when present.
    static void fillOutID3v1Tag(const AudioMetadata &metadata, TagLib::ID3v1::Tag *tag,
                                const std::optional<QString> &comment);
};
