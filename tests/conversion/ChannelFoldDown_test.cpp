// SPDX-License-Identifier: GPL-3.0-or-later
// Channel fold-down and the channels option, end to end through zelvanto-cli:
// surround sources made by sox (WAVE_FORMAT_EXTENSIBLE with the standard
// channel masks), every source channel its own tone; the outputs decoded by
// ffmpeg and flac, each tone measured in each output channel and compared
// with the ITU-R BS.775 down-mix coefficients, and the lossless outputs
// compared sample by sample with sox's remix of the source by the same
// coefficients.
#include "DecoderTesting.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

using TestSupport::run;
using TestSupport::runOrFail;

namespace {

constexpr double kMinus3dB = 0.70710678118654752; // 1/√2
constexpr double kMinus6dB = 0.5;
constexpr double kMinus9dB = 0.35355339059327376; // 1/(2√2)
constexpr double kToneAmplitude = 0.1;

enum class Label { L, R, C, LFE, Ls, Rs, Rls, Rrs };

// Where a source channel of each label lands: its gain into the left and
// right channels of a stereo output and into a mono output. BS.775 for the
// 3/2 down-mixes (L/R, C at -3 dB, the surrounds at -3 dB into their side or
// -6 dB into mono; no LFE); the back surrounds of 7.1 fold into the side
// surrounds at -3 dB first, so they arrive 3 dB below them. Mono and stereo
// sources: a mono channel (labelled centre) feeds both sides at -3 dB,
// stereo folds to mono at -3 dB per side.
struct Gains {
    double left, right, mono;
};
const std::map<Label, Gains> kBS775 = {
    {Label::L, {1, 0, kMinus3dB}},           {Label::R, {0, 1, kMinus3dB}},
    {Label::C, {kMinus3dB, kMinus3dB, 1}},   {Label::LFE, {0, 0, 0}},
    {Label::Ls, {kMinus3dB, 0, kMinus6dB}},  {Label::Rs, {0, kMinus3dB, kMinus6dB}},
    {Label::Rls, {kMinus6dB, 0, kMinus9dB}}, {Label::Rrs, {0, kMinus6dB, kMinus9dB}},
};

// A source: its channels in WAVE's order for sox's channel masks (0x33,
// 0x3F, 0x63F: in 7.1 the back pair, which comes before the side pair, is
// the rear surround pair), and one tone per channel. Every frequency is a
// whole number of cycles in the measuring window; the LFE's is low.
struct Source {
    const char *name;
    std::vector<Label> labels;
};
const Source kMono{"mono", {Label::C}};
const Source kStereo{"stereo", {Label::L, Label::R}};
const Source kQuad{"quad", {Label::L, Label::R, Label::Ls, Label::Rs}};
const Source k51{"5.1", {Label::L, Label::R, Label::C, Label::LFE, Label::Ls, Label::Rs}};
const Source k71{"7.1", {Label::L, Label::R, Label::C, Label::LFE, Label::Rls, Label::Rrs, Label::Ls, Label::Rs}};
constexpr int kFrequencies[] = {500, 700, 1100, 60, 1700, 2300, 2900, 3700};

double gainInto(Label label, int outputChannel, int outputChannels)
{
    const Gains &g = kBS775.at(label);
    return outputChannels == 1 ? g.mono : outputChannel == 0 ? g.left : g.right;
}

// The amplitude of one tone in a signal (Goertzel, rectangular window of a
// whole number of cycles).
double toneAmplitude(const std::vector<float> &signal, double frequency, double rate)
{
    const size_t start = size_t(rate / 5), length = size_t(rate / 2);
    if (signal.size() < start + length)
        return -1;
    const double w = 2 * M_PI * frequency / rate;
    double re = 0, im = 0;
    for (size_t i = 0; i < length; ++i) {
        re += signal[start + i] * std::cos(w * double(i));
        im += signal[start + i] * std::sin(w * double(i));
    }
    return 2 * std::hypot(re, im) / double(length);
}

struct Decoded {
    int rate = 0;
    std::vector<std::vector<float>> channels;
};

// ffmpeg's decoding of a file as float samples, one vector per channel.
Decoded decodeWithFFmpeg(const QString &path)
{
    Decoded decoded;
    const auto probe = runOrFail("ffprobe", {"-v", "error", "-show_entries", "stream=channels,sample_rate", "-of",
                                             "default=noprint_wrappers=1", path});
    int channels = 0;
    for (const QByteArray &line : probe.standardOutput.split('\n')) {
        if (line.startsWith("channels="))
            channels = line.mid(9).toInt();
        if (line.startsWith("sample_rate="))
            decoded.rate = line.mid(12).toInt();
    }
    const auto pcm = runOrFail("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "f32le", "-"});
    if (channels <= 0)
        return decoded;
    const size_t frames = size_t(pcm.standardOutput.size()) / (4 * size_t(channels));
    decoded.channels.assign(size_t(channels), std::vector<float>(frames));
    const char *data = pcm.standardOutput.constData();
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            std::memcpy(&decoded.channels[size_t(c)][f], data + (f * size_t(channels) + size_t(c)) * 4, 4);
    return decoded;
}

// Messages name a file by its name or its whole path.
QString fileNamed(const QString &name)
{
    return "(.*/)?" + QRegularExpression::escape(name);
}

QString literally(const QString &text)
{
    return QRegularExpression::escape(text);
}

// Whether a whole line of the output matches `pattern`.
bool hasLine(const QByteArray &output, const QString &pattern)
{
    const QRegularExpression line("^" + pattern + "$", QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(output)).hasMatch();
}

std::vector<int16_t> samples16(const QByteArray &raw)
{
    std::vector<int16_t> samples(size_t(raw.size()) / 2);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
    return samples;
}

// sox's remix of the source by the coefficients: "remix 1,3v0.7071,5v0.7071 …".
QStringList remixArguments(const Source &source, int outputChannels)
{
    QStringList arguments = {"remix"};
    for (int out = 0; out < outputChannels; ++out) {
        QStringList inputs;
        for (size_t in = 0; in < source.labels.size(); ++in)
            if (const double gain = gainInto(source.labels[in], out, outputChannels); gain != 0)
                inputs << QString("%1v%2").arg(in + 1).arg(gain, 0, 'g', 17);
        arguments << inputs.join(',');
    }
    return arguments;
}

class ChannelFoldDown : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestSupport::makeTemporaryFolder("fold-down");
        out = folder + "/out";
    }

