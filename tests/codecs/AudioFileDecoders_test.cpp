// SPDX-License-Identifier: GPL-3.0-or-later
// The platform decoder and the FFmpeg decoder against FFmpeg's own decoding
// of the same files, made by sox, lame and ffmpeg in the same run.
#include "DecoderTesting.h"
#include "TestSupport.h"

#include "codecs/audiofile/AudioFileDecoder.h"
#include "codecs/ffmpeg/FFMPEGDecoder.h"
#include "conversion/ZNDecoder.h"
#include "platform/ZNException.h"

#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace DecoderTesting;

namespace {

struct Case {
    QString name;        // file name; its extension selects the decoder
    const char *decoder; // expected decoder class
    uint32_t bits;       // expected output width
    uint32_t channels;
    uint32_t layoutTag;
    int sourceBits;            // width of the sox tone the file is made from
    QStringList tool;          // program and arguments; %in and %out stand for the tone and the file
    bool soxReference = false; // FFmpeg's IMA ADPCM decoder differs from sox's and libsndfile's
};

std::vector<Case> cases()
{
    std::vector<Case> table;
    for (const char *extension : {"wav", "aiff", "caf"})
        for (uint32_t bits : {8, 16, 24, 32})
            table.push_back({QString("tone%1.%2").arg(bits).arg(extension),
                             "AudioFileDecoder",
                             bits,
                             2,
                             kAudioChannelLayoutTag_Stereo,
                             int(bits),
                             {"sox", "%in", "%out"},
                             false});
    const QStringList ffmpeg{"ffmpeg", "-v", "error", "-nostdin", "-i", "%in"};
    auto add = [&](const char *name, const char *decoder, uint32_t bits, uint32_t channels, uint32_t tag,
                   int sourceBits, const QStringList &tool) {
        table.push_back({name, decoder, bits, channels, tag, sourceBits, tool, false});
    };
    const uint32_t stereo = kAudioChannelLayoutTag_Stereo;
    add("alac16.m4a", "AudioFileDecoder", 16, 2, stereo, 16, ffmpeg + QStringList{"-c:a", "alac", "%out"});
    add("alac24.m4a", "AudioFileDecoder", 24, 2, stereo, 24,
        ffmpeg + QStringList{"-c:a", "alac", "-sample_fmt", "s32p", "%out"});
    add("alac24.caf", "AudioFileDecoder", 24, 2, stereo, 24,
        ffmpeg + QStringList{"-c:a", "alac", "-sample_fmt", "s32p", "%out"});
    add("aac.m4a", "AudioFileDecoder", 16, 2, stereo, 16, ffmpeg + QStringList{"-c:a", "aac", "-b:a", "128k", "%out"});
    add("adts.aac", "AudioFileDecoder", 16, 2, stereo, 16, ffmpeg + QStringList{"-c:a", "aac", "-f", "adts", "%out"});
    add("lame.mp3", "AudioFileDecoder", 16, 2, stereo, 16, {"lame", "--quiet", "%in", "%out"});
    add("mono.mp3", "AudioFileDecoder", 16, 1, kAudioChannelLayoutTag_Mono, 16,
        {"lame", "--quiet", "-m", "m", "-a", "%in", "%out"});
    add("wmav2.wma", "FFMPEGDecoder", 16, 2, stereo, 16, ffmpeg + QStringList{"-c:a", "wmav2", "%out"});
    add("ulaw.au", "AudioFileDecoder", 16, 2, stereo, 16, {"sox", "%in", "-e", "u-law", "%out"});
    add("ima.wav", "AudioFileDecoder", 16, 2, stereo, 16, {"sox", "%in", "-e", "ima-adpcm", "%out"});
    table.back().soxReference = true;
    add("alaw.caf", "AudioFileDecoder", 16, 2, stereo, 16, {"sox", "%in", "-e", "a-law", "%out"});
    add("float.wav", "AudioFileDecoder", 32, 2, stereo, 16, {"sox", "%in", "-e", "floating-point", "-b", "32", "%out"});
    // Double precision decodes at the widest integer width, like single.
    add("double.wav", "AudioFileDecoder", 32, 2, stereo, 16,
        {"sox", "%in", "-e", "floating-point", "-b", "64", "%out"});
    add("six.wav", "AudioFileDecoder", 16, 6, kAudioChannelLayoutTag_MPEG_5_1_A, 16, {"sox", "%in", "-c", "6", "%out"});
    add("sixaac.m4a", "AudioFileDecoder", 16, 6, kAudioChannelLayoutTag_MPEG_5_1_A, 16,
        ffmpeg + QStringList{"-ac", "6", "-c:a", "aac", "%out"});
    return table;
}

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name.toStdString();
}

