// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/APETagWriter.h"

#include "metadata/TagWriterSupport.h"
#include "platform/ZNException.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>

#include <array>

using namespace TagWriterSupport;

namespace {

constexpr std::array<KeyRow, 14> itemRows = {{
    {{"TRACK", "TRACKNUM", "TRACKNUMBER"}, "TRACK", &recordText<&AudioMetadata::trackNumber>},
    {{"TOTALTRACKS", "TRACKTOTAL"}, "TRACKTOTAL", &recordText<&AudioMetadata::totalTracks>},
    {{"DISCNUMBER", "DISCNUM"}, "DISCNUMBER", &recordText<&AudioMetadata::discNumber>},
    {{"TOTALDISCS", "DISCTOTAL"}, "DISCTOTAL", &recordText<&AudioMetadata::discTotal>},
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

constexpr const char *frontCoverKey = "Cover Art (front)";
constexpr const char *backCoverKey = "Cover Art (back)";
constexpr std::array<const char *, 2> removedCoverKeys = {frontCoverKey, "APIC"};
constexpr int32_t backCoverType = 4;

void appendLittleEndian32(QByteArray &bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
}

} // namespace

QByteArray APETagWriter::coverArtItemBytes(const QString &key, const AlbumArtwork &artwork)
{
    QByteArray value = artwork.originalFilename().toUtf8();
    value.append('\0');
    value.append(artwork.data());

    constexpr uint32_t binaryReadOnlyFlags = 3;
    QByteArray item;
    appendLittleEndian32(item, static_cast<uint32_t>(value.size()));
    appendLittleEndian32(item, binaryReadOnlyFlags);
    item.append(key.toLatin1());
    item.append('\0');
    item.append(value);
    return item;
}

void APETagWriter::fillOutAPETag(const AudioMetadata &metadata, TagLib::APE::Tag *tag,
                                 const std::optional<QString> &encodedBy, const std::optional<QString> &comment)
{
    ZNRequire(tag != nullptr, "nullptr != tag");
    const Arguments arguments{encodedBy, comment};

    for (const GenericTextRow &row : genericTextFields)
        (tag->*row.setter)(utf8String(row.value(metadata, arguments)));
    tag->setYear(unsignedOrZero(metadata.trackYear()));

    for (const KeyRow &row : itemRows) {
        for (const char *key : row.removedKeys) {
            if (key)
                tag->removeItem(key);
        }
        if (const std::optional<QString> text = row.value(metadata, arguments))
            tag->addValue(row.writtenKey, utf8String(*text), true);
    }

    for (const char *key : removedCoverKeys)
        tag->removeItem(key);
    const std::shared_ptr<AlbumArtwork> artwork = metadata.albumArtwork();
    if (!artwork) {
        // A back cover left behind would be read back as the file's artwork.
        tag->removeItem(backCoverKey);
        return;
    }
    const char *key = artwork->artworkType() == backCoverType ? backCoverKey : frontCoverKey;
    TagLib::APE::Item item;
    item.parse(byteVector(coverArtItemBytes(QString::fromLatin1(key), *artwork)));
    tag->setItem(key, item);
}
