// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ffmpeg/FFMPEGDecoder.h"

#include "audio/FFmpegAudioStream.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <QtEndian>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

// Decodes the audio stream of a container through FFmpeg into interleaved 8-bit or 16-bit PCM for
// the base class's ring buffer. open() has to succeed first: it sets the stream, output format,
// packet and frame that the other methods use without checking. After that, fillPCMBuffer() reads
// one packet per call, receiveFrames() drains the codec, and deliverFrame() passes samples on
// directly or through the resampler to putBytes(). Frame counting opens a second stream of its
// own, so it does not move the read position of the decode.
FFMPEGDecoder::FFMPEGDecoder(QString path) : ZNDecoder(std::move(path)) {}

FFMPEGDecoder::~FFMPEGDecoder()
{
    // The three free functions accept null, so a decoder whose open() gave up half-way is
    // destroyed the same way. The stream itself goes afterwards, with the members.
    swr_free(&_resampler);
    av_frame_free(&_frame);
    av_packet_free(&_packet);
}

bool FFMPEGDecoder::open()
{
    const QString &path = inFilePath();
    auto log = [](const QString &text) { ErrorLog::logMessage(text); };

    // A missing file is looked for again, up to four attempts in all, one to
    // four seconds apart.
    std::mt19937 random(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
    FFmpegAudioStream::Options options;
    // totalFrames() must make the same stream choice, or it would count a different track from the
    // one decoded here.
    options.streamChoice = FFmpegAudioStream::StreamChoice::FirstAudioElseLast;
    options.openAttempts = 4;
    options.waitBeforeRetry = [&random] {
        // The remainder lies in 0 to 29999, so a wait is 1,000,000 to 3,999,900 microseconds. The
        // lambda holds the generator by reference, which is fine only while `options` stays local
        // to open().
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 + 100 * (random() % 30000)));
    };
    FFmpegAudioStream::OpenResult opened = FFmpegAudioStream::open(path, options);
    switch (opened.failure) {
    case FFmpegAudioStream::Failure::None:
        break;
    case FFmpegAudioStream::Failure::OpenInput:
        log(formatString(localizedString("FFMPEG Could Not Open Input For File: %@ ERROR: %d"), {path, opened.error}));
        log(formatString(localizedString("%@: %s"), {path, FFmpegAudioStream::errorText(opened.error)}));
        return false;
    case FFmpegAudioStream::Failure::NoStream:
        log(formatString(localizedString("FFMPEG Could Not Find A Valid Codec In File: %@"), {path}));
        return false;
    case FFmpegAudioStream::Failure::NoDecoder:
        log(formatString(localizedString("FFMPEG Could Not Find A Valid Decoder For File: %@"), {path}));
        log(formatString(localizedString("%@: %s"), {path, FFmpegAudioStream::errorText(0)}));
        return false;
    case FFmpegAudioStream::Failure::OpenCodec:
        log(formatString(localizedString("FFMPEG Could Not Open Audio Codec File: %@"), {path}));
        log(formatString(localizedString("%@: %s"), {path, FFmpegAudioStream::errorText(opened.error)}));
        return false;
    }
    _stream = std::move(opened.stream);
    const AVCodecContext *c = _stream->codecContext();

    // Only interleaved unsigned 8-bit stays at 8 bits. Planar 8-bit is a different format value
    // and becomes 16-bit, like 24-bit or float input.
    _outputFormat = c->sample_fmt == AV_SAMPLE_FMT_U8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    const uint32_t bits = uint32_t(av_get_bytes_per_sample(AVSampleFormat(_outputFormat))) * 8;
    // The clamp keeps a negative channel count from wrapping to a huge unsigned one.
    if (!setDecodeFormat(c->sample_rate, uint32_t(std::max(0, c->ch_layout.nb_channels)), bits))
        return false;

    // The duration is in units of AV_TIME_BASE, microseconds: 2,500,000 at 44100 Hz gives 110250
    // frames. A missing duration, or one estimated from the bit rate, leaves _containerFrames at
    // -1, which declaredFrames() reports as unknown.
    const AVFormatContext *ic = _stream->formatContext();
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0 &&
        ic->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        _containerFrames = av_rescale(ic->duration, c->sample_rate, AV_TIME_BASE);
    if (!checkDeclaredFileSize())
        return false;

    // Reads _decodeFormat, so it has to follow setDecodeFormat().
    setChannelLayout(channelLayoutForChannelCount(_decodeFormat.mChannelsPerFrame));

    _packet = av_packet_alloc();
    _frame = av_frame_alloc();
    if (!_packet || !_frame) {
        logDecodingError("FFMPEG Encountered An Error While Decoding File: %@  Error in avcodec_alloc_frame");
        return false;
    }
    return true;
}

