// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConverterTestSupport.h"

#include "audio/ZNChannelMixer.h"
#include "platform/FourCC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ConverterTest;

namespace {

// Feeds interleaved integer samples to a channel mixer and compares every output channel with the
// gains expected for the two layouts. The makeMixer helpers create a mixer whose source and
// destination share sample rate and depth; mix then packs the samples, runs one mixFrom call and
// unpacks the result. Pure reorderings are compared exactly, weighted sums within a tolerance.
// Creation gives a null pointer on failure, so tests check the mixer before using it. A mixer
// keeps its render position between calls, which one test follows over two of them.
constexpr double kHalfPower = 0.70710678118654752; // 1/√2, −3 dB

// The channel counts are passed apart from the layouts, so a test can make the two disagree.
std::unique_ptr<ZNChannelMixer> makeMixer(uint32_t bits, const AudioChannelLayout *from, const AudioChannelLayout *to,
                                          uint32_t fromChannels, uint32_t toChannels)
{
    return ZNChannelMixer::initWithSrcFormat(pcm(44100, fromChannels, bits), pcm(44100, toChannels, bits), from, to);
}

// The low 16 bits of a layout tag hold its channel count, which is where both counts come from.
std::unique_ptr<ZNChannelMixer> makeMixer(uint32_t bits, uint32_t fromTag, uint32_t toTag)
{
    return makeMixer(bits, channelLayoutWithTag(fromTag).get(), channelLayoutWithTag(toTag).get(), fromTag & 0xFFFF,
                     toTag & 0xFFFF);
}

// Mixes interleaved samples; the status goes to `status`.
std::vector<int32_t> mix(ZNChannelMixer &mixer, const std::vector<int32_t> &samples, uint32_t bits,
                         uint32_t fromChannels, uint32_t toChannels, OSStatus *status = nullptr)
{
    std::vector<uint8_t> in = packInts(samples, bits);
    // The sample count must be a multiple of fromChannels; an incomplete last frame would be
    // dropped by the division.
    const uint32_t frames = uint32_t(samples.size() / fromChannels);
    // The filler makes frames the mixer did not write stand out, where zeros could pass for
    // silence.
    std::vector<uint8_t> out(size_t(frames) * toChannels * bits / 8, 0xEE);
    AudioBufferList src{1, {{fromChannels, uint32_t(in.size()), in.data()}}};
    AudioBufferList dest{1, {{toChannels, uint32_t(out.size()), out.data()}}};
    OSStatus s = mixer.mixFrom(&src, &dest, frames);
    if (status)
        *status = s;
    else
        EXPECT_EQ(s, 0);
    // After the call the destination's byte size must equal the space for all frames, neither
    // shortened nor enlarged.
    EXPECT_EQ(dest.mBuffers[0].mDataByteSize, out.size());
    return unpackInts(out, bits);
}

} // namespace

// Each output channel of a mono source carries it at 1/√2 (−3 dB), rounded
// to the nearest step.
TEST(ZNChannelMixer, MonoToStereoHalvesThePower)
{
    auto mixer = makeMixer(16, kAudioChannelLayoutTag_Mono, kAudioChannelLayoutTag_Stereo);
    ASSERT_TRUE(mixer);
    const std::vector<int32_t> in = {0, 1, 1000, -1000, 12345, 32767, -32768};
    const std::vector<int32_t> out = mix(*mixer, in, 16, 1, 2);
    // Rounding to the nearest step is off by at most 0.5, and the extra 0.01 leaves room for the
    // arithmetic. For example 1 becomes 0.707 and rounds to 1, and 1000 becomes 707.1 and rounds
    // to 707.
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_NEAR(out[2 * i], in[i] * kHalfPower, 0.51) << in[i];
        EXPECT_EQ(out[2 * i + 1], out[2 * i]) << in[i];
    }
}

