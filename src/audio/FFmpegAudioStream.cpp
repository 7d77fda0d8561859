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

namespace {

template <int Bytes> inline void store(uint8_t *&out, int32_t value)
{
    out[0] = uint8_t(value);
    if constexpr (Bytes > 1)
        out[1] = uint8_t(value >> 8);
    if constexpr (Bytes > 2)
        out[2] = uint8_t(value >> 16);
    if constexpr (Bytes > 3)
        out[3] = uint8_t(value >> 24);
    out += Bytes;
}

// Samples of the integer formats, each as a 32-bit value with its most
// significant bit at bit 31, shifted down to the target width.
struct U8Source {
    int shift; // 32 - target bits
    int32_t operator()(const uint8_t *p, size_t index) const
    {
        return int32_t((uint32_t(p[index]) ^ 0x80) << 24) >> shift;
    }
};

struct S16Source {
    int shift;
    int32_t operator()(const uint8_t *p, size_t index) const
    {
        int16_t v;
        std::memcpy(&v, p + 2 * index, 2);
        return int32_t(uint32_t(int32_t(v)) << 16) >> shift;
    }
};

struct S32Source {
    int shift;
    int32_t operator()(const uint8_t *p, size_t index) const
    {
        int32_t v;
        std::memcpy(&v, p + 4 * index, 4);
        return v >> shift;
    }
};

struct S64Source {
    int shift;
    int32_t operator()(const uint8_t *p, size_t index) const
    {
        int64_t v;
        std::memcpy(&v, p + 8 * index, 8);
        return int32_t(v >> 32) >> shift;
    }
};

struct FloatSource {
    AVSampleFormat format;
    uint32_t bits;
    int32_t operator()(const uint8_t *p, size_t index) const
    {
        if (format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP) {
            float x;
            std::memcpy(&x, p + 4 * index, 4);
            return floatSampleToInteger(x, bits);
        }
        double x;
        std::memcpy(&x, p + 8 * index, 8);
        return floatSampleToInteger(x, bits);
    }
};

template <int Bytes, typename Source>
void packLoop(const AVFrame *frame, int first, int count, int channels, uint8_t *out, const Source &source)
{
    const int inputChannels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    const int used = std::min(channels, inputChannels);
    for (int i = first; i < first + count; ++i) {
        for (int c = 0; c < used; ++c) {
            if (planar)
                store<Bytes>(out, source(frame->extended_data[c], size_t(i)));
            else
                store<Bytes>(out, source(frame->extended_data[0], size_t(i) * inputChannels + c));
        }
        for (int c = used; c < channels; ++c)
            store<Bytes>(out, 0);
    }
}

template <typename Source>
void packAtWidth(const AVFrame *frame, int first, int count, int channels, uint32_t bits, uint8_t *out,
                 const Source &source)
{
    switch (bits) {
    case 8:
        packLoop<1>(frame, first, count, channels, out, source);
        break;
    case 16:
        packLoop<2>(frame, first, count, channels, out, source);
        break;
    case 24:
        packLoop<3>(frame, first, count, channels, out, source);
        break;
    case 32:
        packLoop<4>(frame, first, count, channels, out, source);
        break;
    default:
        break;
    }
}

} // namespace

FFmpegAudioStream::OpenResult FFmpegAudioStream::open(const QString &path, const Options &options)
{
    OpenResult result;
    std::unique_ptr<FFmpegAudioStream> stream(new FFmpegAudioStream);

    const AVInputFormat *inputFormat = options.inputFormat ? av_find_input_format(options.inputFormat) : nullptr;
    const QByteArray fileName = QFile::encodeName(path);
    const int attempts = std::max(1, options.openAttempts);
    int status = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        stream->_formatContext = openFormatContext(fileName.constData(), inputFormat, nullptr, &status);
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

int64_t FFmpegAudioStream::durationInSamples() const
{
    const AVStream *st = stream();
    if (!st || st->duration == AV_NOPTS_VALUE || _codecContext->sample_rate <= 0)
        return -1;
    return av_rescale_q(st->duration, st->time_base, {1, _codecContext->sample_rate});
}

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

int FFmpegAudioStream::decodeNextFrame()
{
    av_frame_unref(_frame.get());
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
        if (_packet->stream_index != _streamIndex || _packet->size <= 0) {
            av_packet_unref(_packet.get());
            continue;
        }
        status = avcodec_send_packet(_codecContext.get(), _packet.get());
        av_packet_unref(_packet.get());
        if (status < 0 && status != AVERROR(EAGAIN))
            return status;
    }
}

int FFmpegAudioStream::readPacked(uint8_t *out, uint32_t maxFrames, int channels, uint32_t bits, uint32_t &framesRead)
{
    framesRead = 0;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return AVERROR(EINVAL);
    const uint32_t bytesPerFrame = bits / 8 * uint32_t(channels);
    while (framesRead < maxFrames) {
        if (!_frameValid || _frameOffset >= _frame->nb_samples) {
            int status = decodeNextFrame();
            if (status == AVERROR_EOF)
                return framesRead ? 0 : AVERROR_EOF;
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
    switch (format) {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
        packAtWidth(frame, first, count, channels, bits, out, FloatSource{format, bits});
        break;
    case AV_SAMPLE_FMT_S16:
        if (std::endian::native == std::endian::little && bits == 16 && frame->ch_layout.nb_channels == channels) {
            std::memcpy(out, frame->extended_data[0] + size_t(first) * 2 * channels, size_t(count) * 2 * channels);
            break;
        }
        [[fallthrough]];
    case AV_SAMPLE_FMT_S16P:
        packAtWidth(frame, first, count, channels, bits, out, S16Source{32 - int(bits)});
        break;
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        packAtWidth(frame, first, count, channels, bits, out, U8Source{32 - int(bits)});
        break;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
        packAtWidth(frame, first, count, channels, bits, out, S32Source{32 - int(bits)});
        break;
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P:
        packAtWidth(frame, first, count, channels, bits, out, S64Source{32 - int(bits)});
        break;
    default:
        // No samples in a format this does not know: silence.
        std::memset(out, 0, size_t(count) * channels * (bits / 8));
        break;
    }
}

QString FFmpegAudioStream::errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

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
