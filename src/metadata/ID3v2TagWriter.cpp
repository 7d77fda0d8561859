// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ID3v2TagWriter.h"

#include "metadata/TagWriterSupport.h"
#include "platform/ZNException.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <array>
#include <vector>

using namespace TagWriterSupport;

namespace {

enum class FrameKind {
    Text,         // a text frame in the chosen encoding
    Lyrics,       // USLT in the chosen encoding, language "eng", no description
    Latin1Number, // a text frame in Latin-1 holding decimal digits
};

struct FrameRow {
    const char *frameID;
    FrameKind kind;
    TextSource value;
};

// Frames written after the generic fields, only when the record has the value.
constexpr std::array<FrameRow, 9> recordFrames = {{
    {"TIT1", FrameKind::Text, &recordText<&AudioMetadata::grouping>},
    {"TCOM", FrameKind::Text, &recordText<&AudioMetadata::trackComposer>},
    {"TCOP", FrameKind::Text, &recordText<&AudioMetadata::trackCopyright>},
    {"USLT", FrameKind::Lyrics, &recordText<&AudioMetadata::lyrics>},
    {"TKEY", FrameKind::Text, &recordText<&AudioMetadata::key>},
    {"TSRC", FrameKind::Text, &recordText<&AudioMetadata::ISRC>},
    {"TPE2", FrameKind::Text, &recordText<&AudioMetadata::albumArtist>},
    {"TBPM", FrameKind::Latin1Number, &recordText<&AudioMetadata::bpm>},
    {"TCMP", FrameKind::Latin1Number, &recordText<&AudioMetadata::partOfACompilation>},
}};

// "n/t", "/t" or "n" frames, in Latin-1.
struct NumberPairRow {
    const char *frameID;
    NumberSource number;
    NumberSource total;
};

constexpr std::array<NumberPairRow, 2> numberPairFrames = {{
    {"TRCK", &recordNumber<&AudioMetadata::trackNumber>, &recordNumber<&AudioMetadata::totalTracks>},
    {"TPOS", &recordNumber<&AudioMetadata::discNumber>, &recordNumber<&AudioMetadata::discTotal>},
}};

const TagLib::ByteVector englishLanguage("eng", 3);

std::optional<QString> numberPairText(const std::optional<long long> &number, const std::optional<long long> &total)
{
    if (number && total)
        return QString::number(*number) + QLatin1Char('/') + QString::number(*total);
    if (total)
        return QLatin1Char('/') + QString::number(*total);
    if (number)
        return QString::number(*number);
    return std::nullopt;
}

void addTextFrame(TagLib::ID3v2::Tag *tag, const char *frameID, const TagLib::String &text,
                  TagLib::String::Type encoding)
{
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(frameID, 4), encoding);
    frame->setText(text);
    tag->addFrame(frame);
}

} // namespace

TagLib::String ID3v2TagWriter::convertedString(const QString &text, TagLib::String::Type encoding)
{
    switch (encoding) {
    case TagLib::String::Latin1: {
        for (const QChar c : text) {
            if (c.unicode() > 0xFF)
                return TagLib::String();
        }
        return TagLib::String(byteVector(text.toLatin1()), TagLib::String::Latin1);
    }
    case TagLib::String::UTF16: {
        QByteArray bytes("\xFF\xFE", 2);
        for (const QChar c : text) {
            const char16_t unit = c.unicode();
            bytes.append(char(unit & 0xFF));
            bytes.append(char(unit >> 8));
        }
        return TagLib::String(byteVector(bytes), TagLib::String::UTF16);
    }
    default:
        return TagLib::String(byteVector(text.toUtf8()), TagLib::String::UTF8);
    }
}

void ID3v2TagWriter::fillOutID3v2Tag(const AudioMetadata &metadata, TagLib::ID3v2::Tag *tag, int majorVersion,
                                     TagLib::String::Type taglibTextEncoding, const std::optional<QString> &encodedBy,
                                     const std::optional<QString> &comment)
{
    ZNRequire(tag != nullptr, "nullptr != tag");
    ZNRequire(majorVersion == 3 || majorVersion == 4, "3 == majorVersion || 4 == majorVersion");
    const Arguments arguments{encodedBy, comment};
    const TagLib::String::Type encoding = taglibTextEncoding;
    const auto converted = [encoding](const std::optional<QString> &text) {
        return text ? convertedString(*text, encoding) : TagLib::String();
    };

    std::vector<TagLib::ByteVector> frameIDs;
    for (const auto &entry : tag->frameListMap())
        frameIDs.push_back(entry.first);
    for (const TagLib::ByteVector &frameID : frameIDs)
        tag->removeFrames(frameID);

    tag->header()->setMajorVersion(static_cast<unsigned int>(majorVersion));
    TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(encoding);

    tag->setTitle(converted(metadata.trackTitle()));
    tag->setArtist(converted(metadata.trackArtist()));
    tag->setAlbum(converted(metadata.albumTitle()));
    tag->setYear(unsignedOrZero(metadata.trackYear()));
    tag->setComment(converted(comment));
    if (!tag->comment().isEmpty()) {
        const auto comments = tag->frameListMap().find("COMM");
        if (comments != tag->frameListMap().end() && !comments->second.isEmpty()) {
            if (auto *frame = dynamic_cast<TagLib::ID3v2::CommentsFrame *>(comments->second.front()))
                frame->setLanguage(englishLanguage);
        }
    }

    for (const NumberPairRow &row : numberPairFrames) {
        if (const std::optional<QString> text = numberPairText(row.number(metadata), row.total(metadata)))
            addTextFrame(tag, row.frameID, utf8String(*text), TagLib::String::Latin1);
    }

    tag->setGenre(converted(metadata.trackGenre()));

    for (const FrameRow &row : recordFrames) {
        const std::optional<QString> text = row.value(metadata, arguments);
        if (!text)
            continue;
        switch (row.kind) {
        case FrameKind::Text:
            addTextFrame(tag, row.frameID, convertedString(*text, encoding), encoding);
            break;
        case FrameKind::Lyrics: {
            auto *frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(encoding);
            frame->setLanguage(englishLanguage);
            frame->setText(convertedString(*text, encoding));
            tag->addFrame(frame);
            break;
        }
        case FrameKind::Latin1Number:
            addTextFrame(tag, row.frameID, utf8String(*text), TagLib::String::Latin1);
            break;
        }
    }

    if (const std::shared_ptr<AlbumArtwork> artwork = metadata.albumArtwork()) {
        auto *frame = new TagLib::ID3v2::AttachedPictureFrame();
        frame->setMimeType(TagLib::String(byteVector(artwork->mimeType().toLatin1()), TagLib::String::Latin1));
        frame->setPicture(byteVector(artwork->data()));
        frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(pictureType(*artwork)));
        const QString description = artwork->comments();
        if (!description.isEmpty())
            frame->setDescription(convertedString(description, encoding));
        tag->addFrame(frame);
    }

    if (encodedBy)
        addTextFrame(tag, "TENC", convertedString(*encodedBy, encoding), encoding);
}
