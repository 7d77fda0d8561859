// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/flac/FLACDecoder.h"

#include "DecoderTesting.h"
#include "TestSupport.h"

#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include <FLAC/stream_encoder.h>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

using namespace DecoderTesting;

namespace {

// Checks the FLAC decoder against independent references. Most tests write a WAVE file, have the
// flac tool encode it and decode it to raw PCM, then open the same file through ZNDecoder and
// compare the two byte streams. Widths the tool does not take go through libFLAC, with a computed
// pattern as the reference. The remaining tests patch, splice or cut the encoded bytes and expect
// an exact exception reason or log message. References must be made before a file is patched, and
// the log size noted before an open whose messages are compared.
QString flacPath(const QString &folder, const QString &name)
{
    return folder + "/" + name;
}

// Encodes a WAVE file with the flac tool.
void flacEncode(const QString &wave, const QString &output, int blockSize, bool ogg = false)
{
    // The channel-map option makes the tool take the channels as they come, without judging the
    // WAVE's speaker layout; -f lets a file of the same name be overwritten.
    QStringList arguments{"-s",   "-f", "--no-padding", "--channel-map=none", "-b", QString::number(blockSize), "-o",
                          output, wave};
    // The streamable subset allows at most 4608 samples per block at the rates used here, and the
    // tool refuses more without --lax: 4608 itself passes, 16384 and 65535 need the option.
    if (blockSize > 4608)
        arguments.prepend("--lax");
    // Options are prepended because the list already ends with the input file.
    if (ogg)
        arguments.prepend("--ogg");
    TestSupport::runOrFail("flac", arguments);
}

// The reference decoding: flac's raw output, little-endian and signed at every width.
QByteArray flacReference(const QString &folder, const QString &flacFile, bool ogg = false)
{
    // Calls for the same folder share this file, so the bytes are read into memory before
    // returning and a later call may overwrite it.
    const QString raw = folder + "/reference.raw";
    // Headerless output can be compared directly. Signed samples matter at 8 bits, where WAVE
    // stores unsigned ones but the decoder delivers signed ones.
    QStringList arguments{"-d", "-s", "-f",    "--force-raw-format", "--endian=little", "--sign=signed",
                          "-o", raw,  flacFile};
    if (ogg)
        arguments.prepend("--ogg");
    TestSupport::runOrFail("flac", arguments);
    return TestSupport::readFile(raw);
}

// The bytes before the first frame: "fLaC" and the metadata blocks.
qsizetype metadataLength(const QByteArray &flac)
{
    // Starts behind the four marker bytes. The input must be a complete native FLAC stream, since
    // the walk ends at the block flagged as last; an Ogg file has another layout.
    qsizetype at = 4;
    for (;;) {
        const auto header = reinterpret_cast<const uint8_t *>(flac.constData() + at);
        // A block header is one byte of flag and type, then a 24-bit big-endian length that does
        // not count the header itself. For STREAMINFO it reads 0, 0, 34, which moves the offset
        // from 4 to 4 + 4 + 34 = 42.
        const qsizetype length = (qsizetype(header[1]) << 16) | (header[2] << 8) | header[3];
        at += 4 + length;
        // The top bit marks the last metadata block. It is tested after the offset has moved on,
        // so the result points at the first audio frame.
        if (header[0] & 0x80)
            return at;
    }
}

// Rewrites the total-samples field of STREAMINFO (the low 36 bits of bytes 18 to 25).
void setTotalSamples(QByteArray &flac, uint64_t total)
{
    // STREAMINFO's content begins at byte 8, so these eight bytes hold, from the top, 20 bits of
    // sample rate, 3 of channels, 5 of sample width and 36 of total samples. They are gathered as
    // one big-endian number.
    uint64_t field = 0;
    for (int i = 18; i < 26; ++i)
        field = field << 8 | uint8_t(flac[i]);
    // The mask keeps the upper 28 bits, so rate, channels and width survive. The total must be
    // below 2^36, or it would spill into them.
    field = (field & ~((uint64_t(1) << 36) - 1)) | total;
    // Written back from the last byte, because the lowest eight bits are taken off first.
    for (int i = 25; i >= 18; --i, field >>= 8)
        flac[i] = char(field & 0xFF);
}

// Zeroes STREAMINFO's MD5: a stream that carries none.
void clearMD5(QByteArray &flac)
{
    // The signature is the last 16 bytes of the 34-byte STREAMINFO, which ends at byte 42. All
    // zeros is FLAC's way of saying that no signature was computed.
    for (int i = 26; i < 42; ++i)
        flac[i] = 0;
}

// A sample pattern covering the width's range with distinct channels; the
// first sample of channel 0 is −1.
int32_t patternSample(int bits, uint32_t frame, uint32_t channel)
{
    // 64 bits are needed because the range of 32-bit samples is 2^32.
    const int64_t range = int64_t(1) << bits;
    // The remainder lies in 0 to range − 1 and is shifted to −range/2 to range/2 − 1. With 8 bits,
    // frame 1 of channel 0 gives 2654435761 % 256 = 177, less 128 is 49; frame 0 of channel 1
    // gives 55 − 128 = −73.
    const int64_t value = (int64_t(frame) * 2654435761u + channel * 40503u) % range - range / 2;
    // The formula would give −range/2 here. −1 has all bits set at every width, so a test can
    // recognise the first sample by its bytes alone.
    return frame == 0 && channel == 0 ? -1 : int32_t(value);
}

// Encodes the pattern with libFLAC itself, for widths the flac tool does not take.
void libflacEncode(const QString &path, int bits, uint32_t channels, uint32_t frames)
{
    // The setters below have to come before the init call, since libFLAC refuses changes to an
    // encoder that is already running.
    FLAC__StreamEncoder *encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, uint32_t(bits));
    FLAC__stream_encoder_set_sample_rate(encoder, 44100);
    FLAC__stream_encoder_set_blocksize(encoder, 1152);
    // The subset restricts the sample widths, and the 4-bit stream of the odd-widths test lies
    // outside it.
    FLAC__stream_encoder_set_streamable_subset(encoder, false);
    // A failed ASSERT leaves this helper, not the test that called it; the caller then goes on and
    // fails at opening or decoding the file.
    ASSERT_EQ(FLAC__stream_encoder_init_file(encoder, QFile::encodeName(path).constData(), nullptr, nullptr),
              FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    // Channels alternate fastest: frame 0 of all channels, then frame 1, and so on.
    std::vector<FLAC__int32> interleaved;
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            interleaved.push_back(patternSample(bits, i, c));
    // The count is in samples per channel, not in elements of the vector, which holds frames ×
    // channels.
    ASSERT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), frames));
    // Finishing writes the last, shorter block and goes back to fill in STREAMINFO's totals and
    // MD5, so it must precede the delete.
    ASSERT_TRUE(FLAC__stream_encoder_finish(encoder));
    FLAC__stream_encoder_delete(encoder);
}

