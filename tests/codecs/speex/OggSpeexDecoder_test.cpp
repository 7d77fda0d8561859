// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/speex/OggSpeexDecoder.h"

#include "DecoderTesting.h"
#include "TestSupport.h"

#include "platform/ZNException.h"

#include <QDir>

#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

using namespace DecoderTesting;

namespace {

// Offsets in the 80-byte Speex header packet.
enum HeaderField : int {
    // Each field is a 32-bit little-endian integer, which is how withHeaderField writes it.
    kVersionId = 28,
    kRate = 36,
    kMode = 40,
    kModeBitstreamVersion = 44,
    kFramesPerPacket = 64,
    kExtraHeaders = 68,
};
// The header packet starts after the first page's 27-byte header and its
// one-entry segment table.
constexpr int kHeaderPacketOffset = 28;

struct SpeexFile {
    QString path;
    // Length of the wave before encoding, per channel, which the decoder has to report as its
    // total.
    int64_t sourceFrames;
};

// A tone encoded by speexenc. Stereo files get a loud left and a quiet right
// channel: Speex codes stereo as a mono signal plus in-band level data, so
// only a level difference shows that the stereo data was used.
SpeexFile speexFile(const QString &folder, const QString &name, const QString &mode, int rate, int channels,
                    double seconds = 1.0, const QStringList &encoderOptions = {})
{
    // The name already ends in .spx, so the wave is called name.spx.wav and does not collide with
    // the encoded file.
    const QString wave = folder + "/" + name + ".wav";
    // A sweep does not look the same a few periods later, as a steady tone would, so the search
    // for speexdec's alignment can not settle on a wrong place. It ends at 3000 Hz, below the 4000
    // Hz that an 8000 Hz file can hold.
    QStringList soxArguments{
        "-n", "-r",    QString::number(rate),    "-b",   "16",      "-c", QString::number(channels),
        wave, "synth", QString::number(seconds), "sine", "300-3000"};
    // The levels differ eight to one, which leaves room for coding losses above the factor of four
    // that the stereo cases ask for.
    if (channels == 2)
        soxArguments << "sine"
                     << "440"
                     << "remix"
                     << "1v0.8"
                     << "2v0.1";
    else
        soxArguments << "vol"
                     << "0.7";
    TestSupport::runOrFail("sox", soxArguments);
    const QString path = folder + "/" + name;
    make(path, "speexenc", QStringList{mode} + encoderOptions + QStringList{wave, path});
    return {path, int64_t(std::llround(seconds * rate))};
}

// speexdec's raw 16-bit output: the same library decoder, trimmed by the
// granule positions.
QByteArray speexdecReference(const QString &path)
{
    // speexdec writes a WAV header only for names ending in .wav; with this ending the output is
    // samples alone.
    const QString raw = path + ".raw";
    TestSupport::runOrFail("speexdec", {path, raw});
    return TestSupport::readFile(raw);
}

// Turns the outcome of a call into a string for comparison. A call that does not raise gives "no
// exception", which then shows up as the mismatch; exceptions of another type pass through and
// fail the test.
QString exceptionReason(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ZNException &exception) {
        EXPECT_EQ(exception.name(), ZNException::InternalInconsistency);
        return exception.reason();
    }
    return "no exception";
}

// Names the decoder class directly, so broken files reach it without a choice by file name or
// content in between.
std::unique_ptr<ZNDecoder> openSpeex(const QString &path)
{
    return ZNDecoder::create<OggSpeexDecoder>(path);
}

// The size covers the page header, the segment table and the body, so offset plus size is where
// the next page starts.
struct Page {
    qsizetype offset;
    qsizetype size;
};

