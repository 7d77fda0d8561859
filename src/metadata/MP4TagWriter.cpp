// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/MP4TagWriter.h"

#include "metadata/TagFieldMap.h"
#include "metadata/TagWriteScope.h"
#include "metadata/TagWriterSupport.h"
#include "platform/ZNException.h"

#include <taglib/mp4coverart.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

#include <array>

using namespace TagWriterSupport;

namespace {

// Writes a record into the atoms of an MP4 tag, one table row per atom. For each row in scope,
// fillOutMP4Tag first removes the atom names listed for it and then lets writeAtom set the new
// item if the record has a value, so a missing value deletes the atom. Extended fields and then
// other fields follow as text lists, mostly under iTunes freeform names. The steps share no state
// but the tag, and each skips the names that an earlier one is responsible for.
enum class AtomKind {
    Text,      // a one-element string list
    Integer,   // an integer item
    Flag,      // a boolean item, set only when the flag is true
    TrackPair, // trkn
    DiscPair,  // disk
    Cover,     // covr
};

// Atom names beginning with the byte 0xA9 ("\251" below, © in Latin-1).
struct AtomRow {
    // A row with one name leaves the second slot null. Where there are two, both spellings are
    // removed, so that an old value under the other name cannot survive beside the new one.
    std::array<const char *, 2> removedAtoms;
    const char *writtenAtom;
    AtomKind kind;
    // Read for Text rows; number serves Integer and Flag rows. The pair and cover rows leave both
    // null because writeAtom asks the record directly.
    TextSource text;
    NumberSource number;
    // Decides the scope of the rows that hold one value; rowIsInScope treats the pairs and the
    // cover separately.
    RecordField field;
    // Used when it returns more than one value; otherwise text supplies the item.
    ListSource values = nullptr;
};

using M = AudioMetadata;
using RF = RecordField;

// The size has to match the number of rows. A larger one would compile and add an empty row whose
// writtenAtom is null.
constexpr std::array<AtomRow, 19> atomRows = {{
    {{"\251nam"}, "\251nam", AtomKind::Text, &recordText<&M::trackTitle>, nullptr, RF::trackTitle},
    {{"\251art", "\251ART"},
     "\251ART",
     AtomKind::Text,
     &recordText<&M::trackArtist>,
     nullptr,
     RF::trackArtist,
     &recordList<&M::trackArtists>},
    {{"\251alb"}, "\251alb", AtomKind::Text, &recordText<&M::albumTitle>, nullptr, RF::albumTitle},
    {{"\251cmt"}, "\251cmt", AtomKind::Text, &commentText, nullptr, RF::trackComment},
    {{"\251gen"},
     "\251gen",
     AtomKind::Text,
     &recordText<&M::trackGenre>,
     nullptr,
     RF::trackGenre,
     &recordList<&M::trackGenres>},
    {{"\251day"}, "\251day", AtomKind::Text, &yearText, nullptr, RF::trackYear},
    {{"trkn"}, "trkn", AtomKind::TrackPair, nullptr, nullptr, RF::trackNumber},
    {{"disk"}, "disk", AtomKind::DiscPair, nullptr, nullptr, RF::discNumber},
    {{"\251wrt"},
     "\251wrt",
     AtomKind::Text,
     &recordText<&M::trackComposer>,
     nullptr,
     RF::trackComposer,
     &recordList<&M::trackComposers>},
    {{"cprt"}, "cprt", AtomKind::Text, &recordText<&M::trackCopyright>, nullptr, RF::trackCopyright},
    {{"\251grp"}, "\251grp", AtomKind::Text, &recordText<&M::grouping>, nullptr, RF::grouping},
    {{"aART"},
     "aART",
     AtomKind::Text,
     &recordText<&M::albumArtist>,
     nullptr,
     RF::albumArtist,
     &recordList<&M::albumArtists>},
    {{"\251lyr"}, "\251lyr", AtomKind::Text, &recordText<&M::lyrics>, nullptr, RF::lyrics},
    {{"tmpo"}, "tmpo", AtomKind::Integer, nullptr, &recordNumber<&M::bpm>, RF::bpm},
    {{"----:com.apple.iTunes:KEY", "----:com.apple.iTunes:initialkey"},
     "----:com.apple.iTunes:initialkey",
     AtomKind::Text,
     &recordText<&M::key>,
     nullptr,
     RF::key},
    {{"ISRC", "----:com.apple.iTunes:ISRC"},
     "----:com.apple.iTunes:ISRC",
     AtomKind::Text,
     &recordText<&M::ISRC>,
     nullptr,
     RF::ISRC},
    {{"cpil"}, "cpil", AtomKind::Flag, nullptr, &recordNumber<&M::partOfACompilation>, RF::partOfACompilation},
    {{"\251too"}, "\251too", AtomKind::Text, &encodedByText, nullptr, RF::sourceEncodedWith},
    // The scope's artwork decides for the cover; its field is not read.
    {{"APIC", "covr"}, "covr", AtomKind::Cover, nullptr, nullptr, RF::trackTitle},
}};

TagLib::String atomName(const char *name)
{
    return TagLib::String(name, TagLib::String::Latin1);
}

// A missing half of a pair is stored as 0, which MP4TagReader skips as not given.
int pairValue(const std::optional<long long> &value)
{
    return value ? static_cast<int>(*value) : 0;
}

// PNG and GIF are recognised by their exact MIME type; anything else is stored as JPEG.
TagLib::MP4::CoverArt::Format coverFormat(const QString &mimeType)
{
    if (mimeType == QLatin1String("image/png"))
        return TagLib::MP4::CoverArt::PNG;
    if (mimeType == QLatin1String("image/gif"))
        return TagLib::MP4::CoverArt::GIF;
    return TagLib::MP4::CoverArt::JPEG;
}

// Sets the item of one row and does not clear old ones; the caller has already removed them.
void writeAtom(const AtomRow &row, const AudioMetadata &metadata, const Arguments &arguments, TagLib::MP4::Tag *tag)
{
    const TagLib::String name = atomName(row.writtenAtom);
    switch (row.kind) {
    case AtomKind::Text:
        // Two or more values become one item holding a list. A single value or an empty list falls
        // through to the plain text.
        if (row.values && row.values(metadata).size() > 1)
            tag->setItem(name, TagLib::MP4::Item(utf8StringList(row.values(metadata))));
        else if (const std::optional<QString> text = row.text(metadata, arguments))
            tag->setItem(name, TagLib::MP4::Item(TagLib::StringList(utf8String(*text))));
        break;
    case AtomKind::Integer:
        if (const std::optional<long long> number = row.number(metadata))
            tag->setItem(name, TagLib::MP4::Item(static_cast<int>(*number)));
        break;
    case AtomKind::Flag:
        if (const std::optional<long long> number = row.number(metadata))
            tag->setItem(name, TagLib::MP4::Item(*number != 0));
        break;
    case AtomKind::TrackPair: {
        const std::optional<long long> track = metadata.trackNumber();
        const std::optional<long long> total = metadata.totalTracks();
        // With a total the item is built as a pair, so a total of 12 without a track gives (0,
        // 12). Without one the track goes through taglib's setter, where 0 means no track.
        if (total)
            tag->setItem(name, TagLib::MP4::Item(pairValue(track), pairValue(total)));
        else
            tag->setTrack(unsignedOrZero(track));
        break;
    }
    case AtomKind::DiscPair:
        // Written whenever the row is in scope, even with neither number; the resulting (0, 0)
        // reads back as two absent fields.
        tag->setItem(name, TagLib::MP4::Item(pairValue(metadata.discNumber()), pairValue(metadata.discTotal())));
        break;
    case AtomKind::Cover:
        // No artwork writes nothing, and as the old cover is already gone, this is how an update
        // deletes it.
        if (const std::shared_ptr<AlbumArtwork> artwork = metadata.albumArtwork()) {
            TagLib::MP4::CoverArtList covers;
            covers.append(TagLib::MP4::CoverArt(coverFormat(artwork->mimeType()), byteVector(artwork->data())));
            tag->setItem(name, TagLib::MP4::Item(covers));
        }
        break;
    }
}

// Either half of a pair brings the whole item into scope, because the two numbers share one atom
// and must be rewritten together.
bool rowIsInScope(const AtomRow &row, const TagWriteScope &scope)
{
    switch (row.kind) {
    case AtomKind::Cover:
        return scope.includesArtwork();
    case AtomKind::TrackPair:
        return scope.includes(RecordField::trackNumber) || scope.includes(RecordField::totalTracks);
    case AtomKind::DiscPair:
        return scope.includes(RecordField::discNumber) || scope.includes(RecordField::discTotal);
    default:
        // An update adds no encoder credit and leaves the one the file has.
        return scope.isEverything() || (row.field != RecordField::sourceEncodedWith && scope.includes(row.field));
    }
}

// Freeform names are compared without letter case, as players read them.
void removeFreeform(TagLib::MP4::Tag *tag, const QString &name)
{
    // The matching names are collected first, since removeItem changes the map that is being
    // walked.
    std::vector<TagLib::String> atoms;
    for (const auto &[atom, item] : tag->itemMap()) {
        const std::optional<QString> freeform =
            TagFieldMap::iTunesFreeformName(QString::fromStdWString(atom.toWString()));
        if (freeform && freeform->compare(name, Qt::CaseInsensitive) == 0)
            atoms.push_back(atom);
    }
    for (const TagLib::String &atom : atoms)
        tag->removeItem(atom);
}

// Replaces the values of one atom. A freeform atom is removed under each letter case it occurs in,
// so "Mood" replaces "MOOD" instead of standing beside it; a plain atom is removed by its exact
// name. An empty list stops after the removal and so deletes the field.
void writeTextList(TagLib::MP4::Tag *tag, const QString &atom, const QStringList &values)
{
    if (const std::optional<QString> freeform = TagFieldMap::iTunesFreeformName(atom))
        removeFreeform(tag, *freeform);
    else
        tag->removeItem(utf8String(atom));
    if (!values.isEmpty())
        tag->setItem(utf8String(atom), TagLib::MP4::Item(utf8StringList(values)));
}

} // namespace

