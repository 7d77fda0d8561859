// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/ZNDecoder.h"

#include <mpc/mpcdec.h>

#include <vector>

// Musepack (SV7 and SV8) through libmpcdec's demultiplexer. One frame of 1152
// samples is decoded per fill, when the ring buffer has room for it, and its
// floating-point samples are truncated to 16 bits.
class MusepackDecoder : public ZNDecoder {
public:
    explicit MusepackDecoder(QString path);
    ~MusepackDecoder() override;

    const char *decoderName() const override { return "MusepackDecoder"; }
    int64_t totalFrames() const override;
    void fillPCMBuffer() override;

    // One decoded sample as a 16-bit integer: scaled by 32768, truncated
    // toward zero and clipped.
    static int16_t sampleToInt16(float sample);

protected:
    friend class ZNDecoder;
    bool open() override;

private:
    mpc_reader _reader{};
    bool _readerOpen = false;
    mpc_demux *_demux = nullptr;
    mpc_streaminfo _si{};
    std::vector<MPC_SAMPLE_FORMAT> _samples;
};
