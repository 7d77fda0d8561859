// SPDX-License-Identifier: GPL-3.0-or-later
// Ogg Opus files made by opusenc, decoded by OggOpusDecoder and compared with
// opusdec; edited copies of them (pages dropped, damaged, cut, headers and
// granule positions rewritten) for the paths a hostile file takes.
#include "codecs/opus/OggOpusDecoder.h"

#include "DecoderTesting.h"
#include "OggPageEditing.h"
#include "TestSupport.h"

#include "platform/ZNException.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace DecoderTesting;
using OggPageEditing::Page;

namespace {

constexpr int kOpusRate = 48000;

// Keeps every float frame handed to the dither, so that the PCM can be
// compared before quantisation.
class FloatTapDecoder : public OggOpusDecoder {
public:
    explicit FloatTapDecoder(QString path) : OggOpusDecoder(std::move(path)) {}

    std::vector<float> floats;

protected:
    void quantize(std::span<const float> input, std::span<int16_t> output) override
    {
        floats.insert(floats.end(), input.begin(), input.end());
        OggOpusDecoder::quantize(input, output);
    }
};

QString opusFile(const QString &folder, const QString &name, int rate, int channels, int64_t frames,
                 const QStringList &options = {})
{
    const QString path = folder + "/" + name;
    TestSupport::runOrFail("opusenc",
                           QStringList{"--quiet"} + options +
                               QStringList{makeWave(folder, name + ".wav", rate, 16, channels, frames), path});
    return path;
}

// What the file says, read from its bytes: the pre-skip of the
// identification header and the granule position of the last page.
struct StreamFacts {
    int preskip = 0;
    int64_t finalGranule = 0;
};

StreamFacts factsOf(const QString &path)
{
    std::vector<Page> pages = OggPageEditing::pagesOf(TestSupport::readFile(path));
    if (pages.empty() || pages[0].body.size() < 19) {
        ADD_FAILURE() << "no Opus header in " << path.toStdString();
        return {};
    }
    const QByteArray &head = pages[0].body;
    return {uint8_t(head[10]) | (uint8_t(head[11]) << 8), pages.back().granule()};
}

int64_t expectedFrames(const StreamFacts &facts, int rate)
{
    return (facts.finalGranule - facts.preskip) * rate / kOpusRate;
}

template <typename T> std::vector<T> samplesOf(const QByteArray &bytes)
{
    std::vector<T> samples(size_t(bytes.size()) / sizeof(T));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(T));
    return samples;
}

// opusdec's decoding at `rate`, raw and interleaved in Vorbis channel order:
// floats, or its own dithered 16-bit samples.
QByteArray opusdecOutput(const QString &path, int rate, bool floats)
{
    const QString raw = path + (floats ? ".f32" : ".s16");
    QStringList arguments{"--quiet", "--rate", QString::number(rate)};
    if (floats)
        arguments << "--float";
    TestSupport::runOrFail("opusdec", arguments + QStringList{path, raw});
    return TestSupport::readFile(raw);
}

// FFmpeg's decoding through libopus, at 48 kHz in the header's channel order:
// the reference where opusdec declines (more than 8 channels).
QByteArray ffmpegLibopusFloats(const QString &path)
{
    TestSupport::ProcessResult result =
        TestSupport::run("ffmpeg", {"-v", "error", "-nostdin", "-c:a", "libopus", "-i", path, "-f", "f32le", "-"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    return result.standardOutput;
}

// 20 log10 of the RMS of (a × scale − b), over the common length.
double differenceDb(std::span<const float> a, std::span<const float> b, double scale = 1.0)
{
    const size_t n = std::min(a.size(), b.size());
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) * scale - double(b[i]);
        sum += d * d;
    }
    return n ? 10.0 * std::log10(sum / double(n) + 1e-30) : 0.0;
}

std::vector<float> asFloats(const std::vector<int16_t> &samples)
{
    return std::vector<float>(samples.begin(), samples.end());
}

QString reasonOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ZNException &exception) {
        EXPECT_EQ(exception.name(), ZNException::InternalInconsistency);
        return exception.reason();
    }
    return "no exception";
}

std::unique_ptr<ZNDecoder> openOpus(const QString &path)
{
    return ZNDecoder::create<OggOpusDecoder>(path);
}

