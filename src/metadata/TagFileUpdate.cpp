// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/TagFileUpdate.h"

#include "metadata/APETagWriter.h"
#include "metadata/AudioMetadata.h"
#include "metadata/ID3v1TagWriter.h"
#include "metadata/ID3v2TagWriter.h"
#include "metadata/MP4TagWriter.h"
#include "metadata/TagWriteScope.h"
#include "metadata/TagWriterSupport.h"
#include "metadata/TrailingAPETag.h"
#include "metadata/XiphCommentReader.h"
#include "metadata/XiphCommentWriter.h"
#include "metadata/XiphMetadataReader.h"
#include "platform/FileReplacement.h"
#include "platform/Format.h"
#include "platform/Localization.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <functional>
#include <type_traits>
#include <vector>

namespace {

// What one update writes: the record, the comment and the fields to touch.
struct Edit {
    const AudioMetadata &record;
    const std::optional<QString> &comment;
    const TagWriteScope &scope;
    const TagFileUpdate::Options &options;
    bool checkOnly = false; // stop after the checks, writing nothing
};

// Outcome of writing into the copy: written, or why not.
enum class Result { Saved, NotValid, NotSaved, WouldLoseFields };

// taglib drops comment fields it cannot read (an empty value, a picture in
// Base64 broken into lines) and writes back only what it kept: such a file
// is refused rather than losing them.
bool taglibHoldsEveryField(TagLib::Ogg::XiphComment *comment, const std::optional<QByteArray> &raw)
{
    const std::optional<XiphCommentReader::FieldMap> fields =
        raw ? XiphCommentReader::fieldsOfCommentData(*raw) : std::nullopt;
    if (!comment || !fields)
        return true;
    qsizetype count = 0;
    for (const QStringList &values : *fields) {
        // taglib renders no field with an empty value.
        if (values.contains(QString()))
            return false;
        count += values.size();
    }
    return count <= qsizetype(comment->fieldCount() + comment->pictureList().size());
}

// taglib takes a file as valid when its tags parse; a file cut short
// before its audio (or that never had any) is refused as well, so that
// writing a tag into it cannot pass for success.
bool hasAudio(TagLib::File &file)
{
    const TagLib::AudioProperties *properties = file.isValid() ? file.audioProperties() : nullptr;
    return properties && properties->sampleRate() > 0 && properties->lengthInMilliseconds() > 0;
}

// WavPack blocks ("wvpk" and their size) must follow one another up to the
// tags at the end; a file cut inside its audio would get its tag where the
// audio should go on.
bool wavPackBlocksAreWhole(TagLib::File &file)
{
    // A block is at least its 32-byte header; a day of 384 kHz audio in
    // blocks of a tenth of a second is far below the count allowed here.
    constexpr unsigned int kSmallestBlock = 24;
    constexpr long kMostBlocks = 1L << 22;
    const long length = file.length();
    long position = 0;
    for (long blocks = 0; position < length && blocks < kMostBlocks; ++blocks) {
        file.seek(position);
        const TagLib::ByteVector header = file.readBlock(8);
        if (header.startsWith("APETAGEX") || header.startsWith("TAG"))
            return position > 0;
        if (header.size() < 8 || !header.startsWith("wvpk") || header.toUInt(4, false) < kSmallestBlock)
            return false;
        position += 8 + long(header.toUInt(4, false));
    }
    return position == length;
}

bool id3v1FieldsChanged(const TagWriteScope &scope)
{
    for (RecordField field :
         {RecordField::trackTitle, RecordField::trackArtist, RecordField::albumTitle, RecordField::trackComment,
          RecordField::trackGenre, RecordField::trackYear, RecordField::trackNumber})
        if (scope.includes(field))
            return true;
    return false;
}

// The version the tag is kept in (v2.2 tags, which taglib cannot write, and
// new tags take the preferred one) and the text encoding new frames get.
TagLib::ID3v2::Version id3v2Version(TagLib::ID3v2::Tag *tag, bool existed, const TagFileUpdate::Options &options)
{
    const unsigned int major = existed ? tag->header()->majorVersion() : 0;
    if (major == 3 || (major != 4 && options.newID3v2Version == 3))
        return TagLib::ID3v2::v3;
    return TagLib::ID3v2::v4;
}

void updateID3v2(TagLib::ID3v2::Tag *tag, TagLib::ID3v2::Version version, const Edit &edit)
{
    const int major = version == TagLib::ID3v2::v3 ? 3 : 4;
    // ID3v2.3 has no UTF-8.
    const TagLib::String::Type encoding = major == 3 ? TagLib::String::UTF16 : TagLib::String::UTF8;
    ID3v2TagWriter::fillOutID3v2Tag(edit.record, tag, major, encoding, std::nullopt, edit.comment, edit.scope);
}

void updateID3v1(TagLib::ID3v1::Tag *tag, const Edit &edit)
{
    if (id3v1FieldsChanged(edit.scope))
        ID3v1TagWriter::fillOutID3v1Tag(edit.record, tag, edit.comment);
}

Result updateMP3(const char *name, const Edit &edit)
{
    TagLib::MPEG::File file(name);
    if (!hasAudio(file))
        return Result::NotValid;
    if (edit.checkOnly)
        return Result::Saved;
    const bool hadID3v2 = file.hasID3v2Tag();
    int tags = 0;
    TagLib::ID3v2::Version version = TagLib::ID3v2::v4;
    if (hadID3v2 || (!file.hasID3v1Tag() && !file.hasAPETag())) {
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
        version = id3v2Version(tag, hadID3v2, edit.options);
        updateID3v2(tag, version, edit);
        tags |= TagLib::MPEG::File::ID3v2;
    }
    if (file.hasID3v1Tag()) {
        updateID3v1(file.ID3v1Tag(), edit);
        tags |= TagLib::MPEG::File::ID3v1;
    }
    if (file.hasAPETag()) {
        APETagWriter::fillOutAPETag(edit.record, file.APETag(), std::nullopt, edit.comment, edit.scope);
        tags |= TagLib::MPEG::File::APE;
    }
    return file.save(tags, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate) ? Result::Saved
                                                                                           : Result::NotSaved;
}

// FLAC pictures of the replaced artwork's type (and of the new one's) make
// way for the new picture; other pictures stay.
void updateFLACPictures(TagLib::FLAC::File &file, const Edit &edit)
{
    if (!edit.scope.includesArtwork())
        return;
    const std::shared_ptr<AlbumArtwork> artwork = edit.record.albumArtwork();
    const std::optional<int> previous = edit.scope.previousArtworkType();
    const TagLib::List<TagLib::FLAC::Picture *> pictures = file.pictureList();
    // A single picture is the file's artwork whatever its type.
    const bool single = pictures.size() == 1;
    for (TagLib::FLAC::Picture *picture : pictures) {
        const int type = int(picture->type());
        if (single || (previous && type == *previous) || (artwork && type == TagWriterSupport::pictureType(*artwork)))
            file.removePicture(picture);
    }
    if (!artwork)
        return;
    auto *picture = new TagLib::FLAC::Picture();
    picture->setType(static_cast<TagLib::FLAC::Picture::Type>(TagWriterSupport::pictureType(*artwork)));
    picture->setMimeType(TagWriterSupport::utf8String(artwork->mimeType()));
    picture->setData(TagWriterSupport::byteVector(artwork->data()));
    if (!artwork->comments().isEmpty())
        picture->setDescription(TagWriterSupport::utf8String(artwork->comments()));
    file.addPicture(picture);
}

Result updateFLAC(const char *name, const Edit &edit)
{
    TagLib::FLAC::File file(name);
    if (!hasAudio(file))
        return Result::NotValid;
    if (file.hasXiphComment()) {
        const std::optional<XiphMetadataReader::FLACRawBlocks> raw =
            XiphMetadataReader::flacRawBlocks(QFile::decodeName(name));
        if (raw && !taglibHoldsEveryField(file.xiphComment(), raw->comment))
            return Result::WouldLoseFields;
    }
    if (edit.checkOnly)
        return Result::Saved;
    XiphCommentWriter::fillOutXiphComment(edit.record, file.xiphComment(true), std::nullopt, edit.comment, false,
                                          edit.scope);
    updateFLACPictures(file, edit);
    if (file.hasID3v2Tag())
        updateID3v2(file.ID3v2Tag(), TagLib::ID3v2::v4, edit);
    if (file.hasID3v1Tag())
        updateID3v1(file.ID3v1Tag(), edit);
    return file.save() ? Result::Saved : Result::NotSaved;
}

template <typename File> Result updateOgg(const char *name, const Edit &edit)
{
    File file(name);
    if (!hasAudio(file) || !file.tag())
        return Result::NotValid;
    if (!taglibHoldsEveryField(file.tag(), XiphMetadataReader::oggCommentData(file)))
        return Result::WouldLoseFields;
    if (edit.checkOnly)
        return Result::Saved;
    XiphCommentWriter::fillOutXiphComment(edit.record, file.tag(), std::nullopt, edit.comment, true, edit.scope);
    return file.save() ? Result::Saved : Result::NotSaved;
}

// Ogg files are tried as each Ogg codec in turn; taglib refuses the others.
Result updateOggAny(const char *name, const Edit &edit)
{
    for (auto update : {&updateOgg<TagLib::Ogg::Vorbis::File>, &updateOgg<TagLib::Ogg::Opus::File>,
                        &updateOgg<TagLib::Ogg::Speex::File>, &updateOgg<TagLib::Ogg::FLAC::File>}) {
        const Result result = update(name, edit);
        if (result != Result::NotValid)
            return result;
    }
    return Result::NotValid;
}

Result updateMP4(const char *name, const Edit &edit)
{
    TagLib::MP4::File file(name);
    if (!hasAudio(file) || !file.tag())
        return Result::NotValid;
    if (edit.checkOnly)
        return Result::Saved;
    MP4TagWriter::fillOutMP4Tag(edit.record, file.tag(), std::nullopt, edit.comment, edit.scope);
    return file.save() ? Result::Saved : Result::NotSaved;
}

// Monkey's Audio, WavPack and Musepack: the APE tag (made when missing) and
// an ID3v1 tag where one is.
template <typename File> Result updateAPE(const char *name, const Edit &edit)
{
    File file(name);
    if (!hasAudio(file))
        return Result::NotValid;
    if constexpr (std::is_same_v<File, TagLib::WavPack::File>) {
        if (!wavPackBlocksAreWhole(file))
            return Result::NotValid;
    }
    if (edit.checkOnly)
        return Result::Saved;
    APETagWriter::fillOutAPETag(edit.record, file.APETag(true), std::nullopt, edit.comment, edit.scope);
    if (file.hasID3v1Tag())
        updateID3v1(file.ID3v1Tag(), edit);
    return file.save() ? Result::Saved : Result::NotSaved;
}

// The seek table of a True Audio file (one 32-bit size per frame after the
// 22-byte header) must fit, and the frames it counts must be in the file.
bool trueAudioIsWhole(TagLib::TrueAudio::File &file)
{
    const long length = file.length();
    const long start = file.hasID3v2Tag() ? long(file.ID3v2Tag()->header()->completeTagSize()) : 0;
    file.seek(start);
    const TagLib::ByteVector header = file.readBlock(22);
    if (header.size() < 22 || !header.startsWith("TTA1"))
        return false;
    const unsigned long long rate = header.toUInt(10, false);
    const unsigned long long samples = header.toUInt(14, false);
    if (rate == 0)
        return false;
    const unsigned long long frameLength = rate * 256 / 245;
    const unsigned long long frames = (samples + frameLength - 1) / frameLength;
    // Real seek tables are a few thousand entries (a frame is about a second).
    constexpr unsigned long long kMostFrames = 1ULL << 22;
    if (frames > kMostFrames || frames > (unsigned long long)(length) / 4)
        return false;
    const long tableEnd = start + 22 + long(frames) * 4 + 4;
    if (tableEnd > length)
        return false;
    file.seek(start + 22);
    const TagLib::ByteVector table = file.readBlock(static_cast<unsigned long>(frames * 4));
    unsigned long long audio = 0;
    for (unsigned int i = 0; i + 4 <= table.size(); i += 4)
        audio += table.toUInt(i, false);
    return (unsigned long long)(tableEnd) + audio <= (unsigned long long)(length);
}

// True Audio files carry ID3 tags, or an APE tag when FFmpeg wrote them.
Result updateTrueAudio(const char *name, const Edit &edit)
{
    TagLib::TrueAudio::File file(name);
    if (!hasAudio(file) || !trueAudioIsWhole(file))
        return Result::NotValid;
    if (edit.checkOnly)
        return Result::Saved;
    if (!file.hasID3v2Tag() && !file.hasID3v1Tag()) {
        if (std::unique_ptr<TrailingAPETag> ape = TrailingAPETag::find(file)) {
            APETagWriter::fillOutAPETag(edit.record, ape->tag(), std::nullopt, edit.comment, edit.scope);
            ape->save();
            return file.isValid() ? Result::Saved : Result::NotSaved;
        }
    }
    if (file.hasID3v2Tag() || !file.hasID3v1Tag())
        updateID3v2(file.ID3v2Tag(true), TagLib::ID3v2::v4, edit);
    if (file.hasID3v1Tag())
        updateID3v1(file.ID3v1Tag(), edit);
    return file.save() ? Result::Saved : Result::NotSaved;
}

Result updateAIFF(const char *name, const Edit &edit)
{
    TagLib::RIFF::AIFF::File file(name);
    if (!hasAudio(file))
        return Result::NotValid;
    if (edit.checkOnly)
        return Result::Saved;
    const bool existed = file.hasID3v2Tag();
    const TagLib::ID3v2::Version version = id3v2Version(file.tag(), existed, edit.options);
    updateID3v2(file.tag(), version, edit);
    return file.save(version) ? Result::Saved : Result::NotSaved;
}

Result updateWAVE(const char *name, const Edit &edit)
{
    TagLib::RIFF::WAV::File file(name);
    if (!hasAudio(file))
        return Result::NotValid;
    if (edit.checkOnly)
        return Result::Saved;
    const bool existed = file.hasID3v2Tag();
    const TagLib::ID3v2::Version version = id3v2Version(file.ID3v2Tag(), existed, edit.options);
    updateID3v2(file.ID3v2Tag(), version, edit);
    return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, version) ? Result::Saved
                                                                                       : Result::NotSaved;
}

