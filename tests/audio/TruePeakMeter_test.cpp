// SPDX-License-Identifier: GPL-3.0-or-later
// Signals whose peaks between the samples are known exactly.
#include "audio/TruePeakMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

double decibels(double linear)
{
    return 20 * std::log10(linear);
}

// A sine of `amplitude` on both channels of a stereo stream, the right one
// a quarter period later. It fades in and out over 2000 samples: a sine that
// starts or stops at once is no band-limited signal, and overshoots there.
std::vector<double> stereoSine(double rate, double frequency, double phase, double amplitude, size_t frames)
{
    constexpr size_t kFade = 2000;
    std::vector<double> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const size_t edge = std::min(i, frames - 1 - i);
        const double fade = edge >= kFade ? 1.0 : std::pow(std::sin(M_PI / 2 * double(edge) / kFade), 2);
        samples[2 * i] = fade * amplitude * std::sin(2 * M_PI * frequency * double(i) / rate + phase);
        samples[2 * i + 1] = fade * amplitude * std::sin(2 * M_PI * frequency * double(i) / rate + phase + M_PI / 2);
    }
    return samples;
}

} // namespace

TEST(TruePeakMeter, FindsThePeaksBetweenTheSamples)
{
    const struct {
        const char *name;
        double rate;
        double frequency;
        double phase;
        uint32_t oversampling;
    } cases[] = {
        // A quarter of the rate, 45° off: every sample at 0.707 of the crest.
        {"quarter of 44.1 kHz", 44100, 11025, M_PI / 4, 4},
        // Treble at 0.9 of the Nyquist frequency, where short interpolators read low.
        {"19.845 kHz at 44.1 kHz", 44100, 19845, 0.3, 4},
        {"21.6 kHz at 48 kHz", 48000, 21600, 1.1, 4},
        {"quarter of 96 kHz", 96000, 24000, M_PI / 4, 2},
        {"40 kHz at 96 kHz", 96000, 40000, 0.7, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> samples = stereoSine(c.rate, c.frequency, c.phase, 0.5, 20000);
        TruePeakMeter meter(2, c.rate);
        EXPECT_EQ(meter.oversampling(), c.oversampling);
        meter.addFrames(samples.data(), 20000);
        EXPECT_NEAR(decibels(meter.truePeak()), decibels(0.5), 0.1);
        EXPECT_LE(meter.samplePeak(), 0.5);
        EXPECT_GE(meter.truePeak(), meter.samplePeak());
    }
    // From 192 kHz up the samples are the peaks.
    TruePeakMeter high(2, 192000);
    EXPECT_EQ(high.oversampling(), 1u);
    const std::vector<double> samples = stereoSine(192000, 48000, M_PI / 4, 0.5, 10000);
    high.addFrames(samples.data(), 10000);
    EXPECT_DOUBLE_EQ(high.truePeak(), high.samplePeak());
    EXPECT_NEAR(high.samplePeak(), 0.5 * std::sqrt(0.5), 1e-6);
}

TEST(TruePeakMeter, ThePeakAfterTheLastSampleCounts)
{
    // Silence, then two equal samples at the very end: the band-limited
    // signal peaks between them at 0.5 (sinc(½) + sinc(½)) = 0.637 (a little
    // less through the window of the interpolator), after the last sample.
    std::vector<double> samples(2 * 5000, 0.0);
    samples[2 * 4998] = samples[2 * 4999] = 0.5;
    TruePeakMeter meter(2, 48000);
    meter.addFrames(samples.data(), 5000);
    EXPECT_NEAR(meter.truePeak(), 2 * 0.5 * std::sin(M_PI / 2) / (M_PI / 2), 0.02);
    EXPECT_EQ(meter.samplePeak(), 0.5);
}

TEST(TruePeakMeter, HowTheStreamIsSplitChangesNothing)
{
    std::vector<double> samples = stereoSine(44100, 17000, 0.2, 0.3, 50000);
    // A louder burst late in the stream, after the quiet part set the
    // threshold: up to 2.5 times as loud and back over 4000 samples.
    for (size_t i = 38000; i < 42000; ++i)
        samples[2 * i] *= 1 + 1.5 * std::pow(std::sin(M_PI * double(i - 38000) / 4000), 2);
    TruePeakMeter whole(2, 44100);
    whole.addFrames(samples.data(), 50000);
    TruePeakMeter pieces(2, 44100);
    const size_t sizes[] = {1, 63, 1024, 7, 3000, 65};
    for (size_t at = 0, i = 0; at < 50000; ++i) {
        const size_t n = std::min(sizes[i % std::size(sizes)], 50000 - at);
        pieces.addFrames(samples.data() + 2 * at, n);
        at += n;
    }
    EXPECT_EQ(pieces.truePeak(), whole.truePeak());
    EXPECT_EQ(pieces.samplePeak(), whole.samplePeak());
    EXPECT_NEAR(decibels(whole.truePeak()), decibels(0.75), 0.1);
}
