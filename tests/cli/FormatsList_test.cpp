// SPDX-License-Identifier: GPL-3.0-or-later
// Every output format `zelvanto-cli formats` lists converts a file: each
// format by its name, and each value of its "encoding" option, checked by an
// independent reader.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The specs to try: every format name, and "name:encoding=value" for every
// listed encoding.
QStringList specsFromListing(const QString &listing)
{
    QStringList specs;
    QString current;
    const QRegularExpression format(R"(^  (\S+)\s{2,}\S)");
    const QRegularExpression encoding(R"(^\s{6}encoding=(\S+))");
    for (const QString &line : listing.split('\n')) {
        if (const auto match = format.match(line); match.hasMatch()) {
            current = match.captured(1);
            specs << current;
        } else if (const auto values = encoding.match(line); values.hasMatch() && !current.isEmpty()) {
            for (const QString &value : values.captured(1).split('|'))
                specs << current + ":encoding=" + value;
        }
    }
    return specs;
}

} // namespace

TEST(FormatsList, EveryListedFormatConvertsAFile)
{
    const QString root = TestSupport::makeTemporaryFolder("formats-list");
    const QString source = root + "/tone.wav";
    TestSupport::runOrFail("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", source, "synth", "1", "sine", "440",
                                   "sine", "660", "vol", "0.5"});
    const auto listing = TestSupport::runOrFail(TestSupport::cliPath(), {"formats"});
    const QStringList specs = specsFromListing(QString::fromUtf8(listing.standardOutput));
    for (const char *expected : {"aac", "alac", "wav", "aiff", "aifc", "caf", "snd", "tta", "sd2", "flac"})
        EXPECT_TRUE(specs.contains(expected)) << expected;
    EXPECT_TRUE(specs.contains("caf:encoding=alac"));

    int n = 0;
    for (const QString &spec : specs) {
        SCOPED_TRACE(spec.toStdString());
        const QString out = root + QString("/out%1").arg(n++);
        auto result = TestSupport::run(TestSupport::cliPath(),
                                       {"convert", "-q", "--overwrite", "rename", "-o", out, "-f", spec, source});
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        const QStringList files = QDir(out).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
        const QString output = out + "/" + files.first();
        if (QFileInfo(output).suffix() == "sd2") {
            // Only libsndfile reads it, through the program's own probe.
            auto probe = TestSupport::run(TestSupport::cliPath(), {"probe", output});
            EXPECT_EQ(probe.exitCode, 0) << probe.standardOutput.toStdString();
            EXPECT_TRUE(probe.standardOutput.contains("channelsPerFrame: 2"));
            continue;
        }
        auto probe = TestSupport::run(
            "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,channels", "-of", "csv=p=0", output});
        EXPECT_EQ(probe.exitCode, 0) << probe.standardError.toStdString();
        EXPECT_TRUE(probe.standardOutput.trimmed().endsWith(",2")) << probe.standardOutput.toStdString();
        // At the source's rate (Opus codes at 48 kHz).
        auto decoded =
            TestSupport::run("ffmpeg", {"-v", "error", "-nostdin", "-i", output, "-ar", "44100", "-f", "s16le", "-"});
        EXPECT_EQ(decoded.exitCode, 0) << decoded.standardError.toStdString();
        // A second at 44.1 kHz, give or take the codecs' padding.
        EXPECT_NEAR(double(decoded.standardOutput.size()) / 4, 44100, 2200);
    }
}
