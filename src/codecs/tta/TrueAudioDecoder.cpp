// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/tta/TrueAudioDecoder.h"

#include "audio/FFmpegAudioStream.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Decodes True Audio files into packed PCM through an FFmpeg stream. open sets up the stream, the
// decode format, the length and the channel layout, and fillPCMBuffer then adds one batch per call
// to the ring buffer. A fill needs a successful open first, because it relies on the stream and
// format set there.
TrueAudioDecoder::TrueAudioDecoder(QString path) : ZNDecoder(std::move(path)) {}

// Defined here because the unique_ptr needs the complete FFmpegAudioStream, which the header only
// declares.
TrueAudioDecoder::~TrueAudioDecoder() = default;

bool TrueAudioDecoder::open()
{
    // This trial open gives an unreadable file its own log message. The QFile is closed again when
    // the if statement ends, before FFmpeg opens the path.
    if (QFile file(inFilePath()); !file.open(QIODevice::ReadOnly)) {
        ErrorLog::logMessage(formatString(localizedString("tta_open_read failed to open file: %@"), {inFilePath()}));
        return false;
    }

    FFmpegAudioStream::Options options;
    options.inputFormat = "tta";
    options.verifyChecksums = true;
    FFmpegAudioStream::OpenResult opened = FFmpegAudioStream::open(inFilePath(), options);
    if (!opened.stream || opened.stream->stream()->codecpar->codec_id != AV_CODEC_ID_TTA) {
        ErrorLog::logMessage(localizedString("TTA Decoder init_get_info failed"));
        return false;
    }
    _TTA = std::move(opened.stream);

    const AVCodecContext *c = _TTA->codecContext();
    // A negative count would become a huge number in the unsigned cast, so it is raised to 0
    // first.
    const uint32_t channels = uint32_t(std::max(0, c->ch_layout.nb_channels));
    if (!setDecodeFormat(c->sample_rate, channels, uint32_t(_TTA->bitsPerSample())))
        return false;
    _totalSamples = _TTA->durationInSamples();
    setChannelLayout(channelLayoutForChannelCount(channels));
    return true;
}

void TrueAudioDecoder::fillPCMBuffer()
{
    if (isEndOfFile())
        return;
    const uint32_t bits = _decodeFormat.mBitsPerChannel;
    // Bits are rounded up to whole bytes: 24-bit stereo takes 3 * 2 = 6 bytes a frame, or 30720
    // bytes a batch.
    const uint32_t bytesPerFrame = (bits + 7) / 8 * _decodeFormat.mChannelsPerFrame;
    const uint32_t batch = kFramesPerBatch * bytesPerFrame;
    RingBuffer &buffer = pcmBuffer();
    if (buffer.freeSpaceAvailable() < batch + 4)
        buffer.resize(buffer.size() + batch + 4);

    uint32_t frames = 0;
    const int status = _TTA->readPacked(buffer.exposeBufferForWriting(), kFramesPerBatch,
                                        int(_decodeFormat.mChannelsPerFrame), bits, frames);
    if (status < 0 && status != AVERROR_EOF)
        throw ZNException(ZNException::TTA, localizedString("TTA Decoder process_stream Error", "Exceptions"));
    buffer.wroteBytes(frames * bytesPerFrame);
    // Only an empty batch marks the end, so a short last batch is still delivered and one more
    // call follows it.
    if (frames == 0)
        setEndOfFile();
}
