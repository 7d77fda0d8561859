// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding through the audio file service: lossless outputs decoded by FFmpeg
// (and sox) to exactly the source, AAC checked by ffprobe, FFmpeg and mutagen
// (gapless information, the "Encoding Params" item, tags and cover), the tags
// of each container, rate, width and channel conversion, the metadata-only
// update, and failures that leave nothing behind.
#include "DecoderTesting.h"
#include "LossyEncodeTesting.h"

#include "audio/AudioFileService.h"
#include "audio/AudioFileTypes.h"
#include "codecs/audiofile/AudioFileEncodeOperation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace LossyEncodeTesting;
using ES = EncoderSettings;

namespace {

// A case picks kInteger or kFloat for the kind of sample and adds kBig for big-endian order.
// Without kBig the samples come out little-endian: AIFC at 16 bits with kInteger alone is expected
// as pcm_s16le, and with the big-endian flag at 24 bits as pcm_s24be.
constexpr uint32_t kInteger = ES::kFormatFlagIsSignedInteger | ES::kFormatFlagIsPacked;
constexpr uint32_t kFloat = ES::kFormatFlagIsFloat | ES::kFormatFlagIsPacked;
constexpr uint32_t kBig = ES::kFormatFlagIsBigEndian;

// Makes a new settings object per call, so a test can change the result without touching another
// case. The default flags suit little-endian integer PCM; Apple Lossless, AAC and µ-law callers
// pass 0 instead.
std::shared_ptr<ES> audioFile(uint32_t fileType, uint32_t formatID, const char *extension, uint32_t bitDepth = 0,
                              uint32_t flags = kInteger)
{
    auto s = std::make_shared<ES>();
    s->setEncoderType(CodecId::AudioFile);
    s->setEnabled(true);
    s->setFileType(fileType);
    s->setFormatID(formatID);
    s->setExtension(extension);
    s->setBitDepth(bitDepth);
    s->setFormatFlags(flags);
    s->setQuality(127);
    return s;
}

// Starts from audioFile with no depth and no PCM flags, then selects average bitrate. A test that
// wants variable bitrate overrides the method afterwards, and the bitrate given here no longer
// matters to its checks.
std::shared_ptr<ES> aac(int64_t bitrate, uint32_t fileType = ES::kFileTypeM4A, const char *extension = "m4a")
{
    auto s = audioFile(fileType, ES::kFormatAAC, extension, 0, 0);
    s->setBitrateMethod(ES::AverageBitrate);
    s->setBitrate(bitrate);
    return s;
}

// Flattens ffprobe's answer into one object: the first stream, plus the container's name and
// duration. ffprobe writes sample_rate, duration, bit_rate and bits_per_raw_sample as JSON strings
// but channels and bits_per_sample as numbers, so callers must read them with toString or toInt
// accordingly; toInt on a string value gives 0.
QJsonObject probeStream(const QString &path)
{
    auto result = TestSupport::runOrFail(
        "ffprobe",
        {"-v", "error", "-show_entries",
         "stream=codec_name,sample_rate,channels,channel_layout,bits_per_raw_sample,bits_per_sample,bit_rate:"
         "format=format_name,duration",
         "-of", "json", path});
    QJsonObject all = QJsonDocument::fromJson(result.standardOutput).object();
    QJsonObject stream = all.value("streams").toArray().at(0).toObject();
    stream.insert("format_name", all.value("format").toObject().value("format_name"));
    stream.insert("duration", all.value("format").toObject().value("duration"));
    return stream;
}

// Used for the containers that carry ID3 tags (WAVE, AIFF, AIFC); MP4 atoms are read through
// dumpTags instead. Output that is not JSON becomes an empty object, so the comparisons on it fail
// rather than crash.
QJsonObject id3Tags(const QString &path)
{
    auto result =
        TestSupport::runOrFail("/usr/bin/python3", {QString(ZELVANTO_SOURCE_DIR) + "/tests/tools/dump_tags.py", path});
    return QJsonDocument::fromJson(result.standardOutput).object();
}

// The dump holds a list of values per key. A missing key or an empty list ends as an empty string,
// because Qt's JSON lookups return undefined values there, so a lost tag shows as a failed
// comparison.
QString firstTag(const QJsonObject &dump, const char *key)
{
    return dump.value("tags").toObject().value(key).toArray().at(0).toString();
}

QJsonObject riffChunks(const QString &path)
{
    auto result =
        TestSupport::runOrFail("/usr/bin/python3", {QString(ZELVANTO_SOURCE_DIR) + "/tests/tools/riffchunks.py", path});
    return QJsonDocument::fromJson(result.standardOutput).object();
}

// Keeps file order and repeated IDs, so the list mirrors the chunks as the script reports them.
QStringList chunkIDs(const QJsonObject &riff)
{
    QStringList ids;
    for (const QJsonValue &chunk : riff.value("chunks").toArray())
        ids << chunk.toObject().value("id").toString();
    return ids;
}

// Decodes to the source's width, whatever the file stores. 8-bit asks for signed samples, so that
// unsigned WAVE bytes and signed AIFF bytes can be compared with the same kind of reference.
QByteArray decodedBy(const QString &path, uint32_t bits)
{
    return DecoderTesting::ffmpegPCM(path, bits == 8 ? "s8" : DecoderTesting::rawFormatForBits(bits));
}

// The fields of the "Encoding Params" item.
struct EncodingParams {
    uint32_t version = 0, mode = 0, bitrate = 0, codecVersion = 0;
};

// Gives nothing when the item is absent or malformed, which lets the tests use it both to demand
// the item and to show that a 3GP file lacks it.
std::optional<EncodingParams> encodingParams(const QJsonObject &atoms)
{
    const QJsonObject item = atoms.value("----:com.apple.iTunes:Encoding Params").toArray().at(0).toObject();
    // The default of -1 matters: an absent item reads as an empty object, and a default of 0 would
    // let it pass as a present one of format 0.
    if (item.value("dataformat").toInt(-1) != 0)
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromBase64(item.value("data").toString().toLatin1());
    // Four pairs of a 4-byte name and a 4-byte value make 32 bytes: names at 0, 8, 16 and 24,
    // values at 4, 12, 20 and 28. Checking size and names first keeps the reads below inside the
    // array.
    if (bytes.size() != 32 || bytes.mid(0, 4) != "vers" || bytes.mid(8, 4) != "acbf" || bytes.mid(16, 4) != "brat" ||
        bytes.mid(24, 4) != "cdcv")
        return std::nullopt;
    // The values are big-endian; reading through the byte pointer needs no alignment.
    auto at = [&](int offset) { return qFromBigEndian<quint32>(bytes.constData() + offset); };
    return EncodingParams{at(4), at(12), at(20), at(28)};
}

// Gives the tests their common path: source() writes a WAVE file of tones into the test folder,
// run() encodes it with the given settings and an optional metadata record, and the test then
// inspects the returned operation's success and output path.
class AudioFileEncode : public LossyEncode {
protected:
    // Each channel its own tone, so that a swapped order shows.
    QString source(const QString &name, int rate, int bits, int channels, double seconds = 0.5)
    {
        // The frame count is truncated, not rounded: 44100 * 0.7 is just under 30870 in double
        // arithmetic, so 0.7 seconds give 30869 frames. Tests that need the exact length must
        // compute it with the same expression.
        return DecoderTesting::makeWave(folder, name, rate, bits, channels, int64_t(rate * seconds));
    }
    std::shared_ptr<AudioFileEncodeOperation> run(const QString &path, std::shared_ptr<ES> settings,
                                                  std::shared_ptr<AudioMetadata> record = nullptr)
    {
        return encode<AudioFileEncodeOperation>(path, std::move(settings), std::move(record));
    }
};

} // namespace

