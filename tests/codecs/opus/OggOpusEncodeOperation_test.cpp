// SPDX-License-Identifier: GPL-3.0-or-later
// Ogg Opus output, judged by opusinfo, opusdec, ffmpeg's decoder, opusenc (for
// the bitrates of variable-bitrate coding), sox and mutagen.
#include "DecoderTesting.h"
#include "LossyEncodeTesting.h"
#include "OggPackets.h"

#include "codecs/opus/OggOpusEncodeOperation.h"
#include "codecs/opus/OpusHeader.h"
#include "codecs/opus/OpusLinearPredictor.h"
#include "platform/ZNException.h"

#include <QFileInfo>

#include <cmath>
#include <numbers>

using namespace LossyEncodeTesting;
using TestSupport::runOrFail;

namespace {

// The defaults ask for 128 kbit/s at complexity 10 in frames of 960 samples, which is 20 ms at the
// 48 kHz in which Opus counts time. The bitrate is in bits per second. Each call makes a new
// object, so a test may alter its settings without touching another's.
std::shared_ptr<EncoderSettings>
opusSettings(int method = EncoderSettings::VariableBitrate, int64_t bitrate = 128000, int64_t complexity = 10,
             uint32_t frameSize = 960, EncoderSettings::ChannelMode channels = EncoderSettings::SameChannelsAsSource)
{
    auto s = std::make_shared<EncoderSettings>();
    s->setEncoderType(CodecId::OggOpus);
    s->setExtension("opus");
    s->setEnabled(true);
    // Callers pass either an enumerator or a plain number such as 2, so the parameter is an int
    // and has to be cast here.
    s->setBitrateMethod(EncoderSettings::BitrateMethod(method));
    s->setBitrate(bitrate);
    // The encoder's complexity travels in the general quality field; the complexity of 11 that one
    // test expects to fail goes in the same way.
    s->setQuality(complexity);
    s->setFramesPerPacket(frameSize);
    s->setChannelMode(channels);
    return s;
}

// A non-zero exit code becomes one more entry in the list instead of stopping the test. Comparing
// the result with an empty list therefore covers both kinds of trouble, and a failure prints the
// offending lines.
QStringList opusinfoProblems(const QString &path)
{
    auto result = TestSupport::run("opusinfo", {path});
    QStringList problems;
    // Both output streams are searched, so it does not matter on which of them the tool reports a
    // problem.
    for (const QString &line : QString::fromUtf8(result.standardOutput + result.standardError).split('\n'))
        if (line.contains("WARNING", Qt::CaseInsensitive) || line.contains("ERROR", Qt::CaseInsensitive))
            problems << line;
    if (result.exitCode != 0)
        problems << QString("exit code %1").arg(result.exitCode);
    return problems;
}

// What opusdec decodes, resampled to `rate` and trimmed by the pre-skip and
// the final granule position, as a WAVE file.
QString opusdec(const QString &path, int rate, const QString &output)
{
    // Tests decode to the same name again and again. Removing the old file first means that a
    // length measured later cannot come from an earlier decode.
    QFile::remove(output);
    runOrFail("opusdec", {"--quiet", "--rate", QString::number(rate), path, output});
    return output;
}

// soxi -s prints samples per channel, so the result can be compared with a frame count whatever
// the number of channels.
int64_t waveFrames(const QString &path)
{
    return runOrFail("soxi", {"-s", path}).standardOutput.trimmed().toLongLong();
}

// Channels are numbered from 1, as sox's remix effect counts them. The stat effect writes its
// report to standard error, which is why that stream is read. The result is -1 if the report has
// no frequency line.
int roughFrequency(const QString &wave, int channel)
{
    auto stat = TestSupport::run("sox", {wave, "-n", "remix", QString::number(channel), "stat"});
    // The label, with its three inner spaces, is 18 characters long, so the text from position 18
    // on is the padding and the number.
    for (const QByteArray &line : stat.standardError.split('\n'))
        if (line.startsWith("Rough   frequency:"))
            return line.mid(18).trimmed().toInt();
    return -1;
}

// The checks are EXPECT and not ASSERT because gtest's fatal assertions need a function that
// returns void. A bad stream is recorded as a failure and the caller goes on with a default
// header.
OpusHeader identificationHeader(const OggPackets::Stream &stream)
{
    EXPECT_FALSE(stream.packets.empty());
    // The expectation above does not stop the function, so this second test is what keeps
    // packets[0] from being read in an empty stream.
    if (stream.packets.empty())
        return {};
    const QByteArray &bytes = stream.packets[0].bytes;
    auto header = OpusHeader::parse({reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())});
    EXPECT_TRUE(header.has_value());
    return header.value_or(OpusHeader{});
}

