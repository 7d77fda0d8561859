// SPDX-License-Identifier: GPL-3.0-or-later
// Converts a WAVE file to 16-bit 44.1 kHz (or the rate and width given)
// through AudioConverter, chunk by chunk as an encode operation does: the
// input callback reads one chunk of raw frames, the converter fills one
// block of output frames, the block is written. Used by bench/resample.sh.
//
// Usage: resample_bench IN.wav OUT.wav [RATE [BITS]]

#include "audio/AudioConverter.h"

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Converts by pulling: main asks the converter for a block of output, the converter calls
// readChunk whenever it needs more input, and the delivered frames are written raw. The source
// handle and its buffer travel to the callback in an Input through the user pointer. Both sides
// are described as packed PCM with the same channel count, so only rate and width can change. The
// loop ends with the first call that delivers no frames.
struct Input {
    SNDFILE *file;
    uint32_t bytesPerFrame;
    std::vector<uint8_t> chunk;
};

OSStatus readChunk(AudioConverterRef, uint32_t *ioFrames, AudioBufferList *ioData, AudioStreamPacketDescription **,
                   void *userData)
{
    auto *input = static_cast<Input *>(userData);
    const sf_count_t bytes = sf_read_raw(input->file, input->chunk.data(), sf_count_t(input->chunk.size()));
    // Only whole frames count: 10 bytes at 4 bytes per frame give 2. A count of zero or less gives
    // 0 frames, which together with the status 0 tells the converter that the input has ended.
    const uint32_t frames = bytes > 0 ? uint32_t(bytes) / input->bytesPerFrame : 0;
    // The converter gets a pointer into the chunk, not a copy. The next callback overwrites it, so
    // the data holds only until then.
    ioData->mBuffers[0].mData = input->chunk.data();
    ioData->mBuffers[0].mDataByteSize = frames * input->bytesPerFrame;
    *ioFrames = frames;
    return 0;
}

AudioStreamBasicDescription pcm(double rate, uint32_t channels, uint32_t bits)
{
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kDecoderOutputFormatFlags;
    f.mBitsPerChannel = bits;
    f.mChannelsPerFrame = channels;
    f.mFramesPerPacket = 1;
    // With one frame per packet both sizes are equal: 24-bit stereo gives 24 / 8 * 2 = 6 bytes.
    f.mBytesPerFrame = f.mBytesPerPacket = bits / 8 * channels;
    return f;
}

int bitsOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        // Zero marks an encoding without a case above, such as float; main refuses the file on it.
        return 0;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IN.wav OUT.wav [RATE [BITS]]\n", argv[0]);
        return 2;
    }
    const double outRate = argc > 3 ? std::atof(argv[3]) : 44100;
    const int outBits = argc > 4 ? std::atoi(argv[4]) : 16;

    SF_INFO inInfo{};
    SNDFILE *in = sf_open(argv[1], SFM_READ, &inInfo);
    const int container = inInfo.format & SF_FORMAT_TYPEMASK;
    // Samples are read raw, as the file stores them, and pcm() gives every stream the same format
    // flags. A container with another byte order, such as a usual AIFF, could not be described
    // that way, hence the check for WAVE.
    if (!in || bitsOf(inInfo.format) == 0 || (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX)) {
        std::fprintf(stderr, "cannot read %s as integer PCM WAVE\n", argv[1]);
        return 1;
    }
    const auto channels = uint32_t(inInfo.channels);
    const AudioStreamBasicDescription from = pcm(inInfo.samplerate, channels, uint32_t(bitsOf(inInfo.format)));
    const AudioStreamBasicDescription to = pcm(outRate, channels, uint32_t(outBits));

    SF_INFO outInfo{};
    outInfo.samplerate = int(outRate);
    outInfo.channels = inInfo.channels;
    outInfo.format = SF_FORMAT_WAV | (outBits == 16   ? SF_FORMAT_PCM_16
                                      : outBits == 24 ? SF_FORMAT_PCM_24
                                                      : SF_FORMAT_PCM_32);
    SNDFILE *out = sf_open(argv[2], SFM_WRITE, &outInfo);
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }

    AudioConverterRef ref = nullptr;
    if (OSStatus status = AudioConverterNew(&from, &to, &ref)) {
        std::fprintf(stderr, "AudioConverterNew: %s\n", qPrintable(statusToString(status)));
        return 1;
    }
    AudioConverterPtr converter(ref);
    const uint32_t complexity = kAudioConverterSampleRateConverterComplexity_Mastering;
    const uint32_t quality = kAudioConverterQuality_Max;
    // Both values are 32 bits wide, hence the size 4. They are set before the first fill, so the
    // whole file is converted at one quality.
    AudioConverterSetProperty(ref, kAudioConverterSampleRateConverterComplexity, 4, &complexity);
    AudioConverterSetProperty(ref, kAudioConverterSampleRateConverterQuality, 4, &quality);

    const uint32_t chunkFrames = 8192;
    Input input{in, from.mBytesPerFrame, std::vector<uint8_t>(size_t(chunkFrames) * from.mBytesPerFrame)};
    std::vector<uint8_t> block(size_t(chunkFrames) * to.mBytesPerFrame);
    uint64_t written = 0;
    for (;;) {
        // Rebuilt for each round because the converter overwrites the byte size with what it
        // delivered. The same goes for frames: capacity going in, delivered count coming out.
        AudioBufferList list{1, {{channels, uint32_t(block.size()), block.data()}}};
        uint32_t frames = chunkFrames;
        if (OSStatus status = AudioConverterFillComplexBuffer(ref, readChunk, &input, &frames, &list, nullptr)) {
            std::fprintf(stderr, "AudioConverterFillComplexBuffer: %s\n", qPrintable(statusToString(status)));
            return 1;
        }
        if (frames == 0)
            break;
        sf_write_raw(out, block.data(), sf_count_t(frames) * to.mBytesPerFrame);
        written += frames;
    }
    // libsndfile completes the sizes in the WAVE header on closing, so the output is finished only
    // after this call.
    sf_close(out);
    sf_close(in);
    std::printf("%llu frames\n", static_cast<unsigned long long>(written));
    return 0;
}
