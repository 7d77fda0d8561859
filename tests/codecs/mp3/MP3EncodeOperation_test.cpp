// SPDX-License-Identifier: GPL-3.0-or-later
// MP3 output through LAME, judged by mp3val, ffprobe, ffmpeg's decoder, sox
// and mutagen.
#include "DecoderTesting.h"
#include "LossyEncodeTesting.h"

#include "codecs/mp3/MP3EncodeOperation.h"
#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using namespace LossyEncodeTesting;
using TestSupport::runOrFail;

namespace {

// A row such as {0, 128, 0} asks for CBR at 128 kbit/s and {2, 0, 8} for VBR at quality 8. The
// field the method has no use for is still handed on, usually as 0.
struct MP3Mode {
    int bitrateMethod; // 0 CBR, 1 ABR, 2 VBR
    int64_t bitrate;   // kbit/s
    int64_t vbrQuality;
};

// Builds a new settings object on each call, so a test may change what it gets, as the metadata
// update below does, without touching another encode. The defaults ask for VBR at quality 8. The
// table in the first test shows the meaning of the other two: a sample rate of 0 keeps the
// source's rate, and channel mode 3 turns stereo into mono.
std::shared_ptr<EncoderSettings> mp3Settings(MP3Mode mode = {2, 192, 8}, int channelMode = 0, int64_t sampleRate = 0)
{
    auto s = std::make_shared<EncoderSettings>();
    s->setEncoderType(CodecId(0));
    s->setExtension("mp3");
    s->setEnabled(true);
    // Plain casts with no range check: the numbers in the test tables have to match the numbering
    // of the enums in EncoderSettings.
    s->setBitrateMethod(EncoderSettings::BitrateMethod(mode.bitrateMethod));
    s->setBitrate(mode.bitrate);
    s->setVbrQuality(mode.vbrQuality);
    s->setQuality(8);
    s->setChannelMode(EncoderSettings::ChannelMode(channelMode));
    s->setSampleRate(sampleRate);
    return s;
}

// The bytes of the first MPEG audio frame at `offset`, from its header.
QByteArray firstFrame(const QByteArray &file, qsizetype offset = 0)
{
    // The header takes four bytes. An empty result stands for "no Layer III frame here", which
    // callers test with isEmpty().
    if (file.size() < offset + 4)
        return {};
    const auto *b = reinterpret_cast<const uint8_t *>(file.constData() + offset);
    // Eleven set bits mark the start of a frame, and the two layer bits must be 01, which is Layer
    // III. An ID3v2 tag at the offset fails here, because it starts with the letters "ID3".
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || ((b[1] >> 1) & 3) != 1)
        return {};
    const int version = (b[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    static const int mpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2Rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int sampleRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    // Index 0 is the free format, whose length the header does not tell; 15, rate index 3 and
    // version 1 are not valid. Leaving here also keeps the lookups below inside their tables and
    // the divisor above zero.
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || version == 1)
        return {};
    const int bitrate = version == 3 ? mpeg1Rates[bitrateIndex] : mpeg2Rates[bitrateIndex];
    const int rate = sampleRates[version][rateIndex];
    // A frame holds 1152 samples for MPEG-1 and 576 for the lower versions, so its bytes are 144
    // or 72 times the bits per second over the sample rate, plus one if the padding bit is set.
    // For 128 kbit/s at 44100 Hz, 144000 * 128 / 44100 rounds down to 417, or 418 with padding.
    const int length = (version == 3 ? 144000 : 72000) * bitrate / rate + ((b[2] >> 1) & 1);
    // mid() stops at the end of the data, so a frame that is cut off comes back short, not empty.
    return file.mid(offset, length);
}

// Every problem mp3val reports (its lines other than INFO and the banner);
// that a file has no tag at all is a note, not a problem.
QStringList mp3valProblems(const QString &path)
{
    auto result = TestSupport::run("mp3val", {path});
    QStringList problems;
    for (const QString &line : QString::fromUtf8(result.standardOutput).split('\n'))
        if ((line.startsWith("WARNING") || line.startsWith("PROBLEM") || line.startsWith("ERROR")) &&
            !line.endsWith("No supported tags in the file"))
            problems << line;
    // The exit code joins the list, so a run that broke off without printing a warning does not
    // pass for a file without problems.
    if (result.exitCode != 0)
        problems << QString("exit code %1").arg(result.exitCode);
    return problems;
}

// Exposes the encode step, to run it on a decoder made by the test.
class TestableMP3EncodeOperation : public MP3EncodeOperation {
public:
    using MP3EncodeOperation::encode;
    using MP3EncodeOperation::MP3EncodeOperation;
    using MP3EncodeOperation::openOutputStream;
};

// Adds nothing to LossyEncode; it gives the tests below a suite name of their own.
class MP3Encode : public LossyEncode {};

} // namespace

