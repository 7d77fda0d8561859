// SPDX-License-Identifier: GPL-3.0-or-later
// zelvanto-cli on Ogg Opus files: probe, decode and conversion to FLAC, run
// as processes and checked by flac and ffprobe.
#include "DecoderTesting.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using TestSupport::run;

namespace {

// The number ffprobe reads for a stream entry of the first audio stream.
QString ffprobeEntry(const QString &path, const QString &entry)
{
    TestSupport::ProcessResult result =
        run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-count_packets", "-show_entries", "stream=" + entry,
                        "-of", "default=noprint_wrappers=1:nokey=1", path});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    return QString::fromUtf8(result.standardOutput).trimmed();
}

} // namespace

TEST(OggOpusCommandLine, ProbesDecodesAndConvertsToFLAC)
{
    const QString folder = TestSupport::makeTemporaryFolder("cli");
    const QString opus = folder + "/tone.opus";
    TestSupport::runOrFail("opusenc",
                           {"--quiet", DecoderTesting::makeWave(folder, "tone.wav", 44100, 16, 2, 100000), opus});
    // 100000 source frames come back as 100000 frames at 44.1 kHz.
    constexpr int kFrames = 100000;

    TestSupport::ProcessResult probe = TestSupport::runOrFail(TestSupport::cliPath(), {"probe", opus});
    const QString text = QString::fromUtf8(probe.standardOutput);
    EXPECT_TRUE(text.contains("decoder: OggOpusDecoder\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("sampleRate: 44100\n"));
    EXPECT_TRUE(text.contains(QString("totalFrames: %1\n").arg(kFrames)));

    const QString wave = folder + "/decoded.wav";
    TestSupport::runOrFail(TestSupport::cliPath(), {"decode", opus, wave});
    EXPECT_EQ(ffprobeEntry(wave, "sample_rate"), "44100");
    EXPECT_EQ(ffprobeEntry(wave, "duration_ts"), QString::number(kFrames));

    const QString out = folder + "/out";
    TestSupport::ProcessResult convert = run(TestSupport::cliPath(), {"convert", "-q", "-f", "flac", "-o", out, opus});
    ASSERT_EQ(convert.exitCode, 0) << convert.standardError.toStdString();
    const QString flac = out + "/tone.flac";
    ASSERT_TRUE(QFileInfo::exists(flac)) << QDir(out).entryList().join(' ').toStdString();
    TestSupport::runOrFail("flac", {"-t", "-s", flac});
    TestSupport::ProcessResult samples = TestSupport::runOrFail("metaflac", {"--show-total-samples", flac});
    EXPECT_EQ(QString::fromUtf8(samples.standardOutput).trimmed(), QString::number(kFrames));
    // The FLAC holds exactly what the decoder delivers.
    EXPECT_TRUE(DecoderTesting::ffmpegPCM(flac, "s16le") == DecoderTesting::ffmpegPCM(wave, "s16le"));
}
