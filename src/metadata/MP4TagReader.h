// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class AudioMetadata;
namespace TagLib::MP4 {
class Tag;
}

// Copies MP4 metadata atoms (and the iTunes freeform items) into the fields of
// a record that are still absent.
class MP4TagReader {
public:
    static void addInfoFromMP4Tag(const TagLib::MP4::Tag *tag, AudioMetadata &metadata);
};
