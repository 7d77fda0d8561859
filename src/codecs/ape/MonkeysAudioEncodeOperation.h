// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "codecs/ape/MonkeysAudioCompressor.h"
#include "conversion/EncodeOperation.h"

#include <memory>
#include <optional>
#include <vector>

// Writes Monkey's Audio files with our own compressor, fed chunk by chunk from
// the conversion stage, and tags them with an APEv2 tag through taglib.
//
// The format holds one or two channels, so more are folded down to stereo by
// the channel mixer; the width is checked on the output (after conversion),
// so a 32-bit source converted to 16 bits is accepted. The compressor takes
// PCM as a WAVE file holds it, which for 8 bits means unsigned samples: the
// decoders' signed 8-bit samples are offset by 128 on the way in. A cancelled
// encode never finishes the compressor, which then removes its partial file.
class MonkeysAudioEncodeOperation : public EncodeOperation {
    Q_OBJECT
public:
    using EncodeOperation::EncodeOperation;
    ~MonkeysAudioEncodeOperation() override;

    // The chunk buffer for an output width; 0 for a width the format does not take.
    static size_t chunkBufferSizeForWidth(uint32_t bits);

protected:
    void writeTags(const QByteArray &fileName, const AudioMetadata &record) override;
    QString operationName() const override { return "Monkey's Audio"; }
    void encode(ZNDecoder &decoder) override;
    void releaseCodec() override;

private:
    void encodeChunk(const AudioBufferList &chunk, uint32_t frameCount);
    // Raises `text` (with the compressor's error code) followed by its own words.
    [[noreturn]] void raiseCompressorError(const char *text, MonkeysAudioCompressor::Error error) const;
    std::optional<QString> encodedByText() const;

    std::unique_ptr<MonkeysAudioCompressor> _compressor;
    uint32_t sourceBitsPerChannel = 0;
    double sourceSampleRate = 0;
    uint32_t sourceBytesPerFrame = 0;
    std::vector<uint8_t> _unsignedSamples;
};
