// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/speex/OggSpeexEncodeOperation.h"

#include "audio/AudioConverter.h"
#include "audio/ZNChannelMixer.h"
#include "conversion/EncoderSettings.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AudioMetadata.h"
#include "metadata/XiphCommentWriter.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/FourCC.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>

#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include <taglib/speexfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <cerrno>

namespace {

// Encodes decoded PCM as Ogg Speex and later fills in the file's tags. encode() settles channels,
// rate and band, writes the two header packets, then takes PCM one Speex frame at a time through
// optional rate and width conversion, optional channel mixing and the encoder. Encoded bits gather
// in `_bits` until a packet is full; submitPacket() hands them to the Ogg stream and writePages()
// moves finished pages to `_fout`. setUpEncoder() must run before any buffer is sized, because it
// sets `_frameSize` and `_lookahead`, on which the reading and the granule positions depend.
constexpr int32_t kHighestRate = 48000;
constexpr int32_t kLowestUltraWidebandRate = 25001;
constexpr int32_t kLowestWidebandRate = 12501;
constexpr int32_t kHighestRateRaisedToNarrowband = 6000;
constexpr int32_t kNarrowbandRate = 8000;
// The vendor string is formatted into this many bytes, its terminator included.
constexpr size_t kVendorBufferSize = 64;
// The code Speex reads as "no more frames in this packet".
constexpr int kTerminatorCode = 15;
// Five bits are a zero wideband flag followed by a four-bit mode number, so code 15 goes out as
// 01111.
constexpr int kTerminatorBits = 5;
constexpr uint64_t kPacketsPerProgressCheck = 8;

// `text` is both the lookup key for the translation and the format, so the arguments must match
// its placeholders in number and order.
[[noreturn]] void raise(const char *text, std::initializer_list<FormatArgument> arguments = {})
{
    throw ZNException::internalInconsistency(formatString(localizedString(text, "Exceptions"), arguments));
}

const char *speexVersion()
{
    // Stays null if the library does not answer; the empty string returned then keeps a null
    // pointer out of the "%s" formats that use the result.
    const char *version = nullptr;
    speex_lib_ctl(SPEEX_LIB_GET_VERSION_STRING, &version);
    return version ? version : "";
}

// Speex takes the address of the value, and these requests read a 32-bit integer there. Options
// that read a float, such as the VBR quality, must not go through here.
void request(void *encoder, int request, spx_int32_t value)
{
    speex_encoder_ctl(encoder, request, &value);
}

// What the converter's input callback needs: the decoder and the read buffer.
struct ConverterInput {
    ZNDecoder *decoder;
    std::vector<uint8_t> *readBuffer;
    // Of the source format, before conversion. It divides the buffer size, so it must not be 0;
    // encode() refuses such a source at its start.
    uint32_t bytesPerFrame;
    AudioBufferList list;
};

// Offers up to one read buffer of source frames, whatever count the converter asked for, and
// reports the count actually read. Zero frames with status 0 tells the converter that the input
// has ended, so it drains what it still holds. The data is lent, not copied: the read buffer must
// stay untouched until the next call.
OSStatus supplyDecodedFrames(AudioConverterRef, uint32_t *ioNumberDataPackets, AudioBufferList *ioData,
                             AudioStreamPacketDescription **, void *userData)
{
    auto *input = static_cast<ConverterInput *>(userData);
    // The list is described afresh on each call, because reading may have shrunk the byte size
    // left from the previous one.
    input->list.mNumberBuffers = 1;
    input->list.mBuffers[0].mData = input->readBuffer->data();
    input->list.mBuffers[0].mDataByteSize = uint32_t(input->readBuffer->size());
    input->list.mBuffers[0].mNumberChannels = input->decoder->decodeFormat().mChannelsPerFrame;
    const uint32_t frames =
        input->decoder->readAudio(&input->list, uint32_t(input->readBuffer->size()) / input->bytesPerFrame);
    ioData->mBuffers[0] = input->list.mBuffers[0];
    *ioNumberDataPackets = frames;
    return 0;
}

} // namespace

OggSpeexEncodeOperation::~OggSpeexEncodeOperation()
{
    // A base class destructor can no longer reach this override, so the codec objects are released
    // here. Repeating it after an earlier release is harmless, since the handles are then already
    // empty.
    releaseCodec();
}

