// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FFmpegAudioStream.h"

#include "audio/SampleConversion.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Samples converted at a time: a block fits in the first-level cache.
constexpr size_t kBlockSamples = 4096;

// Integer samples of the source formats as the target width's values: each
// taken to 32 bits with its most significant bit at bit 31, then shifted down.
template <typename Sample, typename Widen>
void integersAtWidth(const uint8_t *in, size_t count, int shift, int32_t *out, Widen widen)
{
    for (size_t i = 0; i < count; ++i) {
        Sample v;
        // `memcpy` reads the sample without requiring alignment or a typed pointer.
        std::memcpy(&v, in + i * sizeof(Sample), sizeof(Sample));
        // The shift is arithmetic, so the sign is kept and the low bits are cut off without
        // rounding: 0x1234 from 16 bits becomes 0x12340000 and, at 8 bits, 0x12.
        out[i] = widen(v) >> shift;
    }
}

// Converts the block of `count` samples at `in` to `bits`-bit integers.
using BlockConverter = void (*)(const uint8_t *in, size_t count, uint32_t bits, int32_t *out);

// Flipping the top bit turns unsigned samples centred on 0x80 into signed ones: 0x80 becomes 0,
// 0xFF becomes 127 and 0 becomes -128.
void convertU8(const uint8_t *in, size_t count, uint32_t bits, int32_t *out)
{
    integersAtWidth<uint8_t>(in, count, 32 - int(bits), out,
                             [](uint8_t v) { return int32_t(uint32_t(v ^ 0x80) << 24); });
}

// Widening goes through unsigned so that the sign bits move up cleanly: -2 becomes 0xFFFE0000,
// which at 24 bits is -512.
void convertS16(const uint8_t *in, size_t count, uint32_t bits, int32_t *out)
{
    integersAtWidth<int16_t>(in, count, 32 - int(bits), out,
                             [](int16_t v) { return int32_t(uint32_t(int32_t(v)) << 16); });
}

// Samples already have their top bit at bit 31. Material of 24 bits held in the upper bits comes
// back exactly when shifted down by 8.
void convertS32(const uint8_t *in, size_t count, uint32_t bits, int32_t *out)
{
    integersAtWidth<int32_t>(in, count, 32 - int(bits), out, [](int32_t v) { return v; });
}

// The upper 32 bits are all that any target width can use.
void convertS64(const uint8_t *in, size_t count, uint32_t bits, int32_t *out)
{
    integersAtWidth<int64_t>(in, count, 32 - int(bits), out, [](int64_t v) { return int32_t(v >> 32); });
}

void convertFloat(const uint8_t *in, size_t count, uint32_t bits, int32_t *out)
{
    SampleConversion::floatsToIntegers(reinterpret_cast<const float *>(in), count, bits, out);
}

void convertDouble(const uint8_t *in, size_t count, uint32_t bits, int32_t *out)
{
    SampleConversion::doublesToIntegers(reinterpret_cast<const double *>(in), count, bits, out);
}

// Planar and interleaved variants share a converter, as it sees just a run of samples;
// `packSamples` deals with the layout. nullptr makes it write silence.
BlockConverter converterFor(AVSampleFormat format)
{
    switch (format) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        return convertU8;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        return convertS16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
        return convertS32;
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P:
        return convertS64;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
        return convertFloat;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
        return convertDouble;
    default:
        return nullptr;
    }
}

} // namespace

