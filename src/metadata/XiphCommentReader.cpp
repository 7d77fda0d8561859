// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/XiphCommentReader.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/ByteBufferCoding.h"
#include "metadata/RecordFieldAccess.h"
#include "metadata/TagFieldMap.h"
#include "metadata/TagValueRules.h"

#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <array>

namespace {

// Reads the fields of a Vorbis comment into a record. The fields come as a map, either scanned
// from the raw block by fieldsOfCommentData() or collected from taglib's parsed comment.
// addInfoFromVorbisTag() first applies the fixed rows below, then the extended and remaining
// fields, and last the artwork. With raw fields the picture is decoded from its Base64 text and
// checked by parsePictureBlock(); otherwise taglib's first picture is used. Each key pairs a field
// name with the rule by which its values are read.
struct XiphKey {
    const char *name;
    ValueRule rule;
};

// A row names a first key, else a second, else a third: later keys are
// consulted only when the earlier ones are missing.
struct XiphRow {
    // Unused entries at the end have a null name, which ends the search through the row.
    std::array<XiphKey, 3> keys;
    RecordField field;
};

// The order within a row decides which key wins: DATE is read only when YEAR is missing, and
// AUTHOR only when ARTIST is. The names must be in upper case, since they are looked up exactly as
// written.
constexpr XiphRow kXiphRows[] = {
    {{{{"TITLE", ValueRule::Text}}}, RecordField::trackTitle},
    {{{{"ARTIST", ValueRule::Text}, {"AUTHOR", ValueRule::Text}}}, RecordField::trackArtist},
    {{{{"ALBUM", ValueRule::Text}}}, RecordField::albumTitle},
    {{{{"YEAR", ValueRule::Integer}, {"DATE", ValueRule::Date}}}, RecordField::trackYear},
    {{{{"DESCRIPTION", ValueRule::Text}, {"COMMENT", ValueRule::Text}}}, RecordField::trackComment},
    {{{{"TRACKNUMBER", ValueRule::Integer}, {"TRACKNUM", ValueRule::Integer}}}, RecordField::trackNumber},
    {{{{"TRACKTOTAL", ValueRule::Integer}, {"TOTALTRACKS", ValueRule::Integer}}}, RecordField::totalTracks},
    {{{{"DISCNUMBER", ValueRule::Integer}, {"DISCNUM", ValueRule::Integer}}}, RecordField::discNumber},
    {{{{"DISCTOTAL", ValueRule::Integer}, {"TOTALDISCS", ValueRule::Integer}}}, RecordField::discTotal},
    {{{{"GENRE", ValueRule::Text}}}, RecordField::trackGenre},
    {{{{"GROUPING", ValueRule::Text}}}, RecordField::grouping},
    {{{{"COMPOSER", ValueRule::Text}}}, RecordField::trackComposer},
    {{{{"ALBUMARTIST", ValueRule::Text}}}, RecordField::albumArtist},
    {{{{"LYRICS", ValueRule::Text}, {"UNSYNCEDLYRICS", ValueRule::Text}}}, RecordField::lyrics},
    {{{{"BPM", ValueRule::Integer}}}, RecordField::bpm},
    {{{{"KEY", ValueRule::Text}}}, RecordField::key},
    {{{{"ISRC", ValueRule::Text}}}, RecordField::ISRC},
    {{{{"COMPILATION", ValueRule::Truth}}}, RecordField::partOfACompilation},
    {{{{"ENCODEDBY", ValueRule::Text}, {"ENCODED BY", ValueRule::Text}, {"ENCODER", ValueRule::Text}}},
     RecordField::sourceEncodedWith},
    {{{{"COPYRIGHT", ValueRule::Text}}}, RecordField::trackCopyright},
};

constexpr const char *kPictureKey = "METADATA_BLOCK_PICTURE";

// Does no bounds check of its own, so callers must first make sure that four bytes remain at
// `offset`. The bytes 00 00 01 02 give 258 in big-endian order. Each byte passes through uint8_t
// so that values from 0x80 up are not sign-extended.
uint32_t readUInt32(const QByteArray &bytes, qsizetype offset, bool bigEndian)
{
    auto byte = [&](int i) { return uint32_t(uint8_t(bytes.at(offset + i))); };
    return bigEndian ? (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3)
                     : byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

// Whether the declared lengths of a FLAC picture block fit in its bytes,
// computed without overflow before taglib parses it.
bool pictureBlockFits(const QByteArray &block)
{
    // Starts after the four-byte picture type. With the MIME type "image/png" (9 bytes) and no
    // description, position goes from 4 to 17, to 21, then to 37 after the dimensions; the data
    // length is read there and the data begins at 41.
    qint64 position = 4;
    for (int field = 0; field < 2; ++field) { // MIME type, description
        if (position + 4 > block.size())
            return false;
        position += 4 + qint64(readUInt32(block, position, true));
    }
    position += 16; // width, height, depth, colours
    if (position + 4 > block.size())
        return false;
    // Bytes left over after the picture data are accepted; only a block that is too short is
    // refused.
    return position + 4 + qint64(readUInt32(block, position, true)) <= block.size();
}

// The extended fields under their first name found, then every field no
// table names into the map of other fields.
void addExtendedAndOtherFields(const XiphCommentReader::FieldMap &fields, AudioMetadata &metadata)
{
    for (const TagFieldMap::Row &row : TagFieldMap::rows()) {
        for (const char *name : row.vorbis) {
            if (!name)
                break;
            auto found = fields.constFind(QLatin1String(name));
            // The names are tried in the table's order and the search stops at the first one
            // present, so a later alias cannot overwrite it.
            if (found != fields.constEnd()) {
                RecordFieldAccess::setExtended(metadata, row.field, *found, Precedence::Overwrite);
                break;
            }
        }
    }
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        const QString &name = it.key();
        // Names that belong to a table are skipped even if another alias won, so they do not turn
        // up a second time among the other fields.
        if (TagFieldMap::vorbisField(name) || TagFieldMap::isFixedVorbisName(name) ||
            TagFieldMap::isEncodingDetail(name))
            continue;
        RecordFieldAccess::setOther(metadata, name, *it, Precedence::Overwrite);
    }
}

} // namespace

