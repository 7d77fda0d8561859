// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/modules/ModDecoder.h"

#include "DecoderTesting.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

#include <sys/stat.h>

using namespace DecoderTesting;

namespace {

// ProTracker effects used by the test songs.
enum Effect : uint8_t {
    kNoEffect = 0x0,
    kPositionJump = 0xB,
    kSetVolume = 0xC,
    kPatternBreak = 0xD,
    kSetSpeed = 0xF, // below 0x20 ticks per row, from 0x20 on the tempo
};

constexpr int kRowsPerPattern = 64;
constexpr int kChannels = 4;
constexpr int kPeriodC2 = 428;

struct Cell {
    int row;
    int channel;
    int sample; // 1-based, 0 for none
    int period; // 0 for no note
    Effect effect = kNoEffect;
    int parameter = 0;
};
using Pattern = std::vector<Cell>;

// One cycle of a sine, 8-bit, looped for ever.
std::vector<int8_t> sineCycle(int length)
{
    std::vector<int8_t> cycle(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        cycle[size_t(i)] = int8_t(std::lround(100 * std::sin(2 * M_PI * i / length)));
    return cycle;
}

void putBigEndian16(QByteArray &bytes, int value)
{
    bytes.append(char(value >> 8)).append(char(value & 0xFF));
}

// A 4-channel ProTracker module ("M.K."): looped samples, the patterns, and
// the order list.
QByteArray proTrackerModule(const std::vector<std::vector<int8_t>> &samples, const std::vector<Pattern> &patterns,
                            const std::vector<int> &orders)
{
    QByteArray bytes("test song");
    bytes.resize(20, '\0');
    for (int s = 0; s < 31; ++s) {
        QByteArray header(22, '\0');
        if (s < int(samples.size())) {
            const int words = int(samples[size_t(s)].size() / 2);
            putBigEndian16(header, words);
            header.append(char(0)).append(char(64)); // finetune, volume
            putBigEndian16(header, 0);               // loop start
            putBigEndian16(header, words);           // loop length
        } else {
            putBigEndian16(header, 0);
            header.append(char(0)).append(char(0));
            putBigEndian16(header, 0);
            putBigEndian16(header, 1); // no loop
        }
        bytes += header;
    }
    bytes.append(char(orders.size())).append(char(127));
    QByteArray orderTable(128, '\0');
    for (size_t i = 0; i < orders.size(); ++i)
        orderTable[qsizetype(i)] = char(orders[i]);
    bytes += orderTable;
    bytes += "M.K.";
    for (const Pattern &pattern : patterns) {
        QByteArray data(kRowsPerPattern * kChannels * 4, '\0');
        for (const Cell &cell : pattern) {
            char *c = data.data() + (cell.row * kChannels + cell.channel) * 4;
            c[0] = char((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F));
            c[1] = char(cell.period & 0xFF);
            c[2] = char(((cell.sample & 0x0F) << 4) | cell.effect);
            c[3] = char(cell.parameter);
        }
        bytes += data;
    }
    for (const auto &sample : samples)
        bytes.append(reinterpret_cast<const char *>(sample.data()), qsizetype(sample.size()));
    return bytes;
}

// Rows of 5 ticks at 125 BPM, 100 ms each. A loud tone on the first channel
// (left) and a quiet one on the second (right) start at row 0.
Pattern firstPattern(int rows)
{
    return {{0, 0, 1, kPeriodC2},
            {0, 1, 2, kPeriodC2, kSetVolume, 8},
            {0, 3, 0, 0, kSetSpeed, 5},
            {rows - 1, 3, 0, 0, kPatternBreak, 0}};
}

// Two seconds: two patterns of ten rows.
QByteArray twoSecondSong()
{
    return proTrackerModule({sineCycle(64), sineCycle(32)}, {firstPattern(10), {{9, 3, 0, 0, kPatternBreak, 0}}},
                            {0, 1});
}

QString writeModule(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder + "/" + name;
    TestSupport::writeFile(path, bytes);
    return path;
}

struct Rendering {
    QByteArray pcm;
    int64_t frames = 0;
    bool ended = false;
};

// Reads until the end or until `frameLimit` frames, so that a song that
// never ends fails instead of hanging the test.
Rendering render(ZNDecoder &decoder, int64_t frameLimit, bool keepPCM = true)
{
    Rendering result;
    std::vector<uint8_t> chunk(4096 * 4);
    AudioBufferList list{1, {{0, 0, chunk.data()}}};
    while (result.frames < frameLimit) {
        list.mBuffers[0].mDataByteSize = uint32_t(chunk.size());
        const uint32_t frames = decoder.readAudio(&list, 4096);
        if (frames == 0 && decoder.isEndOfFile()) {
            result.ended = true;
            break;
        }
        if (keepPCM)
            result.pcm.append(reinterpret_cast<const char *>(chunk.data()), qsizetype(list.mBuffers[0].mDataByteSize));
        result.frames += frames;
    }
    return result;
}

double rms(const QByteArray &pcm, int channel)
{
    const auto *samples = reinterpret_cast<const int16_t *>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    double sum = 0;
    for (qsizetype i = 0; i < frames; ++i)
        sum += double(samples[2 * i + channel]) * samples[2 * i + channel];
    return frames ? std::sqrt(sum / double(frames)) : 0;
}

// libmodplug ends a song with a fade of 100 ms, and its last read fills the
// buffer it is given.
constexpr int64_t kRenderSlack = 4410 + 32768 / 4;

} // namespace

TEST(ModDecoder, RendersTheSongOnceAsStereoAt44100)
{
    const QString folder = TestSupport::makeTemporaryFolder("song");
    auto decoder = ZNDecoder::decoderWithFilename(writeModule(folder, "song.MOD", twoSecondSong()));
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->decoderName(), "ModDecoder");
    const AudioStreamBasicDescription format = decoder->decodeFormat();
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mBitsPerChannel, 16u);
    EXPECT_EQ(format.mBytesPerFrame, 4u);
    EXPECT_EQ(format.mFormatFlags, kDecoderOutputFormatFlags);
    ASSERT_TRUE(decoder->channelLayout());
    EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag, kAudioChannelLayoutTag_Stereo);
    EXPECT_EQ(decoder->totalFrames(), 88200);

    const Rendering result = render(*decoder, 10 * 44100);
    EXPECT_TRUE(result.ended);
    EXPECT_GE(result.frames, 88200);
    EXPECT_LE(result.frames, 88200 + kRenderSlack);
    // The module's four channels are mixed to two, keeping their sides.
    EXPECT_GT(rms(result.pcm.left(88200 * 4), 0), 1000);
    EXPECT_GT(rms(result.pcm.left(88200 * 4), 0), 2 * rms(result.pcm.left(88200 * 4), 1));
}

