// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/vorbis/OggVorbisDecoder.h"

#include "DecoderTesting.h"
#include "TestSupport.h"

#include "platform/ZNException.h"

#include <gtest/gtest.h>

#include <vector>

using namespace DecoderTesting;

namespace {

// The encoder's input is written beside the result as `name` plus ".wav", so two files made in one
// folder need different names. The frame count given here is what the tests later expect back from
// the decoder.
QString vorbisFile(const QString &folder, const QString &name, int channels, int64_t frames, int rate = 44100)
{
    const QString path = folder + "/" + name;
    TestSupport::runOrFail("oggenc",
                           {"-Q", "-q", "3", "-o", path, makeWave(folder, name + ".wav", rate, 16, channels, frames)});
    return path;
}

// The reference decoding: oggdec's raw 16-bit little-endian signed output.
QByteArray oggdecReference(const QString &folder, const QString &path)
{
    // The raw file has one fixed name per folder, so a second call in the same folder overwrites
    // it. The bytes are read into memory before returning, so an earlier reference stays usable.
    const QString raw = folder + "/reference.raw";
    TestSupport::runOrFail("oggdec", {"-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", raw, path});
    return TestSupport::readFile(raw);
}

// Turns a throwing call into a string that a test can compare. It also expects the exception's
// name to be InternalInconsistency, so failures raised under another name need a different helper.
// Exceptions of other types pass through.
QString exceptionReason(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ZNException &exception) {
        // A non-fatal check, so the reason is still returned and compared when the name is wrong.
        EXPECT_EQ(exception.name(), ZNException::InternalInconsistency);
        return exception.reason();
    }
    return "no exception";
}

struct VorbisCase {
    int channels;
    uint32_t tag;
    std::vector<uint32_t> labels; // in Vorbis channel order; empty for Unknown
};

// googletest needs unique suffixes made of letters, digits and underscores. The channel count
// differs in every row, so it is enough: six channels give "channels6".
std::string caseName(const ::testing::TestParamInfo<VorbisCase> &info)
{
    return "channels" + std::to_string(info.param.channels);
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// VorbisCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const VorbisCase &c, std::ostream *os)
{
    *os << c.channels << " channels";
}

class VorbisFiles : public ::testing::TestWithParam<VorbisCase> {};

} // namespace

TEST_P(VorbisFiles, DecodeSampleIdenticallyToOggdecWithVorbisChannelOrder)
{
    const VorbisCase &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder("vorbis");
    constexpr int64_t kFrames = 20000;
    const QString path = vorbisFile(folder, "in.ogg", c.channels, kFrames);
    const QByteArray reference = oggdecReference(folder, path);
    // Checks the reference itself before anything is compared with it: six channels must give
    // 20000 * 6 * 2 = 240000 bytes.
    ASSERT_EQ(reference.size(), kFrames * c.channels * 2);

    auto decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    // Shows which decoder the factory picked, since the PCM comparison alone would also pass with
    // another decoder that reads the file correctly.
    EXPECT_STREQ(decoder->decoderName(), "OggVorbisDecoder");
    const AudioStreamBasicDescription format = decoder->decodeFormat();
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mChannelsPerFrame, uint32_t(c.channels));
    EXPECT_EQ(format.mBitsPerChannel, 16u);
    EXPECT_EQ(format.mBytesPerFrame, uint32_t(2 * c.channels));
    EXPECT_EQ(format.mFormatFlags, kDecoderOutputFormatFlags);
    EXPECT_EQ(decoder->totalFrames(), kFrames);

    const AudioChannelLayout *layout = decoder->channelLayout();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->mChannelLayoutTag, c.tag);
    // The tag alone does not settle the order: the rows with 3, 7 and 8 channels share one tag and
    // differ only in their labels.
    EXPECT_EQ(channelLabelsForLayout(layout), c.labels);

    DecodeResult result = decodeAll(*decoder, 1000);
    EXPECT_EQ(result.frames, kFrames);
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not both byte
    // arrays.
    EXPECT_TRUE(result.pcm == reference) << "decoded PCM differs from oggdec";
}

