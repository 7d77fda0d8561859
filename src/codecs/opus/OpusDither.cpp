// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/opus/OpusDither.h"

#include <algorithm>
#include <array>

namespace {

// Frames of silence after which the dither adds no noise and the error
// feedback stops.
constexpr int kMuteNoiseAfter = 16;
// Frames of silence after which the filter history is cleared at the next call.
constexpr int kMuteHistoryAfter = 64;

constexpr int kSampleRate48000 = 48000;
constexpr int kSampleRate44100 = 44100;

// Scale factors per filter set, slightly below full scale so that the shaped
// noise rarely clips.
constexpr std::array<float, 3> kGains = {32768.0f - 15.0f, 32768.0f - 15.0f, 32768.0f - 3.0f};

// Four coefficients for the error history, then four for the output history.
constexpr std::array<std::array<float, 8>, 3> kCoefficients = {{
    {2.2374f, -0.7339f, -0.1251f, -0.6033f, 0.9030f, 0.0116f, -0.5853f, -0.2571f},
    {2.2061f, -0.4706f, -0.2534f, -0.6214f, 1.0587f, 0.0676f, -0.6054f, -0.2738f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
}};

constexpr float kRandomScale = 1.0f / 4294967296.0f;

// floor(x + 0.5) for x within the 16-bit range.
int roundHalfUp(float x)
{
    const double y = double(x) + 0.5;
    const int truncated = int(y);
    return truncated - (double(truncated) > y ? 1 : 0);
}

} // namespace

OpusDither::OpusDither(uint32_t channels, int32_t sampleRate)
    : _channels(channels), _filterSet(sampleRate == kSampleRate48000   ? FilterSet::Rate48000
                                      : sampleRate == kSampleRate44100 ? FilterSet::Rate44100
                                                                       : FilterSet::Flat),
      _a(size_t(channels) * kHistory, 0.0f), _b(size_t(channels) * kHistory, 0.0f)
{
}

uint32_t OpusDither::nextRandom()
{
    _seed = _seed * 96314165u + 907633515u;
    return _seed;
}

void OpusDither::quantize(std::span<const float> input, std::span<int16_t> output)
{
    const size_t set = size_t(_filterSet);
    const float gain = kGains[set];
    const std::array<float, 8> &k = kCoefficients[set];
    const size_t frames = _channels ? input.size() / _channels : 0;

    if (_mute > kMuteHistoryAfter)
        std::fill(_a.begin(), _a.end(), 0.0f);

    for (size_t frame = 0; frame < frames; ++frame) {
        bool silent = true;
        for (uint32_t c = 0; c < _channels; ++c) {
            const size_t index = frame * _channels + c;
            float *a = &_a[size_t(c) * kHistory];
            float *b = &_b[size_t(c) * kHistory];
            float s = input[index] * gain;
            float err = 0.0f;
            for (int j = 0; j < kHistory; ++j)
                err += k[j] * b[j] - k[j + kHistory] * a[j];
            std::copy_backward(a, a + kHistory - 1, a + kHistory);
            std::copy_backward(b, b + kHistory - 1, b + kHistory);
            a[0] = err;
            s = s - err;
            const float r1 = float(nextRandom()) * kRandomScale;
            const float r2 = float(nextRandom()) * kRandomScale;
            const float r = _mute > kMuteNoiseAfter ? 0.0f : r1 - r2;
            const int sample = roundHalfUp(std::max(-32768.0f, std::min(s + r, 32767.0f)));
            output[index] = int16_t(sample);
            b[0] = _mute > kMuteNoiseAfter ? 0.0f : std::max(-1.5f, std::min(float(sample) - s, 1.5f));
            silent = silent && sample == 0;
        }
        _mute = silent ? _mute + 1 : 0;
    }
    _mute = std::min(_mute, kMuteLimit);
}
