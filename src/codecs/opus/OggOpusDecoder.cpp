// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/opus/OggOpusDecoder.h"

#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// The step for readMore(). open() tests its limit of 130614 bytes before a read, so it gives up
// after 654 pieces, or 130800 bytes.
constexpr size_t kReadSize = 200;
// An Ogg page has at most 27 header bytes, 255 segment sizes and 255 × 255 bytes of body.
constexpr qint64 kMaximumPageSize = 65307;
// The identification header is looked for in at most two pages of the largest size.
constexpr size_t kHeaderSearchLimit = 2 * kMaximumPageSize;
// Granule positions count at this rate too, whatever the output rate is.
constexpr int32_t kOpusRate = 48000;
constexpr int32_t kLowestOutputRate = 8000;
constexpr int kMaximumFrameSize = 5760; // 120 ms at 48 kHz, the longest Opus packet
// Room kept free in the ring buffer per channel before each packet: two
// packets' worth of 16-bit frames.
constexpr uint32_t kRingBytesPerChannel = 23040;
constexpr int kResamplerQuality = 5;
// Bounds the output of one resampler pass and so the size of _resampled.
constexpr int64_t kResamplerPassFrames = 1024;
// The silence is pushed through in blocks of at most this many input frames.
constexpr int32_t kDrainFrames = 100;
// An audio packet of 255 streams stays below 16 MiB; a comment header with
// pictures may be larger. Anything beyond this is no Opus stream.
constexpr long kMaximumPendingPacketBytes = 64L * 1024 * 1024;
// Bytes read from the end of the file at a time when looking for the last page.
constexpr qint64 kScanStep = 65536;
// Ogg marks a page on which no packet ends with this position, so it says nothing about length.
constexpr ogg_int64_t kNoGranule = -1;

[[noreturn]] void raise(const char *message)
{
    throw ZNException::internalInconsistency(localizedString(message, "Exceptions"));
}

[[noreturn]] void raise(const char *message, std::initializer_list<FormatArgument> arguments)
{
    throw ZNException::internalInconsistency(formatString(localizedString(message, "Exceptions"), arguments));
}

// Reads errno, so it has to run before another library call can overwrite it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool isOpusHead(const ogg_packet &packet)
{
    // The length is tested before the comparison, which would otherwise read past a short packet.
    return packet.b_o_s && packet.bytes >= long(OpusHeader::kMagic.size()) &&
           std::equal(OpusHeader::kMagic.begin(), OpusHeader::kMagic.end(), packet.packet);
}

std::span<const uint8_t> bytesOf(const ogg_packet &packet)
{
    // A negative length becomes zero, as the cast to size_t would turn it into a huge one.
    return {packet.packet, size_t(std::max(0L, packet.bytes))};
}

// The output rate for the input rate a header records.
int32_t outputRateFor(uint32_t inputSampleRate)
{
    // 44100 stays 44100, while 0 and 96000 both give 48000.
    if (inputSampleRate < uint32_t(kLowestOutputRate) || inputSampleRate > uint32_t(kOpusRate))
        return kOpusRate;
    return int32_t(inputSampleRate);
}

} // namespace

OggOpusDecoder::OggOpusDecoder(QString path) : ZNDecoder(std::move(path)) {}

OggOpusDecoder::~OggOpusDecoder() = default;

OggOpusDecoder::SyncState OggOpusDecoder::newSyncState()
{
    SyncState state(new ogg_sync_state{});
    ogg_sync_init(state.get());
    return state;
}

OggOpusDecoder::StreamState OggOpusDecoder::newStreamState(int serialno)
{
    StreamState state(new ogg_stream_state{});
    if (ogg_stream_init(state.get(), serialno) != 0)
        throw ZNException::allocationFailure(ENOMEM);
    return state;
}