QString expand(const QString &argument, const QString &in, const QString &out)
{
    if (argument == "%in")
        return in;
    if (argument == "%out")
        return out;
    return argument;
}

class PlatformDecoding : public ::testing::TestWithParam<Case> {};

} // namespace

// Every case decodes to exactly what FFmpeg's decoder gives at the same
// width (sox's for IMA ADPCM), all frames to the end (the encoder delay and
// padding FFmpeg trims are trimmed alike), with the length known in advance.
TEST_P(PlatformDecoding, deliversWhatFFmpegDecodes)
{
    const Case &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(QFileInfo(c.name).completeBaseName());
    const QString source = makeTone(folder + "/source.wav", 2, c.sourceBits, 1.3);
    const QString path = folder + "/" + c.name;
    QStringList arguments;
    for (const QString &argument : c.tool.mid(1))
        arguments << expand(argument, source, path);
    make(path, c.tool.first(), arguments);

    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder) << loggedMessages().join('\n').toStdString();
    EXPECT_STREQ(decoder->decoderName(), c.decoder);

    const AudioStreamBasicDescription format = decoder->decodeFormat();
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(format.mFormatFlags, 12u);
    EXPECT_EQ(format.mBitsPerChannel, c.bits);
    EXPECT_EQ(format.mChannelsPerFrame, c.channels);
    EXPECT_EQ(format.mBytesPerFrame, c.bits / 8 * c.channels);
    EXPECT_EQ(format.mSampleRate, 44100);
    ASSERT_TRUE(decoder->channelLayout());
    EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag, c.layoutTag);

    const int64_t expectedLength = decoder->totalFrames();
    const Decoded decoded = readToEnd(*decoder, 1000);
    ASSERT_TRUE(decoded.reachedEnd);

    const QByteArray reference = c.soxReference ? TestSupport::run("sox", {path, "-t", "s16", "-"}).standardOutput
                                                : ffmpegPCM(path, rawFormatForBits(c.bits));
    ASSERT_GT(reference.size(), 0);
    EXPECT_EQ(decoded.pcm.size(), reference.size());
    EXPECT_TRUE(decoded.pcm == reference) << "samples differ from FFmpeg's";
    EXPECT_EQ(expectedLength, decoded.frames);
}

INSTANTIATE_TEST_SUITE_P(Files, PlatformDecoding, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return QString(info.param.name).replace('.', '_').toStdString();
                         });

// Lossless sources keep their samples exactly: the decoded PCM equals the
// source's.
TEST(PlatformDecoding, losslessSourcesAreExact)
{
    const QString folder = TestSupport::makeTemporaryFolder("exact");
    for (int bits : {16, 24}) {
        const QString source = makeTone(folder + QString("/source%1.wav").arg(bits), 2, bits, 0.7);
        const QString alac = folder + QString("/alac%1.m4a").arg(bits);
        make(alac, "ffmpeg",
             {"-v", "error", "-nostdin", "-i", source, "-c:a", "alac", "-sample_fmt", bits == 16 ? "s16p" : "s32p",
              alac});
        for (const QString &path : {source, alac}) {
            auto decoder = ZNDecoder::decoderWithFilename(path);
            ASSERT_TRUE(decoder);
            EXPECT_EQ(readToEnd(*decoder).pcm, ffmpegPCM(source, rawFormatForBits(bits))) << path.toStdString();
        }
    }
}

