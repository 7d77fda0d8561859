// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/XiphCommentWriter.h"

#include "metadata/ByteBufferCoding.h"
#include "metadata/TagFieldMap.h"
#include "metadata/TagWriteScope.h"
#include "metadata/TagWriterSupport.h"
#include "platform/ZNException.h"

#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <array>

using namespace TagWriterSupport;

namespace {

using M = AudioMetadata;
using RF = RecordField;

// Writes a record into a Vorbis comment in four steps: the fixed fields of this table, the
// extended fields, the other fields and the artwork. Each step asks the scope what to touch,
// removes the old keys and then adds the new values. Because of that order, a value the record no
// longer has also disappears from the tag. A row's removed keys include its written key, so that
// old values do not remain beside the new ones.
constexpr std::array<KeyRow, 20> fieldRows = {{
    {{"TITLE"}, "TITLE", &recordText<&M::trackTitle>, RF::trackTitle},
    {{"ARTIST"}, "ARTIST", &recordText<&M::trackArtist>, RF::trackArtist, &recordList<&M::trackArtists>},
    {{"ALBUM"}, "ALBUM", &recordText<&M::albumTitle>, RF::albumTitle},
    {{"YEAR", "DATE"}, "DATE", &yearText, RF::trackYear},
    {{"COMMENT", "DESCRIPTION"}, "DESCRIPTION", &commentText, RF::trackComment},
    {{"TRACKNUM", "TRACKNUMBER"}, "TRACKNUMBER", &recordText<&M::trackNumber>, RF::trackNumber},
    {{"TOTALTRACKS", "TRACKTOTAL"}, "TRACKTOTAL", &recordText<&M::totalTracks>, RF::totalTracks},
    {{"DISCNUMBER", "DISCNUM"}, "DISCNUMBER", &recordText<&M::discNumber>, RF::discNumber},
    {{"DISCTOTAL", "TOTALDISCS"}, "DISCTOTAL", &recordText<&M::discTotal>, RF::discTotal},
    {{"GENRE"}, "GENRE", &recordText<&M::trackGenre>, RF::trackGenre, &recordList<&M::trackGenres>},
    {{"GROUPING"}, "GROUPING", &recordText<&M::grouping>, RF::grouping},
    {{"COMPOSER"}, "COMPOSER", &recordText<&M::trackComposer>, RF::trackComposer, &recordList<&M::trackComposers>},
    {{"COPYRIGHT"}, "COPYRIGHT", &recordText<&M::trackCopyright>, RF::trackCopyright},
    {{"ALBUMARTIST"}, "ALBUMARTIST", &recordText<&M::albumArtist>, RF::albumArtist, &recordList<&M::albumArtists>},
    {{"UNSYNCEDLYRICS", "LYRICS"}, "LYRICS", &recordText<&M::lyrics>, RF::lyrics},
    {{"BPM"}, "BPM", &recordText<&M::bpm>, RF::bpm},
    {{"KEY"}, "KEY", &recordText<&M::key>, RF::key},
    {{"ISRC"}, "ISRC", &recordText<&M::ISRC>, RF::ISRC},
    {{"COMPILATION"}, "COMPILATION", &recordText<&M::partOfACompilation>, RF::partOfACompilation},
    {{"ENCODEDBY", "ENCODED BY", "ENCODER"}, "ENCODEDBY", &encodedByText, RF::sourceEncodedWith},
}};

constexpr const char *pictureField = "METADATA_BLOCK_PICTURE";
// All of these are cleared whenever the artwork is in scope, though only the first is ever
// written.
constexpr std::array<const char *, 3> removedPictureFields = {pictureField, "COVERART", "APIC"};

} // namespace

QString XiphCommentWriter::pictureFieldText(const AlbumArtwork &artwork)
{
    TagLib::FLAC::Picture picture;
    // pictureType() maps a type outside 0 to 20 to 0 before the cast, so the enumeration gets a
    // value it names.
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
                                           const std::optional<QString> &comment, bool writeArtwork,
                                           const TagWriteScope &scope)
{
    ZNRequire(tag != nullptr, "nullptr != tag");
    const Arguments arguments{encodedBy, comment};

    // Asking with the partner means that an update changing only the total from 12 to 13 also
    // removes TRACKNUMBER and writes it again.
    for (const KeyRow &row : fieldRows) {
        // An update adds no encoder credit and leaves the one the file has.
        if (!scope.includesWithPartner(row.field) ||
            (!scope.isEverything() && row.field == RecordField::sourceEncodedWith))
            continue;
        for (const char *key : row.removedKeys) {
            if (key)
                tag->removeFields(key);
        }
        // A list source takes precedence over the row's single text. Its values are added without
        // replacing, since replacing would leave just the last of several artists; the old ones
        // are already gone through the removal above. An empty list writes nothing.
        if (row.values) {
            for (const QString &value : row.values(metadata))
                tag->addField(row.writtenKey, utf8String(value), false);
        } else if (const std::optional<QString> text = row.value(metadata, arguments)) {
            tag->addField(row.writtenKey, utf8String(*text), true);
        }
    }

    for (const TagFieldMap::Row &row : TagFieldMap::rows()) {
        // A row without a first Vorbis name has no key to be written under, so it is passed over.
        if (!row.vorbis[0] || !scope.includes(row.field))
            continue;
        for (const char *name : row.vorbis)
            if (name)
                tag->removeFields(name);
        // All aliases were removed, but the values go under the first name only, one field per
        // value.
        for (const QString &value : metadata.extendedField(row.field))
            tag->addField(row.vorbis[0], utf8String(value), false);
    }

    const AudioMetadata::OtherFields others = metadata.otherFields();
    // An update's list also holds removed names. For these the record has no values, so the loop
    // below deletes the key and adds nothing. A full write goes through the names the record has.
    const QStringList names = scope.isEverything() ? others.keys() : scope.changedOtherFields();
    for (const QString &name : names) {
        // Names that belong to the tables were handled above; going on with one here would remove
        // the values just written for it.
        if (!TagFieldMap::isValidVorbisName(name) || TagFieldMap::vorbisField(name) ||
            TagFieldMap::isFixedVorbisName(name))
            continue;
        // The key is written in upper case, but the values are looked up under the name as it was
        // listed.
        const TagLib::String key = utf8String(name.toUpper());
        tag->removeFields(key);
        for (const QString &value : metadata.otherField(name))
            tag->addField(key, utf8String(value), false);
    }

    if (!scope.includesArtwork())
        return;
    for (const char *key : removedPictureFields)
        tag->removeFields(key);
    // taglib keeps the pictures it parsed from METADATA_BLOCK_PICTURE and
    // COVERART fields apart from the field map.
    tag->removeAllPictures();
    // The old picture fields are gone by now even when no new one is to be written, so a caller
    // that passes false ends up with a comment without pictures. The same happens when the record
    // has no artwork.
    if (!writeArtwork)
        return;
    if (const std::shared_ptr<AlbumArtwork> artwork = metadata.albumArtwork())
        tag->addField(pictureField, utf8String(pictureFieldText(*artwork)), true);
}
