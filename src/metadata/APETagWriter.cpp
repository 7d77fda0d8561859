// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/APETagWriter.h"

#include "metadata/TagFieldMap.h"
#include "metadata/TagWriteScope.h"
#include "metadata/TagWriterSupport.h"
#include "platform/ZNException.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>

#include <array>

using namespace TagWriterSupport;

namespace {

using M = AudioMetadata;
using RF = RecordField;

// Fills an APE tag from a record in stages: generic fields, the year, the rows below, the extended
// fields, the other fields and last the artwork. The TagWriteScope is consulted before each stage
// touches the tag, so a narrow update leaves unrelated items alone. From the year on, old items
// are removed before a value is added, which is how a field absent from the record disappears from
// the tag. In these rows the written key is also listed among the removed ones; without that, list
// values would pile up on the old item.
constexpr std::array<KeyRow, 14> itemRows = {{
    {{"TRACK", "TRACKNUM", "TRACKNUMBER"}, "TRACK", &recordText<&M::trackNumber>, RF::trackNumber},
    {{"TOTALTRACKS", "TRACKTOTAL"}, "TRACKTOTAL", &recordText<&M::totalTracks>, RF::totalTracks},
    {{"DISCNUMBER", "DISCNUM", "DISC"}, "DISCNUMBER", &recordText<&M::discNumber>, RF::discNumber},
    {{"TOTALDISCS", "DISCTOTAL"}, "DISCTOTAL", &recordText<&M::discTotal>, RF::discTotal},
    {{"GROUPING"}, "GROUPING", &recordText<&M::grouping>, RF::grouping},
    {{"COMPOSER"}, "COMPOSER", &recordText<&M::trackComposer>, RF::trackComposer, &recordList<&M::trackComposers>},
    {{"COPYRIGHT"}, "COPYRIGHT", &recordText<&M::trackCopyright>, RF::trackCopyright},
    {{"ALBUMARTIST", "ALBUM ARTIST"},
     "ALBUMARTIST",
     &recordText<&M::albumArtist>,
     RF::albumArtist,
     &recordList<&M::albumArtists>},
    {{"UNSYNCEDLYRICS", "LYRICS"}, "LYRICS", &recordText<&M::lyrics>, RF::lyrics},
    {{"BPM"}, "BPM", &recordText<&M::bpm>, RF::bpm},
    {{"KEY"}, "KEY", &recordText<&M::key>, RF::key},
    {{"ISRC"}, "ISRC", &recordText<&M::ISRC>, RF::ISRC},
    {{"COMPILATION"}, "COMPILATION", &recordText<&M::partOfACompilation>, RF::partOfACompilation},
    {{"ENCODEDBY", "ENCODED BY", "ENCODER"}, "ENCODEDBY", &encodedByText, RF::sourceEncodedWith},
}};

constexpr const char *frontCoverKey = "Cover Art (front)";
constexpr const char *backCoverKey = "Cover Art (back)";
// The back cover key is left out, so storing a front cover keeps an existing back cover.
constexpr std::array<const char *, 2> removedCoverKeys = {frontCoverKey, "APIC"};
constexpr int32_t backCoverType = 4;

// Emits the lowest byte first whatever the host's byte order: 300 (0x12C) becomes 2C 01 00 00.
void appendLittleEndian32(QByteArray &bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
}

} // namespace

QByteArray APETagWriter::coverArtItemBytes(const QString &key, const AlbumArtwork &artwork)
{
    // An empty file name still leaves the zero byte, so the image starts right after the first
    // zero. The name "a.jpg" with a 1000-byte image gives a value of 5 + 1 + 1000 = 1006 bytes.
    QByteArray value = artwork.originalFilename().toUtf8();
    value.append('\0');
    value.append(artwork.data());

    // Bit 0 marks the item read-only and the next two bits hold its type, where 1 is binary: (1 <<
    // 1) | 1 = 3.
    constexpr uint32_t binaryReadOnlyFlags = 3;
    QByteArray item;
    // The size counts the value alone, not the key or the zero byte that ends it.
    appendLittleEndian32(item, static_cast<uint32_t>(value.size()));
    appendLittleEndian32(item, binaryReadOnlyFlags);
    item.append(key.toLatin1());
    item.append('\0');
    item.append(value);
    return item;
}

