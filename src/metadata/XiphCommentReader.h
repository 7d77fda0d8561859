// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>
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
} // namespace TagLib

// Copies a Vorbis comment (FLAC, Ogg FLAC, Vorbis, Speex, Opus) into a
// record; every row overwrites. taglib 1.13 drops fields with an empty value
// and decodes METADATA_BLOCK_PICTURE itself with a strict Base64 reader,
// dropping values it cannot read (such as Base64 wrapped in CR LF lines). So
// the readers hand in the fields they scanned from the raw comment block, and
// taglib's parsed comment serves only when the block could not be scanned.
class XiphCommentReader {
public:
    // Upper-case field name to its values in comment order.
    using FieldMap = QMap<QString, QStringList>;

    // `rawFields`: the fields of the comment block, or nullopt to use taglib's
    // field list and its first decoded picture.
    static void addInfoFromVorbisTag(const TagLib::Ogg::XiphComment *tag, AudioMetadata &metadata,
                                     const std::optional<FieldMap> &rawFields = std::nullopt);

    // The fields of a raw Vorbis comment (vendor string, count,
    // length-prefixed "KEY=value" entries), read within the buffer up to the
    // first entry that does not fit; nullopt when even the vendor string and
    // count do not fit.
    static std::optional<FieldMap> fieldsOfCommentData(const QByteArray &commentData);

    // Parses a FLAC picture block after checking that its declared lengths
    // fit in its bytes (taglib's own check wraps around on huge lengths and
    // then hands out a cut picture); nullptr when they do not.
    static std::unique_ptr<TagLib::FLAC::Picture> parsePictureBlock(const QByteArray &block);

    // A FLAC picture block's fields as artwork: data, type, description and
    // the stored MIME type.
    static std::shared_ptr<AlbumArtwork> artworkFromFLACPicture(const TagLib::FLAC::Picture &picture);
};
