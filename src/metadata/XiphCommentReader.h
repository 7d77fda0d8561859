// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <optional>

class AlbumArtwork;
class AudioMetadata;
namespace TagLib {
namespace FLAC {
class Picture;
}
namespace Ogg {
class XiphComment;
}
}

// Copies a Vorbis comment (FLAC, Ogg FLAC, Vorbis, Speex, Opus) into a
// record; every row overwrites. taglib 1.13 decodes METADATA_BLOCK_PICTURE
// itself with a strict Base64 reader and drops values it cannot read (such as
// Base64 wrapped in CR LF lines), so the readers hand in the raw values they
// scanned from the comment block; the picture is then decoded leniently.
class XiphCommentReader {
public:
    // `pictureFieldValues`: the raw METADATA_BLOCK_PICTURE values of the
    // comment, or nullopt when the caller could not scan the block, in which
    // case taglib's first decoded picture is used.
    static void addInfoFromVorbisTag(const TagLib::Ogg::XiphComment* tag, AudioMetadata& metadata,
                                     const std::optional<QStringList>& pictureFieldValues = std::nullopt);

    // The METADATA_BLOCK_PICTURE values of a raw Vorbis comment (vendor
    // string, count, length-prefixed "KEY=value" entries), read within the
    // buffer; nullopt when even the vendor string and count do not fit.
    static std::optional<QStringList> pictureFieldValues(const QByteArray& commentData);

    // A FLAC picture block's fields as artwork: data, type, description and
    // the stored MIME type.
    static std::shared_ptr<AlbumArtwork> artworkFromFLACPicture(const TagLib::FLAC::Picture& picture);
};
