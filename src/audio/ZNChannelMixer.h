// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioConverter.h"
#include "audio/AudioTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

// Turns interleaved PCM in one channel layout into PCM in another layout at
// the same rate. Samples go to one float buffer per channel through an audio
// converter, through a matrix mixer of our own (master, input, output and
// crosspoint gains, rendered in slices) and
// back through a second converter, which rounds and clips to the destination
// width. The crosspoints come from a down-/up-mix table by channel label
// (docs/mixer.md): equal label sets give a pure reordering, missing channels
// fold into their neighbours with ITU-R BS.775 coefficients.
class ZNChannelMixer {
public:
    // The most frames one slice renders; longer chunks render in slices.
    static constexpr uint32_t kMaximumFramesPerSlice = 1156;

    // nullptr when the formats are unusable (different rates, a format the
    // converters refuse), a layout has no known labels or a label count other
    // than its format's channel count, or no source channel reaches the
    // destination.
    static std::unique_ptr<ZNChannelMixer> initWithSrcFormat(const AudioStreamBasicDescription &srcFormat,
                                                             const AudioStreamBasicDescription &destFormat,
                                                             const AudioChannelLayout *srcLayout,
                                                             const AudioChannelLayout *destLayout);
    ~ZNChannelMixer();
    ZNChannelMixer(const ZNChannelMixer &) = delete;
    ZNChannelMixer &operator=(const ZNChannelMixer &) = delete;

    // Mixes `frames` frames of the source list into the destination list,
    // whose buffer must hold them; sets its byte size. 0 on success, else the
    // converters' status (kAudioConverterErr_InvalidOutputSize for a
    // destination too small, before anything is touched). 0 frames return 0
    // and touch nothing.
    OSStatus mixFrom(const AudioBufferList *srcBufferList, AudioBufferList *destBufferList, uint32_t frames);

    uint32_t currentFrame() const { return mCurrentFrame; }
    const AudioBufferList *mixInputBufferList() const { return mMixInputBufferList.get(); }
    // Sample time of the next render: frames mixed so far.
    double sampleTime() const { return mTs.mSampleTime; }

private:
    struct RenderTimeStamp {
        double mSampleTime = 0;
    };

    // The gains of a matrix mixer with one input and one output bus, and its
    // render: out[j] = master × output[j] × Σi (input[i] × crosspoint[i][j] × in[i]).
    struct MatrixMixer {
        uint32_t inputs = 0;
        uint32_t outputs = 0;
        float masterGain = 1.0f;
        std::vector<float> inputGains;
        std::vector<float> outputGains;
        std::vector<float> crosspoints; // inputs × outputs, row i = input channel i

        void render(uint32_t frames, const float *const *in, float *const *out) const;
    };

    ZNChannelMixer(uint32_t srcChannels, uint32_t destChannels, uint32_t destBytesPerFrame);

    uint32_t mSrcNChannels;
    uint32_t mDestNChannels;
    RenderTimeStamp mTs;
    AudioChannelLayoutPtr mSrcLayout;
    AudioChannelLayoutPtr mDestLayout;
    MatrixMixer mMatrixMixer;
    AudioConverterPtr mSrcConverter;
    AudioConverterPtr mDestConverter;
    AudioBufferListPtr mMixInputBufferList;
    AudioBufferListPtr mMixOutputBufferList;
    uint32_t mCurrentFrame = 0;
    uint32_t mDestBytesPerFrame; // to check the destination's room before mixing
};
