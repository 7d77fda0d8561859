// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConverterTestSupport.h"

#include "audio/AudioConverter.h"
#include "platform/FourCC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace ConverterTest;

namespace {

// A stereo test signal of the given width: two tones and a few full-scale
// samples, enough to exercise the filter and the extremes.
std::vector<int32_t> testSignal(size_t frames, uint32_t bits)
{
    // The scale is 2^(bits−1), one above the largest positive sample: 32768 for 16 bits. The tones
    // peak at 0.6 and 0.45 of it, so they cannot clip, and the planted samples below are the sole
    // extremes.
    const double scale = std::ldexp(1.0, int(bits) - 1);
    std::vector<int32_t> samples(frames * 2);
    for (size_t n = 0; n < frames; ++n) {
        samples[2 * n] = int32_t(std::lrint(0.6 * scale * std::sin(0.031 * double(n))));
        samples[2 * n + 1] = int32_t(std::lrint(0.45 * scale * std::sin(0.4 * double(n) + 1)));
    }
    // Indexes 100 and 101 are the left and right samples of frame 50, so a signal needs at least
    // 51 frames. For 16 bits they become 32767 and −32768.
    samples[100] = int32_t(scale - 1);
    samples[101] = int32_t(-scale);
    return samples;
}

// Creates a converter and ties its lifetime to the test's scope. Creation is checked with EXPECT
// because the ASSERT macros return from the function and cannot be used in a constructor; after a
// failure the test still goes on.
struct ConverterOwner {
    AudioConverterPtr converter;
    explicit ConverterOwner(const AudioStreamBasicDescription &in, const AudioStreamBasicDescription &out)
    {
        AudioConverterRef ref = nullptr;
        EXPECT_EQ(AudioConverterNew(&in, &out, &ref), 0);
        converter.reset(ref);
    }
};

// Fills up to `frames` frames of `out` into a fresh block.
OSStatus fillOnce(AudioConverterRef converter, AudioConverterComplexInputDataProc proc, void *context,
                  const AudioStreamBasicDescription &out, uint32_t frames, std::vector<uint8_t> &block, uint32_t &made)
{
    // The list below has a single buffer for all channels, so this helper suits interleaved (or
    // mono) output, where mBytesPerFrame covers the whole frame.
    block.assign(size_t(frames) * out.mBytesPerFrame, 0);
    AudioBufferList list{1, {{out.mChannelsPerFrame, uint32_t(block.size()), block.data()}}};
    // The count goes in as the number of frames wanted and comes back as the number made.
    made = frames;
    OSStatus status = AudioConverterFillComplexBuffer(converter, proc, context, &made, &list, nullptr);
    // The block is cut to the frames made whatever the status is, so callers can append it even
    // after a fill that returned an error.
    block.resize(size_t(made) * out.mBytesPerFrame);
    return status;
}

} // namespace

