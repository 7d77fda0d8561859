// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/MPEGMetadataReader.h"

#include "metadata/APETagReader.h"
#include "metadata/AudioFileMetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "metadata/ID3v1TagReader.h"
#include "metadata/ID3v2TagReader.h"
#include "metadata/TagLibReaderSupport.h"
#include "platform/Format.h"

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>

namespace {

using Support = TagLibReaderSupport;

// By the header's version: 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5.
struct VersionRow {
    // printf-style pattern for formatString; its %d takes the layer from the frame header, so
    // layer 3 of the first row gives "MPEG Version 1 Audio Layer 3".
    const char *format;
    // 4 header bytes plus the side information, whose size depends on version and channels: 4 + 32
    // = 36 for MPEG-1 stereo, 4 + 17 = 21 for MPEG-1 mono.
    int xingOffsetStereo; // from the frame start, for every channel mode but mono
    int xingOffsetMono;
};

// Indexed directly by the header's version number, so the rows must keep that order.
constexpr VersionRow kVersions[] = {
    {"MPEG Version 1 Audio Layer %d", 36, 21},
    {"MPEG Version 2 Audio Layer %d", 21, 13},
    {"MPEG Version 2.5 Audio Layer %d", 21, 13},
};

// By the header's channel mode, 0 to 3.
constexpr const char *kChannelModes[] = {"Stereo", "Joint Stereo", "Dual Mono", "Mono"};

// Sets format, channel mode and bitrate mode from the first frame. Each early return leaves the
// remaining fields as they were.
void readStreamDetails(TagLib::MPEG::File &file, AudioMetadata &metadata)
{
    // taglib reports -1 when there is no frame; 0 is the first byte of a file
    // without an ID3v2 tag.
    const long offset = file.firstFrameOffset();
    if (offset < 0)
        return;
    // false turns off taglib's check against the following frame, so this one header is judged
    // alone.
    const TagLib::MPEG::Header header(&file, offset, false);
    if (!header.isValid())
        return;
    const int version = int(header.version());
    const int mode = int(header.channelMode());
    // Both numbers index the tables above, so a value outside them ends the reading here.
    if (version < 0 || version >= int(std::size(kVersions)) || mode < 0 || mode >= int(std::size(kChannelModes)))
        return;
    const VersionRow &row = kVersions[version];
    metadata.setSourceFormat(formatString(row.format, {header.layer()}));
    metadata.setSourceChannelMode(QString::fromLatin1(kChannelModes[mode]));

    const bool mono = header.channelMode() == TagLib::MPEG::Header::SingleChannel;
    // A stereo MPEG-1 frame at offset 1000 is read from 1036, a mono one from 1021.
    file.seek(offset + (mono ? row.xingOffsetMono : row.xingOffsetStereo));
    const TagLib::ByteVector bytes = file.readBlock(16);
    // With neither marker the bitrate mode stays unset; a frame without one proves nothing about
    // the bitrate.
    if (bytes.startsWith("Xing"))
        metadata.setSourceBitrateMode(QStringLiteral("VBR"));
    else if (bytes.startsWith("Info"))
        metadata.setSourceBitrateMode(QStringLiteral("CBR"));
}

} // namespace

std::shared_ptr<AudioMetadata> MPEGMetadataReader::metadataFromMP3File(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    {
        // Must outlive the constructor call below, which gets a pointer into it.
        const QByteArray name = Support::fileName(path);
        TagLib::MPEG::File file(name.constData());
        if (file.isValid()) {
            QStringList formats;
            if (file.hasID3v2Tag()) {
                formats << Support::id3v2FormatEntry(*file.ID3v2Tag());
                ID3v2TagReader::addInfoFromID3v2Tag(file.ID3v2Tag(), *metadata);
            }
            if (file.hasID3v1Tag()) {
                formats << QStringLiteral("ID3v1");
                ID3v1TagReader::addInfoFromID3v1Tag(file.ID3v1Tag(), *metadata);
            }
            if (file.hasAPETag()) {
                formats << Support::apeFormatEntry(*file.APETag(), "APE Tag v%0.2f");
                APETagReader::addInfoFromAPETag(file.APETag(), *metadata);
            }
            Support::setAudioProperties(file.audioProperties(), *metadata);
            readStreamDetails(file, *metadata);
            Support::setTagFormats(formats, *metadata);
        }
    }
    // Runs after the block has closed taglib's file, and also when taglib found the file invalid,
    // so the caller gets a record in either case.
    AudioFileMetadataReader::getAudioFileInfoFromFile(path, *metadata);
    return metadata;
}
