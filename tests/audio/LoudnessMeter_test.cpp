// SPDX-License-Identifier: GPL-3.0-or-later
// Judged by FFmpeg's ebur128 filter on the same raw PCM file: the signals are
// made at test time (pink noise here, tones and silence by sox, levels and
// widths by sox), the meter reads the file's bytes in chunks that split
// frames and samples, and FFmpeg measures the file independently.
#include "DecoderTesting.h"
#include "PinkNoise.h"
#include "TestSupport.h"

#include "audio/LoudnessMeter.h"
#include "audio/ReplayGainValues.h"
#include "platform/ZNException.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr double kNoLoudness = -std::numeric_limits<double>::infinity();
// What the filter's summary shows when no block passed the gates.
constexpr double kFFmpegLoudnessFloor = -70.0;
// The summary has one decimal.
constexpr double kTolerance = 0.1;

struct SampleWidth {
    const char *name;
    uint32_t bits;
    bool isFloat;
    const char *soxEncoding;
    const char *ffmpegFormat;
    // Whether every signal is tried at this width, or only those marked.
    bool everySignal;
};

const SampleWidth kWidths[] = {
    {"Integer16", 16, false, "signed-integer", "s16le", true},
    {"Integer24", 24, false, "signed-integer", "s24le", true},
    {"Float32", 32, true, "floating-point", "f32le", true},
    {"Integer8", 8, false, "signed-integer", "s8", false},
    {"Integer32", 32, false, "signed-integer", "s32le", false},
};

struct Signal {
    const char *name;
    int sampleRate;
    uint32_t layoutTag;
    const char *ffmpegLayout;
    // Seconds of pink noise the signal starts from; 0 when sox makes it all.
    double pinkNoiseSeconds;
    // Effects sox applies to the pink noise, or its synthesis and effects.
    QStringList soxEffects;
    // The level the signal is brought to before it is stored at its width.
    std::optional<double> targetLoudness;
    // What the measurement must give besides agreeing with FFmpeg.
    std::optional<double> expectedLoudness;
    // Tried at the widths that not every signal is tried at.
    bool atEveryWidth = false;
};

void PrintTo(const Signal &signal, std::ostream *os)
{
    *os << signal.name;
}

void PrintTo(const SampleWidth &width, std::ostream *os)
{
    *os << width.name;
}

uint32_t channelCount(uint32_t layoutTag)
{
    return layoutTag & 0xFFFF;
}

// L R C LFE Ls Rs at distinct levels: the LFE is far louder than the rest and
// must not count, the left surround is the loudest counted channel and
// weighs +1.5 dB.
const QStringList kSurroundEffects = {"remix", "1v0.3", "2v0.6", "3v0.45", "4v2.0", "5v1.0", "6v0.5"};

const Signal kSignals[] = {
    {"PinkNoiseAtMinus23", 48000, kAudioChannelLayoutTag_Stereo, "stereo", 20, {}, -23.0, -23.0, true},
    {"PinkNoiseAtMinus9", 48000, kAudioChannelLayoutTag_Stereo, "stereo", 20, {}, -9.0, -9.0},
    // One channel counted twice: the loudness of the tone on both channels.
    {"MonoTone1kHzAtMinus20dBFS",
     44100,
     kAudioChannelLayoutTag_Mono,
     "mono",
     0,
     {"synth", "10", "sine", "1000", "gain", "-20"},
     std::nullopt,
     -20.0,
     true},
    {"Surround51DistinctLevels", 48000, kAudioChannelLayoutTag_MPEG_5_1_A, "5.1", 15, kSurroundEffects, std::nullopt,
     std::nullopt},
    {"Silence", 48000, kAudioChannelLayoutTag_Stereo, "stereo", 0, {"trim", "0", "5"}, std::nullopt, kNoLoudness},
    {"PinkNoiseOf300ms", 48000, kAudioChannelLayoutTag_Stereo, "stereo", 0.3, {}, std::nullopt, kNoLoudness},
};

struct Measurement {
    double integratedLoudness = 0;
    double truePeakDecibels = 0;
    double samplePeakDecibels = 0;
};

