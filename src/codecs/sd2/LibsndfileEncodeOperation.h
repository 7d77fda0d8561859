// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileWriter.h"
#include "conversion/EncodeOperation.h"

#include <memory>

// Writes Sound Designer II files through the audio file service's libsndfile
// writer: big-endian integer PCM of 8, 16 or 24 bits (32 is stored as 24).
// libsndfile keeps the file's description (rate, channels, width) in the
// resource fork, which on Linux it writes as an AppleDouble file "._<name>"
// beside the data; the move to the output folder carries that companion
// along (and attaches it as the resource-fork attribute). Rate and channel
// changes go through the conversion stage, so the header and the samples
// always agree. Sound Designer II has no tags libsndfile writes.
class LibsndfileEncodeOperation : public EncodeOperation {
    Q_OBJECT
public:
    using EncodeOperation::EncodeOperation;
    ~LibsndfileEncodeOperation() override;

    // The stored width for a record's bit depth and the source's width:
    // 8, 16 and 24 as asked, 32 as 24, "same as source" the source's
    // (32 as 24), anything else 16.
    static uint32_t storedBits(uint32_t bitDepth, uint32_t sourceBits);

protected:
    QString operationName() const override { return "Libsndfil"; }
    QString abortingOperationName() const override { return "Libsndfile"; }
    void encode(ZNDecoder &decoder) override;
    void releaseCodec() override;

private:
    std::unique_ptr<AudioFileWriter> _writer;
};
