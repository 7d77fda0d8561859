// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "codecs/flac/FLACDecoder.h"

// Reads FLAC streams in Ogg. libFLAC decodes both framings with the same
// callbacks, so this class differs from FLACDecoder only in the
// initialisation call and its name.
class OggFLACDecoder : public FLACDecoder {
public:
    const char *decoderName() const override { return "OggFLACDecoder"; }

protected:
    friend class ZNDecoder;
    explicit OggFLACDecoder(QString path) : FLACDecoder(std::move(path)) {}

    FLAC__StreamDecoderInitStatus initialiseDecoder(const QByteArray &fileName) override;
};