// Feeds pages to libogg until processHeader() has created _st, the condition of both loops.
// Failures raise an exception; false is returned only when setDecodeFormat() refuses the format.
bool OggOpusDecoder::open()
{
    _fin.reset(std::fopen(QFile::encodeName(inFilePath()).constData(), "rb"));
    if (!_fin)
        raise("Unable to open the input file (%s).", {systemError()});
    _oy = newSyncState();

    // The file is read in small pieces until the identification header has
    // been seen; a header of many channels needs more than the first piece.
    size_t searched = 0;
    ogg_page page;
    while (!_st) {
        const int result = ogg_sync_pageout(_oy.get(), &page);
        // Zero means that libogg needs more bytes. A negative result means it skipped bytes to
        // find a page start, so the next attempt can go ahead without reading.
        if (result == 0) {
            if (searched >= kHeaderSearchLimit || !readMore())
                break;
            searched += kReadSize;
            continue;
        }
        if (result < 0)
            continue;

        const int serialno = ogg_page_serialno(&page);
        // One stream state serves all the serial numbers met during the search. A reset drops what
        // was buffered for the previous stream, and pagein would refuse the page without it.
        if (!_os) {
            _os = newStreamState(serialno);
        } else if (serialno != _os->serialno) {
            ogg_stream_reset_serialno(_os.get(), serialno);
        }
        if (ogg_stream_pagein(_os.get(), &page) != 0)
            raise("Error reading Ogg page.");
        _pageGranule = ogg_page_granulepos(&page);

        ogg_packet packet;
        while (!_st && ogg_stream_packetout(_os.get(), &packet) == 1) {
            // The first identification header fixes the serial number for the decoder's lifetime;
            // scanTotalSamples() relies on it to pick out pages.
            if (!_opusSerialno && isOpusHead(packet)) {
                _opusSerialno = serialno;
                _linkOut = 0;
                _packetCount = 0;
            }
            // Packets of another stream are left in the state, and the search goes on with the
            // next page.
            if (!_opusSerialno || serialno != *_opusSerialno)
                break;
            if (_packetCount == 0)
                processHeader(packet);
        }
    }
    if (!_st)
        raise("Input does not appear to be an Ogg Opus bitstream.");

    // Rate and channels are known only after processHeader(), which also sets the pre-skip that
    // the scan below subtracts.
    if (!setDecodeFormat(double(_rate), _channels, 16))
        return false;
    setChannelLayout(vorbisChannelLayout(_channels));
    // The scan uses a file handle of its own, so _fin and _oy keep their place for decoding.
    scanTotalSamples();
    return true;
}

void OggOpusDecoder::processHeader(const ogg_packet &packet)
{
    OpusHeader::ParseError error = OpusHeader::ParseError::None;
    const std::optional<OpusHeader> parsed = OpusHeader::parse(bytesOf(packet), &error);
    if (!parsed) {
        qWarning("Cannot parse header: %s", OpusHeader::describe(error));
        raise("Opus Proces Header Failed.");
    }
    const OpusHeader &header = *parsed;
    _channels = header.channels;
    if (_rate == 0)
        _rate = outputRateFor(header.inputSampleRate);
    // writeFrames() counts this down to zero. _granOffset below takes the same value and keeps it,
    // because granule positions need the full pre-skip to the end.
    _preskip = header.preskip;

    int status = OPUS_OK;
    _st.reset(opus_multistream_decoder_create(kOpusRate, header.channels, header.nbStreams, header.nbCoupled,
                                              header.streamMap.data(), &status));
    if (status != OPUS_OK) {
        _st.reset();
        qWarning("Cannot create encoder: %s", opus_strerror(status));
        raise("Opus Proces Header Failed.");
    }
    if (!_st) {
        qWarning("Decoder initialization failed: %s", opus_strerror(status));
        raise("Opus Proces Header Failed.");
    }

    if (header.gain != 0) {
        // The gain is in 1/256 dB. If the library does not know the request, fillPCMBuffer()
        // multiplies the samples instead: a gain of -1536 is -6 dB, a factor of 10^(-0.3), about
        // 0.501.
        status = opus_multistream_decoder_ctl(_st.get(), OPUS_SET_GAIN(header.gain));
        if (status == OPUS_UNIMPLEMENTED) {
            _applyManualGain = true;
            // Q7.8 dB: 10^(gain / 256 / 20).
            _manualGain = float(std::pow(10.0, double(header.gain) / 5120.0));
        } else if (status != OPUS_OK) {
            qWarning("Error setting gain: %s", opus_strerror(status));
            raise("Opus Proces Header Failed.");
        }
    }

    _granOffset = header.preskip;
    _shapemem.emplace(_channels, _rate);
    _output.assign(size_t(kMaximumFrameSize) * _channels, 0.0f);
    // Without a resampler a whole packet of up to 5760 frames is quantised at once; with one, at
    // most 1024 frames per pass.
    _pcm.assign(size_t(std::max<int64_t>(kMaximumFrameSize, kResamplerPassFrames)) * _channels, 0);
    // The ring is only enlarged here: stereo needs 2 × 23040 = 46080 bytes.
    if (pcmBuffer().size() < _channels * kRingBytesPerChannel)
        pcmBuffer().resize(_channels * kRingBytesPerChannel);

    // At 48 kHz _resampler stays null, which writeFrames() and drainResampler() take as the sign
    // to pass frames straight through.
    if (_rate != kOpusRate) {
        int resamplerError = RESAMPLER_ERR_SUCCESS;
        _resampler.reset(speex_resampler_init(_channels, spx_uint32_t(kOpusRate), spx_uint32_t(_rate),
                                              kResamplerQuality, &resamplerError));
        if (resamplerError != RESAMPLER_ERR_SUCCESS || !_resampler)
            raise("Opus speex resampler error: %s.", {speex_resampler_strerror(resamplerError)});
        // Leaves out the filter's leading delay, so the output starts with the first real sample.
        // The matching tail stays inside until drainResampler() pushes it out.
        speex_resampler_skip_zeros(_resampler.get());
        _resampled.assign(size_t(kResamplerPassFrames) * _channels, 0.0f);
    }
    // The count is now 1, which makes fillPCMBuffer() take the next packet as the comment header.
    incrementPacketCount();
}