// Each row is encoded from a fresh source and then judged from the outside in: file structure,
// stream properties, duration, exact decoded length, information frame, and last the sound itself.
TEST_F(MP3Encode, EveryWidthAndBitrateModeGivesAValidFileOfTheSourceLength)
{
    // Without tags the information frame is the first thing in the file.
    UserDefaults::standardUserDefaults().setArgumentValue("writeMetadata", false);
    // The first group of fields describes the source, the middle one the settings, and the last
    // what the output must show. In the last row 96000 Hz is not a rate MP3 has, and the output is
    // expected to stay at 44100.
    const struct {
        const char *name;
        int rate, bits, channels;
        MP3Mode mode;
        int channelMode;
        int64_t outputRate; // setting
        int expectedRate, expectedChannels;
        const char *infoTag; // "Info" for CBR, "Xing" otherwise
    } cases[] = {
        {"cbr", 44100, 16, 2, {0, 128, 0}, 0, 0, 44100, 2, "Info"},
        {"abr", 44100, 16, 2, {1, 160, 0}, 0, 0, 44100, 2, "Xing"},
        {"vbr", 44100, 16, 2, {2, 0, 8}, 0, 0, 44100, 2, "Xing"},
        {"vbr-best", 48000, 16, 2, {2, 0, 10}, 2, 0, 48000, 2, "Xing"},
        {"8-bit mono", 22050, 8, 1, {2, 0, 6}, 0, 0, 22050, 1, "Xing"},
        {"24-bit to mono", 48000, 24, 2, {0, 192, 0}, 3, 0, 48000, 1, "Info"},
        {"32-bit resampled", 44100, 32, 2, {1, 128, 0}, 1, 32000, 32000, 2, "Xing"},
        {"other rate left to LAME", 44100, 16, 2, {0, 128, 0}, 0, 96000, 44100, 2, "Info"},
    };
    // One and a half seconds is a whole number of frames at every rate in the table, for example
    // 66150 at 44100 Hz and 33075 at 22050 Hz, so the cast to an integer further down loses
    // nothing.
    const double seconds = 1.5;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source =
            makeSource(QString("%1.wav").arg(c.name).replace(' ', '-'), c.rate, c.bits, c.channels, seconds);
        auto op = encode<MP3EncodeOperation>(source, mp3Settings(c.mode, c.channelMode, c.outputRate));
        ASSERT_TRUE(op->success());
        const QString output = op->outFilePath();
        EXPECT_EQ(QFileInfo(output).suffix(), "mp3");

        EXPECT_EQ(mp3valProblems(output), QStringList());

        const QJsonObject probe = ffprobe(output);
        const QJsonObject stream = firstStream(probe);
        EXPECT_EQ(stream.value("codec_name").toString(), "mp3");
        EXPECT_EQ(stream.value("sample_rate").toString().toInt(), c.expectedRate);
        EXPECT_EQ(stream.value("channels").toInt(), c.expectedChannels);
        // ffprobe counts the audio frames after the information frame and
        // does not take off LAME's delay (576 samples) and end padding
        // (under two frames of 1152 samples for MPEG-1, 576 for MPEG-2).
        const double frameSamples = c.expectedRate >= 32000 ? 1152.0 : 576.0;
        // At 44100 Hz the two limits come to about 1.513 and 1.565 seconds for a source of 1.5.
        EXPECT_GE(probedDuration(probe), seconds + 576.0 / c.expectedRate);
        EXPECT_LE(probedDuration(probe), seconds + (576.0 + 2 * frameSamples) / c.expectedRate);

        // ffmpeg's decoder removes the delay and padding the LAME frame
        // records, so it gives the source's length exactly (at the output rate).
        const int64_t expectedFrames = int64_t(seconds * c.expectedRate);
        // A tolerance of 0 demands equality. The resampled row may be off by two frames either
        // way, so 47998 to 48002 pass for 1.5 seconds at 32000 Hz.
        EXPECT_NEAR(double(decodedFrames(output, c.expectedChannels)), double(expectedFrames),
                    c.expectedRate == c.rate ? 0 : 2);

        // The information frame: LAME's tag in the reserved first frame.
        const QByteArray first = firstFrame(TestSupport::readFile(output));
        // An assertion, since the two checks after it would say nothing useful about an empty
        // frame.
        ASSERT_FALSE(first.isEmpty());
        EXPECT_TRUE(first.contains(c.infoTag));
        EXPECT_TRUE(first.contains("LAME"));

        // Every width reaches LAME at the right scale: the tone comes back
        // at its level and pitch.
        const Level original = soundLevel(source, folder + "/scratch.wav");
        const Level decoded = soundLevel(output, folder + "/scratch.wav");
        // Both tolerances are shares of the source's own figures. A sample shifted by one byte
        // would change the level by a factor of 256, far outside the ten percent allowed.
        EXPECT_NEAR(decoded.rms, original.rms, original.rms * 0.1);
        EXPECT_NEAR(decoded.frequency, original.frequency, original.frequency * 0.05);
        QFile::remove(output);
    }
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

