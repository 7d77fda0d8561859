// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/tta/TrueAudioFileWriter.h"

#include "audio/SampleConversion.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/crc.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Gathers packed PCM into encoder frames and builds the container around the resulting packets.
// create prepares the encoder and fills the front of the file with zeros, write collects samples
// in one reused frame, and encode sends that frame and appends the packets, noting their sizes.
// finish sends what is left, then puts the header and seek table in front. The calls must run in
// that order, with finish once at the end. A false result leaves its reason in errorText.
constexpr int kHeaderSize = 22;

// av_crc neither presets nor inverts the value, so the all-ones start and the final XOR are given
// here to obtain the common CRC-32.
uint32_t crc32(const char *data, size_t size)
{
    return av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, reinterpret_cast<const uint8_t *>(data), size) ^
           UINT32_MAX;
}

QString ffmpegText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QStringLiteral("FFmpeg: ") + QString::fromUtf8(text);
}

// Four bytes per entry and four for the checksum: 3 entries take 16 bytes, and an empty table
// still takes 4.
qint64 tableSize(uint32_t entries)
{
    return qint64(entries) * 4 + 4;
}

} // namespace

// A TTA frame lasts 256/245 of a second, rounded down to whole samples: 44100 Hz gives 46080 and
// 48000 Hz gives 50155. The product is taken in 64 bits because it could overflow 32.
uint32_t TrueAudioFileWriter::frameLength(uint32_t sampleRate)
{
    return uint32_t(uint64_t(sampleRate) * 256 / 245);
}

QByteArray TrueAudioFileWriter::header(uint32_t sampleRate, uint32_t channels, uint32_t bits, uint32_t frames)
{
    QByteArray bytes(kHeaderSize, '\0');
    char *p = bytes.data();
    std::memcpy(p, "TTA1", 4);
    qToLittleEndian(quint16(1), p + 4); // integer PCM
    qToLittleEndian(quint16(channels), p + 6);
    qToLittleEndian(quint16(bits), p + 8);
    qToLittleEndian(quint32(sampleRate), p + 10);
    qToLittleEndian(quint32(frames), p + 14);
    // The checksum covers the 18 bytes before it, so it has to be computed after the other fields
    // are set.
    qToLittleEndian(crc32(p, 18), p + 18);
    return bytes;
}

// Sizes must be in stream order, because a reader finds a frame by adding up the sizes before it.
QByteArray TrueAudioFileWriter::seekTable(const std::vector<uint32_t> &frameSizes)
{
    QByteArray bytes(int(tableSize(uint32_t(frameSizes.size()))), '\0');
    for (size_t i = 0; i < frameSizes.size(); ++i)
        qToLittleEndian(quint32(frameSizes[i]), bytes.data() + 4 * i);
    qToLittleEndian(crc32(bytes.constData(), 4 * frameSizes.size()), bytes.data() + 4 * frameSizes.size());
    return bytes;
}

