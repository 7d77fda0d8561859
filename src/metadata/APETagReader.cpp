// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/APETagReader.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/RecordFieldAccess.h"
#include "metadata/TagValueRules.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>

#include <array>

namespace {

struct APEKey {
    const char *name;
    ValueRule rule;
};

struct APERow {
    std::array<APEKey, 3> keys; // later keys only when the earlier are missing
    RecordField field;
};

constexpr APERow kRows[] = {
    {{{{"ALBUM", ValueRule::Text}}}, RecordField::albumTitle},
    {{{{"ARTIST", ValueRule::Text}}}, RecordField::trackArtist},
    {{{{"GENRE", ValueRule::Text}}}, RecordField::trackGenre},
    {{{{"YEAR", ValueRule::Integer}, {"DATE", ValueRule::Date}}}, RecordField::trackYear},
    {{{{"COMMENT", ValueRule::Text}}}, RecordField::trackComment},
    {{{{"TITLE", ValueRule::Text}}}, RecordField::trackTitle},
    {{{{"TRACK", ValueRule::Integer}}}, RecordField::trackNumber},
    {{{{"TRACKTOTAL", ValueRule::Integer}, {"TOTALTRACKS", ValueRule::Integer}}}, RecordField::totalTracks},
    {{{{"DISCNUMBER", ValueRule::Integer}, {"DISCNUM", ValueRule::Integer}}}, RecordField::discNumber},
    {{{{"DISCTOTAL", ValueRule::Integer}, {"TOTALDISCS", ValueRule::Integer}}}, RecordField::discTotal},
    {{{{"BPM", ValueRule::Integer}}}, RecordField::bpm},
    {{{{"KEY", ValueRule::Text}}}, RecordField::key},
    {{{{"ISRC", ValueRule::Text}}}, RecordField::ISRC},
    {{{{"COMPILATION", ValueRule::Truth}}}, RecordField::partOfACompilation},
    {{{{"GROUPING", ValueRule::Text}}}, RecordField::grouping},
    {{{{"COMPOSER", ValueRule::Text}}}, RecordField::trackComposer},
    {{{{"ALBUMARTIST", ValueRule::Text}}}, RecordField::albumArtist},
    {{{{"LYRICS", ValueRule::Text}, {"UNSYNCEDLYRICS", ValueRule::Text}}}, RecordField::lyrics},
    {{{{"ENCODEDBY", ValueRule::Text}, {"ENCODED BY", ValueRule::Text}, {"ENCODER", ValueRule::Text}}},
     RecordField::sourceEncodedWith},
    {{{{"COPYRIGHT", ValueRule::Text}}}, RecordField::trackCopyright},
};

constexpr const char *kCoverKeys[] = {"COVER ART (FRONT)", "APIC", "COVER ART (BACK)"};

const TagLib::APE::Item *nonEmptyItem(const TagLib::APE::ItemListMap &items, const char *key)
{
    auto found = items.find(key);
    return found != items.end() && !found->second.isEmpty() ? &found->second : nullptr;
}

} // namespace

void APETagReader::addInfoFromAPETag(const TagLib::APE::Tag *tag, AudioMetadata &metadata)
{
    if (!tag)
        return;
    const TagLib::APE::ItemListMap &items = tag->itemListMap();
    for (const APERow &row : kRows) {
        for (const APEKey &key : row.keys) {
            if (!key.name)
                break;
            if (const TagLib::APE::Item *item = nonEmptyItem(items, key.name)) {
                RecordFieldAccess::setConverted(metadata, row.field, key.rule, TagValueRules::text(item->toString()),
                                                Precedence::Fill);
                break;
            }
        }
    }

    if (metadata.albumArtwork())
        return;
    for (const char *key : kCoverKeys) {
        const TagLib::APE::Item *item = nonEmptyItem(items, key);
        if (!item)
            continue;
        const TagLib::ByteVector raw = item->binaryData();
        const QByteArray bytes(raw.data(), qsizetype(raw.size()));
        qsizetype zero = bytes.indexOf('\0');
        if (zero < 0)
            return;
        auto artwork = std::make_shared<AlbumArtwork>();
        artwork->setData(bytes.mid(zero + 1));
        artwork->setOriginalFilename(QString::fromUtf8(bytes.left(zero)));
        artwork->setArtworkType(3);
        metadata.setAlbumArtwork(artwork);
        return;
    }
}