// Vorbis puts the centre between left and right, so label 3 stands between 1 and 2 in the rows
// with 3 and with 5 to 8 channels. The Vorbis specification fixes no order beyond eight channels,
// hence the Unknown tag and empty list for nine; a layout must still be returned there.
INSTANTIATE_TEST_SUITE_P(
    Table, VorbisFiles,
    ::testing::Values(VorbisCase{1, kAudioChannelLayoutTag_Mono, {3}},
                      VorbisCase{2, kAudioChannelLayoutTag_Stereo, {1, 2}},
                      VorbisCase{3, kAudioChannelLayoutTag_UseChannelDescriptions, {1, 3, 2}},
                      VorbisCase{4, kAudioChannelLayoutTag_Quadraphonic, {1, 2, 5, 6}},
                      VorbisCase{5, kAudioChannelLayoutTag_MPEG_5_0_C, {1, 3, 2, 5, 6}},
                      VorbisCase{6, kAudioChannelLayoutTag_MPEG_5_1_C, {1, 3, 2, 5, 6, 4}},
                      VorbisCase{7, kAudioChannelLayoutTag_UseChannelDescriptions, {1, 3, 2, 5, 6, 9, 4}},
                      VorbisCase{8, kAudioChannelLayoutTag_UseChannelDescriptions, {1, 3, 2, 5, 6, 33, 34, 4}},
                      VorbisCase{9, kAudioChannelLayoutTag_Unknown, {}}),
    caseName);

// Reads larger than the ring buffer leave it with less room than one frame;
// filling it then must neither fail nor end the stream.
TEST(OggVorbisDecoder, ReadsLargerThanTheBufferDecodeEverything)
{
    const QString folder = TestSupport::makeTemporaryFolder("large-reads");
    const QString path = vorbisFile(folder, "six.ogg", 6, 60000);
    const QByteArray reference = oggdecReference(folder, path);
    auto decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    // A frame is 12 bytes here, so 8192 frames are 98304 bytes, three times the 32768-byte ring.
    // The ring holds 2730 whole frames, 32760 bytes, which leaves 8 bytes that no frame fits into.
    DecodeResult result = decodeAll(*decoder, 8192);
    EXPECT_EQ(result.frames, 60000);
    EXPECT_TRUE(result.pcm == reference);
    EXPECT_EQ(result.largestRingBufferSize, 32768u);
}

TEST(OggVorbisDecoder, FillingStopsWhenTheRoomLeftIsNoLargerThanTheLastRead)
{
    const QString folder = TestSupport::makeTemporaryFolder("fill");
    auto decoder = ZNDecoder::decoderWithFilename(vorbisFile(folder, "stereo.ogg", 2, 44100));
    ASSERT_TRUE(decoder);
    // Called directly, with nothing read out in between, so the ring shows exactly where one fill
    // stops.
    decoder->fillPCMBuffer();
    RingBuffer &ring = decoder->pcmBuffer();
    EXPECT_FALSE(decoder->isEndOfFile());
    EXPECT_GT(ring.bytesAvailable(), 0u);
    // Two 16-bit channels make a 4-byte frame; only whole frames may be in the ring.
    EXPECT_EQ(ring.bytesAvailable() % 4, 0u);
    // A Vorbis packet yields at most 1024 frames here, so the fill stops with
    // less than 4096 bytes of room.
    EXPECT_LT(ring.freeSpaceAvailable(), 4096u);
}

TEST(OggVorbisDecoder, ChainedStreamsDecodeOneAfterTheOther)
{
    const QString folder = TestSupport::makeTemporaryFolder("chained");
    // libvorbisfile (and so oggdec) skips a first link whose audio fits in one
    // page; the first link here spans several.
    const QByteArray first = TestSupport::readFile(vorbisFile(folder, "a.ogg", 2, 60000));
    const QByteArray second = TestSupport::readFile(vorbisFile(folder, "b.ogg", 2, 7000));
    const QString path = folder + "/chained.ogg";
    // Ogg chaining is plain concatenation of complete streams, so joining the bytes of two files
    // is enough.
    TestSupport::writeFile(path, first + second);
    const QByteArray reference = oggdecReference(folder, path);

    auto decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    // The total covers both links, 60000 + 7000, and is known before any audio is decoded.
    EXPECT_EQ(decoder->totalFrames(), 67000);
    DecodeResult result = decodeAll(*decoder);
    EXPECT_EQ(result.frames, 67000);
    EXPECT_TRUE(result.pcm == reference);

    // A link with another channel count would misalign every frame after it.
    TestSupport::writeFile(path, first + TestSupport::readFile(vorbisFile(folder, "mono.ogg", 1, 7000)));
    // Opening must succeed: the channel change is reported only when decoding reaches the second
    // link.
    auto mixed = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(exceptionReason([&] { decodeAll(*mixed); }), "Chained Ogg Vorbis Stream Changes From 2 To 1 Channels.");
}

