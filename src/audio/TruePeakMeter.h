// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The true peak of a stream (ITU-R BS.1770 Annex 2): the highest absolute
// value of the signal between its samples, found by oversampling 4× below
// 96 kHz, 2× below 192 kHz, and the samples themselves from 192 kHz up; never
// below the sample peak.
//
// The interpolator is a Kaiser-windowed sinc of 32 taps per phase, cut off at
// the source's Nyquist frequency: flat within 0.04 dB to 0.9 of it, so that
// peaks made by high treble are not under-read as with the 12 taps per phase
// of the standard's example filter. Most of the signal is never
// interpolated: a run of samples whose largest magnitude, times the largest
// sum of tap magnitudes of a phase, stays at or below the peak found so far
// cannot hold a higher inter-sample value, and is skipped. The figure is
// exactly that of interpolating everything.
class TruePeakMeter {
public:
    static constexpr size_t kTapsPerPhase = 32;

    TruePeakMeter(uint32_t channels, double sampleRate);

    // Interleaved samples, full scale ±1.
    void addFrames(const double *interleaved, size_t frames);

    // The highest true peak over every channel, linear; 0 before any sample.
    // The last samples are interpolated as if silence followed.
    double truePeak() const;
    // The highest absolute sample over every channel, linear.
    double samplePeak() const { return _samplePeak; }

    uint32_t oversampling() const { return _factor; }

private:
    // Input samples handled at a time per channel.
    static constexpr size_t kBlock = 1024;
    // Samples whose magnitude decides at once whether they are interpolated.
    static constexpr size_t kRun = 64;

    void processChannel(uint32_t channel, size_t frames);
    // The highest interpolated magnitude for the inputs [first, end) of a
    // channel buffer (each output needs the kTapsPerPhase - 1 samples before).
    double interpolatedPeak(const float *buffer, size_t first, size_t end) const;

    uint32_t _channels;
    uint32_t _factor;
    // Per phase, the taps in the order of the samples they multiply (oldest first).
    std::vector<float> _taps;
    // The largest sum of tap magnitudes of a phase: an output is at most this
    // times the largest magnitude of the samples it is made from.
    double _gain = 1;
    // Per channel: the last kTapsPerPhase - 1 samples, then the current block.
    std::vector<std::vector<float>> _buffers;
    double _truePeak = 0;
    double _samplePeak = 0;
};
