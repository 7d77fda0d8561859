// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/musepack/MusepackDecoder.h"

#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>

#include <algorithm>
#include <cmath>

// Turns Musepack files into 16-bit PCM with libmpcdec. open() must succeed before fillPCMBuffer()
// runs, because it creates the demuxer, sizes _samples and sets the channel count that each fill
// relies on. A fill decodes one frame into _samples, passes the values through sampleToInt16() and
// appends them to the ring buffer, until the demuxer reports the end.
MusepackDecoder::MusepackDecoder(QString path) : ZNDecoder(std::move(path)) {}

MusepackDecoder::~MusepackDecoder()
{
    // The demuxer reads through _reader, so it is closed first. Both checks allow for an open()
    // that threw halfway.
    if (_demux)
        mpc_demux_exit(_demux);
    if (_readerOpen)
        mpc_reader_exit_stdio(&_reader);
}

bool MusepackDecoder::open()
{
    if (mpc_reader_init_stdio(&_reader, QFile::encodeName(inFilePath()).constData()) < 0)
        throw ZNException::internalInconsistency(localizedString("Could Not Initialize MCP Reader.", "Exceptions"));
    _readerOpen = true;
    _demux = mpc_demux_init(&_reader);
    if (!_demux)
        throw ZNException::internalInconsistency(localizedString("Could Not Create MPC Demuxer.", "Exceptions"));
    mpc_demux_get_info(_demux, &_si);

    if (!setDecodeFormat(_si.sample_freq, _si.channels, 16))
        return false;
    setChannelLayout(channelLayoutForChannelCount(_si.channels));
    _samples.resize(MPC_DECODER_BUFFER_LENGTH);
    return true;
}

int64_t MusepackDecoder::totalFrames() const
{
    return int64_t(_si.samples - _si.beg_silence);
}

int16_t MusepackDecoder::sampleToInt16(float sample)
{
    const float scaled = sample * 32768.0f;
    // Converting NaN to an integer is undefined and the clamp would not catch it, so it becomes
    // silence.
    if (std::isnan(scaled))
        return 0;
    // 0.5 gives 16384, while 1.0 scales to 32768 and is clipped to 32767.
    return int16_t(std::clamp(std::trunc(scaled), -32768.0f, 32767.0f));
}

void MusepackDecoder::fillPCMBuffer()
{
    if (isEndOfFile())
        return;
    const uint32_t channels = _decodeFormat.mChannelsPerFrame;
    const uint32_t needed = 2 * channels * MPC_FRAME_LENGTH;
    RingBuffer &buffer = pcmBuffer();
    // Stereo needs 2 * 2 * 1152 = 4608 bytes. The ring is resized only when empty; otherwise the
    // pending data has to be consumed first.
    if (buffer.freeSpaceAvailable() < needed) {
        if (buffer.bytesAvailable() > 0)
            return;
        buffer.resize(needed);
    }

    mpc_frame_info frame{};
    frame.buffer = _samples.data();
    if (mpc_demux_decode(_demux, &frame) != MPC_STATUS_OK)
        throw ZNException::internalInconsistency(localizedString("Error Decoding Musepack Frame.", "Exceptions"));
    // libmpcdec marks the end of the stream with -1 bits, not with an error status.
    if (frame.bits == -1) {
        setEndOfFile();
        return;
    }
    const size_t count = std::min<size_t>(frame.samples, _samples.size() / channels) * channels;
    uint8_t *out = buffer.exposeBufferForWriting();
    for (size_t i = 0; i < count; ++i) {
        const int16_t value = sampleToInt16(_samples[i]);
        *out++ = uint8_t(value);
        *out++ = uint8_t(uint16_t(value) >> 8);
    }
    buffer.wroteBytes(uint32_t(count * 2));
}