// A WAVE file the platform service does not take (Yamaha ADPCM) is retried
// with FFmpeg after the fallback message.
TEST(PlatformDecoding, unsupportedWaveFallsBackToFFmpeg)
{
    const QString folder = TestSupport::makeTemporaryFolder("fallback");
    const QString source = makeTone(folder + "/source.wav", 2, 16, 0.5);
    const QString path =
        make(folder + "/yamaha.wav", "ffmpeg",
             {"-v", "error", "-nostdin", "-i", source, "-c:a", "adpcm_yamaha", folder + "/yamaha.wav"});
    clearLog();
    auto decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->decoderName(), "FFMPEGDecoder");
    EXPECT_EQ(loggedMessages(),
              QStringList({"Opening The Audio File Failed With Error: libsndfile: Error in WAV/W64/RF64 file. "
                           "Malformed 'fmt ' chunk.; FFmpeg: codec \"adpcm_yamaha\" not read by this reader (fmt?)",
                           "Failed To Create Audio File Decoder.  Attempting To Fall Back To FFMPEG Decoder"}));
    EXPECT_EQ(readToEnd(*decoder).pcm, ffmpegPCM(path, "s16le"));
}

// FFmpeg's decoder on PCM: signed 16-bit passes through, unsigned 8-bit comes
// out signed, everything else becomes signed 16-bit.
TEST(FFMPEGDecoder, widthsFollowTheCodecsSampleFormat)
{
    const QString folder = TestSupport::makeTemporaryFolder("ffmpegwidths");
    const struct {
        int sourceBits;
        uint32_t bits;
        const char *raw;
    } widths[] = {{8, 8, "s8"}, {16, 16, "s16le"}, {24, 16, "s16le"}, {32, 16, "s16le"}};
    for (const auto &w : widths) {
        const QString path = makeTone(folder + QString("/tone%1.wav").arg(w.sourceBits), 2, w.sourceBits, 0.4);
        auto decoder = ZNDecoder::create<FFMPEGDecoder>(path);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->decodeFormat().mBitsPerChannel, w.bits) << w.sourceBits;
        EXPECT_EQ(decoder->decodeFormat().mFormatFlags, 12u);
        EXPECT_EQ(readToEnd(*decoder).pcm, ffmpegPCM(path, w.raw)) << w.sourceBits;
    }
}

// The FFmpeg decoder's length is the frames it delivers, not the
// container's rounded duration; its layout is a tag by channel count.
TEST(FFMPEGDecoder, lengthIsWhatItDeliversAndLayoutFollowsChannels)
{
    const QString folder = TestSupport::makeTemporaryFolder("ffmpeglength");
    const QString path = makeTone(folder + "/long.wav", 6, 16, 2.9);
    auto decoder = ZNDecoder::create<FFMPEGDecoder>(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->totalFrames(), int64_t(2.9 * 44100));
    EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag, kAudioChannelLayoutTag_Unknown);
    EXPECT_EQ(readToEnd(*decoder).frames, int64_t(2.9 * 44100));
}

// Bad input: a message naming the problem, no decoder, no crash and no hang.
TEST(PlatformDecoding, badInputIsReportedAndRefused)
{
    const QString folder = TestSupport::makeTemporaryFolder("bad");
    const QString source = makeTone(folder + "/source.wav", 2, 16, 1.0);
    const QString m4a = make(folder + "/good.m4a", "ffmpeg",
                             {"-v", "error", "-nostdin", "-i", source, "-c:a", "aac", folder + "/good.m4a"});
    TestSupport::writeFile(folder + "/empty.wav", {});
    TestSupport::writeFile(folder + "/text.mp3", QByteArray("This is not audio at all.\n").repeated(200));
    TestSupport::writeFile(folder + "/text.wma", QByteArray("This is not audio at all.\n").repeated(200));
    truncatedCopy(source, folder + "/header.wav", 30);
    truncatedCopy(m4a, folder + "/cut.m4a", QFileInfo(m4a).size() / 2);

    const struct {
        const char *name;
        QStringList messages;
    } files[] = {
        {"empty.wav",
         {"Opening The Audio File Failed With Error: FFmpeg: Invalid data found when processing input (typ?)",
          "Failed To Create Audio File Decoder.  Attempting To Fall Back To FFMPEG Decoder",
          "FFMPEG Could Not Open Input For File: %1 ERROR: -1094995529",
          "%1: Invalid data found when processing input"}},
        {"text.mp3",
         {"Opening The Audio File Failed With Error: FFmpeg: Invalid argument (typ?)",
          "Failed To Create Audio File Decoder.  Attempting To Fall Back To FFMPEG Decoder",
          "FFMPEG Could Not Open Input For File: %1 ERROR: -22", "%1: Invalid argument"}},
        {"text.wma",
         {"FFMPEG Could Not Open Input For File: %1 ERROR: -1094995529",
          "%1: Invalid data found when processing input"}},
        {"header.wav",
         {"Opening The Audio File Failed With Error: libsndfile: Error in WAV file. No 'data' chunk marker.; "
          "FFmpeg: Invalid data found when processing input (dta?)",
          "Failed To Create Audio File Decoder.  Attempting To Fall Back To FFMPEG Decoder",
          "FFMPEG Could Not Open Input For File: %1 ERROR: -1094995529",
          "%1: Invalid data found when processing input"}},
        {"cut.m4a",
         {"Opening The Audio File Failed With Error: FFmpeg: Invalid data found when processing input (typ?)",
          "Failed To Create Audio File Decoder.  Attempting To Fall Back To FFMPEG Decoder",
          "FFMPEG Could Not Open Input For File: %1 ERROR: -1094995529",
          "%1: Invalid data found when processing input"}},
    };
    for (const auto &file : files) {
        const QString path = folder + "/" + file.name;
        clearLog();
        EXPECT_FALSE(ZNDecoder::decoderWithFilename(path)) << file.name;
        QStringList expected;
        for (const QString &message : file.messages)
            expected << QString(message).replace("%1", path);
        EXPECT_EQ(loggedMessages(), expected) << file.name;
    }
}

