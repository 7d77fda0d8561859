// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ID3v2TagWriter.h"

#include "metadata/TagFieldMap.h"
#include "metadata/TagWriteScope.h"
#include "metadata/TagWriterSupport.h"
#include "platform/ZNException.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <array>
#include <vector>

using namespace TagWriterSupport;

namespace {

// Fills an ID3v2 tag from a record, mostly driven by row tables that pair a frame ID with the
// record field that puts it in scope and the accessor that reads its value. The entry point
// fillOutID3v2Tag runs the tables in a fixed order: the generic fields through taglib's setters
// first, then number pairs, value lists, single frames, extended and other fields, and pictures.
// Adding a frame appends it to the tag, so an update removes the old frames of a field before it
// writes new ones, and a field without a value ends up deleted. The tag takes ownership of each
// frame added to it.
enum class FrameKind {
    Text,         // a text frame in the chosen encoding
    Lyrics,       // USLT in the chosen encoding, language "eng", no description
    Latin1Number, // a text frame in Latin-1 holding decimal digits
};

struct FrameRow {
    const char *frameID;
    FrameKind kind;
    TextSource value;
    RecordField field;
    // When set, this list takes the place of value and kind: the row is written as one text frame
    // with all the values, and an empty list writes no frame.
    ListSource values = nullptr;
};

using M = AudioMetadata;
using RF = RecordField;

// Frames written after the generic fields, only when the record has the value.
constexpr std::array<FrameRow, 9> recordFrames = {{
    {"TIT1", FrameKind::Text, &recordText<&M::grouping>, RF::grouping},
    {"TCOM", FrameKind::Text, &recordText<&M::trackComposer>, RF::trackComposer, &recordList<&M::trackComposers>},
    {"TCOP", FrameKind::Text, &recordText<&M::trackCopyright>, RF::trackCopyright},
    {"USLT", FrameKind::Lyrics, &recordText<&M::lyrics>, RF::lyrics},
    {"TKEY", FrameKind::Text, &recordText<&M::key>, RF::key},
    {"TSRC", FrameKind::Text, &recordText<&M::ISRC>, RF::ISRC},
    {"TPE2", FrameKind::Text, &recordText<&M::albumArtist>, RF::albumArtist, &recordList<&M::albumArtists>},
    {"TBPM", FrameKind::Latin1Number, &recordText<&M::bpm>, RF::bpm},
    {"TCMP", FrameKind::Latin1Number, &recordText<&M::partOfACompilation>, RF::partOfACompilation},
}};

// "n/t", "/t" or "n" frames, in Latin-1.
struct NumberPairRow {
    const char *frameID;
    NumberSource number;
    NumberSource total;
    // Either field in scope rewrites the whole frame, and both numbers then come from the record,
    // so changing the total alone does not lose the track number.
    RecordField numberField;
    RecordField totalField;
};

constexpr std::array<NumberPairRow, 2> numberPairFrames = {{
    {"TRCK", &recordNumber<&M::trackNumber>, &recordNumber<&M::totalTracks>, RF::trackNumber, RF::totalTracks},
    {"TPOS", &recordNumber<&M::discNumber>, &recordNumber<&M::discTotal>, RF::discNumber, RF::discTotal},
}};

// The frames of the generic text fields, for the list fields and updates.
struct GenericFrameRow {
    const char *frameID;
    RecordField field;
    // Null for a field that holds a single value; taglib's setter alone writes that one.
    ListSource values;
};

constexpr std::array<GenericFrameRow, 4> genericFrames = {{
    {"TIT2", RF::trackTitle, nullptr},
    {"TPE1", RF::trackArtist, &recordList<&M::trackArtists>},
    {"TALB", RF::albumTitle, nullptr},
    {"TCON", RF::trackGenre, &recordList<&M::trackGenres>},
}};

// The language of a comment or lyrics frame is a fixed three-byte code, hence the explicit length.
const TagLib::ByteVector englishLanguage("eng", 3);

// Track 3 of 12 gives "3/12", a lone total gives "/12" and a lone number gives "3". With neither
// the result is empty and the caller writes no frame. Presence counts, not the value, so a stored
// 0 is still written.
std::optional<QString> numberPairText(const std::optional<long long> &number, const std::optional<long long> &total)
{
    if (number && total)
        return QString::number(*number) + QLatin1Char('/') + QString::number(*total);
    if (total)
        return QLatin1Char('/') + QString::number(*total);
    if (number)
        return QString::number(*number);
    return std::nullopt;
}

// Exactly four bytes are read from frameID, so it must be a full four-character ID. The frame is
// appended beside others of the same ID; callers that must not leave duplicates remove those
// first.
void addTextFrame(TagLib::ID3v2::Tag *tag, const char *frameID, const TagLib::String &text,
                  TagLib::String::Type encoding)
{
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(frameID, 4), encoding);
    frame->setText(text);
    tag->addFrame(frame);
}

