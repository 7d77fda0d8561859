// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/ZNDecoder.h"

#include <memory>

class FFmpegAudioStream;

// True Audio through FFmpeg's demuxer and decoder, with frame checksums
// verified. Each fill decodes a batch of up to 5120 frames, growing the ring
// buffer when the batch does not fit.
class TrueAudioDecoder : public ZNDecoder {
public:
    static constexpr uint32_t kFramesPerBatch = 5120;

    explicit TrueAudioDecoder(QString path);
    ~TrueAudioDecoder() override;

    const char *decoderName() const override { return "TrueAudioDecoder"; }
    int64_t totalFrames() const override { return _totalSamples; }
    void fillPCMBuffer() override;

protected:
    friend class ZNDecoder;
    bool open() override;

private:
    std::unique_ptr<FFmpegAudioStream> _TTA;
    int64_t _totalSamples = -1;
};