// A truncated MP3 decodes as far as it goes, exactly as FFmpeg decodes it.
TEST(PlatformDecoding, truncatedMP3FailsAfterWhatIsThere)
{
    const QString folder = TestSupport::makeTemporaryFolder("cutmp3");
    const QString source = makeTone(folder + "/source.wav", 2, 16, 2.0);
    const QString mp3 = make(folder + "/full.mp3", "lame", {"--quiet", source, folder + "/full.mp3"});
    const QString cut = truncatedCopy(mp3, folder + "/cut.mp3", QFileInfo(mp3).size() / 2 + 77);
    auto decoder = ZNDecoder::decoderWithFilename(cut);
    ASSERT_TRUE(decoder);
    // The LAME header declares the whole length: the cut file delivers what
    // it holds (FFmpeg's samples) and then fails, naming both counts.
    const int64_t declared = decoder->declaredFrames();
    const int64_t held = ffmpegPCM(cut, "s16le").size() / 4;
    try {
        readToEnd(*decoder);
        ADD_FAILURE() << "a cut MP3 decoded as complete";
    } catch (const ZNException &e) {
        EXPECT_EQ(e.name(), ZNException::IllegalInput);
        EXPECT_EQ(e.reason(), QString("The File %1 Ended After %2 Of Its %3 Frames.").arg(cut).arg(held).arg(declared))
            << e.reason().toStdString();
    }
}

// A file that does not exist is looked for four times (one to four seconds
// apart) before FFmpeg's failure is reported.
TEST(PlatformDecoding, missingFileIsRetriedThenReported)
{
    const QString path = TestSupport::makeTemporaryFolder("missing") + "/gone.wav";
    clearLog();
    EXPECT_FALSE(ZNDecoder::decoderWithFilename(path));
    EXPECT_EQ(loggedMessages(),
              QStringList({"Opening The Audio File Failed With Error: No such file or directory (-43)",
                           "Failed To Create Audio File Decoder.  Attempting To Fall Back To FFMPEG Decoder",
                           "FFMPEG Could Not Open Input For File: " + path + " ERROR: -2",
                           path + ": No such file or directory"}));
}

// A source whose width is not a whole number of bytes (20 valid bits in a
// 24-bit container) is delivered in the next whole byte width, nothing lost.
TEST(AudioFileDecoder, partialByteWidthsRoundUp)
{
    const QString folder = TestSupport::makeTemporaryFolder("twenty");
    const QString path = makeTone(folder + "/twenty.wav", 2, 24, 0.3);
    QByteArray bytes = TestSupport::readFile(path);
    ASSERT_EQ(bytes.mid(20, 2), QByteArray("\xFE\xFF", 2)) << "sox wrote no extensible format";
    bytes[38] = 20; // valid bits per sample
    TestSupport::writeFile(path, bytes);

    auto decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    auto *platform = dynamic_cast<AudioFileDecoder *>(decoder.get());
    ASSERT_TRUE(platform);
    EXPECT_EQ(platform->sourceFormat().mBitsPerChannel, 20u);
    EXPECT_EQ(platform->sourceFormat().mFormatFlags, kAudioFormatFlagIsSignedInteger | 0x10u);
    EXPECT_EQ(decoder->decodeFormat().mBitsPerChannel, 24u);
    EXPECT_TRUE(readToEnd(*decoder).pcm == ffmpegPCM(path, "s24le"));
}

