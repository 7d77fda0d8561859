// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/XiphCommentWriter.h"

#include "metadata/ByteBufferCoding.h"
#include "metadata/TagWriterSupport.h"
#include "platform/ZNException.h"

#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <array>

using namespace TagWriterSupport;

namespace {

constexpr std::array<KeyRow, 20> fieldRows = {{
    {{"TITLE"}, "TITLE", &recordText<&AudioMetadata::trackTitle>},
    {{"ARTIST"}, "ARTIST", &recordText<&AudioMetadata::trackArtist>},
    {{"ALBUM"}, "ALBUM", &recordText<&AudioMetadata::albumTitle>},
    {{"YEAR", "DATE"}, "DATE", &recordText<&AudioMetadata::trackYear>},
    {{"COMMENT", "DESCRIPTION"}, "DESCRIPTION", &commentText},
    {{"TRACKNUM", "TRACKNUMBER"}, "TRACKNUMBER", &recordText<&AudioMetadata::trackNumber>},
    {{"TOTALTRACKS", "TRACKTOTAL"}, "TRACKTOTAL", &recordText<&AudioMetadata::totalTracks>},
    {{"DISCNUMBER", "DISCNUM"}, "DISCNUMBER", &recordText<&AudioMetadata::discNumber>},
    {{"DISCTOTAL", "TOTALDISCS"}, "DISCTOTAL", &recordText<&AudioMetadata::discTotal>},
    {{"GENRE"}, "GENRE", &recordText<&AudioMetadata::trackGenre>},
    {{"GROUPING"}, "GROUPING", &recordText<&AudioMetadata::grouping>},
    {{"COMPOSER"}, "COMPOSER", &recordText<&AudioMetadata::trackComposer>},
    {{"COPYRIGHT"}, "COPYRIGHT", &recordText<&AudioMetadata::trackCopyright>},
    {{"ALBUMARTIST"}, "ALBUMARTIST", &recordText<&AudioMetadata::albumArtist>},
    {{"UNSYNCEDLYRICS", "LYRICS"}, "LYRICS", &recordText<&AudioMetadata::lyrics>},
    {{"BPM"}, "BPM", &recordText<&AudioMetadata::bpm>},
    {{"KEY"}, "KEY", &recordText<&AudioMetadata::key>},
    {{"ISRC"}, "ISRC", &recordText<&AudioMetadata::ISRC>},
    {{"COMPILATION"}, "COMPILATION", &recordText<&AudioMetadata::partOfACompilation>},
    {{"ENCODEDBY", "ENCODED BY", "ENCODER"}, "ENCODEDBY", &encodedByText},
}};

constexpr const char *pictureField = "METADATA_BLOCK_PICTURE";
constexpr std::array<const char *, 3> removedPictureFields = {pictureField, "COVERART", "APIC"};

} // namespace

QString XiphCommentWriter::pictureFieldText(const AlbumArtwork &artwork)
{
    TagLib::FLAC::Picture picture;
    picture.setType(static_cast<TagLib::FLAC::Picture::Type>(pictureType(artwork)));
    picture.setMimeType(utf8String(artwork.mimeType()));
    picture.setData(byteVector(artwork.data()));
    const QString description = artwork.comments();
    if (!description.isEmpty())
        picture.setDescription(utf8String(description));
    const TagLib::ByteVector block = picture.render();
    // One line of Base64: readers that decode the field strictly (taglib,
    // FFmpeg) drop a value with line breaks, and with it the picture.
    return QString::fromLatin1(QByteArray(block.data(), static_cast<qsizetype>(block.size())).toBase64());
}

void XiphCommentWriter::fillOutXiphComment(const AudioMetadata &metadata, TagLib::Ogg::XiphComment *tag,
                                           const std::optional<QString> &encodedBy,
                                           const std::optional<QString> &comment, bool writeArtwork)
{
    ZNRequire(tag != nullptr, "nullptr != tag");
    const Arguments arguments{encodedBy, comment};

    for (const KeyRow &row : fieldRows) {
        for (const char *key : row.removedKeys) {
            if (key)
                tag->removeFields(key);
        }
        if (const std::optional<QString> text = row.value(metadata, arguments))
            tag->addField(row.writtenKey, utf8String(*text), true);
    }

    for (const char *key : removedPictureFields)
        tag->removeFields(key);
    // taglib keeps the pictures it parsed from METADATA_BLOCK_PICTURE and
    // COVERART fields apart from the field map.
    tag->removeAllPictures();
    if (!writeArtwork)
        return;
    if (const std::shared_ptr<AlbumArtwork> artwork = metadata.albumArtwork())
        tag->addField(pictureField, utf8String(pictureFieldText(*artwork)), true);
}
