// SPDX-License-Identifier: GPL-3.0-or-later
#include "EncodeTesting.h"
#include "TestSupport.h"

#include "codecs/flac/FLACEncodeOperation.h"
#include "codecs/flac/OggFLACEncodeOperation.h"
#include "conversion/EncoderSettings.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace EncodeTesting;
using TestSupport::run;
using TestSupport::runOrFail;

namespace {

// Runs the native and Ogg FLAC encode operations from source file to finished output and judges
// the result with outside tools: sox makes the sources, flac tests and decodes the output,
// metaflac lists its blocks. The fixture supplies a source folder, an output folder and a
// delegate, and its encode method configures an operation, runs it to its end and hands it back.
// Reaching the end does not mean success, so the tests check that themselves. Failed or cancelled
// runs must also leave no output and no temporary files.
std::shared_ptr<EncoderSettings> flacSettings(int type = 2, uint32_t level = 5)
{
    auto s = std::make_shared<EncoderSettings>();
    s->setEncoderType(CodecId(type));
    s->setExtension(type == 2 ? "flac" : "oga");
    s->setFlacCompressionLevel(level);
    s->setEnabled(true);
    return s;
}

// Sources and decoded files lie in the folder itself and encoder output in a subfolder, so a test
// can prove that nothing was written by finding the subfolder empty.
class FLACEncode : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestSupport::makeTemporaryFolder("flac-encode");
        out = folder + "/out";
        QDir().mkpath(out);
        resetEncodeDefaults(out);
    }

    // A sox-made WAVE: each channel its own tone.
    QString makeSource(const QString &name, int rate, int bits, int channels, double seconds)
    {
        QString path = folder + "/" + name;
        // The null input -n makes sox generate the sound itself; the options between it and the
        // path describe the output file.
        QStringList args = {
            "-n", "-r",    QString::number(rate),   "-b", QString::number(bits), "-c", QString::number(channels),
            path, "synth", QString::number(seconds)};
        // Channels get 300, 500, 700 Hz and so on, which lets a test recognise a channel by its
        // tone after reordering.
        for (int c = 0; c < channels; ++c)
            args << "sine" << QString::number(300 + 200 * c);
        args << "vol"
             << "0.5";
        runOrFail("sox", args);
        return path;
    }

    // The settings choose the operation class. The source must exist, and the settings, delegate
    // and metadata are put in place before the run starts.
    std::shared_ptr<EncodeOperation> encode(const QString &source, std::shared_ptr<EncoderSettings> settings,
                                            std::shared_ptr<AudioMetadata> metadata = nullptr)
    {
        std::shared_ptr<EncodeOperation> op;
        if (settings->encoderType() == CodecId::FLAC)
            op = std::make_shared<FLACEncodeOperation>(source, source);
        else
            op = std::make_shared<OggFLACEncodeOperation>(source, source);
        op->setSettings(settings);
        op->setDelegate(&delegate);
        // Without a record from the caller the operation still gets an empty one, never null.
        op->setMetadata(metadata ? metadata : std::make_shared<AudioMetadata>());
        // Checks just that the operation came to an end. Sources that must be refused pass through
        // here too, so success is left to the caller.
        EXPECT_TRUE(runToEnd(*op));
        return op;
    }

    QString folder;
    QString out;
    // Operations hold a plain pointer to this. As a fixture member it outlives the operations,
    // which are local to the test bodies.
    TestDelegate delegate;
};

QByteArray md5(const QString &path)
{
    return QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Md5);
}

} // namespace

