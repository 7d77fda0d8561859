// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MonkeysAudioWaveFormat.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// Lays out a Monkey's Audio file: descriptor, header, seek table, the stored
// WAVE header, the frame data and the WAVE file's trailing pad byte.
//
// Frames are written as they come, so the space before them is reserved at
// open for the number of frames expected. At finish, when the real count (or
// the WAVE header) needs a different amount, the frame data is moved once
// within the file; then the header, seek table and WAVE header are written and
// the MD5 is computed by reading back the regions it covers, so it always
// describes the bytes on disk. Memory use is one staging buffer.
//
// Frame data is one byte stream, frames back to back, padded with one to four
// zero bytes to whole 32-bit words, each word stored byte-reversed.
class MonkeysAudioFileWriter {
public:
    struct StreamInfo {
        MonkeysAudioWaveFormat format;
        uint16_t level = 0;
        uint32_t blocksPerFrame = 0;
        uint32_t finalFrameBlocks = 0;
        uint64_t pcmBytes = 0;
    };

    MonkeysAudioFileWriter() = default;
    MonkeysAudioFileWriter(const MonkeysAudioFileWriter &) = delete;
    MonkeysAudioFileWriter &operator=(const MonkeysAudioFileWriter &) = delete;
    ~MonkeysAudioFileWriter();

    bool open(const QString &path, uint32_t expectedFrames);
    bool appendFrame(std::span<const uint8_t> frame);
    bool finish(const StreamInfo &info);
    // Closes and deletes an unfinished or failed output.
    void discard();

    uint32_t frameCount() const { return uint32_t(frameOffsets_.size()); }
    const QString &errorText() const { return errorText_; }
    // Whether the error was the 4 GiB limit of the format's 32-bit offsets.
    bool tooLarge() const { return tooLarge_; }

    // The WAVE header stored for `pcmBytes` of `format`, empty when the sizes
    // do not fit its 32-bit fields.
    static std::vector<uint8_t> waveHeader(const MonkeysAudioWaveFormat &format, uint64_t pcmBytes);

private:
    bool fail(const QString &what);
    bool writeAt(qint64 offset, std::span<const uint8_t> bytes);
    bool writeWords(bool final);
    bool moveData(qint64 from, qint64 to, qint64 length);
    bool hashRange(class QCryptographicHash &hash, qint64 offset, qint64 length);

    QFile file_;
    bool open_ = false;
    qint64 reservedDataStart_ = 0;
    // Bytes of the logical frame stream so far, and each frame's start in it.
    uint64_t streamBytes_ = 0;
    std::vector<uint32_t> frameOffsets_;
    // Stream bytes not yet written, in logical order.
    std::vector<uint8_t> staging_;
    qint64 written_ = 0;
    QString errorText_;
    bool tooLarge_ = false;
};
