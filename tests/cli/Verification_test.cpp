// SPDX-License-Identifier: GPL-3.0-or-later
// zelvanto-cli convert --verify: every lossless output is decoded again and
// compared with what its encoder received; a fault in the encoder's path
// (the test hook that changes one sample after hashing) fails the file,
// leaves no output and keeps the source, and --delete-original trashes a
// source only once all its outputs were written and verified. FFmpeg's
// decoding of source and output is the independent check of the round trip.
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using TestSupport::run;

namespace {

constexpr const char *kCorruptFrame = "ZELVANTO_TEST_CORRUPT_ENCODER_INPUT_FRAME";

// Sets the test hook's variable for one scope; the CLI inherits it.
class CorruptedEncoderInput {
public:
    explicit CorruptedEncoderInput(int frame) { qputenv(kCorruptFrame, QByteArray::number(frame)); }
    ~CorruptedEncoderInput() { qunsetenv(kCorruptFrame); }
    CorruptedEncoderInput(const CorruptedEncoderInput &) = delete;
    CorruptedEncoderInput &operator=(const CorruptedEncoderInput &) = delete;
};

class Verification : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder("verify");
        in = root + "/in";
        out = root + "/out";
        // A trash of the test's own.
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/share"));
        trash = root + "/share/Trash/files";
        QDir().mkpath(in);
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", previousDataHome); }

    QString makeSource(const QString &name, const QStringList &format, const char *seconds = "1")
    {
        const QString path = in + "/" + name;
        TestSupport::runOrFail("sox", QStringList{"-n"} + format +
                                          QStringList{path, "synth", seconds, "pinknoise", "vol", "0.5"});
        return path;
    }
    QString makeStereo(const QString &name = "a.wav")
    {
        return makeSource(name, {"-r", "44100", "-b", "16", "-c", "2"});
    }

    TestSupport::ProcessResult convert(QStringList arguments)
    {
        arguments.prepend("convert");
        return run(TestSupport::cliPath(), arguments);
    }

    // Every file below `folder`, hidden ones included.
    static QStringList filesIn(const QString &folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next().mid(folder.size() + 1));
        files.sort();
        return files;
    }

    // The PCM as FFmpeg decodes it, as 32-bit integers.
    static QByteArray decodedDigest(const QString &path)
    {
        auto result = run("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a", "-c:a", "pcm_s32le", "-f", "md5", "-"});
        return result.exitCode == 0 ? result.standardOutput.trimmed() : QByteArray();
    }

    static QByteArray digest(const QString &path)
    {
        return QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha256);
    }

    QString root, in, out, trash;
    QByteArray previousDataHome;
};

} // namespace

TEST_F(Verification, EveryLosslessFormatRoundTripsVerified)
{
    const QString stereo = makeStereo();
    // 5.1 at 24 bits: the formats that keep the channels keep their order.
    const QString surround = makeSource("b.wav", {"-r", "48000", "-b", "24", "-c", "6"}, "0.5");
    const struct {
        const char *spec;
        const char *extension;
        bool keepsSurround; // false: folded down to stereo or to 16 bits
        bool ffmpegReads;
    } formats[] = {
        {"flac", "flac", true, true},   {"flac:level=uncompressed", "flac", true, true},
        {"oggflac", "oga", true, true}, {"ape:level=extrahigh", "ape", false, true},
        {"tta", "tta", true, true},     {"alac", "m4a", true, true},
        {"wav", "wav", true, true},     {"wav:bits=float", "wav", true, true},
        {"aiff", "aif", true, true},    {"aifc:endian=little,bits=16", "aifc", false, true},
        {"caf", "caf", true, true},     {"sd2", "sd2", true, false},
    };
    for (const auto &format : formats) {
        SCOPED_TRACE(format.spec);
        QDir(out).removeRecursively();
        auto result = convert({"--verify", "-f", format.spec, "-o", out, stereo, surround});
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.contains("2 converted (2 verified), 0 skipped, 0 failed"))
            << result.standardError.toStdString();
        for (const char *name : {"a", "b"}) {
            const QString output = out + "/" + name + "." + format.extension;
            EXPECT_TRUE(result.standardError.contains(("Verified " + output + ": Decoded Again").toUtf8()))
                << result.standardError.toStdString();
            const bool comparable = format.ffmpegReads && (name[0] == 'a' || format.keepsSurround);
            if (comparable) {
                EXPECT_FALSE(decodedDigest(output).isEmpty()) << output.toStdString();
                EXPECT_EQ(decodedDigest(output), decodedDigest(in + "/" + name + ".wav")) << output.toStdString();
            }
        }
    }
}

TEST_F(Verification, OnlyLosslessOutputsAreVerified)
{
    makeStereo();
    auto result = convert({"--verify", "-f", "flac", "-f", "mp3", "-f", "wav:encoding=ulaw", "-o", out, in});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(filesIn(out), (QStringList{"a.flac", "a.mp3", "a.wav"}));
    EXPECT_TRUE(result.standardError.contains("3 converted (1 verified), 0 skipped, 0 failed"))
        << result.standardError.toStdString();
    EXPECT_EQ(result.standardError.count("Verified "), 1) << result.standardError.toStdString();

    // Without --verify (and without deleting sources) nothing is verified,
    // and the summary reads as it always did.
    QDir(out).removeRecursively();
    auto plain = convert({"-f", "flac", "-o", out, in});
    EXPECT_EQ(plain.exitCode, 0) << plain.standardError.toStdString();
    EXPECT_TRUE(plain.standardError.contains("1 converted, 0 skipped, 0 failed")) << plain.standardError.toStdString();
    EXPECT_FALSE(plain.standardError.contains("Verified")) << plain.standardError.toStdString();
}

