// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The five compression levels, numbered as the file header stores them, and
// what each one fixes: the blocks per frame the reference encoder uses and the
// chain of NN filters applied after the adaptive predictor. The chain is part
// of the bitstream (a decoder derives it from the level); the frame length is
// only the reference's choice and decides memory use and ratio.
enum class MonkeysAudioCompressionLevel : uint16_t {
    Fast = 1000,
    Normal = 2000,
    High = 3000,
    ExtraHigh = 4000,
    Insane = 5000,
};

struct MonkeysAudioNNFilterShape {
    uint32_t order;
    uint32_t shift;
};

namespace MonkeysAudioLevels {

inline std::optional<MonkeysAudioCompressionLevel> fromNumber(int number)
{
    switch (number) {
    case 1000:
        return MonkeysAudioCompressionLevel::Fast;
    case 2000:
        return MonkeysAudioCompressionLevel::Normal;
    case 3000:
        return MonkeysAudioCompressionLevel::High;
    case 4000:
        return MonkeysAudioCompressionLevel::ExtraHigh;
    case 5000:
        return MonkeysAudioCompressionLevel::Insane;
    default:
        return std::nullopt;
    }
}

inline constexpr uint32_t kBaseBlocksPerFrame = 73728;

inline constexpr uint32_t blocksPerFrame(MonkeysAudioCompressionLevel level)
{
    switch (level) {
    case MonkeysAudioCompressionLevel::ExtraHigh:
        return kBaseBlocksPerFrame * 4;
    case MonkeysAudioCompressionLevel::Insane:
        return kBaseBlocksPerFrame * 16;
    default:
        return kBaseBlocksPerFrame;
    }
}

// The NN filters in the order the encoder applies them (the decoder undoes
// them in reverse).
inline std::span<const MonkeysAudioNNFilterShape> nnFilters(MonkeysAudioCompressionLevel level)
{
    static constexpr MonkeysAudioNNFilterShape kNormal[] = {{16, 11}};
    static constexpr MonkeysAudioNNFilterShape kHigh[] = {{64, 11}};
    static constexpr MonkeysAudioNNFilterShape kExtraHigh[] = {{256, 13}, {32, 10}};
    static constexpr MonkeysAudioNNFilterShape kInsane[] = {{1280, 15}, {256, 13}, {16, 11}};
    switch (level) {
    case MonkeysAudioCompressionLevel::Fast:
        return {};
    case MonkeysAudioCompressionLevel::Normal:
        return kNormal;
    case MonkeysAudioCompressionLevel::High:
        return kHigh;
    case MonkeysAudioCompressionLevel::ExtraHigh:
        return kExtraHigh;
    case MonkeysAudioCompressionLevel::Insane:
        return kInsane;
    }
    return {};
}

} // namespace MonkeysAudioLevels
