// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/vorbis/OggVorbisEncodeOperation.h"

#include "codecs/vorbis/OggVorbisDecoder.h"
#include "conversion/EncoderSettings.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AudioMetadata.h"
#include "metadata/XiphCommentWriter.h"
#include "platform/ErrorLog.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include <QCoreApplication>
#include <QFile>

#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// Takes text that is already localized and formatted. A string literal picks the const char *
// overload below instead, which does the lookup first.
[[noreturn]] void raise(const QString &reason)
{
    throw ZNException::internalInconsistency(reason);
}

[[noreturn]] void raise(const char *text)
{
    raise(localizedString(text, "Exceptions"));
}

// Throws IllegalInput rather than an internal inconsistency, as the source's sample width is the
// cause; the width fills the %u in the text.
[[noreturn]] void raiseIllegalInput(const char *text, uint32_t bits)
{
    throw ZNException(ZNException::IllegalInput, formatString(localizedString(text, "Exceptions"), {bits}));
}

// One row of the table below. Both rate bounds are inclusive and the first matching row wins, so
// 9000 Hz falls in the 8000–9000 band and the order of rows matters.
struct BitrateLimits {
    int channels; // -1: any
    double lowestRate;
    double highestRate;
    double lowestBitrate;  // per channel
    double highestBitrate; // per channel
};

// libvorbis's accepted range per channel, by rate band; stereo first, as
// coupled stereo goes lower per channel than the other channel counts.
constexpr BitrateLimits kBitrateLimits[] = {
    {2, 8000, 9000, 6000, 32000},      {-1, 8000, 9000, 8000, 42000},    {2, 9000, 15000, 8000, 44000},
    {-1, 9000, 15000, 12000, 50000},   {2, 15000, 19000, 12000, 86000},  {-1, 15000, 19000, 16000, 100000},
    {2, 19000, 26000, 15000, 86000},   {-1, 19000, 26000, 16000, 90000}, {2, 26000, 40000, 18000, 190000},
    {-1, 26000, 40000, 30000, 190000}, {2, 40000, 50000, 22500, 250001}, {-1, 40000, 50000, 32000, 240001},
};

// One channel at a time, so that each loop reads with a fixed stride and
// writes one float buffer, which the compiler vectorises.
void deinterleaveToFloat(const uint8_t *pcm, uint32_t bits, uint32_t channels, uint32_t frames, float **planar)
{
    switch (bits) {
    // Samples are signed at this width too: byte 0x40 becomes 0.5 and 0x80 becomes -1.0.
    case 8:
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t *s = pcm + c;
            float *out = planar[c];
            for (uint32_t i = 0; i < frames; ++i)
                out[i] = float(int8_t(s[size_t(i) * channels])) * 0.0078125f;
        }
        break;
    case 16:
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t *s = pcm + size_t(c) * 2;
            float *out = planar[c];
            for (uint32_t i = 0; i < frames; ++i) {
                // Widening i before the multiplication keeps the byte offset from wrapping at 32
                // bits.
                const uint8_t *b = s + size_t(i) * channels * 2;
                // The cast through int16_t restores the sign: bytes 00 C0 form 0xC000, which is
                // -16384 and becomes -0.5.
                out[i] = float(int16_t(uint16_t(b[0] | b[1] << 8))) * (1.0f / 32768.0f);
            }
        }
        break;
    case 24:
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t *s = pcm + size_t(c) * 3;
            float *out = planar[c];
            for (uint32_t i = 0; i < frames; ++i) {
                const uint8_t *b = s + size_t(i) * channels * 3;
                // Only the top byte is signed, and it carries the sign of the whole sample: FF FF
                // FF gives 65535 - 65536 = -1.
                const int32_t v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8) + int32_t(int8_t(b[2])) * 65536;
                out[i] = float(double(v) * (1.0 / 8388608.0));
            }
        }
        break;
    case 32:
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t *s = pcm + size_t(c) * 4;
            float *out = planar[c];
            for (uint32_t i = 0; i < frames; ++i) {
                const uint8_t *b = s + size_t(i) * channels * 4;
                // Assembled unsigned, so that the top byte is not shifted into the sign bit of an
                // int.
                const int32_t v =
                    int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
                // A float keeps 24 significant bits, so the lowest bits of loud samples are
                // rounded away; 0x7FFFFFFF becomes exactly 1.0.
                out[i] = float(v) * (1.0f / 2147483648.0f);
            }
        }
        break;
    default:
        raiseIllegalInput("Vorbis Does Not Suppord %u Bit Files!", bits);
    }
}

