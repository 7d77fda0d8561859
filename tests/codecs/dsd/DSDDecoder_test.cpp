// SPDX-License-Identifier: GPL-3.0-or-later
// DSD decoding of DSF and DSDIFF files made by our own sigma-delta modulator:
// output rates and lengths for every decimation, tone level and THD+N, the
// idle pattern, gain and decimation settings, channel order and layout, the
// fill's block structure, streams that end early, FFmpeg's reading of the
// same files as an independent check of their bit order, and the command line.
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

#include <cstring>

#include <gtest/gtest.h>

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

    QString makeFile(const QString &name, const DSDFileSpec &spec, const DSDFileWriter::Signal &signal)
    {
        const QString path = folder + "/" + name;
        EXPECT_TRUE(DSDFileWriter::write(path, spec, signal)) << path.toStdString();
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
    DSDFileSpec spec;
    spec.container = c.container;
    spec.sampleRate = c.dsdRate;
    spec.samplesPerChannel = int64_t(c.dsdRate) / 4 + 1003; // a quarter of a second and a part block
    const QString path = makeFile(QString("tone.") + containerName(c.container), spec, channelTones());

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
        c.container == DSDContainer::DSF ? spec.samplesPerChannel : 8 * ((spec.samplesPerChannel + 7) / 8);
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
        std::cerr << "LEVEL " << ToneAnalysis::decibels(tone.amplitude / toneAmplitude(channel)) << " THDN "
                  << tone.thdPlusNoiseDecibels << "\n";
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
    DSDFileSpec spec;
    spec.container = container;
    spec.channels = 3;
    spec.samplesPerChannel = 2822400 / 4;
    const QString path = makeFile(QString("tone.") + containerName(container), spec, channelTones());

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    const Decoded decoded = readToEnd(*decoder);
    const QByteArray reference = ffmpegDoubles(path);
    for (uint32_t channel = 0; channel < spec.channels; ++channel) {
        const ToneAnalysis::Result ours =
            ToneAnalysis::measure(channelSamples(decoded.pcm, 3, channel, 3528), 352800, toneFrequency(channel));
        const ToneAnalysis::Result theirs =
            ToneAnalysis::measure(doubleChannel(reference, 3, channel, 3528), 352800, toneFrequency(channel));
        std::cerr << "FF " << ToneAnalysis::decibels(theirs.amplitude / toneAmplitude(channel)) << " "
                  << theirs.thdPlusNoiseDecibels << "\n";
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
    DSDFileSpec spec;
    spec.container = c.container;
    spec.samplesPerChannel = 2822400 / 20;
    const QString path = folder + "/idle." + containerName(c.container);
    ASSERT_TRUE(DSDFileWriter::writeFilled(path, spec, 0x69));

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    const Decoded decoded = readToEnd(*decoder);
    ASSERT_EQ(decoded.frames, spec.samplesPerChannel / c.decimation);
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
