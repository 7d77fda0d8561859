// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// Test signals whose true peaks libebur128 and FFmpeg's ebur128 filter read
// alike (sox's own pink noise carries content close to the Nyquist frequency,
// where the two interpolators differ by up to 0.3 dB).
namespace TestSignals {

// Gaussian pink noise, independent per channel, as 32-bit float, about
// −22 LUFS in stereo: white noise from a fixed-seed generator through Paul
// Kellet's pinking filter (within 0.05 dB of −3 dB per octave from 9 Hz up).
// `seed` (not 0) picks the noise.
inline QByteArray pinkNoise(int sampleRate, uint32_t channels, double seconds, uint64_t seed = 0x9E3779B97F4A7C15u)
{
    uint64_t state = seed;
    const auto uniform = [&state] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return (double(state >> 11) + 0.5) / 9007199254740992.0;
    };
    const auto gaussian = [&] { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform()); };

    const size_t frames = size_t(seconds * sampleRate);
    std::vector<std::array<double, 7>> filters(channels, std::array<double, 7>{});
    std::vector<float> samples(frames * channels);
    for (size_t i = 0; i < samples.size(); ++i) {
        std::array<double, 7> &b = filters[i % channels];
        const double white = gaussian();
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
        samples[i] = float(0.02 * pink);
    }
    return QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(float)));
}

} // namespace TestSignals