// The same channels in another order are reordered bit for bit.
TEST(ZNChannelMixer, Mpeg51CToMpeg51AIsAnExactReordering)
{
    for (uint32_t bits : {16u, 24u}) {
        auto mixer = makeMixer(bits, kAudioChannelLayoutTag_MPEG_5_1_C, kAudioChannelLayoutTag_MPEG_5_1_A);
        ASSERT_TRUE(mixer);
        // At 16 bits these are 32767 and −32768. Full-scale values would reveal a gain slightly
        // off 1 or a clip applied too early.
        const int32_t top = (1 << (bits - 1)) - 1, bottom = -(1 << (bits - 1));
        std::vector<int32_t> in = {top, bottom, 1, -1, 0, top - 1};
        // A fixed start value gives the same sample sequence in every run.
        uint32_t state = 12345;
        for (int i = 0; i < 6 * 500; ++i) {
            state = state * 1664525u + 1013904223u;
            // The shift keeps the top `bits` bits together with the sign, so the samples spread
            // over the whole range of the depth.
            in.push_back(int32_t(state) >> (32 - bits));
        }
        const std::vector<int32_t> out = mix(*mixer, in, bits, 6, 6);
        // C order: L C R Ls Rs LFE; A order: L R C LFE Ls Rs.
        const int fromC[6] = {0, 2, 1, 5, 3, 4};
        bool exact = true;
        // Stops after the first wrong frame and reports once per depth instead of once per sample.
        for (size_t f = 0; f < in.size() / 6 && exact; ++f)
            for (int j = 0; j < 6; ++j)
                exact = exact && out[f * 6 + j] == in[f * 6 + fromC[j]];
        EXPECT_TRUE(exact) << bits << " bits";
    }
}

// The gains from every source channel to every destination channel, found
// by sending one channel at a time (docs/mixer.md has the table).
TEST(ZNChannelMixer, FoldDownAndUpMixGainsFollowTheTable)
{
    // q is h × h: folding Ls into left at 1/√2 and left into mono at 1/√2 gives the 0.5 that the
    // surrounds have in the mono row.
    const double h = kHalfPower, q = 0.5;
    struct Case {
        const char *name;
        std::vector<uint32_t> from, to;         // labels
        std::vector<std::vector<double>> gains; // one row per source channel
    };
    const uint32_t L = 1, R = 2, C = 3, LFE = 4, Ls = 5, Rs = 6, Cs = 9, Rls = 33, Rrs = 34;
    // An LFE row of zeros means the channel is dropped when the destination has none, as in 5.1 to
    // stereo. In 7.1 to 5.1 it passes at gain 1 because both sides have it.
    const std::vector<Case> cases = {
        {"5.1 to stereo", {L, R, C, LFE, Ls, Rs}, {L, R}, {{1, 0}, {0, 1}, {h, h}, {0, 0}, {h, 0}, {0, h}}},
        {"5.1 to mono", {L, R, C, LFE, Ls, Rs}, {C}, {{h}, {h}, {1}, {0}, {q}, {q}}},
        {"stereo to mono", {L, R}, {C}, {{h}, {h}}},
        {"mono to stereo", {C}, {L, R}, {{h, h}}},
        {"3.0 to stereo", {L, R, C}, {L, R}, {{1, 0}, {0, 1}, {h, h}}},
        {"quad to stereo", {L, R, Ls, Rs}, {L, R}, {{1, 0}, {0, 1}, {h, 0}, {0, h}}},
        {"centre surround to stereo", {L, R, C, LFE, Cs}, {L, R}, {{1, 0}, {0, 1}, {h, h}, {0, 0}, {q, q}}},
        {"5.0 to 3/1",
         {L, R, C, Ls, Rs},
         {L, R, C, LFE, Cs},
         {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, h}, {0, 0, 0, 0, h}}},
        {"7.1 to 5.1",
         {L, R, C, LFE, Ls, Rs, Rls, Rrs},
         {L, R, C, LFE, Ls, Rs},
         {{1, 0, 0, 0, 0, 0},
          {0, 1, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0},
          {0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 1, 0},
          {0, 0, 0, 0, 0, 1},
          {0, 0, 0, 0, h, 0},
          {0, 0, 0, 0, 0, h}}},
        {"stereo to 5.1", {L, R}, {L, R, C, LFE, Ls, Rs}, {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}}},
        {"swapped descriptions", {R, L}, {L, R}, {{0, 1}, {1, 0}}},
    };
    // Half of full scale, so a gain of 1 is far from clipping. A rounding error of half a step is
    // 0.5 / 4194304, about 1.2e-7, well below the 1e-6 allowed.
    const double v = 1 << 22; // 24-bit samples at −6 dB
    for (const Case &c : cases) {
        const uint32_t n = uint32_t(c.from.size()), m = uint32_t(c.to.size());
        auto mixer = makeMixer(24, channelLayoutWithLabels(c.from).get(), channelLayoutWithLabels(c.to).get(), n, m);
        ASSERT_TRUE(mixer) << c.name;
        // One frame per source channel: frame i is silent except in channel i. For 5.1 that is 6
        // frames of 6 samples.
        std::vector<int32_t> in(size_t(n) * n, 0);
        for (uint32_t i = 0; i < n; ++i)
            in[i * n + i] = int32_t(v);
        // Output frame i is therefore row i of the gain table, multiplied by v.
        const std::vector<int32_t> out = mix(*mixer, in, 24, n, m);
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < m; ++j)
                EXPECT_NEAR(out[i * m + j] / v, c.gains[i][j], 1e-6) << c.name << ": " << i << " → " << j;
    }
}

