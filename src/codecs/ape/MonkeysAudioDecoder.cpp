// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ape/MonkeysAudioDecoder.h"

#include "audio/FFmpegAudioStream.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Decodes through an FFmpeg stream. open creates the stream and derives the decode format from it,
// and must succeed before fillPCMBuffer, which reads packed samples from that stream into the ring
// buffer. A read that yields no blocks marks the end of the file.
MonkeysAudioDecoder::MonkeysAudioDecoder(QString path) : ZNDecoder(std::move(path)) {}

MonkeysAudioDecoder::~MonkeysAudioDecoder() = default;

bool MonkeysAudioDecoder::open()
{
    FFmpegAudioStream::Options options;
    options.inputFormat = "ape";
    options.verifyChecksums = true;
    FFmpegAudioStream::OpenResult opened = FFmpegAudioStream::open(inFilePath(), options);
    if (!opened.stream || opened.stream->stream()->codecpar->codec_id != AV_CODEC_ID_APE)
        throw ZNException::internalInconsistency(localizedString("Unable to open the input file.", "Exceptions"));
    _decompressor = std::move(opened.stream);

    const AVCodecContext *c = _decompressor->codecContext();
    // A negative count would become a huge one in the unsigned conversion.
    const uint32_t channels = uint32_t(std::max(0, c->ch_layout.nb_channels));
    if (!setDecodeFormat(c->sample_rate, channels, uint32_t(_decompressor->bitsPerSample())))
        return false;
    _totalBlocks = _decompressor->durationInSamples();
    setChannelLayout(channelLayoutForChannelCount(channels));
    return true;
}

void MonkeysAudioDecoder::fillPCMBuffer()
{
    if (isEndOfFile())
        return;
    const uint32_t blockAlign = _decodeFormat.mBytesPerFrame;
    if (blockAlign == 0)
        throw ZNException::internalInconsistency(
            localizedString("Unable to determine the Monkey's Audio block size.", "Exceptions"));

    RingBuffer &buffer = pcmBuffer();
    // With less than one block free, waiting data has to be consumed first. If the buffer is
    // empty, it is simply too small for a block and is enlarged, or no call could ever progress.
    if (buffer.freeSpaceAvailable() < blockAlign) {
        if (buffer.bytesAvailable() > 0)
            return;
        buffer.resize(blockAlign);
    }
    // Rounds down to whole blocks: 4099 free bytes at 4 bytes per block ask for 1024.
    const uint32_t blocks = buffer.freeSpaceAvailable() / blockAlign;
    uint32_t retrieved = 0;
    const int status =
        _decompressor->readPacked(buffer.exposeBufferForWriting(), blocks, int(_decodeFormat.mChannelsPerFrame),
                                  _decodeFormat.mBitsPerChannel, retrieved);
    // The end of the stream is not an error here, and blocks delivered along with it are still
    // kept below. The end is only marked once a read brings nothing.
    if (status < 0 && status != AVERROR_EOF)
        throw ZNException::internalInconsistency(
            formatString(localizedString("Error Decoding Monkey's Audio Frame: %lld. Error %d", "Exceptions"),
                         {currentFrame(), status}));
    buffer.wroteBytes(retrieved * blockAlign);
    if (retrieved == 0)
        setEndOfFile();
}
