// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/ZNDecoder.h"

#include <memory>
#include <vector>

class FFmpegAudioStream;
struct SwrContext;

// Everything FFmpeg reads: RealMedia, MPEG video, AVI, QuickTime, Windows
// Media, and whatever the audio-file decoder fails to open. One packet is
// decoded per fill. Unsigned 8-bit and signed 16-bit interleaved samples pass
// through (8-bit made signed), every other sample format is converted to
// signed 16-bit by libswresample. At the end of the file the codec is flushed
// and the frames it held back are delivered.
class FFMPEGDecoder : public ZNDecoder {
public:
    explicit FFMPEGDecoder(QString path);
    ~FFMPEGDecoder() override;

    const char *decoderName() const override { return "FFMPEGDecoder"; }
    int64_t totalFrames() const override { return _totalFrames; }
    void fillPCMBuffer() override;

protected:
    friend class ZNDecoder;
    bool open() override;

private:
    void logDecodingError(const char *step);
    // Moves every frame the codec has ready into the ring buffer.
    bool receiveFrames();
    void deliverFrame(const struct AVFrame *frame);
    void putBytes(const uint8_t *bytes, uint32_t count);

    std::unique_ptr<FFmpegAudioStream> _stream;
    struct AVPacket *_packet = nullptr;
    struct AVFrame *_frame = nullptr;
    SwrContext *_resampler = nullptr;
    int _resamplerInputFormat = -1;
    int _resamplerInputChannels = 0;
    int _resamplerInputRate = 0;
    int _outputFormat = 0; // AV_SAMPLE_FMT_U8 or AV_SAMPLE_FMT_S16
    std::vector<uint8_t> _converted;
    int64_t _totalFrames = -1;
};
