// SPDX-License-Identifier: GPL-3.0-or-later
// WavPack, Musepack, Monkey's Audio and True Audio decoding of files made by
// each format's own encoder (wavpack, mpcenc, the Java Monkey's Audio encoder,
// ffmpeg), checked against the source samples or the format's own decoder.
#include "DecoderTesting.h"
#include "TestSupport.h"

#include "codecs/musepack/MusepackDecoder.h"
#include "codecs/tta/TrueAudioDecoder.h"
#include "codecs/wavpack/WavPackDecoder.h"
#include "conversion/ZNDecoder.h"
#include "platform/ZNException.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace DecoderTesting;

namespace {

const QStringList kFFmpeg{"-v", "error", "-nostdin", "-y", "-i"};

// Encodes a plain PCM WAVE file (the Java encoder takes no other) with the
// Java Monkey's Audio encoder at a compression level.
QString makeMonkeysAudio(const QString &source, const QString &output, int level)
{
    return make(output, "java", {"-jar", "/usr/share/java/jmac.jar", QString("c%1").arg(level), source, output});
}

struct LosslessCase {
    QString name;
    const char *decoder;
    int channels;
    int bits;
    std::function<QString(const QString &source, const QString &output)> encode;
};

void PrintTo(const LosslessCase &c, std::ostream *os)
{
    *os << c.name.toStdString();
}

std::vector<LosslessCase> losslessCases()
{
    std::vector<LosslessCase> table;
    auto wavpack = [](const QString &source, const QString &output) {
        return make(output, "wavpack", {"-q", "-y", source, "-o", output});
    };
    table.push_back({"wavpack16.wv", "WavPackDecoder", 2, 16, wavpack});
    table.push_back({"wavpack24.wv", "WavPackDecoder", 2, 24, wavpack});
    table.push_back({"wavpack8.wv", "WavPackDecoder", 1, 8, wavpack});
    table.push_back({"wavpack6ch.wv", "WavPackDecoder", 6, 16, wavpack});
    table.push_back({"wavpackhigh.WV", "WavPackDecoder", 2, 16, [](const QString &source, const QString &output) {
                         return make(output, "wavpack", {"-q", "-y", "-hh", "-x3", source, "-o", output});
                     }});
    for (int level : {1000, 2000, 3000, 4000, 5000})
        table.push_back({QString("monkey%1.ape").arg(level), "MonkeysAudioDecoder", 2, 16,
                         [level](const QString &source, const QString &output) {
                             return makeMonkeysAudio(source, output, level);
                         }});
    table.push_back({"monkey24.ape", "MonkeysAudioDecoder", 2, 24, [](const QString &source, const QString &output) {
                         return makeMonkeysAudio(source, output, 3000);
                     }});
    table.push_back({"monkey8mono.ape", "MonkeysAudioDecoder", 1, 8, [](const QString &source, const QString &output) {
                         return makeMonkeysAudio(source, output, 2000);
                     }});
    auto tta = [](const QString &source, const QString &output) {
        return make(output, "ffmpeg", kFFmpeg + QStringList{source, output});
    };
    table.push_back({"tta16.tta", "TrueAudioDecoder", 2, 16, tta});
    table.push_back({"tta24.tta", "TrueAudioDecoder", 2, 24, tta});
    table.push_back({"tta8mono.tta", "TrueAudioDecoder", 1, 8, tta});
    return table;
}

class LosslessDecoding : public ::testing::TestWithParam<LosslessCase> {};

} // namespace

// Every lossless file decodes to its source's samples exactly, at the
// source's width, with the length known in advance, and the layout by
// channel count.
TEST_P(LosslessDecoding, deliversTheSourceSamples)
{
    const LosslessCase &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(QFileInfo(c.name).completeBaseName());
    const QString source = makeTone(folder + "/source.wav", c.channels, c.bits, 1.3, 44100, {"-t", "wavpcm"});
    const QString path = c.encode(source, folder + "/" + c.name);

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->decoderName(), c.decoder);
    const AudioStreamBasicDescription format = decoder->decodeFormat();
    EXPECT_EQ(format.mFormatFlags, 12u);
    EXPECT_EQ(format.mBitsPerChannel, uint32_t(c.bits));
    EXPECT_EQ(format.mChannelsPerFrame, uint32_t(c.channels));
    EXPECT_EQ(format.mBytesPerFrame, uint32_t(c.bits / 8 * c.channels));
    uint32_t expectedTag = kAudioChannelLayoutTag_Unknown;
    if (c.channels <= 2)
        expectedTag = c.channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo;
    EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag, expectedTag);

    EXPECT_EQ(decoder->totalFrames(), 57330);
    const Decoded decoded = readToEnd(*decoder, 3000);
    EXPECT_TRUE(decoded.reachedEnd);
    EXPECT_EQ(decoded.frames, 57330);
    EXPECT_TRUE(decoded.pcm == ffmpegPCM(source, rawFormatForBits(uint32_t(c.bits)))) << "samples differ";
}

