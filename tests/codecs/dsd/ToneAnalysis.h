// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

// Level and THD+N of a sine of known frequency. The sine (with any offset) is
// fitted by least squares and removed; what is left is distortion and noise,
// whose power inside the measurement band is taken from a Hann-windowed FFT
// of the largest power-of-two stretch. Out-of-band noise, which a DSD stream
// carries in plenty above the audio band, is thereby left out, as an audio
// analyser's band-limiting filter leaves it out.
class ToneAnalysis {
public:
    struct Result {
        double amplitude = 0;            // of the fitted sine, full scale 1
        double thdPlusNoiseDecibels = 0; // in-band residue power relative to the sine's
    };

    static Result measure(std::span<const double> samples, double sampleRate, double frequency, double bandLow = 20,
                          double bandHigh = 20000)
    {
        Result result;
        const size_t n = samples.size();
        if (n < 16)
            return result;
        // Normal equations of x ≈ a sin + b cos + c.
        double m[3][4] = {};
        const double w = 2 * M_PI * frequency / sampleRate;
        for (size_t i = 0; i < n; ++i) {
            const double basis[3] = {std::sin(w * double(i)), std::cos(w * double(i)), 1.0};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    m[r][c] += basis[r] * basis[c];
                m[r][3] += basis[r] * samples[i];
            }
        }
        for (int col = 0; col < 3; ++col)
            for (int r = col + 1; r < 3; ++r) {
                const double f = m[r][col] / m[col][col];
                for (int c = col; c < 4; ++c)
                    m[r][c] -= f * m[col][c];
            }
        double x[3];
        for (int r = 2; r >= 0; --r) {
            double s = m[r][3];
            for (int c = r + 1; c < 3; ++c)
                s -= m[r][c] * x[c];
            x[r] = s / m[r][r];
        }
        result.amplitude = std::hypot(x[0], x[1]);

        size_t size = 1;
        while (size * 2 <= n)
            size *= 2;
        std::vector<std::complex<double>> residue(size);
        double windowPower = 0;
        for (size_t i = 0; i < size; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(size));
            const double fitted = x[0] * std::sin(w * double(i)) + x[1] * std::cos(w * double(i)) + x[2];
            residue[i] = window * (samples[i] - fitted);
            windowPower += window * window;
        }
        fft(residue);
        double bandPower = 0;
        for (size_t k = 1; k < size / 2; ++k) {
            const double f = double(k) * sampleRate / double(size);
            if (f >= bandLow && f <= bandHigh)
                bandPower += std::norm(residue[k]);
        }
        // Parseval: mean square = Σ|X|² / (N · Σw²), both halves of the spectrum.
        bandPower = 2 * bandPower / (double(size) * windowPower);
        const double tonePower = result.amplitude * result.amplitude / 2;
        result.thdPlusNoiseDecibels = 10 * std::log10(std::max(bandPower, 1e-30) / tonePower);
        return result;
    }

    static double decibels(double ratio) { return 20 * std::log10(ratio); }

private:
    static void fft(std::vector<std::complex<double>> &a)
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
        for (size_t length = 2; length <= n; length <<= 1) {
            const std::complex<double> step = std::polar(1.0, -2 * M_PI / double(length));
            for (size_t i = 0; i < n; i += length) {
                std::complex<double> twiddle = 1;
                for (size_t k = 0; k < length / 2; ++k) {
                    const std::complex<double> u = a[i + k];
                    const std::complex<double> v = a[i + k + length / 2] * twiddle;
                    a[i + k] = u + v;
                    a[i + k + length / 2] = u - v;
                    twiddle *= step;
                }
            }
        }
    }
};
