// SPDX-License-Identifier: GPL-3.0-or-later
// The compressor's file: a known file byte for byte, frame and file
// boundaries checked by FFmpeg, ffprobe and the Java Monkey's Audio tool
// (decoding, MD5 and byte identity), the seek table, the same bytes however
// the audio is handed over and whatever length was announced, and the errors.
#include "MonkeysAudioTesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sys/resource.h>

using namespace MonkeysAudioTesting;
using Error = MonkeysAudioCompressor::Error;

namespace {

// Reads four bytes as a little-endian number: the bytes 01 02 00 00 give 0x0201 = 513. It does not
// check the length, so the caller must ensure that at + 3 lies inside the array.
uint32_t le32(const QByteArray &bytes, qsizetype at)
{
    // Each byte goes through uint8_t first. Where char is signed, 0x80 would otherwise become
    // 0xFFFFFF80 and its set upper bits would spoil the OR with the other bytes.
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Returns the stored frame offsets, one per frame. The frame count is read at byte 64 of the file
// and the entries follow from byte 76, four bytes each, so entry 2 is at byte 84.
std::vector<uint32_t> seekTable(const QByteArray &file)
{
    const uint32_t frames = le32(file, 52 + 12);
    std::vector<uint32_t> table;
    for (uint32_t i = 0; i < frames; ++i)
        table.push_back(le32(file, 76 + 4 * qsizetype(i)));
    return table;
}

// Interleaves the two channels of each block, first then second, and packs them at the given
// width. Eight pairs at 16 bits make 8 * 2 * 2 = 32 bytes.
QByteArray pcmOf(std::initializer_list<std::pair<int32_t, int32_t>> blocks, int bits)
{
    std::vector<int32_t> samples;
    for (const auto &[first, second] : blocks) {
        samples.push_back(first);
        samples.push_back(second);
    }
    return packPCM(samples, bits);
}

// 16-bit stereo, 8 blocks at level 2000, with the reference encoder's
// conventions: the Java tool writes this file from the same samples.
TEST(MonkeysAudioCompressor, writesTheKnownFileByteForByte)
{
    const QByteArray expected =
        QByteArray::fromHex("4d414320960f00003400000018000000040000002c000000380000000000000000000000"
                            "6dc0aa4763ea9984c4aa76d29d8e96cad007000000200100080000000100000010000200"
                            "44ac00007c000000524946464400000057415645666d7420100000000100020044ac0000"
                            "10b102000400100064617461200000005589ba2bbfd60200023c4f5cfcb2be79f4b22085"
                            "ef4b7fbad296216107706187a7f4928fd9e327f6624380fe1865020071c063d800000000");
    const QByteArray pcm =
        pcmOf({{0, 10}, {1000, -10}, {-2000, 20}, {3000, -20}, {-4000, 30}, {5000, -30}, {32767, 0}, {-32768, 1}}, 16);
    const QString path = TestSupport::makeTemporaryFolder("known") + "/known.ape";
    ASSERT_EQ(compress(path, {44100, 2, 16}, pcm, 2000).error, Error::None);
    // Both sides are compared as hex text, so a mismatch prints readable digits instead of raw
    // bytes.
    EXPECT_EQ(TestSupport::readFile(path).toHex().toStdString(), expected.toHex().toStdString());
}

struct BoundaryCase {
    const char *name;
    int bits = 16;
    int channels = 2;
    int level = 2000;
    // Zero keeps the compressor's own frame length, which the test then reads back from the file.
    uint32_t blocksPerFrame = 0;
    uint32_t blocks = 0;
    Signal signal = Signal::PinkNoise;
    // Written with the Java tool's own frame length and conventions, so its
    // file must be the same.
    bool sameAsJava = true;
    // Frames start at every offset modulo 4 in the frame data.
    bool allAlignments = false;
};

// GoogleTest finds this through the argument's type, so it has to stay in the struct's namespace.
// Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const BoundaryCase &c, std::ostream *os)
{
    *os << c.name;
}

// The blocks in a full frame when no other length is asked for, at the levels of the cases that
// use it. The test takes the real length from the file, so if this number no longer matched, the
// seek table checks would still pass but the cases would miss the frame edge.
constexpr uint32_t kFrame = 73728;

// The lengths put the end of the audio on, just after or far from a frame edge. 40 * 1031 + 3
// blocks, for example, give 41 frames with 3 blocks in the last. Rows with a frame length of their
// own set sameAsJava to false.
const BoundaryCase kBoundaries[] = {
    {"oneBlock", 16, 2, 2000, 0, 1, Signal::WhiteNoise},
    {"oneFrame", 16, 2, 2000, 0, kFrame},
    {"oneFramePlusOne", 16, 2, 2000, 0, kFrame + 1},
    {"threeFramesPlusFive", 16, 2, 1000, 0, 3 * kFrame + 5},
    {"oddLengthMono8", 8, 1, 3000, 0, 1001},
    {"oneBlockMono24", 24, 1, 4000, 0, 1, Signal::WhiteNoise},
    {"shortFramesLevel4000", 16, 2, 4000, 1031, 40 * 1031 + 3, Signal::PinkNoise, false, true},
    {"shortFramesLevel5000", 16, 2, 5000, 1031, 40 * 1031 + 3, Signal::PinkNoise, false, true},
    {"shortFramesMono24", 24, 1, 5000, 1031, 40 * 1031 + 3, Signal::Square, false, true},
    {"oneBlockFrames", 8, 2, 2000, 1, 9, Signal::WhiteNoise, false},
};

class MonkeysAudioBoundaries : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(MonkeysAudioBoundaries, decodeExactlyWithAValidSeekTableAndMD5)
{
    const BoundaryCase &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(c.name);
    const MonkeysAudioWaveFormat format{44100, uint16_t(c.channels), uint16_t(c.bits)};
    const QByteArray pcm = packPCM(makeSignal(c.signal, c.bits, c.channels, c.blocks), c.bits);
    const QString wave = folder + "/source.wav";
    TestSupport::writeFile(wave, waveFile(pcm, format));
    const QString ours = folder + "/ours.ape";
    const Compressed result = compress(ours, format, pcm, c.level, framesOf(c.blocksPerFrame));
    ASSERT_EQ(result.error, Error::None) << result.errorText.toStdString();

    // Each call on the batch gives an index into the list that run() returns. Our file must be
    // complete before run(), and the files the Java tool writes can be read only after it.
    JavaBatch java(folder);
    const size_t reference = java.compress(wave, folder + "/java.ape", c.level);
    const size_t decoded = java.decompress(ours, folder + "/java.wav");
    const size_t verified = java.verify(ours);
    const QStringList results = java.run();

    EXPECT_EQ(ffmpegProblem(ours, pcm, c.bits).toStdString(), "");
    EXPECT_EQ(results[decoded].toStdString(), "ok");
    // The whole WAVE files are compared, so the header must come back unchanged as well as the
    // samples.
    EXPECT_TRUE(TestSupport::readFile(folder + "/java.wav") == TestSupport::readFile(wave));
    EXPECT_EQ(results[verified].toStdString(), "ok");
    if (c.sameAsJava) {
        EXPECT_EQ(results[reference].toStdString(), "ok");
        EXPECT_TRUE(TestSupport::readFile(ours) == TestSupport::readFile(folder + "/java.ape"))
            << "differs from the Java tool's file";
    }

    const TestSupport::ProcessResult probe = TestSupport::runOrFail(
        "ffprobe", {"-v", "error", "-show_streams", "-select_streams", "a", "-of", "json", ours});
    const QJsonObject stream = QJsonDocument::fromJson(probe.standardOutput)["streams"][0].toObject();
    // The duration is in units of one sample here, so it must equal the block count with no
    // rounding.
    EXPECT_EQ(stream["duration_ts"].toInteger(), c.blocks);
    EXPECT_EQ(stream["sample_rate"].toString(), "44100");
    EXPECT_EQ(stream["channels"].toInt(), c.channels);

    const QByteArray file = TestSupport::readFile(ours);
    const uint32_t blocksPerFrame = c.blocksPerFrame ? c.blocksPerFrame : uint32_t(le32(file, 52 + 4));
    const std::vector<uint32_t> table = seekTable(file);
    // Rounds up to whole frames: 73728 blocks give 1 and 73729 give (73729 + 73727) / 73728 = 2.
    // This has to be an ASSERT, because with an empty table the size() - 1 below would wrap and
    // table[0] would be out of range.
    ASSERT_EQ(table.size(), (c.blocks + blocksPerFrame - 1) / blocksPerFrame);
    // The last frame holds what the full ones leave over: 73729 - 1 * 73728 = 1. When the audio
    // ends on a frame edge the field holds the full 73728, not 0.
    EXPECT_EQ(le32(file, 52 + 8), c.blocks - (table.size() - 1) * blocksPerFrame) << "final frame blocks";
    // Entries count from the start of the file. The first frame follows the 76 fixed bytes, the
    // table itself and as many further bytes as the field at 20 says. With 41 frames that is 76 +
    // 164 = 240 plus that field.
    EXPECT_EQ(table[0], 76 + 4 * table.size() + le32(file, 20));
    std::set<uint32_t> alignments;
    for (size_t i = 1; i < table.size(); ++i) {
        // Strictly rising offsets mean that no frame is empty and none is listed twice.
        EXPECT_GT(table[i], table[i - 1]);
        // Offsets are taken relative to the first frame. That frame itself is not entered, so a
        // later one must land on remainder 0 for the set to reach four values.
        alignments.insert((table[i] - table[0]) % 4);
    }
    if (c.allAlignments) {
        EXPECT_EQ(alignments.size(), 4u);
    }
}

// The case names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Lengths, MonkeysAudioBoundaries, ::testing::ValuesIn(kBoundaries),
                         [](const ::testing::TestParamInfo<BoundaryCase> &info) { return info.param.name; });

// FFmpeg seeks through the seek table into a later frame and decodes from
// there exactly.
TEST(MonkeysAudioCompressor, seekingLandsOnTheRightSamples)
{
    const QString path = TestSupport::makeTemporaryFolder("seek") + "/seek.ape";
    const QByteArray pcm = packPCM(makeSignal(Signal::PinkNoise, 16, 2, 30000), 16);
    ASSERT_EQ(compress(path, {44100, 2, 16}, pcm, 3000, framesOf(4096)).error, Error::None);
    // With -ss before -i, FFmpeg seeks in the input instead of decoding and dropping everything up
    // to that time. Half a second is block 22050, inside frame 5, which starts at block 5 * 4096 =
    // 20480, so 1570 blocks of that frame must be decoded and thrown away.
    const TestSupport::ProcessResult result =
        TestSupport::runOrFail("ffmpeg", {"-v", "error", "-nostdin", "-ss", "0.5", "-i", path, "-f", "s16le", "-"});
    // Skips 22050 blocks of 4 bytes. The comparison also covers the length, so the output must run
    // to the last of the 30000 blocks.
    EXPECT_TRUE(result.standardOutput == pcm.mid(22050 * 4)) << result.standardOutput.size() << " bytes";
}

// Level 5000 codes 24-bit stereo with sums past 32 bits that decoders add up
// differently; the compressor writes it at level 4000, which they share. The
// three blocks overflow at the first prediction.
TEST(MonkeysAudioCompressor, writesLoud24BitStereoThatEveryDecoderReads)
{
    const QString folder = TestSupport::makeTemporaryFolder("wide");
    const QByteArray pcm = pcmOf({{-4000000, 4000000}, {100, 300}, {-200, 50}}, 24);
    const MonkeysAudioWaveFormat format{44100, 2, 24};
    const QString wave = folder + "/wide.wav";
    TestSupport::writeFile(wave, waveFile(pcm, format));
    JavaBatch java(folder);
    // Pairs each decoded file's path with its index in the batch, since the results exist only
    // after the one run() below the loop.
    std::vector<std::pair<QString, size_t>> decodes;
    for (int level : {4000, 5000}) {
        const QString path = folder + QString("/wide%1.ape").arg(level);
        const Compressed result = compress(path, format, pcm, level);
        ASSERT_EQ(result.error, Error::None);
        // The result carries the level really used: a request for 4000 stays as it is and one for
        // 5000 is lowered.
        EXPECT_EQ(result.level, 4000);
        EXPECT_EQ(ffmpegProblem(path, pcm, 24).toStdString(), "");
        decodes.emplace_back(path + ".wav", java.decompress(path, path + ".wav"));
    }
    const QStringList results = java.run();
    for (const auto &[decoded, index] : decodes) {
        EXPECT_EQ(results[index].toStdString(), "ok");
        EXPECT_TRUE(TestSupport::readFile(decoded) == TestSupport::readFile(wave));
    }
    const QString sixteen = folder + "/sixteen.ape";
    // 16-bit stereo keeps level 5000, so the lowering must not spread to narrower samples.
    EXPECT_EQ(compress(sixteen, {44100, 2, 16}, packPCM(makeSignal(Signal::Sweep, 16, 2, 100), 16), 5000).level, 5000);
}

// The file does not depend on how the audio is cut into calls, nor on the
// length announced at the start (which only sizes the reserved seek table).
TEST(MonkeysAudioCompressor, sameFileHoweverTheAudioArrives)
{
    const QString folder = TestSupport::makeTemporaryFolder("streaming");
    const MonkeysAudioWaveFormat format{48000, 2, 24};
    // 9017 blocks of 6 bytes make 54102 bytes: nine full frames and a tenth of 17 blocks.
    const QByteArray pcm = packPCM(makeSignal(Signal::PinkNoise, 24, 2, 9 * 1000 + 17), 24);
    const CompressOptions base = framesOf(1000);
    ASSERT_EQ(compress(folder + "/whole.ape", format, pcm, 2000, base).error, Error::None);
    const QByteArray whole = TestSupport::readFile(folder + "/whole.ape");

    struct Variant {
        const char *name;
        size_t chunkBytes;
        std::optional<int64_t> expectedBytes;
    };
    // 4099 bytes are 683 blocks and one byte, so calls split blocks and samples. 6000 bytes are
    // exactly one frame. Announcing only 6000 makes ten frames arrive where one was expected, so
    // the seek table must outgrow its reserved room. Announcing fifty times the length must leave
    // no unused room in the file.
    const Variant variants[] = {
        {"byteByByte", 1, std::nullopt},
        {"oddChunks", 4099, std::nullopt},
        {"unknownLength", 6000, MonkeysAudioCompressor::kUnknownLength},
        {"announcedTooShort", 6000, 6000},
        {"announcedTooLong", 6000, pcm.size() * 50},
        {"announcedZero", 0, 0},
    };
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        const QString path = folder + "/" + v.name + ".ape";
        // A fresh copy for each variant keeps one variant's settings from reaching the next.
        CompressOptions options = base;
        options.chunkBytes = v.chunkBytes;
        options.expectedBytes = v.expectedBytes;
        ASSERT_EQ(compress(path, format, pcm, 2000, options).error, Error::None);
        EXPECT_TRUE(TestSupport::readFile(path) == whole);
    }
}

