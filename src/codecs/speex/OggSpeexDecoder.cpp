// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/speex/OggSpeexDecoder.h"

#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>

#include <speex/speex_callbacks.h>
#include <speex/speex_header.h>

#include <taglib/oggpageheader.h>
#include <taglib/speexfile.h>
#include <taglib/tfilestream.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The Ogg Speex mapping reads its file in pieces of this size.
constexpr size_t kReadSize = 200;
// A Speex packet is a few hundred bytes; a stream whose unfinished packet
// grows past this is damaged, and reading on would only fill memory.
constexpr long kMaximumPendingPacketBytes = 1 << 20;
// Header rates accepted; the codec itself codes at most 32 kHz of audio
// bandwidth, so anything beyond this is not a Speex stream.
constexpr int32_t kMaximumSampleRate = 192000;
// Has to agree with the 16 bits passed to setDecodeFormat and with the two bytes written per
// sample in decodePacket.
constexpr uint32_t kBytesPerSample = 2;

// The return values of speex_decode_int.
enum SpeexDecodeResult : int {
    kSpeexDecodeOK = 0,
    kSpeexDecodeEndOfStream = -1,
    kSpeexDecodeCorrupted = -2,
};

// Since this never returns, code after a check that calls it can rely on the condition having been
// met.
[[noreturn]] void raise(const char *message, std::initializer_list<FormatArgument> arguments = {})
{
    throw ZNException::internalInconsistency(formatString(localizedString(message, "Exceptions"), arguments));
}

// Must be called straight after the failing call, before another library call can overwrite errno.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The length is tested first so that the comparison cannot read past a shorter packet.
bool beginsWithSpeex(const ogg_packet &packet)
{
    return packet.bytes >= 5 && std::memcmp(packet.packet, "Speex", 5) == 0;
}

using HeaderPtr = std::unique_ptr<SpeexHeader, decltype(&speex_header_free)>;

} // namespace

// ogg_sync_clear frees the buffers inside the state but not the state itself, which open()
// allocates with new. The stream state and the bits below follow the same pattern.
void OggSpeexDecoder::SyncStateDeleter::operator()(ogg_sync_state *state) const
{
    ogg_sync_clear(state);
    delete state;
}

void OggSpeexDecoder::StreamStateDeleter::operator()(ogg_stream_state *state) const
{
    ogg_stream_clear(state);
    delete state;
}

void OggSpeexDecoder::DecoderStateDeleter::operator()(void *state) const
{
    // The library allocated this state and frees it whole, so no delete may follow.
    speex_decoder_destroy(state);
}

void OggSpeexDecoder::StereoStateDeleter::operator()(SpeexStereoState *state) const
{
    speex_stereo_state_destroy(state);
}

void OggSpeexDecoder::BitsDeleter::operator()(SpeexBits *bits) const
{
    speex_bits_destroy(bits);
    delete bits;
}

OggSpeexDecoder::OggSpeexDecoder(QString path) : ZNDecoder(std::move(path)) {}

OggSpeexDecoder::~OggSpeexDecoder() = default;

// The upper bound also limits the PCM size of one packet, which fillPCMBuffer computes from this
// count.
void OggSpeexDecoder::setNframes(int32_t nframes)
{
    ZNRequire(0 < nframes && nframes <= kMaximumFramesPerPacket, "0 < nframes && nframes <= kMaximumFramesPerPacket");
    _nframes = nframes;
}

// Takes the length in samples as the difference between the granule positions of the last and
// first pages: 0 and 160000 give 160000, ten seconds at 16 kHz. Whatever prevents this yields -1,
// which callers treat as unknown. TagLib opens the file separately, so the decoder's own read
// position is not involved.
int64_t OggSpeexDecoder::lengthFromPageHeaders() const
{
    TagLib::FileStream stream(QFile::encodeName(inFilePath()).constData(), true);
    if (!stream.isOpen())
        return -1;
    TagLib::Ogg::Speex::File file(&stream, false, TagLib::AudioProperties::Average);
    if (!file.isValid())
        return -1;
    const TagLib::Ogg::PageHeader *first = file.firstPageHeader();
    const TagLib::Ogg::PageHeader *last = file.lastPageHeader();
    if (!first || !last)
        return -1;
    const long long firstGranule = first->absoluteGranularPosition();
    const long long lastGranule = last->absoluteGranularPosition();
    if (firstGranule < 0 || lastGranule <= 0)
        return -1;
    return lastGranule - firstGranule;
}