// Each value is converted on its own: under Latin-1 a value that does not fit becomes an empty
// string in the list while its neighbours keep their text.
TagLib::StringList convertedList(const QStringList &values, TagLib::String::Type encoding)
{
    TagLib::StringList list;
    for (const QString &value : values)
        list.append(ID3v2TagWriter::convertedString(value, encoding));
    return list;
}

void addTextFrame(TagLib::ID3v2::Tag *tag, const QByteArray &frameID, const QStringList &values,
                  TagLib::String::Type encoding)
{
    // No values means no frame, so a caller that has just removed the old frames has deleted the
    // field.
    if (values.isEmpty())
        return;
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(
        TagLib::ByteVector(frameID.constData(), unsigned(frameID.size())), encoding);
    frame->setText(convertedList(values, encoding));
    tag->addFrame(frame);
}

// User text frames are matched by description without letter case, as
// players read them ("replaygain_track_gain" and "REPLAYGAIN_TRACK_GAIN").
void removeUserTextFrames(TagLib::ID3v2::Tag *tag, const QString &description)
{
    // The loop walks its own copy of the list, because removeFrame takes entries out of the tag's
    // list.
    const TagLib::ID3v2::FrameList frames = tag->frameList("TXXX");
    for (TagLib::ID3v2::Frame *frame : frames) {
        auto *userText = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
        if (userText &&
            QString::fromStdWString(userText->description().toWString()).compare(description, Qt::CaseInsensitive) == 0)
            tag->removeFrame(frame);
    }
}

void addUserTextFrame(TagLib::ID3v2::Tag *tag, const QString &description, const QStringList &values,
                      TagLib::String::Type encoding)
{
    // Together with removeUserTextFrames, which callers run first, an empty list deletes the field
    // instead of leaving an empty frame.
    if (values.isEmpty())
        return;
    auto *frame = new TagLib::ID3v2::UserTextIdentificationFrame(encoding);
    frame->setDescription(ID3v2TagWriter::convertedString(description, encoding));
    frame->setText(convertedList(values, encoding));
    tag->addFrame(frame);
}

// The form of the map entry picks the frame. After "TXXX:" the rest is a description, after
// "UFID:" it is an owner, and anything else is a plain frame ID; "TXXX:MOOD" gives the description
// "MOOD", since both prefixes are five characters long. Each branch removes the old frames before
// it looks at the values, so an empty list deletes the field.
void writeExtendedField(TagLib::ID3v2::Tag *tag, const TagFieldMap::Row &row, const QStringList &values,
                        TagLib::String::Type encoding)
{
    const QString entry = QLatin1String(row.id3v2);
    if (entry.startsWith(QLatin1String("TXXX:"))) {
        const QString description = entry.mid(5);
        removeUserTextFrames(tag, description);
        addUserTextFrame(tag, description, values, encoding);
    } else if (entry.startsWith(QLatin1String("UFID:"))) {
        const TagLib::String owner(entry.mid(5).toLatin1().constData(), TagLib::String::Latin1);
        const TagLib::ID3v2::FrameList frames = tag->frameList("UFID");
        for (TagLib::ID3v2::Frame *frame : frames) {
            auto *identifier = dynamic_cast<TagLib::ID3v2::UniqueFileIdentifierFrame *>(frame);
            // Owners are compared exactly, unlike the descriptions of user text frames.
            // Identifiers of other owners stay in the tag.
            if (identifier && identifier->owner() == owner)
                tag->removeFrame(frame);
        }
        // A unique file identifier frame holds one identifier, so the first value is written, as
        // UTF-8 bytes, and further values are left out.
        if (!values.isEmpty())
            tag->addFrame(new TagLib::ID3v2::UniqueFileIdentifierFrame(owner, byteVector(values.front().toUtf8())));
    } else {
        tag->removeFrames(row.id3v2);
        addTextFrame(tag, entry.toLatin1(), values, encoding);
    }
}