// The framing rules every output keeps: headers alone on the first two
// pages, no page of more than 255 lacing values, never more than a second
// of audio between two pages, and a last page that ends the stream.
void expectOpusFraming(const OggPackets::Stream &stream)
{
    // A failed ASSERT leaves only this helper, and the calling test goes on. The two sizes
    // asserted next make the fixed indexes below valid: an identification header, a comment header
    // and at least one audio packet.
    ASSERT_TRUE(stream.wellFormed);
    ASSERT_GE(stream.pages.size(), 3u);
    ASSERT_GE(stream.packets.size(), 3u);
    EXPECT_TRUE(stream.pages[0].beginning);
    EXPECT_EQ(stream.pages[0].packetsEnded, 1);
    EXPECT_TRUE(stream.packets[1].bytes.startsWith("OpusTags"));
    EXPECT_EQ(stream.packets[1].granule, 0);
    // Starting from 0 puts the first audio page under the same one-second limit as the later ones.
    int64_t previous = 0;
    for (size_t i = 2; i < stream.pages.size(); ++i) {
        const OggPackets::Page &page = stream.pages[i];
        EXPECT_LE(page.segments, 255);
        // Ogg gives a page on which no packet ends the granule position -1, which says nothing
        // about time and would upset the order check.
        if (page.packetsEnded == 0)
            continue;
        // Opus granule positions count samples at 48 kHz whatever the source's rate, so 48000 is
        // one second for every case.
        EXPECT_LE(page.granule - previous, 48000) << "page " << i;
        EXPECT_GE(page.granule, previous) << "page " << i;
        previous = page.granule;
    }
    EXPECT_TRUE(stream.pages.back().end);
    EXPECT_TRUE(stream.packets.back().end);
    // The last packet is left out because it must carry the end mark. An earlier packet with that
    // mark would make a decoder stop before the audio is over.
    for (size_t i = 0; i + 1 < stream.packets.size(); ++i)
        EXPECT_FALSE(stream.packets[i].end) << "packet " << i;
}

// Makes encode callable from a test, which can then pass in a decoder of its own and see the
// exception itself, where the other tests see a logged failure.
class TestableOggOpusEncodeOperation : public OggOpusEncodeOperation {
public:
    using OggOpusEncodeOperation::encode;
    using OggOpusEncodeOperation::OggOpusEncodeOperation;
};

// Fixture of the encoder tests. It adds a makeWave that places its files in the fixture's own
// folder, so tests give a bare file name.
class OggOpusEncode : public LossyEncode {
protected:
    QString makeWave(const QString &name, int rate, int bits, int channels, int64_t frames)
    {
        return DecoderTesting::makeWave(folder, name, rate, bits, channels, frames);
    }
};

} // namespace