// Where each source channel goes in Vorbis's channel order: by label when the
// source's layout is a reordering of the Vorbis layout for its channel count
// (a 5.1 WAVE is L R C LFE Ls Rs, Vorbis wants L C R Ls Rs LFE), otherwise
// unchanged.
std::vector<uint32_t> vorbisChannelPositions(const AudioChannelLayout *source, uint32_t channels)
{
    // Starts as the identity, which is also the answer when the labels cannot be matched one to
    // one.
    std::vector<uint32_t> positions(channels);
    for (uint32_t c = 0; c < channels; ++c)
        positions[c] = c;
    const std::vector<uint32_t> from = channelLabelsForLayout(source);
    AudioChannelLayoutPtr vorbisLayout = vorbisChannelLayout(channels);
    const std::vector<uint32_t> to = channelLabelsForLayout(vorbisLayout.get());
    if (from.size() != channels || to.size() != channels || !std::is_permutation(from.begin(), from.end(), to.begin()))
        return positions;
    // positions[c] is the Vorbis slot of source channel c. For the 5.1 WAVE order above the result
    // is 0, 2, 1, 5, 3, 4: the LFE, source channel 3, goes to slot 5.
    for (uint32_t c = 0; c < channels; ++c)
        positions[c] = uint32_t(std::find(to.begin(), to.end(), from[c]) - to.begin());
    return positions;
}

} // namespace

OggVorbisEncodeOperation::~OggVorbisEncodeOperation()
{
    // Covers an encode() that threw before the codec was released. In a destructor the call
    // resolves to this class's version.
    releaseCodec();
}

// Clamps the total bitrate through its share per channel. Stereo at 44100 Hz with 16000 bit/s is
// 8000 per channel, which is raised to 22500 and returned as 45000. A rate outside every band,
// such as 96000 Hz, leaves the bitrate as it was.
double OggVorbisEncodeOperation::limitedBitrate(double bitrate, uint32_t channels, double sampleRate)
{
    double perChannel = bitrate / double(channels);
    for (const BitrateLimits &row : kBitrateLimits) {
        if ((row.channels == -1 || row.channels == int(channels)) && sampleRate >= row.lowestRate &&
            sampleRate <= row.highestRate) {
            perChannel = std::min(std::max(perChannel, row.lowestBitrate), row.highestBitrate);
            break;
        }
    }
    return perChannel * double(channels);
}

void OggVorbisEncodeOperation::setUpEncoder(uint32_t channels, double sampleRate)
{
    _vorbis = std::make_unique<VorbisAnalysis>();
    const EncoderSettings &s = *settings();
    if (s.bitrateMethod() == EncoderSettings::VariableBitrate) {
        // libvorbis counts quality in tenths of the setting: 5 becomes 0.5. This mode returns
        // before the bitrate limits, which do not apply to it.
        const float quality = float(double(float(s.vbrQuality())) * 0.1);
        const int result = vorbis_encode_init_vbr(&_vorbis->info, long(channels), long(sampleRate), quality);
        if (result != 0)
            raise(
                formatString(localizedString("vorbis_encode_init_vbr failed with error: %d.", "Exceptions"), {result}));
        return;
    }
    const long target = long(limitedBitrate(double(s.bitrate()), channels, sampleRate));
    int result = 0;
    switch (s.bitrateMethod()) {
    case EncoderSettings::ConstantBitrate:
        // The arguments are maximum, nominal and minimum bitrate; equal values hold the stream at
        // a constant rate.
        result = vorbis_encode_init(&_vorbis->info, long(channels), long(sampleRate), target, target, target);
        break;
    case EncoderSettings::AverageBitrate:
        // -1 leaves the maximum and minimum unset, so only the average is steered.
        result = vorbis_encode_init(&_vorbis->info, long(channels), long(sampleRate), -1, target, -1);
        break;
    default:
        raise("Bitrate Mode Not Supported By Ogg Vorbis");
    }
    if (result != 0)
        raise(formatString(localizedString("vorbis_encode_init failed with error: %d.", "Exceptions"), {result}));
}

