// SPDX-License-Identifier: GPL-3.0-or-later
// Every level, width and channel count over signals that push the predictor
// and filters to their edges: FFmpeg (checking each frame's CRC) and the Java
// Monkey's Audio tool must both decode our files to the source exactly, the
// Java tool must accept their MD5, and the files must equal what the Java
// tool writes from the same WAVE file, byte for byte, wherever its choices
// are the format's. Where the Java tool departs from them, the comparison is
// with its output for an equivalent input:
// - it never sign-extends 16-bit mono, so 16-bit mono is compared with its
//   file of the channel doubled to stereo (coded as one channel, like mono);
// - it sets frame flags only for 16-bit audio, so 8- and 24-bit stereo with
//   equal channels is compared with its mono file of the first channel, and
//   silence at those widths must only come out no larger;
// - at level 5000 it writes 24-bit stereo that FFmpeg 5.1 decodes wrongly;
//   ours is written at level 4000 and compared with its level-4000 file.
#include "MonkeysAudioTesting.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace MonkeysAudioTesting;

namespace {

enum class Reference {
    SameWave,
    DoubledToStereo,
    FirstChannelAsMono,
};

enum class Relation {
    Identical,
    SizeWithinHalfPercent,
    NotLarger,
};

struct Case {
    int bits = 16;
    int channels = 2;
    Signal signal = Signal::Silence;
    uint32_t blocks = 0;
};

struct Expectation {
    int fileLevel = 0;
    Reference reference = Reference::SameWave;
    Relation relation = Relation::Identical;
};

Expectation expectationFor(const Case &c, int level)
{
    const int fileLevel = c.bits == 24 && c.channels == 2 && level == 5000 ? 4000 : level;
    if (c.bits == 16 && c.channels == 1)
        return {fileLevel, Reference::DoubledToStereo, Relation::SizeWithinHalfPercent};
    if (c.bits != 16 && c.signal == Signal::Silence)
        return {fileLevel, Reference::SameWave, Relation::NotLarger};
    if (c.bits != 16 && c.signal == Signal::SameChannels)
        return {fileLevel, Reference::FirstChannelAsMono, Relation::SizeWithinHalfPercent};
    return {fileLevel, Reference::SameWave, Relation::Identical};
}

std::vector<Case> cases()
{
    constexpr uint32_t kShort = 6000;
    // Longer than one frame of the lower levels.
    constexpr uint32_t kPink = 88200;
    std::vector<Case> table;
    for (int bits : {8, 16, 24}) {
        for (int channels : {1, 2}) {
            for (Signal signal : {Signal::Silence, Signal::Square, Signal::WhiteNoise, Signal::Sweep})
                table.push_back({bits, channels, signal, kShort});
            if (channels == 2) {
                table.push_back({bits, channels, Signal::SameChannels, kShort});
                table.push_back({bits, channels, Signal::OppositeChannels, kShort});
            }
            table.push_back({bits, channels, Signal::PinkNoise, kPink});
        }
    }
    return table;
}

QString caseName(const Case &c)
{
    return QString("%1bit-%2ch-%3").arg(c.bits).arg(c.channels).arg(signalName(c.signal));
}

struct Prepared {
    Case c;
    Expectation expectation;
    QByteArray pcm;
    QString wave;
    QString ours;
    QString reference;
    QString javaDecoded;
    size_t referenceResult = 0;
    size_t decodeResult = 0;
    size_t verifyResult = 0;
};

class MonkeysAudioRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(MonkeysAudioRoundTrip, decodesExactlyAndMatchesTheJavaTool)
{
    const int level = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(QString("level%1").arg(level));
    JavaBatch java(folder);
    std::vector<Prepared> prepared;

    for (const Case &c : cases()) {
        Prepared p;
        p.c = c;
        p.expectation = expectationFor(c, level);
        const QString base = folder + "/" + caseName(c);
        const MonkeysAudioWaveFormat format{44100, uint16_t(c.channels), uint16_t(c.bits)};
        p.pcm = packPCM(makeSignal(c.signal, c.bits, c.channels, c.blocks), c.bits);
        p.wave = base + ".wav";
        TestSupport::writeFile(p.wave, waveFile(p.pcm, format));
        p.ours = base + ".ape";
        const Compressed result = compress(p.ours, format, p.pcm, level);
        ASSERT_EQ(result.error, MonkeysAudioCompressor::Error::None)
            << caseName(c).toStdString() << ": " << result.errorText.toStdString();
        EXPECT_EQ(result.level, p.expectation.fileLevel) << caseName(c).toStdString();

        QString referenceWave = p.wave;
        if (p.expectation.reference == Reference::DoubledToStereo) {
            referenceWave = base + "-doubled.wav";
            TestSupport::writeFile(referenceWave, waveFile(doubled(p.pcm, c.bits), {44100, 2, uint16_t(c.bits)}));
        } else if (p.expectation.reference == Reference::FirstChannelAsMono) {
            referenceWave = base + "-first.wav";
            TestSupport::writeFile(referenceWave, waveFile(firstChannel(p.pcm, c.bits), {44100, 1, uint16_t(c.bits)}));
        }
        p.reference = base + ".java.ape";
        p.javaDecoded = base + ".java.wav";
        p.referenceResult = java.compress(referenceWave, p.reference, p.expectation.fileLevel);
        p.decodeResult = java.decompress(p.ours, p.javaDecoded);
        p.verifyResult = java.verify(p.ours);
        prepared.push_back(std::move(p));
    }

    const QStringList javaResults = java.run();
    for (const Prepared &p : prepared) {
        SCOPED_TRACE(caseName(p.c).toStdString());
        EXPECT_EQ(ffmpegProblem(p.ours, p.pcm, p.c.bits).toStdString(), "");
        EXPECT_EQ(javaResults[p.decodeResult].toStdString(), "ok");
        EXPECT_TRUE(TestSupport::readFile(p.javaDecoded) == TestSupport::readFile(p.wave))
            << "the Java tool decodes other bytes";
        EXPECT_EQ(javaResults[p.verifyResult].toStdString(), "ok");

        ASSERT_EQ(javaResults[p.referenceResult].toStdString(), "ok");
        const QByteArray ours = TestSupport::readFile(p.ours);
        const QByteArray reference = TestSupport::readFile(p.reference);
        switch (p.expectation.relation) {
        case Relation::Identical:
            EXPECT_TRUE(ours == reference)
                << "differs from the Java tool's file: " << ours.size() << " bytes against " << reference.size();
            break;
        case Relation::SizeWithinHalfPercent:
            EXPECT_LE(std::abs(double(ours.size()) - double(reference.size())), 0.005 * double(reference.size()))
                << ours.size() << " bytes against the Java tool's " << reference.size();
            break;
        case Relation::NotLarger:
            EXPECT_LE(ours.size(), reference.size());
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, MonkeysAudioRoundTrip, ::testing::Values(1000, 2000, 3000, 4000, 5000),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param); });

} // namespace
