// SPDX-License-Identifier: GPL-3.0-or-later
// DSD decoding of DSF and DSDIFF files made by our own sigma-delta modulator:
// output rates and lengths for every decimation, tone level and THD+N, the
// idle pattern, gain and decimation settings, channel order and layout, the
// fill's block structure, streams that end early, and FFmpeg's reading of
// the same files as an independent check of their bit order.
#include "DSDFileWriter.h"
#include "DecoderTesting.h"
#include "TestSupport.h"
#include "ToneAnalysis.h"

#include "codecs/dsd/DSDDecoder.h"
#include "conversion/ZNDecoder.h"
#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>

using namespace DecoderTesting;

namespace {

constexpr double kFullScale24 = 8388608.0;

// Samples of one channel of packed 24-bit PCM, full scale 1.
std::vector<double> channelSamples(const QByteArray &pcm, uint32_t channels, uint32_t channel, size_t skipFrames = 0)
{
    std::vector<double> samples;
    const auto *bytes = reinterpret_cast<const uint8_t *>(pcm.constData());
    const size_t frames = size_t(pcm.size()) / (3 * channels);
    for (size_t f = skipFrames; f < frames; ++f) {
        const uint8_t *p = bytes + 3 * (f * channels + channel);
        const int32_t value = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        samples.push_back(double(value) / kFullScale24);
    }
    return samples;
}

const char *containerName(DSDContainer container)
{
    return container == DSDContainer::DSF ? "dsf" : "dff";
}

class DSDDecoding : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestSupport::makeTemporaryFolder("dsd");
        setDefaults(8, 0.0);
    }
    void TearDown() override
    {
        UserDefaults::standardUserDefaults().removeObjectForKey("dsd_decimation");
        UserDefaults::standardUserDefaults().removeObjectForKey("dsd_gain");
    }

    static void setDefaults(const QVariant &decimation, const QVariant &gain)
    {
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setObject("dsd_decimation", decimation);
        defaults.setObject("dsd_gain", gain);
    }

    QString makeFile(const QString &name, const DSDFileShape &shape, const DSDFileWriter::Signal &signal)
    {
        const QString path = folder + "/" + name;
        EXPECT_TRUE(DSDFileWriter::write(path, shape, signal)) << path.toStdString();
        return path;
    }

    QString folder;
};

// Channel c carries a sine at 1 kHz × (c + 1) of amplitude 0.5 / (c + 1), so
// that a swapped or shifted channel shows in level and frequency.
double toneFrequency(uint32_t channel)
{
    return 1000.0 * (channel + 1);
}
double toneAmplitude(uint32_t channel)
{
    return 0.5 / (channel + 1);
}
DSDFileWriter::Signal channelTones()
{
    return [](uint32_t c, double t) { return toneAmplitude(c) * std::sin(2 * M_PI * toneFrequency(c) * t); };
}

struct RateCase {
    DSDContainer container;
    uint32_t dsdRate;
    uint32_t decimation;
    double outputRate;
};

void PrintTo(const RateCase &c, std::ostream *os)
{
    *os << containerName(c.container) << " " << c.dsdRate << " / " << c.decimation;
}

std::vector<RateCase> rateCases()
{
    std::vector<RateCase> cases;
    for (DSDContainer container : {DSDContainer::DSF, DSDContainer::DSDIFF})
        for (uint32_t rate : {2822400u, 5644800u, 11289600u}) {
            if (container == DSDContainer::DSDIFF && rate == 11289600u)
                continue;
            for (uint32_t d : {8u, 16u, 32u})
                cases.push_back({container, rate, d, double(rate / d)});
        }
    return cases;
}

class DSDOutputRates : public DSDDecoding, public ::testing::WithParamInterface<RateCase> {};

} // namespace