// A WAVE channel mask gives the speakers of the file's own channels, as the
// layout with their order when there is one: a quadraphonic file is left,
// right and the surround pair (not the centre and LFE of the standard
// four-channel layout), and in 7.1 the back pair, which comes first, is the
// rear pair. A mask that does not name one known speaker per channel, or
// names those of one or two channels, gives the standard layout for the
// count. ffprobe names the masks the same way.
TEST(AudioFileDecoder, aChannelMaskNamesTheSpeakersOfItsChannels)
{
    constexpr uint32_t L = kAudioChannelLabel_Left, R = kAudioChannelLabel_Right, C = kAudioChannelLabel_Center,
                       LFE = kAudioChannelLabel_LFEScreen, Ls = kAudioChannelLabel_LeftSurround,
                       Rs = kAudioChannelLabel_RightSurround, Cs = kAudioChannelLabel_CenterSurround,
                       Rls = kAudioChannelLabel_RearSurroundLeft, Rrs = kAudioChannelLabel_RearSurroundRight;
    const struct {
        uint32_t mask;
        uint32_t channels;
        const char *ffprobeLayout;
        uint32_t tag;
        std::vector<uint32_t> labels;
    } cases[] = {
        {0x33, 4, "quad", kAudioChannelLayoutTag_Quadraphonic, {L, R, Ls, Rs}},
        {0x37, 5, "5.0", kAudioChannelLayoutTag_MPEG_5_0_A, {L, R, C, Ls, Rs}},
        {0x3F, 6, "5.1", kAudioChannelLayoutTag_MPEG_5_1_A, {L, R, C, LFE, Ls, Rs}},
        {0x60F, 6, "5.1(side)", kAudioChannelLayoutTag_MPEG_5_1_A, {L, R, C, LFE, Ls, Rs}},
        {0x13F, 7, "6.1(back)", kAudioChannelLayoutTag_MPEG_6_1_A, {L, R, C, LFE, Ls, Rs, Cs}},
        {0x70F, 7, "6.1", kAudioChannelLayoutTag_UseChannelDescriptions, {L, R, C, LFE, Cs, Ls, Rs}},
        {0x63F, 8, "7.1", kAudioChannelLayoutTag_UseChannelDescriptions, {L, R, C, LFE, Rls, Rrs, Ls, Rs}},
        // Front left and right of centre have no label here.
        {0xFF, 8, "7.1(wide)", kAudioChannelLayoutTag_MPEG_7_1_C, {L, R, C, LFE, Ls, Rs, Rls, Rrs}},
        // Fewer speakers than channels.
        {0x3, 6, "", kAudioChannelLayoutTag_MPEG_5_1_A, {L, R, C, LFE, Ls, Rs}},
        // Two channels are stereo whatever speakers they name.
        {0x30, 2, "", kAudioChannelLayoutTag_Stereo, {L, R}},
    };
    const QString folder = TestSupport::makeTemporaryFolder("masks");
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask);
        // sox writes 24 bits as WAVE_FORMAT_EXTENSIBLE, stereo included.
        const QString path = makeTone(folder + QString("/mask-%1.wav").arg(c.mask, 0, 16), int(c.channels), 24, 0.1);
        QByteArray bytes = TestSupport::readFile(path);
        ASSERT_EQ(bytes.mid(20, 2), QByteArray("\xFE\xFF", 2)) << "sox wrote no extensible format";
        qToLittleEndian(c.mask, bytes.data() + 40);
        TestSupport::writeFile(path, bytes);
        if (*c.ffprobeLayout) {
            const auto probe = TestSupport::runOrFail(
                "ffprobe", {"-v", "error", "-show_entries", "stream=channel_layout", "-of", "csv=p=0", path});
            EXPECT_EQ(probe.standardOutput.trimmed(), QByteArray(c.ffprobeLayout));
        }

        auto decoder = ZNDecoder::decoderWithFilename(path);
        ASSERT_TRUE(decoder);
        ASSERT_TRUE(decoder->channelLayout());
        EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag, c.tag);
        EXPECT_EQ(channelLabelsForLayout(decoder->channelLayout()), c.labels);
    }
}

