// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileReader.h"
#include "platform/Handle.h"

#include <sndfile.h>

#include <vector>

// The PCM containers of the audio file service through libsndfile: AIFF,
// AIFF-C, WAVE (with RF64 and Wave64), CAF, NeXT/Sun and Sound Designer II,
// holding linear PCM, floating point, µ-law, A-law, IMA and Microsoft ADPCM or
// Apple Lossless. Integer audio is read as 32-bit samples, exact at every
// width; floating-point audio as doubles, rounded to the client width.
using SndfilePtr = Handle<SNDFILE, sf_close>;

class SndfileAudioFileReader : public AudioFileReader {
public:
    // Opens a file libsndfile reads and whose container and encoding are
    // among those above; otherwise nullptr with the reason in `status`
    // ("typ?" for a file libsndfile does not know, "fmt?" for an encoding
    // outside the set). Takes the walker only when it succeeds.
    static std::unique_ptr<AudioFileReader> open(const QString &path, std::unique_ptr<AudioChunkWalker> &walker,
                                                 OSStatus &status, QString &reason);
    ~SndfileAudioFileReader() override;

    OSStatus lengthFrames(int64_t &frames) const override;
    // A NeXT/Sun file declares its data size in its header.
    int64_t declaredFrames() const override;
    bool holdsAudioData() const override;

protected:
    OSStatus readFrames(uint8_t *out, uint32_t frames, uint32_t bits, uint32_t &framesRead) override;

private:
    OSStatus failRead();
    SndfileAudioFileReader(const QString &path, std::unique_ptr<AudioChunkWalker> walker, SndfilePtr file,
                           const SF_INFO &info);
    void describe();

    SndfilePtr _file;
    SF_INFO _info;
    bool _isFloat;
    // The client width at which the file's own bytes are the client format;
    // 0 when they never are.
    uint32_t _rawBits = 0;
    std::vector<int32_t> _integers;
    std::vector<double> _doubles;
    std::vector<float> _floats;
};
