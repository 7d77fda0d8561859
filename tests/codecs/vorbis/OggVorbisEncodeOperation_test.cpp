// SPDX-License-Identifier: GPL-3.0-or-later
// Ogg Vorbis output, judged by ogginfo, ffprobe, ffmpeg's decoder, sox,
// oggenc (for the quality scale) and mutagen.
#include "DecoderTesting.h"
#include "LossyEncodeTesting.h"

#include "codecs/vorbis/OggVorbisEncodeOperation.h"
#include "platform/ZNException.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace LossyEncodeTesting;
using TestSupport::runOrFail;

namespace {

// Encodes short generated sources through OggVorbisEncodeOperation and compares the result with
// what outside tools report. Settings built here go with a source path to the fixture's encode
// helper, and the test then follows the operation's output path. Checks that the tools cannot make
// read the raw bytes: the file is split into Ogg pages, and the identification header and the page
// layout are derived from those. The tests share the fixture's working folder, output folder and
// log, so loops delete each output and log checks start from a remembered position.
std::shared_ptr<EncoderSettings> vorbisSettings(int bitrateMethod = 2, int64_t bitrate = 192000, int64_t vbrQuality = 5)
{
    auto s = std::make_shared<EncoderSettings>();
    s->setEncoderType(CodecId(4));
    s->setExtension("ogg");
    s->setEnabled(true);
    s->setBitrateMethod(EncoderSettings::BitrateMethod(bitrateMethod));
    s->setBitrate(bitrate);
    s->setVbrQuality(vbrQuality);
    return s;
}

// One page as stored. The lacing holds one length byte per segment of the body: 255 means the
// packet goes on, a smaller value ends it. A 600-byte packet is laced 255, 255, 90, and one of
// exactly 255 bytes needs a closing 0.
struct OggPage {
    uint8_t headerType = 0;
    int64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    QByteArray lacing;
    QByteArray body;
};

// The pages of an Ogg file, read from its bytes.
std::vector<OggPage> oggPages(const QByteArray &file)
{
    std::vector<OggPage> pages;
    qsizetype at = 0;
    // Reads a little-endian number from its highest byte down, so the bytes 44 AC 00 00 (hex) give
    // 0xAC44, or 44100. The cast to uint8_t keeps a byte above 127 from being sign-extended over
    // the bits already gathered.
    auto le = [&](qsizetype offset, int bytes) {
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | uint8_t(file[offset + i]);
        return v;
    };
    // A page header is 27 fixed bytes plus the segment table. The loop ends at the first place
    // without a full header or the capture pattern, which leaves the position short of the file
    // size if anything but pages follows.
    while (at + 27 <= file.size() && file.mid(at, 4) == "OggS") {
        OggPage page;
        page.headerType = uint8_t(file[at + 5]);
        // The granule position is signed because -1 marks a page on which no packet ends.
        page.granule = int64_t(le(at + 6, 8));
        page.serial = uint32_t(le(at + 14, 4));
        page.sequence = uint32_t(le(at + 18, 4));
        const int segments = uint8_t(file[at + 26]);
        page.lacing = file.mid(at + 27, segments);
        // The body has no length field of its own; its size is the sum of the lacing bytes. They
        // must be read as unsigned, or 255 would count as -1.
        qsizetype size = 0;
        for (char l : page.lacing)
            size += uint8_t(l);
        page.body = file.mid(at + 27 + segments, size);
        pages.push_back(page);
        // Lacing 255, 255, 90 gives 27 + 3 + 600, so the next page starts 630 bytes on. For a page
        // cut short by the end of the file this lands past the end, and the check after the loop
        // reports it.
        at += 27 + segments + size;
    }
    EXPECT_EQ(at, file.size()) << "bytes after the last page";
    return pages;
}

// The zero defaults double as the answer for a file whose first page is no identification header.
// A real header has at least one channel, so a comparison of the channel count exposes that case.
struct Identification {
    int channels = 0;
    uint32_t rate = 0;
    int32_t maximum = 0, nominal = 0, minimum = 0;
};

Identification identificationHeader(const QString &path)
{
    // The identification packet is 30 bytes and stands alone on the first page, so its fields can
    // be read at fixed offsets in that page's body: seven bytes of type and name, four of version,
    // then the channel count at 11.
    const std::vector<OggPage> pages = oggPages(TestSupport::readFile(path));
    Identification id;
    if (pages.empty() || pages[0].body.size() < 30 || pages[0].body.mid(0, 7) != "\x01vorbis")
        return id;
    const auto *b = reinterpret_cast<const uint8_t *>(pages[0].body.constData());
    auto le32 = [&](int offset) {
        // The top byte is widened to uint32_t before its shift; as a promoted int, a value of 128
        // or more would be shifted into the sign bit.
        return uint32_t(b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16) | uint32_t(b[offset + 3]) << 24;
    };
    id.channels = b[11];
    id.rate = le32(12);
    // The three bitrates are signed: 0xFFFFFFFF becomes -1, the mark of a bitrate that is not set.
    id.maximum = int32_t(le32(16));
    id.nominal = int32_t(le32(20));
    id.minimum = int32_t(le32(24));
    return id;
}

// The headers end their page: the page holding the end of the third
// packet ends with it, and the next page starts a new packet.
bool headersEndTheirPage(const std::vector<OggPage> &pages)
{
    // Counts packet ends across pages. With the identification header alone on page 0 and the
    // comment and setup headers ending on page 1, the count goes from 1 to 3 there.
    int packets = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        for (char l : pages[i].lacing)
            if (uint8_t(l) < 255)
                ++packets;
        // A count above 3 means an audio packet also ended on this page, and a last lacing value
        // of 255 means one began here and runs on. The count was below 3 before this page, so its
        // lacing cannot be empty when back() is called. Bit 1 of the next page's header type would
        // mark a continued packet.
        if (packets >= 3)
            return packets == 3 && uint8_t(pages[i].lacing.back()) < 255 &&
                   (i + 1 == pages.size() || (pages[i + 1].headerType & 1) == 0);
    }
    return false;
}

