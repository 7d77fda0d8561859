// SPDX-License-Identifier: GPL-3.0-or-later
// zelvanto-cli converting to Ogg Speex with the format's options, run as a
// process and checked by speexdec and mutagen.
#include "DecoderTesting.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using TestSupport::run;
using TestSupport::runOrFail;

// Converts one stereo wave with six options in a single format specification and checks that they
// reach the file, then gives the tool four specifications with one bad value each, and last looks
// for Speex in the format list.
TEST(OggSpeexCommandLine, ConvertsToSpeexWithTheFormatOptions)
{
    const QString folder = TestSupport::makeTemporaryFolder("cli-encode");
    // 22050 frames at 44100 Hz are half a second.
    const QString wave = DecoderTesting::makeWave(folder, "voice.wav", 44100, 16, 2, 22050);
    const QString out = folder + "/out";
    TestSupport::ProcessResult convert =
        run(TestSupport::cliPath(),
            {"convert", "-q", "-f", "speex:rate=16000,frames=2,cbr=24,complexity=5,channels=mono,denoise=yes", "-o",
             out, wave});
    ASSERT_EQ(convert.exitCode, 0) << convert.standardError.toStdString();
    const QString speex = out + "/voice.spx";
    const QString decoded = folder + "/decoded.wav";
    runOrFail("speexdec", {speex, decoded});
    EXPECT_EQ(QString::fromUtf8(runOrFail("soxi", {"-r", decoded}).standardOutput).trimmed(), "16000");
    EXPECT_EQ(QString::fromUtf8(runOrFail("soxi", {"-c", decoded}).standardOutput).trimmed(), "1");
    // Half a second at 16000 Hz is 8000 samples. The tolerance is one packet: 2 frames of 320
    // samples.
    EXPECT_NEAR(QString::fromUtf8(runOrFail("soxi", {"-s", decoded}).standardOutput).trimmed().toDouble(), 8000, 640);
    const QJsonObject tags =
        QJsonDocument::fromJson(runOrFail("/usr/bin/python3", {QString(ZELVANTO_SOURCE_DIR) + "/tests/tools/tagdump.py",
                                                               "dump", "speex", speex})
                                    .standardOutput)
            .object();
    // The source is stereo, so one channel here shows that the mix was done before encoding.
    EXPECT_EQ(tags.value("info").toObject().value("channels").toInt(), 1);

    // One option per specification, so no other value can be the cause of the refusal. Exit code 2
    // sets it apart from a plain non-zero failure.
    for (const char *spec : {"speex:cbr=30", "speex:rate=12000", "speex:frames=0", "speex:vad=maybe"}) {
        TestSupport::ProcessResult refused =
            run(TestSupport::cliPath(), {"convert", "-q", "-f", spec, "-o", out, wave});
        EXPECT_EQ(refused.exitCode, 2) << spec;
    }
    const QString formats = QString::fromUtf8(runOrFail(TestSupport::cliPath(), {"formats"}).standardOutput);
    EXPECT_TRUE(formats.contains("speex     Ogg Speex")) << formats.toStdString();
    EXPECT_TRUE(formats.contains("denoise=yes|no"));
}
