// SPDX-License-Identifier: GPL-3.0-or-later
// True Audio output: decoded by FFmpeg (checking every frame's CRC) to
// exactly the source, the container written with a seek table of the right
// size whatever length was expected, ID3 tags as the format keeps them, and
// refusals and cancellation that leave nothing behind.
#include "DecoderTesting.h"
#include "LossyEncodeTesting.h"

#include "codecs/tta/TrueAudioEncodeOperation.h"
#include "codecs/tta/TrueAudioFileWriter.h"

#include <QDir>
#include <QtEndian>

using namespace LossyEncodeTesting;
using ES = EncoderSettings;

namespace {

// Encodes generated WAV files to True Audio and judges the output with ffmpeg and ffprobe instead
// of the program's own decoder. A test builds settings here, passes them with a source path to the
// fixture's run(), and compares the PCM decoded from outFilePath() with that of the source. A bit
// depth or sample rate of 0 asks for no conversion, which the exactness test relies on. One test
// drives the file writer directly, because only there can it choose the expected length.
std::shared_ptr<ES> trueAudio(uint32_t bitDepth = 0, int64_t sampleRate = 0)
{
    auto s = std::make_shared<ES>();
    s->setEncoderType(CodecId::TrueAudio);
    s->setEnabled(true);
    s->setExtension("tta");
    s->setBitDepth(bitDepth);
    s->setSampleRate(sampleRate);
    return s;
}

// What FFmpeg decodes, with the frames' CRCs checked.
QByteArray checkedPCM(const QString &path, int bits)
{
    // With crccheck+explode a bad frame CRC becomes a decoding error instead of being passed over.
    // Eight-bit audio is requested as signed samples, and callers compare it byte for byte with
    // rawPCM(), so both sides must keep the same sample format.
    auto result = TestSupport::run("ffmpeg", {"-v", "error", "-nostdin", "-err_detect", "crccheck+explode", "-i", path,
                                              "-f", bits == 8 ? "s8" : DecoderTesting::rawFormatForBits(bits), "-"});
    // These are EXPECTs because gtest's ASSERT macros can't be used in a function that returns a
    // value. The output is returned even after a failure.
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    // At "-v error" ffmpeg prints nothing but errors, so text here reveals a problem even when the
    // exit code is 0.
    EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
    return result.standardOutput;
}

QJsonObject stream(const QString &path)
{
    auto result = TestSupport::runOrFail("ffprobe", {"-v", "error", "-show_entries",
                                                     "stream=codec_name,sample_rate,channels,bits_per_raw_sample",
                                                     "-of", "json", path});
    // If ffprobe lists no stream, at(0) is undefined and the result is an empty object, so the
    // callers' comparisons fail instead of crashing. ffprobe writes sample_rate and
    // bits_per_raw_sample as strings but channels as a number, hence the different conversions in
    // the tests.
    return QJsonDocument::fromJson(result.standardOutput).object().value("streams").toArray().at(0).toObject();
}

class TrueAudioEncode : public LossyEncode {
protected:
    QString source(const QString &name, int rate, int bits, int channels, double seconds = 0.5)
    {
        // The cast drops any fraction of a frame: 22050 Hz for 0.5 s gives 11025 frames.
        return DecoderTesting::makeWave(folder, name, rate, bits, channels, int64_t(rate * seconds));
    }
    std::shared_ptr<TrueAudioEncodeOperation> run(const QString &path, std::shared_ptr<ES> settings,
                                                  std::shared_ptr<AudioMetadata> record = nullptr)
    {
        return encode<TrueAudioEncodeOperation>(path, std::move(settings), std::move(record));
    }
};

} // namespace

