// SPDX-License-Identifier: GPL-3.0-or-later
// Ogg Speex output, judged by speexdec, ogginfo, sox and mutagen, and by the
// header and pages as libogg reads them.
#include "DecoderTesting.h"
#include "LossyEncodeTesting.h"
#include "OggPackets.h"

#include "codecs/speex/OggSpeexEncodeOperation.h"
#include "platform/ZNException.h"

#include <QFileInfo>

using namespace LossyEncodeTesting;
using TestSupport::runOrFail;

namespace {

// Encodes generated waves to Ogg Speex and judges each file from two sides: its packets and pages
// as parsed by OggPackets, and the sound that speexdec gets from it. A test names the options it
// cares about, speexSettings turns them into encoder settings, and the fixture's encode runs the
// operation. Tests that encode several times delete each output before the next run, as later
// checks look into the same folder. The last tests cover cancelling, a failing write and an input
// that is refused at once.
struct SpeexOptions {
    // Held as an int and cast back to the enumeration in speexSettings.
    int method = EncoderSettings::VariableBitrate;
    int64_t bitrate = 24000;
    int64_t vbrQuality = 8;
    // Zero keeps the source's rate where Speex output can have it; a 96000 Hz source still comes
    // out at 48000 Hz.
    int64_t sampleRate = 0;
    uint32_t framesPerPacket = 1;
    EncoderSettings::ChannelMode channels = EncoderSettings::SameChannelsAsSource;
    bool denoise = false;
    bool gainControl = false;
    bool voiceActivity = false;
    bool discontinuous = false;
};

// The default argument and the member defaults let a case write down just what it changes, as in
// {.framesPerPacket = 3}.
std::shared_ptr<EncoderSettings> speexSettings(const SpeexOptions &o = {})
{
    auto s = std::make_shared<EncoderSettings>();
    s->setEncoderType(CodecId::OggSpeex);
    s->setExtension("spx");
    s->setEnabled(true);
    s->setBitrateMethod(EncoderSettings::BitrateMethod(o.method));
    s->setBitrate(o.bitrate);
    s->setVbrQuality(o.vbrQuality);
    s->setQuality(3);
    s->setSampleRate(o.sampleRate);
    s->setFramesPerPacket(o.framesPerPacket);
    s->setChannelMode(o.channels);
    s->setSpeexDenoise(o.denoise);
    s->setSpeexAdaptiveGainControl(o.gainControl);
    s->setSpeexVoiceActivityDetection(o.voiceActivity);
    s->setSpeexDiscontinuousTransmission(o.discontinuous);
    return s;
}

// The fields of the 80-byte Speex header.
struct SpeexHeaderFields {
    QByteArray magic;
    // Zeros stay in place when there is no header, so the comparisons in the caller fail as well.
    int32_t rate = 0, mode = 0, channels = 0, frameSize = 0, vbr = 0, framesPerPacket = 0, extraHeaders = 0;
};

// The header is the first packet of the stream. Fewer than 80 bytes is reported as a failure
// before a field is read, so no offset goes past the end.
SpeexHeaderFields headerFields(const OggPackets::Stream &stream)
{
    SpeexHeaderFields fields;
    if (stream.packets.empty() || stream.packets[0].bytes.size() < 80) {
        ADD_FAILURE() << "no Speex header";
        return fields;
    }
    const QByteArray &b = stream.packets[0].bytes;
    auto field = [&](int offset) { return int32_t(OggPackets::le32(b, offset)); };
    fields.magic = b.left(8);
    fields.rate = field(36);
    fields.mode = field(40);
    fields.channels = field(48);
    fields.frameSize = field(56);
    fields.vbr = field(60);
    fields.framesPerPacket = field(64);
    fields.extraHeaders = field(68);
    return fields;
}

struct Decoded {
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    // Path of the decoded file, kept for measuring its level and frequency.
    QString wave;
};

Decoded speexdec(const QString &path, const QString &wave)
{
    // The tests reuse one file name; an old wave left there could pass for the result of a decode
    // that wrote nothing.
    QFile::remove(wave);
    runOrFail("speexdec", {path, wave});
    Decoded decoded;
    decoded.wave = wave;
    decoded.rate = runOrFail("soxi", {"-r", wave}).standardOutput.trimmed().toInt();
    decoded.channels = runOrFail("soxi", {"-c", wave}).standardOutput.trimmed().toInt();
    // soxi counts samples per channel here, so this compares directly with granule positions.
    decoded.frames = runOrFail("soxi", {"-s", wave}).standardOutput.trimmed().toLongLong();
    return decoded;
}

// Uses run and not runOrFail, so a bad exit code becomes one more line in the list. Comparing the
// list with an empty one makes a failing test print the complaints themselves.
QStringList ogginfoProblems(const QString &path)
{
    auto result = TestSupport::run("ogginfo", {path});
    QStringList problems;
    for (const QString &line : QString::fromUtf8(result.standardOutput + result.standardError).split('\n'))
        if (line.contains("WARNING") || line.contains("ERROR"))
            problems << line;
    if (result.exitCode != 0)
        problems << QString("exit code %1").arg(result.exitCode);
    return problems;
}

// Sums the packet payloads after the header and the comment, so tags and page headers do not blur
// the comparison of settings.
int64_t audioBytes(const OggPackets::Stream &stream)
{
    int64_t bytes = 0;
    for (size_t i = 2; i < stream.packets.size(); ++i)
        bytes += stream.packets[i].bytes.size();
    return bytes;
}

// Makes encode callable from a test, which can then pass in a decoder of its own and catch the
// exception directly.
class TestableOggSpeexEncodeOperation : public OggSpeexEncodeOperation {
public:
    using OggSpeexEncodeOperation::encode;
    using OggSpeexEncodeOperation::OggSpeexEncodeOperation;
};

class OggSpeexEncode : public LossyEncode {
protected:
    // The length is given in frames, so a test can ask for one that does not fill the last Speex
    // frame.
    QString makeWave(const QString &name, int rate, int bits, int channels, int64_t frames)
    {
        return DecoderTesting::makeWave(folder, name, rate, bits, channels, frames);
    }
};

} // namespace

