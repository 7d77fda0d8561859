// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "codecs/opus/OpusDither.h"
#include "codecs/opus/OpusHeader.h"
#include "conversion/ZNDecoder.h"

#include <ogg/ogg.h>
#include <opus/opus_multistream.h>
#include <speex/speex_resampler.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Reads Opus in Ogg as 16-bit PCM in Vorbis channel order, at the input rate
// the stream's header records (48 kHz when it records none or one outside
// 8 to 48 kHz). The pages are demultiplexed here with libogg and decoded with
// the libopus multistream decoder at 48 kHz, then resampled by speexdsp and
// quantised with noise-shaped dither. The header's pre-skip is dropped at the
// start and the output stops at the last page's granule position, so the
// length is exact. Each fill decodes one packet, or more while they yield no
// frames (pre-skip), so that every fill delivers audio or ends the stream;
// counters of frames and granule positions are 64-bit. Only the first logical
// stream of a chained file is read; a missing page or a file that ends early
// ends the stream quietly, while a stream whose final granule position
// promises more audio than its packets hold fails.
class OggOpusDecoder : public ZNDecoder {
public:
    ~OggOpusDecoder() override;

    const char *decoderName() const override { return "OggOpusDecoder"; }
    // Frames at the output rate: (last granule position - pre-skip) scaled
    // from 48 kHz; -1 when the file has no usable last page.
    int64_t totalFrames() const override { return _totalSamples; }
    void fillPCMBuffer() override;

protected:
    friend class ZNDecoder;
    explicit OggOpusDecoder(QString path);

    bool open() override;

    // Turns float frames into 16-bit samples. Tests override it to see the
    // PCM before dither.
    virtual void quantize(std::span<const float> input, std::span<int16_t> output);

private:
    template <auto destroy> struct Deleter {
        template <typename T> void operator()(T *handle) const { destroy(handle); }
    };
    struct FileCloser {
        void operator()(FILE *file) const { std::fclose(file); }
    };
    using File = std::unique_ptr<FILE, FileCloser>;
    // libogg's states are plain structures that we allocate; clearing frees what libogg allocated in them.
    template <typename T, auto clear> struct ClearingDeleter {
        void operator()(T *state) const
        {
            clear(state);
            delete state;
        }
    };
    using SyncState = std::unique_ptr<ogg_sync_state, ClearingDeleter<ogg_sync_state, &ogg_sync_clear>>;
    using StreamState = std::unique_ptr<ogg_stream_state, ClearingDeleter<ogg_stream_state, &ogg_stream_clear>>;
    using Decoder = std::unique_ptr<OpusMSDecoder, Deleter<&opus_multistream_decoder_destroy>>;
    using Resampler = std::unique_ptr<SpeexResamplerState, Deleter<&speex_resampler_destroy>>;

    // Reads the next piece of the file into the sync state; false at its end.
    bool readMore();
    // Submits the next page of the file to the stream state; false at the end of the file.
    bool readPage();
    void processHeader(const ogg_packet &packet);
    void incrementPacketCount() { ++_packetCount; }
    // Frames at the output rate up to a 48 kHz granule position, after the
    // pre-skip; 0 or less when the position lies inside the pre-skip.
    int64_t framesBeforeGranule(int64_t granule) const;
    // The end limit for the next write: frames still allowed by the granule
    // position of the latest page.
    int64_t framesAllowed() const { return framesBeforeGranule(_pageGranule) - _linkOut; }
    // Resamples, dithers and appends frames to the ring buffer, dropping
    // `preskip` frames first when given and stopping at `limit` frames.
    // Returns the frames appended.
    int64_t writeFrames(std::span<const float> input, int32_t *preskip, int64_t limit);
    // Pushes the resampler's remaining output through with silence.
    void drainResampler();
    void endStream();
    // Sets the total from the last page of the Opus stream, found from the end of the file.
    void scanTotalSamples();
    static SyncState newSyncState();
    static StreamState newStreamState(int serialno);

    File _fin;
    SyncState _oy;
    StreamState _os;
    Decoder _st;
    Resampler _resampler;
    std::optional<OpusDither> _shapemem;
    std::vector<float> _output;    // one decoded packet, 5760 frames at most
    std::vector<float> _resampled; // one pass of the resampler
    std::vector<int16_t> _pcm;     // one pass of the dither
    uint32_t _channels = 0;
    int32_t _rate = 0;
    float _manualGain = 1.0f; // applied here when the library cannot apply the header's gain
    bool _applyManualGain = false;
    int32_t _preskip = 0;     // 48 kHz samples still to drop at the start
    int32_t _granOffset = 0;  // the header's pre-skip, taken off granule positions
    int64_t _pageGranule = 0; // of the latest page submitted
    int64_t _linkOut = 0;     // frames delivered, at the output rate
    std::optional<int32_t> _opusSerialno;
    int64_t _packetCount = 0; // packets of the Opus stream: 0 the identification header, 1 the comments
    int64_t _totalSamples = -1;
};
