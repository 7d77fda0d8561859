// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/mp3/MP3EncodeOperation.h"

#include "conversion/BatchOptions.h"
#include "conversion/EncoderSettings.h"
#include "conversion/ZNDecoder.h"
#include "metadata/APETagWriter.h"
#include "metadata/AudioMetadata.h"
#include "metadata/ID3v1TagWriter.h"
#include "metadata/ID3v2TagWriter.h"
#include "platform/ErrorLog.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QCoreApplication>
#include <QFile>

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <lame/lame.h>

#include <cerrno>
#include <vector>

namespace {

// Encodes PCM to an MP3 file through one LAME handle and then tags the result. encode sets the
// handle up, has the conversion loop pass each chunk to encodeChunk, flushes, closes the stream
// and reopens the file to fill in the information frame. encodeChunk relies on the handle, the
// output stream and the sample width that encode stored beforehand. releaseCodec closes whatever
// is still open and frees the handle, and writeTags works on a file by name, without LAME.
// Failures leave as exceptions, apart from those at the final close, which are logged and mark the
// operation unsuccessful.
[[noreturn]] void raise(const char *text)
{
    throw ZNException::internalInconsistency(localizedString(text, "Exceptions"));
}

[[noreturn]] void raiseIllegalInput(const QString &reason)
{
    throw ZNException(ZNException::IllegalInput, reason);
}

// The nine output rates MPEG layer III defines. Zero is not among them, so "same as source" fails
// this test and configureEncoder then sets no output rate.
bool isMPEGSampleRate(int64_t rate)
{
    for (int64_t r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        if (r == rate)
            return true;
    return false;
}

// LAME's worst case for n samples over all channels.
size_t outputBufferSize(uint32_t channels, uint32_t frames)
{
    // The product is widened to 64 bits before it is formed, so large chunks cannot wrap. For 2
    // channels of 1152 frames the result is 1.25 × 2304 + 7200 = 10080 bytes.
    return size_t(1.25 * double(uint64_t(channels) * frames) + 7200);
}

} // namespace

void LameCloser::operator()(lame_global_struct *gfp) const noexcept
{
    lame_close(gfp);
}

QString MP3EncodeOperation::decoderRaisedFormat() const
{
    return "MP3 Encode Operation Aborting. Could Not Initialize Any Decoder For File: %@. Exception: %@";
}

QString MP3EncodeOperation::noDecoderFormat() const
{
    return "MP3 Encode Operation Aborting. Could Not Initialize Any Decoder For File: %@.";
}

// Runs before the input format is set and before lame_init_params, which is the call that checks
// these choices together and makes them take effect.
void MP3EncodeOperation::configureEncoder()
{
    const EncoderSettings &s = *settings();
    // Reserves the first frame; without this, lame_mp3_tags_fid at the end of encode would have
    // nothing to fill in.
    lame_set_bWriteVbrTag(gfp.get(), 1);
    switch (s.channelMode()) {
    case EncoderSettings::Stereo:
        lame_set_mode(gfp.get(), STEREO);
        break;
    case EncoderSettings::JointStereo:
        lame_set_mode(gfp.get(), JOINT_STEREO);
        // Mid/side coding is forced on every frame here; joint stereo alone would let LAME choose
        // frame by frame.
        lame_set_force_ms(gfp.get(), 1);
        break;
    case EncoderSettings::Mono:
        lame_set_mode(gfp.get(), MONO);
        break;
    default:
        // Leaves the choice of mode to LAME, which makes it in lame_init_params from the channel
        // count and bitrate.
        lame_set_mode(gfp.get(), NOT_SET);
        break;
    }
    if (isMPEGSampleRate(s.sampleRate()))
        lame_set_out_samplerate(gfp.get(), int(s.sampleRate()));
    // Undoes the stored scale: a setting of 8 gives LAME's q 2, and 10 gives q 0, the best.
    lame_set_quality(gfp.get(), int(10 - s.quality()));
    switch (s.bitrateMethod()) {
    case EncoderSettings::AverageBitrate:
        lame_set_VBR(gfp.get(), vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(gfp.get(), int(s.bitrate()));
        break;
    case EncoderSettings::VariableBitrate:
        lame_set_VBR(gfp.get(), vbr_mtrh);
        // The same reversal as for the quality: a stored 8 becomes V2.
        lame_set_VBR_q(gfp.get(), int(10 - s.vbrQuality()));
        break;
    default:
        lame_set_brate(gfp.get(), int(s.bitrate()));
        lame_set_VBR(gfp.get(), vbr_off);
        break;
    }
    lame_set_findReplayGain(gfp.get(), 0);
}

// The order matters throughout: settings and input format go in before lame_init_params, the
// output is opened only once LAME has accepted them, and the flush precedes the close. A throw at
// any step leaves the handle and streams in members, where releaseCodec can deal with them.
void MP3EncodeOperation::encode(ZNDecoder &decoder)
{
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    // Refused before any frame count is derived from it.
    if (format.mBytesPerFrame == 0)
        raise("Invalid Audio Input (0 Bytes Per Frame)");

    // The handle stays in a member because encodeChunk and finishEncode use it too; reset also
    // frees one left from an earlier call.
    gfp.reset(lame_init());
    if (!gfp) {
        ErrorLog::logMessage(localizedString("Failed To Initialize LAME Encoder"));
        throw AbortedEncode{};
    }
    configureEncoder();

    // A size of zero is how an unsupported sample width is reported.
    const size_t bufferSize = readBufferSizeForWidth(format.mBitsPerChannel);
    if (bufferSize == 0)
        raiseIllegalInput(formatString(localizedString("Sample Size Of %u bit Not Supported!  Lame Supports 8, 16, "
                                                       "24, and 32 Bit Sample Sizes.  Aborting Operation",
                                                       "Exceptions"),
                                       {format.mBitsPerChannel}));
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(bufferSize, 0);
    } catch (const std::bad_alloc &) {
        raise("Unable to allocate Buffer memory.");
    }

    // The conversion stage only mixes what LAME cannot: a source of more
    // than two channels (folded down to stereo, or to mono when asked), and
    // a mono source when stereo is asked for.
    const ConversionTarget target = planConversion(
        decoder,
        [](uint32_t channels) { return channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo; },
        CodecConverts::RateWidthAndStereoToMono);
    // encodeChunk picks its sample path by this width, so it must be set before the conversion
    // loop starts.
    sourceBitsPerChannel = target.bitsPerChannel;

    // LAME refuses a count it cannot code when the count is set (keeping the
    // last one), so that refusal must fail the set-up as well.
    const int channelsSet = lame_set_num_channels(gfp.get(), int(target.channels));
    lame_set_in_samplerate(gfp.get(), int(target.sampleRate));
    if (lame_init_params(gfp.get()) < 0 || channelsSet < 0)
        raise("Unable to initialize the LAME encoder.");

    createTemporaryOutputFile();
    outFile = openOutputStream(tempFilePath(), "w");
    runConversionLoop(decoder, target, buffer,
                      [this](const AudioBufferList &chunk, uint32_t frames) { encodeChunk(chunk, frames); });

    // A cancelled encode skips the flush and the information frame; the stream stays open for
    // releaseCodec to close.
    if (isCancelled())
        return;
    finishEncode();
    // The close pushes buffered data to disk, so it has to succeed before the file is opened a
    // second time.
    if (!closeFile(outFile))
        raise("Could Not Close The Output File.");
    // "r+" keeps the contents and allows overwriting in place, where "w" would truncate the
    // finished audio.
    updateFile.reset(std::fopen(QFile::encodeName(tempFilePath()).constData(), "r+"));
    if (!updateFile)
        raise("Could Not Open The Output File");
    // Needs the totals LAME has after the flush, and a handle that is still alive. The bytes may
    // sit in the stream's buffer until releaseCodec closes it.
    lame_mp3_tags_fid(gfp.get(), updateFile.get());
}

void MP3EncodeOperation::deinterleave16(const uint8_t *pcm, uint32_t bits, uint32_t channels, uint32_t frames,
                                        int16_t *const *planar)
{
    if (bits == 8) {
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c) {
                const uint16_t b = pcm[size_t(i) * channels + c];
                // Repeating the byte spreads 8 bits over nearly the full 16-bit range: 0x7F
                // becomes 0x7F7F (32639) and 0x80 becomes 0x8080 (−32640).
                planar[c][i] = int16_t(uint16_t(b << 8 | b));
            }
    } else {
        // Any width other than 8 is read as 16-bit here; encodeChunk has already rejected the
        // rest.
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c) {
                const uint8_t *s = pcm + (size_t(i) * channels + c) * 2;
                // Assembled byte by byte, low byte first, so neither alignment nor the host's byte
                // order matters: 34 12 gives 0x1234.
                planar[c][i] = int16_t(uint16_t(s[0] | s[1] << 8));
            }
    }
}