// Uses EXPECT because ASSERT cannot return a value. The caller therefore has to assert the pointer
// before using it; the whole log is printed to explain a failed open.
std::unique_ptr<ZNDecoder> openOrFail(const QString &path)
{
    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    EXPECT_TRUE(decoder) << logMessagesSince(0).join('\n').toStdString();
    return decoder;
}

// Runs `call` and returns the reason of the ZNException it raises.
QString exceptionReason(const std::function<void()> &call, const char *expectedName)
{
    // Exceptions of other types pass through to the test framework. When nothing is raised the
    // name goes unchecked, and the returned text makes the caller's comparison with the expected
    // reason fail.
    try {
        call();
    } catch (const ZNException &exception) {
        EXPECT_EQ(exception.name(), expectedName);
        return exception.reason();
    }
    return "no exception";
}

// One row of the bit-identity table: the source's shape and how the tool is to encode it.
struct FlacCase {
    int bits;
    int channels;
    int blockSize;
    // Selects the Ogg container, and with it the file suffix and the decoder name the test
    // expects.
    bool ogg;
    // Samples per channel. No row's count is a multiple of its block size, so the streams end in a
    // short block: 22067 is five blocks of 4096 and 1587 left over.
    int64_t frames;
};

// Test names must be unique and may hold just letters, digits and underscores. The frame count is
// left out because the other four fields already differ from row to row, as in
// bits16_ch2_block4096_ogg.
std::string caseName(const ::testing::TestParamInfo<FlacCase> &info)
{
    const FlacCase &c = info.param;
    return QString("bits%1_ch%2_block%3%4")
        .arg(c.bits)
        .arg(c.channels)
        .arg(c.blockSize)
        .arg(c.ogg ? "_ogg" : "")
        .toStdString();
}

