// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <taglib/apetag.h>

#include <memory>

namespace TagLib {
class File;
}

// An APEv2 tag at the end of a file whose taglib class does not look for
// one: True Audio files carry it when FFmpeg wrote them, while taglib's True
// Audio class knows only ID3 tags. The tag is found by its footer, at the
// very end or before an ID3v1 tag, and written back in the same place.
class TrailingAPETag {
public:
    // The file's APE tag, or nullptr when it has none.
    static std::unique_ptr<TrailingAPETag> find(TagLib::File &file);

    TagLib::APE::Tag *tag() { return _tag.get(); }
    // Replaces the tag's bytes in the file by the tag as it is now.
    void save();

private:
    TrailingAPETag(TagLib::File &file, long start, long length, long footer);

    TagLib::File &_file;
    long _start;
    long _length;
    std::unique_ptr<TagLib::APE::Tag> _tag;
};