Decoded decodeFile(const QString &path)
{
    std::unique_ptr<ZNDecoder> decoder = openOpus(path);
    if (!decoder) {
        ADD_FAILURE() << "not opened: " << path.toStdString();
        return {};
    }
    return decodeAll(*decoder);
}

QString writeEdited(const QString &path, const std::vector<Page> &pages)
{
    TestSupport::writeFile(path, OggPageEditing::join(pages));
    return path;
}

enum class Reference { Opusdec, FFmpegLibopus };

// Resampled output differs from opusdec's in its last frames: we resample
// the decoded audio past the end and trim after resampling, opusdec resamples
// silence after trimming. The frames within the filter's reach of the end are
// left out of the comparison.
constexpr int64_t kResamplerTailFrames = 64;

struct OpusCase {
    const char *name;
    Reference reference;
    int rate;
    int channels;
    int64_t frames;
    uint32_t layoutTag;
    // The gain of the dither's filter set: 32768 - 15 at 48 and 44.1 kHz, 32768 - 3 otherwise.
    double ditherGain;
};

void PrintTo(const OpusCase &c, std::ostream *os)
{
    *os << c.name;
}

class OpusFiles : public ::testing::TestWithParam<OpusCase> {};

} // namespace

TEST_P(OpusFiles, DecodeToTheGranuleLengthAndAgreeWithOpusdec)
{
    const OpusCase &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(c.name);
    const QString path = opusFile(folder, "in.opus", c.rate, c.channels, c.frames);
    const StreamFacts facts = factsOf(path);
    const int64_t frames = expectedFrames(facts, c.rate);

    std::unique_ptr<ZNDecoder> selected = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(selected);
    EXPECT_STREQ(selected->decoderName(), "OggOpusDecoder");

    auto tap = ZNDecoder::create<FloatTapDecoder>(path);
    ASSERT_TRUE(tap);
    auto &decoder = static_cast<FloatTapDecoder &>(*tap);
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    EXPECT_EQ(format.mSampleRate, double(c.rate));
    EXPECT_EQ(format.mChannelsPerFrame, uint32_t(c.channels));
    EXPECT_EQ(format.mBitsPerChannel, 16u);
    EXPECT_EQ(format.mBytesPerFrame, uint32_t(2 * c.channels));
    EXPECT_EQ(format.mFormatFlags, kDecoderOutputFormatFlags);
    ASSERT_TRUE(decoder.channelLayout());
    EXPECT_EQ(decoder.channelLayout()->mChannelLayoutTag, c.layoutTag);
    EXPECT_EQ(decoder.totalFrames(), frames);

    const Decoded result = decodeAll(decoder, 1000);
    EXPECT_TRUE(result.reachedEnd);
    EXPECT_EQ(result.frames, frames);

    // Before dither: the same PCM as the reference's float output.
    const std::vector<float> reference = samplesOf<float>(
        c.reference == Reference::Opusdec ? opusdecOutput(path, c.rate, true) : ffmpegLibopusFloats(path));
    ASSERT_EQ(int64_t(reference.size()), frames * c.channels);
    ASSERT_GE(decoder.floats.size(), reference.size());
    const int64_t compared = frames - (c.rate == kOpusRate ? 0 : kResamplerTailFrames);
    const size_t samples = size_t(compared * c.channels);
    const double floatDifference =
        differenceDb(std::span(decoder.floats).first(samples), std::span(reference).first(samples));
    std::printf("[ measured ] %s: float PCM differs from the reference by %.1f dB RMS\n", c.name, floatDifference);
    EXPECT_LT(floatDifference, -90.0);
    if (c.reference != Reference::Opusdec)
        return;

    // After dither: noise of the level opusdec's own dither makes with the
    // same filter set, which also shows that the signal is scaled alike.
    const std::vector<int16_t> ours = samplesOf<int16_t>(result.pcm);
    const std::vector<int16_t> theirs = samplesOf<int16_t>(opusdecOutput(path, c.rate, false));
    ASSERT_EQ(theirs.size(), ours.size());
    const double scale = 1.0 / c.ditherGain;
    const std::span<const float> referencePart = std::span(reference).first(samples);
    const std::vector<float> ourFloats = asFloats(ours);
    const std::vector<float> theirFloats = asFloats(theirs);
    const double ourNoise = differenceDb(std::span(ourFloats).first(samples), referencePart, scale);
    const double theirNoise = differenceDb(std::span(theirFloats).first(samples), referencePart, scale);
    std::printf("[ measured ] %s: dither noise %.2f dBFS, opusdec's %.2f dBFS\n", c.name, ourNoise, theirNoise);
    EXPECT_NEAR(ourNoise, theirNoise, 0.25);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpusFiles,
    ::testing::Values(
        OpusCase{"stereo48k", Reference::Opusdec, 48000, 2, 72017, kAudioChannelLayoutTag_Stereo, 32753},
        OpusCase{"stereo44k", Reference::Opusdec, 44100, 2, 66161, kAudioChannelLayoutTag_Stereo, 32753},
        OpusCase{"mono16k", Reference::Opusdec, 16000, 1, 24007, kAudioChannelLayoutTag_Mono, 32765},
        OpusCase{"surround51", Reference::Opusdec, 48000, 6, 48000, kAudioChannelLayoutTag_MPEG_5_1_C, 32753},
        OpusCase{"twelve", Reference::FFmpegLibopus, 48000, 12, 9600, kAudioChannelLayoutTag_Unknown, 32753}),
    [](const ::testing::TestParamInfo<OpusCase> &info) { return std::string(info.param.name); });

