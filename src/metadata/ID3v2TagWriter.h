// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/AudioMetadata.h"
#include "metadata/TagWriteScope.h"

#include <QString>

#include <taglib/tstring.h>

#include <optional>

namespace TagLib::ID3v2 {
class Tag;
}

// Writes a record into an ID3v2 tag. For a new file the tag is emptied
// first, so frames an encoder left (private frames, further pictures) do not
// survive; an update's scope touches only the frames of the changed fields
// and keeps the tag's version. Extended fields go into the frames, user
// text frames and unique file identifiers TagFieldMap names; other fields
// into user text frames. Text goes through the chosen encoding before it reaches taglib: with
// Latin-1 a text that Latin-1 cannot hold becomes empty, and taglib drops the
// empty frame, rather than taglib silently widening the frame to UTF-16.
//
// The default text encoding of taglib's frame factory is process-wide state;
// like every tag operation this runs on the tagging thread, one at a time.
class ID3v2TagWriter {
public:
    // majorVersion: 3 or 4 (the caller saves with the same version).
    // taglibTextEncoding: Latin1, UTF16 (with byte-order mark) or UTF8.
    static void fillOutID3v2Tag(const AudioMetadata &metadata, TagLib::ID3v2::Tag *tag, int majorVersion,
                                TagLib::String::Type taglibTextEncoding, const std::optional<QString> &encodedBy,
                                const std::optional<QString> &comment,
                                const TagWriteScope &scope = TagWriteScope::everything());

    // The text as taglib gets it in that encoding: built from the text's
    // Latin-1 bytes (an empty string when it has characters beyond U+00FF),
    // its UTF-16 bytes after a byte-order mark, or its UTF-8 bytes.
    static TagLib::String convertedString(const QString &text, TagLib::String::Type encoding);
};
