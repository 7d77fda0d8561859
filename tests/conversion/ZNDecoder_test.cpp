// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ZNDecoder.h"

#include "DecoderTesting.h"

#include "platform/ZNException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

// A decoder of `frames` frames of 16-bit stereo whose samples count up, so
// that every delivered byte can be checked.
class CountingDecoder : public ZNDecoder {
public:
    // The settings are static because a decoder is created from a path alone and open() already
    // needs the format. They outlive each decoder, so a value set by one test stays until
    // something resets it.
    static inline int64_t framesInFile = 0;
    static inline uint32_t bitsPerChannel = 16;
    static inline double sampleRate = 44100;
    // What the file claims, when it differs from what it holds.
    static inline std::optional<int64_t> declared;

    const char *decoderName() const override { return "CountingDecoder"; }
    // The claim is looked up on every call, so a test can set it after the decoder has been
    // created.
    int64_t totalFrames() const override { return declared.value_or(framesInFile); }
    int fills = 0;

    void fillPCMBuffer() override
    {
        // Counting the calls lets a test tell reads served from the ring buffer from those that
        // needed new data.
        ++fills;
        RingBuffer &ring = pcmBuffer();
        auto *out = reinterpret_cast<uint16_t *>(ring.exposeBufferForWriting());
        // A fill is limited by the free space and by what the file still holds, both in 4-byte
        // frames. With an empty 32768-byte ring and 100000 frames left, it produces 8192.
        const int64_t frames = std::min<int64_t>(ring.freeSpaceAvailable() / 4, framesInFile - _produced);
        // Each sample's value is its position in the whole stream, modulo 65536: frame f holds 2f
        // on the left and 2f + 1 on the right. Lost, repeated or swapped data therefore shows as a
        // wrong number.
        for (int64_t i = 0; i < frames * 2; ++i)
            out[i] = uint16_t(_produced * 2 + i);
        ring.wroteBytes(uint32_t(frames * 4));
        _produced += frames;
        // The end is flagged in the same fill that writes the last frame. A file of 0 frames
        // reaches it on its first fill, having written nothing.
        if (_produced == framesInFile)
            setEndOfFile();
    }

protected:
    // The constructor is protected, so the base class needs friendship for its create() to build
    // this type.
    friend class ZNDecoder;
    explicit CountingDecoder(QString path) : ZNDecoder(std::move(path)) {}
    bool open() override { return setDecodeFormat(sampleRate, 2, bitsPerChannel); }

private:
    int64_t _produced = 0;
};

// Everything a test may have altered is put back before creation, since open() reads the statics.
// Tests that want another declared length must set it after this call.
std::unique_ptr<ZNDecoder> makeDecoder(int64_t frames)
{
    CountingDecoder::framesInFile = frames;
    CountingDecoder::bitsPerChannel = 16;
    CountingDecoder::sampleRate = 44100;
    CountingDecoder::declared.reset();
    return ZNDecoder::create<CountingDecoder>("/nowhere/counting");
}

// Passes only if the call throws a ZNException whose reason quotes the condition word for word;
// any other exception type escapes and fails the test.
void expectPrecondition(const std::function<void()> &call, const char *condition)
{
    try {
        call();
        ADD_FAILURE() << "no exception for " << condition;
    } catch (const ZNException &exception) {
        EXPECT_EQ(exception.reason(), QString("Invalid parameter not satisfying: %1").arg(condition));
    }
}

} // namespace

TEST(ZNDecoder, PublishesTheDecoderOutputFormat)
{
    auto decoder = makeDecoder(10);
    ASSERT_TRUE(decoder);
    const AudioStreamBasicDescription format = decoder->decodeFormat();
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(format.mFormatFlags, 12u);
    EXPECT_EQ(format.mFramesPerPacket, 1u);
    EXPECT_EQ(format.mBytesPerFrame, 4u);
    EXPECT_EQ(format.mBytesPerPacket, 4u);
    // At 4 bytes per frame this capacity is 8192 frames, the figure the fill-counting test depends
    // on.
    EXPECT_EQ(decoder->pcmBuffer().size(), 32768u);
}

