// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/TagLibReaderSupport.h"

#include "metadata/AudioMetadata.h"
#include "platform/Format.h"

#include <QFile>

#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/audioproperties.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>

// Turns taglib's objects into what the record stores. Stream numbers go straight into it, while
// tag entries are first built as texts, collected by the reader in a list and then written as one
// line.
QByteArray TagLibReaderSupport::fileName(const QString &path)
{
    return QFile::encodeName(path);
}

void TagLibReaderSupport::setAudioProperties(const TagLib::AudioProperties *properties, AudioMetadata &metadata)
{
    if (!properties)
        return;
    metadata.setSourceLength(properties->lengthInSeconds());
    metadata.setSourceSampleRate(properties->sampleRate());
    metadata.setSourceChannels(properties->channels());
    // Widened before the multiplication so that the product can't overflow an int; 320 becomes
    // 320000.
    metadata.setSourceBitrate(static_cast<long long>(properties->bitrate()) * 1000);
}

QString TagLibReaderSupport::id3v2FormatEntry(const TagLib::ID3v2::Tag &tag)
{
    const TagLib::ID3v2::Header *header = tag.header();
    return formatString("ID3v2.%i.%u", {header->majorVersion(), header->revisionNumber()});
}

QString TagLibReaderSupport::apeFormatEntry(const TagLib::APE::Tag &tag, const char *format)
{
    // `format` needs exactly one floating-point conversion, since a double is passed; version 2000
    // becomes 2.0.
    return formatString(format, {double(tag.footer()->version()) / 1000.0});
}

void TagLibReaderSupport::setTagFormats(const QStringList &entries, AudioMetadata &metadata)
{
    metadata.setSourceTagFormat(entries.join(", "));
}