TEST(AudioConverter, CreationAcceptsTheLinearPCMFormatsAndRefusesOthers)
{
    struct Case {
        const char *name;
        AudioStreamBasicDescription in, out;
        OSStatus expected;
    };
    // The odd formats start from an ordinary 16-bit stereo format and change one property, so that
    // a refusal can be traced to that property.
    auto bigEndian = pcm(44100, 2, 16);
    bigEndian.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    auto unsignedInt = pcm(44100, 2, 16);
    unsignedInt.mFormatFlags &= ~kAudioFormatFlagIsSignedInteger;
    auto aac = pcm(44100, 2, 16);
    aac.mFormatID = fourCC("aac ");
    auto unpacked24 = pcm(44100, 2, 24);
    // Two 24-bit samples in 4-byte containers give 8 bytes per frame, where the packed layout has
    // 2 × 3 = 6.
    unpacked24.mBytesPerFrame = unpacked24.mBytesPerPacket = 8;
    auto zeroRate = pcm(0, 2, 16);
    auto nanRate = pcm(std::numeric_limits<double>::quiet_NaN(), 2, 16);
    const std::vector<Case> cases = {
        {"8 to 32 bits", pcm(44100, 2, 8), pcm(48000, 2, 32), 0},
        {"24 to float", pcm(96000, 6, 24), pcm(44100, 6, 32, true), 0},
        {"float to 24, one buffer per channel", pcm(44100, 2, 32, true, false), pcm(44100, 2, 24, false, false), 0},
        {"12 bits", pcm(44100, 2, 12), pcm(44100, 2, 16), kAudioConverterErr_FormatNotSupported},
        {"64-bit float", pcm(44100, 2, 64, true), pcm(44100, 2, 16), kAudioConverterErr_FormatNotSupported},
        {"big-endian", bigEndian, pcm(44100, 2, 16), kAudioConverterErr_FormatNotSupported},
        {"unsigned", pcm(44100, 2, 16), unsignedInt, kAudioConverterErr_FormatNotSupported},
        {"compressed", pcm(44100, 2, 16), aac, kAudioConverterErr_FormatNotSupported},
        {"unpacked 24 bits", unpacked24, pcm(44100, 2, 16), kAudioConverterErr_FormatNotSupported},
        {"channel counts differ", pcm(44100, 2, 16), pcm(44100, 1, 16), kAudioConverterErr_FormatNotSupported},
        {"no channels", pcm(44100, 0, 16), pcm(44100, 0, 16), kAudioConverterErr_FormatNotSupported},
        {"zero input rate", zeroRate, pcm(44100, 2, 16), kAudioConverterErr_InputSampleRateOutOfRange},
        {"NaN output rate", pcm(44100, 2, 16), nanRate, kAudioConverterErr_OutputSampleRateOutOfRange},
    };
    for (const Case &c : cases) {
        // The reference starts as a non-null dummy, so the null check below proves that a refused
        // creation overwrites it with null instead of leaving it alone.
        AudioConverterRef converter = reinterpret_cast<AudioConverterRef>(1);
        OSStatus status = AudioConverterNew(&c.in, &c.out, &converter);
        // Comparing the statuses as text makes a failure print readable codes instead of large
        // integers.
        EXPECT_EQ(statusToString(status), statusToString(c.expected)) << c.name;
        EXPECT_EQ(converter != nullptr, status == 0) << c.name;
        // For the refused cases this passes null, so disposing of a null converter has to be
        // harmless.
        AudioConverterDispose(converter);
    }
}

TEST(AudioConverter, QualityPropertiesAreAcceptedAndCheckedAsThePlatformDoes)
{
    ConverterOwner owner(pcm(96000, 2, 24), pcm(44100, 2, 16));
    AudioConverterRef c = owner.converter.get();
    const uint32_t mastering = kAudioConverterSampleRateConverterComplexity_Mastering;
    const uint32_t highest = kAudioConverterQuality_Max;
    // The quality scale ends at 127, so 128 is the first value past it and tests the exact upper
    // limit.
    const uint32_t tooHigh = 128;
    const uint32_t nonsense = fourCC("xxxx");
    // The value 1 would be in range as a quality; what is wrong is its two-byte size, and that
    // must give a size error and not a parameter error.
    const uint16_t small = 1;
    EXPECT_EQ(AudioConverterSetProperty(c, kAudioConverterSampleRateConverterComplexity, 4, &mastering), 0);
    EXPECT_EQ(AudioConverterSetProperty(c, kAudioConverterSampleRateConverterQuality, 4, &highest), 0);
    EXPECT_EQ(AudioConverterSetProperty(c, kAudioConverterSampleRateConverterQuality, 4, &tooHigh), kAudio_ParamError);
    EXPECT_EQ(AudioConverterSetProperty(c, kAudioConverterSampleRateConverterComplexity, 4, &nonsense),
              kAudio_ParamError);
    EXPECT_EQ(statusToString(AudioConverterSetProperty(c, kAudioConverterSampleRateConverterQuality, 2, &small)),
              "!siz");
    // Size and value would be fine for the quality property, so the refusal can come only from the
    // unknown property identifier.
    EXPECT_EQ(statusToString(AudioConverterSetProperty(c, fourCC("cdqu"), 4, &highest)), "prop");
}

