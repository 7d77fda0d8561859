// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileReader.h"

#include <memory>
#include <optional>

class FFmpegAudioStream;

// The compressed formats of the audio file service through FFmpeg: MPEG
// audio layers 1 to 3, AAC and Apple Lossless in MPEG-4 (M4A, 3GP, 3GPP-2) and
// ADTS, AMR, AC-3, and the codecs FFmpeg reads in WAVE, AIFF-C and CAF that
// libsndfile does not. Only these containers and codecs are taken, so that the
// service opens its own set and leaves everything else to the FFmpeg decoder
// with its own messages. Samples are
// delivered as FFmpeg's decoder gives them, including its handling of encoder
// delay and padding; lossless integer audio is delivered exactly.
class FFmpegAudioFileReader : public AudioFileReader {
public:
    // Opens the file; nullptr with "typ?" for a file FFmpeg does not read or a
    // container outside the set, "fmt?" for a codec outside it.
    static std::unique_ptr<AudioFileReader> open(const QString &path, std::unique_ptr<AudioChunkWalker> &walker,
                                                 OSStatus &status, QString &reason);
    ~FFmpegAudioFileReader() override;

    // Counts the frames the decoder will deliver from the packet durations and
    // the trimming FFmpeg attaches to them, without decoding; done once.
    OSStatus lengthFrames(int64_t &frames) const override;
    // Also the stream's duration (an MPEG-4 sample table's, for example)
    // less a margin for the codec's priming and the container's rounding.
    int64_t declaredFrames() const override;
    bool holdsAudioData() const override { return true; }

protected:
    OSStatus readFrames(uint8_t *out, uint32_t frames, uint32_t bits, uint32_t &framesRead) override;

private:
    FFmpegAudioFileReader(const QString &path, std::unique_ptr<AudioChunkWalker> walker,
                          std::unique_ptr<FFmpegAudioStream> stream);
    void describe();

    std::unique_ptr<FFmpegAudioStream> _stream;
    mutable std::optional<int64_t> _length;
    bool _ended = false;
};