TEST_F(TrueAudioEncode, DecodesToTheSourceExactly)
{
    const struct {
        int bits, channels, rate;
    } cases[] = {{8, 1, 22050}, {16, 2, 44100}, {24, 2, 96000}, {16, 6, 48000}, {24, 3, 44100}};
    for (const auto &c : cases) {
        // All cases share the same lines below, so the trace is what tells which one failed.
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        const QString wav = source(QString("s%1-%2.wav").arg(c.bits).arg(c.channels), c.rate, c.bits, c.channels);
        auto op = run(wav, trueAudio());
        ASSERT_TRUE(op->success());
        const QJsonObject s = stream(op->outFilePath());
        EXPECT_EQ(s.value("codec_name").toString(), "tta");
        EXPECT_EQ(s.value("channels").toInt(), c.channels);
        EXPECT_EQ(s.value("sample_rate").toString().toInt(), c.rate);
        EXPECT_EQ(checkedPCM(op->outFilePath(), c.bits), rawPCM(wav, c.bits));
        QFile::remove(op->outFilePath());
    }
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(TrueAudioEncode, TheContainerHoldsTheStreamWhateverLengthWasExpected)
{
    // This local folder hides the fixture's member of the same name. source() still writes its WAV
    // to the fixture's folder, so the file count at the end sees only what the writer made.
    const QString folder = TestSupport::makeTemporaryFolder("tta-writer");
    const int64_t frames = 100000; // 2.27 s at 44.1 kHz: 3 TTA frames
    const QByteArray pcm = DecoderTesting::ffmpegPCM(source("writer.wav", 44100, 16, 2, frames / 44100.0), "s16le");
    ASSERT_EQ(pcm.size(), frames * 4);
    // The expected length is exact, unknown, ten times too long or three times too short. It can
    // suggest a wrong number of seek table entries, yet the finished file must be right each time.
    for (int64_t expected : {frames, int64_t(0), frames * 10, frames / 3}) {
        SCOPED_TRACE(expected);
        const QString path = folder + QString("/w%1.tta").arg(expected);
        TrueAudioFileWriter::Failure failure;
        QString reason;
        auto writer = TrueAudioFileWriter::create(path, 44100, 2, 16, expected, failure, reason);
        ASSERT_TRUE(writer) << reason.toStdString();
        for (int64_t done = 0; done < frames;) {
            // 7777 doesn't divide the TTA frame length, so writes straddle frame boundaries. The
            // loop makes 12 full writes (93324 frames) and a last one of 6676.
            const int64_t n = std::min<int64_t>(7777, frames - done);
            // The span is measured in bytes and the second argument in frames; 16-bit stereo makes
            // 4 bytes per frame.
            ASSERT_TRUE(writer->write(std::span(reinterpret_cast<const uint8_t *>(pcm.constData()) + done * 4, n * 4),
                                      uint32_t(n)));
            done += n;
        }
        ASSERT_TRUE(writer->finish()) << writer->errorText().toStdString();
        const QByteArray bytes = TestSupport::readFile(path);
        // The fixed header is 22 bytes long, and the length field read below at offset 14 must lie
        // within it.
        ASSERT_GE(bytes.size(), 22);
        EXPECT_EQ(bytes.left(4), "TTA1");
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 14), quint32(frames));
        // Header, a table of three frame sizes with its CRC, then the frames.
        const uint32_t length = TrueAudioFileWriter::frameLength(44100);
        // Rounds up so that a partial last frame has its entry: with 46080 samples per TTA frame
        // at 44.1 kHz, (100000 + 46079) / 46080 is 3.
        const int entries = int((frames + length - 1) / length);
        qint64 total = 0;
        for (int i = 0; i < entries; ++i)
            total += qFromLittleEndian<quint32>(bytes.constData() + 22 + 4 * i);
        // Exact equality rules out a gap left by a table reserved for another length. Three
        // entries and the CRC take 16 bytes, so the frames begin at offset 38.
        EXPECT_EQ(22 + 4 * entries + 4 + total, bytes.size());
        EXPECT_EQ(checkedPCM(path, 16), pcm);
    }
    // One file per expected length; hidden files are counted too, so a stray temporary one would
    // show.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST_F(TrueAudioEncode, KeepsTheChannelsAndConvertsRateAndWidth)
{
    const QString six = source("six.wav", 44100, 16, 6);
    auto settings = trueAudio();
    settings->setChannelMode(ES::Stereo); // not consulted: True Audio keeps the source's channels
    auto op = run(six, settings);
    ASSERT_TRUE(op->success());
    EXPECT_EQ(stream(op->outFilePath()).value("channels").toInt(), 6);
    EXPECT_EQ(checkedPCM(op->outFilePath(), 16), rawPCM(six, 16));

    const QString hires = source("hires.wav", 96000, 24, 2);
    auto converted = run(hires, trueAudio(16, 44100));
    ASSERT_TRUE(converted->success());
    const QJsonObject s = stream(converted->outFilePath());
    EXPECT_EQ(s.value("sample_rate").toString(), "44100");
    EXPECT_EQ(s.value("bits_per_raw_sample").toString(), "16");
    // Half a second is 22050 frames of 2 channels and 2 bytes, 88200 bytes in all. Only the size
    // is compared, as resampled audio has no exact counterpart in the source.
    EXPECT_EQ(checkedPCM(converted->outFilePath(), 16).size(), 44100 / 2 * 2 * 2);
}

