// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class AudioMetadata;
namespace TagLib {
class AudioProperties;
namespace APE {
class Tag;
}
namespace ID3v2 {
class Tag;
}
} // namespace TagLib

// What the taglib-based readers share: the file name taglib opens, the
// numeric stream properties, and the entries of `sourceTagFormat`.
class TagLibReaderSupport {
public:
    // The path in the file system's encoding, as taglib's FileName wants it.
    static QByteArray fileName(const QString &path);

    // sourceLength (whole seconds), sourceSampleRate, sourceChannels and
    // sourceBitrate (taglib's kilobits per second × 1000); nothing without properties.
    static void setAudioProperties(const TagLib::AudioProperties *properties, AudioMetadata &metadata);

    // "ID3v2.%i.%u" of the tag header's major version and revision number.
    static QString id3v2FormatEntry(const TagLib::ID3v2::Tag &tag);
    // The APE footer's version ÷ 1000 filled into `format` ("APE Tag v%0.1f").
    static QString apeFormatEntry(const TagLib::APE::Tag &tag, const char *format);
    // The entries joined with ", ".
    static void setTagFormats(const QStringList &entries, AudioMetadata &metadata);
};