// Encodes a table of container, depth, byte order and channel combinations and compares the
// decoded samples with the source, so that a swapped channel, a wrong byte order or a lost bit
// shows.
TEST_F(AudioFileEncode, LosslessOutputsDecodeToTheSourceExactly)
{
    const struct {
        uint32_t fileType;
        uint32_t formatID;
        const char *extension;
        uint32_t bitDepth; // 0: the source's
        uint32_t flags;
        int sourceBits;
        int channels;
        const char *codec; // as ffprobe names it
        // Where set, the output is also read back through rawPCM, the way the reference itself is
        // made, as a second opinion beside FFmpeg.
        bool soxReads;
    } cases[] = {
        {ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav", 0, kInteger, 8, 1, "pcm_u8", true},
        {ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav", 0, kInteger, 16, 2, "pcm_s16le", true},
        {ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav", 24, kInteger, 24, 6, "pcm_s24le", true},
        {ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav", 0, kInteger, 32, 2, "pcm_s32le", true},
        {ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav", 32, kFloat, 24, 2, "pcm_f32le", true},
        {ES::kFileTypeAIFF, ES::kFormatLinearPCM, "aif", 0, kInteger | kBig, 8, 1, "pcm_s8", true},
        {ES::kFileTypeAIFF, ES::kFormatLinearPCM, "aif", 0, kInteger | kBig, 16, 3, "pcm_s16be", true},
        {ES::kFileTypeAIFF, ES::kFormatLinearPCM, "aif", 0, kInteger | kBig, 24, 6, "pcm_s24be", true},
        {ES::kFileTypeAIFF, ES::kFormatLinearPCM, "aif", 32, kInteger | kBig, 32, 2, "pcm_s32be", true},
        {ES::kFileTypeAIFC, ES::kFormatLinearPCM, "aifc", 16, kInteger, 16, 2, "pcm_s16le", false},
        {ES::kFileTypeAIFC, ES::kFormatLinearPCM, "aifc", 24, kInteger | kBig, 24, 4, "pcm_s24be", false},
        {ES::kFileTypeAIFC, ES::kFormatLinearPCM, "aifc", 32, kFloat | kBig, 16, 2, "pcm_f32be", false},
        {ES::kFileTypeAIFC, ES::kFormatLinearPCM, "aifc", 8, ES::kFormatFlagIsPacked | kBig, 8, 2, "pcm_u8", false},
        {ES::kFileTypeCAF, ES::kFormatLinearPCM, "caf", 8, kInteger, 8, 1, "pcm_s8", false},
        {ES::kFileTypeCAF, ES::kFormatLinearPCM, "caf", 0, kInteger, 16, 5, "pcm_s16le", false},
        {ES::kFileTypeCAF, ES::kFormatLinearPCM, "caf", 0, kInteger | kBig, 24, 6, "pcm_s24be", false},
        {ES::kFileTypeCAF, ES::kFormatLinearPCM, "caf", 32, kInteger, 32, 2, "pcm_s32le", false},
        {ES::kFileTypeCAF, ES::kFormatLinearPCM, "caf", 64, kFloat | kBig, 24, 2, "pcm_f64be", false},
        {ES::kFileTypeNeXT, ES::kFormatLinearPCM, "snd", 16, kInteger | kBig, 16, 2, "pcm_s16be", true},
        {ES::kFileTypeM4A, ES::kFormatAppleLossless, "m4a", 0, 0, 16, 2, "alac", false},
        {ES::kFileTypeM4A, ES::kFormatAppleLossless, "m4a", 0, 0, 24, 6, "alac", false},
        {ES::kFileTypeCAF, ES::kFormatAppleLossless, "caf", 16, 0, 16, 1, "alac", false},
        {ES::kFileTypeCAF, ES::kFormatAppleLossless, "caf", 24, 0, 24, 2, "alac", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " in ." + c.extension + ", " + std::to_string(c.channels) + " channels");
        // Rows of the same width and channel count get the same source name, which does no harm
        // because the content made for them is the same.
        const QString wav =
            source(QString("src%1-%2.wav").arg(c.sourceBits).arg(c.channels), 44100, c.sourceBits, c.channels);
        auto op = run(wav, audioFile(c.fileType, c.formatID, c.extension, c.bitDepth, c.flags));
        ASSERT_TRUE(op->success());
        const QString output = op->outFilePath();
        EXPECT_EQ(QFileInfo(output).suffix(), c.extension);
        const QJsonObject stream = probeStream(output);
        EXPECT_EQ(stream.value("codec_name").toString(), c.codec);
        EXPECT_EQ(stream.value("channels").toInt(), c.channels);
        EXPECT_EQ(stream.value("sample_rate").toString(), "44100");
        const QByteArray reference = rawPCM(wav, c.sourceBits);
        // Without this, a failed read would leave two empty arrays that compare equal.
        ASSERT_FALSE(reference.isEmpty());
        // Exactness holds for the float rows too: a 32-bit float has 24 significant bits, enough
        // for a 24-bit or 16-bit integer sample, so converting back to the source's width loses
        // nothing.
        EXPECT_EQ(decodedBy(output, uint32_t(c.sourceBits)), reference);
        if (c.soxReads) {
            EXPECT_EQ(rawPCM(output, c.sourceBits), reference);
        }
        // Rows can share both source and extension, as the two 16-bit stereo aifc rows do, so each
        // row starts with the previous output gone.
        QFile::remove(output);
    }
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

// Checks the stream, its length and the encoder's own item for both ways of steering AAC. Average
// rows use the bitrate column and variable rows the quality column; the column not used is 0.
TEST_F(AudioFileEncode, AACAtBitRatesAndByQuality)
{
    const struct {
        ES::BitrateMethod method;
        int64_t bitrate;
        int64_t vbrQuality;
        int channels;
        const char *layout;
    } cases[] = {
        {ES::AverageBitrate, 64000, 0, 1, "mono"},    {ES::AverageBitrate, 128000, 0, 2, "stereo"},
        {ES::AverageBitrate, 256000, 0, 2, "stereo"}, {ES::AverageBitrate, 320000, 0, 6, "5.1"},
        {ES::VariableBitrate, 0, 20, 2, "stereo"},    {ES::VariableBitrate, 0, 110, 2, "stereo"},
    };
    // One second at 44100 Hz, the length that source() is asked for below.
    const int64_t frames = 44100;
    // Measured bit rate by quality, filled by the variable rows and compared after the loop.
    std::map<int64_t, int> variableRates;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bitrate) + " bit/s, quality " + std::to_string(c.vbrQuality) + ", " +
                     std::to_string(c.channels) + " channels");
        const QString wav = source(QString("aac-%1.wav").arg(c.channels), 44100, 16, c.channels, 1.0);
        auto settings = aac(c.bitrate);
        // Must follow aac(), which has already set the average method.
        settings->setBitrateMethod(c.method);
        settings->setVbrQuality(c.vbrQuality);
        auto op = run(wav, settings);
        ASSERT_TRUE(op->success());
        const QJsonObject stream = probeStream(op->outFilePath());
        EXPECT_EQ(stream.value("codec_name").toString(), "aac");
        EXPECT_EQ(stream.value("sample_rate").toString(), "44100");
        EXPECT_EQ(stream.value("channels").toInt(), c.channels);
        EXPECT_EQ(stream.value("channel_layout").toString(), c.layout);
        // One AAC frame of 1024 samples, about 0.023 seconds, is the tolerance, since the
        // container may count the padding.
        EXPECT_NEAR(stream.value("duration").toString().toDouble(), 1.0, 1024.0 / 44100);
        // FFmpeg trims the priming by the edit list and keeps the padding of
        // the last packet: never short of the source, at most a frame over.
        const int64_t decoded = decodedFrames(op->outFilePath(), c.channels);
        EXPECT_GE(decoded, frames);
        // 44100 frames fill 43 AAC frames and 68 samples of a 44th. Padding up to the next
        // boundary therefore decodes to 44 * 1024 = 45056 frames, below the limit of 45124.
        EXPECT_LT(decoded, frames + 1024);

        const QJsonObject atoms = dumpTags("mp4", op->outFilePath()).value("atoms").toObject();
        const std::optional<EncodingParams> params = encodingParams(atoms);
        // Asserted rather than expected, because the lines below dereference it.
        ASSERT_TRUE(params);
        EXPECT_EQ(params->version, 1u);
        EXPECT_EQ(params->mode, c.method == ES::VariableBitrate ? 3u : 1u);
        // Compared with the library at run time instead of a fixed number, so that changing FFmpeg
        // does not break the test.
        EXPECT_EQ(params->codecVersion, avcodec_version());
        if (c.method == ES::AverageBitrate) {
            EXPECT_EQ(params->bitrate, uint32_t(c.bitrate));
        } else {
            // A variable stream has no requested bitrate to compare, so the rate ffprobe reports
            // for the file is kept instead.
            variableRates[c.vbrQuality] = stream.value("bit_rate").toString().toInt();
        }
    }
    // Just the order is checked, since the actual rates depend on the encoder and the signal.
    EXPECT_LT(variableRates[20], variableRates[110]);
}

// Encodes one tagged source twice, first with tags and then with tag writing turned off, to
// separate what comes from the record from what the encoder adds itself.
TEST_F(AudioFileEncode, AACCarriesTagsCoverAndGaplessInformation)
{
    const QString wav = source("tagged.wav", 44100, 16, 2, 0.7);
    // The same expression as in source(), so both give 30869; writing 30870 here would be one
    // frame off.
    const int64_t frames = int64_t(44100 * 0.7);
    auto op = run(wav, aac(256000), taggedRecord());
    ASSERT_TRUE(op->success());
    const QJsonObject dump = dumpTags("mp4", op->outFilePath());
    const QJsonObject atoms = dump.value("atoms").toObject();
    EXPECT_EQ(atoms.value("\u00a9nam").toArray().at(0).toString(), QString::fromUtf8("Snow \u2603 Tïtle"));
    EXPECT_EQ(atoms.value("\u00a9ART").toArray().at(0).toString(), QString::fromUtf8("Ærtist"));
    // MP4 stores the track number and the total as a pair, where ID3 joins them as "3/12".
    EXPECT_EQ(atoms.value("trkn").toArray().at(0).toArray(), (QJsonArray{3, 12}));
    EXPECT_TRUE(atoms.value("\u00a9too").toArray().at(0).toString().startsWith("Zelvanto "));
    ASSERT_EQ(atoms.value("covr").toArray().size(), 1);
    // The picture must come back byte for byte, so embedding it may not recode it.
    EXPECT_EQ(
        QByteArray::fromBase64(atoms.value("covr").toArray().at(0).toObject().value("data").toString().toLatin1()),
        pngBytes());
    const std::optional<EncodingParams> params = encodingParams(atoms);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->bitrate, 256000u);

    // iTunSMPB: priming, padding and length add up to whole AAC frames, and
    // what FFmpeg decodes beyond the source is the padding.
    const QStringList smpb =
        atoms.value("----:com.apple.iTunes:iTunSMPB").toArray().at(0).toString().split(' ', Qt::SkipEmptyParts);
    // The fields are hexadecimal. The ones used here are priming at index 1, padding at 2 and the
    // source's length at 3; the assertion guards these accesses.
    ASSERT_EQ(smpb.size(), 12);
    const int64_t priming = smpb[1].toLongLong(nullptr, 16);
    const int64_t padding = smpb[2].toLongLong(nullptr, 16);
    EXPECT_EQ(smpb[3].toLongLong(nullptr, 16), frames);
    EXPECT_EQ(priming, 1024);
    // With 1024 frames of priming and 30869 of sound, the last AAC frame holds 149 samples of
    // sound, so the smallest padding that satisfies this is 875.
    EXPECT_EQ((priming + padding + frames) % 1024, 0);
    // With that padding FFmpeg returns 30869 + 875 = 31744 frames, which is 31 whole AAC frames
    // once the priming is trimmed.
    EXPECT_EQ(decodedFrames(op->outFilePath(), 2), frames + padding);
    // The index is in front of the audio.
    const QJsonArray order = dump.value("atomOrder").toArray();
    EXPECT_LT(order.toVariantList().indexOf("moov"), order.toVariantList().indexOf("mdat"));

    // Without tags the encoder's items are still written.
    UserDefaults::standardUserDefaults().setArgumentValue("writeMetadata", false);
    // The record is passed again on purpose: the title must be missing because of the setting, not
    // for want of tags to write.
    auto untagged = run(wav, aac(128000), taggedRecord());
    ASSERT_TRUE(untagged->success());
    const QJsonObject bare = dumpTags("mp4", untagged->outFilePath());
    EXPECT_TRUE(encodingParams(bare.value("atoms").toObject()));
    EXPECT_FALSE(bare.value("atoms").toObject().contains("\u00a9nam"));
    EXPECT_LT(bare.value("atomOrder").toArray().toVariantList().indexOf("moov"),
              bare.value("atomOrder").toArray().toVariantList().indexOf("mdat"));
}

// Requests the encoder cannot meet are adjusted, not refused: the bitrate is lowered, the sample
// rate raised and the channel count reduced where needed.
TEST_F(AudioFileEncode, TheEncoderFitsRateChannelsAndBitrate)
{
    // 8 kHz mono carries at most 48 kbit/s of AAC; 50 kHz is no AAC rate.
    const QString narrow = source("narrow.wav", 8000, 16, 1, 0.5);
    auto lowered = run(narrow, aac(320000));
    ASSERT_TRUE(lowered->success());
    // AAC allows 6144 bits per channel in a frame of 1024 samples; at 8000 Hz that is 6144 * 8000
    // / 1024 = 48000 bit/s for mono, far below the 320000 asked for.
    EXPECT_EQ(encodingParams(dumpTags("mp4", lowered->outFilePath()).value("atoms").toObject())->bitrate, 48000u);

    const QString odd = source("odd.wav", 50000, 16, 2, 0.5);
    auto fitted = run(odd, aac(128000));
    ASSERT_TRUE(fitted->success());
    // The next AAC rate upwards is chosen, although 48000 is nearer to 50000, so the conversion
    // does not cut the source's bandwidth.
    EXPECT_EQ(probeStream(fitted->outFilePath()).value("sample_rate").toString(), "64000");

    // Seven channels become the largest count the encoder lists up to seven,
    // folded by the mixer from the source's 6.1 where that is fewer.
    const std::vector<uint32_t> counts = AudioFileService::encodeChannelCounts(ES::kFormatAAC);
    // Asks the service for the counts at run time. The loop keeps the last count not above 7 and
    // so relies on ascending order: a list ending in 5, 6, 8 gives 6. If no count fits, the
    // expectation stays at 7.
    uint32_t expected = 7;
    for (uint32_t count : counts)
        if (count <= 7)
            expected = count;
    const QString seven = source("seven.wav", 44100, 16, 7, 0.2);
    auto folded = run(seven, aac(256000));
    ASSERT_TRUE(folded->success());
    EXPECT_EQ(probeStream(folded->outFilePath()).value("channels").toInt(), int(expected));
}

// Runs a rate conversion, a downmix and an upmix through each output family, to show that the
// conversion steps work in front of the different encoders.
TEST_F(AudioFileEncode, ConversionsOfEachFamily)
{
    const QString hires = source("hires.wav", 96000, 24, 2, 0.5);
    const QString mono = source("mono.wav", 44100, 16, 1, 0.5);
    // A FLAC 5.1 source carries its layout, which the mixer folds to stereo.
    const QString six = source("six.wav", 44100, 16, 6, 0.5);
    const QString surround = folder + "/six.flac";
    TestSupport::runOrFail("flac", {"-s", "-f", "-o", surround, six});

    // These are functions and not ready-made settings because the loop changes what they return: a
    // shared object would carry the 44100 Hz of the first encode into the channel conversions.
    auto pcm16 = [] { return audioFile(ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav", 16); };
    auto alac16 = [] { return audioFile(ES::kFileTypeM4A, ES::kFormatAppleLossless, "m4a", 16, 0); };
    auto aiff16 = [] { return audioFile(ES::kFileTypeAIFF, ES::kFormatLinearPCM, "aif", 16, kInteger | kBig); };
    auto caf = [] { return audioFile(ES::kFileTypeCAF, ES::kFormatLinearPCM, "caf", 16); };
    auto aacStereo = [] { return aac(160000); };
    const std::vector<std::pair<const char *, std::function<std::shared_ptr<ES>()>>> families = {
        {"wav", pcm16}, {"alac", alac16}, {"aiff", aiff16}, {"caf", caf}, {"aac", aacStereo}};
    for (const auto &[name, make] : families) {
        SCOPED_TRACE(name);
        auto downsampled = make();
        downsampled->setSampleRate(44100);
        auto op = run(hires, downsampled);
        ASSERT_TRUE(op->success());
        QJsonObject stream = probeStream(op->outFilePath());
        EXPECT_EQ(stream.value("sample_rate").toString(), "44100");
        // AAC has no sample width to check.
        if (std::string(name) != "aac") {
            // Depending on the codec, ffprobe gives the width in one field or the other. A missing
            // raw width reads as 0 and falls through to bits_per_sample.
            const int bits = stream.value("bits_per_raw_sample").toString().toInt()
                                 ? stream.value("bits_per_raw_sample").toString().toInt()
                                 : stream.value("bits_per_sample").toInt();
            EXPECT_EQ(bits, 16);
        }
        // The tone survives the rate change.
        EXPECT_NEAR(soundLevel(op->outFilePath(), folder + "/level.wav").frequency, 220, 30);

        // One folds six channels down and the other spreads one to two, so both directions of the
        // mixer end in stereo.
        for (const auto &[from, mode] :
             std::vector<std::pair<QString, ES::ChannelMode>>{{surround, ES::Stereo}, {mono, ES::Stereo}}) {
            auto remixed = make();
            remixed->setChannelMode(mode);
            auto mixed = run(from, remixed);
            ASSERT_TRUE(mixed->success()) << from.toStdString();
            EXPECT_EQ(probeStream(mixed->outFilePath()).value("channels").toInt(), 2) << from.toStdString();
            // A channel count of two alone would also be met by silence; the level shows that the
            // sound came through the mixer.
            EXPECT_GT(soundLevel(mixed->outFilePath(), folder + "/level.wav").rms, 0.05) << from.toStdString();
        }
    }
}

// Writes the same record into each kind of container and reads it back with a tool suited to that
// container, since the names and forms of the tags differ between them.
TEST_F(AudioFileEncode, TagsOfEachContainer)
{
    const QString wav = source("tags.wav", 44100, 16, 2, 0.3);
    auto record = taggedRecord();
    // The broadcast chunk of the source goes into WAVE outputs.
    UserDefaults::standardUserDefaults().setArgumentValue("preserveBroadcastWavData", true);
    // The chunk is padded with zeros to 602 bytes and handed over through the record's user data,
    // so the WAVE output must take it from there.
    const QByteArray broadcast = QByteArray("Description of the take").leftJustified(602, '\0');
    record->setUserData(AudioMetadata::UserData{{"bext", {broadcast}}});

    for (uint32_t fileType : {ES::kFileTypeWAVE, ES::kFileTypeAIFF, ES::kFileTypeAIFC}) {
        SCOPED_TRACE(fourCCToString(fileType).toStdString());
        // Selects the extension, the byte order and the extra chunk checks below: WAVE is written
        // little-endian, AIFF and AIFC big-endian.
        const bool wave = fileType == ES::kFileTypeWAVE;
        auto op = run(
            wav, audioFile(fileType, ES::kFormatLinearPCM, wave ? "wav" : "aif", 0, wave ? kInteger : kInteger | kBig),
            record);
        ASSERT_TRUE(op->success());
        const QJsonObject tags = id3Tags(op->outFilePath());
        EXPECT_EQ(firstTag(tags, "TIT2"), QString::fromUtf8("Snow \u2603 Tïtle"));
        EXPECT_EQ(firstTag(tags, "TPE1"), QString::fromUtf8("Ærtist"));
        EXPECT_EQ(firstTag(tags, "TRCK"), "3/12");
        EXPECT_TRUE(firstTag(tags, "TENC").startsWith("Zelvanto ")) << QJsonDocument(tags).toJson().toStdString();
        EXPECT_EQ(tags.value("pictures").toArray().size(), 1);
        if (wave) {
            const QJsonObject riff = riffChunks(op->outFilePath());
            EXPECT_TRUE(chunkIDs(riff).contains("bext"));
            // A finished output holds no filler chunk, unlike the updated file in the
            // metadata-only test, where an existing one has to stay.
            EXPECT_FALSE(chunkIDs(riff).contains("FLLR"));
            for (const QJsonValue &chunk : riff.value("chunks").toArray())
                if (chunk.toObject().value("id") == "bext") {
                    EXPECT_EQ(chunk.toObject().value("size").toInt(), broadcast.size());
                    // The script reports a chunk's content as an MD5 digest in hexadecimal, so the
                    // expected bytes are hashed the same way.
                    EXPECT_EQ(chunk.toObject().value("data").toString(),
                              QCryptographicHash::hash(broadcast, QCryptographicHash::Md5).toHex());
                }
        }
        // Tags and extra chunks share the file with the samples; decoding again shows that adding
        // them did not disturb the audio.
        EXPECT_EQ(decodedBy(op->outFilePath(), 16), rawPCM(wav, 16));
    }

    // CAF keeps them in its information chunk, which FFmpeg reads.
    auto caf = run(wav, audioFile(ES::kFileTypeCAF, ES::kFormatLinearPCM, "caf"), record);
    ASSERT_TRUE(caf->success());
    // probeStream does not ask for tags, so ffprobe is run with its own query here.
    auto probe = TestSupport::runOrFail(
        "ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "json", caf->outFilePath()});
    const QJsonObject cafTags =
        QJsonDocument::fromJson(probe.standardOutput).object().value("format").toObject().value("tags").toObject();
    EXPECT_EQ(cafTags.value("artist").toString(), QString::fromUtf8("Ærtist"));
    EXPECT_EQ(cafTags.value("title").toString(), QString::fromUtf8("Snow \u2603 Tïtle"));
    // The total of 12 is not part of this item, unlike in the ID3 and MP4 tags above.
    EXPECT_EQ(cafTags.value("track number").toString(), "3");
    EXPECT_TRUE(cafTags.value("encoding application").toString().startsWith("Zelvanto "));

    // 3GP is an MPEG-4 file: MP4 atoms, no encoder items.
    auto threeGP = run(wav, aac(64000, ES::kFileType3GP, "3gp"), record);
    ASSERT_TRUE(threeGP->success());
    const QJsonObject atoms = dumpTags("mp4", threeGP->outFilePath()).value("atoms").toObject();
    EXPECT_EQ(atoms.value("\u00a9ART").toArray().at(0).toString(), QString::fromUtf8("Ærtist"));
    EXPECT_FALSE(encodingParams(atoms));

    // NeXT/Sun files hold no tags; the encode still succeeds.
    auto next = run(wav, audioFile(ES::kFileTypeNeXT, ES::kFormatULaw, "snd", 0, 0), record);
    ASSERT_TRUE(next->success());
    EXPECT_EQ(probeStream(next->outFilePath()).value("codec_name").toString(), "pcm_mulaw");
}

// Updates files in place in three situations: a lossy MP4 file, a WAVE file with a foreign chunk
// and a format that must be refused. The audio is compared before and after, as an update may not
// code it again.
TEST_F(AudioFileEncode, MetadataOnlyUpdatesWriteIntoTheSource)
{
    const QString tone = source("update.wav", 44100, 16, 2, 0.3);
    // File type and format are 0 since no new audio is made, and the extension is "wav" even for
    // the M4A and MP2 files, so it does not describe the file being updated. The path passed in is
    // the one modified.
    auto update = [&](const QString &path, std::shared_ptr<AudioMetadata> record) {
        auto settings = audioFile(0, 0, "wav");
        settings->setEncoderAction(ES::UpdateMetadataOnly);
        return run(path, settings, std::move(record));
    };

    const QString m4a = folder + "/update.m4a";
    TestSupport::runOrFail("ffmpeg", {"-v", "error", "-nostdin", "-y", "-i", tone, "-c:a", "aac", m4a});
    // Taken before the update: AAC is lossy, so the file has to be compared with its own earlier
    // decoding and not with the tone.
    const QByteArray audio = DecoderTesting::ffmpegPCM(m4a, "s16le");
    ASSERT_TRUE(update(m4a, taggedRecord())->success());
    EXPECT_EQ(dumpTags("mp4", m4a).value("atoms").toObject().value("\u00a9alb").toArray().at(0).toString(), "Album");
    EXPECT_EQ(DecoderTesting::ffmpegPCM(m4a, "s16le"), audio);

    // A WAVE file written elsewhere, with a filler chunk after its format.
    const QString wav = folder + "/filler.wav";
    QByteArray bytes = TestSupport::readFile(tone);
    // The explicit length is needed because the literal contains zero bytes. It is a whole chunk:
    // the ID, a little-endian size of 8 and 8 zero bytes, 16 in total.
    QByteArray filler("FLLR\x08\0\0\0\0\0\0\0\0\0\0\0", 16);
    // Offset 36 follows the 12-byte RIFF header, the 8-byte chunk header and the 16-byte format
    // body, so the filler lands between the format and the data chunk.
    bytes.insert(36, filler);
    // The RIFF size at offset 4 counts the file without its first 8 bytes and has to be rewritten
    // after the insertion, or it would be 16 short.
    qToLittleEndian(quint32(bytes.size() - 8), bytes.data() + 4);
    TestSupport::writeFile(wav, bytes);
    // Confirms the setup, so that finding the chunk after the update means it was kept.
    ASSERT_TRUE(chunkIDs(riffChunks(wav)).contains("FLLR"));
    // An update changes the tags and nothing else of the file.
    ASSERT_TRUE(update(wav, taggedRecord())->success());
    EXPECT_TRUE(chunkIDs(riffChunks(wav)).contains("FLLR"));
    EXPECT_EQ(firstTag(id3Tags(wav), "TALB"), "Album");
    EXPECT_EQ(rawPCM(wav, 16), rawPCM(tone, 16));

    // A container whose tags the service cannot write: the update fails and
    // the file is untouched.
    const QString mp2 = folder + "/update.mp2";
    TestSupport::runOrFail("ffmpeg", {"-v", "error", "-nostdin", "-y", "-i", tone, "-c:a", "mp2", mp2});
    const QByteArray original = TestSupport::readFile(mp2);
    // Remembers where the log stands, so that the message below can come from this update and not
    // from an earlier one.
    const qsizetype logged = logSize();
    EXPECT_FALSE(update(mp2, taggedRecord())->success());
    EXPECT_TRUE(logSince(logged).join("\n").contains("The Tags Of " + mp2 + " Can Not Be Updated"));
    EXPECT_EQ(TestSupport::readFile(mp2), original);
}

// Provokes failures at three points: while the output grows, when its folder is made and when the
// encoder is created. In each, the operation must report failure, name the cause in the log and
// clean up.
TEST_F(AudioFileEncode, FailuresLeaveNoOutputAndNoTemporaryFile)
{
    // Long enough to pass the 64 KiB limit below: 5 seconds are 882000 bytes as PCM, and about
    // 160000 bytes as AAC at 256 kbit/s.
    const QString wav = source("fail.wav", 44100, 16, 2, 5.0);
    const auto formats = {audioFile(ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav"),
                          audioFile(ES::kFileTypeM4A, ES::kFormatAppleLossless, "m4a", 0, 0), aac(256000)};

    // A full disk while writing the temporary file.
    for (const auto &settings : formats) {
        SCOPED_TRACE(fourCCToString(settings->formatID()).toStdString());
        const qsizetype logged = logSize();
        std::shared_ptr<AudioFileEncodeOperation> op;
        {
            // The limit object lives for the encode alone, in a block of its own, so the log and
            // folder checks run after it is gone.
            FileSizeLimit limit(64 * 1024);
            op = run(wav, settings);
        }
        EXPECT_FALSE(op->success());
        const QString log = logSince(logged).join("\n");
        EXPECT_TRUE(log.contains("Audio File Encode Operation Exception: ")) << log.toStdString();
        EXPECT_TRUE(log.contains(wav)) << log.toStdString();
        // Which library reports the error depends on the format, so either name is accepted, but
        // one must be there.
        EXPECT_TRUE(log.contains("libsndfile: ") || log.contains("FFmpeg: ")) << log.toStdString();
        EXPECT_TRUE(QDir(out).isEmpty());
        EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
    }

    // An output folder that cannot be made (a file stands in its place).
    const QString blocked = folder + "/blocked";
    TestSupport::writeFile(blocked, "a file, not a folder");
    // A folder below a regular file cannot be created, whatever the permissions.
    UserDefaults::standardUserDefaults().setArgumentValue("destinationDirectory", blocked + "/sub");
    const qsizetype logged = logSize();
    auto op = run(wav, audioFile(ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav"));
    EXPECT_FALSE(op->success());
    EXPECT_TRUE(logSince(logged).join("\n").contains("Unable To Create A File In The Folder " + blocked + "/sub: "))
        << logSince(logged).join("\n").toStdString();
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
    // Put back before the next case; otherwise the refused encode would fail for the blocked
    // folder, and an empty output folder would prove nothing.
    UserDefaults::standardUserDefaults().setArgumentValue("destinationDirectory", out);

    // A depth FFmpeg's Apple Lossless encoder does not write is refused before
    // anything is written, naming the library.
    const QString wide = source("wide.wav", 44100, 32, 2, 0.2);
    const qsizetype before = logSize();
    // A depth of 0 takes over the source's 32 bits, which is what the encoder has to refuse.
    auto refused = run(wide, audioFile(ES::kFileTypeM4A, ES::kFormatAppleLossless, "m4a", 0, 0));
    EXPECT_FALSE(refused->success());
    EXPECT_TRUE(logSince(before).join("\n").contains("Creating The Output File Failed: FFmpeg:"))
        << logSince(before).join("\n").toStdString();
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

// A minute of sound, over 10 MB of PCM, gives the cancellation time to arrive while the encode is
// still running. One uncompressed and one AAC output are tried.
TEST_F(AudioFileEncode, CancellingLeavesNoOutputAndNoTemporaryFile)
{
    const QString wav = source("long.wav", 44100, 16, 2, 60.0);
    for (const auto &settings : {audioFile(ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav"), aac(128000)}) {
        auto op = encodeAndCancel<AudioFileEncodeOperation>(wav, settings);
        // Cancelling does not count as a failure: the operation still reports success, so the
        // empty folder is what shows that it stopped.
        EXPECT_TRUE(op->success());
        EXPECT_TRUE(QDir(out).isEmpty());
        EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
    }
}