bool OggSpeexDecoder::open()
{
    // Created before the header is read, because readHeader hands its address to the stereo
    // handler.
    _stereo.reset(speex_stereo_state_init());
    if (!_stereo)
        throw ZNException::allocationFailure(ENOMEM);
    _totalSamples = lengthFromPageHeaders();

    _fin.reset(std::fopen(QFile::encodeName(inFilePath()).constData(), "rb"));
    if (!_fin)
        raise("Unable to open the input file (%s).", {systemError()});
    _oy.reset(new ogg_sync_state{});
    ogg_sync_init(_oy.get());
    _bits.reset(new SpeexBits{});
    speex_bits_init(_bits.get());

    // The first page must be complete after this one read. A Speex header page fits: 27 bytes of
    // page header, 1 of segment table and 80 of packet make 108, below the 200 read.
    readIntoSyncState();
    ogg_page page;
    // Skipped bytes (-1) are refused here as well as an incomplete page (0), so the file has to
    // begin with a page; readPage is more lenient later on.
    if (ogg_sync_pageout(_oy.get(), &page) != 1)
        raise("The file does not appear to be an Ogg bitstream.");
    _os.reset(new ogg_stream_state{});
    // Binds the stream to the first page's serial number; ogg_stream_pagein reports an error for a
    // page with a different one.
    ogg_stream_init(_os.get(), ogg_page_serialno(&page));
    if (ogg_stream_pagein(_os.get(), &page) != 0)
        raise("Error reading Ogg page.");

    return readHeader();
}

bool OggSpeexDecoder::readHeader()
{
    ogg_packet packet;
    if (ogg_stream_packetout(_os.get(), &packet) != 1)
        raise("Error reading initial Ogg packet header.");
    if (beginsWithSpeex(packet))
        _speexSerialno = _os->serialno;

    // The smart pointer frees the header on every way out, including the raises below.
    HeaderPtr header(speex_packet_to_header(reinterpret_cast<char *>(packet.packet), int(packet.bytes)),
                     &speex_header_free);
    if (!header)
        raise("Cannot read Speex header.");
    // Checked before the mode number is used to look up the mode.
    if (header->mode >= SPEEX_NB_MODES || header->mode < 0)
        raise("Mode number %d does not (yet/any longer) exist in this version.", {header->mode});
    const SpeexMode *mode = speex_lib_get_mode(header->mode);
    if (header->speex_version_id > 1)
        raise("This file was encoded with Speex bit-stream version %d, which I don't know how to decode",
              {header->speex_version_id});
    if (mode->bitstream_version != header->mode_bitstream_version)
        raise("The file was encoded with a different version of Speex.");
    // The library passes these through unchecked; a negative or huge count
    // would make a packet's PCM unbounded, a rate outside the range would
    // reach the converters as nonsense.
    if (header->frames_per_packet < 0 || header->frames_per_packet > kMaximumFramesPerPacket)
        raise("The Speex Header Gives An Invalid Number Of Frames Per Packet: %d.", {header->frames_per_packet});
    if (header->rate < 1 || header->rate > kMaximumSampleRate)
        raise("The Speex Header Gives An Invalid Sample Rate: %d Hz.", {header->rate});

    _st.reset(speex_decoder_init(mode));
    if (!_st)
        raise("Speex decoder initialization failed.");
    int enhance = 1;
    speex_decoder_ctl(_st.get(), SPEEX_SET_ENH, &enhance);
    // The samples per channel in one frame: 160 for narrowband, 320 for wideband and 640 for
    // ultra-wideband.
    speex_decoder_ctl(_st.get(), SPEEX_GET_FRAME_SIZE, &_frameSize);
    spx_int32_t rate = header->rate;
    speex_decoder_ctl(_st.get(), SPEEX_SET_SAMPLING_RATE, &rate);
    // A header count of 0 is taken as one frame per packet.
    _nframes = header->frames_per_packet == 0 ? 1 : header->frames_per_packet;
    setExtra_headers(header->extra_headers);

    // The library reads one or two channels from the header, nothing else.
    const uint32_t channels = uint32_t(std::max(0, header->nb_channels));
    if (channels == 2) {
        // Stereo packets carry the balance and inter-channel ratio in band;
        // without this handler they would be skipped and both channels would
        // come out alike.
        SpeexCallback callback{};
        callback.callback_id = SPEEX_INBAND_STEREO;
        callback.func = speex_std_stereo_request_handler;
        callback.data = _stereo.get();
        speex_decoder_ctl(_st.get(), SPEEX_SET_HANDLER, &callback);
    }
    // Room for two channels even when the stream is mono, since stereo decoding expands the mono
    // frame in place to twice its length.
    _frame.assign(size_t(std::max(0, _frameSize)) * 2, 0);

    if (!setDecodeFormat(header->rate, channels, 16))
        return false;
    setChannelLayout(channelLayoutForChannelCount(channels));
    return true;
}