void OggOpusDecoder::scanTotalSamples()
{
    // The last page of the Opus stream is looked for from the end of the file
    // backwards, one step at a time; a page counts for the step its first byte
    // lies in, and steps overlap by the largest page so that none is missed.
    QFile file(inFilePath());
    // Failures here are not raised: the total stays -1 and decoding can still go on.
    if (!file.open(QIODevice::ReadOnly))
        return;
    SyncState sync = newSyncState();

    const qint64 size = file.size();
    ogg_int64_t lastGranule = kNoGranule;
    // With a file of 200000 bytes the first step covers 134464 to 200000. The second owns 68928 to
    // 134464 but reads on to 199771, so that a page starting just before 134464 is complete.
    for (qint64 ownEnd = size; ownEnd > 0 && lastGranule == kNoGranule;) {
        const qint64 begin = std::max<qint64>(0, ownEnd - kScanStep);
        const qint64 end = std::min(size, ownEnd + kMaximumPageSize);
        // Bytes left from the previous step do not join on to this one and have to go.
        ogg_sync_reset(sync.get());
        char *buffer = ogg_sync_buffer(sync.get(), long(end - begin));
        if (!buffer || !file.seek(begin))
            return;
        const qint64 got = file.read(buffer, end - begin);
        if (got <= 0 || ogg_sync_wrote(sync.get(), long(got)) != 0)
            return;

        ogg_page page;
        qint64 offset = begin;
        // A positive step is the size of a page that starts at `offset`, a negative one the count
        // of bytes skipped, and zero means the buffer is used up. Both branches move `offset`
        // forward, which keeps it the file position of the next byte.
        for (long step; (step = ogg_sync_pageseek(sync.get(), &page)) != 0;) {
            if (step > 0) {
                // Pages run in file order, so a later match replaces an earlier one and the last
                // remains.
                if (offset < ownEnd && ogg_page_serialno(&page) == *_opusSerialno &&
                    ogg_page_granulepos(&page) != kNoGranule)
                    lastGranule = ogg_page_granulepos(&page);
                offset += step;
            } else {
                offset -= step;
            }
        }
        ownEnd = begin;
    }
    // A last position inside the pre-skip yields -1 below, which is stored as a length of 0
    // frames.
    if (lastGranule > 0)
        _totalSamples = std::max<int64_t>(0, framesBeforeGranule(lastGranule));
}

int64_t OggOpusDecoder::framesBeforeGranule(int64_t granule) const
{
    if (granule < _granOffset)
        return -1;
    // At 44100 Hz with a pre-skip of 312, position 50312 leaves 50000 samples: 1 × 44100 for the
    // whole second plus 2000 × 44100 / 48000 = 1837, together 45937.
    const int64_t samples = granule - _granOffset;
    // Split so that no product leaves 64 bits, with the rounding of one division.
    return samples / kOpusRate * _rate + samples % kOpusRate * _rate / kOpusRate;
}

