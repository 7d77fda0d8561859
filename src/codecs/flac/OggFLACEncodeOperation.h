// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "codecs/flac/FLACEncodeOperation.h"

// FLAC in Ogg: no seek table, the encode time as the Ogg serial number, and
// the cover written into the Xiph comment instead of a picture block.
class OggFLACEncodeOperation : public FLACEncodeOperation {
    Q_OBJECT
public:
    using FLACEncodeOperation::FLACEncodeOperation;

protected:
    void writeTags(const QByteArray &fileName, const AudioMetadata &record) override;
    QString operationName() const override { return "Ogg FLAC"; }
    QString abortingOperationName() const override { return "OGG FLAC"; }
    void setUpMetadataBlocks(double sampleRate) override;
    void initialiseEncoder(const QString &path) override;
    const char *processFailedText() const override { return "FLAC__stream_encoder_process failed: %s"; }
    const char *channelArrayFailedText() const override { return "Unable to allocate memory."; }
    const char *unsupportedWidthText() const override { return "FLAC does not suport %u bit input files."; }
};
