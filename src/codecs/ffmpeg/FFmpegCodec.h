// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// Whatever FFmpeg reads that the audio file service does not take: RealMedia,
// Windows Media, audio in video containers. Its decoder is also the fallback
// when the audio-file decoder cannot open a file.
extern const CodecDescriptor kFFmpegCodec;
