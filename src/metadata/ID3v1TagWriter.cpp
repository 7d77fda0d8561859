// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ID3v1TagWriter.h"

#include "metadata/TagWriterSupport.h"
#include "platform/ZNException.h"

#include <taglib/id3v1tag.h>

using namespace TagWriterSupport;

// Resets an ID3v1 tag and refills it from a record, using one shared table of setters for both
// passes over the texts; the comment comes from the caller's argument, passed along to the table's
// value functions.
void ID3v1TagWriter::fillOutID3v1Tag(const AudioMetadata &metadata, TagLib::ID3v1::Tag *tag,
                                     const std::optional<QString> &comment)
{
    ZNRequire(tag != nullptr, "nullptr != tag");
    const Arguments arguments{std::nullopt, comment};

    // Clearing comes first because the second pass skips absent texts, which would otherwise keep
    // their old values.
    for (const GenericTextRow &row : genericTextFields)
        (tag->*row.setter)(TagLib::String());
    tag->setTrack(0);
    tag->setYear(0);

    for (const GenericTextRow &row : genericTextFields) {
        if (const std::optional<QString> text = row.value(metadata, arguments))
            (tag->*row.setter)(utf8String(*text));
    }
    tag->setYear(unsignedOrZero(metadata.trackYear()));
    tag->setTrack(unsignedOrZero(metadata.trackNumber()));
}
