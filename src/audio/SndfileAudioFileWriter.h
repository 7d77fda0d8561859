// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileWriter.h"
#include "audio/SndfileAudioFileReader.h"
#include "audio/WritableFileType.h"

#include <memory>
#include <vector>

// The PCM containers of the audio file service written through libsndfile:
// WAVE, AIFF, AIFF-C, CAF, NeXT/Sun and Sound Designer II holding linear
// PCM (integer and float), µ-law, A-law and IMA ADPCM, as far as libsndfile
// writes each combination. Which container word libsndfile puts in the file
// follows from the encoding: plain AIFF holds big-endian integers only, so
// AIFF-C is written whenever the byte order is forced, for unsigned 8-bit,
// float and compressed samples. Samples are handed to libsndfile as 32-bit
// integers with the sample in the high bits, which it stores exactly at the
// file's width or normalises to float. More than two channels in WAVE go in
// WAVE_FORMAT_EXTENSIBLE with the speakers of the layout; CAF and AIFF get a
// channel-layout chunk.
class SndfileAudioFileWriter : public AudioFileWriter {
public:
    // Every container and encoding this build's libsndfile writes, in the
    // form of the service's catalogue (not sorted).
    static std::vector<WritableFileType> writableFileTypes();
    // libsndfile's format code for a container and data format; 0 when
    // libsndfile does not write that combination.
    static int sndfileFormat(uint32_t fileType, const AudioStreamBasicDescription &format);

    // Creates the file; nullptr with libsndfile's reason when it cannot.
    static std::unique_ptr<AudioFileWriter> create(const QString &path, const AudioFileWriteOptions &options,
                                                   OSStatus &status, QString &reason);
    ~SndfileAudioFileWriter() override;

protected:
    OSStatus writeFrames(std::span<const uint8_t> pcm, uint32_t frames) override;
    OSStatus finish() override;

private:
    SndfileAudioFileWriter(const QString &path, const AudioFileWriteOptions &options, SndfilePtr file);

    SndfilePtr _file;
    std::vector<int32_t> _samples;
};