// Returns the offending lines rather than a yes or no, so that comparing with an empty list prints
// what ogginfo objected to. Both output streams are searched, and a non-zero exit code counts even
// without a matching line.
QStringList ogginfoProblems(const QString &path)
{
    auto result = TestSupport::run("ogginfo", {path});
    QStringList problems;
    for (const QString &line : QString::fromUtf8(result.standardOutput + result.standardError).split('\n'))
        if (line.contains("WARNING") || line.contains("ERROR") || line.contains("buggy"))
            problems << line;
    if (result.exitCode != 0)
        problems << QString("exit code %1").arg(result.exitCode);
    return problems;
}

// Frames the reference decoder (libvorbisfile, through oggdec) gives. ffmpeg
// drops 128 frames at the start of some streams, oggenc's as well as ours,
// and does not open a stream without audio packets.
int64_t vorbisDecodedFrames(const QString &path, int channels)
{
    // The raw output has no header and holds 16-bit samples, so a frame is 2 bytes per channel:
    // 88200 bytes of stereo are 22050 frames.
    auto result = TestSupport::run("oggdec", {"-Q", "-R", "-o", "-", path});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    return result.standardOutput.size() / (2 * channels);
}

// Makes encode callable from a test, which can then hand it a decoder of its own instead of a file
// to open.
class TestableOggVorbisEncodeOperation : public OggVorbisEncodeOperation {
public:
    using OggVorbisEncodeOperation::encode;
    using OggVorbisEncodeOperation::OggVorbisEncodeOperation;
};

class OggVorbisEncode : public LossyEncode {};

} // namespace