double decibels(double linear)
{
    return 20.0 * std::log10(linear);
}

double parseSummaryValue(const QString &summary, const QString &pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(summary);
    EXPECT_TRUE(match.hasMatch()) << pattern.toStdString() << " in\n" << summary.toStdString();
    const QString value = match.captured(1);
    return value == "-inf" ? kNoLoudness : value.toDouble();
}

// FFmpeg's measurement of a raw PCM file.
Measurement ffmpegMeasurement(const QString &path, const QString &rawFormat, int sampleRate, const QString &layout)
{
    QString filter = "ebur128=peak=true+sample";
    if (layout == "mono")
        filter += ":dualmono=true";
    const TestSupport::ProcessResult result = TestSupport::runOrFail(
        "ffmpeg", {"-nostdin", "-hide_banner", "-f", rawFormat, "-ar", QString::number(sampleRate), "-ch_layout",
                   layout, "-i", path, "-af", filter, "-f", "null", "-"});
    const QString output = QString::fromUtf8(result.standardError);
    const QString summary = output.mid(output.lastIndexOf("Summary:"));
    return {parseSummaryValue(summary, R"(Integrated loudness:\s+I:\s+(\S+) LUFS)"),
            parseSummaryValue(summary, R"(True peak:\s+Peak:\s+(\S+) dBFS)"),
            parseSummaryValue(summary, R"(Sample peak:\s+Peak:\s+(\S+) dBFS)")};
}

QStringList rawOptions(const char *encoding, uint32_t bits, int sampleRate, uint32_t channels)
{
    return {"-t", "raw",
            "-e", encoding,
            "-b", QString::number(bits),
            "-r", QString::number(sampleRate),
            "-c", QString::number(channels)};
}

// The signal as a raw file at `width`: a float master (pink noise, or sox's
// synthesis) with sox's effects, brought to its target loudness when it has
// one, then stored without dither.
QString makeSignal(const QString &folder, const Signal &signal, const SampleWidth &width)
{
    const uint32_t channels = channelCount(signal.layoutTag);
    const QStringList floatRaw = rawOptions("floating-point", 32, signal.sampleRate, channels);
    QString master = folder + "/master.f32";
    if (signal.pinkNoiseSeconds > 0) {
        const QString noise = folder + "/noise.f32";
        TestSupport::writeFile(noise, TestSignals::pinkNoise(signal.sampleRate, channels, signal.pinkNoiseSeconds));
        TestSupport::runOrFail("sox",
                               floatRaw + QStringList{noise} + floatRaw + QStringList{master} + signal.soxEffects);
    } else {
        TestSupport::runOrFail("sox", QStringList{"-n"} + floatRaw + QStringList{master} + signal.soxEffects);
    }
    if (signal.targetLoudness) {
        const double measured =
            ffmpegMeasurement(master, "f32le", signal.sampleRate, signal.ffmpegLayout).integratedLoudness;
        const QString levelled = folder + "/levelled.f32";
        TestSupport::runOrFail("sox",
                               floatRaw + QStringList{master} + floatRaw +
                                   QStringList{levelled, "gain", QString::number(*signal.targetLoudness - measured)});
        master = levelled;
    }
    if (width.isFloat)
        return master;
    const QString stored = folder + "/signal.raw";
    TestSupport::runOrFail("sox", QStringList{"-D"} + floatRaw + QStringList{master} +
                                      rawOptions(width.soxEncoding, width.bits, signal.sampleRate, channels) +
                                      QStringList{stored});
    return stored;
}

AudioStreamBasicDescription pcmFormat(double sampleRate, uint32_t channels, uint32_t bits, bool isFloat)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = isFloat ? kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked : kDecoderOutputFormatFlags;
    format.mBytesPerFrame = channels * bits / 8;
    format.mFramesPerPacket = 1;
    format.mBytesPerPacket = format.mBytesPerFrame;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = bits;
    return format;
}

std::span<const std::byte> bytesOf(const QByteArray &data)
{
    return {reinterpret_cast<const std::byte *>(data.constData()), size_t(data.size())};
}

