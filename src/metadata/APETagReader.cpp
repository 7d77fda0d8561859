// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/APETagReader.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/RecordFieldAccess.h"
#include "metadata/TagFieldMap.h"
#include "metadata/TagValueRules.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>

#include <array>

namespace {

// Copies an APE tag into an AudioMetadata record in four passes over the tag's item map. The kRows
// table fills the fixed fields, kPairRows then takes totals from number pairs,
// addExtendedAndOtherFields handles the remaining text items, and last a cover is looked for if
// the record has none. The order matters because the field writes use Precedence::Fill: a total
// with an item of its own has to be written before one taken from a pair.
struct APEKey {
    const char *name;
    ValueRule rule;
};

// Unused key slots are zero-initialised, so a null name marks the end of a row's keys.
struct APERow {
    std::array<APEKey, 3> keys; // later keys only when the earlier are missing
    RecordField field;
};

// Names are in upper case because TagLib files APE items under upper-case keys and the lookup is
// case-sensitive. Order within a row is preference: DATE is read only when YEAR is missing or
// empty. Each key has its own rule because alternatives can differ in form, as these two do.
constexpr APERow kRows[] = {
    {{{{"ALBUM", ValueRule::Text}}}, RecordField::albumTitle},
    {{{{"ARTIST", ValueRule::Text}}}, RecordField::trackArtist},
    {{{{"GENRE", ValueRule::Text}}}, RecordField::trackGenre},
    {{{{"YEAR", ValueRule::Integer}, {"DATE", ValueRule::Date}}}, RecordField::trackYear},
    {{{{"COMMENT", ValueRule::Text}}}, RecordField::trackComment},
    {{{{"TITLE", ValueRule::Text}}}, RecordField::trackTitle},
    {{{{"TRACK", ValueRule::Integer}}}, RecordField::trackNumber},
    {{{{"TRACKTOTAL", ValueRule::Integer}, {"TOTALTRACKS", ValueRule::Integer}}}, RecordField::totalTracks},
    {{{{"DISCNUMBER", ValueRule::Integer}, {"DISCNUM", ValueRule::Integer}, {"DISC", ValueRule::Integer}}},
     RecordField::discNumber},
    {{{{"DISCTOTAL", ValueRule::Integer}, {"TOTALDISCS", ValueRule::Integer}}}, RecordField::discTotal},
    {{{{"BPM", ValueRule::Integer}}}, RecordField::bpm},
    {{{{"KEY", ValueRule::Text}}}, RecordField::key},
    {{{{"ISRC", ValueRule::Text}}}, RecordField::ISRC},
    {{{{"COMPILATION", ValueRule::Truth}}}, RecordField::partOfACompilation},
    {{{{"GROUPING", ValueRule::Text}}}, RecordField::grouping},
    {{{{"COMPOSER", ValueRule::Text}}}, RecordField::trackComposer},
    {{{{"ALBUMARTIST", ValueRule::Text}, {"ALBUM ARTIST", ValueRule::Text}}}, RecordField::albumArtist},
    {{{{"LYRICS", ValueRule::Text}, {"UNSYNCEDLYRICS", ValueRule::Text}}}, RecordField::lyrics},
    {{{{"ENCODEDBY", ValueRule::Text}, {"ENCODED BY", ValueRule::Text}, {"ENCODER", ValueRule::Text}}},
     RecordField::sourceEncodedWith},
    {{{{"COPYRIGHT", ValueRule::Text}}}, RecordField::trackCopyright},
};

// In order of preference; the back cover is used only when neither of the others has an item.
constexpr const char *kCoverKeys[] = {"COVER ART (FRONT)", "APIC", "COVER ART (BACK)"};

// Treats an empty item like a missing one, so callers go on to their next key. The pointer leads
// into the tag's own map and is valid only while that map is unchanged.
const TagLib::APE::Item *nonEmptyItem(const TagLib::APE::ItemListMap &items, const char *key)
{
    auto found = items.find(key);
    return found != items.end() && !found->second.isEmpty() ? &found->second : nullptr;
}

// An APE item can hold several values; all are kept, in their stored order.
QStringList itemValues(const TagLib::APE::Item &item)
{
    QStringList values;
    for (const TagLib::String &value : item.values())
        values << TagValueRules::text(value);
    return values;
}

// "3/12" in Track and "1/2" in Disc, as Picard and Mp3tag write them: the
// total fills its field when no item of its own gave it.
struct PairRow {
    std::array<const char *, 2> keys;
    RecordField totalField;
};

constexpr PairRow kPairRows[] = {
    {{"TRACK"}, RecordField::totalTracks},
    {{"DISCNUMBER", "DISC"}, RecordField::discTotal},
};

// Works in two passes: first the fields TagFieldMap knows, each from the first of its names that
// has a usable item, then the leftover items under their own names.
void addExtendedAndOtherFields(const TagLib::APE::ItemListMap &items, AudioMetadata &metadata)
{
    for (const TagFieldMap::Row &row : TagFieldMap::rows()) {
        for (const char *name : row.ape) {
            if (!name)
                break;
            // Table names are raised to upper case to match the map's keys.
            auto found = items.find(TagLib::String(QByteArray(name).toUpper().constData()));
            // The type test keeps binary items and locators from being stored as text.
            if (found != items.end() && !found->second.isEmpty() && found->second.type() == TagLib::APE::Item::Text) {
                RecordFieldAccess::setExtended(metadata, row.field, itemValues(found->second), Precedence::Fill);
                break;
            }
        }
    }
    for (const auto &[key, item] : items) {
        if (item.type() != TagLib::APE::Item::Text || item.isEmpty())
            continue;
        const QString name = TagValueRules::text(item.key());
        // Skips names that TagFieldMap recognises in any of these three ways, so that only the
        // rest end up among the other fields. The name comes from the item, which keeps its
        // original spelling, not from the upper-case map key.
        if (TagFieldMap::apeField(name) || TagFieldMap::isFixedAPEName(name) || TagFieldMap::isEncodingDetail(name))
            continue;
        RecordFieldAccess::setOther(metadata, name, itemValues(item), Precedence::Fill);
    }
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
                // Has to be read before setValues, which may fill the year. If an earlier source
                // had already set the year, the release date is not taken from this tag.
                const bool yearWasAbsent = !metadata.trackYear();
                RecordFieldAccess::setValues(metadata, row.field, key.rule, itemValues(*item), Precedence::Fill);
                // The year field takes the value through its rule, while the whole text goes to
                // the release date: a DATE of "2004-05-17" is passed on with month and day.
                if (row.field == RecordField::trackYear && yearWasAbsent)
                    RecordFieldAccess::setReleaseDate(metadata, TagValueRules::text(item->toString()),
                                                      Precedence::Fill);
                // The first non-empty item settles the row, whatever setValues made of its value.
                break;
            }
        }
    }
    for (const PairRow &row : kPairRows) {
        for (const char *key : row.keys) {
            // The second slot of the TRACK row is null and is passed over here.
            const TagLib::APE::Item *item = key ? nonEmptyItem(items, key) : nullptr;
            if (!item)
                continue;
            const TagValueRules::NumberPair pair = TagValueRules::numberPair(TagValueRules::text(item->toString()));
            // With "3/12" the total is 12. A value without a total writes nothing, and the search
            // still ends at this key.
            if (pair.total)
                RecordFieldAccess::setNumber(metadata, row.totalField, *pair.total, Precedence::Fill);
            break;
        }
    }
    addExtendedAndOtherFields(items, metadata);

    // Artwork already in the record is kept, and the cover items are not read.
    if (metadata.albumArtwork())
        return;
    for (const char *key : kCoverKeys) {
        const TagLib::APE::Item *item = nonEmptyItem(items, key);
        if (!item)
            continue;
        const TagLib::ByteVector raw = item->binaryData();
        const QByteArray bytes(raw.data(), qsizetype(raw.size()));
        // A cover item holds a file name, a zero byte and then the image. For "cover.jpg" the zero
        // is at position 9, so the name is the first 9 bytes and the image starts at byte 10.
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