TEST_F(OggOpusEncode, EveryOutputIsValidAndDecodesToTheSourceLength)
{
    // Frame sizes are in samples at 48 kHz even where the source has another rate: 120 is 2.5 ms,
    // 960 is 20 ms and 2880 is 60 ms. The names also serve as file names, with the spaces
    // replaced, so they must differ from each other.
    const struct {
        const char *name;
        int rate, bits, channels;
        int64_t frames;
        uint32_t frameSize;
        int preskip; // 0: not checked
    } cases[] = {
        // The resampler's delay adds 44 samples to libopus's 312.
        {"44.1 kHz stereo", 44100, 16, 2, 44100, 960, 356},
        {"48 kHz mono 24-bit", 48000, 24, 1, 30001, 960, 312},
        {"96 kHz stereo", 96000, 16, 2, 60000, 960, 0},
        {"8 kHz mono", 8000, 16, 1, 12345, 960, 0},
        {"22.05 kHz 8-bit", 22050, 8, 2, 20011, 960, 0},
        // Frames below 10 ms use the low-delay mode, whose delay is 2.5 ms.
        {"2.5 ms frames, 32-bit", 48000, 32, 2, 25000, 120, 120},
        {"5 ms frames", 48000, 16, 1, 9000, 240, 120},
        {"60 ms frames", 44100, 16, 1, 33333, 2880, 356},
        // Shorter than the pre-skip: the stream ends with frames of silence
        // until its granule positions reach the final one.
        {"40 frames, 2.5 ms at 44.1 kHz", 44100, 16, 2, 40, 120, 0},
        {"100 frames, 2.5 ms at 44.1 kHz", 44100, 16, 1, 100, 120, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source =
            makeWave(QString(c.name).replace(' ', '-') + ".wav", c.rate, c.bits, c.channels, c.frames);
        auto op = encode<OggOpusEncodeOperation>(source, opusSettings(2, 96000, 5, c.frameSize));
        ASSERT_TRUE(op->success());
        const QString output = op->outFilePath();
        EXPECT_EQ(QFileInfo(output).suffix(), "opus");
        EXPECT_EQ(opusinfoProblems(output), QStringList());

        const OggPackets::Stream stream = OggPackets::read(TestSupport::readFile(output));
        expectOpusFraming(stream);
        const OpusHeader header = identificationHeader(stream);
        EXPECT_EQ(header.channels, c.channels);
        EXPECT_EQ(header.inputSampleRate, uint32_t(c.rate));
        EXPECT_EQ(header.channelMapping, OpusMappingFamily::MonoOrStereo);
        EXPECT_EQ(header.gain, 0);
        // Where the table gives no pre-skip the value is not pinned, but the one in the header
        // still enters the length checks below.
        if (c.preskip != 0) {
            EXPECT_EQ(header.preskip, c.preskip);
        }
        // The source's length at 48 kHz, rounded up so that no part of a sample is lost. 40 frames
        // at 44.1 kHz are 43.5 samples and become 44; 44100 frames become exactly 48000.
        const int64_t at48k = (c.frames * 48000 + c.rate - 1) / c.rate;
        // The final position includes the pre-skip, because a decoder drops that many samples from
        // the start before it counts. The first case must end at 356 + 48000 = 48356.
        EXPECT_EQ(stream.pages.back().granule, header.preskip + at48k);

        // Trimmed by the pre-skip and the final granule position, the
        // decoders give back the source's length.
        const QString decoded = opusdec(output, c.rate, folder + "/decoded.wav");
        // opusdec resamples to the source's rate here, so the count must match the source exactly,
        // without the rounding of the 48 kHz length.
        EXPECT_EQ(waveFrames(decoded), c.frames);
        // ffmpeg does not trim a stream shorter than its pre-skip (nor one
        // of opusenc's); opusdec does.
        if (at48k > header.preskip) {
            // This decoder's output stays at 48 kHz, so it is compared with the rounded length and
            // not with the source's frame count.
            EXPECT_EQ(decodedFrames(output, c.channels), at48k) << "ffmpeg at 48 kHz";
        }
        // The sources of 40 and 100 frames are too short for a frequency estimate that means
        // anything, so only their lengths are compared.
        if (c.frames >= 4800) {
            for (int channel = 1; channel <= c.channels; ++channel)
                EXPECT_NEAR(roughFrequency(decoded, channel), roughFrequency(source, channel), 15)
                    << "channel " << channel;
        }
        QFile::remove(output);
    }
    // One check after the loop is enough, since a temporary file left by any of the cases would
    // still be there.
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(OggOpusEncode, SurroundGoesOutInVorbisOrderAndManyChannelsUnmapped)
{
    // Each channel of a 5.1 WAVE (L R C LFE Ls Rs) its own tone, the LFE one
    // low enough to pass its band limit; the decoders put Vorbis order back
    // into WAVE order, so every channel must keep its tone.
    const QString six = folder + "/six.wav";
    const int tones[] = {300, 500, 700, 80, 1100, 1300};
    // One second at 48 kHz gives the 48000 frames expected below. The effect arguments are added
    // tone by tone, and sox hands them to the channels in that order, so tones[n] belongs to
    // channel n + 1.
    QStringList args = {"-r", "48000", "-n", "-b", "16", "-c", "6", six, "synth", "1"};
    for (int tone : tones)
        args << "sine" << QString::number(tone);
    args << "vol"
         << "0.3";
    runOrFail("sox", args);
    auto op = encode<OggOpusEncodeOperation>(six, opusSettings(2, 256000));
    ASSERT_TRUE(op->success());
    EXPECT_EQ(opusinfoProblems(op->outFilePath()), QStringList());
    const OggPackets::Stream stream = OggPackets::read(TestSupport::readFile(op->outFilePath()));
    expectOpusFraming(stream);
    const OpusHeader header = identificationHeader(stream);
    EXPECT_EQ(header.channelMapping, OpusMappingFamily::Vorbis);
    // A coupled stream carries two channels and an uncoupled one carries one. The front and the
    // surround pair are coupled, while centre and LFE go alone: 2 * 2 + 2 = 6 channels in four
    // streams.
    EXPECT_EQ(header.nbStreams, 4);
    EXPECT_EQ(header.nbCoupled, 2);
    // Two decoders are compared with the source because each puts the channels back into WAVE
    // order with its own code. A wrong order in the file would show as tones on the wrong channels
    // in both.
    const QString byOpusdec = opusdec(op->outFilePath(), 48000, folder + "/six-opusdec.wav");
    const QString byFFmpeg = folder + "/six-ffmpeg.wav";
    runOrFail("ffmpeg", {"-v", "error", "-y", "-i", op->outFilePath(), byFFmpeg});
    EXPECT_EQ(waveFrames(byOpusdec), 48000);
    for (int channel = 1; channel <= 6; ++channel) {
        // The LFE tone of 80 Hz gets the narrower limit, as 20 Hz would be a quarter of its
        // frequency.
        const int tolerance = tones[channel - 1] < 100 ? 10 : 20;
        EXPECT_NEAR(roughFrequency(byOpusdec, channel), tones[channel - 1], tolerance) << "channel " << channel;
        EXPECT_NEAR(roughFrequency(byFFmpeg, channel), tones[channel - 1], tolerance) << "channel " << channel;
    }
    QFile::remove(op->outFilePath());

    // Asked for stereo, the 5.1 source is mixed down: one coupled stream.
    op = encode<OggOpusEncodeOperation>(six, opusSettings(2, 128000, 5, 960, EncoderSettings::Stereo));
    ASSERT_TRUE(op->success());
    EXPECT_EQ(opusinfoProblems(op->outFilePath()), QStringList());
    const OpusHeader stereo = identificationHeader(OggPackets::read(TestSupport::readFile(op->outFilePath())));
    EXPECT_EQ(stereo.channels, 2);
    // Family 0 has no room for more than two channels, so together with the channel count this
    // shows that the mixdown took place before the encoder was set up.
    EXPECT_EQ(stereo.channelMapping, OpusMappingFamily::MonoOrStereo);
    QFile::remove(op->outFilePath());

    // Nine channels have no Vorbis order: family 255, one stream each.
    const QString nine = makeWave("nine.wav", 48000, 16, 9, 20000);
    op = encode<OggOpusEncodeOperation>(nine, opusSettings(2, 400000, 3));
    ASSERT_TRUE(op->success());
    EXPECT_EQ(opusinfoProblems(op->outFilePath()), QStringList());
    const OpusHeader unmapped = identificationHeader(OggPackets::read(TestSupport::readFile(op->outFilePath())));
    EXPECT_EQ(unmapped.channels, 9);
    EXPECT_EQ(unmapped.channelMapping, OpusMappingFamily::Unidentified);
    // Without coupling each stream decodes to one channel, so nine streams are needed for nine
    // channels.
    EXPECT_EQ(unmapped.nbStreams, 9);
    EXPECT_EQ(unmapped.nbCoupled, 0);
    // opusdec (libopusfile) does not open family 255; ffmpeg does.
    const QString decodedNine = folder + "/nine-decoded.wav";
    runOrFail("ffmpeg", {"-v", "error", "-y", "-i", op->outFilePath(), decodedNine});
    EXPECT_EQ(waveFrames(decodedNine), 20000);
    // The ninth channel is the one beyond the eight that the Vorbis family can hold, so it would
    // be the first to go if the channels were cut to that layout.
    EXPECT_NEAR(roughFrequency(decodedNine, 9), roughFrequency(nine, 9), 20);
}

TEST_F(OggOpusEncode, TheBitrateFollowsTheRequest)
{
    // Pink noise, so that the coder has something to spend bits on.
    const QString source = folder + "/pink.wav";
    constexpr double kSeconds = 60;
    runOrFail("sox", {"-r", "44100", "-n", "-b", "16", "-c", "2", source, "synth", QString::number(kSeconds),
                      "pinknoise", "vol", "0.5"});
    // The average rate of the whole file, with headers and page overhead included. At 128 kbit/s a
    // minute of audio comes to about 960000 bytes: 960000 * 8 / 60 / 1000 = 128.
    auto kbits = [&](const QString &path) { return double(QFileInfo(path).size()) * 8 / kSeconds / 1000; };
    // In these two modes the request itself is the yardstick. The 10 percent leave room for the
    // container's overhead and the coder's drift: 64 kbit/s may measure from 57.6 to 70.4.
    for (int method : {EncoderSettings::ConstantBitrate, EncoderSettings::ConstrainedVariableBitrate}) {
        for (int kbit : {64, 128, 256}) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", " << kbit << " kbit/s");
            // The settings take bits per second, hence the factor of 1000. Complexity 0 is the
            // cheapest the encoder has, which matters with a minute of audio in each round.
            auto op = encode<OggOpusEncodeOperation>(source, opusSettings(method, kbit * 1000, 0));
            ASSERT_TRUE(op->success());
            EXPECT_NEAR(kbits(op->outFilePath()), kbit, kbit * 0.1);
            // A minute of pages: the lacing and delay limits are both reached.
            expectOpusFraming(OggPackets::read(TestSupport::readFile(op->outFilePath())));
            QFile::remove(op->outFilePath());
        }
    }
    // Unconstrained VBR spends what the signal needs: what opusenc spends.
    auto op = encode<OggOpusEncodeOperation>(source, opusSettings(EncoderSettings::VariableBitrate, 128000, 0));
    ASSERT_TRUE(op->success());
    const QString reference = folder + "/reference.opus";
    // opusenc takes kbit/s where the settings take bits per second. Complexity, mode and source
    // are the same for both encoders, so the file sizes can be compared within 5 percent.
    runOrFail("opusenc", {"--quiet", "--comp", "0", "--bitrate", "128", "--vbr", source, reference});
    EXPECT_NEAR(kbits(op->outFilePath()), kbits(reference), kbits(reference) * 0.05);
}