TEST_F(TrueAudioEncode, TagsAreID3AsTheFileKeepsThem)
{
    const QString wav = source("tags.wav", 44100, 16, 2, 0.3);
    auto op = run(wav, trueAudio(), taggedRecord());
    ASSERT_TRUE(op->success());
    const QString output = op->outFilePath();
    const QJsonObject v1 = dumpTags("id3v1", output);
    EXPECT_EQ(v1.value("artist").toString(), QString::fromUtf8("Ærtist"));
    EXPECT_EQ(v1.value("album").toString(), "Album");
    EXPECT_EQ(v1.value("track").toInt(), 3);
    // No ID3v2 header in front of the stream: a new file gets ID3v1 only.
    EXPECT_EQ(TestSupport::readFile(output).left(4), "TTA1");
    EXPECT_EQ(checkedPCM(output, 16), rawPCM(wav, 16));

    // A file with an ID3v2 tag has both brought up to date in place.
    seedTags("id3v2", output);
    auto updateSettings = trueAudio();
    updateSettings->setEncoderAction(ES::UpdateMetadataOnly);
    // The encoder's own output is now the source, and the tags are rewritten in that same file.
    auto update = run(output, updateSettings, taggedRecord());
    ASSERT_TRUE(update->success());
    const QJsonObject v2 = dumpTags("id3v2", output);
    // Stays empty if no TIT2 frame is found, which fails the comparison below. The title is
    // checked in ID3v2 because its snowman has no Latin-1 code.
    QString title;
    for (const QJsonValue &frame : v2.value("frames").toArray())
        if (frame.toObject().value("id") == "TIT2")
            title = frame.toObject().value("text").toArray().at(0).toString();
    EXPECT_EQ(title, QString::fromUtf8("Snow \u2603 Tïtle"));
    EXPECT_EQ(dumpTags("id3v1", output).value("artist").toString(), QString::fromUtf8("Ærtist"));
    EXPECT_EQ(checkedPCM(output, 16), rawPCM(wav, 16));
}

TEST_F(TrueAudioEncode, RefusalsAndCancellingLeaveNothingBehind)
{
    const QString wide = source("wide.wav", 44100, 32, 2, 0.2);
    // Remembers the log's position so that only messages from this run are searched.
    const qsizetype logged = logSize();
    auto refused = run(wide, trueAudio());
    EXPECT_FALSE(refused->success());
    EXPECT_TRUE(logSince(logged).join("\n").contains("TTA Encode Operation Failed To Encode File: " + wide +
                                                     ".  Error: True Audio Does Not Support 32 Bit Files."))
        << logSince(logged).join("\n").toStdString();

    const QString wav = source("full.wav", 44100, 16, 2, 4.0);
    const qsizetype before = logSize();
    {
        // The source was written before the limit applies, and the block ends before the 60-second
        // WAV, over 10 MB, is made.
        FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(run(wav, trueAudio())->success());
    }
    EXPECT_TRUE(logSince(before).join("\n").contains("TTA Encoder Process Stream Error (File too large)"))
        << logSince(before).join("\n").toStdString();

    const QString longer = source("long.wav", 44100, 16, 2, 60.0);
    auto cancelled = encodeAndCancel<TrueAudioEncodeOperation>(longer, trueAudio());
    // A cancelled operation still reports success, so the empty output folder is what shows that
    // the partial file is gone. That check also covers the two failed runs above.
    EXPECT_TRUE(cancelled->success());
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}
