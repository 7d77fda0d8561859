// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ASFTagReader.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/GenericTagReader.h"
#include "metadata/RecordFieldAccess.h"
#include "metadata/TagFieldMap.h"
#include "metadata/TagValueRules.h"

#include <taglib/asfattribute.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>

namespace {

// Fills the gaps of a record from an ASF tag, going from specific sources to whatever is left. The
// generic fields come first, then the attribute rows with their fallback names, then the disc
// number and total, then a walk over the whole attribute map for extended and other fields, and
// last the picture. Writes to fields use Precedence::Fill, while the picture has its own check for
// existing artwork. The picture step must stay last, because its early returns leave the function.
constexpr GenericRow kGenericRows[] = {
    {GenericItem::Album, RecordField::albumTitle},     {GenericItem::Artist, RecordField::trackArtist},
    {GenericItem::Genre, RecordField::trackGenre},     {GenericItem::Year, RecordField::trackYear},
    {GenericItem::Comment, RecordField::trackComment}, {GenericItem::Title, RecordField::trackTitle},
    {GenericItem::Track, RecordField::trackNumber},
};

enum class AttributeRule {
    Text,   // the attribute's text
    Number, // a 32-bit number attribute's value, else the strict integer of its text
};

// Ties one record field to the attribute names that can supply it. An unused second name is null,
// which ends the search in addInfoFromASFTag.
struct AttributeRow {
    std::array<const char *, 2> names; // the second only when the first is missing
    RecordField field;
    AttributeRule rule;
};

// WM/PartOfSet is not listed because one attribute supplies two fields there; it is handled
// separately after these rows.
constexpr AttributeRow kRows[] = {
    {{"WM/TrackTotal"}, RecordField::totalTracks, AttributeRule::Number},
    {{"WM/BeatsPerMinute", "WM/BPM"}, RecordField::bpm, AttributeRule::Number},
    {{"WM/InitialKey"}, RecordField::key, AttributeRule::Text},
    {{"WM/ISRC"}, RecordField::ISRC, AttributeRule::Text},
    {{"WM/Composer"}, RecordField::trackComposer, AttributeRule::Text},
    {{"Copyright"}, RecordField::trackCopyright, AttributeRule::Text},
    {{"WM/Lyrics"}, RecordField::lyrics, AttributeRule::Text},
    {{"WM/AlbumArtist"}, RecordField::albumArtist, AttributeRule::Text},
    {{"WM/ContentGroupDescription"}, RecordField::grouping, AttributeRule::Text},
    {{"WM/IsCompilation"}, RecordField::partOfACompilation, AttributeRule::Number},
    {{"WM/EncodedBy"}, RecordField::sourceEncodedWith, AttributeRule::Text},
};

// Returns a copy of the first value, so callers don't depend on the tag's list. Further values
// under the same name are ignored here.
std::optional<TagLib::ASF::Attribute> firstAttribute(const TagLib::ASF::Tag &tag, const char *name)
{
    const TagLib::ASF::AttributeListMap &attributes = tag.attributeListMap();
    auto found = attributes.find(name);
    // A name can be present with an empty list, and front() must not be called on that, so both
    // cases count as missing.
    if (found == attributes.end() || found->second.isEmpty())
        return std::nullopt;
    return found->second.front();
}

// Numeric attributes give their value; text attributes the strict integer of
// their text. taglib reports no text for boolean, 16-bit and 64-bit
// attributes, so those are read as numbers too (a true WM/IsCompilation is a
// boolean attribute in files Windows Media Player tags).
long long attributeNumber(const TagLib::ASF::Attribute &attribute)
{
    switch (attribute.type()) {
    case TagLib::ASF::Attribute::DWordType:
        // The unsigned value fits long long whole, so 4294967295 stays positive.
        return attribute.toUInt();
    case TagLib::ASF::Attribute::BoolType:
        return attribute.toBool() ? 1 : 0;
    case TagLib::ASF::Attribute::WordType:
        return attribute.toUShort();
    case TagLib::ASF::Attribute::QWordType:
        // An unsigned 64-bit value can exceed long long. It is capped at LLONG_MAX, since a plain
        // cast would turn the largest one into -1.
        return static_cast<long long>(std::min<unsigned long long>(attribute.toULongLong(), LLONG_MAX));
    default:
        return TagValueRules::strictInteger(TagValueRules::text(attribute.toString()));
    }
}

// Title, artist and comment live in the content description, where a missing
// value is an empty string; album and genre are attributes.
bool attributeCounts(const TagLib::Tag &tag, GenericItem item, const TagLib::String &text)
{
    // The cast is valid because this callback is passed to GenericTagReader::fill only together
    // with an ASF tag.
    const auto &asf = static_cast<const TagLib::ASF::Tag &>(tag);
    switch (item) {
    case GenericItem::Album:
        // Presence decides here, not content: an album attribute holding empty text still counts,
        // unlike an empty title.
        return asf.contains("WM/AlbumTitle");
    case GenericItem::Genre:
        return asf.contains("WM/Genre");
    default:
        return !text.isEmpty();
    }
}

// Every attribute of a name is one value; text attributes whose names no
// table knows and that are not Windows Media's own ("WM/...") are other fields.
void addExtendedAndOtherFields(const TagLib::ASF::Tag &tag, AudioMetadata &metadata)
{
    for (const auto &[name, attributes] : tag.attributeListMap()) {
        QStringList values;
        // Non-text attributes are skipped one by one, so a name that has just binary or numeric
        // values reaches the calls below with an empty list.
        for (const TagLib::ASF::Attribute &attribute : attributes)
            if (attribute.type() == TagLib::ASF::Attribute::UnicodeType)
                values << TagValueRules::text(attribute.toString());
        const QString key = TagValueRules::text(name);
        // The extended lookup comes first, so a "WM/" name that the map knows is kept; the prefix
        // test drops just the unknown ones. Encoding details are dropped as well.
        if (std::optional<ExtendedField> field = TagFieldMap::asfField(key))
            RecordFieldAccess::setExtended(metadata, *field, values, Precedence::Fill);
        else if (!key.startsWith(QLatin1String("WM/")) && !TagFieldMap::isEncodingDetail(key))
            RecordFieldAccess::setOther(metadata, key, values, Precedence::Fill);
    }
}

} // namespace

