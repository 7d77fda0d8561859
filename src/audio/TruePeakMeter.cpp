// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/TruePeakMeter.h"

#include <algorithm>
#include <cmath>

namespace {

// Kaiser window shape: about 55 dB of stopband attenuation.
constexpr double kKaiserBeta = 5.0;
constexpr size_t kHistory = TruePeakMeter::kTapsPerPhase - 1;

// The zeroth-order modified Bessel function of the first kind.
double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

} // namespace

TruePeakMeter::TruePeakMeter(uint32_t channels, double sampleRate)
    : _channels(channels), _factor(sampleRate < 96000    ? 4
                                   : sampleRate < 192000 ? 2
                                                         : 1)
{
    _buffers.assign(channels, std::vector<float>(kHistory + kBlock, 0.0f));
    if (_factor == 1)
        return;
    // A low-pass at the input's Nyquist frequency at F times the rate, split
    // into F phases of 32 taps; each phase sums to about 1. Its length is
    // odd (the last tap stays 0), so that its centre is a whole output sample
    // and the phases fall on the samples and on whole fractions 1/F between
    // them, a crest half-way between two samples among them.
    const size_t length = _factor * kTapsPerPhase;
    const double centre = double(length - 2) / 2;
    std::vector<double> prototype(length, 0.0);
    double total = 0;
    for (size_t m = 0; m + 1 < length; ++m) {
        const double t = (double(m) - centre) / _factor;
        const double sinc = t == 0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
        const double r = (double(m) - centre) / centre;
        prototype[m] = sinc * besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(kKaiserBeta);
        total += prototype[m];
    }
    _taps.resize(length);
    _gain = 0;
    for (uint32_t phase = 0; phase < _factor; ++phase) {
        double magnitude = 0;
        for (size_t k = 0; k < kTapsPerPhase; ++k) {
            // Output phase p at input n is sum over k of h[p + kF] x[n - k];
            // stored oldest sample first.
            const double tap = prototype[phase + k * _factor] * _factor / total;
            _taps[phase * kTapsPerPhase + (kTapsPerPhase - 1 - k)] = float(tap);
            magnitude += std::abs(tap);
        }
        _gain = std::max(_gain, magnitude);
    }
}

void TruePeakMeter::addFrames(const double *interleaved, size_t frames)
{
    while (frames > 0) {
        const size_t n = std::min(frames, kBlock);
        for (uint32_t channel = 0; channel < _channels; ++channel) {
            float *block = _buffers[channel].data() + kHistory;
            for (size_t i = 0; i < n; ++i)
                block[i] = float(interleaved[i * _channels + channel]);
            processChannel(channel, n);
        }
        interleaved += n * _channels;
        frames -= n;
    }
}

void TruePeakMeter::processChannel(uint32_t channel, size_t frames)
{
    std::vector<float> &buffer = _buffers[channel];
    const float *block = buffer.data() + kHistory;
    float highest = 0;
    for (size_t i = 0; i < frames; ++i)
        highest = std::max(highest, std::abs(block[i]));
    _samplePeak = std::max(_samplePeak, double(highest));
    _truePeak = std::max(_truePeak, double(highest));
    if (_factor > 1) {
        for (size_t run = 0; run < frames; run += kRun) {
            const size_t end = std::min(frames, run + kRun);
            // Every sample the run's outputs are made from.
            float window = 0;
            for (size_t i = run; i < end + kHistory; ++i)
                window = std::max(window, std::abs(buffer[i]));
            if (double(window) * _gain > _truePeak)
                _truePeak = std::max(_truePeak, interpolatedPeak(buffer.data(), run, end));
        }
    }
    // The last samples become the history of the next block.
    std::copy(buffer.begin() + long(frames), buffer.begin() + long(frames + kHistory), buffer.begin());
}

double TruePeakMeter::interpolatedPeak(const float *buffer, size_t first, size_t end) const
{
    // Eight outputs at a time, lane by lane, so that the compiler can keep
    // them in vector registers.
    constexpr size_t kLanes = 8;
    float highest = 0;
    for (uint32_t phase = 0; phase < _factor; ++phase) {
        const float *taps = _taps.data() + phase * kTapsPerPhase;
        for (size_t n = first; n < end; n += kLanes) {
            float sums[kLanes] = {};
            const size_t lanes = std::min(kLanes, end - n);
            if (lanes == kLanes) {
                for (size_t k = 0; k < kTapsPerPhase; ++k)
                    for (size_t lane = 0; lane < kLanes; ++lane)
                        sums[lane] += taps[k] * buffer[n + lane + k];
            } else {
                for (size_t lane = 0; lane < lanes; ++lane)
                    for (size_t k = 0; k < kTapsPerPhase; ++k)
                        sums[lane] += taps[k] * buffer[n + lane + k];
            }
            for (size_t lane = 0; lane < lanes; ++lane)
                highest = std::max(highest, std::abs(sums[lane]));
        }
    }
    return highest;
}

double TruePeakMeter::truePeak() const
{
    double peak = _truePeak;
    if (_factor == 1)
        return peak;
    // The outputs that wait for samples still to come, with silence instead.
    std::vector<float> tail(2 * kHistory, 0.0f);
    for (uint32_t channel = 0; channel < _channels; ++channel) {
        std::copy(_buffers[channel].begin(), _buffers[channel].begin() + long(kHistory), tail.begin());
        peak = std::max(peak, interpolatedPeak(tail.data(), 0, kHistory));
    }
    return peak;
}
