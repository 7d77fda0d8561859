// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileWriter.h"
#include "audio/BitRateRange.h"
#include "audio/FFmpegHandles.h"
#include "audio/WritableFileType.h"

#include <memory>
#include <vector>

// The compressed formats of the audio file service, written through FFmpeg:
// AAC (its native encoder) and Apple Lossless in MPEG-4 (M4A and MP4), AAC in
// 3GP and 3GPP-2, Apple Lossless in CAF, and AMR narrowband where this
// FFmpeg has an encoder for it. What is offered is what a trial run of each
// encoder and muxer pair accepts, so a combination the muxer refuses (AAC in
// CAF with FFmpeg 5.1) is never listed.
//
// The PCM is gathered into frames of the encoder's size and converted to its
// sample format (planar float for AAC, planar 16 or high-aligned 32-bit
// integers for Apple Lossless). The encoder's priming is recorded by the MP4
// muxer in an edit list, and its count and the padding of the last packet
// are reported for the gapless item of the tags. MPEG-4 files get their index
// in front when finished.
class FFmpegAudioFileWriter : public AudioFileWriter {
public:
    static std::vector<WritableFileType> writableFileTypes();
    // Whether a container and data format is in writableFileTypes().
    static bool writes(uint32_t fileType, const AudioStreamBasicDescription &format);

    // The encoder's sample rates, ascending; empty when it takes any.
    static std::vector<uint32_t> encodeSampleRates(uint32_t formatID);
    // The encoder's channel counts, ascending; empty when it takes any.
    static std::vector<uint32_t> encodeChannelCounts(uint32_t formatID);
    static std::vector<BitRateControlMode> bitRateControlModes(uint32_t formatID);
    static std::vector<BitRateRange> applicableBitRates(uint32_t formatID, BitRateControlMode mode, double sampleRate,
                                                        uint32_t channels);
    static uint32_t defaultBitRate(uint32_t formatID, BitRateControlMode mode, double sampleRate, uint32_t channels);

    // libavcodec's version number (LIBAVCODEC_VERSION_INT of the library).
    static uint32_t libraryVersion();

    static std::unique_ptr<AudioFileWriter> create(const QString &path, const AudioFileWriteOptions &options,
                                                   OSStatus &status, QString &reason);
    ~FFmpegAudioFileWriter() override;

protected:
    OSStatus writeFrames(std::span<const uint8_t> pcm, uint32_t frames) override;
    OSStatus finish() override;

private:
    struct Encoder;
    FFmpegAudioFileWriter(const QString &path, const AudioFileWriteOptions &options, std::unique_ptr<Encoder> encoder);

    // Sends the gathered frame (nullptr at the end: flush) and writes what
    // the encoder hands back.
    OSStatus encode(bool flush);

    std::unique_ptr<Encoder> _encoder;
    int _filled = 0;
    int64_t _nextPts = 0;
    int64_t _packets = 0;
};