TEST(OggVorbisDecoder, BadFilesRaiseTheirMessages)
{
    const QString folder = TestSupport::makeTemporaryFolder("bad");
    const QString good = folder + "/noise.ogg";
    TestSupport::runOrFail("sox", {"-r", "44100", "-n", "-b", "16", "-c", "2", folder + "/noise.wav", "synth", "2",
                                   "whitenoise", "vol", "0.5"});
    TestSupport::runOrFail("oggenc", {"-Q", "-o", good, folder + "/noise.wav"});
    const QByteArray bytes = TestSupport::readFile(good);

    // The identification header alone: the probe says Vorbis, vorbisfile does not.
    TestSupport::writeFile(folder + "/header.ogg", bytes.left(200));
    // The first page of a Vorbis stream takes 58 bytes, so 200 bytes end before the remaining
    // headers are complete.
    EXPECT_EQ(exceptionReason([&] { ZNDecoder::decoderWithFilename(folder + "/header.ogg"); }),
              "Failed ov_test.  Not a vaild Ogg Vorbis file.");

    // Damage in the middle is a hole in the data, not an end of the stream.
    QByteArray damaged = bytes;
    // XOR with a non-zero value changes every one of the 50 bytes, so the page checksum cannot
    // match by luck. The length stays the same and the last page intact, so the file still opens.
    for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 50; ++i)
        damaged[i] = char(damaged[i] ^ 0x55);
    TestSupport::writeFile(folder + "/damaged.ogg", damaged);
    auto decoder = ZNDecoder::decoderWithFilename(folder + "/damaged.ogg");
    ASSERT_TRUE(decoder);
    EXPECT_EQ(exceptionReason([&] { decodeAll(*decoder); }), "ov_read Failed.");
}

// A file cut anywhere is refused by libvorbisfile or fails once the pages
// before the cut are read (a cut through the last page too); bytes after the
// last page (an ID3v1 tag some taggers append) leave a complete stream
// complete.
TEST(OggVorbisDecoder, ACutFileFailsAfterItsCompletePages)
{
    const QString folder = TestSupport::makeTemporaryFolder("cut");
    const QString good = vorbisFile(folder, "good.ogg", 2, 44100);
    const QByteArray bytes = TestSupport::readFile(good);
    const Decoded whole = decodeAll(*ZNDecoder::decoderWithFilename(good));

    // Even one missing byte leaves the last page incomplete; libogg then never delivers it, nor
    // the end-of-stream flag it carries.
    for (qsizetype length : {bytes.size() / 2, bytes.size() - 20, bytes.size() - 1}) {
        SCOPED_TRACE(length);
        const QString path = truncatedCopy(good, folder + QString("/cut%1.ogg").arg(length), length);
        std::unique_ptr<ZNDecoder> decoder;
        // The decoder is assigned inside the call, so it stays null exactly when opening throws.
        // After a successful open the returned text is "no exception" and is not used.
        const QString refusal = exceptionReason([&] { decoder = ZNDecoder::decoderWithFilename(path); });
        if (!decoder) {
            EXPECT_EQ(refusal, "Failed ov_test.  Not a vaild Ogg Vorbis file.");
            continue;
        }
        // This failure is named IllegalInput, which exceptionReason would reject, and the PCM
        // decoded before it is needed too.
        const DecodeResult result = decodeUntilFailure(*decoder);
        EXPECT_EQ(result.failureName, ZNException::IllegalInput);
        // Only the start is compared, because what follows "After" depends on where the cut fell.
        EXPECT_TRUE(
            result.failure.startsWith("The Ogg Vorbis Stream Of File " + path + " Ends Before Its Last Page After "))
            << result.failure.toStdString();
        // What was decoded must be a prefix of the full decoding; output longer than the whole
        // would fail as well.
        EXPECT_TRUE(result.pcm == whole.pcm.left(result.pcm.size()));
    }

    const QString tagged = folder + "/tagged.ogg";
    // "TAG" and 125 spaces make the 128 bytes of an ID3v1 tag. They contain no Ogg page marker, so
    // no further page is found in them.
    TestSupport::writeFile(tagged, bytes + "TAG" + QByteArray(125, ' '));
    auto decoder = ZNDecoder::decoderWithFilename(tagged);
    ASSERT_TRUE(decoder);
    const DecodeResult result = decodeUntilFailure(*decoder);
    EXPECT_EQ(result.failure, "");
    EXPECT_TRUE(result.pcm == whole.pcm);
}