TEST_F(Verification, ACorruptedEncoderInputFailsTheFileAndKeepsTheSource)
{
    const QString source = makeStereo();
    const QByteArray original = digest(source);
    const CorruptedEncoderInput hook(20000);
    // --delete-original verifies without being asked.
    for (const char *spec : {"flac", "oggflac", "ape", "tta", "alac", "wav", "aiff", "sd2"}) {
        SCOPED_TRACE(spec);
        auto result = convert({"--delete-original", "-f", spec, "-o", out, in});
        EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.contains("0 converted, 0 skipped, 1 failed"))
            << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.contains("Verification Failed: The ")) << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.contains(source.toUtf8())) << result.standardError.toStdString();
        // The first differing block is named: frame 20000 is in 16384-20479.
        EXPECT_TRUE(result.standardError.contains("First In Frames 16384 To 20479 (44100 Frames Encoded"))
            << result.standardError.toStdString();
        EXPECT_EQ(filesIn(out), QStringList());
        EXPECT_EQ(digest(source), original);
        EXPECT_EQ(filesIn(trash), QStringList());
    }
}

TEST_F(Verification, SourcesGoToTheTrashOnlyAfterEveryOutputWasWrittenAndVerified)
{
    const QString source = makeStereo();
    const QByteArray original = digest(source);

    {
        // One output fails its verification, the other is lossy and fine:
        // the source stays.
        const CorruptedEncoderInput hook(100);
        auto result = convert({"--delete-original", "-f", "flac", "-f", "mp3", "-o", out, in});
        EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
        EXPECT_EQ(filesIn(out), (QStringList{"a.mp3"}));
        EXPECT_EQ(digest(source), original);
        EXPECT_EQ(filesIn(trash), QStringList());
    }

    // An output left from before (skipped) was not written by this run.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    TestSupport::writeFile(out + "/a.flac", "an older output");
    auto skipped = convert({"--delete-original", "--overwrite", "skip", "-f", "flac", "-f", "wav", "-o", out, in});
    EXPECT_EQ(skipped.exitCode, 0) << skipped.standardError.toStdString();
    EXPECT_TRUE(skipped.standardError.contains("1 converted (1 verified), 1 skipped, 0 failed"))
        << skipped.standardError.toStdString();
    EXPECT_EQ(digest(source), original);
    EXPECT_EQ(filesIn(trash), QStringList());

    // Both written and the lossless one verified: now it goes.
    QDir(out).removeRecursively();
    auto done = convert({"--delete-original", "-f", "flac", "-f", "mp3", "-o", out, in});
    EXPECT_EQ(done.exitCode, 0) << done.standardError.toStdString();
    EXPECT_TRUE(done.standardError.contains("2 converted (1 verified), 0 skipped, 0 failed"))
        << done.standardError.toStdString();
    EXPECT_EQ(filesIn(out), (QStringList{"a.flac", "a.mp3"}));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(digest(trash + "/a.wav"), original);
    TestSupport::runOrFail("flac", {"-t", "-s", out + "/a.flac"});
}

TEST_F(Verification, NoVerifyTurnsItOffEvenWhenDeletingSources)
{
    const QString source = makeStereo();
    const QByteArray original = digest(source);
    // The hook acts only on a hashed input: without verification it changes
    // nothing, so it can never let a damaged output through.
    {
        const CorruptedEncoderInput hook(100);
        auto result = convert({"--delete-original", "--no-verify", "-f", "flac", "-o", out, in});
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.contains("1 converted, 0 skipped, 0 failed"))
            << result.standardError.toStdString();
        EXPECT_FALSE(result.standardError.contains("Verified")) << result.standardError.toStdString();
        EXPECT_EQ(decodedDigest(out + "/a.flac"), decodedDigest(trash + "/a.wav"));
        EXPECT_EQ(digest(trash + "/a.wav"), original);
    }

    // --verify saved is the setting; --no-verify saved clears it, but
    // deleting sources still verifies then.
    QDir(out).removeRecursively();
    const QString store =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Zelvanto/Zelvanto.json";
    makeStereo("c.wav");
    auto saved = convert({"--verify", "--save", "-f", "flac", "-o", out, in});
    EXPECT_EQ(saved.exitCode, 0) << saved.standardError.toStdString();
    EXPECT_TRUE(TestSupport::readFile(store).contains("\"verifyLosslessOutputs\": true"));
    auto cleared = convert({"--no-verify", "--save", "--overwrite", "replace", "-f", "flac", "-o", out, in});
    EXPECT_EQ(cleared.exitCode, 0) << cleared.standardError.toStdString();
    EXPECT_TRUE(TestSupport::readFile(store).contains("\"verifyLosslessOutputs\": false"));
    EXPECT_FALSE(TestSupport::readFile(store).contains("verifyBeforeDeletingOriginal"));
    const CorruptedEncoderInput hook(100);
    auto deleting = convert({"--delete-original", "--overwrite", "replace", "-f", "flac", "-o", out, in});
    EXPECT_EQ(deleting.exitCode, 1) << deleting.standardError.toStdString();
    EXPECT_TRUE(deleting.standardError.contains("Verification Failed")) << deleting.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(in + "/c.wav"));
}