TEST_F(OggOpusEncode, SettingsLibopusDoesNotTakeFailWithItsWords)
{
    const QString source = makeWave("tone.wav", 48000, 16, 2, 4800);
    // Judging by the messages, the cases fail at different stages: the first two on the bitrate's
    // range, the third when the complexity is set, and the last when a frame is encoded, since its
    // size is not one that Opus knows.
    const struct {
        const char *name;
        std::shared_ptr<EncoderSettings> settings;
        QString reason;
    } cases[] = {
        {"bitrate in kbit/s", opusSettings(2, 500),
         "Error: Bitrate 500 bits/sec is insane.\nDid you mistake bits for kilobits?"},
        {"bitrate too high", opusSettings(2, 2048000),
         "Error: Bitrate 2048000 bits/sec is insane.\nDid you mistake bits for kilobits?"},
        {"complexity 11", opusSettings(2, 128000, 11), "Error OPUS_SET_COMPLEXITY returned: invalid argument"},
        {"frame of 1000 samples", opusSettings(2, 128000, 10, 1000), "Encoding failed: invalid argument. Aborting."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Remembering the log's length before the encode keeps the messages of earlier cases out
        // of the comparison.
        const qsizetype first = logSize();
        auto op = encode<OggOpusEncodeOperation>(source, c.settings);
        EXPECT_FALSE(op->success());
        const QStringList messages = logSince(first);
        ASSERT_FALSE(messages.isEmpty());
        // The whole message is compared, path included, so the reason has to arrive unchanged.
        // Some reasons begin with "Error" themselves, which is why the word may appear twice in a
        // row.
        EXPECT_EQ(messages.last(), "Opus Encode Operation Failed To Encode File: " + source + ".  Error: " + c.reason);
        // A refused encode must not leave even an empty file in the output folder.
        EXPECT_TRUE(QDir(out).isEmpty());
    }
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());

    // Rates beyond those in use would make the resampler's filter unbounded.
    const QString ultrasonic = makeWave("ultrasonic.wav", 800000, 16, 1, 8000);
    const qsizetype first = logSize();
    // The default settings are accepted elsewhere in this test, which leaves the source's sample
    // rate as the cause of the failure.
    EXPECT_FALSE(encode<OggOpusEncodeOperation>(ultrasonic, opusSettings())->success());
    ASSERT_FALSE(logSince(first).isEmpty());
    EXPECT_EQ(logSince(first).last(), "Opus Encode Operation Failed To Encode File: " + ultrasonic +
                                          ".  Error: Opus Error: speex resampler error: Invalid argument.");
    EXPECT_TRUE(QDir(out).isEmpty());

    // A very low rate is resampled in passes of bounded size: 3 s at
    // 1000 Hz become 3 s at 8 kHz.
    const QString low = makeWave("low.wav", 1000, 16, 1, 3000);
    auto lowOp = encode<OggOpusEncodeOperation>(low, opusSettings());
    ASSERT_TRUE(lowOp->success());
    EXPECT_EQ(opusinfoProblems(lowOp->outFilePath()), QStringList());
    // The decoder's output is at 48 kHz although the stream was coded from 8 kHz audio, so three
    // seconds are 144000 samples.
    EXPECT_EQ(decodedFrames(lowOp->outFilePath(), 1), 3 * 48000);
    QFile::remove(lowOp->outFilePath());

    // A frame size of 0 means 20 ms.
    auto op = encode<OggOpusEncodeOperation>(source, opusSettings(2, 128000, 10, 0));
    ASSERT_TRUE(op->success());
    const QString info = QString::fromUtf8(runOrFail("opusinfo", {op->outFilePath()}).standardOutput);
    // The minimum equals the maximum, so the last packet is a full 20 ms as well; the final
    // granule position, not a shorter packet, marks where the audio ends.
    EXPECT_TRUE(info.contains("Packet duration:   20.0ms (max),   20.0ms (avg),   20.0ms (min)")) << info.toStdString();

    // The bitrate is limited to 256 kbit/s per channel; the coding rate is
    // the lowest Opus rate not below the source's.
    EXPECT_EQ(OggOpusEncodeOperation::encoderBitrate(600000, 2), 512000);
    // For two channels 2047999 is the highest request still accepted, and it is cut to 2 * 256000.
    // One more, 2048000, is refused in the table above, so being limited and being refused are
    // separate outcomes.
    EXPECT_EQ(OggOpusEncodeOperation::encoderBitrate(2047999, 2), 512000);
    EXPECT_EQ(OggOpusEncodeOperation::encoderBitrate(501, 1), 501);
    // No value means refused. With one channel the refusal starts at 1024000, half the stereo
    // figure, so the upper bound grows with the channel count.
    EXPECT_EQ(OggOpusEncodeOperation::encoderBitrate(1024000, 1), std::nullopt);
    // The rates just above a step matter most: 12001 goes up to 16000, and 24001 goes straight to
    // 48000 because Opus has no rate between. Sources above 48 kHz come down to it, and those
    // below 8 kHz go up to it.
    const std::pair<double, int32_t> rates[] = {{44100, 48000}, {96000, 48000}, {24001, 48000},
                                                {22050, 24000}, {16000, 16000}, {12001, 16000},
                                                {11025, 12000}, {8000, 8000},   {1000, 8000}};
    for (const auto &[rate, coding] : rates)
        EXPECT_EQ(OggOpusEncodeOperation::codingRateForSampleRate(rate), coding) << rate;
}