// Feeds `data` in chunks of the sizes below in turn, which end inside frames
// and inside samples.
void feedInOddChunks(LoudnessMeter &meter, const QByteArray &data)
{
    static constexpr size_t kChunkSizes[] = {1, 7, 4093, 65537, 333, 2};
    std::span<const std::byte> rest = bytesOf(data);
    for (size_t i = 0; !rest.empty(); ++i) {
        const size_t size = std::min(rest.size(), kChunkSizes[i % std::size(kChunkSizes)]);
        meter.addFrames(rest.first(size));
        rest = rest.subspan(size);
    }
}

void expectLoudnessAgrees(double ours, double ffmpeg)
{
    if (ffmpeg <= kFFmpegLoudnessFloor) {
        EXPECT_EQ(ours, kNoLoudness);
    } else {
        EXPECT_NEAR(ours, ffmpeg, kTolerance);
    }
}

void expectPeakAgrees(double oursLinear, double ffmpegDecibels)
{
    if (ffmpegDecibels == kNoLoudness) {
        EXPECT_EQ(oursLinear, 0.0);
    } else {
        EXPECT_NEAR(decibels(oursLinear), ffmpegDecibels, kTolerance);
    }
}

using SignalAndWidth = std::tuple<Signal, SampleWidth>;

class LoudnessMeterAgainstFFmpeg : public ::testing::TestWithParam<SignalAndWidth> {};

TEST_P(LoudnessMeterAgainstFFmpeg, LoudnessAndPeaksAgree)
{
    const auto &[signal, width] = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder();
    const QString path = makeSignal(folder, signal, width);
    const Measurement oracle = ffmpegMeasurement(path, width.ffmpegFormat, signal.sampleRate, signal.ffmpegLayout);

    const uint32_t channels = channelCount(signal.layoutTag);
    LoudnessMeter meter(pcmFormat(signal.sampleRate, channels, width.bits, width.isFloat),
                        channelLayoutWithTag(signal.layoutTag).get());
    feedInOddChunks(meter, TestSupport::readFile(path));

    expectLoudnessAgrees(meter.integratedLoudness(), oracle.integratedLoudness);
    expectPeakAgrees(meter.truePeak(), oracle.truePeakDecibels);
    expectPeakAgrees(meter.samplePeak(), oracle.samplePeakDecibels);
    if (signal.targetLoudness) {
        EXPECT_NEAR(oracle.integratedLoudness, *signal.targetLoudness, 0.3) << "the fixture misses its level";
    }
    if (signal.expectedLoudness && std::isfinite(*signal.expectedLoudness)) {
        EXPECT_NEAR(meter.integratedLoudness(), *signal.expectedLoudness, 0.3);
    } else if (signal.expectedLoudness) {
        // Nothing measurable: a neutral gain, the peak as measured.
        EXPECT_EQ(meter.integratedLoudness(), *signal.expectedLoudness);
        const ReplayGainValues values = ReplayGainValues::forTrack(meter);
        EXPECT_EQ(values.trackGainText(), "0.00 dB");
        EXPECT_EQ(values.opusTrackGainText(), "0");
        EXPECT_EQ(values.trackPeakText(), ReplayGainValues::peakText(meter.truePeak()));
    }
}