// Picks the coding rate and the Speex mode together. 96000 becomes 48000 in ultra-wideband, 44100
// stays as it is in ultra-wideband, 16000 is wideband and 11025 narrowband. 25000 is still
// wideband and 12500 still narrowband. 6000 and below, 0 included, are raised to 8000.
OggSpeexEncodeOperation::Band OggSpeexEncodeOperation::bandForSampleRate(int32_t rate)
{
    if (rate > kHighestRate)
        return {kHighestRate, SPEEX_MODEID_UWB};
    if (rate >= kLowestUltraWidebandRate)
        return {rate, SPEEX_MODEID_UWB};
    if (rate >= kLowestWidebandRate)
        return {rate, SPEEX_MODEID_WB};
    return {rate <= kHighestRateRaisedToNarrowband ? kNarrowbandRate : rate, SPEEX_MODEID_NB};
}

std::vector<uint8_t> OggSpeexEncodeOperation::commentHeaderPacket(const char *libraryVersion)
{
    char vendor[kVendorBufferSize];
    std::snprintf(vendor, sizeof vendor, "Encoded with Speex %s", libraryVersion);
    // Measured after formatting, so a version string too long for the buffer shortens the text and
    // its stated length alike.
    const auto length = uint32_t(std::strlen(vendor));
    std::vector<uint8_t> packet;
    // The length goes out lowest byte first, on any host. For version "1.2.1" the text has 24
    // characters, so the bytes are 24, 0, 0, 0 and the whole packet is 32 bytes long.
    for (int i = 0; i < 4; ++i)
        packet.push_back(uint8_t(length >> (8 * i)));
    packet.insert(packet.end(), vendor, vendor + length);
    packet.insert(packet.end(), 4, 0); // no user comments
    return packet;
}

// With `flush` the queued packets are forced out even as a short page; without it libogg yields a
// page only once enough data has gathered. The page points into the stream's own memory, so it is
// written before the stream is touched again.
void OggSpeexEncodeOperation::writePages(bool flush)
{
    ogg_page page;
    while ((flush ? ogg_stream_flush(_stream->get(), &page) : ogg_stream_pageout(_stream->get(), &page)) != 0)
        if (std::fwrite(page.header, 1, size_t(page.header_len), _fout.get()) != size_t(page.header_len) ||
            std::fwrite(page.body, 1, size_t(page.body_len), _fout.get()) != size_t(page.body_len))
            raiseOutputError("Ogg Speex Error: failed writing header to output stream", errno);
}

void OggSpeexEncodeOperation::submitPacket(bool endOfStream, int64_t granule, int64_t packetNumber)
{
    // Sized by what the frames made, so that no packet is cut short.
    _packet.resize(size_t(std::max(1, speex_bits_nbytes(&_bits->bits))));
    const int bytes = speex_bits_write(&_bits->bits, _packet.data(), int(_packet.size()));
    // Emptied only after the bits were copied out, so that the next packet starts without this
    // one's frames.
    speex_bits_reset(&_bits->bits);
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char *>(_packet.data());
    packet.bytes = bytes;
    packet.e_o_s = endOfStream ? 1 : 0;
    // The lookahead may exceed the first packets' samples: positions start at 0.
    packet.granulepos = std::max<int64_t>(0, granule);
    packet.packetno = packetNumber;
    // libogg copies the bytes, which is why `_packet` can be reused for the next packet.
    if (ogg_stream_packetin(_stream->get(), &packet) != 0)
        throw ZNException::allocationFailure(ENOMEM);
}

void OggSpeexEncodeOperation::setUpEncoder(const SpeexMode *mode, int32_t rate)
{
    const EncoderSettings &s = *settings();
    _encoder.reset(speex_encoder_init(mode));
    if (!_encoder)
        throw ZNException::allocationFailure(ENOMEM);
    void *encoder = _encoder.get();
    // Asked first, because the preprocessor below and the buffers in encode() are sized by it.
    speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &_frameSize);
    request(encoder, SPEEX_SET_COMPLEXITY, spx_int32_t(s.quality()));
    request(encoder, SPEEX_SET_SAMPLING_RATE, rate);
    const auto bitrate = spx_int32_t(std::clamp<int64_t>(s.bitrate(), 0, INT32_MAX));
    // Variable bitrate is steered by a quality and gets no bitrate. The other methods set the
    // bitrate, and average bitrate then also sets it as the ABR target.
    if (s.bitrateMethod() == EncoderSettings::VariableBitrate) {
        request(encoder, SPEEX_SET_VBR, 1);
        float quality = float(s.vbrQuality());
        speex_encoder_ctl(encoder, SPEEX_SET_VBR_QUALITY, &quality);
    } else {
        request(encoder, SPEEX_SET_BITRATE, bitrate);
    }
    if (s.bitrateMethod() == EncoderSettings::AverageBitrate)
        request(encoder, SPEEX_SET_ABR, bitrate);
    request(encoder, SPEEX_SET_VAD, s.speexVoiceActivityDetection() ? 1 : 0);
    // Discontinuous transmission relies on voice activity detection, so its setting is passed on
    // only when detection is on.
    if (s.speexVoiceActivityDetection())
        request(encoder, SPEEX_SET_DTX, s.speexDiscontinuousTransmission() ? 1 : 0);
    speex_encoder_ctl(encoder, SPEEX_GET_LOOKAHEAD, &_lookahead);

    // One preprocessor serves both options, so the one not chosen is switched off explicitly.
    if (s.speexDenoise() || s.speexAdaptiveGainControl()) {
        _preprocessor.reset(speex_preprocess_state_init(_frameSize, rate));
        if (!_preprocessor)
            throw ZNException::allocationFailure(ENOMEM);
        spx_int32_t denoise = s.speexDenoise() ? 1 : 0;
        speex_preprocess_ctl(_preprocessor.get(), SPEEX_PREPROCESS_SET_DENOISE, &denoise);
        spx_int32_t gainControl = s.speexAdaptiveGainControl() ? 1 : 0;
        speex_preprocess_ctl(_preprocessor.get(), SPEEX_PREPROCESS_SET_AGC, &gainControl);
        // The preprocessor delays the signal by a further frame, which the granule positions must
        // subtract as well.
        _lookahead += _frameSize;
    }
}

