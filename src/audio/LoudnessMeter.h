// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioTypes.h"
#include "audio/TruePeakMeter.h"

#include <ebur128.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Measures one stream's EBU R128 integrated loudness (BS.1770 K-weighting,
// 400 ms blocks, absolute and relative gates) through libebur128, and its
// true and sample peaks through TruePeakMeter (libebur128's own true peak is
// a 12-tap-per-phase interpolator that reads up to 0.3 dB low on treble and
// takes most of the time).
//
// The meter takes the PCM the conversion carries, chunk by chunk, in the
// stream's own format (packed little-endian signed integers of 8, 16, 24 or 32
// bits, or 32-bit float). A chunk may end inside a frame: the partial frame is
// kept until the next chunk completes it. Samples are converted to double in
// a fixed scratch block, and libebur128 runs in histogram mode, so memory
// stays the same however long the stream is.
//
// Channel weights follow the layout's labels: left, right and centre at 1,
// left and right surround at +1.5 dB (libebur128's M±110 weight of 1.41), LFE
// not counted; any other label counts at 1. A single channel is measured as
// dual mono (counted twice), so a mono file gets the loudness of the same
// programme on both channels of a stereo file.
class LoudnessMeter {
public:
    // libebur128's limit.
    static constexpr uint32_t kMaximumChannels = 64;

    // Throws an IllegalInputException for a format it cannot measure.
    LoudnessMeter(const AudioStreamBasicDescription &format, const AudioChannelLayout *layout);

    LoudnessMeter(const LoudnessMeter &) = delete;
    LoudnessMeter &operator=(const LoudnessMeter &) = delete;

    // Feeds interleaved PCM; `bytes` need not hold whole frames.
    void addFrames(std::span<const std::byte> bytes);
    // Feeds the first `frames` frames of a chunk's first buffer.
    void addFrames(const AudioBufferList &chunk, uint32_t frames);

    // Integrated loudness in LUFS; −∞ when no 400 ms block passed the gates
    // (silence, or less than 400 ms of audio).
    double integratedLoudness() const;
    // The highest true peak (4× oversampled below 96 kHz) over every channel,
    // LFE included, as a linear value (1.0 is full scale).
    double truePeak() const;
    // The highest absolute sample value over every channel, linear.
    double samplePeak() const;

    // The integrated loudness of the meters' audio as if it were one stream:
    // the gates run over the blocks of all of them together. −∞ for none.
    static double albumLoudness(std::span<const LoudnessMeter *const> meters);
    // The highest true peak of the meters; 0 for none.
    static double albumPeak(std::span<const LoudnessMeter *const> meters);

private:
    struct StateDeleter {
        void operator()(ebur128_state *state) const noexcept { ebur128_destroy(&state); }
    };
    using StatePtr = std::unique_ptr<ebur128_state, StateDeleter>;

    // The largest frame.
    static constexpr size_t kMaximumBytesPerFrame = kMaximumChannels * 4;
    // Samples converted per call into libebur128.
    static constexpr size_t kScratchSamples = 8192;

    void addWholeFrames(std::span<const std::byte> bytes);

    // Converts `samples` little-endian samples to doubles in [-1, 1).
    void (*_decode)(const std::byte *in, size_t samples, double *out);
    uint32_t _channels;
    size_t _bytesPerFrame;
    StatePtr _state;
    TruePeakMeter _peaks;
    std::array<std::byte, kMaximumBytesPerFrame> _partialFrame{};
    size_t _partialBytes = 0;
    std::vector<double> _scratch;
};
