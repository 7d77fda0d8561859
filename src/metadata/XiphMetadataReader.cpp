// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/XiphMetadataReader.h"

#include "metadata/AudioMetadata.h"
#include "metadata/ID3v1TagReader.h"
#include "metadata/ID3v2TagReader.h"
#include "metadata/TagLibReaderSupport.h"
#include "metadata/XiphCommentReader.h"
#include "platform/Format.h"

#include <QFile>

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/flacproperties.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace {

using Support = TagLibReaderSupport;

// Fills an AudioMetadata record from files whose tags are Vorbis comments. Each reader opens the
// file with taglib, and a file taglib finds invalid still yields a record, holding only the names
// set before the check. The comment is fetched twice, parsed by taglib and as raw bytes, and
// XiphCommentReader gets both. For FLAC the raw bytes come from walking the blocks through a
// second file handle; for the Ogg formats they come from packets of the file taglib already has
// open.
constexpr int kVorbisCommentBlockType = 4;
constexpr int kPictureBlockType = 6;

// Keeps "no raw block" (nullopt) apart from "a block without fields" (an empty map). The FLAC
// reader relies on this to decide whether to ask taglib's parsed comment instead.
std::optional<XiphCommentReader::FieldMap> rawFields(const std::optional<QByteArray> &commentData)
{
    if (!commentData)
        return std::nullopt;
    return XiphCommentReader::fieldsOfCommentData(*commentData);
}

// An Ogg packet holding a comment, less its codec's prefix.
std::optional<QByteArray> commentPacket(TagLib::Ogg::File &file, const QByteArray &prefix)
{
    // Packets count from 0, so this is the second one, where Vorbis, Opus and Speex put their
    // comment.
    const TagLib::ByteVector packet = file.packet(1);
    QByteArray bytes(packet.data(), qsizetype(packet.size()));
    // The prefix guards against taking another packet for the comment. Speex passes an empty
    // prefix, which any packet starts with, so its packet comes back whole.
    if (!bytes.startsWith(prefix))
        return std::nullopt;
    return bytes.mid(prefix.size());
}

// The comment block of an Ogg FLAC stream: the metadata packets after the
// first each start with a FLAC block header.
std::optional<QByteArray> oggFLACCommentPacket(TagLib::Ogg::File &file)
{
    // Bounds the scan for a stream in which no block is marked as the last.
    constexpr unsigned kMaximumBlocks = 128;
    for (unsigned i = 1; i <= kMaximumBlocks; ++i) {
        const TagLib::ByteVector packet = file.packet(i);
        // Too short for a block header. A packet index past the end of the stream also lands here,
        // since taglib then returns an empty vector.
        if (packet.size() < 4)
            return std::nullopt;
        // The low seven bits are the block type and the top bit marks the last block. A comment
        // that is also the last block starts with 0x84, and 0x84 & 0x7F is 4, so testing the type
        // before the flag still finds it.
        if ((uint8_t(packet[0]) & 0x7F) == kVorbisCommentBlockType)
            return QByteArray(packet.data() + 4, qsizetype(packet.size() - 4));
        if (uint8_t(packet[0]) & 0x80)
            return std::nullopt;
    }
    return std::nullopt;
}

// Reads the comment, the tag format entry and the picture values shared by
// the Ogg readers.
void readOggComment(TagLib::Ogg::XiphComment *comment, const std::optional<QByteArray> &raw, AudioMetadata &metadata)
{
    // Without a comment the record gets no tag format entry at all.
    if (!comment)
        return;
    XiphCommentReader::addInfoFromVorbisTag(comment, metadata, rawFields(raw));
    // Unlike the FLAC reader, this lists the format even when the comment has no fields.
    Support::setTagFormats({"Vorbis"}, metadata);
}

} // namespace

std::optional<QByteArray> XiphMetadataReader::oggCommentData(TagLib::Ogg::File &file)
{
    // The first packet carries the codec's signature, so a caller needs only the base Ogg file and
    // not the codec's own taglib class.
    const TagLib::ByteVector first = file.packet(0);
    if (first.startsWith(TagLib::ByteVector("\x01vorbis", 7)))
        return commentPacket(file, QByteArray("\x03vorbis", 7));
    if (first.startsWith("OpusHead"))
        return commentPacket(file, QByteArray("OpusTags"));
    if (first.startsWith("Speex   "))
        return commentPacket(file, QByteArray());
    // The literal is split because F is a hexadecimal digit: written as one string, the escape
    // would swallow it.
    if (first.startsWith(TagLib::ByteVector("\x7f"
                                            "FLAC",
                                            5)))
        return oggFLACCommentPacket(file);
    return std::nullopt;
}