using Updater = Result (*)(const char *name, const Edit &edit);

struct UpdaterRow {
    const char *extension;
    Updater update;
};

constexpr UpdaterRow kUpdaters[] = {
    {"mp3", &updateMP3},
    {"flac", &updateFLAC},
    {"ogg", &updateOggAny},
    {"oga", &updateOggAny},
    {"oggflac", &updateOggAny},
    {"opus", &updateOggAny},
    {"spx", &updateOggAny},
    {"m4a", &updateMP4},
    {"m4b", &updateMP4},
    {"m4r", &updateMP4},
    {"mp4", &updateMP4},
    {"ape", &updateAPE<TagLib::APE::File>},
    {"wv", &updateAPE<TagLib::WavPack::File>},
    {"mpc", &updateAPE<TagLib::MPC::File>},
    {"tta", &updateTrueAudio},
    {"aif", &updateAIFF},
    {"aiff", &updateAIFF},
    {"wav", &updateWAVE},
    {"wave", &updateWAVE},
};

// True for a saved file; else the reason in `error`.
bool describe(Result result, const QString &path, QString *error)
{
    switch (result) {
    case Result::NotValid:
        *error =
            formatString(localizedString("The Tags Of %@ Can Not Be Updated: taglib cannot read the file"), {path});
        return false;
    case Result::NotSaved:
        *error =
            formatString(localizedString("The Tags Of %@ Can Not Be Updated: taglib could not save the file"), {path});
        return false;
    case Result::WouldLoseFields:
        *error = formatString(
            localizedString("The Tags Of %@ Can Not Be Updated: taglib cannot read some comment fields, which writing "
                            "would lose"),
            {path});
        return false;
    case Result::Saved:
        break;
    }
    return true;
}

