// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/TrailingAPETag.h"

#include <taglib/apefooter.h>
#include <taglib/tfile.h>

namespace {

// Finds an APE tag near the end of a file and rewrites it in place. find() locates the footer,
// derives the tag's start and length from it and hands them to the constructor; save() replaces
// that byte range with the rendered tag.
constexpr long kID3v1Size = 128;

} // namespace

TrailingAPETag::TrailingAPETag(TagLib::File &file, long start, long length, long footer)
    : _file(file), _start(start), _length(length), _tag(std::make_unique<TagLib::APE::Tag>(&file, footer))
{
}

std::unique_ptr<TrailingAPETag> TrailingAPETag::find(TagLib::File &file)
{
    const long size = file.length();
    const long footerSize = long(TagLib::APE::Footer::size());
    // In a file of 10000 bytes the 32-byte footer is looked for at 9968, then at 9840, in front of
    // an ID3v1 tag.
    for (long end : {size, size - kID3v1Size}) {
        const long footer = end - footerSize;
        if (footer < 0)
            continue;
        file.seek(footer);
        const TagLib::ByteVector bytes = file.readBlock(TagLib::APE::Footer::size());
        if (!bytes.startsWith(TagLib::APE::Footer::fileIdentifier()))
            continue;
        const TagLib::APE::Footer parsed(bytes);
        const long length = long(parsed.completeTagSize());
        if (length < footerSize || length > end)
            return nullptr;
        return std::unique_ptr<TrailingAPETag>(new TrailingAPETag(file, end - length, length, footer));
    }
    return nullptr;
}

void TrailingAPETag::save()
{
    const TagLib::ByteVector rendered = _tag->render();
    _file.insert(rendered, _start, _length);
    // The start stays fixed but the length can change, so a second save() needs the new length to
    // replace the right bytes.
    _length = long(rendered.size());
}
