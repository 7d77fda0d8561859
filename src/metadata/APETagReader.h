// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class AudioMetadata;
namespace TagLib::APE {
class Tag;
}

// Copies an APE tag into the fields of a record that are still absent. Cover
// items hold a file name, a zero byte and the image.
class APETagReader {
public:
    static void addInfoFromAPETag(const TagLib::APE::Tag *tag, AudioMetadata &metadata);
};