void MP3EncodeOperation::deinterleave32(const uint8_t *pcm, uint32_t bits, uint32_t channels, uint32_t frames,
                                        int32_t *const *planar)
{
    if (bits == 24) {
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c) {
                const uint8_t *s = pcm + (size_t(i) * channels + c) * 3;
                // The sample lands in the top three bytes, which puts the sign bit in place
                // without a separate sign extension: FF FF FF (−1) becomes 0xFFFFFF00, or −256.
                // LAME's int input expects samples scaled to the full 32-bit range.
                planar[c][i] = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24);
            }
    } else {
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c) {
                const uint8_t *s = pcm + (size_t(i) * channels + c) * 4;
                planar[c][i] =
                    int32_t(uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24);
            }
    }
}

// Turns one interleaved chunk into planar samples, encodes it and appends the result to outFile.
// Only the first buffer of the list is read, so all channels must be interleaved in it.
void MP3EncodeOperation::encodeChunk(const AudioBufferList &chunk, uint32_t frameCount)
{
    const uint32_t channels = chunk.mBuffers[0].mNumberChannels;
    const auto *pcm = static_cast<const uint8_t *>(chunk.mBuffers[0].mData);
    const size_t outputSize = outputBufferSize(channels, frameCount);
    std::vector<uint8_t> output;
    std::vector<int16_t> samples16;
    std::vector<int32_t> samples32;
    std::vector<void *> pointers;
    // 24-bit and 32-bit input share LAME's int entry point, 8-bit and 16-bit the short one.
    const bool wide = sourceBitsPerChannel == 24 || sourceBitsPerChannel == 32;
    if (!wide && sourceBitsPerChannel != 8 && sourceBitsPerChannel != 16)
        raiseIllegalInput(localizedString("Sample size not supported", "Exceptions"));
    try {
        output.assign(outputSize, 0);
        pointers.resize(channels);
        if (wide)
            samples32.resize(size_t(channels) * frameCount);
        else
            samples16.resize(size_t(channels) * frameCount);
    } catch (const std::bad_alloc &) {
        raise("Unable to allocate memory.");
    }

    int written = 0;
    if (wide) {
        std::vector<int32_t *> planar(channels);
        // All channels share one block, each taking frameCount samples in a row: with 1000 frames
        // the second channel starts at index 1000.
        for (uint32_t c = 0; c < channels; ++c)
            planar[c] = samples32.data() + size_t(c) * frameCount;
        deinterleave32(pcm, sourceBitsPerChannel, channels, frameCount, planar.data());
        // With one channel LAME reads the left buffer alone.
        written = lame_encode_buffer_int(gfp.get(), planar[0], planar[channels > 1 ? 1 : 0], int(frameCount),
                                         output.data(), int(outputSize));
    } else {
        std::vector<int16_t *> planar(channels);
        for (uint32_t c = 0; c < channels; ++c)
            planar[c] = samples16.data() + size_t(c) * frameCount;
        deinterleave16(pcm, sourceBitsPerChannel, channels, frameCount, planar.data());
        written = lame_encode_buffer(gfp.get(), planar[0], planar[channels > 1 ? 1 : 0], int(frameCount), output.data(),
                                     int(outputSize));
    }
    // Zero is a normal result, since LAME holds samples back until it can complete a frame; the
    // write below then writes nothing and passes.
    if (written < 0)
        raise("LAME encoding error.");
    if (std::fwrite(output.data(), 1, size_t(written), outFile.get()) != size_t(written))
        raiseOutputError("Unable to write to the output file.", errno);
}