INSTANTIATE_TEST_SUITE_P(Files, LosslessDecoding, ::testing::ValuesIn(losslessCases()),
                         [](const ::testing::TestParamInfo<LosslessCase> &info) {
                             return QString(info.param.name).replace('.', '_').toStdString();
                         });

// A WavPack file of floating-point samples is delivered as 32-bit integers,
// rounded as FFmpeg's decoder rounds them.
TEST(WavPackDecoder, floatingPointIsDeliveredAs32BitIntegers)
{
    const QString folder = TestSupport::makeTemporaryFolder("wvfloat");
    const QString source = make(folder + "/float.wav", "sox",
                                {"-n", "-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32",
                                 folder + "/float.wav", "synth", "0.5", "sine", "440", "sine", "1000", "vol", "0.9"});
    const QString path = make(folder + "/float.wv", "wavpack", {"-q", "-y", source, "-o", folder + "/float.wv"});
    auto decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->decodeFormat().mBitsPerChannel, 32u);
    EXPECT_TRUE(readToEnd(*decoder).pcm == ffmpegPCM(source, "s32le"));
}

// Each fill unpacks 1024 samples: 512 frames of stereo, 204 of five channels.
TEST(WavPackDecoder, fillsInBatchesOf1024Samples)
{
    const QString folder = TestSupport::makeTemporaryFolder("wvbatch");
    for (const auto &[channels, frames] : {std::pair{2, 512u}, std::pair{5, 204u}}) {
        const QString source = makeTone(folder + QString("/source%1.wav").arg(channels), channels, 16, 0.2);
        const QString path = folder + QString("/batch%1.wv").arg(channels);
        make(path, "wavpack", {"-q", "-y", source, "-o", path});
        auto decoder = ZNDecoder::decoderWithFilename(path);
        ASSERT_TRUE(decoder);
        decoder->fillPCMBuffer();
        EXPECT_EQ(decoder->pcmBuffer().bytesAvailable(), frames * 2 * uint32_t(channels)) << channels;
        if (channels == 5) {
            EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag, kAudioChannelLayoutTag_Unknown);
        }
    }
}

// Musepack decodes to exactly what the format's own decoder (mpcdec) writes,
// all frames, the encoder's leading silence left out as it leaves it out.
TEST(MusepackDecoder, matchesTheReferenceDecoder)
{
    const QString folder = TestSupport::makeTemporaryFolder("mpc");
    const QString source = makeTone(folder + "/source.wav", 2, 16, 1.3);
    const QString path =
        make(folder + "/tone.mpc", "mpcenc", {"--silent", "--overwrite", source, folder + "/tone.mpc"});
    const QString reference = make(folder + "/reference.wav", "mpcdec", {path, folder + "/reference.wav"});

    auto decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->decoderName(), "MusepackDecoder");
    EXPECT_EQ(decoder->decodeFormat().mBitsPerChannel, 16u);
    EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag, kAudioChannelLayoutTag_Stereo);
    const Decoded decoded = readToEnd(*decoder);
    const QByteArray expected = ffmpegPCM(reference, "s16le");
    EXPECT_EQ(decoder->totalFrames(), 57330);
    EXPECT_EQ(decoded.pcm.size(), expected.size());
    EXPECT_TRUE(decoded.pcm == expected) << "samples differ from the reference decoder's";
}

TEST(MusepackDecoder, samplesAreTruncatedAndClipped)
{
    const struct {
        float sample;
        int16_t expected;
    } samples[] = {
        {1.0f, 32767},     {-1.0f, -32768},    {1.5f, 32767},     {-2.0f, -32768},     {0.0f, 0},
        {0.5f / 32768, 0}, {-0.5f / 32768, 0}, {1.9f / 32768, 1}, {-1.9f / 32768, -1}, {32766.99f / 32768, 32766},
    };
    for (const auto &s : samples)
        EXPECT_EQ(MusepackDecoder::sampleToInt16(s.sample), s.expected) << s.sample;
}

// A Monkey's Audio file of 1000 blocks gives exactly 1000 frames, then the end.
TEST(MonkeysAudioDecoder, deliversEveryBlockThenEnds)
{
    const QString folder = TestSupport::makeTemporaryFolder("ape1000");
    const QString source = make(folder + "/source.wav", "sox",
                                {"-r", "44100", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wavpcm",
                                 folder + "/source.wav", "synth", "1000s", "sine", "440"});
    const QString path = makeMonkeysAudio(source, folder + "/short.ape", 2000);
    auto decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->totalFrames(), 1000);
    const Decoded decoded = readToEnd(*decoder, 4096);
    EXPECT_EQ(decoded.frames, 1000);
    EXPECT_TRUE(decoded.reachedEnd);
}

// A 24-bit stereo True Audio batch (5120 frames of 6 bytes, plus 4) grows the
// ring buffer once the first batch has filled most of it.
TEST(TrueAudioDecoder, growsTheRingBufferForABatch)
{
    const QString folder = TestSupport::makeTemporaryFolder("ttagrow");
    const QString source = makeTone(folder + "/source.wav", 2, 24, 1.0);
    const QString path = make(folder + "/tone.tta", "ffmpeg", kFFmpeg + QStringList{source, folder + "/tone.tta"});
    auto decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    decoder->fillPCMBuffer();
    EXPECT_EQ(decoder->pcmBuffer().bytesAvailable(), 5120u * 6);
    EXPECT_EQ(decoder->pcmBuffer().size(), 32768u);
    decoder->fillPCMBuffer();
    EXPECT_EQ(decoder->pcmBuffer().bytesAvailable(), 2 * 5120u * 6);
    EXPECT_EQ(decoder->pcmBuffer().size(), 32768u + 5120 * 6 + 4);
}

