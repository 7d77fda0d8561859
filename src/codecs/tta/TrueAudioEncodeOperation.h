// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "codecs/tta/TrueAudioFileWriter.h"
#include "conversion/EncodeOperation.h"

#include <memory>
#include <optional>

// Writes True Audio files through FFmpeg's TTA encoder and a container
// writer of our own (TrueAudioFileWriter). The source keeps its channel count
// and order: True Audio has no channel layout, so nothing is mixed; rate and
// width change through the conversion stage. Tags are ID3: a new file gets an
// ID3v1 tag, and an ID3v2 tag is kept up to date only where the file already
// has one, so that an update in place changes what the file holds and no more.
class TrueAudioEncodeOperation : public EncodeOperation {
    Q_OBJECT
public:
    using EncodeOperation::EncodeOperation;
    ~TrueAudioEncodeOperation() override;

protected:
    QString operationName() const override { return "TTA"; }
    QString abortingOperationName() const override { return "True Audio"; }
    void encode(ZNDecoder &decoder) override;
    void releaseCodec() override;
    void writeTags(const QByteArray &fileName, const AudioMetadata &record) override;

private:
    std::optional<QString> encodedByText() const;

    std::unique_ptr<TrueAudioFileWriter> _writer;
};