// Integer → float → integer gives back every 16-bit and every 24-bit value,
// and the float of a b-bit sample x is exactly x / 2^(b−1).
TEST(AudioConverter, IntegerFloatRoundTripsAreExactAt16And24Bits)
{
    // These two widths can make the round trip exactly because a float has 24 significant bits,
    // enough for each 24-bit integer. 32-bit integers would not fit.
    for (uint32_t bits : {16u, 24u}) {
        // For 16 bits the values run from −32768 over 65536 samples up to 32767; for 24 bits there
        // are 16777216 of them, starting at −8388608.
        const int32_t lowest = -(1 << (bits - 1));
        std::vector<int32_t> all(size_t(1) << bits);
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = lowest + int32_t(i);
        const std::vector<uint8_t> ints = packInts(all, bits);

        // The last argument sets the fill size. With 2^20 frames per fill, the 2^24 frames of the
        // 24-bit run need at least 16 fills, which keeps the test quick.
        std::vector<uint8_t> floats = convert(pcm(48000, 1, bits), pcm(48000, 1, 32, true), ints, {}, {1u << 20});
        std::vector<float> values = unpackFloats(floats);
        ASSERT_EQ(values.size(), all.size());
        bool exact = true;
        // The loop stops at the first wrong value and reports once, as a check inside it could
        // print millions of failures.
        for (size_t i = 0; i < all.size() && exact; ++i)
            exact = values[i] == float(std::ldexp(double(all[i]), -int(bits - 1)));
        EXPECT_TRUE(exact) << bits << " bits";

        std::vector<uint8_t> back = convert(pcm(48000, 1, 32, true), pcm(48000, 1, bits), floats, {}, {1u << 20});
        // The vectors are compared inside EXPECT_TRUE so that a mismatch does not make the test
        // framework print their contents.
        EXPECT_TRUE(back == ints) << bits << " bits";
    }
}

// Float to integer rounds to nearest and saturates at full scale and beyond
// (infinities too); NaN becomes silence.
TEST(AudioConverter, FloatToIntegerSaturates)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in = {
        1.0f, -1.0f,       1.5f,  -1.5f, 1e30f, -1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
        0.5f, 0.99999994f, -0.25f};
    struct Case {
        uint32_t bits;
        std::vector<int32_t> expected;
    };
    const int32_t i32max = std::numeric_limits<int32_t>::max(), i32min = std::numeric_limits<int32_t>::min();
    // The expected values stand in the order of the inputs. 0.99999994f is 1 − 2^−24, the largest
    // float below 1: at 8 bits it scales to 127.99…, rounds to 128 and is clamped to 127, while at
    // 32 bits it is exactly 2^31 − 128, which is i32max − 127 and needs no clamping. At 8 bits 0.5
    // gives 64 and −0.25 gives −32.
    const std::vector<Case> cases = {
        {8, {127, -128, 127, -128, 127, -128, 127, -128, 0, 64, 127, -32}},
        {16, {32767, -32768, 32767, -32768, 32767, -32768, 32767, -32768, 0, 16384, 32767, -8192}},
        {24,
         {8388607, -8388608, 8388607, -8388608, 8388607, -8388608, 8388607, -8388608, 0, 4194304, 8388607, -2097152}},
        {32, {i32max, i32min, i32max, i32min, i32max, i32min, i32max, i32min, 0, 1 << 30, i32max - 127, -(1 << 29)}},
    };
    for (const Case &c : cases) {
        // Both sides are mono at the same rate, so output sample i comes from input i alone and no
        // filter blurs the values.
        std::vector<uint8_t> out = convert(pcm(44100, 1, 32, true), pcm(44100, 1, c.bits), packFloats(in));
        EXPECT_EQ(unpackInts(out, c.bits), c.expected) << c.bits << " bits";
    }
}