// Answers true whenever it cannot tell: another container, an unreadable file, or no file
// properties object within the first 64 KiB. Only a definite shortfall stops open().
bool FFMPEGDecoder::checkDeclaredFileSize() const
{
    // An ASF file (Windows Media) states its own size in its file properties
    // object, unless it is a broadcast; a file smaller than that was cut,
    // which the demuxer passes over quietly.
    if (std::strcmp(_stream->formatContext()->iformat->name, "asf") != 0)
        return true;
    static const uint8_t kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const uint8_t kFilePropertiesObject[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                      0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    QFile file(inFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray header = file.read(64 * 1024);
    if (header.size() < 30 || std::memcmp(header.constData(), kHeaderObject, 16) != 0)
        return true;
    const auto *bytes = reinterpret_cast<const uint8_t *>(header.constData());
    // The header object's own fields take 30 bytes, and its child objects follow. Each child
    // starts with a 16-byte identifier and a 64-bit little-endian size that includes those 24
    // bytes.
    for (qsizetype at = 30; at + 24 <= header.size();) {
        const uint64_t size = qFromLittleEndian<quint64>(bytes + at + 16);
        // The object is 104 bytes long, with the file size at offset 40 and the flags at 88.
        // Checking the full length first keeps both reads inside the buffer.
        if (std::memcmp(bytes + at, kFilePropertiesObject, 16) == 0 && at + 104 <= header.size()) {
            // Clearing the top bit keeps the signed value from going negative.
            const int64_t declared = int64_t(qFromLittleEndian<quint64>(bytes + at + 40) & INT64_MAX);
            const bool broadcast = qFromLittleEndian<quint32>(bytes + at + 88) & 1;
            if (broadcast || declared == 0 || file.size() >= declared)
                return true;
            ErrorLog::logMessage(formatString(
                localizedString("The File %@ Is Cut Short: Its Header Declares %lld Bytes, It Holds %lld."),
                {inFilePath(), declared, int64_t(file.size())}));
            return false;
        }
        // A size below 24 could leave the walk standing still at 0, and one past the bytes read
        // would carry it out of the buffer.
        if (size < 24 || size > uint64_t(header.size() - at))
            break;
        at += qsizetype(size);
    }
    return true;
}

// Decodes the whole stream on the first call, which takes time on long files, and keeps the
// result. A failure is kept as well, as -1, so it is not tried again.
int64_t FFMPEGDecoder::totalFrames() const
{
    if (_countedFrames)
        return *_countedFrames;
    FFmpegAudioStream::Options options;
    options.streamChoice = FFmpegAudioStream::StreamChoice::FirstAudioElseLast;
    FFmpegAudioStream::OpenResult opened = FFmpegAudioStream::open(inFilePath(), options);
    // If the file now yields another stream than the one being decoded, its count would be
    // meaningless.
    if (!opened.stream || opened.stream->streamIndex() != _stream->streamIndex()) {
        _countedFrames = -1;
        return -1;
    }
    // Counted at the decoder's own width; the frames are the same at any.
    constexpr uint32_t kFramesPerRead = 8192;
    // The scratch buffer holds 8192 frames of 2-byte samples, 32768 bytes for stereo. It is
    // overwritten by each read, since only the frame count matters.
    const int channels = std::max(1, opened.stream->channels());
    std::vector<uint8_t> scratch(size_t(kFramesPerRead) * 2 * size_t(channels));
    // A packet that fails is skipped, as the decode skips it.
    int64_t total = 0;
    for (int failures = 0; failures < kMaximumFailuresInARow;) {
        uint32_t frames = 0;
        const int status = opened.stream->readPacked(scratch.data(), kFramesPerRead, channels, 16, frames);
        total += frames;
        if (status == AVERROR_EOF)
            break;
        // A read that delivers frames resets the count even if it also reports an error. After 64
        // fruitless failures in a row the loop ends with the frames counted so far.
        failures = status < 0 && frames == 0 ? failures + 1 : 0;
    }
    _countedFrames = total;
    return total;
}

int64_t FFMPEGDecoder::declaredFrames() const
{
    if (_containerFrames <= 0)
        return -1;
    // Container durations are rounded (to milliseconds in ASF, to a bit
    // rate's estimate in MPEG) and include priming the codec drops.
    const int64_t margin = _containerFrames / 50 + int64_t(_decodeFormat.mSampleRate / 10);
    // The margin is 2 percent plus a tenth of a second. Ten seconds at 44100 Hz are 441000 frames,
    // less 8820 and 4410, so 427770. For a very short file the margin exceeds the length, and the
    // result is held at 1.
    return std::max<int64_t>(1, _containerFrames - margin);
}

void FFMPEGDecoder::logDecodingError(const char *step)
{
    ErrorLog::logMessage(formatString(localizedString(step), {inFilePath()}));
}

// One call may add nothing to the buffer, for instance on another stream's packet or while the
// codec is still collecting input, so an empty result does not mean the end.
void FFMPEGDecoder::fillPCMBuffer()
{
    if (isEndOfFile())
        return;
    AVFormatContext *ic = _stream->formatContext();
    AVCodecContext *c = _stream->codecContext();

    if (av_read_frame(ic, _packet) < 0) {
        // The end: flush the codec and deliver what it held back.
        if (avcodec_send_packet(c, nullptr) == 0)
            receiveFrames();
        setEndOfFile();
        return;
    }
    // Only the chosen stream's packets are decoded: those of other streams
    // (video, a second audio track) do not belong to this codec.
    if (_packet->stream_index != _stream->streamIndex() || _packet->size <= 0) {
        av_packet_unref(_packet);
        return;
    }
    const int status = avcodec_send_packet(c, _packet);
    // The codec keeps its own reference to the data it needs, so the packet can be released before
    // the status is looked at, on success and failure alike.
    av_packet_unref(_packet);
    if (status < 0) {
        logDecodingError("FFMPEG Encountered An Error While Decoding File: %@ Error in avcodec_decode_audio4");
        // A rejected packet is logged and skipped, and the next call goes on with the following
        // one.
        return;
    }
    receiveFrames();
}

bool FFMPEGDecoder::receiveFrames()
{
    AVCodecContext *c = _stream->codecContext();
    for (;;) {
        const int status = avcodec_receive_frame(c, _frame);
        // EAGAIN means the codec wants another packet, AVERROR_EOF that draining is complete.
        // Emptying the codec here each time is what lets the next avcodec_send_packet() be
        // accepted.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0) {
            logDecodingError("FFMPEG Encountered An Error While Decoding File: %@ Error in avcodec_decode_audio4");
            return false;
        }
        deliverFrame(_frame);
        av_frame_unref(_frame);
    }
}

void FFMPEGDecoder::putBytes(const uint8_t *bytes, uint32_t count)
{
    RingBuffer &buffer = pcmBuffer();
    // Growing by the full count makes room even when the buffer has no free space at all.
    if (buffer.freeSpaceAvailable() < count)
        buffer.resize(buffer.size() + count);
    buffer.putData(bytes, count);
}

void FFMPEGDecoder::deliverFrame(const AVFrame *frame)
{
    const int channels = int(_decodeFormat.mChannelsPerFrame);
    if (frame->nb_samples <= 0)
        return;
    // Alignment 1 gives the size without padding: 1024 stereo frames of 16 bits are 4096 bytes.
    // The frame's own line size may be larger.
    const int size = av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, AVSampleFormat(_outputFormat), 1);
    if (size <= 0)
        return;

    // Planar 16-bit has its own format value and therefore does not pass here, which matters
    // because data[0] would hold just one channel.
    if (frame->format == _outputFormat && frame->ch_layout.nb_channels == channels) {
        if (_outputFormat == AV_SAMPLE_FMT_S16) {
            putBytes(frame->data[0], uint32_t(size));
        } else {
            // Unsigned 8-bit samples become the signed samples the output format promises.
            _converted.assign(frame->data[0], frame->data[0] + size);
            // Flipping the top bit subtracts 128: 0x80, silence, becomes 0, 0x00 becomes -128 and
            // 0xFF becomes 127.
            for (uint8_t &sample : _converted)
                sample ^= 0x80;
            putBytes(_converted.data(), uint32_t(size));
        }
        return;
    }

    // The format, channel count or rate can change in mid-stream, and a converter set up for the
    // earlier frames would misread the new ones.
    if (!_resampler || frame->format != _resamplerInputFormat ||
        frame->ch_layout.nb_channels != _resamplerInputChannels || frame->sample_rate != _resamplerInputRate) {
        swr_free(&_resampler);
        AVChannelLayout inputLayout{};
        // A layout that gives only a channel count gets FFmpeg's default order for that count.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inputLayout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inputLayout, &frame->ch_layout);
        AVChannelLayout outputLayout{};
        // With equal counts the layout is copied, so no channels are mixed. Otherwise the input is
        // mixed to the default layout for the output's count.
        if (inputLayout.nb_channels == channels)
            av_channel_layout_copy(&outputLayout, &inputLayout);
        else
            av_channel_layout_default(&outputLayout, channels);
        // The same rate goes in on both sides, so the converter changes sample format and
        // channels, not speed.
        const int rate = frame->sample_rate > 0 ? frame->sample_rate : int(_decodeFormat.mSampleRate);
        int status = swr_alloc_set_opts2(&_resampler, &outputLayout, AVSampleFormat(_outputFormat), rate, &inputLayout,
                                         AVSampleFormat(frame->format), rate, 0, nullptr);
        av_channel_layout_uninit(&inputLayout);
        av_channel_layout_uninit(&outputLayout);
        if (status < 0 || swr_init(_resampler) < 0) {
            // Leaves the pointer null, so the next frame that needs conversion tries the setup
            // again.
            swr_free(&_resampler);
            logDecodingError("FFMPEG Encountered An Error While Decoding File: %@ Error in avcodec_decode_audio4");
            return;
        }
        _resamplerInputFormat = frame->format;
        _resamplerInputChannels = frame->ch_layout.nb_channels;
        _resamplerInputRate = frame->sample_rate;
    }

    const int rate = int(_decodeFormat.mSampleRate);
    // Room for the samples the converter still holds plus this frame's.
    const int capacity =
        int(av_rescale_rnd(swr_get_delay(_resampler, rate) + frame->nb_samples, rate, rate, AV_ROUND_UP));
    const int bytesPerSample = av_get_bytes_per_sample(AVSampleFormat(_outputFormat));
    _converted.resize(size_t(capacity) * channels * bytesPerSample);
    uint8_t *output = _converted.data();
    const int samples = swr_convert(_resampler, &output, capacity, const_cast<const uint8_t **>(frame->extended_data),
                                    frame->nb_samples);
    if (samples <= 0)
        return;
    // Reached with 8-bit output when the frame's format or channel count differed. The samples
    // need the same change of sign as in the direct path.
    if (_outputFormat == AV_SAMPLE_FMT_U8)
        for (size_t i = 0; i < size_t(samples) * channels; ++i)
            _converted[i] ^= 0x80;
    putBytes(_converted.data(), uint32_t(samples * channels * bytesPerSample));
}