struct StartErrorCase {
    const char *name;
    MonkeysAudioWaveFormat format;
    int level;
    Error error;
};

void PrintTo(const StartErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

// Each row has a single thing wrong, so the expected error cannot come from another check.
const StartErrorCase kStartErrors[] = {
    {"threeChannels", {44100, 3, 16}, 2000, Error::UnsupportedFormat},
    {"noChannels", {44100, 0, 16}, 2000, Error::UnsupportedFormat},
    {"thirtyTwoBits", {44100, 2, 32}, 2000, Error::UnsupportedFormat},
    {"twelveBits", {44100, 2, 12}, 2000, Error::UnsupportedFormat},
    {"noSampleRate", {0, 2, 16}, 2000, Error::UnsupportedFormat},
    {"levelZero", {44100, 2, 16}, 0, Error::UnsupportedLevel},
    {"levelBetween", {44100, 2, 16}, 1500, Error::UnsupportedLevel},
    {"levelAbove", {44100, 2, 16}, 6000, Error::UnsupportedLevel},
};

class MonkeysAudioStartErrors : public ::testing::TestWithParam<StartErrorCase> {};

// A refused start leaves no file, says why, and the compressor stays failed.
TEST_P(MonkeysAudioStartErrors, refuseWithoutWritingAFile)
{
    const StartErrorCase &c = GetParam();
    const QString path = TestSupport::makeTemporaryFolder(c.name) + "/refused.ape";
    MonkeysAudioCompressor compressor;
    EXPECT_EQ(compressor.start(path, c.format, 1000, c.level), c.error);
    EXPECT_FALSE(compressor.errorText().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    const uint8_t block[4] = {};
    // The four bytes are one whole block of 16-bit stereo, so their size is no reason to refuse
    // them. Both calls must repeat the error of the failed start, not answer InvalidState.
    EXPECT_EQ(compressor.addData(block), c.error);
    EXPECT_EQ(compressor.finish(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Formats, MonkeysAudioStartErrors, ::testing::ValuesIn(kStartErrors),
                         [](const ::testing::TestParamInfo<StartErrorCase> &info) { return info.param.name; });

TEST(MonkeysAudioCompressor, callsOutOfOrderAreRefused)
{
    const QString path = TestSupport::makeTemporaryFolder("order") + "/order.ape";
    const uint8_t block[4] = {};
    MonkeysAudioCompressor compressor;
    // InvalidState does not stick: after these two refusals the same object must still start
    // normally.
    EXPECT_EQ(compressor.addData(block), Error::InvalidState);
    EXPECT_EQ(compressor.finish(), Error::InvalidState);
    ASSERT_EQ(compressor.start(path, {44100, 2, 16}, 4, 2000), Error::None);
    // A second start is refused without disturbing the running compression, which the next two
    // calls then complete.
    EXPECT_EQ(compressor.start(path, {44100, 2, 16}, 4, 2000), Error::InvalidState);
    ASSERT_EQ(compressor.addData(block), Error::None);
    ASSERT_EQ(compressor.finish(), Error::None);
    EXPECT_EQ(compressor.addData(block), Error::InvalidState);
    EXPECT_EQ(compressor.finish(), Error::InvalidState);
    // The refused calls after finish() must not remove the completed file.
    EXPECT_TRUE(QFile::exists(path));
}

// Whatever stops a compression half way, no partial file is left behind.
TEST(MonkeysAudioCompressor, failuresAndAbandonedRunsLeaveNoFile)
{
    // All four runs share this folder, and each compressor lives in its own scope. Its destructor
    // has therefore run before the final check that the folder is empty.
    const QString folder = TestSupport::makeTemporaryFolder("failures");
    const MonkeysAudioWaveFormat format{44100, 2, 16};
    const uint8_t sixBytes[6] = {1, 2, 3, 4, 5, 6};
    {
        MonkeysAudioCompressor compressor;
        ASSERT_EQ(compressor.start(folder + "/partial.ape", format, 6, 2000), Error::None);
        // Six bytes are one and a half blocks. addData() accepts them, since the rest could come
        // in a later call, and only finish() can tell that two bytes are left over.
        ASSERT_EQ(compressor.addData(sixBytes), Error::None);
        EXPECT_EQ(compressor.finish(), Error::IncompleteBlock);
        EXPECT_EQ(compressor.addData(sixBytes), Error::IncompleteBlock);
    }
    {
        MonkeysAudioCompressor compressor;
        ASSERT_EQ(compressor.start(folder + "/empty.ape", format, 0, 2000), Error::None);
        // A start with no audio after it is an error of its own and leaves no empty file behind.
        EXPECT_EQ(compressor.finish(), Error::NoAudio);
    }
    {
        MonkeysAudioCompressor compressor;
        ASSERT_EQ(compressor.start(folder + "/abandoned.ape", format, 4000, 2000), Error::None);
        ASSERT_EQ(compressor.addData(std::span(sixBytes).first(4)), Error::None);
        // Shows that the file exists while the compressor lives, so the empty folder at the end
        // proves that the destructor removed it. The one whole block added before leaves the
        // missing finish() as the only thing unusual.
        EXPECT_TRUE(QFile::exists(folder + "/abandoned.ape"));
    }
    {
        MonkeysAudioCompressor compressor;
        EXPECT_EQ(compressor.start(folder + "/no/such/folder.ape", format, 4, 2000), Error::CannotCreateFile);
        EXPECT_TRUE(compressor.errorText().contains("folder.ape"));
    }
    EXPECT_TRUE(QDir(folder).isEmpty()) << QDir(folder).entryList(QDir::Files).join(' ').toStdString();
}

// A write that fails (here: past the process's file-size limit) is reported
// as such and the partial file removed.
TEST(MonkeysAudioCompressor, writeFailureIsReported)
{
    const QString path = TestSupport::makeTemporaryFolder("full") + "/full.ape";
    // 400000 blocks are 1.6 million bytes, and white noise hardly shrinks, so the output runs well
    // past the limit of 262144 bytes set below.
    const QByteArray pcm = packPCM(makeSignal(Signal::WhiteNoise, 16, 2, 400000), 16);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the compressor can report, so it has to be ignored before the
    // limit is lowered.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Compressed result = compress(path, {44100, 2, 16}, pcm, 1000, framesOf(0, 65536));
    // The limit and then the handler are put back before the results are checked, so later tests
    // in this process can write large files again.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result.error, Error::WriteFailed);
    EXPECT_TRUE(result.errorText.contains("full.ape")) << result.errorText.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// The oracle notices damage: one flipped bit in a frame fails FFmpeg's check.
TEST(MonkeysAudioCompressor, oracleRejectsADamagedFrame)
{
    const QString path = TestSupport::makeTemporaryFolder("damaged") + "/damaged.ape";
    const QByteArray pcm = packPCM(makeSignal(Signal::Sweep, 16, 2, 5000), 16);
    ASSERT_EQ(compress(path, {44100, 2, 16}, pcm, 2000).error, Error::None);
    // The file must pass before the bit is flipped, otherwise the failure expected at the end
    // would prove nothing.
    ASSERT_EQ(ffmpegProblem(path, pcm, 16).toStdString(), "");
    QByteArray file = TestSupport::readFile(path);
    // XOR with a nonzero mask changes the byte whatever it held, where writing a fixed value might
    // leave it as it was.
    file[file.size() / 2] = char(file[file.size() / 2] ^ 0x10);
    TestSupport::writeFile(path, file);
    EXPECT_NE(ffmpegProblem(path, pcm, 16).toStdString(), "");
}

} // namespace
