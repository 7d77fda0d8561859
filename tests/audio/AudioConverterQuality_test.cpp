// SPDX-License-Identifier: GPL-3.0-or-later
// Measured quality of the rate conversion (method in docs/converter.md):
// pass-band flatness from a sine sweep compared sample by sample with the
// ideal resampled sweep; aliasing and imaging from single tones and a
// windowed FFT of the output; output lengths against input × ratio.

#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

using namespace ConverterTest;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFullScale24 = 8388608.0;

// Raised-cosine fade in and out over `fade` seconds of a signal `length` long.
double envelope(double t, double length, double fade)
{
    if (t < fade)
        return 0.5 - 0.5 * std::cos(kPi * t / fade);
    if (t > length - fade)
        return 0.5 - 0.5 * std::cos(kPi * std::max(0.0, length - t) / fade);
    return 1.0;
}

std::vector<int32_t> quantize24(const std::function<double(double)> &signal, double rate, size_t frames)
{
    std::vector<int32_t> samples(frames);
    for (size_t n = 0; n < frames; ++n)
        samples[n] =
            int32_t(std::lrint(std::clamp(signal(double(n) / rate) * kFullScale24, -kFullScale24, kFullScale24 - 1)));
    return samples;
}

// Converts 24-bit input to 24-bit output, or to float output where the
// measurement should not stop at the 24-bit noise floor.
std::vector<double> resample24(const std::vector<int32_t> &input, double inRate, double outRate,
                               bool floatOutput = false)
{
    const AudioStreamBasicDescription outFormat = floatOutput ? pcm(outRate, 1, 32, true) : pcm(outRate, 1, 24);
    std::vector<uint8_t> out = convert(pcm(inRate, 1, 24), outFormat, packInts(input, 24));
    if (floatOutput) {
        std::vector<float> samples = unpackFloats(out);
        return {samples.begin(), samples.end()};
    }
    std::vector<int32_t> samples = unpackInts(out, 24);
    std::vector<double> result(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        result[i] = samples[i] / kFullScale24;
    return result;
}

// Nuttall's four-term window with continuous first derivative: side lobes
// below −93 dB, falling 18 dB per octave, so a full-scale tone leaks nothing
// measurable a few hundred bins away.
std::vector<double> nuttallWindow(size_t n)
{
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        const double x = 2 * kPi * double(i) / double(n);
        w[i] = 0.355768 - 0.487396 * std::cos(x) + 0.144232 * std::cos(2 * x) - 0.012604 * std::cos(3 * x);
    }
    return w;
}

void fft(std::vector<std::complex<double>> &a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * kPi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Amplitude spectrum of `n` samples from `first` on (a power of two), scaled
// so that a sine of amplitude A shows as A at its bin.
std::vector<double> amplitudeSpectrum(const std::vector<double> &x, size_t first, size_t n)
{
    const std::vector<double> w = nuttallWindow(n);
    double sum = 0;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        a[i] = x[first + i] * w[i];
        sum += w[i];
    }
    fft(a);
    std::vector<double> spectrum(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        spectrum[k] = 2 * std::abs(a[k]) / sum;
    return spectrum;
}

// Amplitude of the component at exactly `f` Hz, through the same window.
double amplitudeAt(const std::vector<double> &x, size_t first, size_t n, double f, double rate)
{
    const std::vector<double> w = nuttallWindow(n);
    std::complex<double> sum = 0;
    double weight = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += x[first + i] * w[i] * std::polar(1.0, -2 * kPi * f * double(first + i) / rate);
        weight += w[i];
    }
    return 2 * std::abs(sum) / weight;
}

double dB(double ratio)
{
    return 20 * std::log10(std::max(ratio, 1e-30));
}

} // namespace

