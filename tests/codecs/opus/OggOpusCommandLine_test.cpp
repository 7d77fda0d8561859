// SPDX-License-Identifier: GPL-3.0-or-later
// zelvanto-cli on Ogg Opus files: probe, decode, conversion to FLAC and to
// Opus with the format's options, run as processes and checked by flac,
// ffprobe, opusinfo and opusdec.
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
    // The output format drops the section wrapper and the key, so one bare value remains and
    // callers can compare it as a string.
    TestSupport::ProcessResult result =
        run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-count_packets", "-show_entries", "stream=" + entry,
                        "-of", "default=noprint_wrappers=1:nokey=1", path});
    // The function returns a value, so a fatal ASSERT cannot be used here. After a failure the
    // caller still gets whatever was printed, and its own comparison then usually fails too.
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
    // The newline in the pattern closes the number: without it, a total of 1000000 would also
    // match 100000 in the next check.
    EXPECT_TRUE(text.contains("sampleRate: 44100\n"));
    EXPECT_TRUE(text.contains(QString("totalFrames: %1\n").arg(kFrames)));

    const QString wave = folder + "/decoded.wav";
    TestSupport::runOrFail(TestSupport::cliPath(), {"decode", opus, wave});
    EXPECT_EQ(ffprobeEntry(wave, "sample_rate"), "44100");
    // For a WAV file the time base is one sample period, so duration_ts is the frame count:
    // 100000, not seconds.
    EXPECT_EQ(ffprobeEntry(wave, "duration_ts"), QString::number(kFrames));

    const QString out = folder + "/out";
    // The output name comes from the input's base name, so tone.opus becomes tone.flac inside the
    // folder given with -o. The test does not create that folder itself.
    TestSupport::ProcessResult convert = run(TestSupport::cliPath(), {"convert", "-q", "-f", "flac", "-o", out, opus});
    ASSERT_EQ(convert.exitCode, 0) << convert.standardError.toStdString();
    const QString flac = out + "/tone.flac";
    ASSERT_TRUE(QFileInfo::exists(flac)) << QDir(out).entryList().join(' ').toStdString();
    // Test mode decodes the whole file and checks it against the stored MD5, without writing
    // output.
    TestSupport::runOrFail("flac", {"-t", "-s", flac});
    // FLAC counts samples per channel, so stereo does not double the number.
    TestSupport::ProcessResult samples = TestSupport::runOrFail("metaflac", {"--show-total-samples", flac});
    EXPECT_EQ(QString::fromUtf8(samples.standardOutput).trimmed(), QString::number(kFrames));
    // The FLAC holds exactly what the decoder delivers.
    EXPECT_TRUE(DecoderTesting::ffmpegPCM(flac, "s16le") == DecoderTesting::ffmpegPCM(wave, "s16le"));
}

TEST(OggOpusCommandLine, ConvertsToOpusWithTheFormatOptions)
{
    const QString folder = TestSupport::makeTemporaryFolder("cli-encode");
    const QString wave = DecoderTesting::makeWave(folder, "tone.wav", 44100, 16, 2, 44100);
    const QString out = folder + "/out";
    // The source is stereo at 44.1 kHz, one second long. Channels, frame size and bitrate mode are
    // read back from the file below; complexity is covered by the exit code alone.
    TestSupport::ProcessResult convert = run(
        TestSupport::cliPath(),
        {"convert", "-q", "-f", "opus:bitrate=96,mode=cbr,framesize=10,complexity=3,channels=mono", "-o", out, wave});
    ASSERT_EQ(convert.exitCode, 0) << convert.standardError.toStdString();
    const QString opus = out + "/tone.opus";
    const QString info = QString::fromUtf8(TestSupport::runOrFail("opusinfo", {opus}).standardOutput);
    EXPECT_TRUE(info.contains("Channels: 1")) << info.toStdString();
    // Equal maximum, average and minimum show that every packet lasts 10 ms, not just the typical
    // one.
    EXPECT_TRUE(info.contains("Packet duration:   10.0ms (max),   10.0ms (avg),   10.0ms (min)"));
    EXPECT_TRUE(info.contains("(hard-CBR)"));
    EXPECT_FALSE(info.contains("WARNING"));
    const QString decoded = folder + "/decoded.wav";
    // Opus decodes at 48 kHz by default, which would give 48000 frames for this second. Asking for
    // 44100 makes the count comparable with the source's 44100 frames.
    TestSupport::runOrFail("opusdec", {"--quiet", "--rate", "44100", opus, decoded});
    EXPECT_EQ(QString::fromUtf8(TestSupport::runOrFail("soxi", {"-s", decoded}).standardOutput).trimmed(), "44100");

    // Values the format does not take are usage errors.
    for (const char *spec : {"opus:bitrate=300", "opus:framesize=30", "opus:mode=abr", "opus:complexity=11"}) {
        // The same input and folder converted successfully above, so only the spec differs. For
        // example, 30 is absent from the framesize list checked below.
        TestSupport::ProcessResult refused =
            run(TestSupport::cliPath(), {"convert", "-q", "-f", spec, "-o", out, wave});
        EXPECT_EQ(refused.exitCode, 2) << spec;
    }

    const QString formats =
        QString::fromUtf8(TestSupport::runOrFail(TestSupport::cliPath(), {"formats"}).standardOutput);
    // The run of spaces is part of the listing's column layout, so a change of padding fails this
    // check too.
    EXPECT_TRUE(formats.contains("opus      Ogg Opus")) << formats.toStdString();
    EXPECT_TRUE(formats.contains("framesize=2.5|5|10|20|40|60"));
}