TEST_F(OggSpeexEncode, EveryModeDecodesWithSpeexdecAtItsRate)
{
    const struct {
        const char *name;
        int rate, bits, channels;
        SpeexOptions options;
        // The mode is 0 for narrowband, 1 for wideband and 2 for ultra-wideband.
        int speexRate, mode, speexChannels;
    } cases[] = {
        {"8 kHz mono narrowband", 8000, 16, 1, {}, 8000, 0, 1},
        {"16 kHz stereo wideband", 16000, 16, 2, {}, 16000, 1, 2},
        {"32 kHz mono ultra-wideband", 32000, 16, 1, {}, 32000, 2, 1},
        {"32 kHz stereo ultra-wideband", 32000, 16, 2, {}, 32000, 2, 2},
        {"44.1 kHz 24-bit kept at its rate", 44100, 24, 2, {}, 44100, 2, 2},
        {"44.1 kHz to 16 kHz", 44100, 16, 1, {.sampleRate = 16000}, 16000, 1, 1},
        {"96 kHz to 48 kHz", 96000, 16, 1, {}, 48000, 2, 1},
        {"22.05 kHz, constant bitrate, 3 frames per packet",
         22050,
         16,
         1,
         {.method = EncoderSettings::ConstantBitrate, .bitrate = 16000, .framesPerPacket = 3},
         22050,
         1,
         1},
        {"11.025 kHz 8-bit, average bitrate", 11025, 8, 2, {.method = EncoderSettings::AverageBitrate}, 11025, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Not a multiple of 160, 320 or 640, so the last frame is partly padding when the rate is
        // kept, and the final granule position has to leave that out.
        constexpr int64_t kFrames = 20011;
        const QString source =
            makeWave(QString(c.name).replace(' ', '-') + ".wav", c.rate, c.bits, c.channels, kFrames);
        auto op = encode<OggSpeexEncodeOperation>(source, speexSettings(c.options));
        ASSERT_TRUE(op->success());
        const QString output = op->outFilePath();
        EXPECT_EQ(QFileInfo(output).suffix(), "spx");
        EXPECT_EQ(ogginfoProblems(output), QStringList());

        const OggPackets::Stream stream = OggPackets::read(TestSupport::readFile(output));
        // Checked before the packets are indexed below.
        ASSERT_TRUE(stream.wellFormed);
        ASSERT_GE(stream.packets.size(), 3u);
        const SpeexHeaderFields header = headerFields(stream);
        EXPECT_EQ(header.magic, "Speex   ");
        EXPECT_EQ(header.rate, c.speexRate);
        EXPECT_EQ(header.mode, c.mode);
        EXPECT_EQ(header.channels, c.speexChannels);
        // The frame doubles with each mode: 160, 320, 640.
        EXPECT_EQ(header.frameSize, 160 << c.mode);
        EXPECT_EQ(header.framesPerPacket, int(c.options.framesPerPacket));
        // Average bitrate also sets the variable bitrate flag; only constant bitrate leaves it at
        // 0.
        EXPECT_EQ(header.vbr, c.options.method == EncoderSettings::ConstantBitrate ? 0 : 1);
        EXPECT_EQ(header.extraHeaders, 0);
        // The comment packet begins with the four-byte length of the vendor string, which is
        // skipped here.
        EXPECT_TRUE(stream.packets[1].bytes.mid(4).startsWith("Encoded with Speex "));
        EXPECT_TRUE(stream.pages.back().end);
        EXPECT_TRUE(stream.packets.back().end);

        // The last granule position is the source's length at the Speex
        // rate (exactly, when no rate conversion was needed).
        const int64_t expected = kFrames * c.speexRate / c.rate;
        if (c.speexRate == c.rate) {
            EXPECT_EQ(stream.pages.back().granule, kFrames);
        }
        // Two samples of room for the resampler.
        EXPECT_NEAR(double(stream.pages.back().granule), double(expected), 2);

        const Decoded decoded = speexdec(output, folder + "/decoded.wav");
        EXPECT_EQ(decoded.rate, c.speexRate);
        EXPECT_EQ(decoded.channels, c.speexChannels);
        EXPECT_NEAR(double(decoded.frames), double(expected), header.frameSize) << "within one frame";
        if (c.channels == 1) {
            // A stream labelled with a rate it was not encoded at would decode at another pitch,
            // which the frame count alone may not tell.
            EXPECT_NEAR(soundLevel(decoded.wave, folder + "/scratch.wav").frequency,
                        soundLevel(source, folder + "/scratch.wav").frequency, 10);
        }
        QFile::remove(output);
    }
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());

    // Rates at the borders between modes: 12500 is still narrowband, 25000 still wideband, 25001
    // already ultra-wideband. Rates that can not be kept are replaced, 5000 by 8000 and 96000 by
    // 48000, while an unusual one such as 6001 stays as it is.
    const std::pair<int32_t, OggSpeexEncodeOperation::Band> bands[] = {
        {44100, {44100, SPEEX_MODEID_UWB}}, {22050, {22050, SPEEX_MODEID_WB}}, {11025, {11025, SPEEX_MODEID_NB}},
        {96000, {48000, SPEEX_MODEID_UWB}}, {5000, {8000, SPEEX_MODEID_NB}},   {25000, {25000, SPEEX_MODEID_WB}},
        {25001, {25001, SPEEX_MODEID_UWB}}, {12500, {12500, SPEEX_MODEID_NB}}, {6001, {6001, SPEEX_MODEID_NB}},
    };
    for (const auto &[rate, band] : bands) {
        const OggSpeexEncodeOperation::Band chosen = OggSpeexEncodeOperation::bandForSampleRate(rate);
        EXPECT_EQ(chosen.rate, band.rate) << rate;
        EXPECT_EQ(chosen.modeID, band.modeID) << rate;
    }
}

