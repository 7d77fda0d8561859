// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/FFmpegHandles.h"
#include "platform/Handle.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Writes a True Audio file: FFmpeg's TTA encoder makes the frames, this class
// the container around them (the 22-byte "TTA1" header, the seek table of
// frame sizes, each with its CRC-32). FFmpeg's own TTA muxer is not used
// because it keeps every frame in memory until the end, where the header and
// table are written in front. Here the header and table are reserved for the
// expected length and filled in when the stream is finished; when the length
// turns out different, the file is written once more with a table of the
// right size (QSaveFile, so a failure leaves the first file as it was).
class TrueAudioFileWriter {
public:
    enum class Failure { None, OpenFile, InitialiseEncoder, UnsupportedFormat };

    // 8, 16 or 24 bits; `expectedFrames` below 1 when unknown.
    static std::unique_ptr<TrueAudioFileWriter> create(const QString &path, uint32_t sampleRate, uint32_t channels,
                                                       uint32_t bits, int64_t expectedFrames, Failure &failure,
                                                       QString &reason);
    ~TrueAudioFileWriter();
    TrueAudioFileWriter(const TrueAudioFileWriter &) = delete;
    TrueAudioFileWriter &operator=(const TrueAudioFileWriter &) = delete;

    // Packed little-endian signed samples of the file's width.
    bool write(std::span<const uint8_t> pcm, uint32_t frames);
    // Flushes the encoder and writes the header and the seek table.
    bool finish();

    // FFmpeg's or the system's words for the last failure.
    const QString &errorText() const { return _errorText; }
    // The frames of one TTA frame at a sample rate.
    static uint32_t frameLength(uint32_t sampleRate);
    // The TTA header and seek table for a stream.
    static QByteArray header(uint32_t sampleRate, uint32_t channels, uint32_t bits, uint32_t frames);
    static QByteArray seekTable(const std::vector<uint32_t> &frameSizes);

private:
    TrueAudioFileWriter(const QString &path, uint32_t sampleRate, uint32_t channels, uint32_t bits);
    bool encode(bool flush);
    bool fail(const QString &text);
    bool rewriteWithTable(const QByteArray &front);
    // Writes everything or fails with the system's words.
    bool writeAll(const char *data, size_t size);

    QString _path;
    FileHandle _file;
    CodecContextPtr _codec;
    FramePtr _frame;
    PacketPtr _packet;
    uint32_t _sampleRate;
    uint32_t _channels;
    uint32_t _bits;
    int _filled = 0;
    int64_t _framesWritten = 0;
    int64_t _nextPts = 0;
    uint32_t _reservedTableEntries = 0;
    std::vector<uint32_t> _frameSizes;
    QString _errorText;
};
