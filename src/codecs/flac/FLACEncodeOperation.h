// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncodeOperation.h"
#include "platform/Handle.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <memory>
#include <optional>
#include <vector>

// Writes native FLAC with libFLAC's stream encoder: seek points every ten
// seconds laid out in advance from the expected length (at most
// kMaximumSeekPoints of them, spaced wider for a longer stream, so that a
// source declaring an absurd length costs no memory), an 8192-byte padding
// block, tags in the Xiph comment and the cover as a picture block. The Ogg
// FLAC operation shares everything but the container and its tags.
class FLACEncodeOperation : public EncodeOperation {
    Q_OBJECT
public:
    using EncodeOperation::EncodeOperation;
    ~FLACEncodeOperation() override;

    static constexpr double kMaximumSeekPoints = 32768;

    // The FLAC layout table's tag for a channel count (Unknown past six).
    static uint32_t flacLayoutTagForChannels(uint32_t channels);

protected:
    void writeTags(const QByteArray &fileName, const AudioMetadata &record) override;
    QString operationName() const override { return "FLAC"; }
    void encode(ZNDecoder &decoder) override;
    void releaseCodec() override;

    // The container-specific part of the configuration and initialisation.
    virtual void setUpMetadataBlocks(double sampleRate);
    virtual void initialiseEncoder(const QString &path);
    // Texts that differ between the two containers.
    virtual const char *processFailedText() const { return "FLAC__stream_encoder_process Failed: %s"; }
    virtual const char *channelArrayFailedText() const { return "Unable To Allocate FLAC Buffer."; }
    virtual const char *unsupportedWidthText() const { return "FLAC Does Not Support %u Bit Files."; }
    // Raises the configuration failure `text` with the encoder's state.
    [[noreturn]] void raiseWithState(const char *text) const;
    void encodeChunk(const AudioBufferList &chunk, uint32_t frameCount);

    // The encoded-by text for the tags.
    std::optional<QString> encodedByText() const;

    // The buffer of the output stream libFLAC writes: large, so that the
    // file gets a few big writes. Declared before the encoder, which closes
    // the stream and so must go first.
    std::unique_ptr<char[]> _writeBuffer;
    Handle<FLAC__StreamEncoder, FLAC__stream_encoder_delete> flac;
    uint32_t sourceBitsPerChannel = 0;
    double sourceSampleRate = 0;
    Handle<FLAC__StreamMetadata, FLAC__metadata_object_delete> _seekTable;
    Handle<FLAC__StreamMetadata, FLAC__metadata_object_delete> _padding;
    std::vector<FLAC__int32> _channelSamples;
    std::vector<FLAC__int32 *> _channelPointers;
};
