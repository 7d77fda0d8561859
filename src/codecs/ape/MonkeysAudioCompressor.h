// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MonkeysAudioCompressionLevel.h"
#include "MonkeysAudioWaveFormat.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class MonkeysAudioFileWriter;
class MonkeysAudioFrameEncoder;

// Writes a Monkey's Audio file (format version 3.99) from PCM pushed in
// pieces of any size: start, addData as often as needed, finish.
//
// PCM is gathered up to one frame and encoded as soon as the frame is full, so
// memory follows the frame length (1179648 blocks at most at the levels' own
// lengths), not the length of the file. The header, seek table and MD5 are
// written by finish; the expected length given to start only sizes the space
// reserved for the seek table, so a wrong or unknown length costs one move of
// the frame data at the end and nothing else.
//
// Every call returns an error code (Error::None on success) and keeps the
// details in errorText(). After an error, or when the compressor is destroyed
// before finishing, the output file is removed; later calls return the first
// error again.
//
// The top level codes stereo with a predictor whose 32-bit wrapping arithmetic
// some decoders (among them FFmpeg 5.1) replace by exact arithmetic. 24-bit
// stereo leaves the 32-bit range routinely, so at that level it is written at
// level 4000, which every decoder reads alike; for 8- and 16-bit stereo a
// frame where the two would differ is refused with Error::UnportableStream
// rather than written.
class MonkeysAudioCompressor {
public:
    enum class Error {
        None = 0,
        // start() twice, addData()/finish() before a successful start() or
        // after finish().
        InvalidState = 1,
        // Not 1 or 2 channels, not 8, 16 or 24 bits, or a sample rate of 0.
        UnsupportedFormat = 2,
        // Not one of 1000, 2000, 3000, 4000, 5000.
        UnsupportedLevel = 3,
        CannotCreateFile = 4,
        WriteFailed = 5,
        // finish() with a partial block left over.
        IncompleteBlock = 6,
        // finish() without a single block: the format cannot hold an empty stream.
        NoAudio = 7,
        // The file would pass the 4 GiB its 32-bit offsets reach.
        FileTooLarge = 8,
        UnportableStream = 9,
    };

    static constexpr int64_t kUnknownLength = -1;
    static constexpr uint32_t kMostBlocksPerFrame =
        4 * MonkeysAudioLevels::blocksPerFrame(MonkeysAudioCompressionLevel::Insane);
    // The format version written, as decoders and tools name it.
    static constexpr const char *kVersionString = "3.99";

    MonkeysAudioCompressor();
    ~MonkeysAudioCompressor();
    MonkeysAudioCompressor(const MonkeysAudioCompressor &) = delete;
    MonkeysAudioCompressor &operator=(const MonkeysAudioCompressor &) = delete;

    // Overrides the level's frame length for the next start() (0 restores
    // it; lengths above kMostBlocksPerFrame are taken as that). Any length
    // decodes; the level's own is the reference encoder's.
    void setBlocksPerFrame(uint32_t blocks) { blocksPerFrameOverride_ = std::min(blocks, kMostBlocksPerFrame); }

    // `expectedBytes` is the PCM byte count to come, or kUnknownLength.
    Error start(const QString &path, const MonkeysAudioWaveFormat &format, int64_t expectedBytes, int level);
    Error addData(std::span<const uint8_t> pcm);
    Error finish();

    const QString &errorText() const { return errorText_; }
    // The level written into the file (see the class comment for 24-bit stereo).
    int level() const { return int(level_); }
    uint32_t blocksPerFrame() const { return blocksPerFrame_; }

private:
    enum class State { Idle, Running, Finished, Failed };

    Error fail(Error error, const QString &text);
    Error writerFailed();
    Error encodeFrame(std::span<const uint8_t> pcm);

    State state_ = State::Idle;
    Error error_ = Error::None;
    QString errorText_;
    uint32_t blocksPerFrameOverride_ = 0;
    MonkeysAudioWaveFormat format_;
    MonkeysAudioCompressionLevel level_ = MonkeysAudioCompressionLevel::Normal;
    uint32_t blocksPerFrame_ = 0;
    size_t frameBytes_ = 0;
    std::vector<uint8_t> pending_;
    uint64_t totalBytes_ = 0;
    uint32_t lastFrameBlocks_ = 0;
    std::unique_ptr<MonkeysAudioFrameEncoder> encoder_;
    std::unique_ptr<MonkeysAudioFileWriter> writer_;
};
