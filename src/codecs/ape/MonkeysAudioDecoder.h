// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/ZNDecoder.h"

#include <memory>

class FFmpegAudioStream;

// Monkey's Audio through FFmpeg's demuxer and decoder, with frame checksums
// verified, so that a damaged file fails instead of delivering wrong samples.
// Each fill retrieves as many blocks (one block is one frame) as fit in the
// ring buffer's free space.
class MonkeysAudioDecoder : public ZNDecoder {
public:
    explicit MonkeysAudioDecoder(QString path);
    ~MonkeysAudioDecoder() override;

    const char *decoderName() const override { return "MonkeysAudioDecoder"; }
    int64_t totalFrames() const override { return _totalBlocks; }
    void fillPCMBuffer() override;

protected:
    friend class ZNDecoder;
    bool open() override;

private:
    std::unique_ptr<FFmpegAudioStream> _decompressor;
    int64_t _totalBlocks = -1;
};