// Sums beyond full scale clip to the integer range instead of wrapping.
TEST(ZNChannelMixer, FoldDownClipsToTheIntegerRange)
{
    auto mixer = makeMixer(16, kAudioChannelLayoutTag_MPEG_5_1_A, kAudioChannelLayoutTag_Stereo);
    ASSERT_TRUE(mixer);
    const std::vector<int32_t> in = {
        32767,  32767,  32767,  32767,  32767,  32767,  // everything at full scale
        -32768, -32768, -32768, -32768, -32768, -32768, // and at negative full scale
        32767,  0,      -32768, 0,      32767,  0,      // L − 0.71 C + 0.71 Ls, R − 0.71 C
    };
    const std::vector<int32_t> out = mix(*mixer, in, 16, 6, 2);
    // In the first frame left is L + 0.71 C + 0.71 Ls, about 2.41 times full scale or 79106, far
    // beyond 32767.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], -32768);
    EXPECT_EQ(out[3], -32768);
    // C and Ls have opposite signs and nearly cancel: 32767 − 23170.5 + 23169.8 is about 32766.3,
    // so the result is in range and must not be clipped.
    EXPECT_NEAR(out[4], 32767 - 32768 * kHalfPower + 32767 * kHalfPower, 1);
    EXPECT_NEAR(out[5], -32768 * kHalfPower, 1);
}

// A chunk of several slices comes out as one contiguous run, and the render
// time advances by every frame mixed.
TEST(ZNChannelMixer, ChunksLongerThanASliceComeOutContiguous)
{
    auto mixer = makeMixer(24, kAudioChannelLayoutTag_MPEG_5_1_C, kAudioChannelLayoutTag_MPEG_5_1_A);
    ASSERT_TRUE(mixer);
    // Three full slices and a rest of 17 frames, so the last slice is a partial one.
    const uint32_t frames = 3 * ZNChannelMixer::kMaximumFramesPerSlice + 17;
    std::vector<int32_t> in(size_t(frames) * 6);
    // Counting upward makes neighbouring samples differ, so a slice that is repeated, skipped or
    // misplaced shows. The first value, −40000, already needs more than 16 bits.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = int32_t(i) - 40000;
    const std::vector<int32_t> out = mix(*mixer, in, 24, 6, 6);
    const int fromC[6] = {0, 2, 1, 5, 3, 4};
    size_t wrong = 0;
    for (size_t f = 0; f < frames; ++f)
        for (int j = 0; j < 6; ++j)
            wrong += out[f * 6 + j] != in[f * 6 + fromC[j]];
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(mixer->currentFrame(), frames);
    EXPECT_EQ(mixer->sampleTime(), double(frames));
    EXPECT_EQ(mixer->mixInputBufferList(), nullptr); // released at the end of the call

    // A second call on the same mixer continues the render time instead of starting again at 0.
    mix(*mixer, std::vector<int32_t>(6 * 10, 0), 24, 6, 6);
    EXPECT_EQ(mixer->sampleTime(), double(frames + 10));
}

