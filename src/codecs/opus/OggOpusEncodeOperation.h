// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioTypes.h"
#include "codecs/opus/OggOpusPageWriter.h"
#include "codecs/opus/OpusHeader.h"
#include "conversion/EncodeOperation.h"
#include "platform/Handle.h"

#include <opus/opus_multistream.h>
#include <speex/speex_resampler.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

// Writes Ogg Opus with the libopus multistream surround encoder, without
// libopusenc: the decoder's PCM becomes 32-bit float through the converter,
// is mixed to the requested channels (Vorbis order for 3 to 8 channels,
// mapping family 1; 9 and more go out unmapped as family 255), resampled by
// speexdsp to the Opus coding rate and encoded in frames of fixed length;
// the identification header (OpusHeader), the comment header and the pages
// (OggOpusPageWriter) are written here.
//
// The buffers always keep between one and two frames back (and 1024 source
// frames before the resampler), so that the end of the stream is handled in
// one place: the last pending frames are continued by linear prediction for
// the encoder's delay, resampled, and encoded until the 48 kHz samples
// encoded reach the final granule position, pre-skip + ceil(source frames ×
// 48000 / source rate). That packet ends the stream, so a decoder that
// drops the pre-skip and trims to the final position gives back exactly the
// source's length, and no page ever carries a granule position past it.
// Tags and the cover go into the comment header afterwards, through taglib.
class OggOpusEncodeOperation : public EncodeOperation {
    Q_OBJECT
public:
    using EncodeOperation::EncodeOperation;
    ~OggOpusEncodeOperation() override;

    // The Opus coding rate for a source rate: the lowest of 8, 12, 16, 24 and
    // 48 kHz that is not below it (48 kHz above 24 kHz).
    static int32_t codingRateForSampleRate(double sampleRate);
    // The bitrate handed to libopus for a bitrate setting: nothing when the
    // setting is below 501 bit/s or not below channels × 1024000 (a setting
    // in kbit/s by mistake), else at most channels × 256000.
    static std::optional<int32_t> encoderBitrate(int64_t bitrate, uint32_t channels);
    // The comment header without tags: "OpusTags", the vendor string and no
    // comments.
    static std::vector<uint8_t> commentHeaderPacket(const char *vendor);

protected:
    void writeTags(const QByteArray &fileName, const AudioMetadata &record) override;
    QString operationName() const override { return "Opus"; }
    void encode(ZNDecoder &decoder) override;
    void releaseCodec() override;

private:
    void setUpEncoder(uint32_t layoutChannels);
    void encodeChunk(std::span<const float> frames, uint32_t frameCount);
    void finalizeEncoding();
    // Resamples up to `frames` frames (fewer when the output would be too
    // large for one pass) from the start of the resampler buffer into the
    // input buffer; returns the frames consumed.
    uint32_t resample(uint32_t frames);
    // Encodes whole frames while more than one would stay behind.
    void encodeBufferedFrames(std::optional<int64_t> finalGranule);
    // Encodes one frame from the input buffer's read position, which holds
    // at least a frame, and pages it; the packet that reaches the final
    // granule position ends the stream.
    void encodeFrame(std::optional<int64_t> finalGranule);
    // Grows `buffer` to hold `frames` interleaved frames.
    void reserveFrames(std::vector<float> &buffer, size_t frames) const;

    FileHandle _fout;
    std::unique_ptr<OggOpusPageWriter> _pages;
    Handle<OpusMSEncoder, opus_multistream_encoder_destroy> _st;
    Handle<SpeexResamplerState, speex_resampler_destroy> _resampler;
    OpusHeader _header;
    int32_t _codingRate = 48000;
    int32_t _frameSize = 960; // at the coding rate
    std::vector<uint8_t> _packet;
    std::vector<float> _input; // interleaved, at the coding rate
    size_t _readPosition = 0;  // frames of `_input` already encoded
    size_t _bufferedSamples = 0;
    std::vector<float> _resamplerBuffer; // interleaved, at the source rate
    size_t _bufferedResamplerSamples = 0;
    uint32_t _resamplerRatio = 1; // output frames per input frame, rounded up
    int64_t _pid = -1;
    int64_t _originalSamples = 0;
    int64_t _encGranulepos = 0;
    bool _endOfStreamWritten = false;
    uint32_t _sourceChannels = 0;
    double _sourceSampleRate = 0;
};