// The expected layouts follow FLAC's own channel order, for instance left, right, centre, LFE,
// left surround, right surround for six channels.
uint32_t layoutTagForChannels(int channels)
{
    switch (channels) {
    case 1:
        return kAudioChannelLayoutTag_Mono;
    case 2:
        return kAudioChannelLayoutTag_Stereo;
    case 3:
        return kAudioChannelLayoutTag_MPEG_3_0_A;
    case 4:
        return kAudioChannelLayoutTag_Quadraphonic;
    case 5:
        return kAudioChannelLayoutTag_MPEG_5_0_A;
    case 6:
        return kAudioChannelLayoutTag_MPEG_5_1_A;
    // Reached by the rows with 7 and 8 channels, for which the decoder is expected to report an
    // unknown layout rather than none at all.
    default:
        return kAudioChannelLayoutTag_Unknown;
    }
}

// Found by GoogleTest through the namespace of FlacCase, so it has to stay beside the type;
// without it a failure would show the row as raw bytes.
void PrintTo(const FlacCase &c, std::ostream *os)
{
    *os << c.bits << "-bit, " << c.channels << " channels, block " << c.blockSize << (c.ogg ? ", Ogg" : "");
}

// Needs no state of its own; it ties the test body to the table below.
class FLACFiles : public ::testing::TestWithParam<FlacCase> {};

} // namespace

TEST_P(FLACFiles, DecodeBitIdenticallyToTheFlacTool)
{
    const FlacCase &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder("flac");
    const QString wave = makeWave(folder, "in.wav", 44100, c.bits, c.channels, c.frames);
    const QString path = flacPath(folder, c.ogg ? "in.oga" : "in.flac");
    flacEncode(wave, path, c.blockSize, c.ogg);
    const QByteArray reference = flacReference(folder, path, c.ogg);
    // Guards the reference itself: a tool that changed width or length would make the later
    // comparison meaningless. 44100 stereo frames of 16 bits must give 176400 bytes.
    ASSERT_EQ(reference.size(), c.frames * c.channels * (c.bits / 8));

    auto decoder = openOrFail(path);
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->decoderName(), c.ogg ? "OggFLACDecoder" : "FLACDecoder");
    const AudioStreamBasicDescription format = decoder->decodeFormat();
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mChannelsPerFrame, uint32_t(c.channels));
    EXPECT_EQ(format.mBitsPerChannel, uint32_t(c.bits));
    // Samples are packed without padding, so six channels of 24 bits take 18 bytes, not 24.
    EXPECT_EQ(format.mBytesPerFrame, uint32_t(c.channels * c.bits / 8));
    EXPECT_EQ(format.mFormatFlags, kDecoderOutputFormatFlags);
    EXPECT_EQ(decoder->totalFrames(), c.frames);
    ASSERT_TRUE(decoder->channelLayout());
    EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag, layoutTagForChannels(c.channels));
    // The tag alone has to describe the layout, with no list of single channels behind it.
    EXPECT_EQ(decoder->channelLayout()->mNumberChannelDescriptions, 0u);

    // Reading in chunks that match no block size exercises partial reads.
    DecodeResult result = decodeAll(*decoder, 1000);
    EXPECT_EQ(result.frames, c.frames);
    // Compared as a truth value so that a mismatch prints one sentence and not two dumps of the
    // audio.
    EXPECT_TRUE(result.pcm == reference) << "decoded PCM differs from flac -d";
}