// Works all or nothing: blocks gathered before a failed read or an overlong length are dropped, so
// a caller never takes a partial set for the whole.
std::optional<XiphMetadataReader::FLACRawBlocks> XiphMetadataReader::flacRawBlocks(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();

    qint64 position = 0;
    QByteArray header = file.read(10);
    if (header.size() == 10 && header.startsWith("ID3")) {
        qint64 size = 0;
        // ID3v2 sizes hold seven bits per byte. The bytes 0, 0, 2, 1 give (2 << 7) | 1 = 257, so
        // the FLAC data start at 267, or at 277 when the flag 0x10 announces a 10-byte footer.
        for (int i = 6; i < 10; ++i)
            size = (size << 7) | (uint8_t(header[i]) & 0x7F);
        position = 10 + size + ((uint8_t(header[5]) & 0x10) ? 10 : 0);
    }
    // The seek is needed without an ID3v2 tag too, because reading the ten header bytes has moved
    // the file position past the marker.
    if (!file.seek(position) || file.read(4) != "fLaC")
        return std::nullopt;
    position += 4;

    FLACRawBlocks blocks;
    constexpr int kMaximumBlocks = 1024;
    for (int i = 0; i < kMaximumBlocks && position + 4 <= fileSize; ++i) {
        if (!file.seek(position))
            return std::nullopt;
        QByteArray blockHeader = file.read(4);
        if (blockHeader.size() != 4)
            return std::nullopt;
        const uint8_t flags = uint8_t(blockHeader[0]);
        const int type = flags & 0x7F;
        // A 24-bit big-endian length: the bytes 0, 1, 2 give 258. The casts to uint8_t keep bytes
        // from 0x80 up from turning negative.
        const qint64 length = (qint64(uint8_t(blockHeader[1])) << 16) | (qint64(uint8_t(blockHeader[2])) << 8) |
                              qint64(uint8_t(blockHeader[3]));
        position += 4;
        // Checked before the read, so a false length can't ask for more bytes than the file holds.
        if (position + length > fileSize)
            return std::nullopt;
        // The first comment block wins, while pictures are collected in file order. Other block
        // types are passed over unread.
        if ((type == kVorbisCommentBlockType && !blocks.comment) || type == kPictureBlockType) {
            QByteArray block = file.read(length);
            if (block.size() != length)
                return std::nullopt;
            if (type == kPictureBlockType)
                blocks.pictures << block;
            else
                blocks.comment = block;
        }
        // Tested after the block is stored, so the last block counts as well.
        if (flags & 0x80)
            return blocks;
        // The offset is tracked here because a skipped block leaves the file position at the start
        // of its data.
        position += length;
    }
    return std::nullopt;
}

std::shared_ptr<AudioMetadata> XiphMetadataReader::metadataFromFLACFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("FLAC"));
    metadata->setSourceFormat(QStringLiteral("Free Lossless Audio Codec"));

    // Kept in a local so that the bytes behind constData() outlive the taglib file opened with
    // them.
    const QByteArray name = Support::fileName(path);
    TagLib::FLAC::File file(name.constData());
    if (!file.isValid())
        return metadata;

    // A failed walk doesn't end the reading; it only makes the comment check and the artwork fall
    // back on taglib's view.
    const std::optional<FLACRawBlocks> rawBlocks = flacRawBlocks(path);
    QStringList formats;
    if (file.hasXiphComment()) {
        TagLib::Ogg::XiphComment *comment = file.xiphComment();
        std::optional<XiphCommentReader::FieldMap> fields = rawFields(rawBlocks ? rawBlocks->comment : std::nullopt);
        // A comment block holding nothing but the encoder's vendor string is no tag.
        bool hasContent =
            fields ? !fields->isEmpty() : !comment->fieldListMap().isEmpty() || !comment->pictureList().isEmpty();
        // Only the format entry depends on content; the comment is handed on either way.
        if (hasContent)
            formats << QStringLiteral("Vorbis");
        XiphCommentReader::addInfoFromVorbisTag(comment, *metadata, fields);
    }
    if (file.hasID3v2Tag()) {
        formats << Support::id3v2FormatEntry(*file.ID3v2Tag());
        ID3v2TagReader::addInfoFromID3v2Tag(file.ID3v2Tag(), *metadata);
    }
    if (file.hasID3v1Tag()) {
        formats << QStringLiteral("ID3v1");
        ID3v1TagReader::addInfoFromID3v1Tag(file.ID3v1Tag(), *metadata);
    }

    // One block is the artwork; of several, the first front cover; several
    // without a front cover give none.
    // The blocks as checked by parsePictureBlock, or taglib's when the file
    // could not be walked.
    std::vector<std::unique_ptr<TagLib::FLAC::Picture>> checked;
    // Holds plain pointers. The pictures belong to `checked` or, in the fallback, to `file`, and
    // both must live until the artwork is made.
    TagLib::List<TagLib::FLAC::Picture *> pictures;
    if (rawBlocks) {
        for (const QByteArray &block : rawBlocks->pictures)
            if (auto picture = XiphCommentReader::parsePictureBlock(block)) {
                // The pointer is taken before the move. Moving the unique_ptr, or growing the
                // vector, leaves the picture at its address.
                pictures.append(picture.get());
                checked.push_back(std::move(picture));
            }
    } else {
        pictures = file.pictureList();
    }
    const TagLib::FLAC::Picture *chosen = nullptr;
    // Blocks rejected by the parser don't count: of two blocks with one rejected, the other is
    // chosen whatever its type.
    if (pictures.size() == 1) {
        chosen = pictures.front();
    } else {
        for (const TagLib::FLAC::Picture *picture : pictures)
            if (picture->type() == TagLib::FLAC::Picture::FrontCover) {
                chosen = picture;
                break;
            }
    }
    if (chosen)
        metadata->setAlbumArtwork(XiphCommentReader::artworkFromFLACPicture(*chosen));

    if (const TagLib::FLAC::Properties *properties = file.audioProperties()) {
        Support::setAudioProperties(properties, *metadata);
        metadata->setSourceSampleSize(properties->bitsPerSample());
    }
    Support::setTagFormats(formats, *metadata);
    return metadata;
}