TEST_F(OggVorbisEncode, EveryOutputIsAcceptedByOgginfoAndHasTheSourceLength)
{
    // Method 2 goes by vbrQuality, methods 0 and 1 by bitrate; the column that does not apply is
    // 0. The 96 kHz row has to use quality, since a target bitrate is refused at that rate.
    const struct {
        const char *name;
        int rate, bits, channels;
        int method;
        int64_t bitrate, vbrQuality;
    } cases[] = {
        {"q5", 44100, 16, 2, 2, 0, 5},
        {"8-bit mono q0", 22050, 8, 1, 2, 0, 0},
        {"24-bit q10", 48000, 24, 2, 2, 0, 10},
        {"32-bit abr", 44100, 32, 2, 1, 128000, 0},
        {"cbr", 32000, 16, 2, 0, 96000, 0},
        {"six channels", 48000, 16, 6, 2, 0, 4},
        {"96 kHz by quality", 96000, 24, 2, 2, 0, 6},
    };
    // One and a half seconds is a whole number of frames at every rate listed, such as 33075 at
    // 22050 Hz, so the decoded length can be compared exactly.
    const double seconds = 1.5;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source =
            makeSource(QString("%1.wav").arg(c.name).replace(' ', '-'), c.rate, c.bits, c.channels, seconds);
        auto op = encode<OggVorbisEncodeOperation>(source, vorbisSettings(c.method, c.bitrate, c.vbrQuality));
        ASSERT_TRUE(op->success());
        const QString output = op->outFilePath();
        EXPECT_EQ(QFileInfo(output).suffix(), "ogg");
        EXPECT_EQ(ogginfoProblems(output), QStringList());

        const QJsonObject probe = ffprobe(output);
        const QJsonObject stream = firstStream(probe);
        EXPECT_EQ(stream.value("codec_name").toString(), "vorbis");
        // ffprobe writes the sample rate as a JSON string but the channel count as a number, hence
        // the two conversions.
        EXPECT_EQ(stream.value("sample_rate").toString().toInt(), c.rate);
        EXPECT_EQ(stream.value("channels").toInt(), c.channels);
        EXPECT_NEAR(probedDuration(probe), seconds, 0.001);
        // The last granule position trims the final block to the source's end.
        EXPECT_EQ(vorbisDecodedFrames(output, c.channels), int64_t(seconds * c.rate));

        const std::vector<OggPage> pages = oggPages(TestSupport::readFile(output));
        // The least a stream with audio can have: the identification page, a page ending the other
        // headers, and an audio page.
        ASSERT_GE(pages.size(), 3u);
        EXPECT_TRUE(headersEndTheirPage(pages));
        EXPECT_EQ(pages.back().headerType & 4, 4) << "the last page ends the stream";

        const Level original = soundLevel(source, folder + "/scratch.wav");
        const Level decoded = soundLevel(output, folder + "/scratch.wav");
        // The coding is lossy, so level and pitch are compared within margins of 10 and 5 percent,
        // not sample by sample.
        EXPECT_NEAR(decoded.rms, original.rms, original.rms * 0.1);
        EXPECT_NEAR(decoded.frequency, original.frequency, original.frequency * 0.05);
        QFile::remove(output);
    }
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(OggVorbisEncode, BitratesAreBroughtIntoLibvorbisRange)
{
    // Method 0 writes one limited value into all three fields; method 1 limits the nominal bitrate
    // and leaves the others at -1. The limits are per channel: 600000 for stereo comes down to 2 ×
    // 250001 = 500002, and 500000 at 22050 Hz to 2 × 86000 = 172000. The lower limit differs too,
    // 22500 per channel for stereo but 32000 for mono.
    const struct {
        const char *name;
        int rate, channels;
        int method;
        int64_t bitrate;
        int32_t maximum, nominal, minimum;
    } cases[] = {
        {"stereo low", 44100, 2, 0, 20000, 45000, 45000, 45000},
        {"stereo high", 44100, 2, 0, 600000, 500002, 500002, 500002},
        {"mono low", 44100, 1, 0, 20000, 32000, 32000, 32000},
        {"average, in range", 44100, 2, 1, 128000, -1, 128000, -1},
        {"average, 22 kHz high", 22050, 2, 1, 500000, -1, 172000, -1},
        {"mono 8 kHz high", 8000, 1, 0, 100000, 42000, 42000, 42000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = makeSource("tone.wav", c.rate, 16, c.channels, 0.5);
        auto op = encode<OggVorbisEncodeOperation>(source, vorbisSettings(c.method, c.bitrate));
        ASSERT_TRUE(op->success());
        const Identification id = identificationHeader(op->outFilePath());
        EXPECT_EQ(id.channels, c.channels);
        EXPECT_EQ(id.rate, uint32_t(c.rate));
        EXPECT_EQ(id.maximum, c.maximum);
        EXPECT_EQ(id.nominal, c.nominal);
        EXPECT_EQ(id.minimum, c.minimum);
        EXPECT_EQ(ogginfoProblems(op->outFilePath()), QStringList());
        // Each case encodes a source named tone.wav, so the output is cleared before the next one.
        QFile::remove(op->outFilePath());
    }

    // Outside 8000 to 50000 Hz nothing is limited; the bounds belong to
    // the first row that names them.
    EXPECT_EQ(OggVorbisEncodeOperation::limitedBitrate(600000, 2, 96000), 600000);
    EXPECT_EQ(OggVorbisEncodeOperation::limitedBitrate(1000, 1, 7999), 1000);
    // 9000 Hz is a bound shared by two rows; the result is 2 × 32000.
    EXPECT_EQ(OggVorbisEncodeOperation::limitedBitrate(100000, 2, 9000), 64000);
    // 50000 Hz itself is still limited. Three channels are raised to 3 × 32000 here and, in the
    // next line, brought down to 3 × 240001.
    EXPECT_EQ(OggVorbisEncodeOperation::limitedBitrate(60000, 3, 50000), 96000);
    EXPECT_EQ(OggVorbisEncodeOperation::limitedBitrate(1000000, 3, 50000), 720003);
}

TEST_F(OggVorbisEncode, QualityTenthsMatchOggenc)
{
    const QString source = makeSource("tone.wav", 44100, 16, 2, 0.5);
    // The nominal bitrate in the header follows from the quality, so equal headers show that the
    // whole-number setting lands on the same point of the scale as oggenc's -q.
    for (int quality : {0, 3, 8, 10}) {
        SCOPED_TRACE(quality);
        auto op = encode<OggVorbisEncodeOperation>(source, vorbisSettings(2, 0, quality));
        ASSERT_TRUE(op->success());
        const QString reference = folder + "/reference.ogg";
        runOrFail("oggenc", {"-Q", "-q", QString::number(quality), "-o", reference, source});
        const Identification ours = identificationHeader(op->outFilePath());
        const Identification theirs = identificationHeader(reference);
        EXPECT_EQ(ours.nominal, theirs.nominal);
        EXPECT_EQ(ours.maximum, theirs.maximum);
        EXPECT_EQ(ours.minimum, theirs.minimum);
        QFile::remove(op->outFilePath());
    }
}

TEST_F(OggVorbisEncode, AnEmptySourceGivesAValidStream)
{
    const QString source = makeSource("empty.wav", 44100, 16, 2, 0);
    // The record supplies tags so that tagging is exercised even where no audio follows the
    // headers.
    auto op = encode<OggVorbisEncodeOperation>(source, vorbisSettings(), taggedRecord());
    ASSERT_TRUE(op->success());
    const QString output = op->outFilePath();
    EXPECT_EQ(ogginfoProblems(output), QStringList());
    const std::vector<OggPage> pages = oggPages(TestSupport::readFile(output));
    ASSERT_GE(pages.size(), 2u);
    EXPECT_TRUE(headersEndTheirPage(pages));
    // Headers, then one end-of-stream page with no packet.
    const OggPage &last = pages.back();
    // Exactly 4, not just the bit: the page neither continues a packet nor begins the stream.
    EXPECT_EQ(last.headerType, 4);
    EXPECT_EQ(last.granule, 0);
    EXPECT_TRUE(last.lacing.isEmpty());
    // Pages are numbered from 0, so the last number is one less than the page count.
    EXPECT_EQ(last.sequence, uint32_t(pages.size() - 1));
    EXPECT_EQ(last.serial, pages.front().serial);
    EXPECT_EQ(vorbisDecodedFrames(output, 2), 0);
    const QJsonArray fields = dumpTags("ogg", output).value("fields").toArray();
    EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [](const QJsonValue &field) {
        return field.toObject().value("key").toString() == "TITLE";
    })) << "the comment header was tagged";
}