void OggVorbisEncodeOperation::writePage(const ogg_page &page)
{
    // The header goes out before the body, and a failed header skips the body. An empty body
    // passes, since writing 0 bytes returns 0.
    if (std::fwrite(page.header, 1, size_t(page.header_len), outFile.get()) != size_t(page.header_len) ||
        std::fwrite(page.body, 1, size_t(page.body_len), outFile.get()) != size_t(page.body_len))
        raiseOutputError("Unable to write to the output file.", errno);
}

void OggVorbisEncodeOperation::writeEmptyEndOfStreamPage()
{
    // Header: capture pattern, version 0, end-of-stream flag, granule
    // position 0, serial, page number, checksum, no segments.
    unsigned char header[27] = {'O', 'g', 'g', 'S', 0, 0x04};
    // Serial and page number come from the live stream, so this page follows the header pages
    // without a gap in the numbering.
    const auto serial = uint32_t(_stream->state().serialno);
    const auto number = uint32_t(_stream->state().pageno);
    // Ogg stores both fields with the lowest byte first: serial 0x01020304 is written as 04 03 02
    // 01.
    for (int i = 0; i < 4; ++i) {
        header[14 + i] = uint8_t(serial >> (8 * i));
        header[18 + i] = uint8_t(number >> (8 * i));
    }
    ogg_page page{header, 27, header + 27, 0};
    // Must come after every other field is set, because the checksum covers the whole header. The
    // body pointer is one past the array, which is fine for a length of 0.
    ogg_page_checksum_set(&page);
    writePage(page);
}

