// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/ZNDecoder.h"

#include <memory>
#include <optional>
#include <vector>

class FFmpegAudioStream;
struct SwrContext;

// Everything FFmpeg reads: RealMedia, MPEG video, AVI, QuickTime, Windows
// Media, and whatever the audio-file decoder fails to open. One packet is
// decoded per fill. Unsigned 8-bit and signed 16-bit interleaved samples pass
// through (8-bit made signed), every other sample format is converted to
// signed 16-bit by libswresample. At the end of the file the codec is flushed
// and the frames it held back are delivered. A decode that ends well short of
// the container's duration, or delivers nothing, fails.
class FFMPEGDecoder : public ZNDecoder {
public:
    explicit FFMPEGDecoder(QString path);
    ~FFMPEGDecoder() override;

    const char *decoderName() const override { return "FFMPEGDecoder"; }
    // The frames a decode delivers, counted once by decoding the audio
    // stream on its own (demuxers' durations are estimates and codecs drop
    // or add frames at the ends), or -1 when the file cannot be read again.
    int64_t totalFrames() const override;
    // The container's duration less a margin for its rounding and the
    // codec's priming, or -1 when the container gives none (or estimates it
    // from the bit rate).
    int64_t declaredFrames() const override;
    void fillPCMBuffer() override;

protected:
    friend class ZNDecoder;
    bool open() override;

private:
    static constexpr int kMaximumFailuresInARow = 64;

    void logDecodingError(const char *step);
    // False, after logging why, for a file smaller than its header declares.
    bool checkDeclaredFileSize() const;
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
    int64_t _containerFrames = -1;
    mutable std::optional<int64_t> _countedFrames;
};