// Opens input, stream and decoder in that order. The stream goes into the result only at the very
// end, so an early return releases whatever was opened and leaves `failure` to tell which step
// stopped.
FFmpegAudioStream::OpenResult FFmpegAudioStream::open(const QString &path, const Options &options)
{
    OpenResult result;
    std::unique_ptr<FFmpegAudioStream> stream(new FFmpegAudioStream);

    // With a null format FFmpeg probes the file for its type.
    const AVInputFormat *inputFormat = options.inputFormat ? av_find_input_format(options.inputFormat) : nullptr;
    const QByteArray fileName = QFile::encodeName(path);
    const int attempts = std::max(1, options.openAttempts);
    int status = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        stream->_formatContext = openFormatContext(fileName.constData(), inputFormat, nullptr, &status);
        // Only a missing file is worth another try; success or any other error ends the loop. No
        // wait follows the last attempt, so three attempts wait at most twice.
        if (status != AVERROR(ENOENT) || attempt == attempts)
            break;
        if (options.waitBeforeRetry)
            options.waitBeforeRetry();
    }
    if (status != 0) {
        result.failure = Failure::OpenInput;
        result.error = status;
        return result;
    }

    AVFormatContext *ic = stream->_formatContext.get();
    ic->max_analyze_duration = 0; // FFmpeg's default
    avformat_find_stream_info(ic, nullptr);

    int chosen = -1;
    // Takes the first audio stream. If there is none, `FirstAudio` resets the choice to -1 on the
    // last pass, while otherwise the last stream stays chosen: with two video streams that is -1
    // or 1. A file without streams gives -1 either way.
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        chosen = int(i);
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            break;
        if (options.streamChoice == StreamChoice::FirstAudio && i + 1 == ic->nb_streams)
            chosen = -1;
    }
    if (chosen < 0) {
        result.failure = Failure::NoStream;
        return result;
    }
    stream->_streamIndex = chosen;
    AVStream *st = ic->streams[chosen];

    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        result.failure = Failure::NoDecoder;
        return result;
    }
    stream->_codecContext.reset(avcodec_alloc_context3(codec));
    if (!stream->_codecContext) {
        result.failure = Failure::OpenCodec;
        result.error = AVERROR(ENOMEM);
        return result;
    }
    status = avcodec_parameters_to_context(stream->_codecContext.get(), st->codecpar);
    if (status >= 0) {
        // The decoder needs the packets' time base to adjust timestamps when it trims samples, so
        // it is set before the codec is opened.
        stream->_codecContext->pkt_timebase = st->time_base;
        // With checksums checked, a damaged frame is an error rather than
        // silence or a concealed guess.
        if (options.verifyChecksums)
            stream->_codecContext->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
        status = avcodec_open2(stream->_codecContext.get(), codec, nullptr);
    }
    if (status < 0) {
        result.failure = Failure::OpenCodec;
        result.error = status;
        return result;
    }

    // One packet and one frame are allocated here and reused for all decoding.
    stream->_packet.reset(av_packet_alloc());
    stream->_frame.reset(av_frame_alloc());
    if (!stream->_packet || !stream->_frame) {
        result.failure = Failure::OpenCodec;
        result.error = AVERROR(ENOMEM);
        return result;
    }
    result.stream = std::move(stream);
    return result;
}

FFmpegAudioStream::~FFmpegAudioStream() = default;

AVStream *FFmpegAudioStream::stream() const
{
    return _streamIndex >= 0 ? _formatContext->streams[_streamIndex] : nullptr;
}

int FFmpegAudioStream::channels() const
{
    return _codecContext ? _codecContext->ch_layout.nb_channels : 0;
}

// Rescales the declared duration to samples: 180000 units of 1/90000 second at 48000 Hz are 96000.
// Returns -1 if the duration or the rate is unknown.
int64_t FFmpegAudioStream::durationInSamples() const
{
    const AVStream *st = stream();
    if (!st || st->duration == AV_NOPTS_VALUE || _codecContext->sample_rate <= 0)
        return -1;
    return av_rescale_q(st->duration, st->time_base, {1, _codecContext->sample_rate});
}

