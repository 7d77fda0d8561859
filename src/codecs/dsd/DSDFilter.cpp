// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/dsd/DSDFilter.h"

#include "codecs/dsd/DSDFilterCoefficients.h"
#include "platform/ZNException.h"

namespace {

constexpr uint32_t kHistoryMask = DSDFilter::kHistorySize - 1;
static_assert((DSDFilter::kHistorySize & kHistoryMask) == 0, "the history wraps by masking");
static_assert(2 * DSDFilterCoefficients::kDecimation32.size() / 8 <= DSDFilter::kHistorySize);

constexpr std::array<uint8_t, 256> makeBitReversal()
{
    std::array<uint8_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t reversed = 0;
        for (uint32_t bit = 0; bit < 8; ++bit)
            if (b & (1u << bit))
                reversed |= 0x80u >> bit;
        table[b] = uint8_t(reversed);
    }
    return table;
}
constexpr std::array<uint8_t, 256> kBitReversal = makeBitReversal();

constexpr std::span<const double> coefficientsFor(uint32_t decimation)
{
    switch (decimation) {
    case 32:
        return DSDFilterCoefficients::kDecimation32;
    case 16:
        return DSDFilterCoefficients::kDecimation16;
    default:
        return DSDFilterCoefficients::kDecimation8;
    }
}

// The filter loop for one decimation, whose table count and bytes per output
// are then constants the compiler can unroll by. Takes and returns the history
// position; the history and tables are passed as plain pointers, since the
// byte stores into the history may alias anything and members would be
// reloaded on every store.
template <uint32_t Decimation>
uint32_t filterBytes(uint32_t p, uint32_t outputCount, uint8_t *history, const float *tables, const uint8_t *in,
                     size_t sourceStride, float *out, size_t destinationStride)
{
    constexpr uint32_t tableCount = uint32_t(coefficientsFor(Decimation).size() / 8);
    constexpr uint32_t bytesPerOutput = Decimation / 8;
    constexpr size_t tableSize = 256;
    for (uint32_t output = 0; output < outputCount; ++output) {
        for (uint32_t k = 0; k < bytesPerOutput; ++k) {
            history[p] = *in;
            in += sourceStride;
            uint8_t &crossing = history[(p - tableCount) & kHistoryMask];
            crossing = kBitReversal[crossing];
            if (k + 1 < bytesPerOutput)
                p = (p + 1) & kHistoryMask;
        }
        // Two sums (the newer and the older half of the window) keep the
        // additions from forming one long chain.
        double newer = 0;
        double older = 0;
        const uint32_t oldest = p - 2 * tableCount + 1;
        for (uint32_t i = 0; i < tableCount; ++i) {
            const float *table = tables + i * tableSize;
            newer += double(table[history[(p - i) & kHistoryMask]]);
            older += double(table[history[(oldest + i) & kHistoryMask]]);
        }
        *out = float(newer + older);
        out += destinationStride;
        p = (p + 1) & kHistoryMask;
    }
    return p;
}

} // namespace

std::mutex &DSDFilter::filterLock()
{
    static std::mutex lock;
    return lock;
}

std::unique_ptr<DSDFilter> DSDFilter::createDSDFilter(uint32_t decimation, bool lsbFirst)
{
    return std::unique_ptr<DSDFilter>(new DSDFilter(decimation, lsbFirst));
}

DSDFilter::DSDFilter(uint32_t decimation, bool lsbFirst)
    : _decimation(decimation == 16 || decimation == 32 ? decimation : 8), _lsbFirst(lsbFirst)
{
    const std::span<const double> h = coefficientsFor(_decimation);
    const uint32_t tableCount = uint32_t(h.size() / 8);
    _tableCount = tableCount;
    _tables.resize(tableCount * kTableSize);
    // Table T−1−t holds taps 8t … 8t+7, so table 0 meets the newest byte with
    // the outermost taps.
    for (uint32_t t = 0; t < tableCount; ++t) {
        for (uint32_t b = 0; b < kTableSize; ++b) {
            double sum = 0;
            for (uint32_t m = 0; m < 8; ++m) {
                const uint32_t bit = _lsbFirst ? (b >> m) & 1 : (b >> (7 - m)) & 1;
                sum += (2.0 * bit - 1.0) * h[8 * t + m];
            }
            _tables[(tableCount - 1 - t) * kTableSize + b] = float(sum);
        }
    }
    // The stream is taken to have been idle before its first byte. Bytes of
    // the older half of the window have been bit-reversed once on crossing
    // into it; left as they are, the first outputs would click (at −40 dBFS
    // for a decimation of 8), since the idle pattern reversed is its
    // complement.
    _history.fill(kIdlePattern);
    for (uint32_t k = 1; k < tableCount; ++k)
        _history[(0u - tableCount - k) & kHistoryMask] = kBitReversal[kIdlePattern];
}

void DSDFilter::runDSDFilter(uint32_t outputCount, std::span<const uint8_t> source, size_t sourceStride,
                             std::span<float> destination, size_t destinationStride)
{
    if (outputCount == 0)
        return;
    const size_t bytesPerOutput = _decimation / 8;
    const size_t bytes = size_t(outputCount) * bytesPerOutput;
    ZNRequire(sourceStride > 0 && (bytes - 1) * sourceStride < source.size(),
              "(bytes - 1) * sourceStride < source.size()");
    ZNRequire(destinationStride > 0 && size_t(outputCount - 1) * destinationStride < destination.size(),
              "(outputCount - 1) * destinationStride < destination.size()");

    switch (_decimation) {
    case 32:
        _position = filterBytes<32>(_position, outputCount, _history.data(), _tables.data(), source.data(),
                                    sourceStride, destination.data(), destinationStride);
        break;
    case 16:
        _position = filterBytes<16>(_position, outputCount, _history.data(), _tables.data(), source.data(),
                                    sourceStride, destination.data(), destinationStride);
        break;
    default:
        _position = filterBytes<8>(_position, outputCount, _history.data(), _tables.data(), source.data(), sourceStride,
                                   destination.data(), destinationStride);
        break;
    }
}