std::shared_ptr<AlbumArtwork> XiphCommentReader::artworkFromFLACPicture(const TagLib::FLAC::Picture &picture)
{
    auto artwork = std::make_shared<AlbumArtwork>();
    const TagLib::ByteVector &data = picture.data();
    artwork->setData(QByteArray(data.data(), qsizetype(data.size())));
    artwork->setArtworkType(int32_t(picture.type()));
    artwork->setComments(TagValueRules::text(picture.description()));
    artwork->setMimeType(TagValueRules::text(picture.mimeType()));
    return artwork;
}

void XiphCommentReader::addInfoFromVorbisTag(const TagLib::Ogg::XiphComment *tag, AudioMetadata &metadata,
                                             const std::optional<FieldMap> &rawFields)
{
    FieldMap fields;
    // Raw fields take precedence even when a tag is given, and with them `tag` may be null. With
    // neither, the record is left untouched.
    if (rawFields) {
        fields = *rawFields;
    } else if (tag) {
        for (const auto &[key, values] : tag->fieldListMap())
            for (const TagLib::String &value : values)
                fields[TagValueRules::text(key)] << TagValueRules::text(value);
    } else {
        return;
    }

    for (const XiphRow &row : kXiphRows) {
        for (const XiphKey &key : row.keys) {
            if (!key.name)
                break;
            auto found = fields.constFind(QLatin1String(key.name));
            if (found == fields.constEnd())
                continue;
            RecordFieldAccess::setValues(metadata, row.field, key.rule, *found, Precedence::Overwrite);
            // The year field takes its value by the key's rule, while the release date is set from
            // the full text of the same key, so that a month and day are not lost on the way.
            if (row.field == RecordField::trackYear)
                RecordFieldAccess::setReleaseDate(metadata, found->join(u' '), Precedence::Overwrite);
            break;
        }
    }
    addExtendedAndOtherFields(fields, metadata);

    // Here `tag` cannot be null, since the case without raw fields and without a tag has already
    // returned. The cast is needed because taglib's pictureList() is not const. The tag keeps
    // ownership of the pictures; the artwork takes a copy of the bytes.
    if (!rawFields) {
        const TagLib::List<TagLib::FLAC::Picture *> pictures =
            const_cast<TagLib::Ogg::XiphComment *>(tag)->pictureList();
        if (!pictures.isEmpty())
            metadata.setAlbumArtwork(artworkFromFLACPicture(*pictures.front()));
        return;
    }
    auto pictureValues = fields.constFind(QLatin1String(kPictureKey));
    if (pictureValues == fields.constEnd())
        return;
    // A block that does not parse leaves the record's artwork as it was.
    if (auto picture = parsePictureBlock(dataFromBase64String(pictureValues->join(u' '))))
        metadata.setAlbumArtwork(artworkFromFLACPicture(*picture));
}

std::unique_ptr<TagLib::FLAC::Picture> XiphCommentReader::parsePictureBlock(const QByteArray &block)
{
    if (!pictureBlockFits(block))
        return nullptr;
    auto picture = std::make_unique<TagLib::FLAC::Picture>();
    if (!picture->parse(TagLib::ByteVector(block.constData(), unsigned(block.size()))))
        return nullptr;
    return picture;
}

std::optional<XiphCommentReader::FieldMap> XiphCommentReader::fieldsOfCommentData(const QByteArray &commentData)
{
    qint64 position = 0;
    // Captures `position` by reference, so each call measures from the current place. The sum is
    // 64-bit, so a declared length near 4 GiB cannot wrap around.
    auto fits = [&](qint64 count) { return position + count <= commentData.size(); };
    if (!fits(4))
        return std::nullopt;
    // Skips the vendor string: a vendor length of 5 puts the entry count at offset 9 and the first
    // entry at 13.
    position += 4 + qint64(readUInt32(commentData, 0, false));
    if (!fits(4))
        return std::nullopt;
    uint32_t count = readUInt32(commentData, position, false);
    position += 4;

    FieldMap fields;
    // The declared count is only an upper limit. The loop also ends when the bytes run out, and
    // the entries read up to then are kept.
    for (uint32_t i = 0; i < count && fits(4); ++i) {
        qint64 length = readUInt32(commentData, position, false);
        position += 4;
        if (!fits(length))
            break;
        QByteArray entry = commentData.mid(position, length);
        position += length;
        qsizetype separator = entry.indexOf('=');
        // An entry without '=' or with an empty name is dropped alone; position is already past
        // it, so reading goes on with the next one.
        if (separator <= 0)
            continue;
        // Upper-casing makes "title=A" and "TITLE=B" share one list, A then B, and lets the table
        // lookups match. Only the first '=' separates, so "KEY=a=b" has the value "a=b".
        fields[QString::fromLatin1(entry.left(separator)).toUpper()] << QString::fromUtf8(entry.mid(separator + 1));
    }
    return fields;
}
