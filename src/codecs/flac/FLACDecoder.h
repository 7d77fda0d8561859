// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/ZNDecoder.h"
#include "platform/Handle.h"

#include <FLAC/stream_decoder.h>

#include <exception>

// Reads native FLAC through libFLAC's stream decoder. The write callback
// interleaves each decoded frame straight from libFLAC's per-channel arrays
// into the ring buffer's storage, so no intermediate buffer exists. A stream
// that declares its length delivers no more than that; the STREAMINFO
// header is checked against the file's size before anything is decoded, and
// a complete decode is checked against STREAMINFO's MD5 (when it has one),
// so damage that libFLAC's recovery hides (silent frames, frames lost or
// invented) fails the decode instead of changing the audio. Errors
// found inside a callback are kept and re-raised after libFLAC has returned,
// since an exception must not unwind through the C library.
class FLACDecoder : public ZNDecoder {
public:
    ~FLACDecoder() override;

    const char *decoderName() const override { return "FLACDecoder"; }
    int64_t totalFrames() const override { return int64_t(_totalSamples); }
    // STREAMINFO's 0 means the length is unknown.
    int64_t declaredFrames() const override { return _totalSamples > 0 ? int64_t(_totalSamples) : -1; }
    void fillPCMBuffer() override;

    void setTotalSamples(uint64_t totalSamples) { _totalSamples = totalSamples; }
    void setMaximumBlockSize(uint32_t blockSize) { _maximumBlockSize = blockSize; }
    void setSampleRate(double sampleRate);
    void setBitsPerChannel(uint32_t bitsPerChannel);
    void setChannelsPerFrame(uint32_t channelsPerFrame);
    void setAudioChannelLayout(AudioChannelLayoutPtr layout) { setChannelLayout(std::move(layout)); }

    // The FLAC layout table: the channel order of FLAC streams by channel
    // count, shared with the FLAC encoders.
    static AudioChannelLayoutPtr channelLayoutForChannelCount(uint32_t channels);

protected:
    friend class ZNDecoder;
    explicit FLACDecoder(QString path) : ZNDecoder(std::move(path)) {}

    bool open() override;
    // Initialises the libFLAC decoder on the file with the callbacks.
    virtual FLAC__StreamDecoderInitStatus initialiseDecoder(const QByteArray &fileName);

    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder *decoder, const FLAC__Frame *frame,
                                                        const FLAC__int32 *const buffer[], void *clientData);
    static void metadataCallback(const FLAC__StreamDecoder *decoder, const FLAC__StreamMetadata *metadata,
                                 void *clientData);
    static void errorCallback(const FLAC__StreamDecoder *decoder, FLAC__StreamDecoderErrorStatus status,
                              void *clientData);

    Handle<FLAC__StreamDecoder, FLAC__stream_decoder_delete> _flac;

private:
    FLAC__StreamDecoderWriteStatus writeFrame(const FLAC__Frame *frame, const FLAC__int32 *const buffer[]);
    void finishStream();
    bool headerFitsFile() const;

    uint64_t _totalSamples = 0;
    uint32_t _maximumBlockSize = 0;
    // Samples per channel delivered so far, to tell a truncated stream from a complete one.
    uint64_t _decodedSamples = 0;
    // The largest decoded frame in bytes: a fill stops when a frame of that size would not fit.
    uint32_t _largestFrameBytes = 0;
    std::exception_ptr _callbackError;
};