// Returns 0 at the end of the file, while a read error raises, so callers can take 0 to mean that
// no more data will come.
size_t OggSpeexDecoder::readIntoSyncState()
{
    char *buffer = ogg_sync_buffer(_oy.get(), long(kReadSize));
    if (!buffer)
        throw ZNException::allocationFailure(ENOMEM);
    const size_t bytesRead = std::fread(buffer, 1, kReadSize, _fin.get());
    if (std::ferror(_fin.get()))
        raise("Unable to read from the input file (%s).", {systemError()});
    // The library must be told the number of bytes really read, which is smaller near the end of
    // the file.
    if (ogg_sync_wrote(_oy.get(), long(bytesRead)) != 0)
        raise("Ogg decoding error (ogg_sync_wrote).");
    return bytesRead;
}

// Reads until one whole page is available and passes it to the stream; a 4500-byte page needs
// about 23 reads. Returns false when the file ends first.
bool OggSpeexDecoder::readPage()
{
    ogg_page page;
    for (;;) {
        const int result = ogg_sync_pageout(_oy.get(), &page);
        if (result == 1)
            break;
        // -1: bytes skipped to find the next page; look again at once.
        if (result == 0 && readIntoSyncState() == 0)
            return false;
    }
    if (ogg_stream_pagein(_os.get(), &page) != 0)
        raise("Error reading Ogg page.");
    // The difference is the data taken in but not yet handed out as packets. Pages are requested
    // after the finished packets have been drained, so it grows when a packet never ends.
    if (_os->body_fill - _os->body_returned > kMaximumPendingPacketBytes)
        raise("Speex decoding error: corrupted stream?.");
    return true;
}

