// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/FFmpegHandles.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

extern "C" {
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
}

// One audio stream of a file decoded through libavformat and libavcodec with
// the send/receive interface. At the end of the input the decoder is flushed,
// so the frames a codec holds back are delivered too. Samples come out as
// packed little-endian signed integers of a chosen width, converted without
// loss from every integer sample format (an 8-bit unsigned sample becomes
// signed, a 24-bit sample carried in 32 bits comes back to 24) and rounded
// and clipped from floating point the way libswresample does, so that the
// result equals what FFmpeg's own tools produce at the same width.
class FFmpegAudioStream {
public:
    enum class Failure { None, OpenInput, NoStream, NoDecoder, OpenCodec };
    enum class StreamChoice {
        FirstAudio,         // no audio stream is a failure
        FirstAudioElseLast, // without audio the last stream is taken
    };

    struct Options {
        const char *inputFormat = nullptr; // a demuxer's short name; nullptr probes the content
        StreamChoice streamChoice = StreamChoice::FirstAudio;
        bool verifyChecksums = false; // decoders check frame checksums and fail on damage
        int openAttempts = 1;         // attempts while opening says the file is missing
        std::function<void()> waitBeforeRetry;
    };

    struct OpenResult {
        std::unique_ptr<FFmpegAudioStream> stream;
        Failure failure = Failure::None;
        int error = 0; // FFmpeg's code for the failing step
    };

    static OpenResult open(const QString &path, const Options &options);
    ~FFmpegAudioStream();
    FFmpegAudioStream(const FFmpegAudioStream &) = delete;
    FFmpegAudioStream &operator=(const FFmpegAudioStream &) = delete;

    AVFormatContext *formatContext() const { return _formatContext.get(); }
    AVCodecContext *codecContext() const { return _codecContext.get(); }
    AVStream *stream() const;
    int streamIndex() const { return _streamIndex; }
    int channels() const;
    // The stream's duration in samples at the codec's rate, or -1.
    int64_t durationInSamples() const;

    // The depth of one source sample: the decoder's raw depth, else the
    // container's coded depth, else the width of the sample format.
    int bitsPerSample() const;

    // Decodes as needed and copies up to maxFrames frames of `channels`
    // channels of `bits`-bit samples to `out`. Returns 0 while the stream goes on, AVERROR_EOF once it
    // is exhausted and nothing was copied, or the error of a packet that
    // failed to decode (the frames before it are copied; reading on continues
    // after that packet).
    int readPacked(uint8_t *out, uint32_t maxFrames, int channels, uint32_t bits, uint32_t &framesRead);

    // Packs `count` frames starting at `first` of a decoded frame into
    // `channels` interleaved little-endian samples of `bits` bits; channels
    // the frame lacks are silent.
    static void packSamples(const AVFrame *frame, int first, int count, int channels, uint32_t bits, uint8_t *out);

    // FFmpeg's text for an error code, or the system's text for it.
    static QString errorText(int code);
    // What went wrong in a failed `open`, in FFmpeg's words where it gave some.
    static QString failureText(const OpenResult &result);

private:
    FFmpegAudioStream() = default;
    int decodeNextFrame();

    FormatContextPtr _formatContext;
    CodecContextPtr _codecContext;
    PacketPtr _packet;
    FramePtr _frame;
    int _streamIndex = -1;
    int _frameOffset = 0;
    bool _frameValid = false;
    bool _inputEnded = false;
};