// Walks the file page by page without libogg. Byte 26 of a page header is the number of segments,
// followed by one length byte for each; their sum is the body. The first page of a Speex file has
// one segment of 80 bytes: 27 + 1 + 80, so the second page starts at 108. The walk ends at the
// first place without "OggS" or with less than a page header left.
std::vector<Page> oggPages(const QByteArray &bytes)
{
    std::vector<Page> pages;
    qsizetype offset = 0;
    while (offset + 27 <= bytes.size() && bytes.mid(offset, 4) == "OggS") {
        const int segments = uint8_t(bytes[offset + 26]);
        qsizetype size = 27 + segments;
        for (int i = 0; i < segments; ++i)
            size += uint8_t(bytes[offset + 27 + i]);
        pages.push_back({offset, size});
        offset += size;
    }
    return pages;
}

// Recomputes the checksum of the page at `offset` after its bytes changed.
void resealPage(QByteArray &bytes, qsizetype offset)
{
    // Finds the page by its exact offset, as its size is not known to the caller. An offset inside
    // a page is reported as a test failure.
    const Page page = [&] {
        for (const Page &p : oggPages(bytes))
            if (p.offset == offset)
                return p;
        ADD_FAILURE() << "no page at " << offset;
        return Page{offset, 0};
    }();
    const int headerSize = 27 + uint8_t(bytes[offset + 26]);
    // The page structure points into the byte array, so libogg writes the new checksum in place.
    // data() detaches first, so other arrays that shared these bytes keep their old contents.
    ogg_page og{};
    og.header = reinterpret_cast<unsigned char *>(bytes.data() + offset);
    og.header_len = headerSize;
    og.body = reinterpret_cast<unsigned char *>(bytes.data() + offset + headerSize);
    og.body_len = long(page.size - headerSize);
    ogg_page_checksum_set(&og);
}

// Takes the bytes by value, so one good file can serve for many changed copies. The value goes in
// lowest byte first: -3 becomes FD FF FF FF.
QByteArray withHeaderField(QByteArray bytes, HeaderField field, int32_t value)
{
    for (int b = 0; b < 4; ++b)
        bytes[kHeaderPacketOffset + field + b] = char(uint32_t(value) >> (8 * b));
    // The Speex header is alone on the first page. With the old checksum libogg would reject that
    // page, and the test would see a damaged stream in place of a bad field.
    resealPage(bytes, 0);
    return bytes;
}

QString writeCase(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder + "/" + name;
    TestSupport::writeFile(path, bytes);
    return path;
}

// Level of one channel of interleaved 16-bit samples; 0 when there are no frames, which avoids
// dividing by zero.
double rms(const QByteArray &pcm, int channels, int channel)
{
    const auto *samples = reinterpret_cast<const int16_t *>(pcm.constData());
    const qsizetype frames = pcm.size() / (2 * channels);
    double sum = 0;
    for (qsizetype i = 0; i < frames; ++i)
        sum += double(samples[i * channels + channel]) * samples[i * channels + channel];
    return frames ? std::sqrt(sum / double(frames)) : 0;
}

struct ModeCase {
    // Also the suffix of the test's name, so it may hold only characters that GoogleTest accepts
    // there, with no spaces or hyphens.
    const char *name;
    const char *modeOption;
    int rate;
    int channels;
    // Samples per channel in one Speex frame. At the rates of the table that is 20 ms: 160 at 8000
    // Hz, 320 at 16000 Hz, 640 at 32000 Hz.
    int frameSize;
    QStringList encoderOptions;
};

// GoogleTest finds this by its name and prints the case with it; otherwise it would dump the bytes
// of the structure.
void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpeexModes : public ::testing::TestWithParam<ModeCase> {};

} // namespace

