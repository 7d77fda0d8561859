// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

#include <memory>

class AudioMetadata;

// Whatever FFmpeg reads that the audio file service does not take: RealMedia,
// Windows Media, audio in video containers. Its decoder is also the fallback
// when the audio-file decoder cannot open a file.
extern const CodecDescriptor kFFmpegCodec;

// FFmpeg's metadata reader (container names, duration, bitrate, the
// container's dictionary), from FFmpeg's module; an empty record, with the
// reason in the error log, when the module cannot be loaded.
std::shared_ptr<AudioMetadata> ffmpegMetadataFromFile(const QString &path);
