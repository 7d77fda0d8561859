// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ID3v2TagReader.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/GenericTagReader.h"
#include "metadata/RecordFieldAccess.h"
#include "metadata/TagValueRules.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <optional>

namespace {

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
    RecordField totalField = RecordField::totalTracks;
};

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
        return true;
    }
    return !static_cast<const TagLib::ID3v2::Tag &>(tag).frameList(frameID).isEmpty();
}

std::optional<QString> frameText(const TagLib::ID3v2::FrameList &frames, FrameRule rule)
{
    if (rule == FrameRule::Comment) {
        for (const TagLib::ID3v2::Frame *frame : frames) {
            auto comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame *>(frame);
            if (comment && comment->description().isEmpty())
                return TagValueRules::text(comment->text());
        }
        return std::nullopt;
    }
    if (frames.isEmpty())
        return std::nullopt;
    if (rule == FrameRule::Lyrics) {
        auto lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame *>(frames.front());
        return lyrics ? std::optional(TagValueRules::text(lyrics->text())) : std::nullopt;
    }
    return TagValueRules::text(frames.front()->toString());
}

} // namespace

void ID3v2TagReader::addInfoFromID3v2Tag(const TagLib::ID3v2::Tag *tag, AudioMetadata &metadata)
{
    if (!tag)
        return;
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
            RecordFieldAccess::setNumber(metadata, row.field, pair.number, Precedence::Overwrite);
            if (pair.total)
                RecordFieldAccess::setNumber(metadata, row.totalField, *pair.total, Precedence::Overwrite);
            break;
        }
        }
    }

    if (metadata.albumArtwork())
        return;
    const TagLib::ID3v2::FrameList &pictures = tag->frameList("APIC");
    if (pictures.isEmpty())
        return;
    auto picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(pictures.front());
    if (!picture)
        return;
    auto artwork = std::make_shared<AlbumArtwork>();
    const TagLib::ByteVector bytes = picture->picture();
    artwork->setData(QByteArray(bytes.data(), qsizetype(bytes.size())));
    artwork->setArtworkType(int32_t(picture->type()));
    artwork->setComments(TagValueRules::text(picture->description()));
    artwork->setMimeType(TagValueRules::text(picture->mimeType()));
    metadata.setAlbumArtwork(artwork);
}
