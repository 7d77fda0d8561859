// SPDX-License-Identifier: GPL-3.0-or-later
// DSD files through zelvanto-cli: probe, decode and a conversion to FLAC,
// checked by ffprobe and flac.
#include "DSDFileWriter.h"
#include "DecoderTesting.h"
#include "TestSupport.h"

#include "application/ApplicationController.h"
#include "conversion/ZNDecoder.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace DecoderTesting;
using TestSupport::ProcessResult;

namespace {

// The exit code is left for the caller to check, so each test can attach the tool's standard error
// to its own failure message.
ProcessResult cli(const QStringList &arguments)
{
    return TestSupport::run(TestSupport::cliPath(), arguments);
}

// The result is one key=value line per entry, without section wrappers. Trimming drops the final
// newline, so callers can compare the whole text exactly.
QString ffprobeStream(const QString &path, const QString &entries)
{
    const ProcessResult probe = TestSupport::runOrFail(
        "ffprobe", {"-v", "error", "-show_entries", "stream=" + entries, "-of", "default=nw=1", path});
    return QString::fromUtf8(probe.standardOutput).trimmed();
}

class DSDCommandLine : public ::testing::TestWithParam<DSDContainer> {
protected:
    void SetUp() override
    {
        folder = TestSupport::makeTemporaryFolder("dsd-cli");
        shape.container = GetParam();
        // Half a second at the shape's default rate: 1411200 samples, or 176400 whole bytes per
        // channel. Decimation by 8 turns each byte into one frame, hence the 176400 frames
        // expected below. A length that is not a multiple of 8 would give the two containers
        // different sample counts.
        shape.samplesPerChannel = 2822400 / 2;
        path = folder + (shape.container == DSDContainer::DSF ? "/tone.dsf" : "/tone.dff");
        // A fatal failure here makes GoogleTest skip the test body, so no command runs on a
        // missing file.
        ASSERT_TRUE(DSDFileWriter::write(path, shape, DSDFileWriter::sine(1000, 0.5)));
    }

    QString folder;
    QString path;
    DSDFileShape shape;
};

} // namespace

TEST_P(DSDCommandLine, probeNamesTheDecoderAndFormat)
{
    const ProcessResult probe = cli({"probe", path});
    ASSERT_EQ(probe.exitCode, 0) << probe.standardError.toStdString();
    const QString out = QString::fromUtf8(probe.standardOutput);
    // The newline in each expected text ends the value, so a longer number with the same first
    // digits does not match.
    EXPECT_TRUE(out.contains("decoder: DSDDecoder\n")) << out.toStdString();
    // Every command takes the registered defaults: decimation 8.
    EXPECT_TRUE(out.contains("sampleRate: 352800\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("bitsPerChannel: 24\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("totalFrames: 176400\n")) << out.toStdString();
}

// The WAVE file holds exactly what the decoder delivers in this process.
TEST_P(DSDCommandLine, decodeWritesTheDecodersPCM)
{
    const QString wave = folder + "/out.wav";
    const ProcessResult decode = cli({"decode", path, wave});
    ASSERT_EQ(decode.exitCode, 0) << decode.standardError.toStdString();
    EXPECT_EQ(ffprobeStream(wave, "codec_name,sample_rate,channels,duration_ts"),
              "codec_name=pcm_s24le\nsample_rate=352800\nchannels=2\nduration_ts=176400");

    // This must precede opening the decoder, so that it works with the same decimation and gain as
    // the command did.
    ApplicationController::registerDefaults();
    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing about a megabyte of samples
    // (176400 frames of 6 bytes).
    EXPECT_TRUE(readToEnd(*decoder).pcm == ffmpegPCM(wave, "s24le")) << "samples differ";
}

// A conversion uses the registered defaults (decimation 8) and makes a FLAC
// file that flac itself accepts, with every frame.
TEST_P(DSDCommandLine, convertsToFLAC)
{
    const QString output = folder + "/flac";
    const ProcessResult convert = cli({"convert", "-f", "flac", "-o", output, path});
    ASSERT_EQ(convert.exitCode, 0) << convert.standardError.toStdString();
    // The output takes the source's base name, so both containers give tone.flac.
    const QString flac = output + "/tone.flac";
    ASSERT_TRUE(QFileInfo::exists(flac)) << QDir(output).entryList().join(' ').toStdString();
    const ProcessResult test = TestSupport::run("flac", {"-t", "-s", flac});
    EXPECT_EQ(test.exitCode, 0) << test.standardError.toStdString();
    const ProcessResult info =
        TestSupport::runOrFail("metaflac", {"--show-sample-rate", "--show-bps", "--show-total-samples", flac});
    // metaflac prints one value per line, and its total counts samples per channel, which equals
    // frames.
    EXPECT_EQ(QString::fromUtf8(info.standardOutput), "352800\n24\n176400\n");
}

INSTANTIATE_TEST_SUITE_P(Containers, DSDCommandLine, ::testing::Values(DSDContainer::DSF, DSDContainer::DSDIFF),
                         [](const ::testing::TestParamInfo<DSDContainer> &info) {
                             return std::string(info.param == DSDContainer::DSF ? "dsf" : "dff");
                         });