    // One second at 48 kHz, 16 bits, no dither; every channel its own tone at
    // kToneAmplitude, so that no mix can clip.
    QString makeSource(const Source &source, const QString &fileName)
    {
        const QString path = folder + "/" + fileName;
        QStringList arguments = {"-D", "-n",    "-r", "48000", "-b", "16", "-c", QString::number(source.labels.size()),
                                 path, "synth", "1"};
        for (size_t c = 0; c < source.labels.size(); ++c)
            arguments << "sine" << QString::number(kFrequencies[c]);
        arguments << "vol" << QString::number(kToneAmplitude);
        runOrFail("sox", arguments);
        return path;
    }

    TestSupport::ProcessResult convert(const QString &format, const QString &source)
    {
        QDir(out).removeRecursively();
        return run(TestSupport::cliPath(), {"convert", "-f", format, "-o", out, source});
    }

    QStringList outputs() const
    {
        QStringList files;
        QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    QString folder, out;
};

} // namespace

// Every source channel's tone reaches every output channel at its BS.775
// gain, within 0.1 dB, and nowhere else: folded by MP3's and Monkey's
// Audio's two-channel limit (with a note naming the file), and asked for with
// channels=stereo, mono or joint, in the lossy and the lossless formats,
// before and after a rate change. (A stereo source becomes mono MP3 by
// LAME's own average, which the MP3 tests check.)
TEST_F(ChannelFoldDown, EachToneArrivesAtItsDownMixLevel)
{
    const struct {
        const Source &source;
        const char *format;
        int outputChannels;
        const char *foldedBy; // the format whose limit folds the source, in the note; nullptr: no note
    } cases[] = {
        {k51, "mp3", 2, "MP3"},
        {k51, "mp3:channels=stereo", 2, nullptr},
        {k51, "mp3:channels=mono", 1, nullptr},
        {k51, "mp3:channels=joint,cbr=256", 2, "MP3"},
        {k71, "mp3", 2, "MP3"},
        {k71, "mp3:channels=stereo", 2, nullptr},
        {k71, "mp3:channels=mono", 1, nullptr},
        {kQuad, "mp3", 2, "MP3"},
        {kMono, "mp3:channels=stereo", 2, nullptr},
        {kStereo, "flac:channels=mono", 1, nullptr},
        {k51, "ape", 2, "Monkeys Audio"},
        {k51, "flac:channels=stereo,rate=44100", 2, nullptr},
        {k71, "oggflac:channels=mono,bits=24", 1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.name << " to " << c.format);
        const QString source = makeSource(c.source, QString("%1.wav").arg(c.source.name));
        const auto result = convert(c.format, source);
        ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        const QString note = literally(QString("Folding %1 Channels Down To Stereo For ").arg(c.source.labels.size())) +
                             fileNamed(QString("%1.wav").arg(c.source.name)) +
                             literally(QString(": %1 Takes At Most 2 Channels.").arg(c.foldedBy ? c.foldedBy : ""));
        EXPECT_EQ(hasLine(result.standardError, note), c.foldedBy != nullptr) << result.standardError.toStdString();
        ASSERT_EQ(outputs().size(), 1);

        const Decoded decoded = decodeWithFFmpeg(outputs().first());
        ASSERT_EQ(int(decoded.channels.size()), c.outputChannels);
        for (int o = 0; o < c.outputChannels; ++o) {
            for (size_t i = 0; i < c.source.labels.size(); ++i) {
                const double expected = kToneAmplitude * gainInto(c.source.labels[i], o, c.outputChannels);
                const double measured = toneAmplitude(decoded.channels[size_t(o)], kFrequencies[i], decoded.rate);
                if (expected == 0) {
                    EXPECT_LT(measured, kToneAmplitude * 1e-3) << "source channel " << i << ", output " << o;
                } else {
                    EXPECT_NEAR(20 * std::log10(measured / expected), 0.0, 0.1)
                        << "source channel " << i << ", output " << o << ": " << measured << " for " << expected;
                }
            }
        }
    }
}