TEST_F(OggSpeexEncode, ChannelsAreMixedToOneOrTwo)
{
    const QString six = folder + "/six.wav";
    // The same tone goes into all six channels at a low level, so the mix has a signal whichever
    // channels it draws on.
    runOrFail("sox", {"-r", "16000", "-n", "-b", "16", "-c", "6", six, "synth", "0.5", "sine", "300", "vol", "0.3"});
    const QString stereo = makeWave("stereo.wav", 16000, 16, 2, 8000);
    const QString three = makeWave("three.wav", 16000, 16, 3, 8000); // no channel layout
    const struct {
        const char *name;
        QString source;
        EncoderSettings::ChannelMode mode;
        int channels; // 0: refused
    } cases[] = {
        {"5.1 to stereo", six, EncoderSettings::SameChannelsAsSource, 2},
        {"5.1 to mono", six, EncoderSettings::Mono, 1},
        {"stereo to mono", stereo, EncoderSettings::Mono, 1},
        {"stereo kept", stereo, EncoderSettings::SameChannelsAsSource, 2},
        {"three channels without a layout", three, EncoderSettings::SameChannelsAsSource, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the encode, so logSince returns the messages of this case and not those of
        // earlier ones.
        const qsizetype first = logSize();
        auto op = encode<OggSpeexEncodeOperation>(c.source, speexSettings({.channels = c.mode}));
        if (c.channels == 0) {
            EXPECT_FALSE(op->success());
            // last() needs a list that is not empty, so the test stops here if nothing was logged.
            ASSERT_FALSE(logSince(first).isEmpty());
            EXPECT_EQ(logSince(first).last(),
                      "Ogg Speex Encode Operation Failed To Encode File: " + c.source +
                          ".  Error: Can Not Convert 3 Channels To 2 Channels Without A Channel Layout.");
            // Holds only because the cases before this one removed their outputs.
            EXPECT_TRUE(QDir(out).isEmpty());
            continue;
        }
        ASSERT_TRUE(op->success());
        EXPECT_EQ(headerFields(OggPackets::read(TestSupport::readFile(op->outFilePath()))).channels, c.channels);
        const Decoded decoded = speexdec(op->outFilePath(), folder + "/decoded.wav");
        EXPECT_EQ(decoded.channels, c.channels);
        EXPECT_GT(soundLevel(decoded.wave, folder + "/scratch.wav").rms, 0.05) << "the mix carries the signal";
        QFile::remove(op->outFilePath());
    }
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(OggSpeexEncode, PreprocessorAndTransmissionSettingsDoWhatTheySay)
{
    // At a constant bitrate every packet has one size, so the pages of two
    // encodes line up: the preprocessor's frame of delay lowers each granule
    // position by one frame.
    const QString tone = makeWave("tone.wav", 16000, 16, 1, 32000);
    // Shared by the encodes below, so that a difference in size or granule position comes from the
    // switched setting and not from the bitrate method.
    const SpeexOptions constant{.method = EncoderSettings::ConstantBitrate, .bitrate = 24000};
    auto plain = encode<OggSpeexEncodeOperation>(tone, speexSettings(constant));
    SpeexOptions denoised = constant;
    denoised.denoise = true;
    denoised.gainControl = true;
    auto cleaned = encode<OggSpeexEncodeOperation>(tone, speexSettings(denoised));
    ASSERT_TRUE(plain->success());
    ASSERT_TRUE(cleaned->success());
    const OggPackets::Stream a = OggPackets::read(TestSupport::readFile(plain->outFilePath()));
    const OggPackets::Stream b = OggPackets::read(TestSupport::readFile(cleaned->outFilePath()));
    // The pages are compared by index, which needs the same number on both sides.
    ASSERT_EQ(a.pages.size(), b.pages.size());
    ASSERT_GT(a.pages.size(), 3u);
    // Page 2 is the first with audio, after the header and the comment. 320 is one wideband frame.
    EXPECT_EQ(a.pages[2].granule - b.pages[2].granule, 320);
    EXPECT_EQ(a.pages.back().granule, 32000);
    // The delay may not push the end beyond the 32000 source frames.
    EXPECT_LE(b.pages.back().granule, 32000);
    double levels[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Decoded decoded = speexdec((i == 0 ? plain : cleaned)->outFilePath(), folder + "/decoded.wav");
        // The delay must not cost or add more than one frame of decoded sound.
        EXPECT_NEAR(double(decoded.frames), 32000, 320);
        levels[i] = soundLevel(decoded.wave, folder + "/scratch.wav").rms;
    }
    // The noise suppressor takes a steady tone for noise.
    EXPECT_GT(levels[0], 0.3);
    // Shows that the preprocessor really ran on the samples and did not merely shift the granule
    // positions.
    EXPECT_LT(levels[1], levels[0] / 2);

    // On near silence, voice activity detection codes the pauses cheaply and
    // discontinuous transmission cheaper still; without detection the
    // transmission setting is not applied.
    const QString hiss = folder + "/hiss.wav";
    // White noise at a thousandth of full scale, two seconds long.
    runOrFail("sox", {"-r", "16000", "-n", "-b", "16", "-c", "1", hiss, "synth", "2", "whitenoise", "vol", "0.001"});
    // Encodes the same noise with the two switches set as asked and returns the size of the audio
    // packets. The output is removed each time because the calls share one source name.
    auto bytes = [&](bool vad, bool dtx) {
        SpeexOptions o = constant;
        o.voiceActivity = vad;
        o.discontinuous = dtx;
        auto op = encode<OggSpeexEncodeOperation>(hiss, speexSettings(o));
        EXPECT_TRUE(op->success());
        const int64_t size = audioBytes(OggPackets::read(TestSupport::readFile(op->outFilePath())));
        QFile::remove(op->outFilePath());
        return size;
    };
    const int64_t none = bytes(false, false);
    const int64_t detected = bytes(true, false);
    const int64_t discontinuous = bytes(true, true);
    EXPECT_LT(detected, none / 2);
    EXPECT_LT(discontinuous, detected);
    // Equal to the byte, not just close: at a constant bitrate an ignored setting can not change
    // the size.
    EXPECT_EQ(bytes(false, true), none);
}

TEST_F(OggSpeexEncode, TheLastPacketIsCompletedWithTerminators)
{
    // 5000 frames are 15.6 wideband frames: with 3 frames per packet the
    // stream ends with a packet of fewer coded frames, completed.
    const QString source = makeWave("short.wav", 16000, 16, 1, 5000);
    auto op = encode<OggSpeexEncodeOperation>(source, speexSettings({.framesPerPacket = 3}));
    ASSERT_TRUE(op->success());
    const OggPackets::Stream stream = OggPackets::read(TestSupport::readFile(op->outFilePath()));
    // 16 frames carry the audio, a 17th the end; 6 packets of 3.
    ASSERT_EQ(stream.packets.size(), 2u + 6u);
    // 17 coded frames fill five packets and two places of the sixth; a terminator takes the third
    // place.
    EXPECT_TRUE(stream.packets.back().end);
    // Packets count from 0: the header is 0, the comment 1, and the audio 2 to 7.
    EXPECT_EQ(stream.packets.back().packetNumber, 7);
    // The 17 frames hold 5440 samples, so the position, and not the packet count, tells the
    // decoder where the sound ends.
    EXPECT_EQ(stream.pages.back().granule, 5000);
    const Decoded decoded = speexdec(op->outFilePath(), folder + "/decoded.wav");
    EXPECT_NEAR(double(decoded.frames), 5000, 320);

    // A count of 0 frames per packet is taken as 1.
    op = encode<OggSpeexEncodeOperation>(source, speexSettings({.framesPerPacket = 0}));
    ASSERT_TRUE(op->success());
    EXPECT_EQ(headerFields(OggPackets::read(TestSupport::readFile(op->outFilePath()))).framesPerPacket, 1);
}

TEST_F(OggSpeexEncode, AnEmptySourceGivesOneSilentPacket)
{
    const QString source = makeSource("empty.wav", 16000, 16, 1, 0);
    // One frame per packet needs no filling, three do, so both ways of finishing the packet are
    // covered.
    for (uint32_t framesPerPacket : {1u, 3u}) {
        SCOPED_TRACE(framesPerPacket);
        auto op = encode<OggSpeexEncodeOperation>(source, speexSettings({.framesPerPacket = framesPerPacket}),
                                                  taggedRecord());
        ASSERT_TRUE(op->success());
        EXPECT_EQ(ogginfoProblems(op->outFilePath()), QStringList());
        const OggPackets::Stream stream = OggPackets::read(TestSupport::readFile(op->outFilePath()));
        ASSERT_TRUE(stream.wellFormed);
        // Header, comment, and one audio packet, which is there to carry the end of the stream.
        ASSERT_EQ(stream.packets.size(), 3u);
        EXPECT_TRUE(stream.packets[2].end);
        // Position 0 says that none of the packet's samples belong to the source.
        EXPECT_EQ(stream.packets[2].granule, 0);
        EXPECT_GT(stream.packets[2].bytes.size(), 0);
        // Tags have to be written even when there is no audio.
        EXPECT_FALSE(dumpTags("speex", op->outFilePath()).value("fields").toArray().isEmpty());
        // The result is not used; the helper fails the test if speexdec can not read the file.
        speexdec(op->outFilePath(), folder + "/decoded.wav");
        QFile::remove(op->outFilePath());
    }
}

TEST_F(OggSpeexEncode, TagsAndCoverAreWrittenIntoTheComment)
{
    const QString source = makeWave("tagged.wav", 16000, 16, 1, 8000);
    auto op = encode<OggSpeexEncodeOperation>(source, speexSettings(), taggedRecord());
    ASSERT_TRUE(op->success());
    const QString output = op->outFilePath();
    EXPECT_EQ(ogginfoProblems(output), QStringList());
    const QJsonObject dump = dumpTags("speex", output);
    EXPECT_EQ(dump.value("info").toObject().value("sampleRate").toInt(), 16000);
    // A list for each key, so a tag written twice shows up. Keys are compared in upper case
    // because comment field names do not depend on case.
    QMap<QString, QStringList> fields;
    QJsonObject picture;
    for (const QJsonValue &value : dump.value("fields").toArray()) {
        const QJsonObject field = value.toObject();
        fields[field.value("key").toString().toUpper()] << field.value("value").toString();
        if (field.contains("picture"))
            picture = field.value("picture").toObject();
    }
    EXPECT_EQ(fields["TITLE"], QStringList{QString::fromUtf8("Snow \u2603 Tïtle")});
    EXPECT_EQ(fields["ARTIST"], QStringList{QString::fromUtf8("Ærtist")});
    EXPECT_EQ(fields["TRACKNUMBER"], QStringList{"3"});
    EXPECT_EQ(fields["DESCRIPTION"], QStringList{"A comment"});
    // The size is checked first, as the next two lines read element 0.
    ASSERT_EQ(fields["ENCODEDBY"].size(), 1);
    EXPECT_TRUE(fields["ENCODEDBY"][0].startsWith("Speex 1.")) << fields["ENCODEDBY"][0].toStdString();
    EXPECT_TRUE(fields["ENCODEDBY"][0].contains(" via Zelvanto "));
    EXPECT_EQ(picture.value("mime").toString(), "image/png");
    // The picture comes out of the dump as base64; decoded, it must be the very bytes that were
    // put in.
    EXPECT_EQ(QByteArray::fromBase64(picture.value("data").toString().toLatin1()), pngBytes());
    // The audio is untouched by the tags.
    EXPECT_NEAR(double(speexdec(output, folder + "/decoded.wav").frames), 8000, 320);
}

TEST_F(OggSpeexEncode, MetadataOnlyUpdateRewritesTheTagsAndKeepsTheAudio)
{
    const QString wave = makeWave("source.wav", 16000, 16, 1, 16000);
    const QString file = folder + "/voice.spx";
    // speexenc makes the file, so the update is tried on a stream that this encoder did not write.
    runOrFail("speexenc", {"--title", "Old", wave, file});
    // Decoded before the update, because the file is then rewritten under its own name.
    const QByteArray before = TestSupport::readFile(speexdec(file, folder + "/before.wav").wave);

    auto settings = speexSettings();
    settings->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    auto record = std::make_shared<AudioMetadata>();
    record->setTrackTitle("New");
    auto op = encode<OggSpeexEncodeOperation>(file, settings, record);
    ASSERT_TRUE(op->success());
    // With this action the source is also the output, and no second file is named.
    EXPECT_EQ(op->outFilePath(), file);
    QStringList titles;
    // Gathers each title in the file, so an old one left beside the new one would fail the
    // comparison.
    for (const QJsonValue &value : dumpTags("speex", file).value("fields").toArray())
        if (value.toObject().value("key").toString().toUpper() == "TITLE")
            titles << value.toObject().value("value").toString();
    EXPECT_EQ(titles, QStringList{"New"});
    // Compared inside EXPECT_TRUE so that a failure does not print two whole wave files.
    EXPECT_TRUE(TestSupport::readFile(speexdec(file, folder + "/after.wav").wave) == before);
}

TEST_F(OggSpeexEncode, CancellingLeavesNoOutputAndNoTemporaryFile)
{
    const QString source = makeSource("long.wav", 32000, 16, 1, 120);
    auto op = encodeAndCancel<OggSpeexEncodeOperation>(source, speexSettings());
    // Cancelling is not reported as a failure, so the missing file is the only sign of it here.
    EXPECT_TRUE(op->success());
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(OggSpeexEncode, AWriteThatFailsFailsTheEncodeAndLeavesNothing)
{
    const QString source = makeSource("full.wav", 32000, 16, 2, 20);
    const qsizetype first = logSize();
    // Declared outside the block, because the operation is examined after the limit has gone.
    std::shared_ptr<OggSpeexEncodeOperation> op;
    {
        // 8 KiB is far less than twenty seconds of Speex, so writing has to fail. The limit lives
        // only in this block and does not hinder the checks after it.
        FileSizeLimit limit(8 * 1024);
        op = encode<OggSpeexEncodeOperation>(source, speexSettings());
    }
    EXPECT_FALSE(op->success());
    // The failure need not be the last message, so the whole log since the start is searched.
    const QString messages = logSince(first).join("\n");
    EXPECT_TRUE(messages.contains("Ogg Speex Encode Operation Failed To Encode File: " + source +
                                  ".  Error: Ogg Speex Error: failed writing header to output stream: File too large"))
        << messages.toStdString();
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(OggSpeexEncode, ZeroBytesPerFrameIsRefusedBeforeAnyOutputExists)
{
    ZeroBytesPerFrameDecoder decoder;
    TestableOggSpeexEncodeOperation op("zero.wav", "zero.wav");
    op.setSettings(speexSettings());
    try {
        // Called directly and not through the fixture's encode, so the exception arrives here and
        // is not turned into a failed operation.
        op.encode(decoder);
        ADD_FAILURE() << "no exception";
    } catch (const ZNException &e) {
        EXPECT_EQ(e.reason(), "Invalid Audio Input (0 Bytes Per Frame)");
    }
    // No temporary path was set, which shows that the check comes before any file is created.
    EXPECT_TRUE(op.tempFilePath().isEmpty());
    EXPECT_EQ(op.totalFrames(), 100) << "no frame count was derived";
}
