// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/opus/OpusLinearPredictor.h"

#include "platform/ZNException.h"

#include <algorithm>

namespace {

constexpr double kNoiseFloor = 1e-9;         // relative to the signal's energy, about -100 dB
constexpr double kBandwidthExpansion = 0.99; // coefficient k is scaled by this to the power k + 1

} // namespace

OpusLinearPredictor::OpusLinearPredictor(std::span<const float> data, size_t frames, size_t stride, size_t order)
    : _coefficients(order, 0.0)
{
    ZNRequire(stride > 0 && (frames == 0 || (frames - 1) * stride < data.size()), "frames fit into data");

    // Autocorrelation at lags 0 … order.
    std::vector<double> r(order + 1, 0.0);
    for (size_t lag = 0; lag <= order && lag < frames; ++lag) {
        double sum = 0;
        for (size_t i = lag; i < frames; ++i)
            sum += double(data[i * stride]) * double(data[(i - lag) * stride]);
        r[lag] = sum;
    }

    // Levinson–Durbin: after step i the first i + 1 coefficients predict
    // best from the last i + 1 samples; `error` is what stays unpredicted.
    double error = r[0] * (1.0 + 1e-10);
    const double floor = kNoiseFloor * r[0] + 1e-10;
    std::vector<double> &a = _coefficients;
    std::vector<double> previous(order, 0.0);
    for (size_t i = 0; i < order; ++i) {
        if (error < floor)
            break;
        double acc = r[i + 1];
        for (size_t j = 0; j < i; ++j)
            acc -= a[j] * r[i - j];
        const double reflection = acc / error;
        std::copy(a.begin(), a.begin() + long(i), previous.begin());
        a[i] = reflection;
        for (size_t j = 0; j < i; ++j)
            a[j] = previous[j] - reflection * previous[i - 1 - j];
        error *= 1.0 - reflection * reflection;
    }

    double gain = kBandwidthExpansion;
    for (double &coefficient : a) {
        coefficient *= gain;
        gain *= kBandwidthExpansion;
    }
}

void OpusLinearPredictor::extend(std::span<float> data, size_t frames, size_t extraFrames, size_t stride) const
{
    ZNRequire(stride > 0 && (frames + extraFrames == 0 || (frames + extraFrames - 1) * stride < data.size()),
              "frames + extraFrames fit into data");
    const size_t order = _coefficients.size();
    for (size_t n = frames; n < frames + extraFrames; ++n) {
        double prediction = 0;
        // Samples before the start of the data count as silence.
        for (size_t k = 0; k < order && k < n; ++k)
            prediction += _coefficients[k] * double(data[(n - 1 - k) * stride]);
        data[n * stride] = float(prediction);
    }
}