TEST(ZNDecoder, ReadAudioPreconditions)
{
    auto decoder = makeDecoder(10000);
    std::vector<uint8_t> data(4096 * 4);
    AudioBufferList list{1, {{2, uint32_t(data.size()), data.data()}}};
    expectPrecondition([&] { decoder->readAudio(nullptr, 1); }, "NULL != bufferList");
    AudioBufferList none{0, {{2, uint32_t(data.size()), data.data()}}};
    expectPrecondition([&] { decoder->readAudio(&none, 1); }, "0 < bufferList->mNumberBuffers");
    expectPrecondition([&] { decoder->readAudio(&list, 0); }, "0 < frameCount");
    // 4096 frames need 16384 bytes, so a buffer of 16383 is the largest that must be refused.
    list.mBuffers[0].mDataByteSize = 4096 * 4 - 1;
    expectPrecondition([&] { decoder->readAudio(&list, 4096); }, "bufferList->mBuffers[0].mDataByteSize >= byteCount");
    // None of the refused calls may move the read position.
    EXPECT_EQ(decoder->currentFrame(), 0);
}

TEST(ZNDecoder, TheLastReadReturnsWhatIsLeftThenNothingAtTheEnd)
{
    auto decoder = makeDecoder(4096 + 1000);
    std::vector<uint16_t> data(4096 * 2);
    AudioBufferList list{1, {{0, uint32_t(data.size() * 2), data.data()}}};

    ASSERT_EQ(decoder->readAudio(&list, 4096), 4096u);
    // The last sample of the first read is the right channel of frame 4095: 2 * 4095 + 1 = 8191.
    EXPECT_EQ(data[8191], 8191);

    // mDataByteSize works both ways: capacity going in, bytes delivered coming out. It has to be
    // restored before every read, or a short read would shrink the next one's buffer.
    list.mBuffers[0].mDataByteSize = uint32_t(data.size() * 2);
    ASSERT_EQ(decoder->readAudio(&list, 4096), 1000u);
    EXPECT_EQ(list.mBuffers[0].mDataByteSize, 4000u);
    // The list was set up with 0 channels, so the 2 found here was filled in by the read.
    EXPECT_EQ(list.mBuffers[0].mNumberChannels, 2u);
    // The second read carries on at frame 4096, whose left sample is 4096 * 2 = 8192.
    EXPECT_EQ(data[0], 8192);
    EXPECT_EQ(data[1999], 8192 + 1999);
    EXPECT_EQ(decoder->currentFrame(), 5096);

    list.mBuffers[0].mDataByteSize = uint32_t(data.size() * 2);
    EXPECT_EQ(decoder->readAudio(&list, 4096), 0u);
    EXPECT_EQ(list.mBuffers[0].mDataByteSize, 0u);
    EXPECT_TRUE(decoder->isEndOfFile());
    EXPECT_EQ(decoder->currentFrame(), 5096);
}

TEST(ZNDecoder, FillsOnlyWhenTheBufferHoldsLessThanAsked)
{
    auto decoder = makeDecoder(100000);
    // The cast is sound because makeDecoder creates only CountingDecoder objects.
    auto *counting = static_cast<CountingDecoder *>(decoder.get());
    std::vector<uint8_t> data(1000 * 4);
    AudioBufferList list{1, {{0, uint32_t(data.size()), data.data()}}};
    decoder->readAudio(&list, 1000);
    EXPECT_EQ(counting->fills, 1);
    // One fill stores 8192 frames: eight reads of 1000 need no second fill.
    for (int i = 0; i < 7; ++i) {
        list.mBuffers[0].mDataByteSize = uint32_t(data.size());
        decoder->readAudio(&list, 1000);
    }
    EXPECT_EQ(counting->fills, 1);
    list.mBuffers[0].mDataByteSize = uint32_t(data.size());
    // Eight reads used 8000 of the 8192 buffered frames, so 192 remain. The ninth needs a second
    // fill, yet still returns its full 1000 frames.
    EXPECT_EQ(decoder->readAudio(&list, 1000), 1000u);
    EXPECT_EQ(counting->fills, 2);
}

TEST(ZNDecoder, AFormatWithoutBytesPerFrameIsNotPublished)
{
    // Noting the log size first limits the comparison to messages written by this one creation.
    const qsizetype before = DecoderTesting::logSize();
    CountingDecoder::framesInFile = 10;
    CountingDecoder::bitsPerChannel = 4;
    EXPECT_FALSE(ZNDecoder::create<CountingDecoder>("/nowhere/counting"));
    EXPECT_EQ(DecoderTesting::logMessagesSince(before), QStringList{"Failed To Determine mBytesPerFrame."});
}