std::shared_ptr<AudioMetadata> XiphMetadataReader::metadataFromOggFLACFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("OGG FLAC"));
    metadata->setSourceFormat(QStringLiteral("Free Lossless Audio Codec"));

    const QByteArray name = Support::fileName(path);
    TagLib::Ogg::FLAC::File file(name.constData());
    if (!file.isValid())
        return metadata;
    readOggComment(file.tag(), oggFLACCommentPacket(file), *metadata);
    if (const TagLib::Ogg::FLAC::Properties *properties = file.audioProperties()) {
        Support::setAudioProperties(properties, *metadata);
        metadata->setSourceSampleSize(properties->bitsPerSample());
    }
    return metadata;
}

std::shared_ptr<AudioMetadata> XiphMetadataReader::metadataFromOggVorbisFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("OGG Vorbis"));
    metadata->setSourceFormat(QStringLiteral("Vorbis"));

    const QByteArray name = Support::fileName(path);
    TagLib::Vorbis::File file(name.constData());
    if (!file.isValid())
        return metadata;
    readOggComment(file.tag(), commentPacket(file, QByteArray("\x03vorbis", 7)), *metadata);
    if (const TagLib::Vorbis::Properties *properties = file.audioProperties()) {
        Support::setAudioProperties(properties, *metadata);
        // Zero means the header states no minimum, so equal zeros aren't constant. 128000 for both
        // gives CBR; 0 and 0, or 96000 and 160000, give VBR.
        bool constant =
            properties->bitrateMinimum() != 0 && properties->bitrateMinimum() == properties->bitrateMaximum();
        metadata->setSourceBitrateMode(constant ? QStringLiteral("CBR") : QStringLiteral("VBR"));
    }
    return metadata;
}

std::shared_ptr<AudioMetadata> XiphMetadataReader::metadataFromOggSpeexFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("OGG Speex"));

    const QByteArray name = Support::fileName(path);
    TagLib::Ogg::Speex::File file(name.constData());
    if (!file.isValid())
        return metadata;
    readOggComment(file.tag(), commentPacket(file, QByteArray()), *metadata);
    if (const TagLib::Ogg::Speex::Properties *properties = file.audioProperties()) {
        Support::setAudioProperties(properties, *metadata);
        // The format name needs the version from the stream header, so a Speex file that can't be
        // read has a kind but no format.
        metadata->setSourceFormat(formatString("Speex v%d", {properties->speexVersion()}));
    }
    return metadata;
}

std::shared_ptr<AudioMetadata> XiphMetadataReader::metadataFromOpusFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("Ogg Opus"));
    metadata->setSourceFormat(QStringLiteral("Opus"));

    const QByteArray name = Support::fileName(path);
    TagLib::Ogg::Opus::File file(name.constData());
    if (!file.isValid())
        return metadata;
    readOggComment(file.tag(), commentPacket(file, QByteArray("OpusTags")), *metadata);
    if (const TagLib::Ogg::Opus::Properties *properties = file.audioProperties()) {
        // The values are set one by one, not through Support::setAudioProperties as in the other
        // readers, so no bitrate is set here.
        metadata->setSourceLength(properties->lengthInSeconds());
        // For Opus taglib reports 48000 Hz, the decoding rate, not the rate of the original input.
        metadata->setSourceSampleRate(properties->sampleRate());
        metadata->setSourceChannels(properties->channels());
    }
    return metadata;
}