// Goes from the most exact source to the least. The raw depth comes first because 24-bit lossless
// audio is decoded into 32-bit samples, whose width would overstate it.
int FFmpegAudioStream::bitsPerSample() const
{
    if (_codecContext->bits_per_raw_sample > 0)
        return _codecContext->bits_per_raw_sample;
    if (stream()->codecpar->bits_per_raw_sample > 0)
        return stream()->codecpar->bits_per_raw_sample;
    if (stream()->codecpar->bits_per_coded_sample > 0)
        return stream()->codecpar->bits_per_coded_sample;
    return av_get_bytes_per_sample(_codecContext->sample_fmt) * 8;
}

// Returns 0 with a frame of at least one sample, AVERROR_EOF at the end, or the decoder's error.
// The decoder is emptied before it gets another packet, since one packet may yield several frames
// or none.
int FFmpegAudioStream::decodeNextFrame()
{
    av_frame_unref(_frame.get());
    // Cleared first, so that after an error `readPacked` does not take samples from the old frame.
    _frameValid = false;
    _frameOffset = 0;
    for (;;) {
        int status = avcodec_receive_frame(_codecContext.get(), _frame.get());
        if (status == 0) {
            if (_frame->nb_samples > 0) {
                _frameValid = true;
                return 0;
            }
            av_frame_unref(_frame.get());
            continue;
        }
        if (status == AVERROR_EOF)
            return AVERROR_EOF;
        if (status != AVERROR(EAGAIN))
            return status;
        // The flush was already sent, so a decoder still asking for input has nothing more to
        // give.
        if (_inputEnded)
            return AVERROR_EOF;

        status = av_read_frame(_formatContext.get(), _packet.get());
        if (status < 0) {
            // The end of the input, or input that cannot be read on: flush the
            // decoder so that it hands out what it holds.
            _inputEnded = true;
            avcodec_send_packet(_codecContext.get(), nullptr);
            continue;
        }
        // Besides other streams' packets this skips empty ones, which a decoder could take for the
        // flush signal.
        if (_packet->stream_index != _streamIndex || _packet->size <= 0) {
            av_packet_unref(_packet.get());
            continue;
        }
        status = avcodec_send_packet(_codecContext.get(), _packet.get());
        // The decoder keeps its own reference to the data, so the packet can be released whatever
        // the status.
        av_packet_unref(_packet.get());
        // The damaged packet is already consumed, so a caller that ignores the error and calls
        // again goes on with the next one.
        if (status < 0 && status != AVERROR(EAGAIN))
            return status;
    }
}

// Fills `out` across frame borders and keeps the unused rest of a frame for the next call. With
// frames of 1024 and a request for 1000, the next call starts with the remaining 24.
int FFmpegAudioStream::readPacked(uint8_t *out, uint32_t maxFrames, int channels, uint32_t bits, uint32_t &framesRead)
{
    framesRead = 0;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return AVERROR(EINVAL);
    const uint32_t bytesPerFrame = bits / 8 * uint32_t(channels);
    while (framesRead < maxFrames) {
        if (!_frameValid || _frameOffset >= _frame->nb_samples) {
            int status = decodeNextFrame();
            // Frames already copied are reported as success first; the end of the stream shows on
            // the next call.
            if (status == AVERROR_EOF)
                return framesRead ? 0 : AVERROR_EOF;
            // `framesRead` keeps what was copied before the error, and the caller must count it.
            if (status < 0)
                return status;
        }
        const int count = int(std::min<uint32_t>(uint32_t(_frame->nb_samples - _frameOffset), maxFrames - framesRead));
        packSamples(_frame.get(), _frameOffset, count, channels, bits, out + size_t(framesRead) * bytesPerFrame);
        _frameOffset += count;
        framesRead += uint32_t(count);
    }
    return 0;
}

