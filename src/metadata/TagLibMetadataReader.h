// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class AudioMetadata;

// The readers of the other formats taglib opens: Windows Media, MPEG-4,
// AIFF, WAVE, Monkey's Audio, True Audio, WavPack and Musepack. Each sets
// its fixed kind texts, and only for a file taglib finds valid the tags (in
// the order that decides their precedence) and the stream properties.
class TagLibMetadataReader {
public:
    static std::shared_ptr<AudioMetadata> metadataFromWMAFile(const QString &path);
    static std::shared_ptr<AudioMetadata> metadataFromMP4File(const QString &path);
    static std::shared_ptr<AudioMetadata> metadataFromAIFFFile(const QString &path);
    static std::shared_ptr<AudioMetadata> metadataFromWAVEFile(const QString &path);
    static std::shared_ptr<AudioMetadata> metadataFromMonkeysAudioFile(const QString &path);
    static std::shared_ptr<AudioMetadata> metadataFromTrueAudioFile(const QString &path);
    static std::shared_ptr<AudioMetadata> metadataFromWavPackFile(const QString &path);
    static std::shared_ptr<AudioMetadata> metadataFromMusepackFile(const QString &path);
};
