// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FFmpegAudioStream.h"
#include "audio/SampleConversion.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Checks FFmpegAudioStream::packSamples against a plain model that works on one sample at a time.
// makeFrame() fills an AVFrame in the wanted sample format from the repeatable values of
// sourceValue(), packSamples() writes a range of it at a target width, and expectedSample() reads
// the same frame to say what each packed sample must be. Because the expectation comes from the
// stored frame and not from sourceValue(), rounding while the frame is filled cannot cause a
// mismatch.
struct FrameDeleter {
    // av_frame_free() takes the address of a pointer and clears it; here that is the local
    // parameter.
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// Source sample k of channel c: a spread of values with the extremes, and
// for floating point the values past full scale, NaN and -0.
double sourceValue(int k, int c)
{
    // The small fractions lie halfway between two steps at 16 or 24 bits and test the rounding.
    // 0.999999 × 32768 is about 32767.97, which rounds to one above the 16-bit maximum and must be
    // clipped.
    static const double floats[] = {0.0,
                                    -0.0,
                                    1.0,
                                    -1.0,
                                    1.5,
                                    -1.5,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    0.5 / 32768,
                                    1.5 / 32768,
                                    -2.5 / 8388608,
                                    0.999999,
                                    -0.999999};
    const int n = sizeof floats / sizeof floats[0];
    // Every fifth sample comes from the table, shifted by channel: k = 10, c = 0 gives floats[2],
    // which is 1.0. The others follow a sine whose frequency rises with the channel, so mixed-up
    // channels differ.
    return (k + c) % 5 == 0 ? floats[(k / 5 + c) % n] : std::sin(0.001 * k * (c + 1)) * 0.9;
}

Frame makeFrame(AVSampleFormat format, int channels, int samples)
{
    Frame frame(av_frame_alloc());
    // Format, sample count and layout must be set before av_frame_get_buffer(), which works out
    // the buffer sizes from them.
    frame->format = format;
    frame->nb_samples = samples;
    av_channel_layout_default(&frame->ch_layout, channels);
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const bool planar = av_sample_fmt_is_planar(format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    for (int k = 0; k < samples; ++k)
        for (int c = 0; c < channels; ++c) {
            uint8_t *plane = frame->extended_data[planar ? c : 0];
            // In interleaved stereo, sample 3 of channel 1 is at index 7; in a planar frame it is
            // at index 3 of its own plane.
            const size_t index = planar ? size_t(k) : size_t(k) * channels + c;
            const double x = sourceValue(k, c);
            // For the integer formats only. NaN has no integer value, and exactly 1.0 would scale
            // to 32768, one too many for 16 bits; just below it, the floor gives 32767.
            const double clipped = std::isnan(x) ? 0 : std::max(-1.0, std::min(x, 1.0 - 1e-12));
            switch (packed) {
            case AV_SAMPLE_FMT_U8:
                plane[index] = uint8_t(int(std::floor(clipped * 128)) + 128);
                break;
            case AV_SAMPLE_FMT_S16: {
                const auto v = int16_t(std::floor(clipped * 32768));
                std::memcpy(plane + 2 * index, &v, 2);
                break;
            }
            case AV_SAMPLE_FMT_S32: {
                const auto v = int32_t(std::floor(clipped * 2147483648.0));
                std::memcpy(plane + 4 * index, &v, 4);
                break;
            }
            case AV_SAMPLE_FMT_S64: {
                // As a double this literal is 2^63, so -1.0 becomes the lowest 64-bit value, and
                // the cap on `clipped` keeps the top in range.
                const auto v = int64_t(std::floor(clipped * 9223372036854775807.0));
                std::memcpy(plane + 8 * index, &v, 8);
                break;
            }
            case AV_SAMPLE_FMT_FLT: {
                // Takes the unclipped value, so that overshoots and NaN reach the code under test.
                const auto v = float(x);
                std::memcpy(plane + 4 * index, &v, 4);
                break;
            }
            default:
                std::memcpy(plane + 8 * index, &x, 8);
                break;
            }
        }
    return frame;
}

// Sample k of channel c of the frame at `bits` bits, one sample at a time:
// integers by their top bits, floating point rounded and clipped.
int32_t expectedSample(const AVFrame *frame, int k, int c, uint32_t bits)
{
    const auto format = AVSampleFormat(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    if (c >= channels)
        return 0;
    const uint8_t *plane = frame->extended_data[planar ? c : 0];
    const size_t index = planar ? size_t(k) : size_t(k) * channels + c;
    // Integers are first aligned to the top of 32 bits, then shifted down with their sign: 0x1234
    // from 16 bits gives 0x12 at 8 bits and 0x123400 at 24.
    const int shift = 32 - int(bits);
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        // Flipping the top bit turns unsigned samples centred on 128 into signed ones: 128 becomes
        // 0, 255 becomes 127 and 0 becomes -128.
        return int32_t(uint32_t(plane[index] ^ 0x80) << 24) >> shift;
    case AV_SAMPLE_FMT_S16: {
        int16_t v;
        std::memcpy(&v, plane + 2 * index, 2);
        return int32_t(uint32_t(int32_t(v)) << 16) >> shift;
    }
    case AV_SAMPLE_FMT_S32: {
        int32_t v;
        std::memcpy(&v, plane + 4 * index, 4);
        return v >> shift;
    }
    case AV_SAMPLE_FMT_S64: {
        int64_t v;
        std::memcpy(&v, plane + 8 * index, 8);
        return int32_t(v >> 32) >> shift;
    }
    case AV_SAMPLE_FMT_FLT: {
        float v;
        std::memcpy(&v, plane + 4 * index, 4);
        return floatSampleToInteger(v, bits);
    }
    default: {
        double v;
        std::memcpy(&v, plane + 8 * index, 8);
        return floatSampleToInteger(v, bits);
    }
    }
}

} // namespace

// Every sample format, planar and interleaved, at every width, with as many
// channels as the frame, fewer (the rest dropped) and more (silent), from an
// offset into the frame and over more samples than one conversion block.
TEST(FFmpegAudioStream, packSamplesGivesEverySampleAtTheTargetWidth)
{
    const AVSampleFormat formats[] = {AV_SAMPLE_FMT_U8,  AV_SAMPLE_FMT_U8P,  AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P,
                                      AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S64, AV_SAMPLE_FMT_S64P,
                                      AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_DBLP};
    const struct {
        int input;
        int output;
    } shapes[] = {{1, 1}, {2, 2}, {2, 1}, {1, 2}, {6, 6}, {3, 5}};
    const int samples = 5000;
    const int first = 7;
    // 4990 frames, leaving 7 unused before the range and 3 after it, so a wrong start or end picks
    // up other samples.
    const int count = samples - first - 3;
    for (AVSampleFormat format : formats)
        for (const auto &shape : shapes) {
            const Frame frame = makeFrame(format, shape.input, samples);
            for (uint32_t bits : {8u, 16u, 24u, 32u}) {
                const size_t bytes = bits / 8;
                // One byte more than the output needs, as a guard: a write past the end changes
                // its 0xAA.
                std::vector<uint8_t> out(size_t(count) * shape.output * bytes + 1, 0xAA);
                FFmpegAudioStream::packSamples(frame.get(), first, count, shape.output, bits, out.data());
                ASSERT_EQ(out.back(), 0xAA) << "wrote past the frames";
                for (int k = 0; k < count; ++k)
                    for (int c = 0; c < shape.output; ++c) {
                        const uint8_t *sample = out.data() + (size_t(k) * shape.output + c) * bytes;
                        // Output frame 0 is frame 7 of the source, hence first + k. An ASSERT
                        // stops at the first mismatch, where thousands of messages could follow.
                        ASSERT_EQ(packedSampleHighAligned(sample, bits) >> (32 - bits),
                                  expectedSample(frame.get(), first + k, c, bits))
                            << av_get_sample_fmt_name(format) << " " << shape.input << " to " << shape.output
                            << " channels at " << bits << " bits, frame " << k << " channel " << c;
                    }
            }
        }
}