// Every signal at 16-bit, 24-bit and float; 8 and 32 bits on noise and on
// the tone.
std::vector<SignalAndWidth> signalsAndWidths()
{
    std::vector<SignalAndWidth> cases;
    for (const Signal &signal : kSignals)
        for (const SampleWidth &width : kWidths)
            if (width.everySignal || signal.atEveryWidth)
                cases.emplace_back(signal, width);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, LoudnessMeterAgainstFFmpeg, ::testing::ValuesIn(signalsAndWidths()),
                         [](const ::testing::TestParamInfo<SignalAndWidth> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The same 5.1 audio with its channels in MPEG_5_1_C order (L C R Ls Rs LFE)
// and that layout measures as the file FFmpeg reads in L R C LFE Ls Rs order.
TEST(LoudnessMeter, ChannelWeightsFollowTheLayoutLabels)
{
    const Signal &surround = kSignals[3];
    const SampleWidth &width = kWidths[0];
    ASSERT_EQ(surround.layoutTag, kAudioChannelLayoutTag_MPEG_5_1_A);
    ASSERT_EQ(width.bits, 16u);
    const QString folder = TestSupport::makeTemporaryFolder();
    const QString path = makeSignal(folder, surround, width);
    const Measurement oracle = ffmpegMeasurement(path, width.ffmpegFormat, surround.sampleRate, surround.ffmpegLayout);

    const QByteArray aOrder = TestSupport::readFile(path);
    QByteArray cOrder(aOrder.size(), '\0');
    constexpr int kFromAOrder[6] = {0, 2, 1, 4, 5, 3};
    for (qsizetype frame = 0; frame + 12 <= aOrder.size(); frame += 12)
        for (int channel = 0; channel < 6; ++channel)
            std::memcpy(cOrder.data() + frame + 2 * channel, aOrder.constData() + frame + 2 * kFromAOrder[channel], 2);

    LoudnessMeter meter(pcmFormat(surround.sampleRate, 6, 16, false),
                        channelLayoutWithTag(kAudioChannelLayoutTag_MPEG_5_1_C).get());
    feedInOddChunks(meter, cOrder);
    EXPECT_NEAR(meter.integratedLoudness(), oracle.integratedLoudness, kTolerance);

    // Every channel at weight 1, as a layout that names no channel gives,
    // counts the loud LFE and lands far from the weighted figure.
    LoudnessMeter unweighted(pcmFormat(surround.sampleRate, 6, 16, false),
                             channelLayoutWithTag(kAudioChannelLayoutTag_Unknown).get());
    feedInOddChunks(unweighted, aOrder);
    EXPECT_GT(unweighted.integratedLoudness(), oracle.integratedLoudness + 3.0);
}

// Three tracks of different levels and lengths: the album figure is the
// loudness of their concatenation, the album peak the highest track peak.
// (The blocks that would straddle two tracks are the difference; over tracks
// of 20 s and more it stays near 0.02 LU.)
TEST(LoudnessMeter, AlbumLoudnessIsTheLoudnessOfTheConcatenation)
{
    const SampleWidth &float32 = kWidths[2];
    ASSERT_TRUE(float32.isFloat);
    const Signal tracks[] = {
        {"QuietNoise", 48000, kAudioChannelLayoutTag_Stereo, "stereo", 30, {"gain", "-10"}, std::nullopt, std::nullopt},
        {"Tone",
         48000,
         kAudioChannelLayoutTag_Stereo,
         "stereo",
         0,
         {"synth", "20", "sine", "1000", "gain", "-20"},
         std::nullopt,
         std::nullopt},
        {"LoudNoise", 48000, kAudioChannelLayoutTag_Stereo, "stereo", 25, {"gain", "6"}, std::nullopt, std::nullopt},
    };
    QByteArray concatenation;
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    for (const Signal &track : tracks) {
        const QByteArray pcm = TestSupport::readFile(makeSignal(TestSupport::makeTemporaryFolder(), track, float32));
        concatenation += pcm;

        // Whole-frame chunks as the conversion loop hands them over.
        meters.push_back(std::make_unique<LoudnessMeter>(pcmFormat(48000, 2, 32, true),
                                                         channelLayoutWithTag(kAudioChannelLayoutTag_Stereo).get()));
        constexpr uint32_t kChunkFrames = 4096;
        for (qsizetype offset = 0; offset < pcm.size(); offset += kChunkFrames * 8) {
            const uint32_t frames = uint32_t(std::min<qsizetype>(kChunkFrames, (pcm.size() - offset) / 8));
            AudioBufferList chunk{1, {{2, frames * 8, const_cast<char *>(pcm.constData() + offset)}}};
            meters.back()->addFrames(chunk, frames);
        }
    }
    const QString whole = TestSupport::makeTemporaryFolder() + "/album.f32";
    TestSupport::writeFile(whole, concatenation);
    const Measurement oracle = ffmpegMeasurement(whole, "f32le", 48000, "stereo");

    std::vector<const LoudnessMeter *> album;
    for (const auto &meter : meters)
        album.push_back(meter.get());
    EXPECT_NEAR(LoudnessMeter::albumLoudness(album), oracle.integratedLoudness, kTolerance);
    EXPECT_NEAR(decibels(LoudnessMeter::albumPeak(album)), oracle.truePeakDecibels, kTolerance);
    EXPECT_EQ(LoudnessMeter::albumPeak(album), meters[2]->truePeak());
    // Gating over the whole album: the quiet first track falls below the
    // relative gate, so the album is louder than the tracks' mean.
    const double meanOfTracks =
        (meters[0]->integratedLoudness() + meters[1]->integratedLoudness() + meters[2]->integratedLoudness()) / 3;
    EXPECT_GT(LoudnessMeter::albumLoudness(album), meanOfTracks + 2.0);

    // The tag values follow the measurement: the album gain brings FFmpeg's
    // album loudness to −18 LUFS, the peak is the album's true peak.
    const ReplayGainValues values = ReplayGainValues::forAlbumTrack(*meters[0], album);
    EXPECT_NEAR(values.albumGainText()->chopped(3).toDouble(), -18.0 - oracle.integratedLoudness, kTolerance);
    EXPECT_NEAR(decibels(values.albumPeakText()->toDouble()), oracle.truePeakDecibels, kTolerance);
    EXPECT_NEAR(values.trackGainText().chopped(3).toDouble(), -18.0 - meters[0]->integratedLoudness(), 0.005);

    EXPECT_EQ(LoudnessMeter::albumLoudness({}), kNoLoudness);
    EXPECT_EQ(LoudnessMeter::albumPeak({}), 0.0);
}

// A float stream with NaN and infinite samples measures as the same stream
// with silence there, instead of losing the rest to a poisoned filter.
TEST(LoudnessMeter, NonFiniteFloatSamplesCountAsSilence)
{
    constexpr int kRate = 48000;
    std::vector<float> clean(size_t(kRate) * 5 * 2);
    for (size_t frame = 0; frame < clean.size() / 2; ++frame)
        clean[2 * frame] = clean[2 * frame + 1] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(frame) / kRate));
    std::vector<float> damaged = clean;
    damaged[10] = std::numeric_limits<float>::quiet_NaN();
    damaged[11] = std::numeric_limits<float>::infinity();
    damaged[kRate] = -std::numeric_limits<float>::infinity();

    const auto measure = [](const std::vector<float> &samples) {
        auto meter = std::make_unique<LoudnessMeter>(pcmFormat(kRate, 2, 32, true),
                                                     channelLayoutWithTag(kAudioChannelLayoutTag_Stereo).get());
        meter->addFrames(std::as_bytes(std::span(samples)));
        return meter;
    };
    const auto expected = measure(clean);
    const auto measured = measure(damaged);
    ASSERT_TRUE(std::isfinite(measured->integratedLoudness()));
    EXPECT_NEAR(measured->integratedLoudness(), expected->integratedLoudness(), 0.01);
    EXPECT_DOUBLE_EQ(measured->truePeak(), expected->truePeak());
}