void MP3EncodeOperation::finishEncode()
{
    std::vector<uint8_t> buffer;
    try {
        // 7200 bytes is the least room LAME asks for in a flush.
        buffer.assign(7200, 0);
    } catch (const std::bad_alloc &) {
        raise("Could Not Allocate LAME Buffer.");
    }
    const int flushed = lame_encode_flush(gfp.get(), buffer.data(), int(buffer.size()));
    if (flushed < 0)
        raise("lame_encode_flush Failed.");
    if (std::fwrite(buffer.data(), 1, size_t(flushed), outFile.get()) != size_t(flushed))
        raiseOutputError("Could Not Write Frames To Output File.", errno);
}

// Buffered write errors may only surface when a stream is closed, so each close is checked.
// Failures are logged rather than thrown, which lets the second stream and the handle be released
// as well.
void MP3EncodeOperation::releaseCodec()
{
    // The information frame written through `updateFile` must reach the file.
    for (FileHandle *stream : {&outFile, &updateFile}) {
        if (*stream && !closeFile(*stream)) {
            ErrorLog::logMessage(outputErrorText("Unable to close the output file.", errno));
            setSuccess(false);
        }
    }
    gfp.reset();
}

std::optional<QString> MP3EncodeOperation::encodedByText() const
{
    // The base class must be named, because this class's function without parameters hides the
    // base's function of the same name.
    return EncodeOperation::encodedByText("LAME %s via Zelvanto %@", get_lame_short_version());
}