// Both decoders use the system's libspeex with the perceptual enhancer and
// the in-band stereo handler, so once speexdec's trimming is lined up the
// samples must be identical: any difference is a decoding fault, not noise.
TEST_P(SpeexModes, DecodeAtTheHeaderFormatLikeSpeexdec)
{
    const ModeCase &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(c.name);
    const SpeexFile file =
        speexFile(folder, QString(c.name) + ".spx", c.modeOption, c.rate, c.channels, 1.0, c.encoderOptions);

    // Goes through the general lookup, so the test also covers that an .spx file is given to this
    // decoder.
    auto decoder = ZNDecoder::decoderWithFilename(file.path);
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->decoderName(), "OggSpeexDecoder");
    const AudioStreamBasicDescription format = decoder->decodeFormat();
    EXPECT_EQ(format.mSampleRate, double(c.rate));
    EXPECT_EQ(format.mChannelsPerFrame, uint32_t(c.channels));
    EXPECT_EQ(format.mBitsPerChannel, 16u);
    EXPECT_EQ(format.mBytesPerFrame, uint32_t(2 * c.channels));
    EXPECT_EQ(format.mFormatFlags, kDecoderOutputFormatFlags);
    ASSERT_TRUE(decoder->channelLayout());
    EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag,
              c.channels == 2 ? kAudioChannelLayoutTag_Stereo : kAudioChannelLayoutTag_Mono);
    // speexenc's last granule position is the source's length.
    EXPECT_EQ(decoder->totalFrames(), file.sourceFrames);

    const DecodeResult result = decodeAll(*decoder, 1000);
    ASSERT_TRUE(result.reachedEnd);
    // Untrimmed: the lookahead and the padding of the last packet come along.
    const auto *speex = static_cast<OggSpeexDecoder *>(decoder.get());
    // For four wideband frames per packet this is 1280, the most that the decoded length may go
    // beyond the source.
    const int64_t packetFrames = int64_t(c.frameSize) * speex->nframes();
    EXPECT_GE(result.frames, file.sourceFrames);
    EXPECT_LE(result.frames, file.sourceFrames + packetFrames);

    const QByteArray reference = speexdecReference(file.path);
    // An empty reference would equal an empty slice at offset 0 and let the comparison below pass.
    ASSERT_GT(reference.size(), 0);
    const qsizetype bytesPerFrame = 2 * c.channels;
    // Slides the reference over the decoded PCM one frame at a time, up to two Speex frames, and
    // stops at the first exact match. Near the end mid() returns fewer bytes than asked for, which
    // can not match.
    qsizetype offset = -1;
    for (qsizetype frames = 0; frames <= 2 * c.frameSize && offset < 0; ++frames)
        if (result.pcm.mid(frames * bytesPerFrame, reference.size()) == reference)
            offset = frames;
    EXPECT_GE(offset, 0) << "no alignment makes the PCM equal to speexdec's";

    if (c.channels == 2) {
        EXPECT_GT(rms(result.pcm, 2, 0), 4 * rms(result.pcm, 2, 1)) << "stereo levels lost";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SpeexModes,
                         ::testing::Values(ModeCase{"narrowband", "-n", 8000, 1, 160, {}},
                                           ModeCase{"wideband", "-w", 16000, 1, 320, {}},
                                           ModeCase{"ultrawideband", "-u", 32000, 1, 640, {}},
                                           ModeCase{"stereo", "-w", 16000, 2, 320, {}},
                                           ModeCase{"fourFramesPerPacket", "-w", 16000, 1, 320, {"--nframes", "4"}},
                                           ModeCase{"vbr", "-n", 8000, 2, 160, {"--vbr", "--quality", "4"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A packet of 4 wideband mono frames needs 4 × 320 × 2 bytes; a fill with less
// room decodes nothing and does not end the stream.
TEST(OggSpeexDecoder, FillsOnlyWholePacketsThatFit)
{
    const QString folder = TestSupport::makeTemporaryFolder("fill");
    // Three seconds are about 96000 bytes of PCM. The stream has to hold more than the ring, or
    // the last fill below would stop at the end of the audio and not for lack of room.
    const SpeexFile file = speexFile(folder, "four.spx", "-w", 16000, 1, 3.0, {"--nframes", "4"});
    auto decoder = openSpeex(file.path);
    ASSERT_TRUE(decoder);
    RingBuffer &ring = decoder->pcmBuffer();
    constexpr uint32_t kPacketBytes = 4 * 320 * 2;

    // Leaves 2558 bytes free, one sample short of the 2560 that a packet needs.
    std::vector<uint8_t> filler(ring.size() - (kPacketBytes - 2), 0);
    ring.putData(filler.data(), uint32_t(filler.size()));
    decoder->fillPCMBuffer();
    EXPECT_EQ(ring.freeSpaceAvailable(), kPacketBytes - 2);
    EXPECT_FALSE(decoder->isEndOfFile());

    // Reading two bytes opens the missing room, so exactly one packet fits and the ring is full
    // afterwards.
    ring.getData(filler.data(), 2);
    decoder->fillPCMBuffer();
    EXPECT_EQ(ring.freeSpaceAvailable(), 0u);

    ring.reset();
    decoder->fillPCMBuffer();
    EXPECT_EQ(ring.bytesAvailable() % kPacketBytes, 0u);
    // From an empty ring the fill goes on until the rest is smaller than a packet, so what stays
    // free is the remainder of the division.
    EXPECT_EQ(ring.freeSpaceAvailable(), ring.size() % kPacketBytes);
}

TEST(OggSpeexDecoder, HeaderFieldsDecideWhatIsAudio)
{
    const QString folder = TestSupport::makeTemporaryFolder("extra");
    const SpeexFile file = speexFile(folder, "nb.spx", "-n", 8000, 1);
    const QByteArray bytes = TestSupport::readFile(file.path);
    auto plain = openSpeex(file.path);
    ASSERT_TRUE(plain);
    // Counted from the unchanged file and not taken from its length, because decoding also
    // delivers the lookahead and padding.
    const int64_t allFrames = decodeAll(*plain).frames;

    // One extra header: the first audio packet is taken for it.
    auto skipping = openSpeex(writeCase(folder, "extra1.spx", withHeaderField(bytes, kExtraHeaders, 1)));
    ASSERT_TRUE(skipping);
    EXPECT_EQ(static_cast<OggSpeexDecoder *>(skipping.get())->extra_headers(), 1);
    // One packet of one narrowband frame is missing, 160 samples.
    EXPECT_EQ(decodeAll(*skipping).frames, allFrames - 160);

    // So many extra headers that no audio is left: less than the page
    // headers declare is a failure, not a silent empty file.
    auto nothing = openSpeex(writeCase(folder, "extraMany.spx", withHeaderField(bytes, kExtraHeaders, 1000000)));
    // Opening succeeds, as the header itself is readable; the lack of audio shows only when
    // decoding reaches the end.
    ASSERT_TRUE(nothing);
    EXPECT_EQ(exceptionReason([&] { decodeAll(*nothing); }), "The Speex Stream Ended After 0 Of 8000 Samples.");

    // The two headers alone, the second ending the stream: no samples, no error.
    const std::vector<Page> pages = oggPages(bytes);
    // Speex header, comment, and at least one page of audio, whose start is where the file is cut.
    ASSERT_GE(pages.size(), 3u);
    QByteArray headersOnly = bytes.left(pages[2].offset);
    // Byte 5 of a page header holds the flags, and 0x04 marks the last page of the stream. Without
    // it the file would count as cut short.
    headersOnly[pages[1].offset + 5] = char(headersOnly[pages[1].offset + 5] | 0x04);
    resealPage(headersOnly, pages[1].offset);
    auto empty = openSpeex(writeCase(folder, "headers.spx", headersOnly));
    ASSERT_TRUE(empty);
    const DecodeResult result = decodeAll(*empty);
    EXPECT_TRUE(result.reachedEnd);
    EXPECT_EQ(result.frames, 0);
}

TEST(OggSpeexDecoder, BadHeadersRaiseTheirMessages)
{
    const QString folder = TestSupport::makeTemporaryFolder("headers");
    const QByteArray bytes = TestSupport::readFile(speexFile(folder, "wb.spx", "-w", 16000, 1).path);
    QByteArray notSpeex = bytes;
    // Five bytes replace five, so the packet and segment lengths stay true and the magic alone is
    // wrong.
    notSpeex.replace(kHeaderPacketOffset, 5, "Spoox");
    resealPage(notSpeex, 0);
    // An empty first page: a valid page with no packet on it.
    QByteArray emptyPage = bytes.left(27);
    // With no segments the page is its 27 header bytes and nothing more.
    emptyPage[26] = 0;
    resealPage(emptyPage, 0);

    struct BadCase {
        const char *name;
        QByteArray bytes;
        QString reason;
    };
    // The first rows fail in the container. From the bad magic on, each file differs from a good
    // one in a single header field, so the message can be put down to that field.
    const std::vector<BadCase> cases = {
        {"text.spx", "This is not an Ogg file at all.\n", "The file does not appear to be an Ogg bitstream."},
        {"empty.spx", "", "The file does not appear to be an Ogg bitstream."},
        {"nopacket.spx", emptyPage, "Error reading initial Ogg packet header."},
        {"magic.spx", notSpeex, "Cannot read Speex header."},
        // libspeex itself refuses modes it does not know.
        {"mode.spx", withHeaderField(bytes, kMode, 3), "Cannot read Speex header."},
        {"version.spx", withHeaderField(bytes, kVersionId, 2),
         "This file was encoded with Speex bit-stream version 2, which I don't know how to decode"},
        {"modeversion.spx", withHeaderField(bytes, kModeBitstreamVersion, 7),
         "The file was encoded with a different version of Speex."},
        {"frames.spx", withHeaderField(bytes, kFramesPerPacket, 100000),
         "The Speex Header Gives An Invalid Number Of Frames Per Packet: 100000."},
        {"negativeframes.spx", withHeaderField(bytes, kFramesPerPacket, -3),
         "The Speex Header Gives An Invalid Number Of Frames Per Packet: -3."},
        {"rate.spx", withHeaderField(bytes, kRate, 0), "The Speex Header Gives An Invalid Sample Rate: 0 Hz."},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeCase(folder, c.name, c.bytes);
        EXPECT_EQ(exceptionReason([&] { openSpeex(path); }), c.reason);
        // A refused file must be left byte for byte as it was.
        EXPECT_EQ(TestSupport::readFile(path), c.bytes) << "source touched";
    }

    EXPECT_EQ(exceptionReason([&] { openSpeex(folder + "/missing.spx"); }),
              "Unable to open the input file (No such file or directory).");
    // A folder opens but cannot be read.
    QDir(folder).mkdir("folder.spx");
    EXPECT_EQ(exceptionReason([&] { openSpeex(folder + "/folder.spx"); }),
              "Unable to read from the input file (Is a directory).");
}

// Speex in Ogg has an end-of-stream page; a file without it was cut short,
// and a page missing in the middle is a hole. Neither may pass for the end.
TEST(OggSpeexDecoder, MissingDataIsALossOfStreaming)
{
    const QString folder = TestSupport::makeTemporaryFolder("truncated");
    const QByteArray bytes = TestSupport::readFile(speexFile(folder, "long.spx", "-w", 16000, 1, 8.0).path);
    const std::vector<Page> pages = oggPages(bytes);
    // With five pages the middle one has index 2, the first after the two header pages, so the
    // damage below can not hit the headers.
    ASSERT_GE(pages.size(), 5u);
    const Page &middle = pages[pages.size() / 2];

    QByteArray withoutPage = bytes;
    // The pages after the gap stay valid, but their sequence numbers jump by one, which is how
    // libogg notices the hole.
    withoutPage.remove(middle.offset, middle.size);
    QByteArray damagedPage = bytes;
    // One flipped bit, deliberately without resealing: the checksum no longer fits and libogg
    // drops the page.
    damagedPage[middle.offset + middle.size / 2] = char(damagedPage[middle.offset + middle.size / 2] ^ 0x40);

    // The first three lose the end-of-stream page to a cut, the last two keep it and lose a page
    // before it.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"insidePage.spx", bytes.left(middle.offset + middle.size / 2)},
        {"atPageBoundary.spx", bytes.left(middle.offset)},
        {"lastPageCut.spx", bytes.left(bytes.size() - 10)},
        {"pageMissing.spx", withoutPage},
        {"pageDamaged.spx", damagedPage},
    };
    for (const auto &[name, damaged] : cases) {
        SCOPED_TRACE(name);
        auto decoder = ZNDecoder::decoderWithFilename(writeCase(folder, name, damaged));
        // The headers are intact, so each file opens; the loss may only be raised while decoding.
        ASSERT_TRUE(decoder);
        EXPECT_EQ(exceptionReason([&] { decodeAll(*decoder); }), "Ogg loss of streaming.");
    }
}

// Packet contents overwritten with random bytes (pages resealed, so libogg
// passes them on): decoding ends, raises or refuses, but never crashes or
// runs on.
TEST(OggSpeexDecoder, GarbledPacketsEndInAnAnswer)
{
    const QString folder = TestSupport::makeTemporaryFolder("garbled");
    const QByteArray bytes = TestSupport::readFile(speexFile(folder, "st.spx", "-w", 16000, 2, 2.0).path);
    const std::vector<Page> pages = oggPages(bytes);
    // A fixed seed gives the same forty files in each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 40; ++round) {
        QByteArray garbled = bytes;
        // Pages 0 and 1 are the header and the comment; they stay whole so that the damage reaches
        // the packet decoder.
        for (size_t p = 2; p < pages.size(); ++p) {
            const int headerSize = 27 + uint8_t(garbled[pages[p].offset + 26]);
            const qsizetype bodySize = pages[p].size - headerSize;
            // The damage grows with the round, from 1 overwritten byte per page to 40. The same
            // byte may be hit twice.
            for (int i = 0; i < 1 + round; ++i)
                garbled[pages[p].offset + headerSize + qsizetype(random() % uint32_t(bodySize))] = char(random());
            resealPage(garbled, pages[p].offset);
        }
        const QString path = writeCase(folder, QString("garbled%1.spx").arg(round), garbled);
        try {
            auto decoder = openSpeex(path);
            ASSERT_TRUE(decoder);
            const DecodeResult result = decodeAll(*decoder);
            EXPECT_TRUE(result.reachedEnd);
            // Two seconds of source plus one wideband frame is the limit for garbled data that
            // still decodes to the end.
            EXPECT_LE(result.frames, 2 * 16000 + 320);
        } catch (const ZNException &exception) {
            // Garbage can also read as a terminator, ending packets early.
            EXPECT_TRUE(exception.reason().startsWith("Speex decoding") ||
                        exception.reason().startsWith("The Speex Stream Ended After"))
                << exception.reason().toStdString();
        }
    }
}

TEST(OggSpeexDecoder, CommandLineConvertsToValidFLAC)
{
    const QString folder = TestSupport::makeTemporaryFolder("cli");
    const SpeexFile file = speexFile(folder, "voice.spx", "-u", 32000, 1);
    auto decoder = openSpeex(file.path);
    ASSERT_TRUE(decoder);
    // The converted file is measured against what the decoder delivers, which can be more than the
    // source's length.
    const int64_t frames = decodeAll(*decoder).frames;

    const QString out = folder + "/out";
    TestSupport::runOrFail(TestSupport::cliPath(), {"convert", "-q", "-f", "flac", "-o", out, file.path});
    const QString flac = out + "/voice.flac";
    // Decodes the file and compares it with the checksum stored in it.
    TestSupport::runOrFail("flac", {"-t", "-s", flac});
    const TestSupport::ProcessResult info =
        TestSupport::runOrFail("metaflac", {"--show-total-samples", "--show-sample-rate", flac});
    // metaflac prints one value per line in the order of its options: first the sample count, then
    // the rate.
    EXPECT_EQ(info.standardOutput, QByteArray::number(frames) + "\n32000\n");
}