void FFmpegAudioStream::packSamples(const AVFrame *frame, int first, int count, int channels, uint32_t bits,
                                    uint8_t *out)
{
    const AVSampleFormat format = AVSampleFormat(frame->format);
    const int inputChannels = frame->ch_layout.nb_channels;
    const size_t outputBytes = size_t(count) * size_t(channels) * (bits / 8);
    if (count <= 0 || channels <= 0)
        return;
    // Interleaved 16-bit samples in the same byte order and channel count are already the output
    // format, so they are copied straight.
    if (format == AV_SAMPLE_FMT_S16 && std::endian::native == std::endian::little && bits == 16 &&
        inputChannels == channels) {
        std::memcpy(out, frame->extended_data[0] + size_t(first) * 2 * size_t(channels), outputBytes);
        return;
    }
    const BlockConverter convert = converterFor(format);
    // No samples in a format this does not know, or a frame wider than a
    // block: silence.
    if (!convert || inputChannels <= 0 || size_t(inputChannels) > kBlockSamples || size_t(channels) > kBlockSamples) {
        std::memset(out, 0, outputBytes);
        return;
    }

    const size_t sampleBytes = size_t(av_get_bytes_per_sample(format));
    const bool planar = av_sample_fmt_is_planar(format);
    // Input channels beyond the requested ones are dropped.
    const int used = std::min(channels, inputChannels);
    // As long as a block, because a silent plane is read with the same stride as the others, and
    // frames times stride never exceeds `kBlockSamples`.
    static const int32_t silence[kBlockSamples] = {};
    int32_t block[kBlockSamples];
    // Each output channel's samples: a channel the frame lacks reads silence.
    constexpr size_t kStackPlanes = 64;
    const int32_t *stackPlanes[kStackPlanes];
    std::vector<const int32_t *> heapPlanes;
    const int32_t **planes = stackPlanes;
    if (size_t(channels) > kStackPlanes) {
        heapPlanes.resize(size_t(channels));
        planes = heapPlanes.data();
    }
    std::fill(planes, planes + channels, silence);
    // Planar input shares the block among the used channels, 2048 frames each for stereo;
    // interleaved input with 6 channels gets 682 frames. The width check above keeps this at one
    // or more, without which the loop would not advance.
    const size_t blockFrames = kBlockSamples / size_t(planar ? std::max(used, 1) : inputChannels);
    const size_t stride = planar ? 1 : size_t(inputChannels);
    // Interleaved channels sit at fixed offsets in the block, so their pointers are set once;
    // planar ones are set in the loop.
    if (!planar)
        for (int c = 0; c < used; ++c)
            planes[size_t(c)] = block + c;

    for (size_t done = 0; done < size_t(count);) {
        const size_t frames = std::min(blockFrames, size_t(count) - done);
        const size_t start = size_t(first) + done;
        if (planar) {
            for (int c = 0; c < used; ++c) {
                int32_t *plane = block + size_t(c) * blockFrames;
                // `extended_data` reaches every plane, whereas the frame's `data` array has room
                // for eight pointers only.
                convert(frame->extended_data[c] + start * sampleBytes, frames, bits, plane);
                planes[size_t(c)] = plane;
            }
        } else {
            convert(frame->extended_data[0] + start * stride * sampleBytes, frames * stride, bits, block);
        }
        uint8_t *target = out + done * size_t(channels) * (bits / 8);
        // With equal channel counts the interleaved block is already in output order and is stored
        // as one run. Otherwise each output channel is picked from its own plane.
        if (!planar && inputChannels == channels)
            SampleConversion::storePacked(block, frames * stride, bits, target);
        else
            SampleConversion::storeInterleaved(planes, stride, uint32_t(channels), frames, bits, target);
        done += frames;
    }
}

QString FFmpegAudioStream::errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// A missing stream or decoder has no FFmpeg error code, so these two get fixed texts.
QString FFmpegAudioStream::failureText(const OpenResult &result)
{
    switch (result.failure) {
    case Failure::None:
        return {};
    case Failure::OpenInput:
        return errorText(result.error);
    case Failure::NoStream:
        return QStringLiteral("no audio stream");
    case Failure::NoDecoder:
        return QStringLiteral("no decoder for the audio stream");
    case Failure::OpenCodec:
        return errorText(result.error);
    }
    return {};
}
