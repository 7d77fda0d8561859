// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class AudioMetadata;
namespace TagLib::Ogg {
class File;
}

// The readers of the formats whose tags are Vorbis comments: FLAC (which may
// also carry ID3v2 and ID3v1 tags and picture blocks), Ogg FLAC, Ogg Vorbis,
// Ogg Speex and Ogg Opus. Besides taglib's parsed comment each reader scans
// the raw comment block for METADATA_BLOCK_PICTURE, which taglib 1.13 drops
// when its Base64 is wrapped in lines.
class XiphMetadataReader {
public:
    static std::shared_ptr<AudioMetadata> metadataFromFLACFile(const QString &path);
    static std::shared_ptr<AudioMetadata> metadataFromOggFLACFile(const QString &path);
    static std::shared_ptr<AudioMetadata> metadataFromOggVorbisFile(const QString &path);
    static std::shared_ptr<AudioMetadata> metadataFromOggSpeexFile(const QString &path);
    static std::shared_ptr<AudioMetadata> metadataFromOpusFile(const QString &path);

    // The raw VORBIS_COMMENT and PICTURE blocks of a native FLAC file (after
    // an optional ID3v2 tag), found by walking the metadata block headers
    // within the file.
    struct FLACRawBlocks {
        std::optional<QByteArray> comment;
        QList<QByteArray> pictures;
    };
    // nullopt when the block headers cannot be walked to the last block.
    static std::optional<FLACRawBlocks> flacRawBlocks(const QString &path);

    // The raw comment of an Ogg Vorbis, Opus, Speex or FLAC stream (without
    // its codec's prefix), found by the stream's first packet.
    static std::optional<QByteArray> oggCommentData(TagLib::Ogg::File &file);
};
