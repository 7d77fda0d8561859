// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class AudioMetadata;

// Formats read through FFmpeg's format layer (AAC, RealMedia): container
// names, duration and bitrate, the first audio stream's rate and channels,
// and the container's metadata dictionary.
class FFmpegMetadataReader {
public:
    static std::shared_ptr<AudioMetadata> metadataFromFFMPEGFile(const QString &path);
};