// The comment the reader takes is the first comment frame without a
// description; an update changes that one and no other.
void updateComment(TagLib::ID3v2::Tag *tag, const std::optional<QString> &comment, TagLib::String::Type encoding)
{
    const TagLib::ID3v2::FrameList frames = tag->frameList("COMM");
    for (TagLib::ID3v2::Frame *frame : frames) {
        auto *existing = dynamic_cast<TagLib::ID3v2::CommentsFrame *>(frame);
        // A comment with a description is passed over, and so is a COMM frame that taglib holds as
        // another class.
        if (!existing || !existing->description().isEmpty())
            continue;
        if (comment)
            existing->setText(ID3v2TagWriter::convertedString(*comment, encoding));
        else
            tag->removeFrame(frame);
        // Stopping here keeps later comments without a description as they are.
        return;
    }
    if (!comment)
        return;
    // Reached when the tag has no comment without a description, so a new one is added next to
    // those that have one.
    auto *frame = new TagLib::ID3v2::CommentsFrame(encoding);
    frame->setLanguage(englishLanguage);
    frame->setText(ID3v2TagWriter::convertedString(*comment, encoding));
    tag->addFrame(frame);
}

// The new picture goes first, since readers take the first; pictures of
// other types stay behind it.
void updatePictures(TagLib::ID3v2::Tag *tag, const AlbumArtwork *artwork, std::optional<int> previousType,
                    TagLib::ID3v2::AttachedPictureFrame *newFrame)
{
    const TagLib::ID3v2::FrameList frames = tag->frameList("APIC");
    std::vector<TagLib::ID3v2::Frame *> kept;
    for (TagLib::ID3v2::Frame *frame : frames) {
        auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame);
        const int type = picture ? int(picture->type()) : -1;
        // Two types give way: the one the record's picture had before and the one it has now. If a
        // picture of type 3 becomes type 4, old frames of both types go and a frame of type 8 is
        // kept. With no artwork, the previous type alone decides, which is how a picture is
        // deleted.
        const bool replaced = (previousType && type == *previousType) || (artwork && type == pictureType(*artwork));
        if (replaced) {
            tag->removeFrame(frame);
        } else {
            // The false argument takes the frame out of the tag without deleting it, so that the
            // pointer stays valid until the frame is added back below. Without it, kept would hold
            // freed frames.
            tag->removeFrame(frame, false);
            kept.push_back(frame);
        }
    }
    if (newFrame)
        tag->addFrame(newFrame);
    for (TagLib::ID3v2::Frame *frame : kept)
        tag->addFrame(frame);
}

} // namespace

