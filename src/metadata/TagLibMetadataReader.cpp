// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/TagLibMetadataReader.h"

#include "metadata/APETagReader.h"
#include "metadata/ASFTagReader.h"
#include "metadata/AudioFileMetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "metadata/ID3v1TagReader.h"
#include "metadata/ID3v2TagReader.h"
#include "metadata/MP4TagReader.h"
#include "metadata/TagLibReaderSupport.h"
#include "metadata/TrailingAPETag.h"
#include "platform/Format.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

namespace {

using Support = TagLibReaderSupport;

// The APE tag and ID3v1 tag of Monkey's Audio, WavPack and Musepack files.
template <typename File> void readAPEAndID3v1(File &file, AudioMetadata &metadata)
{
    // The order of the two blocks below fixes both the order of the entries in the format text and
    // the order in which the tags reach the record. A file with both tags and an APE footer
    // version of 2000 gets "APE Tag v2.0, ID3v1".
    QStringList formats;
    // The question is whether the file itself holds the tag: taglib's accessors may hand out a tag
    // object for a file that has none, so testing the pointer would not answer it.
    if (file.hasAPETag()) {
        formats << Support::apeFormatEntry(*file.APETag(), "APE Tag v%0.1f");
        APETagReader::addInfoFromAPETag(file.APETag(), metadata);
    }
    if (file.hasID3v1Tag()) {
        formats << QStringLiteral("ID3v1");
        ID3v1TagReader::addInfoFromID3v1Tag(file.ID3v1Tag(), metadata);
    }
    // Reached without tags too; the list is then empty and the format text is set to an empty
    // string.
    Support::setTagFormats(formats, metadata);
}

// AIFF and WAVE files: the ID3v2 tag and taglib's properties; the audio file
// service adds kind, format and the rest.
template <typename File> void readID3v2Container(File &file, AudioMetadata &metadata)
{
    QStringList formats;
    // In both file classes tag() yields the ID3v2 tag, which lets one template serve them.
    if (file.hasID3v2Tag()) {
        formats << Support::id3v2FormatEntry(*file.tag());
        ID3v2TagReader::addInfoFromID3v2Tag(file.tag(), metadata);
    }
    Support::setTagFormats(formats, metadata);
    // The properties pointer may be null here; the helper then leaves the record's stream values
    // alone.
    Support::setAudioProperties(file.audioProperties(), metadata);
}

} // namespace

// Everything comes from taglib in one pass. The fixed texts are set before the file is opened, so
// a file taglib rejects still yields a record with kind and format, not a null pointer; a caller
// can't detect failure from the pointer.
std::shared_ptr<AudioMetadata> TagLibMetadataReader::metadataFromWMAFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("Windows Media"));
    metadata->setSourceFormat(QStringLiteral("Windows Media Audio"));

    // The bytes are kept in a local declared before the file object, so the pointer handed to
    // taglib stays valid for as long as that object lives.
    const QByteArray name = Support::fileName(path);
    TagLib::ASF::File file(name.constData());
    if (!file.isValid())
        return metadata;
    QStringList formats;
    // Here the tag pointer itself is the test, so "ASF" is listed whenever taglib supplies a tag
    // object, even one without attributes.
    if (file.tag()) {
        formats << QStringLiteral("ASF");
        ASFTagReader::addInfoFromASFTag(file.tag(), *metadata);
    }
    Support::setTagFormats(formats, *metadata);
    Support::setAudioProperties(file.audioProperties(), *metadata);
    return metadata;
}

// Works in two stages on one record: taglib gives the tags and stream properties, then the audio
// file reader goes over the same path. No kind or format text is set here.
std::shared_ptr<AudioMetadata> TagLibMetadataReader::metadataFromMP4File(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    {
        // The enclosing block ends the life of the taglib file, and so closes it, before the
        // second stage is given the path.
        const QByteArray name = Support::fileName(path);
        TagLib::MP4::File file(name.constData());
        if (file.isValid()) {
            QStringList formats;
            if (file.hasMP4Tag()) {
                formats << QStringLiteral("MP4 Metadata");
                MP4TagReader::addInfoFromMP4Tag(file.tag(), *metadata);
            }
            Support::setTagFormats(formats, *metadata);
            Support::setAudioProperties(file.audioProperties(), *metadata);
        }
    }
    // Stands outside the validity test, so it also runs for a file taglib rejects; the record then
    // arrives without tags or properties. It has to stay after the block, because it receives the
    // record with taglib's values already in it.
    AudioFileMetadataReader::getAudioFileInfoFromFile(path, *metadata);
    return metadata;
}

// Same two stages as for MPEG-4, with the tag and property work done by readID3v2Container.
std::shared_ptr<AudioMetadata> TagLibMetadataReader::metadataFromAIFFFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    {
        const QByteArray name = Support::fileName(path);
        TagLib::RIFF::AIFF::File file(name.constData());
        if (file.isValid())
            readID3v2Container(file, *metadata);
    }
    AudioFileMetadataReader::getAudioFileInfoFromFile(path, *metadata);
    return metadata;
}

