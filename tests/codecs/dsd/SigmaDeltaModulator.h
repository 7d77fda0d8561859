// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>

// A fifth-order 1-bit sigma-delta modulator, the source of the test files'
// DSD streams. It is an error-feedback loop whose noise transfer function is
// designed at construction: zeros spread over the audio band at the roots of
// the fifth Legendre polynomial (which minimise the in-band noise power),
// poles of a Butterworth high-pass placed by bisection so that the noise gain
// never exceeds `maximumNoiseGain` (1.5 keeps a fifth-order loop stable for
// inputs up to about half of full scale and a little more). The output is
// y = u + NTF·e exactly, so the audio band holds the input and noise some
// 120 dB down.
class SigmaDeltaModulator {
public:
    static constexpr int kOrder = 5;

    SigmaDeltaModulator(double sampleRate, double audioBand = 20000.0, double maximumNoiseGain = 1.5)
    {
        const double bandEdge = 2 * M_PI * audioBand / sampleRate;
        numerator = zerosPolynomial(bandEdge);
        double low = 1e-6;
        double high = M_PI * 0.999;
        for (int i = 0; i < 100; ++i) {
            const double middle = (low + high) / 2;
            if (peakNoiseGain(numerator, polesPolynomial(middle)) > maximumNoiseGain)
                high = middle;
            else
                low = middle;
        }
        denominator = polesPolynomial(low);
    }

    // The next bit (true for +1) for an input sample in −1 … 1.
    bool next(double input)
    {
        // f = G·e with G = 1 − NTF = (D − N) / D, strictly causal.
        double feedback = 0;
        for (int k = 1; k <= kOrder; ++k)
            feedback += (denominator[k] - numerator[k]) * errors[k - 1] - denominator[k] * filtered[k - 1];
        const double x = input - feedback;
        const double y = x >= 0 ? 1.0 : -1.0;
        for (int k = kOrder - 1; k > 0; --k) {
            errors[k] = errors[k - 1];
            filtered[k] = filtered[k - 1];
        }
        errors[0] = y - x;
        filtered[0] = feedback;
        return y > 0;
    }

private:
    using Polynomial = std::array<double, kOrder + 1>; // coefficients of z^0 … z^−5

    // (1 − r z^−1) for a real root r.
    static Polynomial multiplyReal(const Polynomial &p, double root)
    {
        Polynomial result{};
        for (int k = 0; k <= kOrder; ++k) {
            result[k] += p[k];
            if (k > 0)
                result[k] -= root * p[k - 1];
        }
        return result;
    }

    static Polynomial multiplyPair(const Polynomial &p, std::complex<double> root)
    {
        // A complex root with its conjugate, so that the coefficients stay
        // real: (1 − r z^−1)(1 − r̄ z^−1) = 1 − 2 Re r z^−1 + |r|² z^−2.
        Polynomial result{};
        for (int k = 0; k <= kOrder; ++k) {
            result[k] += p[k];
            if (k >= 1)
                result[k] -= 2 * root.real() * p[k - 1];
            if (k >= 2)
                result[k] += std::norm(root) * p[k - 2];
        }
        return result;
    }

    static Polynomial zerosPolynomial(double bandEdge)
    {
        constexpr std::array<double, 2> kLegendreRoots = {0.5384693101056831, 0.9061798459386640};
        Polynomial p{1, 0, 0, 0, 0, 0};
        p = multiplyReal(p, 1.0);
        for (double root : kLegendreRoots)
            p = multiplyPair(p, std::polar(1.0, root * bandEdge));
        return p;
    }

    static Polynomial polesPolynomial(double cutoff)
    {
        const double analog = 2 * std::tan(cutoff / 2);
        Polynomial p{1, 0, 0, 0, 0, 0};
        for (int k = 1; k <= kOrder; ++k) {
            const std::complex<double> s = std::polar(analog, M_PI * (2.0 * k + kOrder - 1) / (2.0 * kOrder));
            const std::complex<double> z = (1.0 + s / 2.0) / (1.0 - s / 2.0);
            if (std::abs(z.imag()) < 1e-12)
                p = multiplyReal(p, z.real());
            else if (z.imag() > 0)
                p = multiplyPair(p, z);
        }
        return p;
    }

    static double peakNoiseGain(const Polynomial &numerator, const Polynomial &denominator)
    {
        double peak = 0;
        constexpr int kSteps = 1024;
        for (int i = 0; i <= kSteps; ++i) {
            const std::complex<double> zInverse = std::polar(1.0, -M_PI * i / kSteps);
            std::complex<double> n = 0;
            std::complex<double> d = 0;
            std::complex<double> power = 1;
            for (int k = 0; k <= kOrder; ++k) {
                n += numerator[k] * power;
                d += denominator[k] * power;
                power *= zInverse;
            }
            peak = std::max(peak, std::abs(n / d));
        }
        return peak;
    }

    Polynomial numerator{};
    Polynomial denominator{};
    std::array<double, kOrder> errors{};
    std::array<double, kOrder> filtered{};
};