// failure is set before each stage, so an early return already names the stage that failed, and it
// becomes None only at the end. Whatever was allocated by then is released with the writer.
std::unique_ptr<TrueAudioFileWriter> TrueAudioFileWriter::create(const QString &path, uint32_t sampleRate,
                                                                 uint32_t channels, uint32_t bits,
                                                                 int64_t expectedFrames, Failure &failure,
                                                                 QString &reason)
{
    std::unique_ptr<TrueAudioFileWriter> writer(new TrueAudioFileWriter(path, sampleRate, channels, bits));
    failure = Failure::UnsupportedFormat;
    if ((bits != 8 && bits != 16 && bits != 24) || channels == 0 || channels > 65535 || sampleRate == 0 ||
        frameLength(sampleRate) == 0) {
        reason = QStringLiteral("%1 bits, %2 channels and %3 Hz").arg(bits).arg(channels).arg(sampleRate);
        return nullptr;
    }

    failure = Failure::InitialiseEncoder;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_TTA);
    writer->_codec.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!writer->_codec) {
        reason = QStringLiteral("FFmpeg: no True Audio encoder");
        return nullptr;
    }
    AVCodecContext *context = writer->_codec.get();
    context->sample_rate = int(sampleRate);
    // One tick per sample frame, which lets encode use a running frame count as the timestamp.
    context->time_base = {1, int(sampleRate)};
    av_channel_layout_default(&context->ch_layout, int(channels));
    // FFmpeg has no packed 24-bit sample format, so such samples travel in 32 bits and
    // bits_per_raw_sample tells the encoder how many of them count.
    context->sample_fmt = bits == 8 ? AV_SAMPLE_FMT_U8 : bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    context->bits_per_raw_sample = int(bits);
    if (const int error = avcodec_open2(context, codec, nullptr); error < 0) {
        reason = ffmpegText(error);
        return nullptr;
    }
    writer->_frame.reset(av_frame_alloc());
    writer->_packet.reset(av_packet_alloc());
    if (!writer->_frame || !writer->_packet) {
        reason = ffmpegText(AVERROR(ENOMEM));
        return nullptr;
    }
    AVFrame *frame = writer->_frame.get();
    // frame_size is known only after avcodec_open2. The sample count, format and layout must all
    // be set before av_frame_get_buffer, which sizes the buffer from them.
    frame->nb_samples = context->frame_size > 0 ? context->frame_size : int(frameLength(sampleRate));
    frame->format = context->sample_fmt;
    frame->sample_rate = context->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
        reason = ffmpegText(AVERROR(ENOMEM));
        return nullptr;
    }

    failure = Failure::OpenFile;
    errno = 0;
    // Opened after the encoder is ready, so a failed setup does not truncate an existing file. The
    // mode includes reading because rewriteWithTable copies the frames back out.
    writer->_file.reset(std::fopen(QFile::encodeName(path).constData(), "w+b"));
    if (!writer->_file) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    // Room for the header and the seek table of the expected length.
    const uint32_t length = uint32_t(frame->nb_samples);
    // Rounds up so that a partial last frame gets an entry: 100000 frames at 46080 each reserve 3.
    // An unknown length reserves none.
    if (expectedFrames > 0)
        writer->_reservedTableEntries =
            uint32_t(std::min<int64_t>((expectedFrames + length - 1) / length, std::numeric_limits<int32_t>::max()));
    const QByteArray reserved(int(kHeaderSize + tableSize(writer->_reservedTableEntries)), '\0');
    if (!writer->writeAll(reserved.constData(), size_t(reserved.size()))) {
        reason = writer->errorText();
        return nullptr;
    }
    failure = Failure::None;
    return writer;
}

TrueAudioFileWriter::TrueAudioFileWriter(const QString &path, uint32_t sampleRate, uint32_t channels, uint32_t bits)
    : _path(path), _sampleRate(sampleRate), _channels(channels), _bits(bits)
{
}