// Width changes without a rate change: widening is exact, narrowing rounds
// to nearest; one buffer per channel and interleaved are the same samples.
TEST(AudioConverter, WidthAndBufferLayoutConversions)
{
    const std::vector<int32_t> in16 = {0, 1, -1, 32767, -32768, 12345, -12345, 256};
    std::vector<int32_t> wide(in16.size());
    // Widening from 16 to 24 bits adds eight zero low bits: 12345 becomes 3160320. Multiplying
    // also works for the negative samples, where a left shift was undefined before C++20.
    for (size_t i = 0; i < in16.size(); ++i)
        wide[i] = in16[i] * 256;
    EXPECT_EQ(unpackInts(convert(pcm(44100, 2, 16), pcm(44100, 2, 24), packInts(in16, 16)), 24), wide);
    // The way back loses nothing, since the eight bits dropped are zero.
    EXPECT_EQ(unpackInts(convert(pcm(44100, 2, 24), pcm(44100, 2, 16), packInts(wide, 24)), 16), in16);

    // The pairs sit just beside a rounding limit. 383 / 256 is 1.496 and gives 1, 129 / 256 is
    // 0.504 and also gives 1; cutting off the low bits would give 0 for the latter. 8388607 / 256
    // rounds to 32768, which must be clamped to 32767.
    const std::vector<int32_t> in24 = {383, -383, 129, -129, 8388607, -8388608};
    const std::vector<int32_t> rounded = {1, -1, 1, -1, 32767, -32768};
    EXPECT_EQ(unpackInts(convert(pcm(44100, 2, 24), pcm(44100, 2, 16), packInts(in24, 24)), 16), rounded);
    // 127 / 256 is just under one half and gives 0; 128 / 256 is exactly one half and also gives
    // 0, which fixes how this tie is resolved. 32767 / 256 rounds to 128 and is clamped to 127.
    EXPECT_EQ(unpackInts(convert(pcm(44100, 2, 16), pcm(44100, 2, 8), packInts({127, 128, -32768, 32767}, 16)), 8),
              (std::vector<int32_t>{0, 0, -128, 127}));

    // Interleaved 24-bit stereo to one 32-bit buffer per channel and back.
    const std::vector<int32_t> frames = {1, -2, 300, -400, 8388607, -8388608};
    // The output has a buffer for each channel, so the list is built by hand here; fillOnce sets
    // up just one buffer.
    ConverterOwner split(pcm(44100, 2, 24), pcm(44100, 2, 32, false, false));
    const std::vector<uint8_t> input = packInts(frames, 24);
    Feeder feeder;
    feeder.input = &input;
    // Two channels of three bytes, the frame size of the interleaved input.
    feeder.bytesPerFrame = 6;
    std::vector<int32_t> left(3), right(3);
    AudioBufferListPtr list = allocateAudioBufferList(2);
    // Each buffer holds one channel: 3 frames of 4 bytes make 12 bytes.
    list->mBuffers[0] = {1, 12, left.data()};
    list->mBuffers[1] = {1, 12, right.data()};
    uint32_t made = 3;
    ASSERT_EQ(
        AudioConverterFillComplexBuffer(split.converter.get(), Feeder::callback, &feeder, &made, list.get(), nullptr),
        0);
    EXPECT_EQ(made, 3u);
    EXPECT_EQ(list->mBuffers[1].mDataByteSize, 12u);
    // Going from 24 to 32 bits shifts by eight, so the largest sample becomes 2147483392 and not
    // the 32-bit maximum, whereas the lowest lands exactly on the 32-bit minimum below.
    EXPECT_EQ(left, (std::vector<int32_t>{1 << 8, 300 << 8, 8388607 << 8}));
    EXPECT_EQ(right, (std::vector<int32_t>{-2 * 256, -400 * 256, std::numeric_limits<int32_t>::min()}));
}

// The output does not depend on how the callback cuts the input (tiny,
// uneven pieces, single zero-length hand-overs among them) or on how much
// each fill asks for.
TEST(AudioConverter, PiecesOfAnySizeGiveTheOutputOfOnePiece)
{
    const std::vector<uint8_t> input = packInts(testSignal(30000, 24), 24);
    const auto in = pcm(96000, 2, 24), out = pcm(44100, 2, 24);
    // 30000 frames at 96000 Hz become 30000 × 44100 / 96000 = 13781.25 frames, so one fill of
    // 100000 has room for the whole output. This run is the reference for the others.
    const std::vector<uint8_t> onePiece = convert(in, out, input, {}, {100000});
    ASSERT_NEAR(double(onePiece.size() / 6), 30000 * 44100.0 / 96000, 1.0);

    struct Script {
        std::vector<uint32_t> pieces, fills;
    };
    // No list has two zeros side by side, nor a zero at both its start and its end, because two
    // zero counts in a row end the input. The one-frame script puts a call boundary at each frame
    // and is the hardest on state kept between calls.
    for (const Script &s : std::vector<Script>{{{1}, {1}},
                                               {{7, 0, 1, 300, 2, 0, 4096, 13}, {1, 1000, 17, 2}},
                                               {{5000, 0, 3}, {4096}},
                                               {{20000}, {1, 44100}}}) {
        EXPECT_TRUE(convert(in, out, input, s.pieces, s.fills) == onePiece)
            << "pieces " << s.pieces.size() << ", fills " << s.fills.size();
    }
    // The same without a rate change.
    const auto same = pcm(96000, 2, 16);
    EXPECT_TRUE(convert(in, same, input, {7, 0, 1, 300}, {1, 1000, 17}) == convert(in, same, input, {}, {100000}));
}