TEST(OggOpusDecoder, TotalFramesAreTheLastGranuleLessThePreSkip)
{
    const QString folder = TestSupport::makeTemporaryFolder("total");
    const QString path = opusFile(folder, "ten.opus", 48000, 2, 480000);
    const StreamFacts facts = factsOf(path);
    ASSERT_EQ(facts.preskip, 312);
    ASSERT_EQ(facts.finalGranule, 480312);
    auto decoder = ZNDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->totalFrames(), 480000);
    EXPECT_EQ(decodeAll(*decoder).frames, 480000);
}

// The dither starts muted and stays so while the decoded floats are silent.
// (After a signal its own noise keeps it going, as in opusdec.)
TEST(OggOpusDecoder, DigitalSilenceDecodesToExactZeros)
{
    const QString folder = TestSupport::makeTemporaryFolder("silence");
    for (int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        const QString wave = folder + QString("/silence%1.wav").arg(rate);
        // -D: without sox's own dither the source is exact zeros.
        TestSupport::runOrFail(
            "sox", {"-D", "-n", "-r", QString::number(rate), "-c", "2", "-b", "16", wave, "trim", "0", "2"});
        const QString path = folder + QString("/silence%1.opus").arg(rate);
        TestSupport::runOrFail("opusenc", {"--quiet", wave, path});
        const Decoded result = decodeFile(path);
        EXPECT_EQ(result.frames, 2 * rate);
        EXPECT_EQ(result.pcm, QByteArray(result.pcm.size(), '\0'));
    }
}

// Pre-skip, gain and input rate of the header, rewritten in a file made by
// opusenc, take effect as they do in opusdec.
TEST(OggOpusDecoder, HeaderFieldsTakeEffect)
{
    const struct {
        const char *what;
        int preskip;
        uint32_t inputRate;
        int16_t gain;
        int outputRate;
    } cases[] = {
        {"pre-skip over several packets", 3000, 48000, 0, 48000},
        {"louder by 6 dB", 312, 48000, 1536, 48000},
        {"quieter by 12 dB", 312, 48000, -3072, 48000},
        {"no input rate", 312, 0, 0, 48000},
        {"input rate above 48 kHz", 312, 96000, 0, 48000},
        {"input rate below 8 kHz", 312, 4000, 0, 48000},
        {"22.05 kHz", 3000, 22050, 0, 22050},
    };
    const QString folder = TestSupport::makeTemporaryFolder("fields");
    const QString source = opusFile(folder, "source.opus", 48000, 2, 30011);
    const std::vector<Page> pages = OggPageEditing::pagesOf(TestSupport::readFile(source));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Page> edited = pages;
        QByteArray &head = edited[0].body;
        for (int i = 0; i < 2; ++i) {
            head[10 + i] = char(c.preskip >> (8 * i));
            head[16 + i] = char(uint16_t(c.gain) >> (8 * i));
        }
        for (int i = 0; i < 4; ++i)
            head[12 + i] = char(c.inputRate >> (8 * i));
        edited[0].fixChecksum();
        const QString path = writeEdited(folder + "/edited.opus", edited);

        auto tap = ZNDecoder::create<FloatTapDecoder>(path);
        ASSERT_TRUE(tap);
        auto &decoder = static_cast<FloatTapDecoder &>(*tap);
        EXPECT_EQ(decoder.decodeFormat().mSampleRate, double(c.outputRate));
        const int64_t frames = (pages.back().granule() - c.preskip) * c.outputRate / kOpusRate;
        EXPECT_EQ(decoder.totalFrames(), frames);
        EXPECT_EQ(decodeAll(decoder).frames, frames);

        const std::vector<float> reference = samplesOf<float>(opusdecOutput(path, c.outputRate, true));
        ASSERT_EQ(int64_t(reference.size()), frames * 2);
        const size_t compared = size_t(frames - (c.outputRate == kOpusRate ? 0 : kResamplerTailFrames)) * 2;
        ASSERT_GE(decoder.floats.size(), compared);
        EXPECT_LT(differenceDb(std::span(decoder.floats).first(compared), std::span(reference).first(compared)), -90.0);
    }
}