TEST_F(FLACEncode, LosslessSourcesRoundTripBitExactlyInBothContainers)
{
    const struct {
        const char *name;
        int rate, bits, channels;
        const char *convert; // sox target extension, or "" to use the WAVE
    } cases[] = {
        {"s16.wav", 44100, 16, 2, ""}, {"s24.wav", 48000, 24, 2, ""},      {"s8.wav", 22050, 8, 1, ""},
        {"six.wav", 44100, 16, 6, ""}, {"s16.aiff", 44100, 16, 2, "aiff"}, {"s24.flac", 96000, 24, 2, "flac"},
    };
    for (const auto &c : cases) {
        for (int type : {2, 3}) {
            SCOPED_TRACE(std::string(c.name) + (type == 2 ? " flac" : " ogg flac"));
            QString wav = makeSource(QString("src-%1.wav").arg(c.name), c.rate, c.bits, c.channels, 1.5);
            QString source = wav;
            // The AIFF and FLAC sources are made from the WAVE without loss, so the WAVE stays the
            // reference for the samples.
            if (*c.convert) {
                source = folder + "/" + c.name;
                runOrFail("sox", {wav, source});
            }
            // Taken before encoding and compared afterwards, to show that the operation merely
            // reads its source.
            QByteArray before = md5(source);
            auto op = encode(source, flacSettings(type));
            ASSERT_TRUE(op->success());
            QString output = op->outFilePath();
            EXPECT_TRUE(output.startsWith(out));
            EXPECT_EQ(QFileInfo(output).suffix(), type == 2 ? "flac" : "oga");
            // Testing decodes the whole file and checks it against its own MD5; the comparison
            // with the source follows separately.
            runOrFail("flac", {"-t", "-s", output});
            QString decoded = folder + "/decoded.wav";
            // Removed first, so that samples left from an earlier turn cannot be taken for this
            // one's.
            QFile::remove(decoded);
            runOrFail("flac", {"-d", "-s", "-f", "-o", decoded, output});
            // Only the PCM is compared, because the headers of two WAVE files may differ while the
            // audio is the same.
            EXPECT_EQ(rawPCM(decoded, c.bits), rawPCM(wav, c.bits));
            EXPECT_EQ(md5(source), before) << "the source was modified";
            QFile::remove(output);
        }
    }
    // Checked once after all twelve encodes, so a temporary file left by one of them shows up
    // here.
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(FLACEncode, LossySourcesEncodeToValidFilesOfTheDecodedLength)
{
    QString wav = makeSource("lossy-src.wav", 44100, 16, 2, 1.5);
    const struct {
        const char *name;
        QString program;
        QStringList arguments;
    } cases[] = {
        {"s.mp3", "lame", {"--quiet", "-V2", wav, folder + "/s.mp3"}},
        {"s.ogg", "oggenc", {"-Q", "-q", "4", "-o", folder + "/s.ogg", wav}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        runOrFail(c.program, c.arguments);
        const QString source = folder + "/" + c.name;
        // What FFmpeg's decoder makes of the source is the reference length.
        auto reference = runOrFail("ffmpeg", {"-v", "error", "-i", source, "-f", "s16le", "-"});
        for (int type : {2, 3}) {
            auto op = encode(source, flacSettings(type));
            ASSERT_TRUE(op->success());
            runOrFail("flac", {"-t", "-s", op->outFilePath()});
            QString decoded = folder + "/decoded.raw";
            runOrFail("flac", {"-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o",
                               decoded, op->outFilePath()});
            // Both sides are headerless 16-bit stereo, 4 bytes per frame, so equal sizes mean
            // equal frame counts. Sample values are not compared.
            EXPECT_EQ(QFileInfo(decoded).size(), reference.standardOutput.size());
            QFile::remove(op->outFilePath());
        }
    }
}

TEST_F(FLACEncode, StreamInfoSeekPointsAndPaddingForThreeMinutes)
{
    QString source = makeSource("long.wav", 44100, 16, 2, 180);
    // Without tags, which would take their room from the padding.
    UserDefaults::standardUserDefaults().setArgumentValue("writeMetadata", false);
    auto op = encode(source, flacSettings());
    ASSERT_TRUE(op->success());
    auto info = runOrFail("metaflac", {"--show-total-samples", op->outFilePath()});
    // 180 s × 44100 Hz = 7938000 samples per channel.
    EXPECT_EQ(info.standardOutput.trimmed(), "7938000");
    auto list = runOrFail("metaflac", {"--list", op->outFilePath()});
    const QString text = QString::fromUtf8(list.standardOutput);
    // One point every ten seconds from 0 to 180 makes 19, both ends included.
    EXPECT_TRUE(text.contains("seek points: 19")) << text.toStdString();
    EXPECT_TRUE(text.contains("type: 1 (PADDING)"));
    EXPECT_TRUE(text.contains("length: 8192"));
    // Point 18 lies at 18 × 441000 = 7938000, the end of the stream and one past its last sample,
    // which is numbered from 0.
    EXPECT_TRUE(text.contains("point 18: sample_number=7938000")) << text.toStdString();
}

// A long stream at a low rate (400000 frames at 1 Hz would need 40001
// points ten seconds apart) gets at most 32768 seek points, spread wider:
// the table never grows with a length a source declares.
TEST_F(FLACEncode, SeekPointsStayBoundedForLongStreamsAtLowRates)
{
    // The WAVE is built by hand to get a rate of 1 Hz. 400000 frames then last 400000 seconds but
    // take just 800000 bytes.
    constexpr uint32_t kFrames = 400000;
    QByteArray wave = "RIFF" + QByteArray(4, '\0') + "WAVEfmt " + QByteArray(4, '\0');
    // Appends the lowest byte first, as RIFF wants it: put(16, 4) adds 16, 0, 0, 0.
    auto put = [&wave](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wave += char(value >> (8 * i));
    };
    // Drops the four zero bytes behind the "fmt " tag, so that the chunk size written next takes
    // their place.
    wave.truncate(16);
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(1, 4);  // 1 Hz
    put(2, 4);  // bytes per second
    put(2, 2);  // block align
    put(16, 2); // bits
    wave += "data";
    put(kFrames * 2, 4);
    // Gives samples from −1000 to 999. The subtraction wraps in unsigned arithmetic, and the cast
    // to int16_t turns the result back into the negative value.
    for (uint32_t i = 0; i < kFrames; ++i)
        put(uint32_t(int16_t((i * 37) % 2000 - 1000)), 2);
    wave.replace(4, 4, QByteArray(4, '\0'));
    // The RIFF size leaves out the first eight bytes and is known once the samples are in: 44 +
    // 800000 − 8 = 800036.
    for (int i = 0; i < 4; ++i)
        wave[4 + i] = char((wave.size() - 8) >> (8 * i));
    const QString source = folder + "/slow.wav";
    TestSupport::writeFile(source, wave);

    UserDefaults::standardUserDefaults().setArgumentValue("writeMetadata", false);
    auto op = encode(source, flacSettings());
    ASSERT_TRUE(op->success());
    const QString text = QString::fromUtf8(runOrFail("metaflac", {"--list", op->outFilePath()}).standardOutput);
    // ceil(400000 / 32768) = 13 frames apart: points 0, 13, ... 399997.
    EXPECT_TRUE(text.contains("seek points: 30770")) << text.left(2000).toStdString();
    // The spacing of the seek points must not affect the audio, so the full length is still
    // expected.
    EXPECT_EQ(runOrFail("metaflac", {"--show-total-samples", op->outFilePath()}).standardOutput.trimmed(), "400000");
}

TEST_F(FLACEncode, OggFLACHasNoSeekTableAndUsesTheTimeAsSerial)
{
    QString source = makeSource("tone.wav", 44100, 16, 2, 1);
    // The clock is read before and after encoding, and the serial has to fall between the two
    // readings.
    const long long before = QDateTime::currentSecsSinceEpoch();
    auto op = encode(source, flacSettings(3));
    ASSERT_TRUE(op->success());
    QByteArray bytes = TestSupport::readFile(op->outFilePath());
    // An Ogg page header has 27 fixed bytes and here at least one segment entry, so the bytes read
    // below exist.
    ASSERT_GE(bytes.size(), 28);
    EXPECT_EQ(bytes.left(4), "OggS");
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    // The serial is the little-endian number in bytes 14 to 17. The top byte is widened before the
    // shift, so a set top bit does not make the result negative.
    long long serial = b[14] | b[15] << 8 | b[16] << 16 | (long long)(b[17]) << 24;
    // The serial field has 32 bits, so the clock is cut to the same width.
    EXPECT_GE(serial, before & 0xFFFFFFFF);
    EXPECT_LE(serial, (QDateTime::currentSecsSinceEpoch()) & 0xFFFFFFFF);
    auto list = runOrFail("metaflac", {"--list", op->outFilePath()});
    EXPECT_FALSE(QString::fromUtf8(list.standardOutput).contains("SEEKTABLE"));
}

TEST_F(FLACEncode, UncompressedLevelStoresVerbatimFrames)
{
    // The source consists of sine tones, whatever its file name says, so level 5 has much to gain
    // over storing the samples verbatim.
    QString source = makeSource("noise.wav", 44100, 16, 2, 2);
    auto level5 = encode(source, flacSettings(2, 5));
    auto level9 = encode(source, flacSettings(2, 9));
    ASSERT_TRUE(level5->success());
    ASSERT_TRUE(level9->success());
    // Two seconds of 16-bit stereo are 352800 bytes. At least 95 percent, 335160, must remain,
    // which rules out that the samples were predicted and compressed.
    EXPECT_GT(QFileInfo(level9->outFilePath()).size(), 44100 * 4 * 2 * 95 / 100);
    EXPECT_LT(QFileInfo(level5->outFilePath()).size(), QFileInfo(level9->outFilePath()).size());
    QString decoded = folder + "/decoded.wav";
    runOrFail("flac", {"-d", "-s", "-f", "-o", decoded, level9->outFilePath()});
    EXPECT_EQ(rawPCM(decoded, 16), rawPCM(source, 16));
}

TEST_F(FLACEncode, VerifyingGivesTheSameBytes)
{
    QString source = makeSource("tone.wav", 44100, 16, 2, 1);
    auto plain = encode(source, flacSettings());
    auto verifying = flacSettings();
    verifying->setFlacVerifyEncoding(true);
    auto verified = encode(source, verifying);
    ASSERT_TRUE(plain->success() && verified->success());
    // Whole files are compared, metadata included, so verification must leave no trace in the
    // output.
    EXPECT_EQ(TestSupport::readFile(plain->outFilePath()), TestSupport::readFile(verified->outFilePath()));
}

TEST_F(FLACEncode, ConvertsRateWidthAndChannelOrder)
{
    QString hires = makeSource("hires.wav", 96000, 24, 2, 1);
    auto settings = flacSettings();
    settings->setBitDepth(16);
    settings->setSampleRate(44100);
    auto op = encode(hires, settings);
    ASSERT_TRUE(op->success());
    auto rate = runOrFail("metaflac", {"--show-sample-rate", "--show-bps", "--show-total-samples", op->outFilePath()});
    // metaflac prints one value per line in the order of the options; mid drops the empty piece
    // behind the last line break. One second stays one second: 96000 samples become 44100.
    EXPECT_EQ(QString::fromUtf8(rate.standardOutput).split('\n').mid(0, 3), (QStringList{"44100", "16", "44100"}));

    // Vorbis delivers 5.1 as L C R Ls Rs LFE; FLAC wants L R C LFE Ls Rs.
    QString six = makeSource("six.wav", 44100, 16, 6, 1);
    QString vorbis = folder + "/six.ogg";
    // The Vorbis step loses detail, so the channels are compared by pitch below and not by
    // samples.
    runOrFail("oggenc", {"-Q", "-q", "6", "-o", vorbis, six});
    auto reordered = encode(vorbis, flacSettings());
    ASSERT_TRUE(reordered->success());
    QString decoded = folder + "/six-decoded.wav";
    runOrFail("flac", {"-d", "-s", "-f", "-o", decoded, reordered->outFilePath()});
    // The FLAC order is the WAVE order of the source.
    const QString &reference = six;
    // remix counts channels from 1 and reduces the file to that one, and sox prints its statistics
    // to standard error.
    for (int channel = 1; channel <= 6; ++channel) {
        auto ours = run("sox", {decoded, "-n", "remix", QString::number(channel), "stat"});
        auto theirs = run("sox", {reference, "-n", "remix", QString::number(channel), "stat"});
        // The label is 18 characters long, its three spaces included, so mid(18) leaves the
        // number. −1 means that sox printed no such line.
        auto frequency = [](const QByteArray &stat) {
            for (const QByteArray &line : stat.split('\n'))
                if (line.startsWith("Rough   frequency:"))
                    return line.mid(18).trimmed().toInt();
            return -1;
        };
        // Neighbouring source tones are 200 Hz apart, so a tolerance of 30 allows for the lossy
        // step but not for a swapped channel.
        EXPECT_NEAR(frequency(ours.standardError), frequency(theirs.standardError), 30) << "channel " << channel;
    }
}

TEST_F(FLACEncode, RefusesWideSourcesBeforeAnyOutputExists)
{
    QString wide = makeSource("wide.wav", 44100, 32, 2, 0.5);
    // Remembered so that entries logged before this encode cannot satisfy the check.
    qsizetype logged = ErrorLog::shared().errorLog().size();
    auto op = encode(wide, flacSettings());
    EXPECT_FALSE(op->success());
    auto entries = ErrorLog::shared().errorLog().mid(logged);
    ASSERT_FALSE(entries.isEmpty());
    // The text is matched letter for letter as the operation spells it.
    EXPECT_TRUE(entries.last().log.contains("FLAC Encode Operation Failed To Encode File: " + wide +
                                            ".  Error: FLAC does not suport 32 bit input files."))
        << entries.last().log.toStdString();
    // The refusal must come before the output file is created, so the folder has to be empty and
    // not merely free of a finished file.
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(FLACEncode, DamagedSourceLeavesNothingBehind)
{
    QString source = makeSource("good.wav", 44100, 16, 2, 2);
    QString flac = folder + "/broken.flac";
    runOrFail("flac", {"-s", "-f", "-o", flac, source});
    QByteArray bytes = TestSupport::readFile(flac);
    // The first third still has a complete header, so the source can be opened and gives out in
    // the middle of the audio.
    TestSupport::writeFile(flac, bytes.left(bytes.size() / 3));
    // Whether this run counts as a success is left open; the test asks only that no temporary file
    // remains.
    auto op = encode(flac, flacSettings(3));
    (void)op;
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());

    // Plain text fails at the other end, before a decoder exists, and must not lead to an output
    // file either.
    TestSupport::writeFile(folder + "/text.flac", "this is not audio");
    auto bad = encode(folder + "/text.flac", flacSettings());
    EXPECT_FALSE(bad->success());
    auto entries = ErrorLog::shared().errorLog();
    EXPECT_TRUE(entries.last().log.startsWith("FLAC Encode Operation Aborting.  Could Not Initialize Decoder For: "));
    EXPECT_FALSE(QFile::exists(out + "/text.flac"));
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(FLACEncode, CancellingLeavesNoOutputAndNoTemporaryFile)
{
    QString source = makeSource("long.wav", 44100, 16, 2, 120);
    // Built by hand because the encode helper returns after the end, when there is nothing left to
    // cancel.
    auto op = std::make_shared<FLACEncodeOperation>(source, source);
    op->setSettings(flacSettings(2, 8));
    op->setDelegate(&delegate);
    op->setMetadata(std::make_shared<AudioMetadata>());
    op->start();
    // Waits until frames are being encoded, so the cancel hits a run that has begun. The second
    // condition ends the wait if the operation finishes or fails first.
    TestSupport::spinUntil([&] { return op->currentFrame() > 0 || op->isFinished(); });
    op->cancel();
    TestSupport::spinUntil([&] { return op->isFinished(); });
    // A cancelled run is not an error: success stays true, and just the missing output shows that
    // it was stopped.
    EXPECT_TRUE(op->success());
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(FLACEncode, TagsAndCoverAreCarriedOver)
{
    QString source = makeSource("tagged.wav", 44100, 16, 2, 1);
    auto record = std::make_shared<AudioMetadata>();
    // Characters outside ASCII show whether the text reaches the tag as intact UTF-8.
    record->setTrackTitle(QString::fromUtf8("Tïtle ☃"));
    record->setTrackArtist("Artist");
    record->setAlbumTitle("Album");
    record->setTrackNumber(3);
    record->setTotalTracks(12);
    record->setTrackYear(1999);
    auto art = std::make_shared<AlbumArtwork>();
    QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    art->setData(png);
    record->setAlbumArtwork(art);

    for (int type : {2, 3}) {
        auto op = encode(source, flacSettings(type), record);
        ASSERT_TRUE(op->success());
        auto dump = runOrFail("/usr/bin/python3",
                              {QString(ZELVANTO_SOURCE_DIR) + "/tests/tools/dump_tags.py", op->outFilePath()});
        QJsonObject tags = QJsonDocument::fromJson(dump.standardOutput).object();
        QJsonObject comments = tags.value("tags").toObject();
        // Values arrive as arrays because a Vorbis comment field may occur more than once; the
        // first entry is the one checked.
        EXPECT_EQ(comments.value("TITLE").toArray().at(0).toString(), QString::fromUtf8("Tïtle ☃"));
        EXPECT_EQ(comments.value("ARTIST").toArray().at(0).toString(), "Artist");
        EXPECT_EQ(comments.value("TRACKNUMBER").toArray().at(0).toString(), "3");
        // The record does not set this field, so the encoder has to add it. Just the beginning is
        // compared.
        EXPECT_TRUE(comments.value("ENCODEDBY").toArray().at(0).toString().startsWith("FLAC "))
            << dump.standardOutput.toStdString();
        EXPECT_EQ(tags.value("pictures").toArray().size(), 1) << dump.standardOutput.toStdString();
        // Picture type 3 is the front cover in FLAC's numbering.
        EXPECT_EQ(tags.value("pictures").toArray().at(0).toObject().value("type").toInt(), 3);
        QFile::remove(op->outFilePath());
    }
}