// Where the chunks end changes nothing: one call, odd chunks and single
// bytes give the same figures on 24-bit 5.1, whose frames and samples the
// chunks split.
TEST(LoudnessMeter, ChunkBoundariesChangeNothing)
{
    constexpr int kRate = 48000;
    const QByteArray noise = TestSignals::pinkNoise(kRate, 6, 3.0);
    const std::span<const float> samples(reinterpret_cast<const float *>(noise.constData()),
                                         size_t(noise.size()) / sizeof(float));
    QByteArray pcm;
    for (float sample : samples) {
        const int32_t value = std::clamp<int32_t>(int32_t(std::lround(sample * 8 * 8388608.0)), -8388608, 8388607);
        pcm.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF)).append(char((value >> 16) & 0xFF));
    }
    const auto makeMeter = [] {
        return std::make_unique<LoudnessMeter>(pcmFormat(kRate, 6, 24, false),
                                               channelLayoutWithTag(kAudioChannelLayoutTag_MPEG_5_1_A).get());
    };
    const auto whole = makeMeter();
    whole->addFrames(bytesOf(pcm));
    const auto oddChunks = makeMeter();
    feedInOddChunks(*oddChunks, pcm);
    const auto singleBytes = makeMeter();
    for (const std::byte &byte : bytesOf(pcm))
        singleBytes->addFrames(std::span(&byte, 1));

    ASSERT_TRUE(std::isfinite(whole->integratedLoudness()));
    for (const auto &meter : {oddChunks.get(), singleBytes.get()}) {
        EXPECT_EQ(meter->integratedLoudness(), whole->integratedLoudness());
        EXPECT_EQ(meter->truePeak(), whole->truePeak());
        EXPECT_EQ(meter->samplePeak(), whole->samplePeak());
    }
}

