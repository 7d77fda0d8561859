// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/MP4TagReader.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/GenericTagReader.h"
#include "metadata/RecordFieldAccess.h"
#include "metadata/TagFieldMap.h"
#include "metadata/TagValueRules.h"

#include <taglib/mp4coverart.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

#include <optional>

namespace {

// Atom names are Latin-1; "\251" is the © that begins the classic atoms.
TagLib::String atom(const char *name)
{
    return TagLib::String(name, TagLib::String::Latin1);
}

constexpr GenericRow kGenericRows[] = {
    {GenericItem::Album, RecordField::albumTitle},     {GenericItem::Artist, RecordField::trackArtist},
    {GenericItem::Genre, RecordField::trackGenre},     {GenericItem::Year, RecordField::trackYear},
    {GenericItem::Comment, RecordField::trackComment}, {GenericItem::Title, RecordField::trackTitle},
    {GenericItem::Track, RecordField::trackNumber},
};

enum class AtomRule {
    Text,    // string list joined with a space
    IntPair, // the pair's numbers, each when not 0
    Integer, // the integer item, when not 0
    Flag,    // the boolean item, when set
};

struct AtomRow {
    const char *atom;
    RecordField field;
    AtomRule rule;
    // Read for IntPair rows alone; the default has no effect on rows with another rule.
    RecordField secondField = RecordField::totalTracks;
};

// These rows fill absent fields, so what the generic pass or an earlier row has set stays. The
// lower-case artist atom thus counts when the usual one gave nothing, and after a generic track
// number the "trkn" row mainly adds the total.
constexpr AtomRow kAtomRows[] = {
    {"\251art", RecordField::trackArtist, AtomRule::Text}, // lower-case variant some writers use
    {"trkn", RecordField::trackNumber, AtomRule::IntPair, RecordField::totalTracks},
    {"disk", RecordField::discNumber, AtomRule::IntPair, RecordField::discTotal},
    {"\251wrt", RecordField::trackComposer, AtomRule::Text},
    {"cprt", RecordField::trackCopyright, AtomRule::Text},
    {"aART", RecordField::albumArtist, AtomRule::Text},
    {"\251grp", RecordField::grouping, AtomRule::Text},
    {"\251lyr", RecordField::lyrics, AtomRule::Text},
    {"tmpo", RecordField::bpm, AtomRule::Integer},
};

// Fields read from two items: when the field is absent both are read and the
// second, when present, replaces the first.
struct TwoStepRow {
    const char *first;
    const char *second;
    RecordField field;
};

constexpr TwoStepRow kTwoStepRows[] = {
    {"----:com.apple.iTunes:KEY", "----:com.apple.iTunes:initialkey", RecordField::key},
    {"ISRC", "----:com.apple.iTunes:ISRC", RecordField::ISRC},
};

constexpr AtomRow kTrailingRows[] = {
    {"cpil", RecordField::partOfACompilation, AtomRule::Flag},
    {"\251too", RecordField::sourceEncodedWith, AtomRule::Text},
};

// Year and track give null, which atomCounts takes as nothing to check.
const char *atomForGeneric(GenericItem item)
{
    switch (item) {
    case GenericItem::Title:
        return "\251nam";
    case GenericItem::Artist:
        return "\251ART";
    case GenericItem::Album:
        return "\251alb";
    case GenericItem::Comment:
        return "\251cmt";
    case GenericItem::Genre:
        return "\251gen";
    case GenericItem::Year:
    case GenericItem::Track:
        break;
    }
    return nullptr;
}

// Handed to GenericTagReader::fill to tell whether a generic value is backed by its atom in the
// file. The cast relies on the tag being an MP4 tag, which holds because addInfoFromMP4Tag passes
// one.
bool atomCounts(const TagLib::Tag &tag, GenericItem item, const TagLib::String &)
{
    const char *name = atomForGeneric(item);
    return !name || static_cast<const TagLib::MP4::Tag &>(tag).contains(atom(name));
}

// A missing atom and an invalid item look the same to callers: both give an empty result.
std::optional<TagLib::MP4::Item> validItem(const TagLib::MP4::ItemMap &items, const char *name)
{
    auto found = items.find(atom(name));
    if (found == items.end() || !found->second.isValid())
        return std::nullopt;
    return found->second;
}

void applyAtomRow(const AtomRow &row, const TagLib::MP4::ItemMap &items, AudioMetadata &metadata)
{
    std::optional<TagLib::MP4::Item> item = validItem(items, row.atom);
    if (!item)
        return;
    switch (row.rule) {
    case AtomRule::Text:
        RecordFieldAccess::setText(metadata, row.field, TagValueRules::joined(item->toStringList()), Precedence::Fill);
        break;
    case AtomRule::IntPair: {
        TagLib::MP4::Item::IntPair pair = item->toIntPair();
        // A 0 in either half means the number is not given: (3, 0) sets track 3 and leaves the
        // total absent, and (0, 12) sets just the total.
        if (pair.first != 0)
            RecordFieldAccess::setNumber(metadata, row.field, pair.first, Precedence::Fill);
        if (pair.second != 0)
            RecordFieldAccess::setNumber(metadata, row.secondField, pair.second, Precedence::Fill);
        break;
    }
    case AtomRule::Integer:
        if (item->toInt() != 0)
            RecordFieldAccess::setNumber(metadata, row.field, item->toInt(), Precedence::Fill);
        break;
    case AtomRule::Flag:
        // A flag that is off leaves the field absent instead of storing 0, so a later source can
        // still fill it.
        if (item->toBool())
            RecordFieldAccess::setNumber(metadata, row.field, 1, Precedence::Fill);
        break;
    }
}

// The list fields and their atoms; taglib's generic accessors join the
// values with a space.
struct ListRow {
    const char *atom;
    RecordField field;
};

constexpr ListRow kListRows[] = {
    {"\251ART", RecordField::trackArtist},
    {"aART", RecordField::albumArtist},
    {"\251wrt", RecordField::trackComposer},
    {"\251gen", RecordField::trackGenre},
};

// Keeps the values apart, where TagValueRules::joined would merge them into one text.
QStringList textValues(const TagLib::MP4::Item &item)
{
    QStringList values;
    for (const TagLib::String &value : item.toStringList())
        values << TagValueRules::text(value);
    return values;
}

// Walks the items of the tag once. An atom that the map ties to an extended field goes there; of
// the rest, freeform items become other fields under their own name.
void addExtendedAndOtherFields(const TagLib::MP4::ItemMap &items, AudioMetadata &metadata)
{
    for (const auto &[name, item] : items) {
        if (!item.isValid())
            continue;
        const QString atom = TagValueRules::text(name);
        const QStringList values = textValues(item);
        if (std::optional<ExtendedField> field = TagFieldMap::mp4Field(atom)) {
            RecordFieldAccess::setExtended(metadata, *field, values, Precedence::Fill);
            continue;
        }
        const std::optional<QString> freeform = TagFieldMap::iTunesFreeformName(atom);
        // Names that the map counts as fixed or as an encoding detail are kept out of the other
        // fields, as are empty names.
        if (freeform && !freeform->isEmpty() && !TagFieldMap::isFixedMP4FreeformName(*freeform) &&
            !TagFieldMap::isEncodingDetail(*freeform))
            RecordFieldAccess::setOther(metadata, *freeform, values, Precedence::Fill);
    }
}

} // namespace