// Calls the conversion functions directly, with the arguments in the order bytes, bits per sample,
// channels, frames and one output pointer per channel. The expected values show where each source
// byte ends up.
TEST_F(MP3Encode, SamplesReachLAMEAtItsWidths)
{
    // Signed 8-bit samples are widened by repeating the byte: 0x80 gives 0x8080 and 0xFF gives
    // 0xFFFF, which is -1. Left takes the bytes at 0 and 2, right those at 1 and 3.
    const uint8_t bytes8[] = {0x80, 0x7F, 0x00, 0xFF};
    int16_t left16[2], right16[2];
    int16_t *planar16[] = {left16, right16};
    MP3EncodeOperation::deinterleave16(bytes8, 8, 2, 2, planar16);
    EXPECT_EQ(uint16_t(left16[0]), 0x8080);
    EXPECT_EQ(uint16_t(right16[0]), 0x7F7F);
    EXPECT_EQ(left16[1], 0);
    EXPECT_EQ(right16[1], -1);

    // Samples arrive with the low byte first: 0x34, 0x12 is 0x1234, and 0x00, 0x80 is 0x8000, the
    // lowest 16-bit value.
    const uint8_t bytes16[] = {0x34, 0x12, 0x00, 0x80};
    int16_t mono16[2];
    int16_t *planarMono[] = {mono16};
    MP3EncodeOperation::deinterleave16(bytes16, 16, 1, 2, planarMono);
    EXPECT_EQ(mono16[0], 0x1234);
    EXPECT_EQ(mono16[1], -32768);

    // 24-bit samples move to the top three bytes and the lowest byte is zero, so 0x030201 becomes
    // 0x03020100. The lowest 24-bit value, 0x800000, thus becomes the lowest 32-bit one, and full
    // scale stays full scale.
    const uint8_t bytes24[] = {0x01, 0x02, 0x03, 0x00, 0x00, 0x80};
    int32_t left32[1], right32[1];
    int32_t *planar32[] = {left32, right32};
    MP3EncodeOperation::deinterleave32(bytes24, 24, 2, 1, planar32);
    EXPECT_EQ(uint32_t(left32[0]), 0x03020100u);
    EXPECT_EQ(uint32_t(right32[0]), 0x80000000u);

    // Full-width samples pass through unchanged. The top byte 0x81 has the sign bit set, so a
    // mistake in handling the sign would show.
    const uint8_t bytes32[] = {0x04, 0x03, 0x02, 0x81};
    int32_t mono32[1];
    int32_t *planarMono32[] = {mono32};
    MP3EncodeOperation::deinterleave32(bytes32, 32, 1, 1, planarMono32);
    EXPECT_EQ(uint32_t(mono32[0]), 0x81020304u);
}