// The tag must not be null. A full scope visits every row but does not empty the tag first, so
// atoms that no row, map entry or other field names stay in it.
void MP4TagWriter::fillOutMP4Tag(const AudioMetadata &metadata, TagLib::MP4::Tag *tag,
                                 const std::optional<QString> &encodedBy, const std::optional<QString> &comment,
                                 const TagWriteScope &scope)
{
    ZNRequire(tag != nullptr, "nullptr != tag");
    const Arguments arguments{encodedBy, comment};
    for (const AtomRow &row : atomRows) {
        if (!rowIsInScope(row, scope))
            continue;
        // Removal comes before writeAtom because that writes nothing for an absent value, and the
        // old item would otherwise remain.
        for (const char *atom : row.removedAtoms) {
            if (atom)
                tag->removeItem(atomName(atom));
        }
        writeAtom(row, metadata, arguments, tag);
    }
    for (const TagFieldMap::Row &row : TagFieldMap::rows()) {
        if (row.mp4 && scope.includes(row.field))
            writeTextList(tag, QString::fromLatin1(row.mp4), metadata.extendedField(row.field));
    }
    // An update takes the changed names alone, which leaves the file's remaining freeform items as
    // they are.
    const QStringList others = scope.isEverything() ? metadata.otherFields().keys() : scope.changedOtherFields();
    for (const QString &name : others) {
        // Fixed and mapped names are the business of the two loops above; writing them here as
        // well could replace an item those have just set.
        if (name.isEmpty() || TagFieldMap::isFixedMP4FreeformName(name) ||
            TagFieldMap::mp4Field(QLatin1String(TagFieldMap::kITunesFreeform) + name))
            continue;
        writeTextList(tag, QLatin1String(TagFieldMap::kITunesFreeform) + name, metadata.otherField(name));
    }
}
