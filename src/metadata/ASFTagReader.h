// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class AudioMetadata;
namespace TagLib::ASF {
class Tag;
}

// Copies ASF (Windows Media) attributes into the fields of a record that are
// still absent.
class ASFTagReader {
public:
    static void addInfoFromASFTag(const TagLib::ASF::Tag *tag, AudioMetadata &metadata);
};