// Fills what the record lacks; a null tag changes nothing. The generic pass comes first, and the
// value lists and the release date then refine what it set. Extended fields, single atoms and the
// cover follow. Because most steps fill absent fields, an earlier step wins over a later one, so
// moving a step can change which atom supplies a value.
void MP4TagReader::addInfoFromMP4Tag(const TagLib::MP4::Tag *tag, AudioMetadata &metadata)
{
    if (!tag)
        return;
    // Noted before the generic pass, which may set these very fields. Asked afterwards, a field it
    // had just filled would look as if it came from an earlier source, and its list would be
    // skipped.
    bool listWasAbsent[std::size(kListRows)];
    for (std::size_t i = 0; i < std::size(kListRows); ++i)
        listWasAbsent[i] = !RecordFieldAccess::isPresent(metadata, kListRows[i].field);
    const bool yearWasAbsent = !metadata.trackYear();
    GenericTagReader::fill(*tag, kGenericRows, metadata, &atomCounts);

    const TagLib::MP4::ItemMap &items = tag->itemMap();
    for (std::size_t i = 0; i < std::size(kListRows); ++i) {
        std::optional<TagLib::MP4::Item> item = validItem(items, kListRows[i].atom);
        // Artists "A" and "B" arrive from the generic pass as "A B"; here the two separate values
        // overwrite that text. A field that was present before this reader ran keeps its value,
        // and a single value needs no second look.
        if (listWasAbsent[i] && item && item->toStringList().size() > 1)
            RecordFieldAccess::setValues(metadata, kListRows[i].field, ValueRule::Text, textValues(*item),
                                         Precedence::Overwrite);
    }
    // The generic accessor gives the year as a number, so the atom is read again for its full
    // text, such as "2011-05-20". The earlier state of the year decides, since the generic pass
    // may have set it by now.
    if (std::optional<TagLib::MP4::Item> day = validItem(items, "\251day"); day && yearWasAbsent)
        RecordFieldAccess::setReleaseDate(metadata, TagValueRules::joined(day->toStringList()), Precedence::Fill);
    addExtendedAndOtherFields(items, metadata);
    for (const AtomRow &row : kAtomRows)
        applyAtomRow(row, items, metadata);
    for (const TwoStepRow &row : kTwoStepRows) {
        // Tested once per row and not between the two names, so the second can replace the first:
        // with KEY "Am" and initialkey "Gm" the field ends as "Gm".
        if (RecordFieldAccess::isPresent(metadata, row.field))
            continue;
        for (const char *name : {row.first, row.second})
            if (std::optional<TagLib::MP4::Item> item = validItem(items, name))
                RecordFieldAccess::setText(metadata, row.field, TagValueRules::joined(item->toStringList()));
    }
    for (const AtomRow &row : kTrailingRows)
        applyAtomRow(row, items, metadata);

    // Returning early is harmless to the other fields because the cover is the last step; a new
    // step has to go above this line.
    if (metadata.albumArtwork())
        return;
    std::optional<TagLib::MP4::Item> covers = validItem(items, "covr");
    if (!covers)
        return;
    const TagLib::MP4::CoverArtList list = covers->toCoverArtList();
    if (list.isEmpty())
        return;
    // The record takes one picture, so further covers in the list are not read.
    const TagLib::MP4::CoverArt &cover = list.front();
    auto artwork = std::make_shared<AlbumArtwork>();
    const TagLib::ByteVector bytes = cover.data();
    // QByteArray copies the bytes here, so the artwork does not depend on the tag staying alive.
    artwork->setData(QByteArray(bytes.data(), qsizetype(bytes.size())));
    // A cover atom carries no picture type, so each cover gets this fixed one.
    artwork->setArtworkType(3);
    artwork->setMimeType(cover.format() == TagLib::MP4::CoverArt::JPEG ? "image/jpeg" : "image/png");
    metadata.setAlbumArtwork(artwork);
}