TEST(OggOpusDecoder, AChainedFileEndsWithItsFirstStream)
{
    const QString folder = TestSupport::makeTemporaryFolder("chained");
    const QString first = opusFile(folder, "first.opus", 48000, 2, 50000, {"--serial", "1"});
    const QString second = opusFile(folder, "second.opus", 48000, 2, 30000, {"--serial", "2"});
    const QString chained = folder + "/chained.opus";
    TestSupport::writeFile(chained, TestSupport::readFile(first) + TestSupport::readFile(second));

    const Decoded alone = decodeFile(first);
    auto decoder = ZNDecoder::decoderWithFilename(chained);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->totalFrames(), 50000);
    const Decoded result = decodeAll(*decoder);
    EXPECT_EQ(result.frames, 50000);
    EXPECT_TRUE(result.pcm == alone.pcm);
}

// A missing page ends the stream where the gap begins, quietly: the frames
// before it are delivered as they would be from the whole file.
TEST(OggOpusDecoder, AMissingPageEndsDecodingAtTheGap)
{
    const QString folder = TestSupport::makeTemporaryFolder("gap");
    const QString path = opusFile(folder, "whole.opus", 48000, 2, 96000, {"--max-delay", "100"});
    const Decoded whole = decodeFile(path);
    std::vector<Page> pages = OggPageEditing::pagesOf(TestSupport::readFile(path));
    ASSERT_GT(pages.size(), 10u);
    const size_t missing = pages.size() / 2;
    const int64_t granuleBeforeGap = pages[missing - 1].granule();
    pages.erase(pages.begin() + qsizetype(missing));

    const QString gap = writeEdited(folder + "/gap.opus", pages);
    auto decoder = openOpus(gap);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->totalFrames(), 96000);
    // What comes before the gap, then the failure: fewer frames than declared.
    const DecodeResult result = decodeUntilFailure(*decoder);
    const int64_t beforeGap = granuleBeforeGap - factsOf(path).preskip;
    EXPECT_EQ(result.frames, beforeGap);
    EXPECT_EQ(result.failure, QString("The File %1 Ended After %2 Of Its 96000 Frames.").arg(gap).arg(beforeGap));
    EXPECT_TRUE(result.pcm == whole.pcm.left(result.pcm.size()));
}

