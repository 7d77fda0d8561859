// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/AudioMetadata.h"
#include "metadata/TagWriteScope.h"

#include <QString>

#include <optional>

namespace TagLib::Ogg {
class XiphComment;
}

// Writes a record into a Xiph (Vorbis) comment, the tag of FLAC and the Ogg
// formats. Each field is removed under every name other programs use for it
// and written once under one name. The artwork becomes a METADATA_BLOCK_PICTURE
// field holding a FLAC picture block in Base64 with CR LF after every 64
// characters; FLAC files pass writeArtwork false, since they carry native
// picture blocks instead. The extended fields go under their names in
// TagFieldMap, the other fields under their own names; with an update's
// scope only the fields it changed are touched.
class XiphCommentWriter {
public:
    static void fillOutXiphComment(const AudioMetadata &metadata, TagLib::Ogg::XiphComment *tag,
                                   const std::optional<QString> &encodedBy, const std::optional<QString> &comment,
                                   bool writeArtwork, const TagWriteScope &scope = TagWriteScope::everything());

    // The METADATA_BLOCK_PICTURE text for an artwork: the rendered FLAC
    // picture block (width, height, depth and colour count 0) in wrapped Base64.
    static QString pictureFieldText(const AlbumArtwork &artwork);
};