// Encodes one source six times with the same record and changes the version setting alone, then
// reads the frames back with mutagen.
TEST_F(MP3Encode, ID3v2VersionAndEncodingFollowTheSetting)
{
    const QString source = makeSource("tagged.wav", 44100, 16, 2, 0.5);
    // The snowman lies outside Latin-1 while the "ï" lies inside it. The artist checked below fits
    // Latin-1 completely, so it can be expected in every row, unlike the title.
    const QString title = QString::fromUtf8("Snow \u2603 Tïtle");
    const struct {
        int setting;
        int major;
        int encoding;      // as mutagen reports it: 0 Latin-1, 1 UTF-16, 3 UTF-8
        bool titleWritten; // Latin-1 cannot hold the snowman
    } cases[] = {
        {0, 4, 3, true}, {1, 4, 3, true}, {2, 3, 1, true}, {3, 3, 0, false}, {4, 4, 1, true}, {5, 4, 0, false},
    };
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // All three switches are set here, so the result does not hang on their defaults.
    defaults.setArgumentValue("writeMP3ID3v2Tag", true);
    defaults.setArgumentValue("writeMP3ID3v1Tag", false);
    defaults.setArgumentValue("writeMP3ApeTag", false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        defaults.setArgumentValue("WriteMP3ID3v2TagVersion", c.setting);
        auto op = encode<MP3EncodeOperation>(source, mp3Settings(), taggedRecord());
        ASSERT_TRUE(op->success());
        const QString output = op->outFilePath();
        EXPECT_EQ(mp3valProblems(output), QStringList());

        const QJsonObject tag = dumpTags("id3v2", output);
        // The version is a list such as 2, 4, 0, so the entry at index 1 is the one that tells
        // ID3v2.3 from ID3v2.4.
        EXPECT_EQ(tag.value("version").toArray().at(1).toInt(), c.major);
        // Frames are keyed by their id, and a repeated id would keep the last one. Looking up an
        // id that is absent gives an empty object, so the checks below fail without a crash.
        QMap<QString, QJsonObject> frames;
        for (const QJsonValue &frame : tag.value("frames").toArray())
            frames.insert(frame.toObject().value("id").toString(), frame.toObject());
        // With a Latin-1 setting the whole title frame is left out; no title with a replacement
        // character is written.
        EXPECT_EQ(frames.contains("TIT2"), c.titleWritten);
        if (c.titleWritten) {
            EXPECT_EQ(frames["TIT2"].value("text").toArray().at(0).toString(), title);
            EXPECT_EQ(frames["TIT2"].value("encoding").toInt(), c.encoding);
        }
        EXPECT_EQ(frames["TPE1"].value("text").toArray().at(0).toString(), QString::fromUtf8("Ærtist"));
        EXPECT_EQ(frames["TPE1"].value("encoding").toInt(), c.encoding);
        EXPECT_EQ(frames["TRCK"].value("text").toArray().at(0).toString(), "3/12");
        // ID3v2.3 keeps the year in TYER, and ID3v2.4 replaced that frame with TDRC.
        EXPECT_EQ(frames[c.major == 3 ? "TYER" : "TDRC"].value("text").toArray().at(0).toString(), "1999");
        EXPECT_EQ(frames["COMM"].value("lang").toString(), "eng");
        EXPECT_EQ(frames["COMM"].value("text").toArray().at(0).toString(), "A comment");
        EXPECT_TRUE(frames["TENC"].value("text").toArray().at(0).toString().startsWith("LAME 3."));
        // Picture type 3 is the front cover.
        EXPECT_EQ(frames["APIC"].value("type").toInt(), 3);
        EXPECT_EQ(QByteArray::fromBase64(frames["APIC"].value("data").toString().toLatin1()), pngBytes());
        // ID3v2 alone: no ID3v1 or APE tag.
        EXPECT_TRUE(dumpTags("id3v1", output).isEmpty());
        EXPECT_TRUE(dumpTags("ape", output).value("items").toObject().isEmpty());
        // All six rows encode the same source, so the output is cleared away before the next one
        // is written.
        QFile::remove(output);
    }
}