void OggVorbisEncodeOperation::encode(ZNDecoder &decoder)
{
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    // Refused before any frame count is derived from it.
    if (format.mBytesPerFrame == 0)
        raise("Invalid Audio Input (0 Bytes Per Frame)");
    setTotalFrames(decoder.totalFrames());

    // A size of 0 marks a sample width that cannot be encoded; it is refused before the output
    // file is created.
    const size_t bufferSize = readBufferSizeForWidth(format.mBitsPerChannel);
    if (bufferSize == 0)
        raiseIllegalInput("Ogg Vorbis Does Not Support Sample Sizes Of %u Bits", format.mBitsPerChannel);
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(bufferSize, 0);
    } catch (const std::bad_alloc &) {
        raise("Unable to allocate Buffer memory.");
    }

    createTemporaryOutputFile();
    outFile = openOutputStream(tempFilePath(), "w");

    const uint32_t channels = format.mChannelsPerFrame;
    // The analysis state is built from the settings this call puts into the info structure, so it
    // has to run before start() and before the headers are made.
    setUpEncoder(channels, format.mSampleRate);
    _vorbis->start();
    _stream = std::make_unique<OggStream>(OggStream::serialNumberForThisSecond());
    ogg_packet identification, comment, setup;
    vorbis_analysis_headerout(&_vorbis->dsp, &_vorbis->comment, &identification, &comment, &setup);
    // The three headers must enter the stream in this order, ahead of any audio. libogg copies
    // each packet's data, so the local packets need not outlive the call.
    ogg_stream_packetin(_stream->get(), &identification);
    ogg_stream_packetin(_stream->get(), &comment);
    ogg_stream_packetin(_stream->get(), &setup);
    ogg_page page;
    // Flushing, rather than waiting for full pages, ends the headers on a page boundary; Vorbis
    // requires the first audio packet to begin a new page.
    while (ogg_stream_flush(_stream->get(), &page) != 0)
        writePage(page);

    const QString description = settings()->outputFormatDescription();
    setCurrentStatus(formatString(localizedString("Encoding %@"), {description}));

    // Rounds down to whole frames: for 16-bit stereo, at 4 bytes per frame, a buffer of 65536
    // bytes would take 16384 frames.
    const uint32_t framesPerRead = uint32_t(bufferSize / format.mBytesPerFrame);
    const std::vector<uint32_t> positions = vorbisChannelPositions(decoder.channelLayout(), channels);
    std::vector<float *> ordered(channels);
    int64_t framesRemaining = totalFrames();
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    ogg_packet packet;
    uint64_t framesEncoded = 0;
    for (uint64_t pass = 1;; ++pass) {
        uint32_t frames = 0;
        // An empty read before the end of the file is retried. Passed on, its count of 0 would
        // tell libvorbis that the stream is over.
        do {
            // The list is filled in again for each read, as readAudio receives it by pointer and
            // may change it.
            list.mBuffers[0].mData = buffer.data();
            list.mBuffers[0].mDataByteSize = uint32_t(bufferSize);
            list.mBuffers[0].mNumberChannels = channels;
            frames = decoder.readAudio(&list, framesPerRead);
        } while (frames == 0 && !decoder.isEndOfFile());

        // Input without a single frame: the headers are already written, so an empty page with the
        // end flag completes the stream.
        if (frames == 0 && framesEncoded == 0) {
            writeEmptyEndOfStreamPage();
            break;
        }
        framesEncoded += frames;

        float **pcm = vorbis_analysis_buffer(&_vorbis->dsp, int(frames));
        // vorbis_analysis_buffer can return different pointers each pass, so the mapping is redone
        // every time. Source channel c is written straight into its Vorbis slot, without a second
        // copy.
        for (uint32_t c = 0; c < channels; ++c)
            ordered[c] = pcm[positions[c]];
        deinterleaveToFloat(static_cast<const uint8_t *>(list.mBuffers[0].mData), format.mBitsPerChannel, channels,
                            frames, ordered.data());
        // A count of 0 ends the stream.
        vorbis_analysis_wrote(&_vorbis->dsp, int(frames));
        framesRemaining -= frames;

        // Cancellation and progress are looked at on every eighth pass only. A cancelled encode
        // leaves the loop without signalling the end to libvorbis.
        if (pass % 8 == 0) {
            if (isCancelled())
                break;
            // The difference equals the frames read so far, whatever total the decoder reported.
            publishProgress(totalFrames() - framesRemaining);
        }

        bool endOfStream = false;
        // One read can complete several blocks or none, so all that are ready are drained before
        // the next read.
        while (vorbis_analysis_blockout(&_vorbis->dsp, &_vorbis->block) == 1) {
            // No packet is taken here: with bitrate management the block goes to
            // vorbis_bitrate_addblock, and the finished packets come from
            // vorbis_bitrate_flushpacket.
            vorbis_analysis(&_vorbis->block, nullptr);
            vorbis_bitrate_addblock(&_vorbis->block);
            while (vorbis_bitrate_flushpacket(&_vorbis->dsp, &packet) == 1) {
                ogg_stream_packetin(_stream->get(), &packet);
                // ogg_stream_pageout yields a page only once enough data has gathered or the
                // stream has ended; until then packets wait in the stream for later passes.
                while (!endOfStream && ogg_stream_pageout(_stream->get(), &page) != 0) {
                    writePage(page);
                    if (ogg_page_eos(&page))
                        endOfStream = true;
                }
            }
        }
        if (endOfStream)
            break;
        if (frames == 0) {
            // The end was signalled and every block is out: whatever the
            // stream still holds is the last page. Never read past the end.
            while (ogg_stream_flush(_stream->get(), &page) != 0)
                writePage(page);
            break;
        }
    }
}

void OggVorbisEncodeOperation::releaseCodec()
{
    // A failed close can mean that buffered data never reached the disk, so it marks the encode as
    // failed. It is logged, not thrown, because the destructor also comes through here.
    if (outFile && !closeFile(outFile)) {
        ErrorLog::logMessage(outputErrorText("Unable to close the output file.", errno));
        setSuccess(false);
    }
    _stream.reset();
    _vorbis.reset();
}

std::optional<QString> OggVorbisEncodeOperation::encodedByText() const
{
    // Names the base class because this function hides its namesake there. The libvorbis version
    // string fills the %s.
    return EncodeOperation::encodedByText("Vorbis %s via Zelvanto %@", vorbis_version_string());
}

void OggVorbisEncodeOperation::writeTags(const QByteArray &fileName, const AudioMetadata &record)
{
    // The second argument skips reading the audio properties, which tagging does not need.
    TagLib::Ogg::Vorbis::File file(fileName.constData(), false, TagLib::AudioProperties::Average);
    // A file TagLib cannot parse is left without tags, and no error is raised.
    if (!file.isValid())
        return;
    XiphCommentWriter::fillOutXiphComment(record, file.tag(), encodedByText(), commentText(), true);
    file.save();
}
