// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/RecordFieldAccess.h"

#include <span>

class AudioMetadata;
namespace TagLib {
class String;
class Tag;
} // namespace TagLib

// The values of taglib's common tag interface (title, artist, album, comment,
// genre, year, track) as each tag family reports them.
enum class GenericItem { Title, Artist, Album, Comment, Genre, Year, Track };

struct GenericRow {
    GenericItem item;
    RecordField field;
};

// Fills record fields from the common tag interface, row by row. A text
// counts when `textCounts` says so (by default: when it is not empty, since
// taglib 1.13 returns an empty rather than a null string for a missing
// value); year and track count when not 0.
class GenericTagReader {
public:
    using TextCounts = bool (*)(const TagLib::Tag &tag, GenericItem item, const TagLib::String &text);

    static void fill(const TagLib::Tag &tag, std::span<const GenericRow> rows, AudioMetadata &metadata,
                     TextCounts textCounts = nullptr);
};
