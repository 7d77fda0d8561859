// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileReader.h"
#include "conversion/ZNDecoder.h"

#include <memory>

// The default decoder: everything the audio file service opens
// (AIFF, AIFF-C, WAVE, CAF, NeXT/Sun, Sound Designer II, MP3, AAC and Apple
// Lossless in MPEG-4, 3GP, AMR, ...). The service converts to the decoder's
// output format as it reads, at the source's own width: PCM and Apple Lossless
// keep their depth exactly, compressed formats without a depth come out at
// 16 bits. Reads go straight into the ring buffer's free space.
class AudioFileDecoder : public ZNDecoder {
public:
    explicit AudioFileDecoder(QString path);
    ~AudioFileDecoder() override;

    const char *decoderName() const override { return "AudioFileDecoder"; }
    int64_t totalFrames() const override;
    // More than totalFrames() when the container declares more audio than
    // the file holds; unknown when the file holds audio bytes but its
    // reader finds no frame in them.
    int64_t declaredFrames() const override;
    void fillPCMBuffer() override;

    // The file's own data format as the service reports it.
    AudioStreamBasicDescription sourceFormat() const { return _sourceFormat; }

protected:
    friend class ZNDecoder;
    bool open() override;

private:
    AudioStreamBasicDescription _sourceFormat{};
    QString errorDescription(OSStatus status) const;

    std::unique_ptr<AudioFileReader> _audioFile;
};