// The 16-bit rows run through all channel counts from 1 to 8; the others add widths, Ogg and block
// sizes. The two rows with blocks of 16384 have 40000 frames, which makes two full blocks and one
// of 7232.
INSTANTIATE_TEST_SUITE_P(Table, FLACFiles,
                         ::testing::Values(FlacCase{8, 1, 4096, false, 22067}, FlacCase{8, 2, 1152, false, 22067},
                                           FlacCase{8, 8, 4608, true, 11025}, FlacCase{16, 1, 192, false, 22067},
                                           FlacCase{16, 2, 4096, false, 44100}, FlacCase{16, 3, 576, false, 22067},
                                           FlacCase{16, 4, 4608, false, 22067}, FlacCase{16, 5, 1152, false, 22067},
                                           FlacCase{16, 6, 4096, false, 22067}, FlacCase{16, 7, 2048, false, 22067},
                                           FlacCase{16, 8, 16384, false, 40000}, FlacCase{16, 2, 4096, true, 30000},
                                           FlacCase{16, 6, 1152, true, 22067}, FlacCase{24, 1, 4096, false, 22067},
                                           FlacCase{24, 2, 4608, true, 22067}, FlacCase{24, 6, 16384, false, 40000},
                                           FlacCase{24, 8, 4096, false, 22067}, FlacCase{32, 2, 4096, false, 22067}),
                         caseName);

// Needs no outside tool: the expected bytes are computed from the same pattern that was encoded,
// so a fault shared with the flac tool's raw output could not hide.
TEST(FLACDecoder, DeliversTwosComplementLittleEndianAtEveryWidth)
{
    const QString folder = TestSupport::makeTemporaryFolder("widths");
    for (int bits : {8, 16, 24, 32}) {
        const QString path = folder + QString("/pattern%1.flac").arg(bits);
        constexpr uint32_t kChannels = 3;
        // With libflacEncode's blocks of 1152 samples this makes two full blocks and one of 696.
        constexpr uint32_t kFrames = 3000;
        libflacEncode(path, bits, kChannels, kFrames);
        auto decoder = openOrFail(path);
        ASSERT_TRUE(decoder);
        const QByteArray pcm = decodeAll(*decoder).pcm;
        const int bytes = bits / 8;
        ASSERT_EQ(pcm.size(), qsizetype(kFrames * kChannels * bytes));
        // The low byte of −1. Output in unsigned 8-bit form would show 0x7F here instead.
        EXPECT_EQ(uint8_t(pcm[0]), 0xFF) << bits << "-bit −1";
        // Counted and checked once, since a wrong byte order could otherwise report up to 36000
        // failures at 32 bits.
        int mismatches = 0;
        for (uint32_t i = 0; i < kFrames; ++i)
            for (uint32_t c = 0; c < kChannels; ++c) {
                // Converted to unsigned so that the shifts below pick out the two's complement
                // bytes of a negative sample.
                const auto expected = uint32_t(patternSample(bits, i, c));
                // Byte 0 is the lowest. At 24 bits, byte 1 of channel 2 in frame 1 is found at (1
                // × 3 + 2) × 3 + 1 = 16.
                for (int b = 0; b < bytes; ++b)
                    mismatches += uint8_t(pcm[(i * kChannels + c) * bytes + b]) != uint8_t(expected >> (8 * b));
            }
        EXPECT_EQ(mismatches, 0) << bits << " bits";
    }
}