// Writes all three kinds of tag into one file and checks their places in it first, then the
// contents of each.
TEST_F(MP3Encode, ID3v1AndAPETagsAreWrittenEachOnItsOwn)
{
    const QString source = makeSource("tagged.wav", 44100, 16, 2, 0.5);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setArgumentValue("writeMP3ID3v2Tag", true);
    defaults.setArgumentValue("writeMP3ID3v1Tag", true);
    defaults.setArgumentValue("writeMP3ApeTag", true);
    auto record = taggedRecord();
    // With the comment taken out of the record, the ID3v1 field must be blank and the APE tag must
    // have no such item.
    record->setTrackComment(std::nullopt);
    auto op = encode<MP3EncodeOperation>(source, mp3Settings(), record);
    ASSERT_TRUE(op->success());
    const QString output = op->outFilePath();
    EXPECT_EQ(mp3valProblems(output), QStringList());
    // LAME's decoder honours the delay and padding of the information frame.
    // (ffmpeg's loses the end padding when an APE tag with a cover is
    // followed by an ID3v1 tag, so it is not the judge here.)
    const QString decoded = folder + "/decoded.wav";
    runOrFail("lame", {"--quiet", "--decode", output, decoded});
    // Half a second at 44100 Hz is 22050 samples, so neither delay nor padding is left over.
    EXPECT_EQ(runOrFail("soxi", {"-s", decoded}).standardOutput.trimmed(), "22050");

    // ID3v2 in front; at the end the APE tag, then ID3v1.
    const QByteArray bytes = TestSupport::readFile(output);
    EXPECT_TRUE(bytes.startsWith("ID3"));
    // An ID3v1 tag is the last 128 bytes of a file and begins with "TAG". The APE footer is 32
    // bytes long and begins with "APETAGEX", so with nothing in between it starts 160 bytes before
    // the end.
    EXPECT_EQ(bytes.mid(bytes.size() - 128, 3), "TAG");
    EXPECT_EQ(bytes.mid(bytes.size() - 128 - 32, 8), "APETAGEX");

    const QJsonObject v1 = dumpTags("id3v1", output);
    EXPECT_EQ(v1.value("artist").toString(), QString::fromUtf8("Ærtist"));
    EXPECT_EQ(v1.value("album").toString(), "Album");
    EXPECT_EQ(v1.value("year").toString(), "1999");
    EXPECT_EQ(v1.value("track").toInt(), 3);
    EXPECT_EQ(v1.value("genre").toInt(), 17); // Rock
    // Nothing of the ID3v2 tag was copied into the fields the record leaves empty.
    EXPECT_EQ(v1.value("comment").toString(), "");

    const QJsonObject ape = dumpTags("ape", output).value("items").toObject();
    EXPECT_EQ(ape.value("TITLE").toObject().value("text").toArray().at(0).toString(),
              QString::fromUtf8("Snow \u2603 Tïtle"));
    // APE holds the track number and the total as two items, where the ID3v2 frame in the test
    // above joins them as "3/12".
    EXPECT_EQ(ape.value("TRACK").toObject().value("text").toArray().at(0).toString(), "3");
    EXPECT_EQ(ape.value("TRACKTOTAL").toObject().value("text").toArray().at(0).toString(), "12");
    EXPECT_TRUE(ape.value("ENCODEDBY").toObject().value("text").toArray().at(0).toString().startsWith("LAME 3."));
    EXPECT_EQ(ape.value("Cover Art (front)").toObject().value("kind").toString(), "binary");
    EXPECT_FALSE(ape.contains("COMMENT"));

    EXPECT_TRUE(dumpTags("id3v2", output).value("frames").toArray().size() > 0);
}