TEST_F(OggOpusEncode, TagsAndCoverAreWrittenIntoTheComment)
{
    const QString source = makeWave("tagged.wav", 44100, 16, 2, 22050);
    auto op = encode<OggOpusEncodeOperation>(source, opusSettings(), taggedRecord());
    ASSERT_TRUE(op->success());
    const QString output = op->outFilePath();
    EXPECT_EQ(opusinfoProblems(output), QStringList());
    EXPECT_EQ(waveFrames(opusdec(output, 44100, folder + "/decoded.wav")), 22050);

    // Comment field names are case-insensitive, so they are compared in upper case. Each name
    // keeps a list of values, so a field written twice fails the comparison instead of hiding
    // behind the other.
    QMap<QString, QStringList> fields;
    QJsonObject picture;
    for (const QJsonValue &value : dumpTags("opus", output).value("fields").toArray()) {
        const QJsonObject field = value.toObject();
        fields[field.value("key").toString().toUpper()] << field.value("value").toString();
        if (field.contains("picture"))
            picture = field.value("picture").toObject();
    }
    EXPECT_EQ(fields["TITLE"], QStringList{QString::fromUtf8("Snow \u2603 Tïtle")});
    EXPECT_EQ(fields["ARTIST"], QStringList{QString::fromUtf8("Ærtist")});
    EXPECT_EQ(fields["ALBUM"], QStringList{"Album"});
    EXPECT_EQ(fields["DATE"], QStringList{"1999"});
    EXPECT_EQ(fields["TRACKNUMBER"], QStringList{"3"});
    // The total has a field of its own; a combined "3/12" would fail here and in the track number
    // above.
    EXPECT_EQ(fields["TRACKTOTAL"], QStringList{"12"});
    EXPECT_EQ(fields["GENRE"], QStringList{"Rock"});
    EXPECT_EQ(fields["DESCRIPTION"], QStringList{"A comment"});
    // An ASSERT, because the next lines read element 0, which must exist. The same holds for the
    // picture field further down.
    ASSERT_EQ(fields["ENCODEDBY"].size(), 1);
    EXPECT_TRUE(fields["ENCODEDBY"][0].startsWith("libopus ")) << fields["ENCODEDBY"][0].toStdString();
    EXPECT_TRUE(fields["ENCODEDBY"][0].contains(" via Zelvanto "));
    ASSERT_EQ(fields["METADATA_BLOCK_PICTURE"].size(), 1);
    EXPECT_FALSE(fields["METADATA_BLOCK_PICTURE"][0].contains('\n')) << "one line of Base64";
    EXPECT_FALSE(fields["METADATA_BLOCK_PICTURE"][0].contains('\r'));
    // Picture type 3 is the front cover in the FLAC picture structure that this field carries.
    EXPECT_EQ(picture.value("type").toInt(), 3);
    EXPECT_EQ(picture.value("mime").toString(), "image/png");
    // The dump passes the image on as Base64 text, so it is decoded before the comparison with the
    // original bytes.
    EXPECT_EQ(QByteArray::fromBase64(picture.value("data").toString().toLatin1()), pngBytes());
}