TEST(FLACDecoder, WidthsThatAreNotWholeBytes)
{
    const QString folder = TestSupport::makeTemporaryFolder("odd-widths");
    // 12 and 20 bits open (1 and 2 bytes per sample) and fail at the first frame.
    for (int bits : {12, 20}) {
        const QString path = folder + QString("/w%1.flac").arg(bits);
        libflacEncode(path, bits, 2, 2000);
        auto decoder = openOrFail(path);
        ASSERT_TRUE(decoder);
        // The whole-number division comes first: 12 bits give 1 × 2 = 2 bytes per frame, 20 bits
        // give 2 × 2 = 4.
        EXPECT_EQ(decoder->decodeFormat().mBytesPerFrame, uint32_t(bits / 8 * 2));
        EXPECT_EQ(exceptionReason([&] { decodeAll(*decoder); }, ZNException::IllegalInput),
                  QString("FLAC Does Not Support %1 Bit Files").arg(bits));
    }
    // Fewer than 8 bits give no bytes per frame.
    const QString path = folder + "/w4.flac";
    // 4 / 8 is 0 bytes, so this stream has to be refused at open and not at its first frame.
    libflacEncode(path, 4, 2, 2000);
    const qsizetype before = logSize();
    EXPECT_FALSE(ZNDecoder::decoderWithFilename(path));
    EXPECT_EQ(logMessagesSince(before), QStringList{"Failed To Determine mBytesPerFrame."});
}

TEST(FLACDecoder, AStreamWithoutATotalReportsZeroAndDecodesFully)
{
    const QString folder = TestSupport::makeTemporaryFolder("no-total");
    const QString path = folder + "/in.flac";
    flacEncode(makeWave(folder, "in.wav", 44100, 16, 2, 10000), path, 4096);
    // Made before the header is patched, because the tool reads the same path.
    const QByteArray reference = flacReference(folder, path);
    QByteArray bytes = TestSupport::readFile(path);
    // In STREAMINFO a total of 0 means that the length is unknown, so the decoder has to find the
    // end from the stream itself.
    setTotalSamples(bytes, 0);
    TestSupport::writeFile(path, bytes);

    auto decoder = openOrFail(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->totalFrames(), 0);
    EXPECT_TRUE(decodeAll(*decoder).pcm == reference);
}

TEST(FLACDecoder, AFrameLargerThanTheBufferGrowsIt)
{
    const QString folder = TestSupport::makeTemporaryFolder("big-frames");
    const QString path = folder + "/in.flac";
    // 65535 is the largest block FLAC allows. The stream is two such blocks and one of 100
    // samples, 131170 frames in all.
    constexpr int64_t kFrames = 65535 * 2 + 100;
    flacEncode(makeWave(folder, "in.wav", 44100, 32, 8, kFrames), path, 65535);
    const QByteArray reference = flacReference(folder, path);

    auto decoder = openOrFail(path);
    ASSERT_TRUE(decoder);
    DecodeResult result = decodeAll(*decoder);
    EXPECT_EQ(result.frames, kFrames);
    EXPECT_TRUE(result.pcm == reference);
    // One full frame is 65535 × 8 channels × 4 bytes = 2097120 bytes, and the buffer has to take
    // it whole.
    EXPECT_GE(result.largestRingBufferSize, 65535u * 8 * 4);
}

TEST(FLACDecoder, MemoryDoesNotGrowWithTheLengthOfTheFile)
{
    const QString folder = TestSupport::makeTemporaryFolder("long");
    const QString path = folder + "/long.flac";
    // 882000 frames are 3528000 bytes of PCM, over a hundred times the buffer size expected below.
    flacEncode(makeWave(folder, "long.wav", 44100, 16, 2, 44100 * 20), path, 4096);
    auto decoder = openOrFail(path);
    ASSERT_TRUE(decoder);
    // One fill decodes frames until the next would not fit: two of 16384 bytes.
    decoder->fillPCMBuffer();
    // A frame of 4096 samples × 2 channels × 2 bytes is 16384 bytes, so two of them fill 32768.
    EXPECT_EQ(decoder->pcmBuffer().bytesAvailable(), 32768u);
    // The frames already waiting in the buffer count towards this result, hence the full total
    // below.
    DecodeResult result = decodeAll(*decoder);
    EXPECT_EQ(result.frames, 44100 * 20);
    EXPECT_EQ(result.largestRingBufferSize, 32768u);
}

