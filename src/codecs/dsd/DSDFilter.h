// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// One channel's decimating FIR low-pass from 1-bit DSD to float PCM. The
// filter is symmetric, so only half of it is tabled: for every group of 8 taps
// a table gives the contribution of each of the 256 possible bytes, and an
// output sample is 2T table look-ups instead of 16T multiplications. The newer
// half of the window reads the history bytes as they came; each byte is
// bit-reversed once as it crosses into the older half, so that the same
// tables serve the mirrored taps. Byte order within a byte (earliest sample in
// the most or least significant bit) is folded into the tables.
class DSDFilter {
public:
    // Bytes of history; two halves of the longest filter (2 × 36) fit.
    static constexpr uint32_t kHistorySize = 128;
    // The DSD idle pattern: as many ones as zeros, its energy far above the
    // audio band.
    static constexpr uint8_t kIdlePattern = 0x69;

    // The filter for a decimation of 8, 16 or 32 (any other value is taken
    // as 8), for bytes whose earliest sample is the least significant bit when
    // `lsbFirst` is set and the most significant one otherwise.
    static std::unique_ptr<DSDFilter> createDSDFilter(uint32_t decimation, bool lsbFirst);

    // Filters decimation / 8 source bytes (`sourceStride` bytes apart) per
    // output and writes `outputCount` floats `destinationStride` floats
    // apart. The history carries over from call to call.
    void runDSDFilter(uint32_t outputCount, std::span<const uint8_t> source, size_t sourceStride,
                      std::span<float> destination, size_t destinationStride);

    // The process-wide lock held while filters are created and destroyed.
    static std::mutex &filterLock();

private:
    DSDFilter(uint32_t decimation, bool lsbFirst);

    static constexpr size_t kTableSize = 256;

    std::array<uint8_t, kHistorySize> _history;
    uint32_t _position = 0;
    uint32_t _tableCount;
    // Table t is the kTableSize floats from t × kTableSize on.
    std::vector<float> _tables;
    uint32_t _decimation;
    bool _lsbFirst;
};