TagLib::String ID3v2TagWriter::convertedString(const QString &text, TagLib::String::Type encoding)
{
    switch (encoding) {
    case TagLib::String::Latin1: {
        for (const QChar c : text) {
            // One character beyond U+00FF empties the whole text, not just that character: "é"
            // (U+00E9) passes, while a single "Ł" (U+0141) turns "Łódź" into an empty string.
            if (c.unicode() > 0xFF)
                return TagLib::String();
        }
        return TagLib::String(byteVector(text.toLatin1()), TagLib::String::Latin1);
    }
    case TagLib::String::UTF16: {
        // The bytes FF FE mark little-endian order, so each unit follows with its low byte first:
        // "A" (U+0041) becomes 41 00. Characters beyond U+FFFF need no special case, as QString
        // already holds them as two surrogate units.
        QByteArray bytes("\xFF\xFE", 2);
        for (const QChar c : text) {
            const char16_t unit = c.unicode();
            bytes.append(char(unit & 0xFF));
            bytes.append(char(unit >> 8));
        }
        return TagLib::String(byteVector(bytes), TagLib::String::UTF16);
    }
    // An encoding not named above also takes the UTF-8 path.
    default:
        return TagLib::String(byteVector(text.toUtf8()), TagLib::String::UTF8);
    }
}