// Frames of 6000 and 16384 samples in turn: the buffer grows once for the
// first large frame and never again, however the frames fall.
TEST(FLACDecoder, VaryingBlockSizesKeepTheBufferBounded)
{
    const QString folder = TestSupport::makeTemporaryFolder("varying");
    QByteArray pieces[2];
    QByteArray references[2];
    QByteArray header;
    // As 16-bit stereo these frames take 24000 and 65536 bytes; the second is larger than the
    // 32768 bytes seen in the test above.
    const int sizes[2] = {6000, 16384};
    for (int i = 0; i < 2; ++i) {
        const QString path = folder + QString("/piece%1.flac").arg(i);
        // Each source is exactly one block long, so each file holds a single frame and everything
        // behind its metadata can be repeated as a unit.
        TestSupport::runOrFail("flac",
                               {"-s", "-f", "--lax", "--no-padding", "--no-seektable", "-b", QString::number(sizes[i]),
                                "-o", path, makeWave(folder, "piece.wav", 44100, 16, 2, sizes[i])});
        const QByteArray bytes = TestSupport::readFile(path);
        const qsizetype metadata = metadataLength(bytes);
        // Overwritten in each turn, so the joined stream carries the header of the 16384-sample
        // piece.
        header = bytes.left(metadata);
        pieces[i] = bytes.mid(metadata);
        references[i] = flacReference(folder, path);
    }
    constexpr int kPairs = 200;
    QByteArray stream = header;
    QByteArray reference;
    for (int n = 0; n < kPairs; ++n) {
        stream += pieces[0] + pieces[1];
        reference += references[0] + references[1];
    }
    // The header declares the samples of one piece only. The joined stream holds 200 × 22384 =
    // 4476800, and the decoder holds the audio to the declared length.
    setTotalSamples(stream, uint64_t(kPairs) * (sizes[0] + sizes[1]));
    clearMD5(stream); // the header's MD5 is the first piece's
    const QString path = folder + "/varying.flac";
    TestSupport::writeFile(path, stream);

    auto decoder = openOrFail(path);
    ASSERT_TRUE(decoder);
    DecodeResult result = decodeAll(*decoder);
    EXPECT_TRUE(result.pcm == reference);
    // The bound is the 32768-byte buffer plus one large frame of 16384 × 4 bytes, 98304 in all,
    // however many pairs follow.
    EXPECT_LE(result.largestRingBufferSize, 32768u + 16384 * 4);
}

TEST(FLACDecoder, FramesThatDoNotMatchTheStreamAreRejected)
{
    const QString folder = TestSupport::makeTemporaryFolder("mismatch");
    // 4096 samples at a block size of 4096 make a file with exactly one frame.
    auto singleFrame = [&](int bits, int channels) {
        const QString path = folder + QString("/%1-%2.flac").arg(bits).arg(channels);
        TestSupport::runOrFail("flac", {"-s", "-f", "--no-padding", "--no-seektable", "-b", "4096", "-o", path,
                                        makeWave(folder, "piece.wav", 44100, bits, channels, 4096)});
        return TestSupport::readFile(path);
    };
    const QByteArray stereo = singleFrame(16, 2);
    const QByteArray stereoFrame = stereo.mid(metadataLength(stereo));
    const struct {
        QByteArray other;
        const char *message;
    } cases[] = {
        {singleFrame(16, 1),
         "FLAC Frame With 1 Channels Of 16 Bits Does Not Match The Stream's 2 Channels Of 16 Bits."},
        {singleFrame(24, 2),
         "FLAC Frame With 2 Channels Of 24 Bits Does Not Match The Stream's 2 Channels Of 16 Bits."},
    };
    for (const auto &c : cases) {
        // The odd frame sits between two that match, so the stream opens normally with its 16-bit
        // stereo header and the mismatch shows up in the middle of decoding.
        QByteArray spliced = stereo + c.other.mid(metadataLength(c.other)) + stereoFrame;
        // Three frames are declared, 12288 samples, so the decoder has reason to read past the
        // first.
        setTotalSamples(spliced, 3 * 4096);
        const QString path = folder + "/spliced.flac";
        TestSupport::writeFile(path, spliced);
        auto decoder = openOrFail(path);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(exceptionReason([&] { decodeAll(*decoder); }, ZNException::IllegalInput), c.message);
    }
}