// An exponential sweep 20 Hz → 20 kHz (then held at 20 kHz) at 96 kHz, 24
// bits, converted to 44.1 kHz, 24 bits, and compared window by window with
// the same sweep computed at 44.1 kHz. The deviation bounds gain and phase
// errors together: 0.01 dB is a relative error of 10^(0.01/20) − 1.
TEST(AudioConverterQuality, SweepPassBandIsFlatWithin0_01dBTo20kHz)
{
    const double f0 = 20, f1 = 20000, sweep = 3.0, hold = 0.3, length = sweep + hold + 0.1;
    const double k = std::log(f1 / f0);
    auto signal = [&](double t) {
        double phase = t <= sweep ? 2 * kPi * f0 * sweep / k * (std::exp(t / sweep * k) - 1)
                                  : 2 * kPi * f0 * sweep / k * (f1 / f0 - 1) + 2 * kPi * f1 * (t - sweep);
        return 0.5 * envelope(t, length, 0.05) * std::sin(phase);
    };
    const size_t inFrames = size_t(length * 96000);
    std::vector<double> out = resample24(quantize24(signal, 96000, inFrames), 96000, 44100);

    ASSERT_NEAR(double(out.size()), inFrames * 44100.0 / 96000.0, 1.0);

    const size_t window = 2048;
    double worstError = 0, worstGain = 0, frequencyAtWorst = 0;
    for (size_t first = size_t(0.1 * 44100); first + window < size_t((sweep + hold) * 44100); first += window) {
        double error = 0, ideal = 0, actual = 0;
        for (size_t m = first; m < first + window; ++m) {
            const double expected = signal(double(m) / 44100);
            error += (out[m] - expected) * (out[m] - expected);
            ideal += expected * expected;
            actual += out[m] * out[m];
        }
        const double relative = std::sqrt(error / ideal);
        const double gain = std::abs(dB(std::sqrt(actual / ideal)));
        if (relative > worstError) {
            worstError = relative;
            const double t = double(first + window) / 44100;
            frequencyAtWorst = t <= sweep ? f0 * std::exp(t / sweep * k) : f1;
        }
        worstGain = std::max(worstGain, gain);
    }
    RecordProperty("worstDeviationDB", std::to_string(dB(1 + worstError)));
    EXPECT_LT(worstError, std::pow(10.0, 0.01 / 20) - 1)
        << "deviation " << dB(1 + worstError) << " dB near " << frequencyAtWorst << " Hz";
    EXPECT_LT(worstGain, 0.01);
}

// Tones above the 44.1 kHz Nyquist frequency, converted from 96 kHz, 24 bits,
// to float: every spectral line of the output (aliases, anything else) stays
// below −120 dB relative to the tone.
TEST(AudioConverterQuality, AliasingBelow120dB)
{
    for (double f : {22500.0, 24000.0, 26000.0, 30000.0, 40000.0, 47000.0}) {
        const double amplitude = 0.9;
        auto tone = [&](double t) { return amplitude * envelope(t, 1.0, 0.05) * std::sin(2 * kPi * f * t); };
        std::vector<double> out = resample24(quantize24(tone, 96000, 96000), 96000, 44100, true);
        std::vector<double> spectrum = amplitudeSpectrum(out, 6000, 32768);
        const double worst = *std::max_element(spectrum.begin(), spectrum.end());
        EXPECT_LT(dB(worst / amplitude), -120.0) << f << " Hz";
        RecordProperty("worstAlias" + std::to_string(int(f)), std::to_string(dB(worst / amplitude)));
    }
}

// Tones in the pass band converted from 44.1 kHz, 24 bits, to 96 kHz float: nothing above the
// source's Nyquist frequency (the images at 44.1 kHz ± f) reaches −120 dB,
// while the tone itself keeps its level.
TEST(AudioConverterQuality, ImagingBelow120dB)
{
    for (double f : {1000.0, 10000.0, 19000.0, 20000.0}) {
        const double amplitude = 0.9;
        auto tone = [&](double t) { return amplitude * envelope(t, 1.0, 0.05) * std::sin(2 * kPi * f * t); };
        std::vector<double> out = resample24(quantize24(tone, 44100, 44100), 44100, 96000, true);
        const size_t n = 65536;
        std::vector<double> spectrum = amplitudeSpectrum(out, 14000, n);
        const auto nyquistBin = size_t(22050.0 / 96000 * n) + 1;
        const double worst = *std::max_element(spectrum.begin() + nyquistBin, spectrum.end());
        EXPECT_LT(dB(worst / amplitude), -120.0) << f << " Hz";
        EXPECT_NEAR(dB(amplitudeAt(out, 14000, n, f, 96000) / amplitude), 0.0, 0.01) << f << " Hz";
        RecordProperty("worstImage" + std::to_string(int(f)), std::to_string(dB(worst / amplitude)));
    }
}

// The output holds input × ratio frames, to within one frame, for common and
// extreme ratios and lengths that do not divide evenly.
TEST(AudioConverterQuality, OutputLengthIsInputTimesRatio)
{
    struct Case {
        double from, to;
        size_t frames;
    };
    for (const Case &c : std::vector<Case>{{96000, 44100, 12345},
                                           {44100, 96000, 12345},
                                           {44100, 48000, 99991},
                                           {48000, 44100, 1},
                                           {8000, 192000, 777},
                                           {192000, 8000, 100003},
                                           {44100, 44100.5, 5000}}) {
        std::vector<int32_t> input(c.frames * 2);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = int32_t((i * 7919) % 20000) - 10000;
        std::vector<uint8_t> out =
            convert(pcm(c.from, 2, 16), pcm(c.to, 2, 16), packInts(input, 16), {1000, 3, 517}, {333, 4096});
        EXPECT_NEAR(double(out.size() / 4), c.frames * c.to / c.from, 1.0) << c.from << " → " << c.to;
    }
}
