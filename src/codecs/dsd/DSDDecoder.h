// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "codecs/dsd/DSDFilter.h"
#include "codecs/dsd/ZVTDSDFile.h"
#include "conversion/ZNDecoder.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class AudioConverter;

// DSD in DSF and DSDIFF files, delivered as 24-bit PCM at the DSD rate
// divided by the decimation (8, 16 or 32, from "dsd_decimation"). A fill reads
// whole container blocks, runs every channel's table-driven decimating filter
// into interleaved floats, applies the "dsd_gain" (0 to 6 dB) with clipping to
// full scale and converts to 24-bit integers with the PCM converter. A fill
// delivers at most one block's worth of frames; frames of a block that do not
// fit are kept as a residue for the next fill. A file that stops before the
// frames its header declares raises rather than ending early.
class DSDDecoder : public ZNDecoder {
public:
    explicit DSDDecoder(QString path);
    ~DSDDecoder() override;

    const char *decoderName() const override { return "DSDDecoder"; }
    int64_t totalFrames() const override;
    void fillPCMBuffer() override;

    uint32_t decimation() const { return _decimation; }
    float gain() const { return _gain; }

protected:
    friend class ZNDecoder;
    bool open() override;

private:
    // The PCM converter's header is kept out of this one: it clashes with the
    // audio-file service's status codes, which decoder tables include too.
    struct ConverterDisposer {
        void operator()(AudioConverter *converter) const noexcept;
    };

    // Applies the gain to `count` frames at the start of `frames` and writes
    // them to the ring buffer as 24-bit PCM; returns the converter's status.
    int32_t convertSamplesInBuffer(std::span<float> frames, uint32_t count, RingBuffer &ringBuffer);
    void convertSamples(std::span<float> frames, uint32_t count);
    // Converts `count` frames of the residue and moves the rest to its front.
    void convertResidue(uint32_t count);
    // Reads the next block and filters it into dsd2pcmBuffer; returns its frames.
    uint32_t decodeNextBlock();
    void freeDSDProc();

    std::unique_ptr<ZVTDSDFile> _file;
    uint32_t _decimation = 0;
    float _gain = 1.0f;
    int64_t _residueSampleCount = 0;
    int64_t _currentBlock = 0;
    int64_t _framesConverted = 0;
    std::vector<uint8_t> _dsdBuffer;
    std::vector<float> _dsd2pcmBuffer;
    std::vector<float> _residueBuffer;
    std::vector<std::unique_ptr<DSDFilter>> _dsdProc;
    std::unique_ptr<AudioConverter, ConverterDisposer> _audioConverter;
};
