// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ID3v1TagReader.h"

#include "metadata/GenericTagReader.h"
#include "metadata/TagValueRules.h"

#include <taglib/id3v1tag.h>

namespace {

// Maps the seven generic items of an ID3v1 tag to record fields and leaves the copying to the
// shared generic reader, with a stricter test for texts.
constexpr GenericRow kRows[] = {
    {GenericItem::Title, RecordField::trackTitle},  {GenericItem::Artist, RecordField::trackArtist},
    {GenericItem::Album, RecordField::albumTitle},  {GenericItem::Comment, RecordField::trackComment},
    {GenericItem::Genre, RecordField::trackGenre},  {GenericItem::Year, RecordField::trackYear},
    {GenericItem::Track, RecordField::trackNumber},
};

// Tests the converted text too, so a value that is reduced to nothing by the conversion does not
// occupy a field.
bool notEmpty(const TagLib::Tag &, GenericItem, const TagLib::String &text)
{
    return !text.isEmpty() && !TagValueRules::text(text).isEmpty();
}

} // namespace

void ID3v1TagReader::addInfoFromID3v1Tag(const TagLib::ID3v1::Tag *tag, AudioMetadata &metadata)
{
    // A null tag is accepted and leaves the record unchanged.
    if (tag)
        GenericTagReader::fill(*tag, kRows, metadata, &notEmpty);
}