void OggSpeexEncodeOperation::encode(ZNDecoder &decoder)
{
    const EncoderSettings &s = *settings();
    const AudioStreamBasicDescription f = decoder.decodeFormat();
    // Refused before any frame count is derived from it.
    if (f.mBytesPerFrame == 0)
        raise("Invalid Audio Input (0 Bytes Per Frame)");
    if (f.mBitsPerChannel != 8 && f.mBitsPerChannel != 16 && f.mBitsPerChannel != 24 && f.mBitsPerChannel != 32)
        throw ZNException(ZNException::IllegalInput, localizedString("Sample size not supported", "Exceptions"));

    uint32_t channels = 2;
    uint32_t layoutTag = kAudioChannelLayoutTag_Stereo;
    // An explicit mono or stereo setting wins. Otherwise a mono source stays mono and anything
    // else becomes stereo, so a six-channel source is mixed down to two.
    if (s.channelMode() == EncoderSettings::Mono ||
        (s.channelMode() != EncoderSettings::Stereo && f.mChannelsPerFrame == 1)) {
        channels = 1;
        layoutTag = kAudioChannelLayoutTag_Mono;
    }
    const bool stereoCoding = channels == 2;
    // A count of 0 would divide by zero; one frame per packet takes its place.
    const int32_t framesPerPacket = int32_t(std::clamp<uint32_t>(s.framesPerPacket(), 1, INT32_MAX));

    createTemporaryOutputFile();
    _fout.reset(std::fopen(QFile::encodeName(tempFilePath()).constData(), "wb"));
    if (!_fout)
        raise("Ogg Speex could not open output file");
    _stream = std::make_unique<OggStream>(OggStream::serialNumberForThisSecond());
    if (!_stream->initialised())
        raise("ogg_stream_init failed");

    const int32_t requested = s.sampleRate() != 0 ? int32_t(std::clamp<int64_t>(s.sampleRate(), 0, INT32_MAX))
                                                  : int32_t(std::clamp(f.mSampleRate, 0.0, 2147483647.0));
    const Band band = bandForSampleRate(requested);
    const int32_t rate = band.rate;
    const SpeexMode *mode = speex_lib_get_mode(band.modeID);
    // Counted at the output rate, because progress is measured in output frames: 441000 frames at
    // 44100 Hz become 80000 at 8000 Hz. A source rate of 0 cannot be divided by and leaves the
    // count unscaled.
    setTotalFrames(f.mSampleRate != 0 ? int64_t(double(decoder.totalFrames()) * rate / f.mSampleRate)
                                      : decoder.totalFrames());
    int64_t remaining = totalFrames();
    const bool needsConversion = f.mSampleRate != double(rate) || f.mBitsPerChannel != 16;

    SpeexHeader header;
    speex_init_header(&header, rate, 1, mode);
    header.frames_per_packet = framesPerPacket;
    // Average bitrate counts as variable here, as its packets also differ in size.
    header.vbr = s.bitrateMethod() != EncoderSettings::ConstantBitrate ? 1 : 0;
    header.nb_channels = int(channels);

    setUpEncoder(mode, rate);

    ogg_packet packet{};
    {
        int size = 0;
        Handle<char, speex_header_free> bytes(speex_header_to_packet(&header, &size));
        if (!bytes)
            throw ZNException::allocationFailure(ENOMEM);
        packet.packet = reinterpret_cast<unsigned char *>(bytes.get());
        packet.bytes = size;
        packet.b_o_s = 1;
        packet.packetno = 0;
        if (ogg_stream_packetin(_stream->get(), &packet) != 0)
            throw ZNException::allocationFailure(ENOMEM);
        // Flushed so that the identification header has a page of its own, as does the comment
        // packet after it. Audio packets are therefore numbered from 2.
        writePages(true);
    }
    const std::vector<uint8_t> comment = commentHeaderPacket(speexVersion());
    packet = {};
    packet.packet = const_cast<unsigned char *>(comment.data());
    packet.bytes = long(comment.size());
    packet.packetno = 1;
    if (ogg_stream_packetin(_stream->get(), &packet) != 0)
        throw ZNException::allocationFailure(ENOMEM);
    writePages(true);

    const size_t frameSize = size_t(_frameSize);
    std::vector<uint8_t> readBuffer;
    try {
        readBuffer.assign(frameSize * f.mBytesPerFrame, 0);
    } catch (const std::bad_alloc &) {
        raise("Unable to allocate memory.");
    }
    _bits = std::make_unique<BitPacker>();

    // The converter's output: 16 bits at the coding rate but still with the source's channels.
    // Changing the channel count is left to the mixer, which runs afterwards and so takes `g` as
    // its input.
    AudioStreamBasicDescription g = f;
    g.mSampleRate = rate;
    g.mBitsPerChannel = 16;
    g.mBytesPerFrame = g.mBytesPerPacket = 2 * f.mChannelsPerFrame;
    g.mFramesPerPacket = 1;
    AudioConverterPtr converter;
    if (needsConversion) {
        AudioConverterRef ref = nullptr;
        if (AudioConverterNew(&f, &g, &ref) != 0 || !ref)
            raise("Could Not Create An Audio Converter.");
        converter.reset(ref);
        uint32_t complexity = kAudioConverterSampleRateConverterComplexity_Mastering;
        AudioConverterSetProperty(ref, kAudioConverterSampleRateConverterComplexity, sizeof complexity, &complexity);
        uint32_t quality = kAudioConverterQuality_Max;
        AudioConverterSetProperty(ref, kAudioConverterSampleRateConverterQuality, sizeof quality, &quality);
    }

    std::unique_ptr<ZNChannelMixer> mixer;
    const AudioChannelLayout *sourceLayout = decoder.channelLayout();
    // A mixer needs a known source layout, and none is made when the source already has the target
    // layout.
    if (sourceLayout && sourceLayout->mChannelLayoutTag != kAudioChannelLayoutTag_Unknown &&
        sourceLayout->mChannelLayoutTag != layoutTag) {
        AudioStreamBasicDescription h = g;
        h.mChannelsPerFrame = channels;
        h.mBytesPerFrame = h.mBytesPerPacket = 2 * channels;
        AudioChannelLayoutPtr targetLayout = channelLayoutWithTag(layoutTag);
        mixer = ZNChannelMixer::initWithSrcFormat(g, h, sourceLayout, targetLayout.get());
    }
    // Frames of another channel count cannot be coded as they are.
    if (!mixer && channels != f.mChannelsPerFrame)
        raise("Can Not Convert %u Channels To %u Channels Without A Channel Layout.", {f.mChannelsPerFrame, channels});

    const QString description = s.outputFormatDescription();
    setCurrentStatus(formatString(localizedString("Encoding %@"), {description}));

    ConverterInput input{&decoder, &readBuffer, f.mBytesPerFrame, {}};
    std::vector<uint8_t> converted;
    std::vector<spx_int16_t> frame(frameSize * channels);
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    int64_t frameIndex = -1;
    int64_t samplesRead = 0;
    uint64_t packetCounter = 1;
    bool cancelled = false;
    for (;;) {
        // Frames obtained in this round, at the output rate and 16 bits on either path; at most
        // one Speex frame.
        uint32_t m = 0;
        if (!converter) {
            // Described anew each round, as the previous read may have changed the byte size.
            list.mBuffers[0] = {f.mChannelsPerFrame, uint32_t(readBuffer.size()), readBuffer.data()};
            m = decoder.readAudio(&list, uint32_t(frameSize));
        } else {
            converted.assign(frameSize * g.mBytesPerFrame, 0);
            list.mBuffers[0] = {g.mChannelsPerFrame, uint32_t(converted.size()), converted.data()};
            uint32_t frames = uint32_t(frameSize);
            if (AudioConverterFillComplexBuffer(converter.get(), supplyDecodedFrames, &input, &frames, &list,
                                                nullptr) != 0)
                raise("AudioConverterFillComplexBuffer");
            m = list.mBuffers[0].mDataByteSize / g.mBytesPerFrame;
        }
        const bool endOfFile = decoder.isEndOfFile();
        // The final round is one that brings no frames at the end of the file. It still encodes a
        // frame of silence, which pushes the encoder's delayed samples out, so even an empty
        // source yields one frame. With a converter, the decoder may be at its end while converted
        // frames keep coming, hence the test on `m`.
        const bool last = endOfFile && m == 0;
        if (!endOfFile && m == 0)
            continue;
        ++frameIndex;

        // The frame, in `channels` channels, completed with silence after
        // the m frames read.
        std::fill(frame.begin(), frame.end(), 0);
        if (m > 0) {
            if (mixer) {
                AudioBufferList mixed{};
                mixed.mNumberBuffers = 1;
                mixed.mBuffers[0] = {channels, uint32_t(frame.size() * sizeof(spx_int16_t)), frame.data()};
                const OSStatus status = mixer->mixFrom(&list, &mixed, m);
                if (status != 0)
                    raise("Channel Mixer Failed: %@", {statusToString(status)});
            } else {
                std::memcpy(frame.data(), list.mBuffers[0].mData, size_t(m) * channels * sizeof(spx_int16_t));
            }
        }
        // Must precede the preprocessor and the encoder: it writes the balance into the packet and
        // mixes the frame down to mono in place, and the two later steps work on that mono signal.
        if (stereoCoding)
            speex_encode_stereo_int(frame.data(), _frameSize, &_bits->bits);
        if (_preprocessor)
            speex_preprocess_run(_preprocessor.get(), frame.data());
        speex_encode_int(_encoder.get(), frame.data(), &_bits->bits);
        samplesRead += m;
        remaining -= m;

        if ((frameIndex + 1) % framesPerPacket == 0) {
            speex_bits_insert_terminator(&_bits->bits);
            // The position is what a decoder can have delivered by now, less the lookahead, and is
            // capped at the samples really read so that players drop the padding. With frames of
            // 160, a lookahead of 40, one frame per packet and 400 samples, the four packets get
            // 120, 280, 400 and 400.
            submitPacket(last, std::min<int64_t>((frameIndex + 1) * _frameSize - _lookahead, samplesRead),
                         frameIndex / framesPerPacket + 2);
            // Lets libogg fill pages; the remainder is flushed once after the loop.
            writePages(false);
            if (packetCounter % kPacketsPerProgressCheck == 0) {
                // Looked at only after every eighth packet. Cancelling leaves the loop without an
                // end-of-stream packet, but the file is still flushed and closed below.
                if (isCancelled()) {
                    cancelled = true;
                    break;
                }
                publishProgress(totalFrames() - remaining);
            }
            ++packetCounter;
        }
        if (last)
            break;
    }

    // The last packet, completed with terminator codes, ends the stream.
    if (!cancelled && (frameIndex + 1) % framesPerPacket != 0) {
        // With four frames per packet and a last index of 5, two codes are packed and the index
        // ends at 7, giving packet number 7 / 4 + 2 = 3.
        while ((frameIndex + 1) % framesPerPacket != 0) {
            ++frameIndex;
            speex_bits_pack(&_bits->bits, kTerminatorCode, kTerminatorBits);
        }
        submitPacket(true, std::min<int64_t>((frameIndex + 1) * _frameSize - _lookahead, samplesRead),
                     frameIndex / framesPerPacket + 2);
    }
    writePages(true);

    // Written data may still sit in the stdio buffer, so a full disk can show up only on closing.
    if (!closeFile(_fout))
        raiseOutputError("Unable to close the output file.", errno);
}

void OggSpeexEncodeOperation::releaseCodec()
{
    _fout.reset();
    _bits.reset();
    _encoder.reset();
    _preprocessor.reset();
    _stream.reset();
    _packet = {};
}

void OggSpeexEncodeOperation::writeTags(const QByteArray &fileName, const AudioMetadata &record)
{
    // `false` skips reading the audio properties, as only the tag is needed. It replaces the empty
    // comment packet that encode() wrote, so the file must be complete by now.
    TagLib::Ogg::Speex::File file(fileName.constData(), false, TagLib::AudioProperties::Average);
    if (!file.isValid())
        return;
    XiphCommentWriter::fillOutXiphComment(record, file.tag(),
                                          EncodeOperation::encodedByText("Speex %s via Zelvanto %@", speexVersion()),
                                          commentText(), true);
    file.save();
}
