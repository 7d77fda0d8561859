// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged files of every format the platform, FFmpeg, WavPack, Musepack,
// Monkey's Audio and True Audio decoders read: bytes overwritten at many
// places and files cut at many lengths. Each must end in a decoder that
// reads to its end, a refusal or an exception, never a crash or a hang
// (run under the sanitizers to catch reads out of bounds).
#include "DecoderTesting.h"
#include "TestSupport.h"

#include "conversion/ZNDecoder.h"
#include "platform/ZNException.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <random>

using namespace DecoderTesting;

namespace {

struct Format {
    const char *extension;
    QString program;
    QStringList arguments; // %in and %out stand for the tone and the file
};

void PrintTo(const Format &f, std::ostream *os)
{
    *os << f.extension;
}

const QStringList kFFmpeg{"-v", "error", "-nostdin", "-y", "-i", "%in"};

std::vector<Format> formats()
{
    return {
        {"wav", "sox", {"%in", "%out"}},
        {"aiff", "sox", {"%in", "-b", "24", "%out"}},
        {"caf", "ffmpeg", kFFmpeg + QStringList{"-c:a", "alac", "%out"}},
        {"m4a", "ffmpeg", kFFmpeg + QStringList{"-c:a", "aac", "-movflags", "+faststart", "%out"}},
        {"mp3", "lame", {"--quiet", "%in", "%out"}},
        {"wma", "ffmpeg", kFFmpeg + QStringList{"-c:a", "wmav2", "%out"}},
        {"wv", "wavpack", {"-q", "-y", "%in", "-o", "%out"}},
        {"ape", "java", {"-jar", "/usr/share/java/jmac.jar", "c3000", "%in", "%out"}},
        {"tta", "ffmpeg", kFFmpeg + QStringList{"%out"}},
        {"mpc", "mpcenc", {"--silent", "--overwrite", "%in", "%out"}},
        {"flac", "flac", {"-s", "-f", "-o", "%out", "%in"}},
        {"ogg", "oggenc", {"-Q", "-o", "%out", "%in"}},
        {"opus", "opusenc", {"--quiet", "%in", "%out"}},
    };
}

// Decodes a file to its end if a decoder can be made; exceptions are
// acceptable outcomes.
void decodeWhateverHappens(const QString &path)
{
    try {
        std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
        if (!decoder)
            return;
        decoder->totalFrames();
        readToEnd(*decoder, 2048);
    } catch (const ZNException &) {
    }
}

class DamagedFiles : public ::testing::TestWithParam<Format> {};

// The tone in the format; `source` is its WAVE original.
QString goodFile(const Format &f, const QString &folder, QString *source = nullptr)
{
    const QString wave = makeTone(folder + "/source.wav", 2, 16, 0.6, 44100, {"-t", "wavpcm"});
    const QString good = folder + "/good." + f.extension;
    QStringList arguments;
    for (const QString &argument : f.arguments)
        arguments << (argument == "%in" ? wave : argument == "%out" ? good : argument);
    make(good, f.program, arguments);
    if (source)
        *source = wave;
    return good;
}

} // namespace

// A copy cut short never decodes as a complete file: it is refused at open,
// or its decode fails (an exception with a reason) after fewer frames than
// the whole file has.
TEST_P(DamagedFiles, cutCopiesNeverDecodeAsComplete)
{
    const Format &f = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(QString("cut-") + f.extension);
    const QString good = goodFile(f, folder);
    auto whole = ZNDecoder::decoderWithFilename(good);
    ASSERT_TRUE(whole);
    const DecodeResult complete = decodeUntilFailure(*whole);
    ASSERT_EQ(complete.failure, "");
    ASSERT_GT(complete.frames, 0);

    const qint64 size = QFileInfo(good).size();
    for (qint64 length : {qint64(100), size / 10, size / 2, size * 9 / 10, size - 1}) {
        SCOPED_TRACE(length);
        const QString path = folder + QString("/cut%1.").arg(length) + f.extension;
        truncatedCopy(good, path, length);
        std::unique_ptr<ZNDecoder> decoder;
        try {
            decoder = ZNDecoder::decoderWithFilename(path);
        } catch (const ZNException &) {
        }
        if (!decoder)
            continue;
        const DecodeResult result = decodeUntilFailure(*decoder);
        // A cut through a last frame's padding or checksum can leave
        // every sample: then the result is the whole file's.
        if (result.failure.isEmpty() && result.pcm == complete.pcm)
            continue;
        EXPECT_NE(result.failure, "") << result.frames << " of " << complete.frames << " frames";
        EXPECT_LT(result.frames, complete.frames);
    }
}

TEST_P(DamagedFiles, endInDataARefusalOrAnException)
{
    const Format &f = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(QString("damaged-") + f.extension);
    const QString source = makeTone(folder + "/source.wav", 2, 16, 0.6, 44100, {"-t", "wavpcm"});
    const QString good = folder + "/good." + f.extension;
    QStringList arguments;
    for (const QString &argument : f.arguments)
        arguments << (argument == "%in" ? source : argument == "%out" ? good : argument);
    make(good, f.program, arguments);
    const QByteArray original = TestSupport::readFile(good);
    ASSERT_GT(original.size(), 256);

    std::mt19937 random(20240601u);
    for (int round = 0; round < 48; ++round) {
        QByteArray damaged = original;
        // Most rounds hit the header region, where sizes and counts live.
        const qsizetype span = round % 2 ? damaged.size() : std::min<qsizetype>(damaged.size(), 512);
        for (int hit = 0; hit < 6; ++hit) {
            const qsizetype at = qsizetype(random() % uint32_t(span));
            for (qsizetype i = at; i < std::min(at + 4, damaged.size()); ++i)
                damaged[i] = char(random() & 0xFF);
        }
        const QString path = folder + QString("/hit%1.").arg(round) + f.extension;
        TestSupport::writeFile(path, damaged);
        decodeWhateverHappens(path);
    }
    for (int tenth = 1; tenth < 10; tenth += 2) {
        const QString path = folder + QString("/cut%1.").arg(tenth) + f.extension;
        truncatedCopy(good, path, original.size() * tenth / 10);
        decodeWhateverHappens(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedFiles, ::testing::ValuesIn(formats()),
                         [](const ::testing::TestParamInfo<Format> &info) {
                             return std::string(info.param.extension);
                         });

// Formats whose frames carry checksums fail on a flipped byte in the audio,
// instead of delivering a damaged or concealed frame.
TEST(DamagedFiles, checksummedFramesFailOnAFlippedByte)
{
    for (const Format &f : formats()) {
        const QByteArray extension(f.extension);
        if (extension != "ape" && extension != "tta" && extension != "flac" && extension != "wv")
            continue;
        SCOPED_TRACE(f.extension);
        const QString folder = TestSupport::makeTemporaryFolder(QString("flip-") + f.extension);
        const QString good = goodFile(f, folder);
        QByteArray bytes = TestSupport::readFile(good);
        for (qsizetype at : {bytes.size() / 2, bytes.size() * 3 / 4}) {
            QByteArray damaged = bytes;
            for (qsizetype i = at; i < at + 4; ++i)
                damaged[i] = char(damaged[i] ^ 0x55);
            const QString path = folder + QString("/flip%1.").arg(at) + f.extension;
            TestSupport::writeFile(path, damaged);
            auto decoder = ZNDecoder::decoderWithFilename(path);
            ASSERT_TRUE(decoder);
            EXPECT_NE(decodeUntilFailure(*decoder).failure, "") << at;
        }
    }
}