// The three switches stay off for both halves: a new encode must come out bare, while an update of
// a file that has tags must keep them.
TEST_F(MP3Encode, WithEveryTagKindOffTheFileHasNoTags)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setArgumentValue("writeMP3ID3v2Tag", false);
    defaults.setArgumentValue("writeMP3ID3v1Tag", false);
    defaults.setArgumentValue("writeMP3ApeTag", false);
    // Looks at the raw bytes as well as at what mutagen finds. The last check works because
    // firstFrame reads at offset 0, so anything placed ahead of the audio would make it return
    // nothing.
    auto noTags = [](const QString &path) {
        const QByteArray bytes = TestSupport::readFile(path);
        EXPECT_FALSE(bytes.startsWith("ID3"));
        EXPECT_FALSE(bytes.contains("APETAGEX"));
        EXPECT_NE(bytes.mid(bytes.size() - 128, 3), "TAG");
        EXPECT_TRUE(dumpTags("id3v2", path).value("version").isNull());
        EXPECT_FALSE(firstFrame(bytes).isEmpty()) << "the file starts with the information frame";
    };

    // A fresh encode of a tagged source.
    const QString source = makeSource("source.wav", 44100, 16, 2, 0.5);
    // The full record is passed in on purpose: a bare file then follows from the switches and not
    // from a lack of metadata.
    auto op = encode<MP3EncodeOperation>(source, mp3Settings(), taggedRecord());
    ASSERT_TRUE(op->success());
    noTags(op->outFilePath());
    EXPECT_EQ(mp3valProblems(op->outFilePath()), QStringList());

    // The choices are for new files: a metadata-only update writes into the
    // tags the file has and keeps what other programs wrote there.
    const QString tagged = folder + "/tagged.mp3";
    runOrFail("lame", {"--quiet", "--add-id3v2", "--tt", "Old", "--ta", "Old Artist", source, tagged});
    seedTags("id3v2", tagged);
    seedTags("ape", tagged);
    ASSERT_TRUE(TestSupport::readFile(tagged).contains("APETAGEX"));
    // Counted before the update and again after it with the same decoder, so equal numbers show
    // that the length of the audio was left alone.
    const long long framesBefore = decodedFrames(tagged, 2);
    auto update = mp3Settings();
    update->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    auto updated = encode<MP3EncodeOperation>(tagged, update, taggedRecord());
    ASSERT_TRUE(updated->success());
    // An update works on the file itself, so the output path is the source path and not a new
    // file.
    EXPECT_EQ(updated->outFilePath(), tagged);
    const QJsonArray frames = dumpTags("id3v2", tagged).value("frames").toArray();
    QStringList ids;
    for (const QJsonValue &frame : frames) {
        ids << frame.toObject().value("id").toString();
        if (ids.last() == "TENC") { // no credit is added by an update
            EXPECT_EQ(frame.toObject().value("text").toArray().at(0).toString(), "Old Encoder");
        }
    }
    // Frames no field of the record stands for stay.
    EXPECT_TRUE(ids.contains("PRIV") && ids.contains("WXXX")) << ids.join(' ').toStdString();
    EXPECT_TRUE(TestSupport::readFile(tagged).contains("APETAGEX"));
    EXPECT_EQ(decodedFrames(tagged, 2), framesBefore);
}