bool OggOpusDecoder::readMore()
{
    char *buffer = ogg_sync_buffer(_oy.get(), long(kReadSize));
    if (!buffer)
        throw ZNException::allocationFailure(ENOMEM);
    const size_t got = std::fread(buffer, 1, kReadSize, _fin.get());
    // A short read is an error only if the stream says so; otherwise it is the end of the file,
    // and the last partial piece still returns true.
    if (got < kReadSize && std::ferror(_fin.get()))
        raise("Unable to read from the input file (%s).", {systemError()});
    if (ogg_sync_wrote(_oy.get(), long(got)) != 0)
        raise("Ogg decoding error (ogg_sync_wrote).");
    return got > 0;
}

bool OggOpusDecoder::readPage()
{
    ogg_page page;
    for (;;) {
        const int result = ogg_sync_pageout(_oy.get(), &page);
        if (result == 1)
            break;
        // After skipped bytes (a negative result) the loop asks again without reading.
        if (result == 0 && !readMore())
            return false;
    }
    // An unfinished packet grows with every page of it; a packet that would
    // not fit any Opus stream is refused before it takes all memory.
    if (_os->body_fill - _os->body_returned > kMaximumPendingPacketBytes)
        raise("Error reading Ogg page.");
    if (ogg_stream_pagein(_os.get(), &page) != 0)
        raise("Error reading Ogg page.");
    // framesAllowed() takes its limit from this, so it has to be current before the page's packets
    // are decoded.
    _pageGranule = ogg_page_granulepos(&page);
    return true;
}

void OggOpusDecoder::fillPCMBuffer()
{
    if (isEndOfFile())
        return;
    RingBuffer &ring = pcmBuffer();
    const uint32_t reserve = _channels * kRingBytesPerChannel;
    // Grows the ring by just the shortfall: with 40000 bytes free of 46080, by 6080.
    if (ring.freeSpaceAvailable() < reserve)
        ring.resize(ring.size() + (reserve - ring.freeSpaceAvailable()));

    // One packet per call; packets that yield no frames (pre-skip, end
    // trimming) are followed by the next, so that every call delivers audio
    // or ends the stream.
    for (;;) {
        ogg_packet packet;
        const int result = ogg_stream_packetout(_os.get(), &packet);
        if (result < 0) {
            // A page is missing: the stream ends here.
            incrementPacketCount();
            endStream();
            return;
        }
        if (result == 0) {
            // No packet is left and the stream's last page has been submitted. Pages after it,
            // such as those of a chained stream, are not read.
            if (ogg_stream_eos(_os.get())) {
                endStream();
                return;
            }
            if (!readPage()) {
                // The file ends before the stream's last page: it was cut.
                endStream();
                // endStream() comes first so that the frames still held in the resampler are in
                // the ring and count in the message.
                throw ZNException(ZNException::IllegalInput,
                                  formatString(localizedString("The Ogg Opus Stream Of File %@ Ends Before Its Last "
                                                               "Page After %lld Frames.",
                                                               "Exceptions"),
                                               {inFilePath(), currentFrame() + int64_t(ring.bytesAvailable() /
                                                                                       _decodeFormat.mBytesPerFrame)}));
            }
            continue;
        }
        if (isOpusHead(packet) || _packetCount == 1) {
            // The comment header, or a repeated identification header: no audio.
            incrementPacketCount();
            continue;
        }

        const bool last = packet.e_o_s != 0;
        // Set before decoding, so the stream counts as ended even if the packet raises an error.
        if (last)
            setEndOfFile();
        const int frames =
            opus_multistream_decode_float(_st.get(), packet.packet, opus_int32(std::min<long>(packet.bytes, INT32_MAX)),
                                          _output.data(), kMaximumFrameSize, 0);
        if (frames < 0)
            raise("Opus Decoding error: %s", {opus_strerror(frames)});
        const std::span<float> decoded(_output.data(), size_t(frames) * _channels);
        if (_applyManualGain)
            for (float &sample : decoded)
                sample *= _manualGain;

        // The limit trims the end. At 48 kHz with a pre-skip of 312, a page position of 10000
        // allows 9688 frames; if 9000 are out, only 688 of a 960-frame packet are written.
        const int64_t written = writeFrames(decoded, &_preskip, std::max<int64_t>(0, framesAllowed()));
        _linkOut += written;
        incrementPacketCount();
        if (last) {
            // The resampler's held frames belong to the promised length, so they are drained
            // before the comparison. A position inside the pre-skip promises -1 and cannot fail.
            drainResampler();
            const int64_t promised = framesBeforeGranule(_pageGranule);
            if (_linkOut < promised)
                raise("The Opus Stream Ends After %lld Of %lld Frames.", {_linkOut, promised});
            return;
        }
        // A packet swallowed whole by the pre-skip leads on to the next one.
        if (written > 0)
            return;
    }
}