void ASFTagReader::addInfoFromASFTag(const TagLib::ASF::Tag *tag, AudioMetadata &metadata)
{
    if (!tag)
        return;
    // attributeCounts lets the shared reader tell an absent ASF value from one that is present but
    // empty.
    GenericTagReader::fill(*tag, kGenericRows, metadata, &attributeCounts);

    for (const AttributeRow &row : kRows) {
        // The first name that exists settles the row. With both WM/BeatsPerMinute and WM/BPM
        // present, the second is not looked at, even if the first holds no usable number.
        for (const char *name : row.names) {
            if (!name)
                break;
            std::optional<TagLib::ASF::Attribute> attribute = firstAttribute(*tag, name);
            if (!attribute)
                continue;
            if (row.rule == AttributeRule::Number)
                RecordFieldAccess::setNumber(metadata, row.field, attributeNumber(*attribute), Precedence::Fill);
            else
                RecordFieldAccess::setText(metadata, row.field, TagValueRules::text(attribute->toString()),
                                           Precedence::Fill);
            break;
        }
    }

    // The disc total comes from the pair when it has one, otherwise from WM/DiscTotal. That
    // attribute is consulted only when WM/PartOfSet exists.
    if (std::optional<TagLib::ASF::Attribute> partOfSet = firstAttribute(*tag, "WM/PartOfSet")) {
        TagValueRules::NumberPair pair = TagValueRules::numberPair(TagValueRules::text(partOfSet->toString()));
        RecordFieldAccess::setNumber(metadata, RecordField::discNumber, pair.number, Precedence::Fill);
        if (pair.total)
            RecordFieldAccess::setNumber(metadata, RecordField::discTotal, *pair.total, Precedence::Fill);
        else if (std::optional<TagLib::ASF::Attribute> discTotal = firstAttribute(*tag, "WM/DiscTotal"))
            RecordFieldAccess::setNumber(metadata, RecordField::discTotal, attributeNumber(*discTotal),
                                         Precedence::Fill);
    }

    addExtendedAndOtherFields(*tag, metadata);

    // Artwork already on the record wins, and the picture is then not even unpacked.
    if (metadata.albumArtwork())
        return;
    std::optional<TagLib::ASF::Attribute> attribute = firstAttribute(*tag, "WM/Picture");
    if (!attribute)
        return;
    TagLib::ASF::Picture picture = attribute->toPicture();
    // Covers an attribute of this name whose content is not a usable picture; the record then
    // stays without artwork.
    if (!picture.isValid())
        return;
    auto artwork = std::make_shared<AlbumArtwork>();
    const TagLib::ByteVector bytes = picture.picture();
    // This constructor copies the bytes, so the artwork does not depend on taglib's buffer, which
    // is released on return.
    artwork->setData(QByteArray(bytes.data(), qsizetype(bytes.size())));
    artwork->setArtworkType(int32_t(picture.type()));
    artwork->setComments(TagValueRules::text(picture.description()));
    // Must follow setData, which derives a MIME type from the first byte and would overwrite this
    // one. The type stated in the tag therefore wins, even when it is empty.
    artwork->setMimeType(TagValueRules::text(picture.mimeType()));
    metadata.setAlbumArtwork(artwork);
}