// Every rate and decimation: the output rate, 24-bit stereo in the decoder
// format, exactly the declared frames (the length is not a whole number of
// blocks), and a 1 kHz tone at its level within 0.1 dB with THD+N in the
// audio band below −90 dB on both channels.
TEST_P(DSDOutputRates, deliverTheToneAtItsLevel)
{
    const RateCase &c = GetParam();
    setDefaults(c.decimation, 0.0);
    DSDFileShape shape;
    shape.container = c.container;
    shape.sampleRate = c.dsdRate;
    shape.samplesPerChannel = int64_t(c.dsdRate) / 4 + 1003; // a quarter of a second and a part block
    const QString path = makeFile(QString("tone.") + containerName(c.container), shape, channelTones());

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->decoderName(), "DSDDecoder");
    const AudioStreamBasicDescription format = decoder->decodeFormat();
    EXPECT_EQ(format.mSampleRate, c.outputRate);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(format.mFormatFlags, 12u);
    EXPECT_EQ(format.mBitsPerChannel, 24u);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mBytesPerFrame, 6u);
    EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag, kAudioChannelLayoutTag_Stereo);
    // DSDIFF has no sample count: its length is the whole bytes it holds.
    const int64_t dsdSamples =
        c.container == DSDContainer::DSF ? shape.samplesPerChannel : 8 * ((shape.samplesPerChannel + 7) / 8);
    const int64_t expectedFrames = dsdSamples / 8 / (c.decimation / 8);
    EXPECT_EQ(decoder->totalFrames(), expectedFrames);

    const Decoded decoded = readToEnd(*decoder, 4096);
    EXPECT_TRUE(decoded.reachedEnd);
    EXPECT_EQ(decoded.frames, expectedFrames);

    const size_t skip = size_t(c.outputRate / 100); // the filter's start
    for (uint32_t channel = 0; channel < 2; ++channel) {
        const std::vector<double> samples = channelSamples(decoded.pcm, 2, channel, skip);
        const ToneAnalysis::Result tone = ToneAnalysis::measure(samples, c.outputRate, toneFrequency(channel));
        EXPECT_NEAR(ToneAnalysis::decibels(tone.amplitude / toneAmplitude(channel)), 0.0, 0.1) << "channel " << channel;
        EXPECT_LT(tone.thdPlusNoiseDecibels, -90.0) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DSDOutputRates, ::testing::ValuesIn(rateCases()),
                         [](const ::testing::TestParamInfo<RateCase> &info) {
                             return std::string(containerName(info.param.container)) + "_" +
                                    std::to_string(info.param.dsdRate) + "_D" + std::to_string(info.param.decimation);
                         });