void APETagWriter::fillOutAPETag(const AudioMetadata &metadata, TagLib::APE::Tag *tag,
                                 const std::optional<QString> &encodedBy, const std::optional<QString> &comment,
                                 const TagWriteScope &scope)
{
    ZNRequire(tag != nullptr, "nullptr != tag");
    const Arguments arguments{encodedBy, comment};

    for (const GenericTextRow &row : genericTextFields) {
        if (!scope.includes(row.field))
            continue;
        // taglib's setters keep one value; the others are added to the same item.
        const QStringList values = row.values ? row.values(metadata) : QStringList();
        // With artists A, B and C the setter replaces the item with A, and the loop below appends
        // B and C to it. With one value or none, the row's own text function decides.
        if (values.size() > 1)
            (tag->*row.setter)(utf8String(values.front()));
        else
            (tag->*row.setter)(utf8String(row.value(metadata, arguments)));
        if (row.values) {
            // A row with a list that is not the artist is taken to be the genre; another
            // multi-valued generic row would need its own key here.
            const char *key = row.field == RecordField::trackArtist ? "ARTIST" : "GENRE";
            for (qsizetype i = 1; i < values.size(); ++i)
                tag->addValue(key, utf8String(values[i]), false);
        }
    }
    // Written as a text item because taglib's own year setter takes just a number.
    if (scope.includes(RecordField::trackYear)) {
        tag->removeItem("YEAR");
        if (const std::optional<QString> year = yearText(metadata, arguments))
            tag->addValue("YEAR", utf8String(*year), true);
    }

    for (const KeyRow &row : itemRows) {
        // The encoder row is written only with the full scope; an update leaves the existing
        // encoder items as they are.
        if (!scope.includesWithPartner(row.field) ||
            (!scope.isEverything() && row.field == RecordField::sourceEncodedWith))
            continue;
        for (const char *key : row.removedKeys) {
            if (key)
                tag->removeItem(key);
        }
        // Values are appended without replacing, so they collect in one item. An empty list adds
        // nothing and the removal above stands.
        if (row.values) {
            for (const QString &value : row.values(metadata))
                tag->addValue(row.writtenKey, utf8String(value), false);
        } else if (const std::optional<QString> text = row.value(metadata, arguments)) {
            tag->addValue(row.writtenKey, utf8String(*text), true);
        }
    }

    // The first APE name of a row is the one written; the rest are alternatives that are removed.
    // A row without a first name has no APE form and is skipped.
    for (const TagFieldMap::Row &row : TagFieldMap::rows()) {
        if (!row.ape[0] || !scope.includes(row.field))
            continue;
        for (const char *name : row.ape)
            if (name)
                tag->removeItem(name);
        const QStringList values = metadata.extendedField(row.field);
        if (!values.isEmpty())
            tag->setItem(row.ape[0], TagLib::APE::Item(row.ape[0], utf8StringList(values)));
    }

    // An update's list can name fields the record no longer has; these are removed below and,
    // having no values, not written again.
    const QStringList names = scope.isEverything() ? metadata.otherFields().keys() : scope.changedOtherFields();
    for (const QString &name : names) {
        // Names belonging to extended or fixed fields are refused here, since writing them would
        // overwrite what the stages above stored.
        if (!TagFieldMap::isValidAPEName(name) || TagFieldMap::apeField(name) || TagFieldMap::isFixedAPEName(name))
            continue;
        const TagLib::String key = utf8String(name);
        tag->removeItem(key);
        const QStringList values = metadata.otherField(name);
        if (!values.isEmpty())
            tag->setItem(key, TagLib::APE::Item(key, utf8StringList(values)));
    }

    if (!scope.includesArtwork())
        return;
    for (const char *key : removedCoverKeys)
        tag->removeItem(key);
    const std::shared_ptr<AlbumArtwork> artwork = metadata.albumArtwork();
    if (!artwork) {
        // A back cover left behind would be read back as the file's artwork.
        tag->removeItem(backCoverKey);
        return;
    }
    // Type 4 goes under the back key and every other type under the front key.
    const char *key = artwork->artworkType() == backCoverType ? backCoverKey : frontCoverKey;
    TagLib::APE::Item item;
    // Parsing the assembled bytes gives the item its binary type and flags along with its value.
    // The key inside the bytes and the one passed to setItem must agree.
    item.parse(byteVector(coverArtItemBytes(QString::fromLatin1(key), *artwork)));
    tag->setItem(key, item);
}