TEST(ZNDecoder, ThePCMTapSeesEveryDeliveredByteInOrder)
{
    auto decoder = makeDecoder(20000);
    std::vector<uint16_t> seen;
    // The tap copies what it is handed into one growing vector, which can then be checked against
    // each read and against the whole stream.
    decoder->setPCMTap([&](std::span<const std::byte> pcm) {
        const auto *samples = reinterpret_cast<const uint16_t *>(pcm.data());
        seen.insert(seen.end(), samples, samples + pcm.size() / 2);
    });
    std::vector<uint16_t> data(3000 * 2);
    AudioBufferList list{1, {{2, uint32_t(data.size() * 2), data.data()}}};
    int64_t delivered = 0;
    // The 20000 frames come out as six reads of 3000 and one of 2000, and then a read of 0 ends
    // the loop. The total exceeds one ring of 8192 frames, so the order is also checked across
    // refills.
    while (true) {
        list.mBuffers[0].mDataByteSize = uint32_t(data.size() * 2);
        const uint32_t frames = decoder->readAudio(&list, 3000);
        if (frames == 0)
            break;
        // What the caller got is what the tap saw last.
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + frames * 2, seen.end() - frames * 2));
        delivered += frames;
    }
    ASSERT_EQ(delivered, 20000);
    ASSERT_EQ(seen.size(), size_t(40000));
    // 40000 samples stay below 65536, so no value repeats and each one identifies its exact place.
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], uint16_t(i)) << i;
}

// At the end of its file a decoder that delivered fewer frames than its
// file declares fails, naming the file and both counts; so does one that
// delivered nothing from a file of unknown length. A file that declares
// nothing and holds nothing is empty, not damaged.
TEST(ZNDecoder, AShortDeliveryFailsAtTheEnd)
{
    const struct {
        int64_t holds;
        int64_t declares;
        QString failure;
    } cases[] = {
        {600, 1000, "The File /nowhere/counting Ended After 600 Of Its 1000 Frames."},
        {0, 1000, "The File /nowhere/counting Ended After 0 Of Its 1000 Frames."},
        {0, -1, "The File /nowhere/counting Holds No Audio That Can Be Decoded."},
        {0, 0, ""},
        {600, -1, ""},
        {1000, 1000, ""},
        {1200, 1000, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.holds << " of " << c.declares);
        auto decoder = makeDecoder(c.holds);
        // This must follow makeDecoder, which clears the declared length. In the table, -1 means
        // the length is unknown.
        CountingDecoder::declared = c.declares;
        ASSERT_TRUE(decoder);
        const DecoderTesting::DecodeResult result = DecoderTesting::decodeUntilFailure(*decoder, 256);
        // Frames delivered before a failure still count: 600 of a declared 1000 arrive before the
        // error. A file holding 1200 against a declared 1000 gives up all 1200 without one.
        EXPECT_EQ(result.frames, c.holds);
        EXPECT_EQ(result.failure, c.failure);
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(result.failureName, ZNException::IllegalInput);
        }
        // The check runs once: reading on at the end gives 0 frames.
        std::vector<uint8_t> chunk(1024);
        AudioBufferList list{1, {{0, uint32_t(chunk.size()), chunk.data()}}};
        EXPECT_EQ(decoder->readAudio(&list, 256), 0u);
    }
}

// A rate that is not a positive number is refused at open, with a message
// naming the file.
TEST(ZNDecoder, ARateOfZeroIsRefusedAtOpen)
{
    // NaN is listed beside zero and a negative rate because every ordered comparison with it is
    // false, so a test for rate <= 0 alone would let it through.
    for (double rate : {0.0, -8000.0, std::nan("")}) {
        CountingDecoder::framesInFile = 10;
        CountingDecoder::sampleRate = rate;
        // The mark is taken anew for each rate, so every refusal must log exactly one message of
        // its own.
        const qsizetype before = DecoderTesting::logSize();
        EXPECT_FALSE(ZNDecoder::create<CountingDecoder>("/nowhere/rate")) << rate;
        EXPECT_EQ(
            DecoderTesting::logMessagesSince(before),
            QStringList{QString("The File /nowhere/rate Declares A Sample Rate Of %1 Hz, Which Cannot Be Decoded.")
                            .arg(QString::number(rate))});
    }
    // The rate is static and still NaN after the loop, so it is restored for decoders created
    // without makeDecoder.
    CountingDecoder::sampleRate = 44100;
}
