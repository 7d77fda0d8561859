// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Converts decoded float PCM to 16-bit with triangular dither whose error is
// fed back through a fixed noise-shaping filter, pushing the noise towards
// the frequencies where it is least audible. The filter is chosen by the
// output rate (one set for 48 kHz, one for 44.1 kHz, none otherwise). After
// a run of digitally silent frames the dither and the error feedback stop, so
// that silence stays exact zeros. All arithmetic is single precision, as in
// the reference dither of the Opus tools, so that outputs can be compared.
// The generator is part of each object's state: two decoders never share it.
class OpusDither {
public:
    OpusDither(uint32_t channels, int32_t sampleRate);

    // Quantises input.size() / channels frames into `output`, which holds at
    // least as many samples.
    void quantize(std::span<const float> input, std::span<int16_t> output);

private:
    enum class FilterSet { Rate48000, Rate44100, Flat };
    static constexpr int kHistory = 4;
    // The silence counter starts at its limit: the stream begins muted.
    static constexpr int kMuteLimit = 960;

    uint32_t nextRandom();

    uint32_t _channels;
    FilterSet _filterSet;
    std::vector<float> _a; // past filter outputs, kHistory per channel, newest first
    std::vector<float> _b; // past quantisation errors, kHistory per channel, newest first
    int _mute = kMuteLimit;
    uint32_t _seed = 22222;
};