TEST(ModDecoder, SongLengthComesFromLibmodplugInFramesAt44100)
{
    const QString folder = TestSupport::makeTemporaryFolder("length");
    // Patterns of 60 rows of 100 ms, 30 orders.
    const QByteArray threeMinutes = proTrackerModule({sineCycle(64)}, {firstPattern(60)}, std::vector<int>(30, 0));
    auto decoder = ZNDecoder::decoderWithFilename(writeModule(folder, "long.mod", threeMinutes));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->totalFrames(), 7938000);
}

// With looping off, libmodplug does not take a jump back to an earlier
// order; the song plays to the end of that pattern and stops.
TEST(ModDecoder, AJumpBackDoesNotLoopTheSong)
{
    const QString folder = TestSupport::makeTemporaryFolder("jump");
    const Pattern jumpBack = {{kRowsPerPattern - 1, 3, 0, 0, kPositionJump, 0}};
    const QByteArray song = proTrackerModule({sineCycle(64), sineCycle(32)}, {firstPattern(10), jumpBack}, {0, 1});
    auto decoder = ZNDecoder::decoderWithFilename(writeModule(folder, "jump.mod", song));
    ASSERT_TRUE(decoder);
    constexpr int64_t kOnePass = (10 + kRowsPerPattern) * 4410;
    const Rendering result = render(*decoder, 3 * kOnePass);
    EXPECT_TRUE(result.ended);
    EXPECT_GE(result.frames, kOnePass);
    EXPECT_LE(result.frames, kOnePass + kRenderSlack);
}