void OggOpusDecoder::endStream()
{
    setEndOfFile();
    drainResampler();
}

void OggOpusDecoder::drainResampler()
{
    if (!_resampler)
        return;
    const std::vector<float> silence(size_t(kDrainFrames) * _channels, 0.0f);
    // The latency counts input frames, and that much silence moves the last real samples out. A
    // latency of 250 takes blocks of 100, 100 and 50. Each round updates _linkOut, so the limit
    // shrinks with it and the silence cannot lengthen the stream.
    for (int32_t latency = speex_resampler_get_input_latency(_resampler.get()); latency > 0;) {
        const int32_t frames = std::min(latency, kDrainFrames);
        _linkOut += writeFrames({silence.data(), size_t(frames) * _channels}, nullptr, framesAllowed());
        latency -= frames;
    }
}

int64_t OggOpusDecoder::writeFrames(std::span<const float> input, int32_t *preskip, int64_t limit)
{
    RingBuffer &ring = pcmBuffer();
    limit = std::max<int64_t>(limit, 0);
    const float *in = input.data();
    size_t remaining = input.size() / _channels;
    int64_t written = 0;
    // The body runs once even with a limit of 0, so the pre-skip is still counted down.
    do {
        size_t skip = 0;
        if (preskip) {
            // Dropped ahead of the resampler, since the pre-skip counts 48 kHz samples. With 312
            // to drop, a 960-frame packet keeps 648; with 3840, four such packets vanish entirely.
            skip = std::min(size_t(*preskip), remaining);
            *preskip -= int32_t(skip);
        }
        const float *out = nullptr;
        size_t outFrames = 0;
        if (_resampler) {
            spx_uint32_t inLength = spx_uint32_t(remaining - skip);
            // Both lengths go in as room and come back as frames consumed and produced. 5760
            // frames brought to 44.1 kHz make about 5292, so the loop needs several passes of up
            // to 1024.
            spx_uint32_t outLength = spx_uint32_t(std::min(kResamplerPassFrames, limit));
            speex_resampler_process_interleaved_float(_resampler.get(), in + skip * _channels, &inLength,
                                                      _resampled.data(), &outLength);
            out = _resampled.data();
            outFrames = outLength;
            in += (inLength + skip) * _channels;
            remaining -= inLength + skip;
            // A pass that neither takes nor gives frames would repeat forever.
            if (inLength == 0 && outLength == 0 && skip == 0)
                break;
        } else {
            out = in + skip * _channels;
            outFrames = remaining - skip;
            remaining = 0;
        }
        // The whole pass is quantised, and the limit is applied afterwards when the frames are
        // copied.
        quantize({out, outFrames * _channels}, {_pcm.data(), outFrames * _channels});
        if (limit < 1)
            break;

        const size_t frames = size_t(std::min<int64_t>(limit, int64_t(outFrames)));
        if (frames > 0) {
            const uint32_t bytes = uint32_t(frames * _channels * sizeof(int16_t));
            // The drain adds to what the last packet wrote, so space is tested again for each
            // write.
            if (ring.freeSpaceAvailable() < bytes)
                ring.resize(ring.size() + bytes);
            ring.putData(_pcm.data(), bytes);
            written += int64_t(frames);
            limit -= int64_t(frames);
        }
    } while (remaining > 0 && limit > 0);
    return written;
}

void OggOpusDecoder::quantize(std::span<const float> input, std::span<int16_t> output)
{
    // _shapemem exists only once processHeader() has run; it is set up for that channel count and
    // output rate.
    _shapemem->quantize(input, output);
}