// errno is cleared first so that an old value is not reported, and EIO stands in when the failed
// write sets none.
bool TrueAudioFileWriter::writeAll(const char *data, size_t size)
{
    errno = 0;
    if (std::fwrite(data, 1, size, _file.get()) == size)
        return true;
    return fail(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
}

// The handles release the file and encoder, but finish is not called, so a writer dropped early
// leaves zeros where the header belongs.
TrueAudioFileWriter::~TrueAudioFileWriter() = default;

bool TrueAudioFileWriter::fail(const QString &text)
{
    _errorText = text;
    return false;
}

// Input of any length is spread over encoder frames. At 44100 Hz, nine chunks of 5120 fill one
// frame of 46080, and a remainder waits for the next call or for finish. The caller must supply
// the full frames * channels * bytes, as the loop goes by frames alone.
bool TrueAudioFileWriter::write(std::span<const uint8_t> pcm, uint32_t frames)
{
    AVFrame *frame = _frame.get();
    const int capacity = frame->nb_samples;
    const uint32_t bytes = _bits / 8;
    const uint8_t *in = pcm.data();
    uint32_t done = 0;
    while (done < frames) {
        // The encoder may still hold a reference to the buffer sent last, in which case this call
        // gives the frame a new one. Once per frame is enough.
        if (_filled == 0)
            if (const int error = av_frame_make_writable(frame); error < 0)
                return fail(ffmpegText(error));
        const uint32_t count = std::min<uint32_t>(frames - done, uint32_t(capacity - _filled));
        const size_t samples = size_t(count) * _channels;
        const size_t offset = size_t(_filled) * _channels;
        switch (_bits) {
        case 8: {
            // The encoder takes bytes as unsigned.
            uint8_t *out = frame->data[0] + offset;
            // Flipping the top bit moves the signed range to the unsigned one: -128 becomes 0 and
            // 0 becomes 128.
            for (size_t i = 0; i < samples; ++i)
                out[i] = uint8_t(in[i] ^ 0x80);
            break;
        }
        case 16:
            std::memcpy(reinterpret_cast<int16_t *>(frame->data[0]) + offset, in, samples * 2);
            break;
        default:
            // FFmpeg expects 24-bit audio in the upper bits of each 32-bit sample.
            packedSamplesHighAligned(in, 24, samples, reinterpret_cast<int32_t *>(frame->data[0]) + offset);
            break;
        }
        in += samples * bytes;
        done += count;
        _filled += int(count);
        if (_filled == capacity && !encode(false))
            return false;
    }
    return true;
}

// Sends the gathered frame, or the end mark when flushing, then writes every packet the encoder
// has ready.
bool TrueAudioFileWriter::encode(bool flush)
{
    int error = 0;
    if (flush) {
        error = avcodec_send_frame(_codec.get(), nullptr);
    } else {
        AVFrame *frame = _frame.get();
        const int capacity = frame->nb_samples;
        // The count is lowered for a short last frame and put back after sending, because write
        // reads it as the frame's capacity.
        frame->nb_samples = _filled;
        frame->pts = _nextPts;
        _nextPts += _filled;
        _framesWritten += _filled;
        error = avcodec_send_frame(_codec.get(), frame);
        frame->nb_samples = capacity;
        _filled = 0;
    }
    if (error < 0)
        return fail(ffmpegText(error));
    for (;;) {
        error = avcodec_receive_packet(_codec.get(), _packet.get());
        // EAGAIN means the encoder wants more input and EOF that it is fully flushed, so both end
        // the loop successfully.
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return true;
        if (error < 0)
            return fail(ffmpegText(error));
        const AVPacket *packet = _packet.get();
        const bool written = writeAll(reinterpret_cast<const char *>(packet->data), size_t(packet->size));
        // The size is noted before av_packet_unref, which resets the packet's fields.
        _frameSizes.push_back(uint32_t(packet->size));
        av_packet_unref(_packet.get());
        if (!written)
            return false;
    }
}

bool TrueAudioFileWriter::finish()
{
    // A partial frame has to go before the flush, since the encoder takes no more input after the
    // end mark.
    if (_filled > 0 && !encode(false))
        return false;
    if (!encode(true))
        return false;
    // The header holds the length in 32 bits, which is about 27 hours at 44100 Hz.
    if (_framesWritten > std::numeric_limits<uint32_t>::max())
        return fail(QStringLiteral("the stream is too long for a True Audio file"));
    const QByteArray front = header(_sampleRate, _channels, _bits, uint32_t(_framesWritten)) + seekTable(_frameSizes);
    // Only a table of the reserved size can be filled in place. With 3 entries reserved the frames
    // start at byte 38, and a fourth entry would run over their first 4 bytes.
    if (_frameSizes.size() != _reservedTableEntries)
        return rewriteWithTable(front);
    if (std::fseek(_file.get(), 0, SEEK_SET) != 0 || !writeAll(front.constData(), size_t(front.size())))
        return fail(_errorText.isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : _errorText);
    errno = 0;
    // Closing writes out what stdio still buffers, so a full disk may show only here and the
    // result is checked.
    if (!closeFile(_file))
        return fail(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
    return true;
}

// Writes the new front to a QSaveFile and copies the encoded frames behind it without encoding
// them again. An early return drops the new file, because nothing replaces the old one until
// commit.
bool TrueAudioFileWriter::rewriteWithTable(const QByteArray &front)
{
    errno = 0;
    // Frames still in the stdio buffer must reach the file before the stream turns from writing to
    // reading.
    if (std::fflush(_file.get()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
    // The frames begin after the space that was reserved, not after the size of the new front.
    const long dataStart = long(kHeaderSize + tableSize(_reservedTableEntries));
    QSaveFile target(_path);
    if (!target.open(QIODevice::WriteOnly) || target.write(front) != front.size())
        return fail(target.errorString());
    if (std::fseek(_file.get(), dataStart, SEEK_SET) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const size_t count = std::fread(buffer.data(), 1, size_t(buffer.size()), _file.get());
        // fread returns 0 both at the end and on an error, and ferror tells the two apart.
        if (count == 0) {
            if (std::ferror(_file.get()))
                return fail(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
            break;
        }
        if (target.write(buffer.constData(), qint64(count)) != qint64(count)) {
            const QString text = target.errorString();
            target.cancelWriting();
            return fail(text);
        }
    }
    // The old file is closed before commit replaces it under the same path, which Windows can
    // refuse while it is open.
    _file.reset();
    return target.commit() || fail(target.errorString());
}