TEST(ModDecoder, FilesThatCannotBeLoadedAreLoggedAndLeaveTheLockFree)
{
    const QString folder = TestSupport::makeTemporaryFolder("bad");
    const QString good = writeModule(folder, "good.mod", twoSecondSong());
    const QString fifo = folder + "/pipe.it";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir(folder).mkdir("folder.s3m");
    // Sparse, so it takes no room on disk.
    const QString huge = folder + "/huge.xm";
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(ModDecoder::kMaximumFileSize + 1));
    }

    const std::vector<std::pair<QString, const char *>> cases = {
        {writeModule(folder, "text.mod", "Not a module, just text.\n"), "ModDecoder ModPlug_Load Failed!  File: %1"},
        {writeModule(folder, "empty.xm", ""), "ModDecoder ModPlug_Load Failed!  File: %1"},
        {writeModule(folder, "cut.mod", twoSecondSong().left(300)), "ModDecoder ModPlug_Load Failed!  File: %1"},
        {folder + "/missing.mod", "ModDecoder Unable To Open File: %1"},
        {folder + "/folder.s3m", "ModDecoder Unable To Read File: %1"},
        {fifo, "ModDecoder Unable To Read File: %1"},
        {huge, "ModDecoder File Too Large To Load!  File: %1"},
    };
    for (const auto &[path, message] : cases) {
        SCOPED_TRACE(path.toStdString());
        const qsizetype logged = logSize();
        EXPECT_FALSE(ZNDecoder::decoderWithFilename(path));
        EXPECT_EQ(logMessagesSince(logged), QStringList{QString(message).arg(path)});

        auto next = ZNDecoder::decoderWithFilename(good);
        ASSERT_TRUE(next);
        next->fillPCMBuffer();
        EXPECT_GT(next->pcmBuffer().bytesAvailable(), 0u);
    }
}

// libmodplug mixes through global buffers; decoders on several threads at
// once must still each get exactly the song.
TEST(ModDecoder, DecodersOnSeveralThreadsRenderTheSameSong)
{
    const QString folder = TestSupport::makeTemporaryFolder("threads");
    const QString path = writeModule(folder, "song.mod", twoSecondSong());
    auto single = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(single);
    const QByteArray reference = render(*single, 10 * 44100).pcm;

    constexpr int kThreads = 4;
    std::vector<QByteArray> results(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 3; ++round)
                    if (auto decoder = ZNDecoder::decoderWithFilename(path))
                        results[size_t(t)] = render(*decoder, 10 * 44100).pcm;
            });
    }
    for (const QByteArray &pcm : results)
        EXPECT_TRUE(pcm == reference);
}

// Modules with bytes overwritten: libmodplug may refuse them or render
// something, but every one must end.
TEST(ModDecoder, DamagedModulesLoadOrFailButEnd)
{
    const QString folder = TestSupport::makeTemporaryFolder("damaged");
    const QByteArray song = twoSecondSong();
    std::mt19937 random(977);
    for (int round = 0; round < 60; ++round) {
        QByteArray damaged = song;
        for (int i = 0; i < 1 + round % 10; ++i)
            damaged[qsizetype(random() % uint32_t(damaged.size()))] = char(random());
        auto decoder = ZNDecoder::decoderWithFilename(writeModule(folder, QString("d%1.mod").arg(round), damaged));
        if (!decoder)
            continue;
        // Damage can slow the song down or lengthen the order list, but
        // not to half an hour.
        const Rendering result = render(*decoder, int64_t(30) * 60 * 44100, false);
        EXPECT_TRUE(result.ended) << "round " << round;
    }
}

TEST(ModDecoder, CommandLineConvertsToValidFLAC)
{
    const QString folder = TestSupport::makeTemporaryFolder("cli");
    const QString song = writeModule(folder, "song.mod", twoSecondSong());
    const QString out = folder + "/out";
    TestSupport::runOrFail(TestSupport::cliPath(), {"convert", "-q", "-f", "flac", "-o", out, song});
    const QString flac = out + "/song.flac";
    TestSupport::runOrFail("flac", {"-t", "-s", flac});
    const TestSupport::ProcessResult info = TestSupport::runOrFail(
        "metaflac", {"--show-total-samples", "--show-sample-rate", "--show-channels", "--show-bps", flac});
    const QList<QByteArray> lines = info.standardOutput.split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_GE(lines[0].toLongLong(), 88200);
    EXPECT_LE(lines[0].toLongLong(), 88200 + kRenderSlack);
    EXPECT_EQ(lines.mid(1, 3), (QList<QByteArray>{"44100", "2", "16"}));
}