// A file cut anywhere either has no identification header or delivers what
// its complete pages hold, a prefix of the whole file's PCM, and then fails:
// it ends before its stream's last page.
TEST(OggOpusDecoder, ATruncatedFileFailsAfterWhatItsCompletePagesHold)
{
    const QString folder = TestSupport::makeTemporaryFolder("truncated");
    const QString path = opusFile(folder, "whole.opus", 44100, 2, 88200);
    const QByteArray bytes = TestSupport::readFile(path);
    const Decoded whole = decodeFile(path);
    std::vector<Page> pages = OggPageEditing::pagesOf(bytes);
    ASSERT_GT(pages.size(), 4u);
    const qsizetype firstPage = pages[0].header.size() + pages[0].body.size();
    const qsizetype headers = firstPage + pages[1].header.size() + pages[1].body.size();

    EXPECT_EQ(reasonOf([&] { openOpus(folder + "/missing.opus"); }),
              "Unable to open the input file (No such file or directory).");
    for (qsizetype length : {qsizetype(0), firstPage - 1, firstPage, firstPage + 10, headers, headers + 30,
                             bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(length);
        const QString cut = truncatedCopy(path, folder + "/cut.opus", length);
        if (length < firstPage) {
            EXPECT_EQ(reasonOf([&] { openOpus(cut); }), "Input does not appear to be an Ogg Opus bitstream.");
            continue;
        }
        auto decoder = openOpus(cut);
        ASSERT_TRUE(decoder);
        const DecodeResult result = decodeUntilFailure(*decoder);
        EXPECT_EQ(result.failureName, ZNException::IllegalInput);
        EXPECT_TRUE(result.failure.startsWith(
            QString("The Ogg Opus Stream Of File %1 Ends Before Its Last Page After ").arg(cut)))
            << result.failure.toStdString();
        EXPECT_LE(result.frames, whole.frames);
        // The resampler's last frames depend on what follows them.
        const qsizetype settled = std::max<qsizetype>(0, result.pcm.size() - kResamplerTailFrames * 4);
        EXPECT_TRUE(result.pcm.left(settled) == whole.pcm.left(settled));
    }
}

TEST(OggOpusDecoder, AFinalGranuleBeyondTheAudioFails)
{
    const QString folder = TestSupport::makeTemporaryFolder("granule");
    const QString path = opusFile(folder, "whole.opus", 48000, 2, 48000);
    std::vector<Page> pages = OggPageEditing::pagesOf(TestSupport::readFile(path));
    pages.back().setGranule(pages.back().granule() + 48000);

    auto decoder = openOpus(writeEdited(folder + "/promise.opus", pages));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->totalFrames(), 96000);
    // The last packet is no longer trimmed, so a little more than 48000 frames arrive.
    const QRegularExpressionMatch match =
        QRegularExpression("^The Opus Stream Ends After (\\d+) Of 96000 Frames\\.$").match(reasonOf([&] {
            decodeAll(*decoder);
        }));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_GE(match.captured(1).toInt(), 48000);
    EXPECT_LT(match.captured(1).toInt(), 48000 + 5760);
}

