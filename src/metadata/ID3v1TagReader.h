// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class AudioMetadata;
namespace TagLib::ID3v1 {
class Tag;
}

// Copies an ID3v1 tag into the fields of a record that are still absent; the
// genre number becomes taglib's genre name.
class ID3v1TagReader {
public:
    static void addInfoFromID3v1Tag(const TagLib::ID3v1::Tag *tag, AudioMetadata &metadata);
};