// Strips first, then reopens the file for the new tags, so what is saved comes from the record
// alone. A file taglib cannot open is left untagged without an error.
void MP3EncodeOperation::writeTags(const QByteArray &fileName, const AudioMetadata &record)
{
    // taglib sees only the outermost tag at each end of the file: an ID3v1
    // tag followed by an APE tag, or two ID3v2 tags, come off one layer per
    // opening.
    for (int layer = 0; layer < 8; ++layer) {
        TagLib::MPEG::File stripped(fileName.constData(), false, TagLib::AudioProperties::Average);
        if (!stripped.isValid())
            return;
        if (!stripped.hasID3v2Tag() && !stripped.hasID3v1Tag() && !stripped.hasAPETag())
            break;
        stripped.strip(0xFFFF);
    }
    TagLib::MPEG::File file(fileName.constData(), false, TagLib::AudioProperties::Average);
    if (!file.isValid())
        return;

    const std::optional<QString> encodedBy = encodedByText();
    const std::optional<QString> comment = commentText();
    const SettingsSnapshot &options = batchOptions()->settings;

    int majorVersion = 4;
    TagLib::String::Type encoding = TagLib::String::UTF8;
    // 2 and 3 select ID3v2.3 with UTF-16 or Latin-1, 4 and 5 select ID3v2.4 with the same two, and
    // any other value, including an unset one, gives ID3v2.4 in UTF-8. ID3v2.3 has no UTF-8 text,
    // so UTF-8 must not be paired with version 3.
    switch (options.integerForKey("WriteMP3ID3v2TagVersion")) {
    case 2:
        majorVersion = 3;
        encoding = TagLib::String::UTF16;
        break;
    case 3:
        majorVersion = 3;
        encoding = TagLib::String::Latin1;
        break;
    case 4:
        encoding = TagLib::String::UTF16;
        break;
    case 5:
        encoding = TagLib::String::Latin1;
        break;
    default:
        break;
    }

    using TagLib::MPEG::File;
    if (options.boolForKey("writeMP3ID3v2Tag")) {
        // Passing true creates the tag if it is absent; the File keeps ownership of it, so the
        // pointer is good only while `file` lives.
        ID3v2TagWriter::fillOutID3v2Tag(record, file.ID3v2Tag(true), majorVersion, encoding, encodedBy, comment);
        file.save(File::ID3v2, File::StripNone, majorVersion == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4,
                  File::DoNotDuplicate);
    }
    if (options.boolForKey("writeMP3ID3v1Tag")) {
        ID3v1TagWriter::fillOutID3v1Tag(record, file.ID3v1Tag(true), comment);
        // The ID3v2 version is passed just to reach the last argument; no ID3v2 tag is written by
        // this save or by the APE one.
        file.save(File::ID3v1, File::StripNone, TagLib::ID3v2::v4, File::DoNotDuplicate);
    }
    if (options.boolForKey("writeMP3ApeTag")) {
        APETagWriter::fillOutAPETag(record, file.APETag(true), encodedBy, comment);
        file.save(File::APE, File::StripNone, TagLib::ID3v2::v4, File::DoNotDuplicate);
    }
}