// After the input has ended, further fills make nothing, ask the callback
// again each time (it may have new input) and do not repeat the tail.
TEST(AudioConverter, FillsAfterTheEndMakeNothing)
{
    const std::vector<uint8_t> input = packInts(testSignal(5000, 16), 16);
    const auto in = pcm(48000, 2, 16), out = pcm(44100, 2, 16);
    ConverterOwner owner(in, out);
    Feeder feeder;
    feeder.input = &input;
    feeder.bytesPerFrame = 4;
    std::vector<uint8_t> all = drainConverter(owner.converter.get(), feeder, out);
    // The ideal length is 5000 × 44100 / 48000 = 4593.75 frames, hence the tolerance of one frame.
    // A frame is 4 bytes.
    EXPECT_NEAR(double(all.size() / 4), 5000 * 44100.0 / 48000, 1.0);
    std::vector<uint8_t> block;
    for (int i = 0; i < 3; ++i) {
        // The call count is taken before the fill, so that the check after it proves the callback
        // was asked anew and the converter did not simply remember the end.
        const unsigned calls = feeder.calls;
        uint32_t made = 0;
        EXPECT_EQ(fillOnce(owner.converter.get(), Feeder::callback, &feeder, out, 512, block, made), 0);
        EXPECT_EQ(made, 0u);
        EXPECT_GT(feeder.calls, calls);
    }
}

// A reset drops what the converter holds: converting again gives the output
// of a fresh converter, also when the reset comes in the middle of a stream.
TEST(AudioConverter, ResetStartsAFreshStream)
{
    const std::vector<uint8_t> input = packInts(testSignal(20000, 24), 24);
    const auto in = pcm(96000, 2, 24), out = pcm(44100, 2, 16);
    const std::vector<uint8_t> fresh = convert(in, out, input);

    ConverterOwner owner(in, out);
    AudioConverterRef c = owner.converter.get();
    Feeder first;
    first.input = &input;
    first.bytesPerFrame = 6;
    first.pieces = {1000};
    // The first run goes to its end, so the reset after it is tested on a finished stream; the
    // second run covers one that is still going.
    EXPECT_TRUE(drainConverter(c, first, out) == fresh);

    ASSERT_EQ(AudioConverterReset(c), 0);
    Feeder second;
    second.input = &input;
    second.bytesPerFrame = 6;
    second.pieces = {333};
    std::vector<uint8_t> block;
    uint32_t made = 0;
    // 2000 output frames use about 2000 × 96000 / 44100 = 4354 of the 20000 input frames. Input
    // and filter history are therefore still in play when the reset comes, and the check on the
    // count makes sure of it.
    ASSERT_EQ(fillOnce(c, Feeder::callback, &second, out, 2000, block, made), 0);
    ASSERT_EQ(made, 2000u);
    ASSERT_EQ(AudioConverterReset(c), 0);

    // A reset concerns the converter and does not rewind the source, so a new feeder starts again
    // at the first frame. Its piece size differs from the earlier ones, which must not matter.
    Feeder third;
    third.input = &input;
    third.bytesPerFrame = 6;
    third.pieces = {4096};
    EXPECT_TRUE(drainConverter(c, third, out) == fresh);
}