TEST(FLACDecoder, BadFilesAreReported)
{
    const QString folder = TestSupport::makeTemporaryFolder("bad");
    const QString good = folder + "/good.flac";
    flacEncode(makeWave(folder, "good.wav", 44100, 16, 2, 44100), good, 4096);
    const QByteArray goodBytes = TestSupport::readFile(good);

    TestSupport::writeFile(folder + "/empty.flac", {});
    TestSupport::writeFile(folder + "/text.flac", "This is not a FLAC file.\nIt is text.\n");
    // STREAMINFO runs to byte 42, so 30 bytes end inside it.
    TestSupport::writeFile(folder + "/header-only.flac", goodBytes.left(30));
    for (const char *name : {"empty.flac", "text.flac", "header-only.flac"}) {
        const QString path = folder + "/" + name;
        const qsizetype before = logSize();
        EXPECT_FALSE(ZNDecoder::decoderWithFilename(path));
        // Comparing the whole list also proves that a failed open logs one message and no more.
        EXPECT_EQ(logMessagesSince(before),
                  QStringList{"FLAC Stream Decoder Failed To Process Metadata For File: " + path});
    }

    // A missing file fails earlier than the three above, when the decoder is set up, and so has a
    // message of its own.
    const qsizetype before = logSize();
    EXPECT_FALSE(ZNDecoder::decoderWithFilename(folder + "/missing.flac"));
    EXPECT_EQ(logMessagesSince(before),
              QStringList{"Initialization of FLAC Decoder Failed For File: " + folder + "/missing.flac Error: 4"});

    // A cut-off stream must not pass for a complete one.
    TestSupport::writeFile(folder + "/truncated.flac", goodBytes.left(goodBytes.size() / 2));
    auto decoder = openOrFail(folder + "/truncated.flac");
    ASSERT_TRUE(decoder);
    const QString reason = exceptionReason([&] { decodeAll(*decoder); }, ZNException::IllegalInput);
    // The number of frames before the cut depends on how well the audio compressed, so just the
    // text around it is checked.
    EXPECT_TRUE(reason.startsWith("The File " + folder + "/truncated.flac Ended After ") &&
                reason.endsWith(" Of Its 44100 Frames."))
        << reason.toStdString();
    // After the failure the decoder has to count as finished, or a loop that reads until the end
    // would go on.
    EXPECT_TRUE(decoder->isEndOfFile());
}