TEST_F(OggVorbisEncode, TagsAndCoverAreWrittenIntoTheComment)
{
    const QString source = makeSource("tagged.wav", 44100, 16, 2, 0.5);
    auto op = encode<OggVorbisEncodeOperation>(source, vorbisSettings(), taggedRecord());
    ASSERT_TRUE(op->success());
    const QString output = op->outFilePath();
    EXPECT_EQ(ogginfoProblems(output), QStringList());
    EXPECT_EQ(vorbisDecodedFrames(output, 2), 22050);

    // Values are kept as lists so that a field written twice fails the comparison instead of
    // overwriting itself. Names are upper-cased because Vorbis comments ignore their case.
    QMap<QString, QStringList> fields;
    QJsonObject picture;
    for (const QJsonValue &value : dumpTags("ogg", output).value("fields").toArray()) {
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
    EXPECT_EQ(fields["TRACKTOTAL"], QStringList{"12"});
    EXPECT_EQ(fields["GENRE"], QStringList{"Rock"});
    EXPECT_EQ(fields["DESCRIPTION"], QStringList{"A comment"});
    // Asserted, not expected, because the next check indexes the first value. Only the start of
    // the text is compared, as the library's version follows it.
    ASSERT_EQ(fields["ENCODEDBY"].size(), 1);
    EXPECT_TRUE(fields["ENCODEDBY"][0].startsWith("Vorbis Xiph.Org libVorbis "))
        << fields["ENCODEDBY"][0].toStdString();
    EXPECT_EQ(fields["METADATA_BLOCK_PICTURE"].size(), 1);
    // Picture type 3 is the front cover.
    EXPECT_EQ(picture.value("type").toInt(), 3);
    EXPECT_EQ(picture.value("mime").toString(), "image/png");
    EXPECT_EQ(QByteArray::fromBase64(picture.value("data").toString().toLatin1()), pngBytes());
}

TEST_F(OggVorbisEncode, CancellingLeavesNoOutputAndNoTemporaryFile)
{
    // A minute of audio gives the cancellation time to arrive while the encode is still running.
    const QString source = makeSource("long.wav", 44100, 16, 2, 60);
    auto op = encodeAndCancel<OggVorbisEncodeOperation>(source, vorbisSettings());
    // Cancelling is not reported as a failure, so the empty output folder is what shows that
    // nothing was kept.
    EXPECT_TRUE(op->success());
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(OggVorbisEncode, FailuresLogTheirMessagesAndLeaveNothing)
{
    const QString good = makeSource("good.wav", 44100, 16, 2, 0.3);
    const QString hires = makeSource("hires.wav", 96000, 16, 2, 0.3);
    TestSupport::writeFile(folder + "/text.flac", "this is not audio");
    TestSupport::writeFile(folder + "/text.ogg", "this is not audio");
    // Sources that cannot be decoded fail before encoding starts, the other two during it, and the
    // wording differs accordingly. The prefix flag is for the row whose message ends in the
    // decoder's own error text.
    const struct {
        QString source;
        int method;
        int64_t bitrate;
        QString message; // the last message logged; %1 is the source path
        bool prefixOnly;
    } cases[] = {
        {folder + "/text.flac", 2, 0, "Ogg Vorbis Encode Operation Aborting.  Could Not Initialize Decoder For: %1",
         false},
        {folder + "/text.ogg", 2, 0,
         "Ogg Vorbis Encode Operation Aborting.  Could Not Initialize Decoder For: %1 Error: ", true},
        {good, 3, 128000,
         "Ogg Vorbis Encode Operation Failed To Encode File: %1.  Error: Bitrate Mode Not Supported By Ogg Vorbis",
         false},
        // libvorbis manages bitrates up to 50 kHz only; the target above
        // that is passed on unlimited and refused.
        {hires, 0, 128000,
         "Ogg Vorbis Encode Operation Failed To Encode File: %1.  Error: vorbis_encode_init failed with "
         "error: -130.",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        // Taken before the encode, to prove afterwards that a failure leaves the source's bytes
        // unchanged.
        const QByteArray before = TestSupport::readFile(c.source);
        // Marks the end of the log, so that messages of earlier cases cannot satisfy this one.
        const qsizetype first = logSize();
        auto op = encode<OggVorbisEncodeOperation>(c.source, vorbisSettings(c.method, c.bitrate));
        EXPECT_FALSE(op->success());
        const QStringList messages = logSince(first);
        // Stops here when nothing was logged, since last() needs a non-empty list.
        ASSERT_FALSE(messages.isEmpty());
        const QString expected = c.message.contains("%1") ? c.message.arg(c.source) : c.message;
        if (c.prefixOnly)
            EXPECT_TRUE(messages.last().startsWith(expected)) << messages.last().toStdString();
        else
            EXPECT_EQ(messages.last(), expected);
        EXPECT_TRUE(QDir(out).isEmpty());
        EXPECT_EQ(TestSupport::readFile(c.source), before);
    }
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(OggVorbisEncode, TheSerialNumberDependsOnTheSecondAlone)
{
    const QString source = makeSource("tone.wav", 44100, 16, 2, 0.2);
    // The encode may cross into another second, so the clock is read on both sides of it. Readings
    // of 100 and 101 give two candidate serials, and either is accepted.
    const long long before = QDateTime::currentSecsSinceEpoch();
    auto op = encode<OggVorbisEncodeOperation>(source, vorbisSettings());
    const long long after = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(op->success());
    std::set<uint32_t> candidates;
    for (long long second = before; second <= after; ++second) {
        // Repeats the derivation being tested: the serial is the first rand() after seeding with
        // the second. It works because both sides use the same C library generator.
        std::srand(unsigned(second));
        candidates.insert(uint32_t(std::rand()));
    }
    const std::vector<OggPage> pages = oggPages(TestSupport::readFile(op->outFilePath()));
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(candidates.count(pages.front().serial));
}

TEST_F(OggVorbisEncode, ZeroBytesPerFrameIsRefusedBeforeAnyOutputExists)
{
    ZeroBytesPerFrameDecoder decoder;
    TestableOggVorbisEncodeOperation op("zero.wav", "zero.wav");
    op.setSettings(vorbisSettings());
    try {
        op.encode(decoder);
        // Records a failure without leaving the test, so the checks after the try block still run.
        ADD_FAILURE() << "no exception";
    } catch (const ZNException &e) {
        EXPECT_EQ(e.reason(), "Invalid Audio Input (0 Bytes Per Frame)");
    }
    // An empty path shows that the refusal came before a temporary file was named.
    EXPECT_TRUE(op.tempFilePath().isEmpty());
    EXPECT_EQ(op.totalFrames(), 100) << "no frame count was derived";
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(OggVorbisEncode, AWriteThatFailsFailsTheEncodeAndLeavesNothing)
{
    // Ten seconds of 16-bit stereo take about 1.76 MB, far over the limit set below, so the source
    // has to be written first.
    const QString source = makeSource("full.wav", 44100, 16, 2, 10);
    const qsizetype first = logSize();
    // Declared outside the block so that the operation outlives the limit, which covers the encode
    // alone.
    std::shared_ptr<OggVorbisEncodeOperation> op;
    {
        // The source is written already; the output may not pass 16 KiB.
        FileSizeLimit limit(16 * 1024);
        op = encode<OggVorbisEncodeOperation>(source, vorbisSettings());
    }
    EXPECT_FALSE(op->success());
    const QString messages = logSince(first).join("\n");
    // The whole log is searched, as the write error need not be in the last message.
    EXPECT_TRUE(messages.contains("Unable to write to the output file: File too large")) << messages.toStdString();
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(OggVorbisEncode, SurroundChannelsGoIntoVorbisOrder)
{
    // Each channel of a 5.1 WAVE (L R C LFE Ls Rs) its own tone; ffmpeg decodes
    // Vorbis back into WAVE order, so every channel must keep its tone.
    const QString source = folder + "/six.wav";
    QStringList args = {"-n", "-r", "44100", "-b", "16", "-c", "6", source, "synth", "1"};
    // The channels get 300, 500, 700, 900, 1100 and 1300 Hz. Vorbis stores 5.1 as L C R Ls Rs LFE,
    // so the encoder has to write them as 300, 700, 500, 1100, 1300, 900.
    for (int c = 0; c < 6; ++c)
        args << "sine" << QString::number(300 + 200 * c);
    args << "vol"
         << "0.5";
    TestSupport::runOrFail("sox", args);
    auto op = encode<OggVorbisEncodeOperation>(source, vorbisSettings(2, 0, 6));
    ASSERT_TRUE(op->success());
    const QString decoded = folder + "/six-decoded.wav";
    TestSupport::runOrFail("ffmpeg", {"-v", "error", "-y", "-i", op->outFilePath(), decoded});
    // Picks out one channel, counted from 1, and reads sox's frequency estimate. The stat effect
    // reports on standard error, and the label is 18 characters long.
    auto frequency = [](const QString &file, int channel) {
        auto stat = TestSupport::run("sox", {file, "-n", "remix", QString::number(channel), "stat"});
        for (const QByteArray &line : stat.standardError.split('\n'))
            if (line.startsWith("Rough   frequency:"))
                return line.mid(18).trimmed().toInt();
        return -1;
    };
    // Neighbouring tones are 200 Hz apart, so a tolerance of 40 absorbs coding error but still
    // catches two swapped channels.
    for (int channel = 1; channel <= 6; ++channel)
        EXPECT_NEAR(frequency(decoded, channel), frequency(source, channel), 40) << "channel " << channel;
}
