// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of "zelvanto-cli probe" and "zelvanto-cli decode".
#include "DecoderTesting.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace DecoderTesting;
using TestSupport::ProcessResult;

namespace {

// Hands back the exit code and both outputs without judging them, since many tests here expect a
// failure.
ProcessResult cli(const QStringList &arguments)
{
    return TestSupport::run(TestSupport::cliPath(), arguments);
}

// Encodes a generated WAVE file, which stays beside the result as `name`.wav; tests that check for
// leftovers have to list it as an input. The channel map is switched off so that flac takes the
// channels in the order they come, whatever their number.
QString flacFile(const QString &folder, const QString &name, int bits, int channels, int64_t frames, bool ogg = false)
{
    const QString path = folder + "/" + name;
    QStringList arguments{"-s", "-f", "--channel-map=none",
                          "-o", path, makeWave(folder, name + ".wav", 44100, bits, channels, frames)};
    if (ogg)
        arguments.prepend("--ogg");
    TestSupport::runOrFail("flac", arguments);
    return path;
}

// Also leaves `name`.wav behind. Vorbis is lossy, so this wave is no reference for the samples;
// referenceRaw() decodes the finished .ogg instead.
QString vorbisFile(const QString &folder, const QString &name, int channels, int64_t frames)
{
    const QString path = folder + "/" + name;
    TestSupport::runOrFail("oggenc", {"-Q", "-o", path, makeWave(folder, name + ".wav", 44100, 16, channels, frames)});
    return path;
}

// Reads a WAVE file back with sox as little-endian signed raw PCM.
QByteArray soxRaw(const QString &folder, const QString &wave, int bits)
{
    const QString raw = folder + "/sox.raw";
    TestSupport::runOrFail("sox", {wave, "-t", "raw", "-e", "signed-integer", "-b", QString::number(bits), "-L", raw});
    return TestSupport::readFile(raw);
}

// Decodes the source with the command-line tool of its own format, chosen by the suffix: .ogg is
// Vorbis, .oga is FLAC in Ogg, anything else is plain FLAC. Both tools are told to write
// headerless, signed, little-endian samples, the same form soxRaw() produces, so the results can
// be compared byte for byte.
QByteArray referenceRaw(const QString &folder, const QString &source)
{
    const QString raw = folder + "/reference.raw";
    if (source.endsWith(".ogg"))
        TestSupport::runOrFail("oggdec", {"-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", raw, source});
    else
        TestSupport::runOrFail("flac", {"-d", "-s", "-f", source.endsWith(".oga") ? "--ogg" : "--no-ogg",
                                        "--force-raw-format", "--endian=little", "--sign=signed", "-o", raw, source});
    return TestSupport::readFile(raw);
}

// The output options drop the section wrapper and the key, so that just the value and a line end
// remain.
QString ffprobeLayout(const QString &wave)
{
    ProcessResult probe = TestSupport::runOrFail(
        "ffprobe", {"-v", "error", "-show_entries", "stream=channel_layout", "-of", "default=nw=1:nk=1", wave});
    return QString::fromUtf8(probe.standardOutput).trimmed();
}

// The mask stays 0 for a plain header, which has no such field; a 0 can therefore also come from
// an extensible header that names no speakers.
struct WaveHeader {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bits = 0;
    uint32_t channelMask = 0;
    QByteArray data;
};

// Expects the simplest chunk order: "fmt " directly after the 12 bytes of the RIFF header, its
// body at 20, and "data" right behind it. A 16-byte body puts "data" at 36 and the samples at 44,
// a 40-byte one puts them at 60 and 68.
WaveHeader parseWave(const QByteArray &bytes)
{
    WaveHeader header;
    EXPECT_TRUE(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE");
    // The RIFF size leaves out the 8 bytes of its own tag and size field.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(bytes.constData() + 4), uint32_t(bytes.size() - 8));
    const auto *fmt = bytes.constData() + 20;
    header.formatTag = qFromLittleEndian<uint16_t>(fmt);
    header.channels = qFromLittleEndian<uint16_t>(fmt + 2);
    header.sampleRate = qFromLittleEndian<uint32_t>(fmt + 4);
    header.bits = qFromLittleEndian<uint16_t>(fmt + 14);
    const uint32_t fmtSize = qFromLittleEndian<uint32_t>(bytes.constData() + 16);
    // 0xFFFE marks the extensible format. Its mask follows the 16 common bytes, the 2-byte
    // extension size and the 2-byte count of valid bits, hence offset 20.
    if (header.formatTag == 0xFFFE)
        header.channelMask = qFromLittleEndian<uint32_t>(fmt + 20);
    const qsizetype data = 20 + fmtSize;
    EXPECT_EQ(bytes.mid(data, 4), "data");
    // Takes the declared size, not the rest of the file, so a pad byte after an odd number of
    // bytes is left out. If the file is shorter than declared, mid() returns what there is and the
    // caller's size check fails.
    header.data = bytes.mid(data + 8, qFromLittleEndian<uint32_t>(bytes.constData() + data + 4));
    return header;
}

// The files in a folder other than the given inputs: what a command left behind.
QStringList leftovers(const QString &folder, const QStringList &inputs)
{
    // Hidden files count too, so an unfinished output under a dotted name would show up.
    // Subfolders are not searched.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // Inputs may be full paths or bare names, as both are reduced to the file name. One that does
    // not exist is ignored, so this proves nothing about the inputs themselves.
    for (const QString &input : inputs)
        names.removeAll(QFileInfo(input).fileName());
    return names;
}

} // namespace

TEST(ProbeCommand, PrintsOneBlockPerFile)
{
    const QString folder = TestSupport::makeTemporaryFolder("probe");
    const QString flac = flacFile(folder, "stereo.flac", 16, 2, 44100);
    const QString vorbis = vorbisFile(folder, "three.ogg", 3, 22050);
    ProcessResult result = cli({"probe", flac, vorbis});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    // The decoder's facts, then the metadata record's fields, one block per file.
    const QStringList blocks = QString::fromUtf8(result.standardOutput).split("\n\n");
    // An empty line separates the blocks, so one inside a record would raise the count.
    ASSERT_EQ(blocks.size(), 2) << result.standardOutput.toStdString();
    EXPECT_TRUE(blocks[0].startsWith("file: " + flac +
                                     "\n"
                                     "decoder: FLACDecoder\n"
                                     "sampleRate: 44100\n"
                                     "channelsPerFrame: 2\n"
                                     "bitsPerChannel: 16\n"
                                     "bytesPerFrame: 4\n"
                                     "channelLayoutTag: Stereo (0x00650002)\n"
                                     "channelLabels: Left (1), Right (2)\n"
                                     "totalFrames: 44100\n"))
        << blocks[0].toStdString();
    EXPECT_TRUE(blocks[0].contains("\nsourceKind: FLAC\n"));
    EXPECT_TRUE(blocks[0].endsWith("\nsourceLocation: " + flac));
    // Vorbis orders three channels left, centre, right, which is why Center comes before Right
    // here. A frame has 3 × 2 = 6 bytes.
    EXPECT_TRUE(blocks[1].startsWith("file: " + vorbis +
                                     "\n"
                                     "decoder: OggVorbisDecoder\n"
                                     "sampleRate: 44100\n"
                                     "channelsPerFrame: 3\n"
                                     "bitsPerChannel: 16\n"
                                     "bytesPerFrame: 6\n"
                                     "channelLayoutTag: UseChannelDescriptions (0x00000000)\n"
                                     "channelLabels: Left (1), Center (3), Right (2)\n"
                                     "totalFrames: 22050\n"))
        << blocks[1].toStdString();
    EXPECT_TRUE(blocks[1].contains("\nsourceChannels: 3\n"));
}

// The bad file comes first, so the good block after it shows that probing goes on, while the exit
// code still reports the failure. Seven channels also cover a stream without a known layout.
TEST(ProbeCommand, AFileThatCannotBeOpenedGetsAnErrorLine)
{
    const QString folder = TestSupport::makeTemporaryFolder("probe-bad");
    const QString good = flacFile(folder, "seven.flac", 24, 7, 1000);
    const QString bad = folder + "/text.flac";
    TestSupport::writeFile(bad, "not audio\n");
    ProcessResult result = cli({"probe", bad, good});
    EXPECT_EQ(result.exitCode, 1);
    const QString message = "FLAC Stream Decoder Failed To Process Metadata For File: " + bad;
    const QString out = QString::fromUtf8(result.standardOutput);
    EXPECT_TRUE(out.startsWith("file: " + bad + "\nerror: " + message + "\n\nfile: " + good + "\n"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("channelLayoutTag: Unknown (0xffff0000)\nchannelLabels: none\n")) << out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(result.standardError).contains(message));
}

// Wrong arguments give 2, which keeps them apart from files that fail, which give 1. Naming the
// source as the output counts as wrong arguments.
TEST(DecoderCommands, UsageErrorsExitWithTwo)
{
    const QString folder = TestSupport::makeTemporaryFolder("usage");
    const QString flac = flacFile(folder, "in.flac", 16, 1, 1000);
    const QList<QStringList> cases = {
        {"probe"},
        {"decode"},
        {"decode", flac},
        {"decode", flac, folder + "/a.wav", folder + "/b.wav"},
        {"decode", flac, flac},
        {"nonsense"},
    };
    for (const QStringList &arguments : cases) {
        ProcessResult result = cli(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
    }
    EXPECT_EQ(leftovers(folder, {flac, flac + ".wav"}), QStringList());
}

// A row gives the source to build and the header expected for it. `bits` is the depth of the
// encoded samples for FLAC; for Vorbis it is the depth the decoder delivers.
struct DecodeCase {
    const char *name;
    const char *kind; // "flac", "oga" or "ogg" (Vorbis)
    int bits;
    int channels;
    uint16_t formatTag;
    uint32_t channelMask;
    const char *ffprobeLayout;
};

// googletest finds this by argument type and prints the name in failures instead of the bytes of
// the struct.
void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class DecodeCommand : public ::testing::TestWithParam<DecodeCase> {};

// Checks the header field by field, then lets other programs read the file, so that an error
// shared by the writer and parseWave() still shows.
TEST_P(DecodeCommand, WritesWhatTheDecoderDelivers)
{
    const DecodeCase &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder("decode");
    // No multiple of flac's usual 4096-frame block: three full blocks leave 57 frames, so a short
    // last block is covered.
    constexpr int64_t kFrames = 12345;
    const QString kind = c.kind;
    const QString source = kind == "ogg" ? vorbisFile(folder, "in.ogg", c.channels, kFrames)
                                         : flacFile(folder, "in." + kind, c.bits, c.channels, kFrames, kind == "oga");
    const QString output = folder + "/out.wav";
    ProcessResult result = cli({"decode", source, output});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();

    const WaveHeader wave = parseWave(TestSupport::readFile(output));
    EXPECT_EQ(wave.formatTag, c.formatTag);
    EXPECT_EQ(wave.channels, c.channels);
    EXPECT_EQ(wave.sampleRate, 44100u);
    EXPECT_EQ(wave.bits, c.bits);
    EXPECT_EQ(wave.channelMask, c.channelMask);
    // For example, 12345 frames of six 24-bit channels are 12345 × 6 × 24 / 8 = 222210 bytes.
    EXPECT_EQ(wave.data.size(), kFrames * c.channels * c.bits / 8);

    // Independent readers: sox for the samples, ffprobe for the speaker layout.
    const QByteArray reference = referenceRaw(folder, source);
    EXPECT_TRUE(soxRaw(folder, output, c.bits) == reference);
    // WAVE stores 8-bit samples unsigned and the reference is signed: silence is 0x80 in one and 0
    // in the other. At that depth just the comparison through sox, which converts them, can hold.
    if (c.bits > 8) {
        EXPECT_TRUE(wave.data == reference);
    }
    EXPECT_EQ(ffprobeLayout(output), c.ffprobeLayout);
    EXPECT_EQ(leftovers(folder, {source, source + ".wav", output, folder + "/reference.raw", folder + "/sox.raw"}),
              QStringList());
}

// Up to two channels of at most 16 bits get the plain tag 1; 24 bits or more channels need 0xFFFE.
// The mask has one bit per speaker: 0x33 is front left and right plus back left and right. Where
// it is 0, ffprobe has no layout to report.
INSTANTIATE_TEST_SUITE_P(Table, DecodeCommand,
                         ::testing::Values(DecodeCase{"flac16stereo", "flac", 16, 2, 1, 0, "unknown"},
                                           DecodeCase{"flac8mono", "flac", 8, 1, 1, 0, "unknown"},
                                           DecodeCase{"flac8stereoOgg", "oga", 8, 2, 1, 0, "unknown"},
                                           DecodeCase{"flac24stereo", "flac", 24, 2, 0xFFFE, 0x3, "stereo"},
                                           DecodeCase{"flac24six", "flac", 24, 6, 0xFFFE, 0x3F, "5.1"},
                                           DecodeCase{"flac16quadOgg", "oga", 16, 4, 0xFFFE, 0x33, "quad"},
                                           DecodeCase{"flac16seven", "flac", 16, 7, 0xFFFE, 0, "unknown"},
                                           DecodeCase{"vorbisStereo", "ogg", 16, 2, 1, 0, "unknown"},
                                           DecodeCase{"vorbisSix", "ogg", 16, 6, 0xFFFE, 0, "unknown"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DecoderCommands, FilesThatCannotBeDecodedLeaveNoOutput)
{
    const QString folder = TestSupport::makeTemporaryFolder("decode-bad");
    const QString good = flacFile(folder, "good.flac", 16, 2, 44100);
    const QByteArray goodBytes = TestSupport::readFile(good);
    const QString oggFlac = flacFile(folder, "ogg.oga", 16, 2, 4410, true);

    // The inputs fail at different stages: some before any audio is found, the truncated one after
    // frames were delivered. Its 24576 frames are six whole blocks of 4096, while the total of
    // 44100 still stands in the header at the start.
    const struct {
        QString name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"empty.flac", {}, "FLAC Stream Decoder Failed To Process Metadata For File: %1"},
        {"text.flac", "Just some text.\n", "FLAC Stream Decoder Failed To Process Metadata For File: %1"},
        {"late.ogg", QByteArray(4096, '\0') + TestSupport::readFile(oggFlac),
         "Input does not appear to be an Ogg bitstream."},
        {"ogg-inside.flac", TestSupport::readFile(oggFlac),
         "FLAC Stream Decoder Failed To Process Metadata For File: %1"},
        {"truncated.flac", goodBytes.left(goodBytes.size() * 2 / 3),
         "The File %1 Ended After 24576 Of Its 44100 Frames."},
    };
    for (const auto &c : cases) {
        const QString path = folder + "/" + c.name;
        TestSupport::writeFile(path, c.bytes);
        const QString output = folder + "/" + c.name + ".wav";
        ProcessResult result = cli({"decode", path, output});
        EXPECT_EQ(result.exitCode, 1) << c.name.toStdString();
        EXPECT_FALSE(QFile::exists(output)) << c.name.toStdString();
        // The Ogg message has no place for a path, and arg() would warn about the missing marker.
        const QString message = c.message.contains("%1") ? c.message.arg(path) : c.message;
        EXPECT_TRUE(QString::fromUtf8(result.standardError).contains(message))
            << c.name.toStdString() << ": " << result.standardError.toStdString();
    }
    EXPECT_EQ(leftovers(folder, {good, good + ".wav", oggFlac, oggFlac + ".wav", "empty.flac", "text.flac", "late.ogg",
                                 "ogg-inside.flac", "truncated.flac"}),
              QStringList());

    // A failure leaves an existing output file as it was.
    const QString existing = folder + "/existing.wav";
    // The truncated source fails midway, after frames were decoded, so the old contents show that
    // a partial result does not replace the file. The missing source below fails before any
    // decoding.
    TestSupport::writeFile(existing, "old contents");
    EXPECT_EQ(cli({"decode", folder + "/truncated.flac", existing}).exitCode, 1);
    EXPECT_EQ(TestSupport::readFile(existing), "old contents");
    EXPECT_EQ(cli({"decode", folder + "/missing.flac", existing}).exitCode, 1);
    // Here the source is good and the output cannot be created; that is a failure with 1, not a
    // usage error.
    EXPECT_EQ(cli({"decode", good, folder + "/no-such-folder/out.wav"}).exitCode, 1);
}

// Control characters in tags never reach the terminal raw: the text form
// writes them as \xHH (line breaks and tabs as \n, \r, \t), and the JSON
// form as \u00HH escapes.
TEST(DecoderCommands, ProbeEscapesControlCharactersInTags)
{
    const QString folder = TestSupport::makeTemporaryFolder("probe-controls");
    const QString flac = flacFile(folder, "tagged.flac", 16, 2, 4410);
    // The raw string keeps the escapes as JSON text for the script to decode. A real zero byte
    // could not be passed, as it would end the process argument.
    TestSupport::runOrFail(
        "/usr/bin/python3",
        {ZELVANTO_SOURCE_DIR "/tests/tools/tag_with_mutagen.py", flac,
         R"({"kind": "vorbis", "fields": [["TITLE", "a\u0000b\u001b[31mc\u0007d\u007fe\u0085f\ng"]]})"});

    const ProcessResult text = cli({"probe", flac});
    EXPECT_EQ(text.exitCode, 0);
    // The doubled backslashes stand for single ones in the output. U+0085 takes two bytes in UTF-8
    // but has to appear as one escape, \x85, made from the character and not from its bytes.
    EXPECT_TRUE(text.standardOutput.contains("trackTitle: a\\x00b\\x1b[31mc\\x07d\\x7fe\\x85f\\ng\n"))
        << text.standardOutput.toStdString();
    const ProcessResult json = cli({"probe", "--json", flac});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_TRUE(json.standardOutput.contains(R"("trackTitle": "a\u0000b\u001b[31mc\u0007d)"))
        << json.standardOutput.toStdString();
    // Looks at the whole of both outputs, not just the title. The cast matters where char is
    // signed: bytes of UTF-8 characters would be negative there and pass for control characters.
    for (const ProcessResult *result : {&text, &json})
        for (char c : result->standardOutput)
            EXPECT_FALSE(uint8_t(c) < 0x20 && c != '\n' && c != ' ') << int(c);
}
