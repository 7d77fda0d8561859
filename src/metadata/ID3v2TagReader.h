// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class AudioMetadata;
namespace TagLib::ID3v2 {
class Tag;
}

// Copies an ID3v2 tag into a record. Every row fills fields still absent,
// except TRCK and TPOS, which overwrite, so that the track and disc numbers of
// an ID3v2 tag beat those of a Vorbis comment read before it.
class ID3v2TagReader {
public:
    static void addInfoFromID3v2Tag(const TagLib::ID3v2::Tag *tag, AudioMetadata &metadata);
};
