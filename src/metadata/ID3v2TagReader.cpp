// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ID3v2TagReader.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/GenericTagReader.h"
#include "metadata/RecordFieldAccess.h"
#include "metadata/TagFieldMap.h"
#include "metadata/TagValueRules.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <optional>

namespace {

// Transfers an ID3v2 tag into a metadata record in several passes whose order matters. The generic
// fields come first, then single frames by table, then multi-valued lists, the full date, extended
// and free-form fields, and last the artwork. Most passes only fill gaps, but number pairs and
// lists overwrite what the generic pass stored in simpler form. For that reason the presence of
// the list fields and the year is noted before the first pass runs.
constexpr GenericRow kGenericRows[] = {
    {GenericItem::Album, RecordField::albumTitle}, {GenericItem::Artist, RecordField::trackArtist},
    {GenericItem::Genre, RecordField::trackGenre}, {GenericItem::Year, RecordField::trackYear},
    {GenericItem::Title, RecordField::trackTitle}, {GenericItem::Track, RecordField::trackNumber},
};

enum class FrameRule {
    Text,          // the first frame's text
    StrictInteger, // taglib's integer conversion of the first frame's text
    Comment,       // the first comment frame without a description
    Lyrics,        // the first lyrics frame, whatever its language and description
    NumberPair,    // "n/m" into the field and the total field; overwrites
};

struct FrameRow {
    const char *frameID;
    RecordField field;
    FrameRule rule;
    // Read only for number pairs; the other rules ignore it.
    RecordField totalField = RecordField::totalTracks;
};

// The track frame is also covered by the generic rows, which give only the number; the pair rule
// adds the total. The comment is left to this table because the choice of frame depends on its
// description.
constexpr FrameRow kFrameRows[] = {
    {"COMM", RecordField::trackComment, FrameRule::Comment},
    {"TCOM", RecordField::trackComposer, FrameRule::Text},
    {"TCOP", RecordField::trackCopyright, FrameRule::Text},
    {"TENC", RecordField::sourceEncodedWith, FrameRule::Text},
    {"TBPM", RecordField::bpm, FrameRule::StrictInteger},
    {"TKEY", RecordField::key, FrameRule::Text},
    {"TSRC", RecordField::ISRC, FrameRule::Text},
    {"TCMP", RecordField::partOfACompilation, FrameRule::StrictInteger},
    {"USLT", RecordField::lyrics, FrameRule::Lyrics},
    {"TPE2", RecordField::albumArtist, FrameRule::Text},
    {"TRCK", RecordField::trackNumber, FrameRule::NumberPair, RecordField::totalTracks},
    {"TPOS", RecordField::discNumber, FrameRule::NumberPair, RecordField::discTotal},
    {"TIT1", RecordField::grouping, FrameRule::Text},
};

// The frame behind each generic text: taglib reports an empty string for a
// missing frame, so presence is asked of the frame list.
bool frameCounts(const TagLib::Tag &tag, GenericItem item, const TagLib::String &)
{
    const char *frameID = nullptr;
    switch (item) {
    case GenericItem::Title:
        frameID = "TIT2";
        break;
    case GenericItem::Artist:
        frameID = "TPE1";
        break;
    case GenericItem::Album:
        frameID = "TALB";
        break;
    case GenericItem::Comment:
        frameID = "COMM";
        break;
    case GenericItem::Genre:
        frameID = "TCON";
        break;
    case GenericItem::Year:
    case GenericItem::Track:
        // Numbers are judged by being nonzero in the generic reader, which does not call this
        // function for them.
        return true;
    }
    // The downcast is valid because this function is handed to the generic reader only together
    // with an ID3v2 tag.
    return !static_cast<const TagLib::ID3v2::Tag &>(tag).frameList(frameID).isEmpty();
}

// Returns nothing when no frame fits the rule, which differs from a frame with an empty text: that
// one yields an empty string.
std::optional<QString> frameText(const TagLib::ID3v2::FrameList &frames, FrameRule rule)
{
    if (rule == FrameRule::Comment) {
        for (const TagLib::ID3v2::Frame *frame : frames) {
            auto comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame *>(frame);
            // Comments with a description are passed over, even when no other comment exists.
            if (comment && comment->description().isEmpty())
                return TagValueRules::text(comment->text());
        }
        return std::nullopt;
    }
    if (frames.isEmpty())
        return std::nullopt;
    if (rule == FrameRule::Lyrics) {
        auto lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame *>(frames.front());
        // A frame listed under the lyrics ID may still be of another class, so the cast is
        // checked.
        return lyrics ? std::optional(TagValueRules::text(lyrics->text())) : std::nullopt;
    }
    return TagValueRules::text(frames.front()->toString());
}

// The list fields and their frames; taglib's generic accessors join the
// values of a frame with a space.
struct ListRow {
    const char *frameID;
    RecordField field;
};

constexpr ListRow kListRows[] = {
    {"TPE1", RecordField::trackArtist},
    {"TPE2", RecordField::albumArtist},
    {"TCOM", RecordField::trackComposer},
    {"TCON", RecordField::trackGenre},
};

// Keeps the values of one frame apart instead of joining them. A frame that is not a text frame
// gives an empty list.
QStringList textValues(const TagLib::ID3v2::Frame *frame)
{
    QStringList values;
    if (auto text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(frame))
        for (const TagLib::String &value : text->fieldList())
            values << TagValueRules::text(value);
    return values;
}

// ID3v2 genres may be ID3v1 genre numbers.
QStringList genreNames(const QStringList &values)
{
    QStringList names;
    for (const QString &value : values) {
        bool isNumber = false;
        const int number = value.toInt(&isNumber);
        const QString name = isNumber ? TagValueRules::text(TagLib::ID3v1::genre(number)) : value;
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

// The values of a user text frame without its description.
QStringList userTextValues(const TagLib::ID3v2::UserTextIdentificationFrame &frame)
{
    QStringList values;
    // The list is held in a local variable so that both iterators belong to the same object. Its
    // first element is the description, which the loop skips.
    const TagLib::StringList fields = frame.fieldList();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (it != fields.begin())
            values << TagValueRules::text(*it);
    return values;
}

// Visits user text frames, then unique identifiers, then the plain frames of the field map. Since
// each step only fills gaps, an earlier source wins when two of them supply the same extended
// field.
void addExtendedAndOtherFields(const TagLib::ID3v2::Tag &tag, AudioMetadata &metadata)
{
    for (const TagLib::ID3v2::Frame *frame : tag.frameList("TXXX")) {
        auto userText = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
        if (!userText)
            continue;
        const QString description = TagValueRules::text(userText->description());
        if (std::optional<ExtendedField> field = TagFieldMap::id3v2UserTextField(description))
            RecordFieldAccess::setExtended(metadata, *field, userTextValues(*userText), Precedence::Fill);
        else if (!description.isEmpty() && !TagFieldMap::isEncodingDetail(description))
            RecordFieldAccess::setOther(metadata, description, userTextValues(*userText), Precedence::Fill);
    }
    for (const TagLib::ID3v2::Frame *frame : tag.frameList("UFID")) {
        auto identifier = dynamic_cast<const TagLib::ID3v2::UniqueFileIdentifierFrame *>(frame);
        if (!identifier)
            continue;
        if (std::optional<ExtendedField> field =
                TagFieldMap::id3v2UniqueIdentifierField(TagValueRules::text(identifier->owner()))) {
            const TagLib::ByteVector bytes = identifier->identifier();
            // The identifier is raw bytes without a terminating zero, so its length has to be
            // passed along.
            RecordFieldAccess::setExtended(metadata, *field, {QString::fromUtf8(bytes.data(), int(bytes.size()))},
                                           Precedence::Fill);
        }
    }
    for (const TagFieldMap::Row &row : TagFieldMap::rows()) {
        // A name with a colon is not a plain frame ID and cannot be looked up in the frame list;
        // user text and identifier frames have been handled by the loops above.
        if (!row.id3v2 || QByteArray(row.id3v2).contains(':'))
            continue;
        const TagLib::ID3v2::FrameList &frames = tag.frameList(row.id3v2);
        // Only the first frame of an ID is used, with all of its values.
        if (!frames.isEmpty())
            RecordFieldAccess::setExtended(metadata, row.field, textValues(frames.front()), Precedence::Fill);
    }
}

} // namespace

void ID3v2TagReader::addInfoFromID3v2Tag(const TagLib::ID3v2::Tag *tag, AudioMetadata &metadata)
{
    if (!tag)
        return;
    // Must be recorded before the generic pass, which itself makes these fields present.
    // Afterwards a value from an earlier tag could not be told from one just written.
    bool listWasAbsent[std::size(kListRows)];
    for (std::size_t i = 0; i < std::size(kListRows); ++i)
        listWasAbsent[i] = !RecordFieldAccess::isPresent(metadata, kListRows[i].field);
    const bool yearWasAbsent = !metadata.trackYear();

    GenericTagReader::fill(*tag, kGenericRows, metadata, &frameCounts);

    for (const FrameRow &row : kFrameRows) {
        std::optional<QString> text = frameText(tag->frameList(row.frameID), row.rule);
        if (!text)
            continue;
        switch (row.rule) {
        case FrameRule::Text:
        case FrameRule::Comment:
        case FrameRule::Lyrics:
            RecordFieldAccess::setText(metadata, row.field, *text, Precedence::Fill);
            break;
        case FrameRule::StrictInteger:
            RecordFieldAccess::setNumber(metadata, row.field, TagValueRules::strictInteger(*text), Precedence::Fill);
            break;
        case FrameRule::NumberPair: {
            TagValueRules::NumberPair pair = TagValueRules::numberPair(*text);
            // Overwriting replaces the number of the generic pass, and also one that was in the
            // record before this call.
            RecordFieldAccess::setNumber(metadata, row.field, pair.number, Precedence::Overwrite);
            if (pair.total)
                RecordFieldAccess::setNumber(metadata, row.totalField, *pair.total, Precedence::Overwrite);
            break;
        }
        }
    }

    for (std::size_t i = 0; i < std::size(kListRows); ++i) {
        const TagLib::ID3v2::FrameList &frames = tag->frameList(kListRows[i].frameID);
        // A list that was already present on entry is kept, so this tag does not replace another
        // source's values.
        if (!listWasAbsent[i] || frames.isEmpty())
            continue;
        QStringList values = textValues(frames.front());
        if (kListRows[i].field == RecordField::trackGenre)
            values = genreNames(values);
        // A single value has been stored by the passes above. With two values "A" and "B", those
        // passes may have stored the joined "A B", which is now replaced by the separate values.
        if (values.size() > 1)
            RecordFieldAccess::setValues(metadata, kListRows[i].field, ValueRule::Text, values, Precedence::Overwrite);
    }
    const TagLib::ID3v2::FrameList &dates = tag->frameList("TDRC");
    // The generic pass sets just the year, so the earlier note is needed to tell whether the
    // fuller date text may be applied.
    if (yearWasAbsent && !dates.isEmpty())
        RecordFieldAccess::setReleaseDate(metadata, TagValueRules::text(dates.front()->toString()), Precedence::Fill);
    addExtendedAndOtherFields(*tag, metadata);

    // Artwork that is already in the record is kept. This must stay the last step, as the returns
    // from here on would skip anything placed after it.
    if (metadata.albumArtwork())
        return;
    const TagLib::ID3v2::FrameList &pictures = tag->frameList("APIC");
    if (pictures.isEmpty())
        return;
    // Only the first picture is considered, whatever its type. If it is not of the expected class,
    // no later one is tried.
    auto picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(pictures.front());
    if (!picture)
        return;
    auto artwork = std::make_shared<AlbumArtwork>();
    const TagLib::ByteVector bytes = picture->picture();
    // This constructor copies the bytes, so the artwork does not depend on the tag, which the
    // caller may destroy after the call.
    artwork->setData(QByteArray(bytes.data(), qsizetype(bytes.size())));
    artwork->setArtworkType(int32_t(picture->type()));
    artwork->setComments(TagValueRules::text(picture->description()));
    artwork->setMimeType(TagValueRules::text(picture->mimeType()));
    metadata.setAlbumArtwork(artwork);
}