// The tag must not be null and the version must be 3 or 4; both are checked before the tag is
// touched. The encoder and comment texts come from the caller rather than the record, and reach
// the row accessors through arguments.
void ID3v2TagWriter::fillOutID3v2Tag(const AudioMetadata &metadata, TagLib::ID3v2::Tag *tag, int majorVersion,
                                     TagLib::String::Type taglibTextEncoding, const std::optional<QString> &encodedBy,
                                     const std::optional<QString> &comment, const TagWriteScope &scope)
{
    ZNRequire(tag != nullptr, "nullptr != tag");
    ZNRequire(majorVersion == 3 || majorVersion == 4, "3 == majorVersion || 4 == majorVersion");
    const Arguments arguments{encodedBy, comment};
    const TagLib::String::Type encoding = taglibTextEncoding;
    // An absent field becomes an empty string, which taglib's setters treat as a request to clear
    // the field.
    const auto converted = [encoding](const std::optional<QString> &text) {
        return text ? convertedString(*text, encoding) : TagLib::String();
    };
    const bool everything = scope.isEverything();

    if (everything) {
        // The IDs are collected first because removeFrames changes the map that is being walked.
        std::vector<TagLib::ByteVector> frameIDs;
        for (const auto &entry : tag->frameListMap())
            frameIDs.push_back(entry.first);
        for (const TagLib::ByteVector &frameID : frameIDs)
            tag->removeFrames(frameID);
        tag->header()->setMajorVersion(static_cast<unsigned int>(majorVersion));
    }
    // This must come before the setters below, since the frames taglib creates in them take their
    // encoding from the factory.
    TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(encoding);

    if (scope.includes(RecordField::trackTitle))
        tag->setTitle(converted(metadata.trackTitle()));
    if (scope.includes(RecordField::trackArtist))
        tag->setArtist(converted(metadata.trackArtist()));
    if (scope.includes(RecordField::albumTitle))
        tag->setAlbum(converted(metadata.albumTitle()));
    if (scope.includes(RecordField::trackYear)) {
        // Removed even when the record has no year, so that an update can delete the date. TDRC
        // belongs to version 2.4; for a 2.3 tag taglib converts it on saving.
        tag->removeFrames("TDRC");
        if (const std::optional<QString> year = yearText(metadata, arguments))
            addTextFrame(tag, "TDRC", utf8String(*year), TagLib::String::Latin1);
    }
    if (everything) {
        // The tag has just been emptied, so the first COMM frame found below is the one this call
        // made. The setter takes no language, which is why the frame is looked up again to set it.
        tag->setComment(converted(comment));
        if (!tag->comment().isEmpty()) {
            const auto comments = tag->frameListMap().find("COMM");
            if (comments != tag->frameListMap().end() && !comments->second.isEmpty()) {
                if (auto *frame = dynamic_cast<TagLib::ID3v2::CommentsFrame *>(comments->second.front()))
                    frame->setLanguage(englishLanguage);
            }
        }
    } else if (scope.includes(RecordField::trackComment)) {
        updateComment(tag, comment, encoding);
    }

    for (const NumberPairRow &row : numberPairFrames) {
        if (!scope.includes(row.numberField) && !scope.includes(row.totalField))
            continue;
        // Both halves share one frame, so it is removed whole and rebuilt from the record.
        tag->removeFrames(row.frameID);
        if (const std::optional<QString> text = numberPairText(row.number(metadata), row.total(metadata)))
            addTextFrame(tag, row.frameID, utf8String(*text), TagLib::String::Latin1);
    }

    if (scope.includes(RecordField::trackGenre))
        tag->setGenre(converted(metadata.trackGenre()));

    // Several values: one frame holding the list (taglib separates the values
    // as the tag's version allows).
    for (const GenericFrameRow &row : genericFrames) {
        if (!row.values || !scope.includes(row.field))
            continue;
        const QStringList values = row.values(metadata);
        // With fewer than two values the frame written by the setter above already says
        // everything.
        if (values.size() < 2)
            continue;
        // Drops the single text the setter wrote. For the artists "A" and "B" that frame is
        // replaced by one holding both values, so this loop must run after the setters.
        tag->removeFrames(row.frameID);
        addTextFrame(tag, QByteArray(row.frameID), values, encoding);
    }

    for (const FrameRow &row : recordFrames) {
        if (!scope.includes(row.field))
            continue;
        // A full write emptied the tag at the start. In an update the removal comes before the
        // value is read, so a value that is now absent deletes its frame.
        if (!everything)
            tag->removeFrames(row.frameID);
        if (row.values) {
            addTextFrame(tag, QByteArray(row.frameID), row.values(metadata), encoding);
            continue;
        }
        const std::optional<QString> text = row.value(metadata, arguments);
        if (!text)
            continue;
        switch (row.kind) {
        case FrameKind::Text:
            addTextFrame(tag, row.frameID, convertedString(*text, encoding), encoding);
            break;
        case FrameKind::Lyrics: {
            auto *frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(encoding);
            frame->setLanguage(englishLanguage);
            frame->setText(convertedString(*text, encoding));
            tag->addFrame(frame);
            break;
        }
        case FrameKind::Latin1Number:
            addTextFrame(tag, row.frameID, utf8String(*text), TagLib::String::Latin1);
            break;
        }
    }

    for (const TagFieldMap::Row &row : TagFieldMap::rows()) {
        if (row.id3v2 && scope.includes(row.field))
            writeExtendedField(tag, row, metadata.extendedField(row.field), encoding);
    }
    // An update visits the changed names alone, so other user text frames in the file are left as
    // they are.
    const QStringList others = everything ? metadata.otherFields().keys() : scope.changedOtherFields();
    for (const QString &name : others) {
        // A name that the map ties to a user text field belongs to the loop above; handling it
        // here would remove and rewrite that frame.
        if (TagFieldMap::id3v2UserTextField(name))
            continue;
        removeUserTextFrames(tag, name);
        addUserTextFrame(tag, name, metadata.otherField(name), encoding);
    }

    if (scope.includesArtwork()) {
        const std::shared_ptr<AlbumArtwork> artwork = metadata.albumArtwork();
        // Stays null when the record has no artwork; updatePictures then removes the old picture
        // and adds none.
        TagLib::ID3v2::AttachedPictureFrame *frame = nullptr;
        if (artwork) {
            frame = new TagLib::ID3v2::AttachedPictureFrame();
            frame->setMimeType(TagLib::String(byteVector(artwork->mimeType().toLatin1()), TagLib::String::Latin1));
            frame->setPicture(byteVector(artwork->data()));
            frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(pictureType(*artwork)));
            const QString description = artwork->comments();
            if (!description.isEmpty())
                frame->setDescription(convertedString(description, encoding));
        }
        updatePictures(tag, artwork.get(), scope.previousArtworkType(), frame);
    }

    // An update leaves the encoder credit the file already has. No removal is needed, because a
    // full write starts from an empty tag.
    if (everything && encodedBy)
        addTextFrame(tag, "TENC", convertedString(*encodedBy, encoding), encoding);
}
