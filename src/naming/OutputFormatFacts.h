// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// What the naming scheme's output specifiers ({outputFormat},
// {encodingFormat}, {outputBitrate}, ...) show of an output format. The
// conversion layer fills it from an output format and its codec, so that
// naming knows values, not codecs.
struct OutputFormatFacts {
    QString outputFormat;   // "FLAC", "WAV", ...
    QString encodingFormat; // "Compression Level 5", "VBR Quality 8", ...
    QString bitrateMethod;  // "CBR", "ABR", "VBR", "VBR Constrained", or ""
    double bitsPerSecond = 0;
    int64_t sampleRate = 0;           // 0: as the source
    std::optional<uint32_t> channels; // nullopt: as the source
    uint32_t maximumChannels = 0;     // a source with more is folded down to stereo; 0: no limit
};