// 0 frames: status 0, the destination untouched; a destination too small is
// refused before anything is written.
TEST(ZNChannelMixer, ZeroFramesAndShortDestinationsTouchNothing)
{
    auto mixer = makeMixer(16, kAudioChannelLayoutTag_Stereo, kAudioChannelLayoutTag_Mono);
    ASSERT_TRUE(mixer);
    std::vector<uint8_t> in = packInts({100, 200, 300, 400}, 16);
    std::vector<uint8_t> out(4, 0xEE);
    AudioBufferList src{1, {{2, uint32_t(in.size()), in.data()}}};
    // Two mono frames of 16 bits need 4 bytes. The list declares 3, although the storage behind it
    // has 4.
    AudioBufferList dest{1, {{1, 3, out.data()}}};

    EXPECT_EQ(mixer->mixFrom(&src, &dest, 0), 0);
    EXPECT_EQ(dest.mBuffers[0].mDataByteSize, 3u);
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0xEE));
    EXPECT_EQ(mixer->sampleTime(), 0.0);

    // mixFrom reports errors as four-character codes, which statusToString turns into text.
    EXPECT_EQ(statusToString(mixer->mixFrom(&src, &dest, 2)), "otsz");
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0xEE));

    // The destination is raised to its full 4 bytes along with this, so that the source is the one
    // thing too short.
    src.mBuffers[0].mDataByteSize = 4; // one frame of the two asked for
    dest.mBuffers[0].mDataByteSize = 4;
    EXPECT_EQ(statusToString(mixer->mixFrom(&src, &dest, 2)), "insz");
    // The count of 0 is what matters here; the single entry just fills the structure's array.
    AudioBufferList noBuffers{0, {{0, 0, nullptr}}};
    EXPECT_EQ(statusToString(mixer->mixFrom(&noBuffers, &dest, 1)), "insz");
}

TEST(ZNChannelMixer, CreationFailsWithoutAUsableMap)
{
    const auto stereo = channelLayoutWithTag(kAudioChannelLayoutTag_Stereo);
    const auto unknown = channelLayoutWithTag(kAudioChannelLayoutTag_Unknown);
    const auto lfeOnly = channelLayoutWithLabels({kAudioChannelLabel_LFEScreen});
    const auto unlabelled = channelLayoutWithLabels({kAudioChannelLabel_Unknown, kAudioChannelLabel_Unknown});
    EXPECT_FALSE(makeMixer(16, unknown.get(), stereo.get(), 2, 2));
    EXPECT_FALSE(makeMixer(16, stereo.get(), unknown.get(), 2, 2));
    EXPECT_FALSE(makeMixer(16, stereo.get(), stereo.get(), 6, 2));  // label count ≠ channels
    EXPECT_FALSE(makeMixer(16, lfeOnly.get(), stereo.get(), 1, 2)); // nothing reaches the destination
    // Both sides are identical, yet channels with unknown labels do not count as matching each
    // other.
    EXPECT_FALSE(makeMixer(16, unlabelled.get(), unlabelled.get(), 2, 2));
    EXPECT_FALSE(makeMixer(16, nullptr, stereo.get(), 2, 2));
    // Source and destination must have the same sample rate.
    EXPECT_FALSE(ZNChannelMixer::initWithSrcFormat(pcm(44100, 2, 16), pcm(48000, 2, 16), stereo.get(), stereo.get()));
    EXPECT_FALSE(ZNChannelMixer::initWithSrcFormat(pcm(44100, 2, 16, false, false), pcm(44100, 2, 16), stereo.get(),
                                                   stereo.get()));
    EXPECT_FALSE(ZNChannelMixer::initWithSrcFormat(pcm(44100, 2, 12), pcm(44100, 2, 16), stereo.get(), stereo.get()));
    // The plain stereo pair works, so the refusals above come from the argument changed in each
    // and not from the helpers.
    EXPECT_TRUE(makeMixer(16, stereo.get(), stereo.get(), 2, 2));
}