// Decodes one packet into the ring buffer and returns the samples per channel. It does not check
// for room: fillPCMBuffer calls it after making sure that a full packet fits.
uint32_t OggSpeexDecoder::decodePacket(const ogg_packet &packet)
{
    speex_bits_read_from(_bits.get(), reinterpret_cast<char *>(packet.packet), int(packet.bytes));
    const uint32_t channels = _decodeFormat.mChannelsPerFrame;
    const uint32_t samples = uint32_t(_frameSize) * channels;
    RingBuffer &ring = pcmBuffer();
    uint32_t frames = 0;
    for (int32_t j = 0; j < _nframes; ++j) {
        const int result = speex_decode_int(_st.get(), _bits.get(), _frame.data());
        // A packet may hold fewer frames than the header announced; the frames decoded so far
        // still count.
        if (result == kSpeexDecodeEndOfStream)
            break;
        if (result != kSpeexDecodeOK)
            raise("Speex decoding error: corrupted stream?.");
        // A negative remainder means that the decoder consumed more bits than the packet
        // contained.
        if (speex_bits_remaining(_bits.get()) < 0)
            raise("Speex decoding overflow: corrupted stream?.");
        // Has to run before the copy: it turns the mono frame into interleaved pairs, using the
        // balance that the in-band handler stored during decoding.
        if (channels == 2)
            speex_decode_stereo_int(_frame.data(), _frameSize, _stereo.get());

        // Fetched anew for each frame, because wroteBytes moves the write position.
        uint8_t *out = ring.exposeBufferForWriting();
        for (uint32_t i = 0; i < samples; ++i) {
            // The bytes are written low byte first on any host: -2 becomes 0xFE 0xFF.
            const uint16_t sample = uint16_t(_frame[i]);
            *out++ = uint8_t(sample);
            *out++ = uint8_t(sample >> 8);
        }
        ring.wroteBytes(samples * kBytesPerSample);
        frames += uint32_t(_frameSize);
    }
    return frames;
}

// Decodes as many whole packets as the ring buffer has room for, reading further pages when the
// stream runs out of packets. It does nothing once the end of the file is marked.
void OggSpeexDecoder::fillPCMBuffer()
{
    if (isEndOfFile())
        return;
    RingBuffer &ring = pcmBuffer();
    // The largest PCM size a packet can have: one wideband stereo frame gives 1 * 320 * 2 * 2 =
    // 1280 bytes.
    const uint32_t packetBytes =
        uint32_t(_nframes) * uint32_t(_frameSize) * _decodeFormat.mChannelsPerFrame * kBytesPerSample;
    // A packet larger than the whole buffer would never fit; an empty buffer
    // grows to hold one rather than leaving the reader waiting for ever.
    if (packetBytes > ring.size() && ring.bytesAvailable() == 0)
        ring.resize(packetBytes);
    // Rounds down to whole packets: 65536 free bytes hold 51 packets of 1280, and 256 bytes stay
    // unused. The test also avoids a division by zero.
    uint32_t packets = packetBytes ? ring.freeSpaceAvailable() / packetBytes : 0;
    if (packets == 0)
        return;

    ogg_packet packet;
    while (!isEndOfFile() && packets > 0) {
        const int result = ogg_stream_packetout(_os.get(), &packet);
        // A negative result reports a gap in the stream's data.
        if (result < 0)
            raise("Ogg loss of streaming.");
        if (result == 1 && beginsWithSpeex(packet))
            _speexSerialno = _os->serialno;
        if (result == 1 && _speexSerialno != -1 && _os->serialno == _speexSerialno) {
            // Packets up to this count are headers: they are counted below but neither decoded nor
            // charged against the free room.
            if (_packetCount > 1 + _extraHeaders) {
                // Marked before decoding, so the last packet is still decoded and the loop then
                // ends.
                if (packet.e_o_s)
                    setEndOfFile();
                const uint32_t frames = decodePacket(packet);
                _framesDecoded += frames;
                // Only packets that delivered frames took room.
                if (frames > 0)
                    --packets;
            }
            incrementPacketCount();
            continue;
        }

        // Tested once no packet is waiting, because the library sets this flag when the last page
        // arrives, while that page's packets may still be queued.
        if (_os->e_o_s) {
            setEndOfFile();
        } else if (!readPage()) {
            // The file ended before the stream's last page.
            raise("Ogg loss of streaming.");
        }
    }

    // Detects a stream that stops short of the length in its page headers. An unknown length of -1
    // skips the test, and decoding more than the stated length is accepted.
    if (isEndOfFile() && _totalSamples > 0 && _framesDecoded < _totalSamples)
        raise("The Speex Stream Ended After %lld Of %lld Samples.", {_framesDecoded, _totalSamples});
}