Updater updaterFor(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    for (const UpdaterRow &row : kUpdaters)
        if (extension == QLatin1String(row.extension))
            return row.update;
    return nullptr;
}

// The updater of the file's kind; nullptr after saying why in `error`.
Updater updaterOrReason(const QString &path, QString *error)
{
    const Updater update = updaterFor(path);
    if (!update)
        *error = formatString(
            localizedString("The Tags Of %@ Can Not Be Updated: Zelvanto Writes No Tags Into Files Of This Kind"),
            {path});
    return update;
}

} // namespace

bool TagFileUpdate::check(const QString &path, QString *error)
{
    const Updater update = updaterFor(path);
    if (!update)
        return true;
    const AudioMetadata none;
    const std::optional<QString> noComment;
    const TagWriteScope scope = TagWriteScope::everything();
    const Options options;
    const QByteArray name = QFile::encodeName(path);
    Edit edit{none, noComment, scope, options};
    edit.checkOnly = true;
    switch (update(name.constData(), edit)) {
    case Result::Saved:
        return true;
    case Result::WouldLoseFields:
        *error = formatString(localizedString("taglib Cannot Read Some Comment Fields Of %@"), {path});
        return false;
    default:
        *error = formatString(
            localizedString("The File %@ Is Damaged Or Not What Its Name Says: taglib cannot read it"), {path});
        return false;
    }
}

bool TagFileUpdate::update(const QString &path, const AudioMetadata &current, const AudioMetadata &record,
                           const std::optional<QString> &comment, const Options &options, QString *error)
{
    // Nothing is copied for a kind without tags or an edit that changes nothing.
    if (!updaterOrReason(path, error))
        return false;
    if (TagWriteScope::changes(current, record, comment).isEmpty())
        return true;
    std::unique_ptr<FileReplacement> replacement = FileReplacement::begin(path, error);
    return replacement && apply(path, *replacement, current, record, comment, options, error) &&
           replacement->commit(error);
}

bool TagFileUpdate::apply(const QString &path, FileReplacement &replacement, const AudioMetadata &current,
                          const AudioMetadata &record, const std::optional<QString> &comment, const Options &options,
                          QString *error)
{
    const Updater update = updaterOrReason(path, error);
    if (!update)
        return false;
    const TagWriteScope scope = TagWriteScope::changes(current, record, comment);
    if (scope.isEmpty())
        return true;
    const QByteArray name = QFile::encodeName(replacement.temporaryPath());
    return describe(update(name.constData(), Edit{record, comment, scope, options}), path, error);
}
