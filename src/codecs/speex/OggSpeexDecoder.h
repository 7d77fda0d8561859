// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/ZNDecoder.h"

#include "platform/Handle.h"
#include <algorithm>

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_stereo.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// Reads Speex in Ogg as 16-bit PCM at the header's rate, one or two channels.
// The Ogg pages are taken apart here with libogg rather than by a file
// reader, because the Speex library only decodes packets; every fill decodes
// as many whole packets as the ring buffer has room for. Stereo files carry
// their balance in band, so the library's stereo handler is registered to
// keep the stereo state current before each frame is expanded to two
// channels. Nothing is trimmed: the decoder's
// lookahead and the padding of the last packet are delivered as decoded. A
// file that ends before its end-of-stream page, or loses a page on the way,
// fails with "Ogg loss of streaming." rather than ending early.
class OggSpeexDecoder : public ZNDecoder {
public:
    ~OggSpeexDecoder() override;

    const char *decoderName() const override { return "OggSpeexDecoder"; }
    // Last granule position less the first, from the file's page headers.
    int64_t totalFrames() const override { return _totalSamples; }
    // A stream ends only at its end-of-stream flag (a cut file raises "Ogg
    // loss of streaming."), so one of headers alone is a complete, empty one.
    int64_t declaredFrames() const override { return std::max<int64_t>(0, _totalSamples); }
    void fillPCMBuffer() override;

    int32_t nframes() const { return _nframes; }
    void setNframes(int32_t nframes);
    int64_t extra_headers() const { return _extraHeaders; }
    // A negative count is taken as 0: it would make the comment packet audio.
    void setExtra_headers(int64_t extraHeaders) { _extraHeaders = extraHeaders < 0 ? 0 : extraHeaders; }
    int64_t packetCount() const { return _packetCount; }
    void setPacketCount(int64_t packetCount) { _packetCount = packetCount; }
    void incrementPacketCount() { ++_packetCount; }

    // Frames per packet accepted from a header: speexenc writes 1 to 10; the
    // bound keeps one packet's PCM small.
    static constexpr int32_t kMaximumFramesPerPacket = 64;

protected:
    friend class ZNDecoder;
    explicit OggSpeexDecoder(QString path);

    bool open() override;

private:
    struct SyncStateDeleter {
        void operator()(ogg_sync_state *state) const;
    };
    struct StreamStateDeleter {
        void operator()(ogg_stream_state *state) const;
    };
    struct DecoderStateDeleter {
        void operator()(void *state) const;
    };
    struct StereoStateDeleter {
        void operator()(SpeexStereoState *state) const;
    };
    struct BitsDeleter {
        void operator()(SpeexBits *bits) const;
    };

    int64_t lengthFromPageHeaders() const;
    // Parses the header packet and sets up the decoder; false (logged) when
    // the format cannot be published.
    bool readHeader();
    // Reads the next page of the stream into the stream state; false when
    // the file has ended first.
    bool readPage();
    // Reads up to 200 bytes into the sync state; the count read.
    size_t readIntoSyncState();
    // Decodes one audio packet into the ring buffer; the frames written.
    uint32_t decodePacket(const ogg_packet &packet);

    FileHandle _fin;
    std::unique_ptr<ogg_sync_state, SyncStateDeleter> _oy;
    std::unique_ptr<ogg_stream_state, StreamStateDeleter> _os;
    std::unique_ptr<SpeexBits, BitsDeleter> _bits;
    std::unique_ptr<void, DecoderStateDeleter> _st;
    std::unique_ptr<SpeexStereoState, StereoStateDeleter> _stereo;
    // One decoded frame, room for two channels.
    std::vector<spx_int16_t> _frame;

    int32_t _frameSize = 0;
    int32_t _nframes = 1;
    int64_t _extraHeaders = 0;
    // 1 while the comment packet is expected.
    int64_t _packetCount = 1;
    int64_t _speexSerialno = -1;
    int64_t _totalSamples = -1;
    int64_t _framesDecoded = 0;
};