namespace {

class DSDReadByFFmpeg : public DSDDecoding, public ::testing::WithParamInterface<DSDContainer> {};

// FFmpeg's own DSF and DSDIFF reading, decimating by 8.
QByteArray ffmpegDoubles(const QString &path)
{
    const TestSupport::ProcessResult result =
        TestSupport::run("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "f64le", "-"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    return result.standardOutput;
}

std::vector<double> doubleChannel(const QByteArray &pcm, uint32_t channels, uint32_t channel, size_t skipFrames)
{
    std::vector<double> samples;
    const size_t frames = size_t(pcm.size()) / (sizeof(double) * channels);
    for (size_t f = skipFrames; f < frames; ++f) {
        double value;
        std::memcpy(&value, pcm.constData() + sizeof(double) * (f * channels + channel), sizeof value);
        samples.push_back(value);
    }
    return samples;
}

} // namespace

// FFmpeg reads our files to the same tones at the same levels: the files'
// bit order, channel layout and block structure are what the formats say,
// not merely what our decoder expects.
TEST_P(DSDReadByFFmpeg, findsTheSameTones)
{
    const DSDContainer container = GetParam();
    DSDFileShape shape;
    shape.container = container;
    shape.channels = 3;
    shape.samplesPerChannel = 2822400 / 4;
    const QString path = makeFile(QString("tone.") + containerName(container), shape, channelTones());

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    const Decoded decoded = readToEnd(*decoder);
    const QByteArray reference = ffmpegDoubles(path);
    for (uint32_t channel = 0; channel < shape.channels; ++channel) {
        const ToneAnalysis::Result ours =
            ToneAnalysis::measure(channelSamples(decoded.pcm, 3, channel, 3528), 352800, toneFrequency(channel));
        const ToneAnalysis::Result theirs =
            ToneAnalysis::measure(doubleChannel(reference, 3, channel, 3528), 352800, toneFrequency(channel));
        EXPECT_NEAR(ToneAnalysis::decibels(theirs.amplitude / toneAmplitude(channel)), 0.0, 0.1)
            << "channel " << channel;
        EXPECT_LT(theirs.thdPlusNoiseDecibels, -80.0) << "channel " << channel;
        EXPECT_NEAR(ToneAnalysis::decibels(ours.amplitude / theirs.amplitude), 0.0, 0.1) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, DSDReadByFFmpeg, ::testing::Values(DSDContainer::DSF, DSDContainer::DSDIFF),
                         [](const ::testing::TestParamInfo<DSDContainer> &info) {
                             return std::string(containerName(info.param));
                         });

namespace {

struct IdleCase {
    DSDContainer container;
    uint32_t decimation;
};

void PrintTo(const IdleCase &c, std::ostream *os)
{
    *os << containerName(c.container) << " D" << c.decimation;
}

class DSDIdlePattern : public DSDDecoding, public ::testing::WithParamInterface<IdleCase> {};

} // namespace

// A stream of nothing but the idle pattern decodes to near silence from its
// very first frame, at the largest gain: the filter starts as if the stream
// had been idle before it.
TEST_P(DSDIdlePattern, decodesToSilence)
{
    const IdleCase &c = GetParam();
    setDefaults(c.decimation, 6.0);
    DSDFileShape shape;
    shape.container = c.container;
    shape.samplesPerChannel = 2822400 / 20;
    const QString path = folder + "/idle." + containerName(c.container);
    ASSERT_TRUE(DSDFileWriter::writeFilled(path, shape, 0x69));

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    const Decoded decoded = readToEnd(*decoder);
    ASSERT_EQ(decoded.frames, shape.samplesPerChannel / c.decimation);
    double peak = 0;
    for (uint32_t channel = 0; channel < 2; ++channel)
        for (double sample : channelSamples(decoded.pcm, 2, channel))
            peak = std::max(peak, std::abs(sample));
    EXPECT_LE(peak, 1 / kFullScale24); // one step of 24 bits, −138 dBFS
}

INSTANTIATE_TEST_SUITE_P(Decimations, DSDIdlePattern,
                         ::testing::Values(IdleCase{DSDContainer::DSF, 8}, IdleCase{DSDContainer::DSF, 16},
                                           IdleCase{DSDContainer::DSF, 32}, IdleCase{DSDContainer::DSDIFF, 8},
                                           IdleCase{DSDContainer::DSDIFF, 16}, IdleCase{DSDContainer::DSDIFF, 32}),
                         [](const ::testing::TestParamInfo<IdleCase> &info) {
                             return std::string(containerName(info.param.container)) + "_D" +
                                    std::to_string(info.param.decimation);
                         });

namespace {

struct GainCase {
    const char *name;
    QVariant setting; // invalid: the key is not set
    double expectedGain;
};

void PrintTo(const GainCase &c, std::ostream *os)
{
    *os << c.name;
}

class DSDGain : public DSDDecoding, public ::testing::WithParamInterface<GainCase> {};

} // namespace

// "dsd_gain" is decibels limited to 0 … 6; the tone comes out multiplied by
// exactly that gain.
TEST_P(DSDGain, scalesTheOutput)
{
    const GainCase &c = GetParam();
    setDefaults(32, c.setting);
    if (!c.setting.isValid())
        UserDefaults::standardUserDefaults().removeObjectForKey("dsd_gain");
    DSDFileShape shape;
    shape.samplesPerChannel = 2822400 / 5;
    const QString path = makeFile("gain.dsf", shape, DSDFileWriter::sine(1000, 0.3));

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::create<DSDDecoder>(path);
    ASSERT_TRUE(decoder);
    EXPECT_NEAR(static_cast<DSDDecoder &>(*decoder).gain(), c.expectedGain, 1e-4);
    const Decoded decoded = readToEnd(*decoder);
    const ToneAnalysis::Result tone = ToneAnalysis::measure(channelSamples(decoded.pcm, 2, 0, 882), 88200, 1000);
    EXPECT_NEAR(ToneAnalysis::decibels(tone.amplitude / (0.3 * c.expectedGain)), 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Settings, DSDGain,
                         ::testing::Values(GainCase{"zero", 0.0, 1.0}, GainCase{"three", 3.0, 1.41254},
                                           GainCase{"six", 6.0, 1.99526}, GainCase{"nine", 9.0, 1.99526},
                                           GainCase{"negative", -4.0, 1.0}, GainCase{"text", "loud", 1.0},
                                           GainCase{"unset", QVariant(), 1.0}),
                         [](const ::testing::TestParamInfo<GainCase> &info) { return info.param.name; });

// A tone that the gain lifts past full scale is clipped to it, never wrapped
// round to the other sign.
TEST_F(DSDDecoding, gainClipsAtFullScale)
{
    setDefaults(32, 6.0);
    DSDFileShape shape;
    shape.samplesPerChannel = 2822400 / 5;
    const QString path = makeFile("loud.dsf", shape, DSDFileWriter::sine(1000, 0.55));

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    const std::vector<double> samples = channelSamples(readToEnd(*decoder).pcm, 2, 0, 882);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 8388607 / kFullScale24);
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -1.0);
    double largestStep = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        largestStep = std::max(largestStep, std::abs(samples[i] - samples[i - 1]));
    EXPECT_LT(largestStep, 0.2);
}

namespace {

struct DecimationCase {
    const char *name;
    QVariant setting; // invalid: the key is not set
    uint32_t expected;
};

void PrintTo(const DecimationCase &c, std::ostream *os)
{
    *os << c.name;
}

class DSDDecimationSetting : public DSDDecoding, public ::testing::WithParamInterface<DecimationCase> {};

} // namespace

// "dsd_decimation" is used when it is 8, 16 or 32; anything else, an unset
// key included, decimates by 32.
TEST_P(DSDDecimationSetting, choosesTheRate)
{
    const DecimationCase &c = GetParam();
    setDefaults(c.setting, 0.0);
    if (!c.setting.isValid())
        UserDefaults::standardUserDefaults().removeObjectForKey("dsd_decimation");
    DSDFileShape shape;
    shape.samplesPerChannel = 100000;
    const QString path = folder + "/idle.dsf";
    ASSERT_TRUE(DSDFileWriter::writeFilled(path, shape, 0x69));

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::create<DSDDecoder>(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(static_cast<DSDDecoder &>(*decoder).decimation(), c.expected);
    EXPECT_EQ(decoder->decodeFormat().mSampleRate, 2822400.0 / c.expected);
    EXPECT_EQ(decoder->totalFrames(), 100000 / c.expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, DSDDecimationSetting,
                         ::testing::Values(DecimationCase{"eight", 8, 8}, DecimationCase{"sixteen", 16, 16},
                                           DecimationCase{"thirtytwo", 32, 32},
                                           DecimationCase{"sixteenAsText", "16", 16}, DecimationCase{"twelve", 12, 32},
                                           DecimationCase{"zero", 0, 32}, DecimationCase{"four", 4, 32},
                                           DecimationCase{"text", "fast", 32}, DecimationCase{"unset", QVariant(), 32}),
                         [](const ::testing::TestParamInfo<DecimationCase> &info) { return info.param.name; });

namespace {

struct LayoutCase {
    std::string name;
    DSDContainer container;
    uint32_t channels;
    uint32_t dsfChannelType; // 0: the usual one
    std::vector<std::string> dsdiffIdentifiers;
    uint32_t expectedTag;
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

class DSDChannels : public DSDDecoding, public ::testing::WithParamInterface<LayoutCase> {};

std::vector<LayoutCase> layoutCases()
{
    const uint32_t tags[] = {kAudioChannelLayoutTag_Mono,       kAudioChannelLayoutTag_Stereo,
                             kAudioChannelLayoutTag_MPEG_3_0_A, kAudioChannelLayoutTag_DVD_10,
                             kAudioChannelLayoutTag_MPEG_5_0_A, kAudioChannelLayoutTag_MPEG_5_1_A,
                             kAudioChannelLayoutTag_Unknown,    kAudioChannelLayoutTag_Unknown};
    std::vector<LayoutCase> cases;
    for (DSDContainer container : {DSDContainer::DSF, DSDContainer::DSDIFF})
        for (uint32_t channels = 1; channels <= 8; ++channels)
            cases.push_back(
                {containerName(container) + std::to_string(channels), container, channels, 0, {}, tags[channels - 1]});
    const std::vector<std::string> quad{"MLFT", "MRGT", "LS  ", "RS  "};
    const std::vector<std::string> withLFE{"MLFT", "MRGT", "C   ", "LFE "};
    cases.push_back({"dsfQuad", DSDContainer::DSF, 4, 4, {}, kAudioChannelLayoutTag_Quadraphonic});
    cases.push_back({"dffQuad", DSDContainer::DSDIFF, 4, 0, quad, kAudioChannelLayoutTag_Quadraphonic});
    cases.push_back({"dffFourWithLFE", DSDContainer::DSDIFF, 4, 0, withLFE, kAudioChannelLayoutTag_DVD_10});
    return cases;
}

} // namespace

// Every channel comes out in its place (each carries its own tone), with the
// layout of its channel count; four channels that the file marks as front
// and rear pairs are quadraphonic rather than left, right, centre and LFE.
TEST_P(DSDChannels, keepTheirOrderAndLayout)
{
    const LayoutCase &c = GetParam();
    setDefaults(32, 0.0);
    DSDFileShape shape;
    shape.container = c.container;
    shape.channels = c.channels;
    shape.channelType = c.dsfChannelType;
    shape.channelIdentifiers = c.dsdiffIdentifiers;
    shape.samplesPerChannel = 2822400 / 8;
    const QString path = makeFile(QString("channels.") + containerName(c.container), shape, channelTones());

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag, c.expectedTag);
    EXPECT_EQ(decoder->decodeFormat().mChannelsPerFrame, c.channels);
    const Decoded decoded = readToEnd(*decoder);
    for (uint32_t channel = 0; channel < c.channels; ++channel) {
        const ToneAnalysis::Result tone =
            ToneAnalysis::measure(channelSamples(decoded.pcm, c.channels, channel, 882), 88200, toneFrequency(channel));
        EXPECT_NEAR(ToneAnalysis::decibels(tone.amplitude / toneAmplitude(channel)), 0.0, 0.1) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DSDChannels, ::testing::ValuesIn(layoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) { return info.param.name; });

namespace {

struct BlockCase {
    DSDContainer container;
    uint32_t decimation;
    uint32_t framesPerBlock;
};

void PrintTo(const BlockCase &c, std::ostream *os)
{
    *os << containerName(c.container) << " D" << c.decimation;
}

class DSDFills : public DSDDecoding, public ::testing::WithParamInterface<BlockCase> {};

} // namespace

// Each fill delivers one block's frames, the last block only what it holds,
// and the fill after it ends the stream.
TEST_P(DSDFills, deliverOneBlockAtATime)
{
    const BlockCase &c = GetParam();
    setDefaults(c.decimation, 0.0);
    DSDFileShape shape;
    shape.container = c.container;
    const int64_t bytesPerFrame = c.decimation / 8;
    shape.samplesPerChannel = 8 * bytesPerFrame * (3 * int64_t(c.framesPerBlock) + 234);
    const QString path = folder + "/blocks." + containerName(c.container);
    ASSERT_TRUE(DSDFileWriter::writeFilled(path, shape, 0x69));

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::create<DSDDecoder>(path);
    ASSERT_TRUE(decoder);
    std::vector<uint32_t> delivered;
    std::vector<uint8_t> sink(1 << 20);
    for (int call = 0; call < 10 && !decoder->isEndOfFile(); ++call) {
        decoder->fillPCMBuffer();
        RingBuffer &buffer = decoder->pcmBuffer();
        if (buffer.bytesAvailable() > 0)
            delivered.push_back(buffer.bytesAvailable() / 6);
        buffer.getData(sink.data(), buffer.bytesAvailable());
    }
    EXPECT_TRUE(decoder->isEndOfFile());
    EXPECT_EQ(delivered, (std::vector<uint32_t>{c.framesPerBlock, c.framesPerBlock, c.framesPerBlock, 234}));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, DSDFills,
    ::testing::Values(BlockCase{DSDContainer::DSF, 8, 4096}, BlockCase{DSDContainer::DSF, 32, 1024},
                      BlockCase{DSDContainer::DSDIFF, 8, 16384}, BlockCase{DSDContainer::DSDIFF, 16, 8192}),
    [](const ::testing::TestParamInfo<BlockCase> &info) {
        return std::string(containerName(info.param.container)) + "_D" + std::to_string(info.param.decimation);
    });

namespace {

class DSDShortStream : public DSDDecoding, public ::testing::WithParamInterface<DSDContainer> {};

} // namespace

// A file that loses its end while it is being decoded fails with the frames
// delivered and declared, rather than ending quietly short.
TEST_P(DSDShortStream, failsInsteadOfEndingEarly)
{
    const DSDContainer container = GetParam();
    setDefaults(8, 0.0);
    DSDFileShape shape;
    shape.container = container;
    shape.samplesPerChannel = 8 * 16384 * 4;
    const QString path = folder + "/short." + containerName(container);
    ASSERT_TRUE(DSDFileWriter::writeFilled(path, shape, 0x69));

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::create<DSDDecoder>(path);
    ASSERT_TRUE(decoder);
    const int64_t total = decoder->totalFrames();
    // Cut the file two and a half blocks into its samples.
    const int64_t blockBytes = container == DSDContainer::DSF ? 2 * 4096 : 2 * 16384;
    const int64_t framesPerBlock = container == DSDContainer::DSF ? 4096 : 16384;
    const qint64 dataStart = QFileInfo(path).size() - shape.samplesPerChannel / 8 * 2;
    ASSERT_TRUE(QFile::resize(path, dataStart + 5 * blockBytes / 2));

    try {
        readToEnd(*decoder);
        FAIL() << "the decoder ended without an error";
    } catch (const ZNException &e) {
        EXPECT_EQ(
            e.reason(),
            QString("DSDDecoder Read Only %1 Of %2 Frames From File: %3").arg(2 * framesPerBlock).arg(total).arg(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, DSDShortStream, ::testing::Values(DSDContainer::DSF, DSDContainer::DSDIFF),
                         [](const ::testing::TestParamInfo<DSDContainer> &info) {
                             return std::string(containerName(info.param));
                         });
