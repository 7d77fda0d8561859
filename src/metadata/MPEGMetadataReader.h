// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class AudioMetadata;

// The MP3 reader: ID3v2, ID3v1 and APE tags through taglib, the coding and
// channel mode from the first frame header, the bitrate mode from its
// Xing/Info header, then the audio file service's stream properties.
class MPEGMetadataReader {
public:
    static std::shared_ptr<AudioMetadata> metadataFromMP3File(const QString &path);
};