// Two zero-length hand-overs in a row end the input: the resampler's last
// frames come out, and input after that is a new stream, as after a reset.
TEST(AudioConverter, TwoZeroCountsInARowEndTheInput)
{
    const std::vector<int32_t> signal = testSignal(8000, 16);
    const std::vector<uint8_t> input = packInts(signal, 16);
    // The signal is cut after 3000 frames of 4 bytes. Converting both parts on their own and
    // joining the results gives the expected output, in which no filter history crosses the cut.
    const std::vector<uint8_t> head(input.begin(), input.begin() + 3000 * 4),
        tail(input.begin() + 3000 * 4, input.end());
    const auto in = pcm(44100, 2, 16), out = pcm(48000, 2, 16);
    std::vector<uint8_t> expected = convert(in, out, head);
    const std::vector<uint8_t> second = convert(in, out, tail);
    expected.insert(expected.end(), second.begin(), second.end());

    // 3000 frames, two zero counts, 5000 frames.
    struct Script {
        const std::vector<uint8_t> *input;
        // The counts before the zeros add up to the 3000 frames of the head and those after them
        // to the 5000 of the tail, so both cuts agree.
        std::vector<uint32_t> frames = {1000, 2000, 0, 0, 2500, 2500};
        // The first counter is an index into the counts, the second a position in bytes.
        size_t next = 0, offset = 0;
        // The bytes handed over are kept here because the converter reads them after the callback
        // has returned. They stay valid until the next call replaces them.
        std::vector<uint8_t> piece = {};
    } script{&input};
    auto callback = [](AudioConverterRef, uint32_t *io, AudioBufferList *data, AudioStreamPacketDescription **,
                       void *context) -> OSStatus {
        // Once the counts are used up the callback goes on answering zero, which also ends the
        // second stream and brings out its last frames.
        auto *s = static_cast<Script *>(context);
        *io = s->next < s->frames.size() ? s->frames[s->next++] : 0;
        s->piece.assign(s->input->begin() + s->offset, s->input->begin() + s->offset + *io * 4);
        s->offset += *io * 4;
        data->mBuffers[0].mData = s->piece.data();
        data->mBuffers[0].mDataByteSize = *io * 4;
        return 0;
    };
    ConverterOwner owner(in, out);
    std::vector<uint8_t> result, block;
    for (;;) {
        uint32_t made = 0;
        ASSERT_EQ(fillOnce(owner.converter.get(), callback, &script, out, 1024, block, made), 0);
        // A fill that made nothing does not prove the end, since the first stream may just have
        // finished. The loop stops only when the script has run out as well.
        if (made == 0 && script.next >= script.frames.size())
            break;
        result.insert(result.end(), block.begin(), block.end());
    }
    ASSERT_EQ(result.size(), expected.size());
    // Searching for the first differing byte makes a failure show where the streams part, for
    // instance right at the join, without printing them whole.
    size_t firstDifference = 0;
    while (firstDifference < result.size() && result[firstDifference] == expected[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, result.size());
}

// A callback that reports an error stops the fill, which hands back the
// error and the frames made so far; the next fill goes on seamlessly.
TEST(AudioConverter, CallbackErrorsPauseWithoutLosingInput)
{
    const std::vector<uint8_t> input = packInts(testSignal(6000, 16), 16);
    const auto in = pcm(44100, 2, 16), out = pcm(32000, 2, 16);
    const std::vector<uint8_t> expected = convert(in, out, input, {500});

    struct Flaky {
        Feeder feeder;
        unsigned calls = 0;
    } flaky;
    flaky.feeder.input = &input;
    flaky.feeder.bytesPerFrame = 4;
    flaky.feeder.pieces = {500};
    auto callback = [](AudioConverterRef c, uint32_t *io, AudioBufferList *data, AudioStreamPacketDescription **d,
                       void *context) -> OSStatus {
        auto *f = static_cast<Flaky *>(context);
        // Calls 3, 6, 9 and so on fail before the feeder is reached, so its position does not move
        // and no input is lost. The count still holds the request, and the converter must not take
        // it for frames delivered.
        if (++f->calls % 3 == 0)
            return fourCC("wait"); // nothing now, and the count is left as it came
        return Feeder::callback(c, io, data, d, &f->feeder);
    };
    ConverterOwner owner(in, out);
    std::vector<uint8_t> result, block;
    unsigned pauses = 0;
    // The limit turns a converter that never finishes into a failed comparison instead of a
    // hanging test.
    for (int guard = 0; guard < 10000; ++guard) {
        uint32_t made = 0;
        OSStatus status = fillOnce(owner.converter.get(), callback, &flaky, out, 700, block, made);
        // The frames are appended before the status is looked at, because a fill stopped by an
        // error may have made some.
        result.insert(result.end(), block.begin(), block.end());
        // A paused fill may return no frames without being at the end, so zero frames end the loop
        // only when the status is not the pause.
        if (status == OSStatus(fourCC("wait")))
            ++pauses;
        else if (made == 0)
            break;
    }
    EXPECT_GT(pauses, 0u);
    EXPECT_TRUE(result == expected);
}

// Bad hand-overs and bad output lists are refused with a status, never read
// or written out of bounds; an output list smaller than the count limits
// the frames made.
TEST(AudioConverter, BadBuffersAreRefused)
{
    const auto in = pcm(44100, 2, 16), out = pcm(44100, 2, 16);
    ConverterOwner owner(in, out);
    AudioConverterRef c = owner.converter.get();
    std::vector<uint8_t> block;
    uint32_t made = 0;

    auto nullData = [](AudioConverterRef, uint32_t *io, AudioBufferList *, AudioStreamPacketDescription **,
                       void *) -> OSStatus {
        *io = 10; // frames claimed, buffer left empty
        return 0;
    };
    EXPECT_EQ(statusToString(fillOnce(c, nullData, nullptr, out, 10, block, made)), "insz");
    EXPECT_EQ(made, 0u);

    // The data is static so that the lambda can use it without a capture; a lambda that captures
    // could not be turned into the plain function pointer the converter takes. Eight bytes are 2
    // frames, while the callback claims 10, which need 40.
    static std::vector<uint8_t> shortData(8);
    auto tooFewBytes = [](AudioConverterRef, uint32_t *io, AudioBufferList *data, AudioStreamPacketDescription **,
                          void *) -> OSStatus {
        *io = 10;
        data->mBuffers[0].mData = shortData.data();
        data->mBuffers[0].mDataByteSize = uint32_t(shortData.size());
        return 0;
    };
    EXPECT_EQ(statusToString(fillOnce(c, tooFewBytes, nullptr, out, 10, block, made)), "insz");

    // The same converter is used again, so this also shows that it still works after two refused
    // hand-overs.
    const std::vector<uint8_t> input = packInts(testSignal(100, 16), 16);
    Feeder feeder;
    feeder.input = &input;
    feeder.bytesPerFrame = 4;
    // 43 bytes hold 10 whole frames of 4 and 3 bytes over. Of the 50 frames asked for, 10 are
    // made, and the size reported is 40: the odd bytes are not counted.
    std::vector<uint8_t> small(10 * 4 + 3);
    AudioBufferList list{1, {{2, uint32_t(small.size()), small.data()}}};
    made = 50;
    EXPECT_EQ(AudioConverterFillComplexBuffer(c, Feeder::callback, &feeder, &made, &list, nullptr), 0);
    EXPECT_EQ(made, 10u);
    EXPECT_EQ(list.mBuffers[0].mDataByteSize, 40u);

    // Interleaved output needs one buffer, so a list of two does not match the format and is
    // refused before its empty buffers matter.
    AudioBufferListPtr two = allocateAudioBufferList(2);
    made = 1;
    EXPECT_EQ(AudioConverterFillComplexBuffer(c, Feeder::callback, &feeder, &made, two.get(), nullptr),
              kAudio_ParamError);
    EXPECT_EQ(AudioConverterFillComplexBuffer(nullptr, Feeder::callback, &feeder, &made, &list, nullptr),
              kAudio_ParamError);
}

// Converters on different threads do not disturb each other.
TEST(AudioConverter, ConvertersRunInParallel)
{
    const std::vector<uint8_t> input = packInts(testSignal(40000, 24), 24);
    const auto in = pcm(96000, 2, 24), out = pcm(44100, 2, 16);
    const std::vector<uint8_t> expected = convert(in, out, input);
    // The vector has its final size before a thread starts, since growing it would move the
    // elements the threads write to. The threads share the input, which nobody changes.
    std::vector<std::vector<uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (auto &r : results)
        threads.emplace_back([&] { r = convert(in, out, input, {777, 5}); });
    // The results may be read only after the joins, and a thread object destroyed without one
    // would end the program.
    for (auto &t : threads)
        t.join();
    for (const auto &r : results)
        EXPECT_TRUE(r == expected);
}

// The encode loop's use: each pass asks for one chunk of output, the
// callback reads one chunk from a decoder (which here delivers short reads
// and sometimes nothing before its end), the loop stops at "end of file and
// 0 frames" and resets after a pass that made nothing. Every frame arrives,
// the same as from a one-piece run.
TEST(AudioConverter, TheEncodeLoopGetsEveryFrame)
{
    const std::vector<uint8_t> input = packInts(testSignal(50000, 24), 24);
    const auto F = pcm(96000, 2, 24), G = pcm(44100, 2, 16);
    const std::vector<uint8_t> expected = convert(F, G, input, {}, {100000});

    // Stands in for a decoder with awkward read sizes. Its end flag is raised by the read that
    // delivers the last frame, not by the empty read after it.
    struct Decoder {
        const std::vector<uint8_t> *pcm;
        size_t offset = 0;
        unsigned reads = 0;
        bool isEndOfFile = false;
        uint32_t readAudio(AudioBufferList *list, uint32_t frames)
        {
            ++reads;
            // Reads 1 to 4 give up to 1300, 1600, 1900 and 2200 frames, read 5 gives none, read 6
            // up to 2800. The empty reads before the end stand alone, so they do not end the
            // stream as two in a row would.
            uint32_t n = reads % 5 == 0 ? 0 : std::min<uint32_t>(frames, 1000 + reads % 7 * 300);
            // Limits the read to the frames that are left, at 6 bytes per frame, so the copy stays
            // inside the input.
            n = uint32_t(std::min<size_t>(n, (pcm->size() - offset) / 6));
            std::memcpy(list->mBuffers[0].mData, pcm->data() + offset, size_t(n) * 6);
            offset += size_t(n) * 6;
            list->mBuffers[0].mDataByteSize = n * 6;
            isEndOfFile = offset == pcm->size();
            return n;
        }
    };
    struct Operation {
        Decoder decoder;
        // Room for 4096 frames of 6 bytes. The block belongs to the operation and not to the
        // callback, so the pointer handed over is still valid while the converter reads it.
        std::vector<uint8_t> chunk = std::vector<uint8_t>(4096 * 6);
        AudioBufferList chunkList{};
    } op{{&input}};
    auto callback = [](AudioConverterRef, uint32_t *io, AudioBufferList *data, AudioStreamPacketDescription **,
                       void *context) -> OSStatus {
        auto *o = static_cast<Operation *>(context);
        // The list is set up again for each call because readAudio replaces the buffer's byte size
        // by what it delivered, and the full capacity would otherwise be lost.
        o->chunkList = {1, {{2, uint32_t(o->chunk.size()), o->chunk.data()}}};
        *io = o->decoder.readAudio(&o->chunkList, uint32_t(o->chunk.size() / 6));
        data->mBuffers[0] = o->chunkList.mBuffers[0];
        return 0;
    };

    ConverterOwner owner(F, G);
    AudioConverterRef c = owner.converter.get();
    const uint32_t mastering = kAudioConverterSampleRateConverterComplexity_Mastering, best = 127;
    ASSERT_EQ(AudioConverterSetProperty(c, kAudioConverterSampleRateConverterComplexity, 4, &mastering), 0);
    ASSERT_EQ(AudioConverterSetProperty(c, kAudioConverterSampleRateConverterQuality, 4, &best), 0);
    const uint32_t n = 4096;
    std::vector<uint8_t> result;
    // The number of passes is bounded so that a loop that makes no progress ends in a failed
    // comparison.
    for (int pass = 0; pass < 100000; ++pass) {
        std::vector<uint8_t> block(n * G.mBytesPerFrame);
        AudioBufferList list{1, {{2, uint32_t(block.size()), block.data()}}};
        uint32_t m = n;
        ASSERT_EQ(AudioConverterFillComplexBuffer(c, callback, &op, &m, &list, nullptr), 0);
        // Both conditions are needed. The flag is already up while converted frames are still to
        // come, and zero frames alone may just mean a pause.
        if (op.decoder.isEndOfFile && m == 0)
            break;
        if (m == 0) {
            AudioConverterReset(c);
            continue;
        }
        // The amount kept is taken from the byte size in the list and not from m, so the test also
        // depends on the converter setting it correctly.
        result.insert(result.end(), block.begin(), block.begin() + list.mBuffers[0].mDataByteSize);
    }
    EXPECT_TRUE(result == expected);
}