// Differs from the AIFF reader only in the taglib class and in setting the kind first, so the kind
// is already there when the second stage gets the record, even if taglib rejected the file.
std::shared_ptr<AudioMetadata> TagLibMetadataReader::metadataFromWAVEFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("WAVE"));
    {
        const QByteArray name = Support::fileName(path);
        TagLib::RIFF::WAV::File file(name.constData());
        if (file.isValid())
            readID3v2Container(file, *metadata);
    }
    AudioFileMetadataReader::getAudioFileInfoFromFile(path, *metadata);
    return metadata;
}

// There is no second stage: a file taglib rejects returns with the kind alone, and the format text
// appears only when stream properties exist.
std::shared_ptr<AudioMetadata> TagLibMetadataReader::metadataFromMonkeysAudioFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("Monkey's Audio"));

    const QByteArray name = Support::fileName(path);
    TagLib::APE::File file(name.constData());
    if (!file.isValid())
        return metadata;
    readAPEAndID3v1(file, *metadata);
    if (const TagLib::APE::Properties *properties = file.audioProperties()) {
        Support::setAudioProperties(properties, *metadata);
        // Set apart from the shared helper, which takes taglib's general properties class, and
        // that has no bits per sample.
        metadata->setSourceSampleSize(properties->bitsPerSample());
        // The version goes in undivided, unlike an APE tag's footer version: 3990 gives "APE
        // v3990".
        metadata->setSourceFormat(formatString("APE v%d", {properties->version()}));
    }
    return metadata;
}

// Handles three tag kinds in a fixed order, ID3v2, ID3v1, then APE, so it can't use
// readAPEAndID3v1, which starts with APE. Moving a block changes both the format text and the
// order in which the record is filled.
std::shared_ptr<AudioMetadata> TagLibMetadataReader::metadataFromTrueAudioFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("True Audio"));

    const QByteArray name = Support::fileName(path);
    TagLib::TrueAudio::File file(name.constData());
    if (!file.isValid())
        return metadata;
    QStringList formats;
    if (file.hasID3v2Tag()) {
        formats << Support::id3v2FormatEntry(*file.ID3v2Tag());
        ID3v2TagReader::addInfoFromID3v2Tag(file.ID3v2Tag(), *metadata);
    }
    if (file.hasID3v1Tag()) {
        formats << QStringLiteral("ID3v1");
        ID3v1TagReader::addInfoFromID3v1Tag(file.ID3v1Tag(), *metadata);
    }
    // FFmpeg tags True Audio files with APEv2, which taglib's class ignores.
    if (std::unique_ptr<TrailingAPETag> ape = TrailingAPETag::find(file)) {
        // The tag is reached through `ape`, which is destroyed at the end of this block, so its
        // pointer must not be kept beyond it.
        formats << Support::apeFormatEntry(*ape->tag(), "APE Tag v%0.1f");
        APETagReader::addInfoFromAPETag(ape->tag(), *metadata);
    }
    Support::setTagFormats(formats, *metadata);
    if (const TagLib::TrueAudio::Properties *properties = file.audioProperties()) {
        Support::setAudioProperties(properties, *metadata);
        metadata->setSourceSampleSize(properties->bitsPerSample());
        metadata->setSourceFormat(formatString("TTA v%d", {properties->ttaVersion()}));
    }
    return metadata;
}

// Follows the same steps as the Monkey's Audio reader; the shared template fits because both
// taglib classes offer the same tag accessors.
std::shared_ptr<AudioMetadata> TagLibMetadataReader::metadataFromWavPackFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("WavPack"));

    const QByteArray name = Support::fileName(path);
    TagLib::WavPack::File file(name.constData());
    if (!file.isValid())
        return metadata;
    readAPEAndID3v1(file, *metadata);
    if (const TagLib::WavPack::Properties *properties = file.audioProperties()) {
        Support::setAudioProperties(properties, *metadata);
        metadata->setSourceSampleSize(properties->bitsPerSample());
        metadata->setSourceFormat(formatString("WavPack v%d", {properties->version()}));
    }
    return metadata;
}

// Tags are read before the properties are looked at, so a valid file without properties still
// keeps its tags but gets no format text.
std::shared_ptr<AudioMetadata> TagLibMetadataReader::metadataFromMusepackFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("Musepack"));

    const QByteArray name = Support::fileName(path);
    TagLib::MPC::File file(name.constData());
    if (!file.isValid())
        return metadata;
    readAPEAndID3v1(file, *metadata);
    if (const TagLib::MPC::Properties *properties = file.audioProperties()) {
        Support::setAudioProperties(properties, *metadata);
        // A constant, because taglib's Musepack properties offer no bits per sample to read.
        metadata->setSourceSampleSize(16);
        metadata->setSourceFormat(formatString("MPC v%d", {properties->mpcVersion()}));
    }
    return metadata;
}
