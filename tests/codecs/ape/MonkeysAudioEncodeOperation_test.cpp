// SPDX-License-Identifier: GPL-3.0-or-later
// Monkey's Audio output through the encode operation and zelvanto-cli, judged
// by FFmpeg's decoder with its frame CRC check, ffprobe, sox, mutagen and the
// Java Monkey's Audio tool.
#include "DecoderTesting.h"
#include "LossyEncodeTesting.h"

#include "codecs/ape/MonkeysAudioCompressor.h"
#include "codecs/ape/MonkeysAudioEncodeOperation.h"
#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "platform/ZNException.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace LossyEncodeTesting;
using TestSupport::run;
using TestSupport::runOrFail;

namespace {

// A bit depth of 0 keeps the source's own width, so a 24-bit source gives a 24-bit file and a
// 32-bit source is refused. The level goes through unchecked: the tests pass 2500 to see the
// compressor turn it down.
std::shared_ptr<EncoderSettings> apeSettings(int32_t level = 2000, uint32_t bitDepth = 0)
{
    auto s = std::make_shared<EncoderSettings>();
    s->setEncoderType(CodecId::MonkeysAudio);
    s->setExtension("ape");
    s->setEnabled(true);
    s->setMacCompressionLevel(level);
    s->setBitDepth(bitDepth);
    return s;
}

// Exposes the encode step, to see the exception it raises.
class TestableMonkeysAudioEncodeOperation : public MonkeysAudioEncodeOperation {
public:
    using MonkeysAudioEncodeOperation::encode;
    using MonkeysAudioEncodeOperation::MonkeysAudioEncodeOperation;
};

// What FFmpeg decodes a file to with its CRC check, as raw signed PCM of
// `bits`; empty with a failure when it reports anything.
QByteArray checkedDecode(const QString &path, int bits)
{
    // With crccheck and explode a frame whose CRC does not match is an error, and -xerror makes
    // FFmpeg stop and exit with a failure instead of skipping the frame. Because -v error silences
    // ordinary messages, any text on standard error counts as a failure as well, even when the
    // exit code is zero.
    const auto result = run("ffmpeg", {"-v", "error", "-nostdin", "-xerror", "-err_detect", "crccheck+explode", "-i",
                                       path, "-f", DecoderTesting::rawFormatForBits(uint32_t(bits)), "-"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
    return result.exitCode == 0 ? result.standardOutput : QByteArray();
}

// The defaulted comparison lets one EXPECT_EQ check all four values at once. A frame is one sample
// for every channel, so the count does not change with the number of channels.
struct StreamFacts {
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
    int64_t frames = 0;
    bool operator==(const StreamFacts &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// StreamFacts. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const StreamFacts &f, std::ostream *os)
{
    *os << f.sampleRate << " Hz, " << f.channels << " channels, " << f.bits << " bits, " << f.frames << " frames";
}

// ffprobe's reading of a Monkey's Audio stream.
StreamFacts probeStream(const QString &path)
{
    const auto probe = runOrFail("ffprobe", {"-v", "error", "-show_entries",
                                             "stream=codec_name,sample_rate,channels,bits_per_raw_sample,duration_ts",
                                             "-of", "json", path});
    const QJsonObject stream = firstStream(QJsonDocument::fromJson(probe.standardOutput).object());
    EXPECT_EQ(stream.value("codec_name").toString(), "ape");
    // ffprobe's JSON gives sample_rate and bits_per_raw_sample as strings but channels as a
    // number, hence the different conversions; reading a string with toInt() directly would give
    // 0. duration_ts is taken as the frame count, which relies on the stream's time base being one
    // sample: 0.75 seconds at 44100 Hz reads as 33075.
    return {stream.value("sample_rate").toString().toInt(), stream.value("channels").toInt(),
            stream.value("bits_per_raw_sample").toString().toInt(),
            stream.value("duration_ts").toVariant().toLongLong()};
}

// The compression level in the header, which follows the descriptor.
int headerLevel(const QString &path)
{
    // The descriptor's own length is a little-endian 32-bit value at offset 8, and the level is
    // the first 16-bit value after the descriptor. With a length of 52, the level is in bytes 52
    // and 53, and D0 07 there reads as 0x07D0, which is 2000.
    const QByteArray bytes = TestSupport::readFile(path);
    // The size check keeps the reads at offsets 8 to 11 inside the buffer. The -1 returned for a
    // bad file matches no level, so the caller's comparison fails and no separate error is needed.
    if (bytes.size() < 64 || !bytes.startsWith("MAC "))
        return -1;
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    // The top byte is widened to unsigned before the shift, as a byte of 128 or more moved up by
    // 24 would reach the sign bit of an int.
    const uint32_t descriptorBytes = b[8] | b[9] << 8 | b[10] << 16 | uint32_t(b[11]) << 24;
    if (descriptorBytes + 2 > uint32_t(bytes.size()))
        return -1;
    return b[descriptorBytes] | b[descriptorBytes + 1] << 8;
}

// The fixture keeps sources in `folder` and lets the encoder write to `out`. Tests that expect no
// result can therefore simply check that `out` is empty.
class MonkeysAudioEncode : public LossyEncode {
protected:
    // Pink noise, independent in every channel, at half scale: it keeps the
    // predictors and filters busy, unlike a tone.
    QString makeNoise(const QString &name, int rate, int bits, int channels, double seconds)
    {
        const QString path = folder + "/" + name;
        // The -n input is sox's null file, so the audio comes from synth alone, and the length in
        // seconds times the rate gives the frame count the tests expect.
        runOrFail("sox",
                  {"-n", "-r", QString::number(rate), "-b", QString::number(bits), "-c", QString::number(channels),
                   path, "synth", QString::number(seconds), "pinknoise", "vol", "0.5"});
        return path;
    }

    // The tests ask for success() and the output path as soon as this returns, so they depend on
    // the operation having finished by then. A test that must act during the encode, like the one
    // that cancels, builds its operation itself.
    std::shared_ptr<MonkeysAudioEncodeOperation> encodeApe(const QString &source,
                                                           std::shared_ptr<EncoderSettings> settings,
                                                           std::shared_ptr<AudioMetadata> record = nullptr)
    {
        return encode<MonkeysAudioEncodeOperation>(source, std::move(settings), std::move(record));
    }
};

} // namespace

TEST_F(MonkeysAudioEncode, EveryLevelAndWidthDecodesBitExactly)
{
    // The level asked for and the level written are separate columns because they are not always
    // equal. A changed compressor rule shows up as a mismatch in writtenLevel, while the samples
    // must still match.
    const struct {
        int level, bits, channels;
        int writtenLevel; // the header's
    } cases[] = {
        {1000, 16, 2, 1000},
        {2000, 16, 2, 2000},
        {3000, 16, 2, 3000},
        {4000, 16, 2, 4000},
        {5000, 16, 2, 5000},
        // The compressor writes 24-bit stereo asked for at 5000 at 4000.
        {5000, 24, 2, 4000},
        // The decoders' signed 8-bit samples are WAVE's unsigned ones in the file.
        {2000, 8, 1, 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.bits << " bits, " << c.channels
                                        << " channels");
        // The name holds both level and width, so the two cases at level 5000 get different
        // sources and different output names.
        const QString source =
            makeNoise(QString("noise-%1-%2.wav").arg(c.level).arg(c.bits), 44100, c.bits, c.channels, 0.75);
        const QByteArray before = TestSupport::readFile(source);
        auto op = encodeApe(source, apeSettings(c.level));
        ASSERT_TRUE(op->success());
        const QString output = op->outFilePath();
        EXPECT_EQ(QFileInfo(output).path(), out);
        EXPECT_EQ(QFileInfo(output).suffix(), "ape");
        EXPECT_EQ(probeStream(output), (StreamFacts{44100, c.channels, c.bits, 33075}));
        EXPECT_EQ(headerLevel(output), c.writtenLevel);
        const QByteArray pcm = rawPCM(source, c.bits);
        // checkedDecode returns an empty array when it fails, and an empty source would then
        // compare equal to it. This assertion keeps the next check from passing on two empty
        // arrays.
        ASSERT_FALSE(pcm.isEmpty());
        // Comparing inside EXPECT_TRUE prints only the short message on a mismatch. EXPECT_EQ
        // would try to print both arrays, and a 16-bit stereo case holds 33075 * 4 = 132300 bytes.
        EXPECT_TRUE(checkedDecode(output, c.bits) == pcm) << "the decoded samples differ from the source's";
        EXPECT_EQ(TestSupport::readFile(source), before) << "the source was modified";
        QFile::remove(output);
    }
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(MonkeysAudioEncode, TheOutputHasAtMostTwoChannels)
{
    // SameChannelsAsSource is used for both 6 channels and 1: the first must come down to 2 and
    // the second must stay at 1, so the limit must not turn mono into stereo. The last two cases
    // set the count explicitly.
    const struct {
        const char *name;
        int channels;
        EncoderSettings::ChannelMode mode;
        int expected;
    } cases[] = {
        {"5.1 mixed down", 6, EncoderSettings::SameChannelsAsSource, 2},
        {"mono kept", 1, EncoderSettings::SameChannelsAsSource, 1},
        {"stereo to mono", 2, EncoderSettings::Mono, 1},
        {"mono to stereo", 1, EncoderSettings::Stereo, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = makeSource(QString("%1.wav").arg(c.name).replace(' ', '-'), 48000, 16, c.channels, 0.5);
        auto settings = apeSettings();
        settings->setChannelMode(c.mode);
        auto op = encodeApe(source, settings);
        ASSERT_TRUE(op->success());
        EXPECT_EQ(probeStream(op->outFilePath()), (StreamFacts{48000, c.expected, 16, 24000}));
        const QByteArray pcm = checkedDecode(op->outFilePath(), 16);
        // Half a second at 48000 Hz is 24000 frames of 2 bytes per channel, so stereo gives 96000
        // bytes and mono 48000. The size alone would also fit silence, which is why the level is
        // measured next.
        EXPECT_EQ(pcm.size(), 24000 * 2 * c.expected);
        // The mix carries the tone.
        EXPECT_GT(soundLevel(op->outFilePath(), folder + "/decoded.wav").rms, 0.1);
        QFile::remove(op->outFilePath());
    }
}

TEST_F(MonkeysAudioEncode, TheWidthIsCheckedOnTheOutput)
{
    const QString source = makeNoise("wide.wav", 44100, 32, 2, 0.5);

    // The source has 32 bits, yet this succeeds because the settings ask for 16. The same source
    // with a depth of 0 is refused further down, so what counts is the width after conversion.
    auto narrowed = encodeApe(source, apeSettings(2000, 16));
    ASSERT_TRUE(narrowed->success());
    EXPECT_EQ(probeStream(narrowed->outFilePath()), (StreamFacts{44100, 2, 16, 22050}));
    // The converter keeps the top 16 bits of each sample.
    const QByteArray wide = rawPCM(source, 32);
    // Samples are little-endian, so the upper half of each 4-byte sample is its last two bytes.
    // The bytes 78 56 34 12 stand for 0x12345678, and the two taken from offset 2, 34 12, read as
    // 0x1234.
    QByteArray top;
    for (qsizetype i = 0; i < wide.size(); i += 4)
        top += wide.mid(i + 2, 2);
    const QByteArray decoded = checkedDecode(narrowed->outFilePath(), 16);
    ASSERT_EQ(decoded.size(), top.size());
    int farApart = 0;
    for (qsizetype i = 0; i < decoded.size(); i += 2) {
        // The bytes go through uint8_t first because char may be signed, and a negative low byte
        // would set all the upper bits in the OR. The final cast restores the sign, so FF FF
        // becomes -1.
        const int16_t a = int16_t(uint16_t(uint8_t(decoded[i]) | uint8_t(decoded[i + 1]) << 8));
        const int16_t b = int16_t(uint16_t(uint8_t(top[i]) | uint8_t(top[i + 1]) << 8));
        // The comparison adds 0 or 1, which counts the samples more than one step apart. A result
        // rounded to 0x1235 where truncation gives 0x1234 is accepted, and 0x1236 is not.
        farApart += std::abs(a - b) > 1;
    }
    EXPECT_EQ(farApart, 0);

    // The log position is taken before the encode, so logSince returns only what this attempt
    // wrote and the exact comparison with a single message can hold.
    const qsizetype first = logSize();
    auto kept = encodeApe(source, apeSettings(2000, 0));
    EXPECT_FALSE(kept->success());
    EXPECT_EQ(logSince(first), QStringList{"Monkey's Audio Encode Operation Failed To Encode File: " + source +
                                           ".  Error: Monkey's Audio Does Not Support 32 Bit Files."});
    // The file from the 16-bit encode was left in `out` on purpose for this check: a count of 2
    // would mean that the refused encode had also left a file.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).filter("wide").size() == 1) << "only the 16-bit file";
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());

    // The refusal is an illegal-input exception, raised before any file exists.
    TestableMonkeysAudioEncodeOperation op(source, source);
    // The operation is never started. Calling encode directly lets the exception reach the test,
    // whereas a started operation ends with success() false and a log message.
    op.setSettings(apeSettings(2000, 0));
    auto decoder = ZNDecoder::decoderWithFilename(source);
    ASSERT_TRUE(decoder);
    try {
        op.encode(*decoder);
        ADD_FAILURE() << "no exception";
    } catch (const ZNException &e) {
        EXPECT_EQ(e.name(), ZNException::IllegalInput);
        EXPECT_EQ(e.reason(), "Monkey's Audio Does Not Support 32 Bit Files.");
    }
    EXPECT_TRUE(op.tempFilePath().isEmpty());
}

TEST_F(MonkeysAudioEncode, CompressorFailuresNameTheCodeAndTheReasonAndLeaveNothing)
{
    const QString tone = makeSource("tone.wav", 44100, 16, 2, 0.5);
    // A length of 0 gives a valid WAVE file without samples, so the compressor starts normally and
    // only finishing it fails.
    const QString empty = makeSource("empty.wav", 44100, 16, 2, 0);
    // 20 seconds of 16-bit stereo is 20 * 44100 * 4 = 3528000 bytes, and noise compresses poorly.
    // A piece of 1 MiB therefore fills while audio is still being added, which the expected
    // AddData message depends on.
    const QString noise = makeNoise("long.wav", 44100, 16, 2, 20);
    const struct {
        const char *name;
        QString source;
        int32_t level;
        rlim_t fileSizeLimit; // 0: none
        QString message;
    } cases[] = {
        {"not a level", tone, 2500, 0,
         "Error: Unable to start the Monkey's Audio compressor. Error 3: 2500 is not a Monkey's Audio compression "
         "level."},
        {"no audio", empty, 2000, 0,
         "Error: Monkey's Audio Finish Failed With Error: 7. A Monkey's Audio file cannot be empty: no audio was "
         "given."},
        // Frames go to the file in pieces of 1 MiB while the audio still comes.
        {"disk full", noise, 1000, 64 * 1024, "Error: Monkey's Audio AddData Failed With Error: 5. Cannot write "},

    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype first = logSize();
        std::shared_ptr<MonkeysAudioEncodeOperation> op;
        {
            // The limit lives only in this inner block and is gone before the checks run. It is
            // optional because a value of 0 in the table means that none should be set at all, not
            // a limit of zero bytes.
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit)
                limit.emplace(c.fileSizeLimit);
            op = encodeApe(c.source, apeSettings(c.level));
        }
        EXPECT_FALSE(op->success());
        const QStringList messages = logSince(first);
        // This has to be an assertion that stops the test, since the checks below read
        // messages[0]. It also shows that one failure is reported once.
        ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
        EXPECT_TRUE(messages[0].startsWith(
            QString("Monkey's Audio Encode Operation Failed To Encode File: %1.  ").arg(c.source)))
            << messages[0].toStdString();
        // The table's text is searched for rather than compared whole, because the disk-full entry
        // stops before the part that names what could not be written.
        EXPECT_TRUE(messages[0].contains(c.message)) << messages[0].toStdString();
        // Only the case with a limit reaches the system's write error. Its text for a file over
        // the size limit has to be the end of the message, after the compressor's own words.
        if (c.fileSizeLimit) {
            EXPECT_TRUE(messages[0].endsWith(": File too large.")) << "the system's reason";
        }
        EXPECT_TRUE(QDir(out).isEmpty());
        EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
    }
}

TEST_F(MonkeysAudioEncode, CancellingLeavesNoOutputAndNoTemporaryFile)
{
    // Two minutes of noise at level 5000 gives the encode enough work to be still running when
    // cancel() is called. A shorter source could finish first and trip the assertion below.
    const QString source = makeNoise("long.wav", 44100, 16, 2, 120);
    auto op = std::make_shared<MonkeysAudioEncodeOperation>(source, source);
    op->setSettings(apeSettings(5000));
    op->setDelegate(&delegate);
    op->setMetadata(taggedRecord());
    op->start();
    // Waiting for the first frames means that the cancel arrives in the middle of the encode and
    // not before it begins. The wait also ends if the operation finishes, so an early failure is
    // reported by the next line instead of by a timeout.
    TestSupport::spinUntil([&] { return op->currentFrame() > 0 || op->isFinished(); });
    ASSERT_FALSE(op->isFinished()) << "the encode ended before it could be cancelled";
    op->cancel();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return op->isFinished(); }));
    // A cancelled operation still reports success, so success() alone does not prove that there is
    // an output file. The frame count below the total is what shows that the encode stopped early.
    EXPECT_TRUE(op->success());
    EXPECT_LT(op->currentFrame(), op->totalFrames());
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(MonkeysAudioEncode, TheAPEv2TagCarriesTheRecordTheEncoderAndTheCover)
{
    const QString source = makeSource("tagged.wav", 44100, 16, 2, 0.5);
    const struct {
        const char *name;
        bool encodedBy;
        bool formatComment;
    } cases[] = {
        {"encoded-by and the record's comment", true, false},
        {"no encoded-by, the comment from the format string", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults are one shared object, so each case sets both switches explicitly,
        // including the one that is off. Otherwise the second case would still see the first one's
        // encoded-by setting.
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setArgumentValue("writeEncodedByMetadataTag", c.encodedBy);
        defaults.setArgumentValue("writeFormatStringToComments", c.formatComment);
        defaults.setArgumentValue("commentsFormatString", "{albumTitle} by {trackArtist}");
        auto op = encodeApe(source, apeSettings(), taggedRecord());
        ASSERT_TRUE(op->success());
        const QString output = op->outFilePath();
        const QJsonObject items = dumpTags("ape", output).value("items").toObject();
        // Qt's JSON classes return empty values for missing keys and indexes, so an absent item
        // gives an empty string here and not an error. Absence is therefore tested with
        // items.contains.
        auto text = [&](const char *key) {
            return items.value(key).toObject().value("text").toArray().at(0).toString();
        };
        EXPECT_EQ(text("TITLE"), QString::fromUtf8("Snow \u2603 Tïtle"));
        EXPECT_EQ(text("ARTIST"), QString::fromUtf8("Ærtist"));
        EXPECT_EQ(text("ALBUM"), "Album");
        EXPECT_EQ(text("TRACK"), "3");
        EXPECT_EQ(text("TRACKTOTAL"), "12");
        EXPECT_EQ(text("YEAR"), "1999");
        EXPECT_EQ(text("GENRE"), "Rock");
        if (c.encodedBy) {
            EXPECT_EQ(text("ENCODEDBY"), "MAC 3.99 via Zelvanto " + QCoreApplication::applicationVersion());
        } else {
            EXPECT_FALSE(items.contains("ENCODEDBY"));
        }
        // With the format string, {albumTitle} and {trackArtist} are filled from the record,
        // giving "Album by Ærtist". This replaces the record's own comment instead of being added
        // to it.
        EXPECT_EQ(text("COMMENT"), c.formatComment ? QString::fromUtf8("Album by Ærtist") : "A comment");
        const QJsonObject cover = items.value("Cover Art (front)").toObject();
        EXPECT_EQ(cover.value("kind").toString(), "binary");
        const QByteArray value = QByteArray::fromBase64(cover.value("value").toString().toLatin1());
        // Checking only the end accepts whatever file name comes first, but still requires the
        // zero byte and every byte of the image after it.
        EXPECT_TRUE(value.endsWith(QByteArray(1, '\0') + pngBytes())) << "file name, a zero byte, the image";
        // The tag leaves the audio readable and whole.
        EXPECT_TRUE(checkedDecode(output, 16) == rawPCM(source, 16));
        // Both cases encode the same source, so the file is removed to let the second start
        // without the first one's output in `out`.
        QFile::remove(output);
    }
}

TEST_F(MonkeysAudioEncode, AMetadataOnlyUpdateRewritesTheTagAndKeepsTheAudio)
{
    // The file comes from the Java tool, so the update meets a file that is not ours.
    const QString wave = folder + "/plain.wav";
    runOrFail("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", "-t", "wavpcm", wave, "synth", "1", "pinknoise",
                      "vol", "0.5"});
    const QString ape = folder + "/song.ape";
    runOrFail("java", {"-jar", "/usr/share/java/jmac.jar", "c2000", wave, ape});
    seedTags("ape", ape);
    const QByteArray audio = checkedDecode(ape, 16);
    // This confirms the starting point: the tagged file decodes to exactly the samples of the WAVE
    // file. A difference found after the update can then only come from the update.
    ASSERT_EQ(audio, rawPCM(wave, 16));

    // The record as the queue holds it: read from the file, then edited.
    auto update = apeSettings();
    update->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    std::shared_ptr<AudioMetadata> edited = MetadataReader::metadataFromFile(ape, MetadataReadOptions{});
    edited->setTrackTitle(QString::fromUtf8("Snow \u2603 Tïtle"));
    edited->setTrackNumber(3);
    auto op = encodeApe(ape, update, edited);
    ASSERT_TRUE(op->success());
    // The update works in place, so the output path is the source itself and nothing appears in
    // `out`.
    EXPECT_EQ(op->outFilePath(), ape);
    EXPECT_TRUE(QDir(out).isEmpty());

    const QJsonObject items = dumpTags("ape", ape).value("items").toObject();
    EXPECT_EQ(items.value("TITLE").toObject().value("text").toArray().at(0).toString(),
              QString::fromUtf8("Snow \u2603 Tïtle"));
    EXPECT_EQ(items.value("TRACK").toObject().value("text").toArray().at(0).toString(), "3");
    // The edit does not touch this item, so finding it shows that the update keeps fields it was
    // not asked to change.
    EXPECT_EQ(items.value("Custom").toObject().value("text").toArray().at(0).toString(), "kept");
    // An APEv2 tag with a header and a footer holds this marker twice. A second tag appended after
    // the old one would raise the count above 2, even though a reader might show only one of them.
    EXPECT_EQ(TestSupport::readFile(ape).count("APETAGEX"), 2) << "one tag, header and footer";
    EXPECT_TRUE(checkedDecode(ape, 16) == audio);
    const auto verified = run("java", {"-jar", "/usr/share/java/jmac.jar", "v", ape});
    EXPECT_EQ(verified.exitCode, 0) << verified.standardError.toStdString();

    // A file that only has the extension is left alone and the update fails.
    const QString impostor = folder + "/impostor.ape";
    TestSupport::writeFile(impostor, "this is not audio");
    const qsizetype first = logSize();
    auto refused = encodeApe(impostor, update, taggedRecord());
    EXPECT_FALSE(refused->success());
    EXPECT_EQ(logSince(first),
              QStringList{"The Tags Of " + impostor + " Can Not Be Updated: taglib cannot read the file"});
    EXPECT_EQ(TestSupport::readFile(impostor), "this is not audio");
}

TEST_F(MonkeysAudioEncode, TheCommandLineConvertsAtTheGivenLevel)
{
    const QString source = makeNoise("hires.wav", 48000, 24, 2, 1);
    // Two -f options in one run make two files from one source. The name template includes
    // {outputEncoding}, which keeps their names apart and lets the loop below tell which settings
    // made which file.
    const auto converted =
        run(TestSupport::cliPath(), {"convert", "-o", out, "-f", "ape:level=extrahigh,bits=16,rate=44100", "-f",
                                     "ape:level=1000", "-n", "{sourceFilename} {outputEncoding}", source});
    ASSERT_EQ(converted.exitCode, 0) << converted.standardError.toStdString();
    EXPECT_TRUE(converted.standardError.contains("2 converted, 0 skipped, 0 failed"))
        << converted.standardError.toStdString();
    const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const bool converting = file.contains("Extra High");
        EXPECT_TRUE(converting || file.contains("Fast"));
        const QString path = out + "/" + file;
        // The source lasts one second, so the expected frame count equals the sample rate in both
        // cases. The second spec gives neither bits nor rate and must keep the source's 24 bits
        // and 48000 Hz.
        const StreamFacts expected = converting ? StreamFacts{44100, 2, 16, 44100} : StreamFacts{48000, 2, 24, 48000};
        EXPECT_EQ(probeStream(path), expected);
        const QByteArray decoded = checkedDecode(path, converting ? 16 : 24);
        // Only the file that kept its format can match the source byte for byte. For the resampled
        // 16-bit file the decode above still checks every frame's CRC.
        if (!converting) {
            EXPECT_TRUE(decoded == rawPCM(source, 24));
        }
    }

    // These specs are turned down while the options are read, with exit code 2 and a message
    // naming the option. Here 32 bits is refused as a value, unlike the 32-bit source above, which
    // gets as far as the encode step.
    const struct {
        const char *spec;
        const char *message;
    } refused[] = {
        {"ape:level=1500", "invalid value '1500' for 'level' (expected 1000, 2000, 3000, 4000, 5000 or fast, normal, "
                           "high, extrahigh, insane)"},
        {"ape:bits=32", "invalid value '32' for 'bits'"},
        {"ape:channels=mono", "unknown option 'channels' for ape (available: level, bits, rate)"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.spec);
        const auto result = run(TestSupport::cliPath(), {"convert", "-o", out, "-f", r.spec, source});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.standardError.contains(r.message)) << result.standardError.toStdString();
    }

    const auto formats = run(TestSupport::cliPath(), {"formats"});
    EXPECT_TRUE(formats.standardOutput.contains("level=1000-5000|fast|normal|high|extrahigh|insane"))
        << formats.standardOutput.toStdString();
}
