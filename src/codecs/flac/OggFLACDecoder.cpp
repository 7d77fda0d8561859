// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/flac/OggFLACDecoder.h"

// Opens the file through libFLAC's Ogg reader and hands decoding to the callbacks inherited from
// FLACDecoder.
FLAC__StreamDecoderInitStatus OggFLACDecoder::initialiseDecoder(const QByteArray &fileName)
{
    return FLAC__stream_decoder_init_ogg_file(_flac.get(), fileName.constData(), writeCallback, metadataCallback,
                                              errorCallback, this);
}