TEST_F(OggOpusEncode, MetadataOnlyUpdateRewritesTheTagsAndKeepsTheAudio)
{
    const QString wave = makeWave("source.wav", 48000, 16, 2, 24000);
    const QString file = folder + "/song.opus";
    runOrFail("opusenc", {"--quiet", "--title", "Old", wave, file});
    // Decoded before the update, because the update replaces this very file and the old audio
    // could not be had afterwards.
    const QByteArray before = TestSupport::readFile(opusdec(file, 48000, folder + "/before.wav"));

    auto settings = opusSettings();
    settings->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    auto record = std::make_shared<AudioMetadata>();
    record->setTrackTitle("New");
    auto op = encode<OggOpusEncodeOperation>(file, settings, record);
    ASSERT_TRUE(op->success());
    // Updating tags works in place: the output path is the source's own and no second file is
    // expected.
    EXPECT_EQ(op->outFilePath(), file);
    EXPECT_EQ(opusinfoProblems(file), QStringList());
    QStringList titles;
    // Collecting every title, and not just the first, shows that "Old" was replaced and not merely
    // joined by "New".
    for (const QJsonValue &value : dumpTags("opus", file).value("fields").toArray())
        if (value.toObject().value("key").toString().toUpper() == "TITLE")
            titles << value.toObject().value("value").toString();
    EXPECT_EQ(titles, QStringList{"New"});
    // The decoded files are compared byte for byte, which holds only if audio, pre-skip and final
    // position are all unchanged. Comparing inside EXPECT_TRUE keeps a failure from printing two
    // whole WAVE files.
    EXPECT_TRUE(TestSupport::readFile(opusdec(file, 48000, folder + "/after.wav")) == before);
}