// Identification headers that contradict the RFC or the packets behind them.
TEST(OggOpusDecoder, HostileHeadersFailWithTheirMessages)
{
    const QString folder = TestSupport::makeTemporaryFolder("hostile");
    const QString path = opusFile(folder, "stereo.opus", 48000, 2, 9600);
    const std::vector<Page> pages = OggPageEditing::pagesOf(TestSupport::readFile(path));
    const QByteArray fixed = pages[0].body.left(18); // "OpusHead" to the gain
    auto header = [&](uint8_t channels, uint8_t family, const QByteArray &tail = {}) {
        QByteArray head = fixed + char(family) + tail;
        head[9] = char(channels);
        return head;
    };
    QByteArray silentWide(2 + 255, '\xFF');
    silentWide[0] = char(255); // 255 streams, none coupled; every channel silent
    silentWide[1] = 0;
    const struct {
        const char *what;
        QByteArray head;
        QString whenOpened;  // empty: opens
        QString whenDecoded; // empty: decodes
    } cases[] = {
        {"no channels", header(0, 0), "Opus Proces Header Failed.", {}},
        {"three channels in family 0", header(3, 0), "Opus Proces Header Failed.", {}},
        {"nine channels in family 1",
         header(9, 1, QByteArray("\x05\x04", 2) + QByteArray(9, 0)),
         "Opus Proces Header Failed.",
         {}},
        {"a channel of a missing stream",
         header(2, 1, QByteArray("\x01\x01\x00\x07", 4)),
         "Opus Proces Header Failed.",
         {}},
        {"cut before the table", header(6, 1, QByteArray("\x04\x02", 2)), "Opus Proces Header Failed.", {}},
        {"two uncoupled streams for one coupled",
         header(2, 1, QByteArray("\x02\x00\x00\x01", 4)),
         {},
         "Opus Decoding error: corrupted stream"},
        {"255 streams for one", header(255, 255, silentWide), {}, "Opus Decoding error: corrupted stream"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Page> edited = pages;
        edited[0] = OggPageEditing::firstPage(pages[0].serialno(), c.head);
        const QString file = writeEdited(folder + "/hostile.opus", edited);
        if (!c.whenOpened.isEmpty()) {
            EXPECT_EQ(reasonOf([&] { ZNDecoder::decoderWithFilename(file); }), c.whenOpened);
            continue;
        }
        auto decoder = ZNDecoder::decoderWithFilename(file);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(reasonOf([&] { decodeAll(*decoder); }), c.whenDecoded);
    }
}

// Packet bytes damaged behind a valid page checksum reach libopus: each file
// decodes to its end or raises, within its declared length.
TEST(OggOpusDecoder, DamagedPacketsDecodeOrRaise)
{
    const QString folder = TestSupport::makeTemporaryFolder("damaged");
    const QString path = opusFile(folder, "whole.opus", 48000, 2, 48000);
    const std::vector<Page> pages = OggPageEditing::pagesOf(TestSupport::readFile(path));
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<Page> edited = pages;
        for (size_t p = 2; p < edited.size(); ++p) {
            QByteArray &body = edited[p].body;
            for (int hit = 0; hit < 3 && !body.isEmpty(); ++hit)
                body[qsizetype(random() % uint32_t(body.size()))] = char(random());
            edited[p].fixChecksum();
        }
        const QString file = writeEdited(folder + "/damaged.opus", edited);
        try {
            auto decoder = openOpus(file);
            ASSERT_TRUE(decoder);
            const Decoded result = decodeAll(*decoder);
            EXPECT_TRUE(result.reachedEnd);
            EXPECT_LE(result.frames, decoder->totalFrames());
        } catch (const ZNException &) {
        }
    }
}

// A header of 200 channels, too large for the first 200 bytes of the file:
// twelve decoded streams placed on the first twelve channels, the others
// mapped to silence.
TEST(OggOpusDecoder, AHeaderBeyondTheFirst200BytesIsRead)
{
    const QString folder = TestSupport::makeTemporaryFolder("wide");
    const QString path = opusFile(folder, "twelve.opus", 48000, 12, 9600);
    std::vector<Page> pages = OggPageEditing::pagesOf(TestSupport::readFile(path));
    constexpr int kChannels = 200;
    constexpr int kDecoded = 12;
    QByteArray head = pages[0].body.left(21);
    head[9] = char(kChannels);
    for (int c = 0; c < kChannels; ++c)
        head += char(c < kDecoded ? c : 255);
    pages[0] = OggPageEditing::firstPage(pages[0].serialno(), head);
    ASSERT_GT(pages[0].header.size() + pages[0].body.size(), 200);
    const QString wide = writeEdited(folder + "/wide.opus", pages);

    auto twelveTap = ZNDecoder::create<FloatTapDecoder>(path);
    auto wideTap = ZNDecoder::create<FloatTapDecoder>(wide);
    ASSERT_TRUE(twelveTap && wideTap);
    auto &twelve = static_cast<FloatTapDecoder &>(*twelveTap);
    auto &decoder = static_cast<FloatTapDecoder &>(*wideTap);
    EXPECT_EQ(decoder.decodeFormat().mChannelsPerFrame, uint32_t(kChannels));
    EXPECT_EQ(decoder.channelLayout()->mChannelLayoutTag, kAudioChannelLayoutTag_Unknown);
    EXPECT_EQ(decodeAll(twelve).frames, 9600);
    ASSERT_EQ(decodeAll(decoder).frames, 9600);
    ASSERT_EQ(decoder.floats.size(), twelve.floats.size() / kDecoded * kChannels);

    int64_t misplaced = 0;
    for (size_t frame = 0; frame < twelve.floats.size() / kDecoded; ++frame)
        for (int c = 0; c < kChannels; ++c) {
            const float expected = c < kDecoded ? twelve.floats[frame * kDecoded + size_t(c)] : 0.0f;
            misplaced += decoder.floats[frame * kChannels + size_t(c)] != expected;
        }
    EXPECT_EQ(misplaced, 0);
}