// sox gives three channels no channel mask: nothing to fold them down from.
TEST_F(MP3Encode, MoreThanTwoChannelsWithoutALayoutFailWithoutOutput)
{
    const QString source = makeSource("three.wav", 44100, 16, 3, 0.5);
    // Taken after the source is made, so the comparison below covers this encode's messages. It is
    // against the complete list, so a second message would fail the test too.
    const qsizetype first = logSize();
    auto op = encode<MP3EncodeOperation>(source, mp3Settings());
    EXPECT_FALSE(op->success());
    EXPECT_EQ(logSince(first), QStringList{"MP3 Encode Operation Failed To Encode File: " + source +
                                           ".  Error: Can Not Convert 3 Channels To 2 Channels Without A Channel "
                                           "Layout."});
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

// Plain text under the name of an audio format gets past the extension but not the decoder. The
// failure must be logged, the output folder stay empty and the source keep its bytes.
TEST_F(MP3Encode, DamagedSourcesFailWithTheMessagesAndLeaveNothing)
{
    const struct {
        const char *name;
        QByteArray bytes;
        const char *message;
    } cases[] = {
        {"text.flac", "this is not audio",
         "MP3 Encode Operation Aborting. Could Not Initialize Any Decoder For "
         "File: %1."},
        {"text.ogg", "this is not audio",
         "MP3 Encode Operation Aborting. Could Not Initialize Any Decoder For "
         "File: %1. Exception: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        TestSupport::writeFile(path, c.bytes);
        const qsizetype first = logSize();
        auto op = encode<MP3EncodeOperation>(path, mp3Settings());
        EXPECT_FALSE(op->success());
        const QStringList messages = logSince(first);
        ASSERT_FALSE(messages.isEmpty());
        // The path replaces %1 before the comparison. Matching the beginning leaves room for the
        // exception's own text, which follows "Exception: " in the second row, and looking at the
        // last message allows for others logged before it.
        EXPECT_TRUE(messages.last().startsWith(QString(c.message).arg(path))) << messages.last().toStdString();
        EXPECT_TRUE(QDir(out).isEmpty());
        EXPECT_EQ(TestSupport::readFile(path), c.bytes);
    }
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(MP3Encode, CancellingLeavesNoOutputAndNoTemporaryFile)
{
    // A minute of audio leaves plenty of work to interrupt.
    const QString source = makeSource("long.wav", 44100, 16, 2, 60);
    auto op = encodeAndCancel<MP3EncodeOperation>(source, mp3Settings());
    // A cancelled operation still reports success, so callers cannot tell from this flag that an
    // output exists; the empty folder is what shows the cancel took effect.
    EXPECT_TRUE(op->success());
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

// Runs the encode step directly on a prepared decoder, so the exception reaches the test and its
// reason can be compared.
TEST_F(MP3Encode, ZeroBytesPerFrameIsRefusedBeforeAnyOutputExists)
{
    ZeroBytesPerFrameDecoder decoder;
    TestableMP3EncodeOperation op("zero.wav", "zero.wav");
    op.setSettings(mp3Settings());
    try {
        op.encode(decoder);
        ADD_FAILURE() << "no exception";
    } catch (const ZNException &e) {
        EXPECT_EQ(e.reason(), "Invalid Audio Input (0 Bytes Per Frame)");
    }
    // An empty path means that the refusal came before a temporary file was created.
    EXPECT_TRUE(op.tempFilePath().isEmpty());
    EXPECT_EQ(op.totalFrames(), 100) << "no frame count was derived";
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(MP3Encode, AnOutputStreamThatCannotBeCreatedIsAnIOFailure)
{
    try {
        // The parent folders do not exist, so opening fails. The reason joins a fixed text with
        // the system's wording for that error.
        TestableMP3EncodeOperation::openOutputStream(folder + "/missing/folder/file.mp3");
        ADD_FAILURE() << "no exception";
    } catch (const ZNException &e) {
        EXPECT_EQ(e.name(), ZNException::IO);
        EXPECT_EQ(e.reason(), "Unable to create the output file: No such file or directory");
    }
}

// Makes the system refuse a write partway through an encode, then expects a failed operation, the
// system's wording in the log and no files left behind.
TEST_F(MP3Encode, AWriteThatFailsFailsTheEncodeAndLeavesNothing)
{
    const QString source = makeSource("full.wav", 44100, 16, 2, 10);
    const qsizetype first = logSize();
    std::shared_ptr<MP3EncodeOperation> op;
    {
        // The source is written already; the output may not pass 16 KiB.
        FileSizeLimit limit(16 * 1024);
        // Ten seconds cannot fit: 16 KiB over that time is about 13 kbit/s, and the lowest MPEG-1
        // Layer III bitrate is 32. The limit ends with this block, while the operation, declared
        // outside, lives on for the checks.
        op = encode<MP3EncodeOperation>(source, mp3Settings());
    }
    EXPECT_FALSE(op->success());
    const QString messages = logSince(first).join("\n");
    EXPECT_TRUE(messages.contains("Unable to write to the output file: File too large")) << messages.toStdString();
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}