namespace {

// What a decoder does with bad files: the reason it refuses an empty file,
// a file of other content under its extension and a file cut inside its
// header (an exception's reason or the error log), and how a file cut
// inside its audio fails.
struct BadInputCase {
    const char *extension;
    std::function<QString(const QString &source, const QString &output)> encode;
    QStringList openFailures; // empty, wrong content, cut header
    QString truncationFailure;
};

void PrintTo(const BadInputCase &c, std::ostream *os)
{
    *os << c.extension;
}

class BadLosslessInput : public ::testing::TestWithParam<BadInputCase> {};

// Opens `path`: the exception's reason or the error log when no decoder is
// made, an empty text when one is (and then hands it out).
QString openFailure(const QString &path, std::unique_ptr<ZNDecoder> &decoder)
{
    clearLog();
    try {
        decoder = ZNDecoder::decoderWithFilename(path);
    } catch (const ZNException &exception) {
        return exception.reason();
    }
    return decoder ? QString() : loggedMessages().join('\n');
}

} // namespace

TEST_P(BadLosslessInput, isRefusedWithItsMessage)
{
    const BadInputCase &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(QString("bad-") + c.extension);
    const QString source = makeTone(folder + "/source.wav", 2, 16, 1.0, 44100, {"-t", "wavpcm"});
    const QString good = c.encode(source, folder + "/good." + c.extension);

    const QString empty = folder + "/empty." + c.extension;
    TestSupport::writeFile(empty, {});
    const QString wrong = folder + "/wrong." + c.extension;
    TestSupport::writeFile(wrong, TestSupport::readFile(source));
    const QString header = truncatedCopy(good, folder + "/header." + c.extension, 20);
    const QStringList paths{empty, wrong, header};
    for (int i = 0; i < paths.size(); ++i) {
        std::unique_ptr<ZNDecoder> decoder;
        EXPECT_EQ(openFailure(paths[i], decoder), c.openFailures[i]) << paths[i].toStdString();
        EXPECT_FALSE(decoder);
    }

    // Cut in the middle of the audio: the decoder opens, delivers correct
    // samples up to the damage, then raises instead of ending quietly.
    const QString cut = truncatedCopy(good, folder + "/cut." + c.extension, QFileInfo(good).size() * 6 / 10);
    std::unique_ptr<ZNDecoder> decoder;
    ASSERT_EQ(openFailure(cut, decoder), QString());
    QString failure;
    try {
        readToEnd(*decoder);
    } catch (const ZNException &exception) {
        failure = exception.reason();
    }
    EXPECT_TRUE(failure.startsWith(c.truncationFailure)) << failure.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, BadLosslessInput,
    ::testing::Values(
        BadInputCase{"wv",
                     [](const QString &source, const QString &output) {
                         return make(output, "wavpack", {"-q", "-y", source, "-o", output});
                     },
                     {"can't open file: can't read all of WavPack file!.",
                      "can't open file: this legacy WavPack file is deprecated, use version 4.80.0 to transcode.",
                      "can't open file: not compatible with this version of WavPack file!."},
                     "WavPack Decoding Failed After"},
        BadInputCase{
            "ape",
            [](const QString &source, const QString &output) { return makeMonkeysAudio(source, output, 2000); },
            {"Unable to open the input file.", "Unable to open the input file.", "Unable to open the input file."},
            "Error Decoding Monkey's Audio Frame:"},
        BadInputCase{
            "mpc",
            [](const QString &source, const QString &output) {
                return make(output, "mpcenc", {"--silent", "--overwrite", source, output});
            },
            {"Could Not Create MPC Demuxer.", "Could Not Create MPC Demuxer.", "Could Not Create MPC Demuxer."},
            "Error Decoding Musepack Frame."},
        BadInputCase{"tta",
                     [](const QString &source, const QString &output) {
                         return make(output, "ffmpeg", kFFmpeg + QStringList{source, output});
                     },
                     {"TTA Decoder init_get_info failed", "TTA Decoder init_get_info failed",
                      "TTA Decoder init_get_info failed"},
                     "TTA Decoder process_stream Error"}),
    [](const ::testing::TestParamInfo<BadInputCase> &info) { return std::string(info.param.extension); });

// A True Audio file that cannot be opened at all is reported as such.
TEST(TrueAudioDecoder, unreadableFileIsReported)
{
    const QString path = TestSupport::makeTemporaryFolder("ttamissing") + "/missing.tta";
    clearLog();
    EXPECT_FALSE(ZNDecoder::decoderWithFilename(path));
    EXPECT_EQ(loggedMessages(), QStringList({"tta_open_read failed to open file: " + path}));
}