// Formats the meter cannot read are refused with an IllegalInputException
// before any sample is read.
TEST(LoudnessMeter, RefusesFormatsItCannotRead)
{
    struct Case {
        const char *name;
        AudioStreamBasicDescription format;
    };
    const AudioStreamBasicDescription good = pcmFormat(44100, 2, 16, false);
    auto with = [&](auto change) {
        AudioStreamBasicDescription format = good;
        change(format);
        return format;
    };
    const Case cases[] = {
        {"not linear PCM", with([](auto &f) { f.mFormatID = 0x61616320; })},
        {"big-endian", with([](auto &f) { f.mFormatFlags |= kAudioFormatFlagIsBigEndian; })},
        {"non-interleaved", with([](auto &f) { f.mFormatFlags |= kAudioFormatFlagIsNonInterleaved; })},
        {"unsigned integers", with([](auto &f) { f.mFormatFlags = kAudioFormatFlagIsPacked; })},
        {"12-bit", with([](auto &f) { f.mBitsPerChannel = 12; })},
        {"24 bits in 4 bytes", with([](auto &f) { f.mBitsPerChannel = 24, f.mBytesPerFrame = 8; })},
        {"64-bit float", pcmFormat(44100, 2, 64, true)},
        {"16-bit float", pcmFormat(44100, 2, 16, true)},
        {"no channels", pcmFormat(44100, 0, 16, false)},
        {"65 channels", pcmFormat(44100, 65, 16, false)},
        {"rate 0", pcmFormat(0, 2, 16, false)},
        {"rate NaN", pcmFormat(std::nan(""), 2, 16, false)},
        {"rate 10 MHz", pcmFormat(10e6, 2, 16, false)},
    };
    for (const Case &c : cases) {
        try {
            LoudnessMeter meter(c.format, nullptr);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const ZNException &e) {
            EXPECT_EQ(e.name(), ZNException::IllegalInput) << c.name;
            EXPECT_TRUE(e.reason().startsWith("Loudness Measurement Does Not Support")) << c.name;
        }
    }
}

// An hour of audio leaves the heap where ten seconds left it: the gating
// histogram has a fixed size, where a list of blocks would grow by about
// 36 000 entries.
TEST(LoudnessMeter, MemoryStaysFlatOverAnHour)
{
    constexpr int kRate = 8000;
    std::vector<int16_t> second(kRate);
    for (int i = 0; i < kRate; ++i)
        second[i] = int16_t(8000 * std::sin(2 * M_PI * 200.0 * i / kRate));
    LoudnessMeter meter(pcmFormat(kRate, 1, 16, false), channelLayoutWithTag(kAudioChannelLayoutTag_Mono).get());
    const auto feed = [&](int seconds) {
        for (int i = 0; i < seconds; ++i)
            meter.addFrames(std::as_bytes(std::span(second)));
    };
    feed(10);
    const size_t heapAfterTenSeconds = mallinfo2().uordblks;
    feed(3600);
    const size_t heapAfterAnHour = mallinfo2().uordblks;
    EXPECT_LT(heapAfterAnHour, heapAfterTenSeconds + 64 * 1024);
    EXPECT_TRUE(std::isfinite(meter.integratedLoudness()));
}

} // namespace