// Damage that libFLAC's recovery hides never changes the audio: a nonsense
// block size in STREAMINFO (libFLAC fills the gaps it implies with silence,
// 16 times the length here) delivers no more than the declared length and
// fails the MD5 check; so does a frame whose CRC fails (libFLAC makes it
// silent). Without an MD5 nothing is checked, and a stream that is fine
// passes either way.
TEST(FLACDecoder, DamageThatLibFLACHidesFailsTheMD5Check)
{
    const QString folder = TestSupport::makeTemporaryFolder("md5");
    const QString good = folder + "/good.flac";
    flacEncode(makeWave(folder, "good.wav", 44100, 16, 2, 44100), good, 4096);
    const QByteArray goodBytes = TestSupport::readFile(good);
    const QByteArray reference = flacReference(folder, good);

    QByteArray blockSizes = goodBytes;
    // These are the first four bytes of STREAMINFO's content, two 16-bit block sizes.
    for (int i = 8; i < 12; ++i)
        blockSizes[i] = char(0xFF); // minimum and maximum block size 65535
    QByteArray blockSizesNoMD5 = blockSizes;
    clearMD5(blockSizesNoMD5);
    QByteArray goodNoMD5 = goodBytes;
    clearMD5(goodNoMD5);
    QByteArray badFrame = goodBytes;
    // 2000 bytes behind the metadata is well inside the audio, and XOR with a non-zero value is
    // sure to change the byte. The damage costs one block: 44100 − 4096 = 40004 frames.
    badFrame[metadataLength(goodBytes) + 2000] = char(badFrame[metadataLength(goodBytes) + 2000] ^ 0x5A);

    const QString mismatch = "The Audio Of File %1 Does Not Match The MD5 Signature In Its FLAC Header.";
    const struct {
        const char *name;
        QByteArray bytes;
        QString failure; // empty: decodes completely
    } cases[] = {
        {"blocksizes.flac", blockSizes, mismatch},
        {"blocksizes-nomd5.flac", blockSizesNoMD5, ""},
        // libFLAC drops the damaged frame: the stream comes out short.
        {"badframe.flac", badFrame, "The File %1 Ended After 40004 Of Its 44100 Frames."},
        {"good-nomd5.flac", goodNoMD5, ""},
        {"good.flac", goodBytes, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        TestSupport::writeFile(path, c.bytes);
        auto decoder = openOrFail(path);
        ASSERT_TRUE(decoder);
        // Unlike a plain decodeAll, this keeps the frames and PCM that came before the failure, so
        // both can be checked.
        const DecodeResult result = decodeUntilFailure(*decoder);
        // Holds for the damaged rows too: silence that libFLAC fills in must not lengthen the
        // audio.
        EXPECT_LE(result.frames, 44100);
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(result.failure, c.failure.arg(path));
            EXPECT_EQ(result.failureName, ZNException::IllegalInput);
        } else {
            EXPECT_EQ(result.failure, "");
            EXPECT_EQ(result.frames, 44100);
        }
        // The other rows may contain silence or gaps, so their audio is not compared with the
        // reference.
        if (QByteArray(c.name).startsWith("good")) {
            EXPECT_TRUE(result.pcm == reference);
        }
    }

    // A reader that compares every sample itself (verification) turns the
    // MD5 check off: the same damage then ends at the declared length.
    const QString path = folder + "/blocksizes.flac";
    // The file still carries its MD5, so this setting alone makes the difference from the first
    // row of the table.
    const SettingsSnapshot unchecked =
        UserDefaults::standardUserDefaults().snapshot().with(ZNDecoder::kChecksEmbeddedChecksumsKey, false);
    auto decoder = ZNDecoder::decoderWithFilename(path, unchecked);
    ASSERT_TRUE(decoder);
    const DecodeResult result = decodeUntilFailure(*decoder);
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.frames, 44100);
}

// A header that declares more samples than the file can hold (2^36 - 1 at
// 1 Hz, which would lay out billions of seek points) is refused at open, as
// is a sample rate of 0, each with a message naming the file.
TEST(FLACDecoder, ImpossibleHeadersAreRefusedAtOpen)
{
    const QString folder = TestSupport::makeTemporaryFolder("impossible");
    const QString good = folder + "/good.flac";
    flacEncode(makeWave(folder, "good.wav", 8000, 16, 1, 8000), good, 4096);
    const QByteArray goodBytes = TestSupport::readFile(good);
    // Bytes 18 to 20 begin with the 20-bit sample rate.
    auto withRate = [](QByteArray bytes, uint32_t rate) {
        bytes[18] = char(rate >> 12);
        bytes[19] = char(rate >> 4);
        bytes[20] = char((rate & 0x0F) << 4 | (uint8_t(bytes[20]) & 0x0F));
        return bytes;
    };
    QByteArray huge = withRate(goodBytes, 1);
    // The largest number the 36-bit field can hold, 68719476735.
    setTotalSamples(huge, (uint64_t(1) << 36) - 1);

    const struct {
        const char *name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"huge.flac", huge,
         "The FLAC Header Of File %1 Declares 68719476735 Samples, More Than Its " + QString::number(goodBytes.size()) +
             " Bytes Can Hold."},
        {"rate0.flac", withRate(goodBytes, 0), "The File %1 Declares A Sample Rate Of 0 Hz, Which Cannot Be Decoded."},
    };
    for (const auto &c : cases) {
        const QString path = folder + "/" + c.name;
        TestSupport::writeFile(path, c.bytes);
        const qsizetype before = logSize();
        EXPECT_FALSE(ZNDecoder::decoderWithFilename(path)) << c.name;
        // The patches keep the file's length, so the size of goodBytes is also the size the
        // message has to name.
        EXPECT_EQ(logMessagesSince(before), QStringList{c.message.arg(path)}) << c.name;
    }
}