TEST_F(OggOpusEncode, AnEmptySourceGivesAValidStream)
{
    const QString source = makeSource("empty.wav", 44100, 16, 2, 0);
    auto op = encode<OggOpusEncodeOperation>(source, opusSettings(), taggedRecord());
    ASSERT_TRUE(op->success());
    const QString output = op->outFilePath();
    EXPECT_EQ(opusinfoProblems(output), QStringList());
    const OggPackets::Stream stream = OggPackets::read(TestSupport::readFile(output));
    expectOpusFraming(stream);
    // The headers and one packet of silence that ends the stream at once.
    ASSERT_EQ(stream.packets.size(), 3u);
    // A final position equal to the pre-skip tells the decoder to drop everything it decodes,
    // which leaves the zero frames checked next.
    EXPECT_EQ(stream.packets[2].granule, identificationHeader(stream).preskip);
    EXPECT_EQ(waveFrames(opusdec(output, 44100, folder + "/decoded.wav")), 0);
    EXPECT_EQ(dumpTags("opus", output).value("fields").toArray().size() > 0, true) << "the comment was tagged";
}

TEST_F(OggOpusEncode, CancellingLeavesNoOutputAndNoTemporaryFile)
{
    const QString source = makeSource("long.wav", 44100, 16, 2, 60);
    auto op = encodeAndCancel<OggOpusEncodeOperation>(source, opusSettings());
    // A cancelled encode counts as a success, so the flag cannot tell it from a finished one. The
    // empty output folder is what shows that it was stopped and cleaned up.
    EXPECT_TRUE(op->success());
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(OggOpusEncode, AWriteThatFailsFailsTheEncodeAndLeavesNothing)
{
    const QString source = makeSource("full.wav", 44100, 16, 2, 10);
    const qsizetype first = logSize();
    // Declared outside the block so that the operation can be examined after the file size limit
    // has gone out of scope.
    std::shared_ptr<OggOpusEncodeOperation> op;
    {
        // The source is written already; the output may not pass 16 KiB.
        FileSizeLimit limit(16 * 1024);
        op = encode<OggOpusEncodeOperation>(source, opusSettings());
    }
    EXPECT_FALSE(op->success());
    // All messages since the start are joined, so the test does not depend on the failure being
    // the last one logged. "File too large" is the system's text for a write beyond the size
    // limit.
    const QString messages = logSince(first).join("\n");
    EXPECT_TRUE(messages.contains("Opus Encode Operation Failed To Encode File: " + source +
                                  ".  Error: Opus Error: failed writing header to output stream: File too large"))
        << messages.toStdString();
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(OggOpusEncode, ZeroBytesPerFrameIsRefusedBeforeAnyOutputExists)
{
    // The decoder is handed to encode directly, so neither path given to the operation is needed
    // as a real source file.
    ZeroBytesPerFrameDecoder decoder;
    TestableOggOpusEncodeOperation op("zero.wav", "zero.wav");
    op.setSettings(opusSettings());
    try {
        op.encode(decoder);
        // Reached only if encode returns normally, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE() << "no exception";
    } catch (const ZNException &e) {
        EXPECT_EQ(e.reason(), "Invalid Audio Input (0 Bytes Per Frame)");
    }
    // An empty path shows that the refusal came before a temporary file was set up, so there is
    // nothing to delete.
    EXPECT_TRUE(op.tempFilePath().isEmpty());
    EXPECT_EQ(op.totalFrames(), 100) << "no frame count was derived";
}

TEST(OpusLinearPredictor, ContinuesATonePlausiblyAndSilenceAsSilence)
{
    // Two channels interleaved, each its own tone. The predictor of each
    // channel continues it in phase for the first millisecond, then fades
    // (the bandwidth expansion), never passing the tone's level.
    constexpr size_t kFrames = 1024;
    constexpr size_t kExtra = 312;
    constexpr size_t kMillisecond = 48;
    const double frequencies[] = {441.0, 1200.0};
    // Room for both channels, known frames and predicted ones. The part behind the first 1024
    // frames starts as zeros and is filled by extend.
    std::vector<float> data(2 * (kFrames + kExtra));
    auto tone = [&](size_t channel, size_t n) {
        return 0.5 * std::sin(2 * std::numbers::pi * frequencies[channel] * double(n) / 48000.0);
    };
    for (size_t n = 0; n < kFrames; ++n)
        for (size_t channel = 0; channel < 2; ++channel)
            data[2 * n + channel] = float(tone(channel, n));
    for (size_t channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        // The view starts at the channel's first sample and is walked in steps of 2. Taking the
        // channel off the size keeps it inside the vector: for channel 1 the last index used is 2
        // * 1335 + 1 = 2671, the final element.
        std::span<float> samples(data.data() + channel, data.size() - channel);
        OpusLinearPredictor predictor(samples, kFrames, 2, 32);
        predictor.extend(samples, kFrames, kExtra, 2);
        auto predicted = [&](size_t i) { return double(data[2 * (kFrames + i) + channel]); };
        EXPECT_NEAR(predicted(0), tone(channel, kFrames), 0.01);
        // These sums give the normalised correlation of prediction and tone. It is 1 for equal
        // shape and phase whatever the level, so the fading alone hardly lowers it, while a phase
        // error does.
        double product = 0, predictedEnergy = 0, toneEnergy = 0;
        for (size_t i = 0; i < kMillisecond; ++i) {
            product += predicted(i) * tone(channel, kFrames + i);
            predictedEnergy += predicted(i) * predicted(i);
            toneEnergy += tone(channel, kFrames + i) * tone(channel, kFrames + i);
        }
        EXPECT_GT(product / std::sqrt(predictedEnergy * toneEnergy), 0.95);
        double largest = 0, largestAtTheEnd = 0;
        for (size_t i = 0; i < kExtra; ++i) {
            largest = std::max(largest, std::abs(predicted(i)));
            // Selects the last millisecond, i from 264 to 311, where the prediction must have
            // faded below a fifth of the tone's level.
            if (i + kMillisecond >= kExtra)
                largestAtTheEnd = std::max(largestAtTheEnd, std::abs(predicted(i)));
        }
        EXPECT_LE(largest, 0.5);
        EXPECT_LT(largestAtTheEnd, 0.1);
    }
    // The other channel's samples are untouched by each prediction.
    EXPECT_FLOAT_EQ(data[2 * (kFrames - 1)], float(tone(0, kFrames - 1)));

    // Silence has no energy, so a predictor that divided by it would produce NaN. NaN equals
    // nothing, so the comparisons with zero below would catch it. The 64 known and 36 predicted
    // samples fill the vector exactly.
    std::vector<float> silence(100, 0.0f);
    OpusLinearPredictor quiet(silence, 64, 1, 32);
    for (double coefficient : quiet.coefficients())
        EXPECT_EQ(coefficient, 0.0);
    quiet.extend(silence, 64, 36, 1);
    for (float sample : silence)
        EXPECT_EQ(sample, 0.0f);
}