// Microsoft ADPCM WAVE files (format tag 2) from either tool, mono and
// stereo and at several block sizes, decode completely, to what the tool
// that made them decodes (FFmpeg and sox differ from each other in a block of
// sox's files).
TEST(AudioFileDecoder, microsoftADPCMDecodesLikeFFmpeg)
{
    const QString folder = TestSupport::makeTemporaryFolder("msadpcm");
    const QString stereo = makeTone(folder + "/stereo.wav", 2, 16, 0.5);
    const QString mono = makeTone(folder + "/mono.wav", 1, 16, 0.5, 8000);
    const struct {
        const char *name;
        QString program;
        QStringList arguments;
    } cases[] = {
        {"ffmpeg-stereo.wav", "ffmpeg", {"-v", "error", "-nostdin", "-i", stereo, "-c:a", "adpcm_ms"}},
        {"ffmpeg-block256.wav",
         "ffmpeg",
         {"-v", "error", "-nostdin", "-i", stereo, "-c:a", "adpcm_ms", "-block_size", "256"}},
        {"ffmpeg-mono.wav", "ffmpeg", {"-v", "error", "-nostdin", "-i", mono, "-c:a", "adpcm_ms"}},
        {"sox-stereo.wav", "sox", {stereo, "-e", "ms-adpcm"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make(folder + "/" + c.name, c.program, c.arguments + QStringList{folder + "/" + c.name});
        auto decoder = ZNDecoder::decoderWithFilename(path);
        ASSERT_TRUE(decoder);
        const QByteArray reference = c.program == "sox"
                                         ? TestSupport::run("sox", {path, "-t", "s16", "-"}).standardOutput
                                         : ffmpegPCM(path, "s16le");
        ASSERT_GT(reference.size(), 0);
        const Decoded decoded = readToEnd(*decoder);
        EXPECT_EQ(decoded.frames, reference.size() / qsizetype(decoder->decodeFormat().mBytesPerFrame));
        EXPECT_TRUE(decoded.pcm == reference);
        EXPECT_EQ(decoder->totalFrames(), decoded.frames);
    }

    // A format chunk without the coefficient table (16, 18 or 20 bytes):
    // libsndfile refuses it as malformed, FFmpeg decodes it with the
    // standard coefficients, and so does the decoder, through FFmpeg.
    const QByteArray bytes = TestSupport::readFile(folder + "/ffmpeg-stereo.wav");
    const qsizetype fmt = bytes.indexOf("fmt ");
    ASSERT_GT(fmt, 0);
    const qsizetype fmtSize = qFromLittleEndian<quint32>(bytes.constData() + fmt + 4);
    const QByteArray samplesPerBlock = bytes.mid(fmt + 8 + 18, 2);
    for (const QByteArray &tail : {QByteArray(), QByteArray("\0\0", 2), QByteArray("\2\0", 2) + samplesPerBlock}) {
        const QByteArray payload = bytes.mid(fmt + 8, 16) + tail;
        QByteArray edited = bytes.left(fmt) + "fmt " + QByteArray(4, '\0') + payload + bytes.mid(fmt + 8 + fmtSize);
        qToLittleEndian<quint32>(quint32(payload.size()), edited.data() + fmt + 4);
        qToLittleEndian<quint32>(quint32(edited.size() - 8), edited.data() + 4);
        const QString path = folder + QString("/short-fmt%1.wav").arg(payload.size());
        SCOPED_TRACE(path.toStdString());
        TestSupport::writeFile(path, edited);
        auto decoder = ZNDecoder::decoderWithFilename(path);
        ASSERT_TRUE(decoder);
        const QByteArray reference = ffmpegPCM(path, "s16le");
        ASSERT_GT(reference.size(), 0);
        const Decoded decoded = readToEnd(*decoder);
        EXPECT_TRUE(decoded.pcm == reference);
    }
}
