// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/ZNDecoder.h"

#include <vorbis/vorbisfile.h>

// Reads Vorbis in Ogg through libvorbisfile as 16-bit PCM in Vorbis channel
// order. Chained streams are read one link after the other in the format of
// the first link. A file that does not end with the complete last page of its
// stream was cut: its decode fails once the pages before the cut are read.
class OggVorbisDecoder : public ZNDecoder {
public:
    ~OggVorbisDecoder() override;

    const char *decoderName() const override { return "OggVorbisDecoder"; }
    // The length of all links together.
    int64_t totalFrames() const override { return _totalFrames; }
    void fillPCMBuffer() override;

    // The layout of Vorbis channel order by channel count.

protected:
    friend class ZNDecoder;
    explicit OggVorbisDecoder(QString path) : ZNDecoder(std::move(path)) {}

    bool open() override;

private:
    OggVorbis_File _oggVorbisFile{};
    bool _fileOpen = false;
    bool _endsWithLastPage = false;
    int64_t _totalFrames = -1;
};