// A lossless fold-down is the source remixed by the coefficients: flac's
// decoding of our file against sox's remix, to the rounding step.
TEST_F(ChannelFoldDown, LosslessOutputsAreTheSourceRemixedByTheCoefficients)
{
    const struct {
        const Source &source;
        const char *format;
        int outputChannels;
    } cases[] = {
        {k51, "flac:channels=stereo", 2},
        {k51, "flac:channels=mono", 1},
        {k71, "flac:channels=stereo", 2},
        {k71, "flac:channels=mono", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.name << " to " << c.format);
        const QString source = makeSource(c.source, QString("%1.wav").arg(c.source.name));
        const auto result = convert(c.format, source);
        ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        ASSERT_EQ(outputs().size(), 1);
        const QString output = outputs().first();
        runOrFail("flac", {"-t", "-s", output});

        const auto ours =
            runOrFail("flac", {"-d", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed", output});
        QStringList remix = {"-D", source, "-t", "s16", "-L", "-"};
        remix << remixArguments(c.source, c.outputChannels);
        const auto theirs = runOrFail("sox", remix);
        const std::vector<int16_t> a = samples16(ours.standardOutput), b = samples16(theirs.standardOutput);
        ASSERT_EQ(a.size(), size_t(48000 * c.outputChannels));
        ASSERT_EQ(a.size(), b.size());
        int largest = 0;
        for (size_t i = 0; i < a.size(); ++i)
            largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
        EXPECT_LE(largest, 1);
    }
}

// A source with more channels than the output and no layout to mix from
// fails with the reason, found before the codec is set up (MP3 no longer
// reaches LAME's refusal): no output, no temporary file, no note of a
// fold-down.
TEST_F(ChannelFoldDown, ASourceWithoutALayoutFailsWithTheReasonAndLeavesNothing)
{
    // sox writes three channels with an empty channel mask.
    const QString source = folder + "/three.wav";
    runOrFail("sox", {"-D", "-n", "-r", "48000", "-b", "16", "-c", "3", source, "synth", "0.5", "sine", "440"});
    const struct {
        const char *format;
        const char *operation;
        int channels;
    } cases[] = {
        {"mp3", "MP3", 2},
        {"ape", "Monkey's Audio", 2},
        {"flac:channels=mono", "FLAC", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const auto result = convert(c.format, source);
        EXPECT_EQ(result.exitCode, 1);
        // Spaced after "Error:" or not.
        const QString message =
            literally(QString("%1 Encode Operation Failed To Encode File: ").arg(c.operation)) +
            fileNamed("three.wav") + literally(".  Error:") + " ?" +
            literally(QString("Can Not Convert 3 Channels To %1 Channels Without A Channel Layout.").arg(c.channels));
        EXPECT_TRUE(hasLine(result.standardError, message)) << result.standardError.toStdString();
        EXPECT_FALSE(result.standardError.contains("Folding")) << result.standardError.toStdString();
        EXPECT_EQ(outputs(), QStringList());
        EXPECT_EQ(QDir(qEnvironmentVariable("TMPDIR")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}
