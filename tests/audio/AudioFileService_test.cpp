// SPDX-License-Identifier: GPL-3.0-or-later
// The facts the audio file service gives about files made by sox, ffmpeg and
// lame: container, data format, length, layout, information dictionary and
// user-data chunks; its statuses for bad input; reading at a client format.
#include "DecoderTesting.h"
#include "TestSupport.h"

#include "audio/AudioFileService.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace DecoderTesting;

namespace {

// Opens files written at test time through AudioFileService::openForReading and compares what the
// reader reports with fixed expectations and with ffmpeg's own decode. The table of cases feeds
// one parameterised test: build() turns a row into a file, and the test body checks that row
// against the reader. The other tests use makeTone() files as they are, tag them through ffmpeg,
// or append and assemble raw bytes, to reach dictionaries, user-data chunks, damaged headers and
// partial frames. Reading always follows the same path: open, optionally set a client format, then
// call read() until it gives zero frames.
const QStringList kFFmpeg{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "%in"};

// The rows fill this struct by position, so a field added anywhere but at the end shifts the
// values in every row.
struct FactsCase {
    // Serves three purposes: the file name, whose extension picks the container when the tool gets
    // no explicit type; the name of the temporary folder, without the extension; and the test's
    // name in the report.
    QString name;
    QStringList tool; // %in is a 16-bit stereo tone of 1.3 s (57330 frames), %out the file
    uint32_t fileType;
    QString fileTypeName;
    uint32_t formatID;
    // For linear PCM these are bits: 1 float, 2 big-endian, 4 signed, 8 packed. So 12 is signed
    // and packed, 14 the same in big-endian order, 9 packed float, and 8 alone unsigned. Single
    // bytes have no order, which is why the 8-bit AIFF row has 12 where the 24-bit one has 14.
    uint32_t formatFlags;
    // Zero for codecs without a fixed sample width; the Apple Lossless rows carry the source width
    // in formatFlags instead.
    uint32_t bitsPerChannel;
    uint32_t channels;
    int64_t lengthFrames; // -1: as many as ffmpeg decodes
    QString formatName;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FactsCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const FactsCase &c, std::ostream *os)
{
    *os << c.name.toStdString();
}

// Several rows differ in one respect only. AAC goes into four containers, so the file type has to
// change while the format stays. The two lame rows differ by -t, which leaves out the tag frame
// that records the encoder's delay and padding: with the tag the exact 57330 frames are expected,
// without it only what ffmpeg decodes.
std::vector<FactsCase> factsCases()
{
    // sox applies format options to the file name that follows them, so the rows put "-b" and "-e"
    // between this prefix and "%out" to change the output and not the input.
    const QStringList sox{"sox", "%in"};
    return {
        {"pcm16.wav", sox + QStringList{"%out"}, kAudioFileWAVEType, "WAVE", kAudioFormatLinearPCM, 12, 16, 2, 57330,
         "Linear PCM, 16-bit little-endian signed integer"},
        {"pcm8.wav", sox + QStringList{"-b", "8", "%out"}, kAudioFileWAVEType, "WAVE", kAudioFormatLinearPCM, 8, 8, 2,
         57330, "Linear PCM, 8-bit unsigned integer"},
        {"pcm24.aiff", sox + QStringList{"-b", "24", "%out"}, kAudioFileAIFFType, "AIFF", kAudioFormatLinearPCM, 14, 24,
         2, 57330, "Linear PCM, 24-bit big-endian signed integer"},
        {"pcm8.aiff", sox + QStringList{"-b", "8", "%out"}, kAudioFileAIFFType, "AIFF", kAudioFormatLinearPCM, 12, 8, 2,
         57330, "Linear PCM, 8-bit signed integer"},
        {"sowt.aifc", kFFmpeg + QStringList{"-c:a", "pcm_s16le", "-f", "aiff", "%out"}, kAudioFileAIFCType, "AIFC",
         kAudioFormatLinearPCM, 12, 16, 2, 57330, "Linear PCM, 16-bit little-endian signed integer"},
        {"big.caf", sox + QStringList{"%out"}, kAudioFileCAFType, "CAF", kAudioFormatLinearPCM, 14, 16, 2, 57330,
         "Linear PCM, 16-bit big-endian signed integer"},
        {"little.caf", kFFmpeg + QStringList{"-c:a", "pcm_s16le", "%out"}, kAudioFileCAFType, "CAF",
         kAudioFormatLinearPCM, 12, 16, 2, 57330, "Linear PCM, 16-bit little-endian signed integer"},
        {"float.wav", sox + QStringList{"-e", "floating-point", "-b", "32", "%out"}, kAudioFileWAVEType, "WAVE",
         kAudioFormatLinearPCM, 9, 32, 2, 57330, "Linear PCM, 32-bit little-endian float"},
        {"rf64.wav", kFFmpeg + QStringList{"-rf64", "always", "%out"}, kAudioFileRF64Type, "RF64",
         kAudioFormatLinearPCM, 12, 16, 2, 57330, "Linear PCM, 16-bit little-endian signed integer"},
        {"wave64.w64", sox + QStringList{"%out"}, kAudioFileWave64Type, "Wave64", kAudioFormatLinearPCM, 12, 16, 2,
         57330, "Linear PCM, 16-bit little-endian signed integer"},
        {"ulaw.au", sox + QStringList{"-e", "u-law", "%out"}, kAudioFileNextType, "NeXT/Sun", kAudioFormatULaw, 0, 8, 2,
         57330, "\u00B5-law 2:1"},
        {"alaw.wav", sox + QStringList{"-e", "a-law", "%out"}, kAudioFileWAVEType, "WAVE", kAudioFormatALaw, 0, 8, 2,
         57330, "A-law 2:1"},
        {"ima.wav", sox + QStringList{"-e", "ima-adpcm", "%out"}, kAudioFileWAVEType, "WAVE", kAudioFormatDVIIntelIMA,
         0, 0, 2, -1, "IMA ADPCM"},
        {"aac.m4a", kFFmpeg + QStringList{"-c:a", "aac", "%out"}, kAudioFileM4AType, "Apple MPEG-4 Audio",
         kAudioFormatMPEG4AAC, 0, 0, 2, -1, "AAC"},
        {"aac.mp4", kFFmpeg + QStringList{"-c:a", "aac", "%out"}, kAudioFileMPEG4Type, "MPEG-4 Audio",
         kAudioFormatMPEG4AAC, 0, 0, 2, -1, "AAC"},
        {"aac.3gp", kFFmpeg + QStringList{"-c:a", "aac", "%out"}, kAudioFile3GPType, "3GPP Audio", kAudioFormatMPEG4AAC,
         0, 0, 2, -1, "AAC"},
        {"adts.aac", kFFmpeg + QStringList{"-c:a", "aac", "-f", "adts", "%out"}, kAudioFileAAC_ADTSType, "AAC ADTS",
         kAudioFormatMPEG4AAC, 0, 0, 2, -1, "AAC"},
        {"alac24.m4a", kFFmpeg + QStringList{"-c:a", "alac", "-sample_fmt", "s32p", "%out"}, kAudioFileM4AType,
         "Apple MPEG-4 Audio", kAudioFormatAppleLossless, kAppleLosslessFormatFlag_24BitSourceData, 0, 2, 57330,
         "Apple Lossless"},
        {"alac16.caf", kFFmpeg + QStringList{"-c:a", "alac", "%out"}, kAudioFileCAFType, "CAF",
         kAudioFormatAppleLossless, kAppleLosslessFormatFlag_16BitSourceData, 0, 2, 57330, "Apple Lossless"},
        {"lame.mp3",
         {"lame", "--quiet", "%in", "%out"},
         kAudioFileMP3Type,
         "MPEG Layer 3",
         kAudioFormatMPEGLayer3,
         0,
         0,
         2,
         57330,
         "MPEG Layer 3"},
        {"nolame.mp3",
         {"lame", "--quiet", "-t", "%in", "%out"},
         kAudioFileMP3Type,
         "MPEG Layer 3",
         kAudioFormatMPEGLayer3,
         0,
         0,
         2,
         -1,
         "MPEG Layer 3"},
    };
}

// Makes the source tone, then runs the row's tool with the placeholders filled in. A placeholder
// is replaced only where it is a whole argument; "%out" inside a longer string would reach the
// tool unchanged.
QString build(const FactsCase &c, const QString &folder)
{
    // The rows' fixed length comes from here: 1.3 s at 44100 Hz is 57330 frames. A different
    // duration means changing the table and the duration check too.
    const QString source = makeTone(folder + "/source.wav", 2, 16, 1.3);
    const QString path = folder + "/" + c.name;
    QStringList arguments;
    // The first entry of the list is the program itself, so the arguments start at the second.
    for (const QString &argument : c.tool.mid(1))
        arguments << (argument == "%in" ? source : argument == "%out" ? path : argument);
    return make(path, c.tool.first(), arguments);
}

// Holds no state; it only lets TEST_P hand one row at a time to the body through GetParam().
class ServiceFacts : public ::testing::TestWithParam<FactsCase> {};

} // namespace

TEST_P(ServiceFacts, describeTheFile)
{
    const FactsCase &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(QFileInfo(c.name).completeBaseName());
    const QString path = build(c, folder);

    // Starts at a value that is not success, so the check for 0 below also proves that a
    // successful open writes the status.
    OSStatus status = -1;
    std::unique_ptr<AudioFileReader> file = AudioFileService::openForReading(path, &status);
    ASSERT_TRUE(file) << statusToString(status).toStdString();
    EXPECT_EQ(status, 0);
    // Compared as text, so that a mismatch shows two readable four-character codes and not two
    // large integers.
    EXPECT_EQ(fourCCToString(file->fileType()), fourCCToString(c.fileType));
    EXPECT_EQ(AudioFileService::fileTypeName(file->fileType()), c.fileTypeName);

    const AudioStreamBasicDescription format = file->dataFormat();
    EXPECT_EQ(fourCCToString(format.mFormatID), fourCCToString(c.formatID));
    EXPECT_EQ(format.mFormatFlags, c.formatFlags);
    EXPECT_EQ(format.mBitsPerChannel, c.bitsPerChannel);
    EXPECT_EQ(format.mChannelsPerFrame, c.channels);
    EXPECT_EQ(format.mSampleRate, 44100);
    EXPECT_EQ(AudioFileService::formatName(format), c.formatName);

    // The length is what reading delivers, which FFmpeg's decoder confirms.
    int64_t length = 0;
    ASSERT_EQ(file->lengthFrames(length), 0);
    // Stereo at 16 bits is 4 bytes a frame whatever the width of the file, because ffmpeg is asked
    // for s16le: 57330 frames arrive as 229320 bytes. A row with another channel count would need
    // another divisor.
    const int64_t decodedByFFmpeg = ffmpegPCM(path, "s16le").size() / 4;
    // A row with a fixed length is held to both figures, so the reader and ffmpeg cannot drift
    // together unnoticed. For -1 this check repeats the next one.
    EXPECT_EQ(length, c.lengthFrames >= 0 ? c.lengthFrames : decodedByFFmpeg);
    EXPECT_EQ(length, decodedByFFmpeg);
    // The margin leaves room for codecs that work in whole packets: 1024 AAC frames last about
    // 0.023 s at this rate, so 0.06 s covers two packets and a little more.
    EXPECT_NEAR(file->estimatedDuration(), 1.3, 0.06);
    EXPECT_EQ(file->channelLayout()->mChannelLayoutTag, kAudioChannelLayoutTag_Stereo);
    EXPECT_GT(file->bitRate(), 0u);
    EXPECT_TRUE(file->infoDictionary().contains("approximate duration in seconds"));
}

INSTANTIATE_TEST_SUITE_P(Files, ServiceFacts, ::testing::ValuesIn(factsCases()),
                         [](const ::testing::TestParamInfo<FactsCase> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and wants each one unique. The extension is kept as a suffix
                             // because pcm8.wav and pcm8.aiff would otherwise share a name: they
                             // become pcm8_wav and pcm8_aiff.
                             return QString(info.param.name).replace('.', '_').toStdString();
                         });

TEST(AudioFileService, bitRateAndLayoutOfPCM)
{
    const QString folder = TestSupport::makeTemporaryFolder("pcmfacts");
    const QString stereo = makeTone(folder + "/stereo.wav", 2, 16, 0.5);
    auto file = AudioFileService::openForReading(stereo);
    ASSERT_TRUE(file);
    // Uncompressed audio has an exact rate: 44100 frames × 2 channels × 16 bits = 1411200 bits a
    // second.
    EXPECT_EQ(file->bitRate(), 1411200u);
    EXPECT_DOUBLE_EQ(file->estimatedDuration(), 0.5);

    // sox writes more than two channels with a channel mask: the layout is
    // that bitmap; without a declared layout a mono file is Mono.
    const QString six = makeTone(folder + "/six.wav", 6, 24, 0.2);
    file = AudioFileService::openForReading(six);
    ASSERT_TRUE(file);
    AudioChannelLayoutPtr layout = file->channelLayout();
    EXPECT_EQ(layout->mChannelLayoutTag, kAudioChannelLayoutTag_UseChannelBitmap);
    // The six lowest bits, one for each channel of the file.
    EXPECT_EQ(layout->mChannelBitmap, 0x3Fu);
    EXPECT_EQ(file->dataFormat().mBitsPerChannel, 24u);

    const QString mono = makeTone(folder + "/mono.aiff", 1, 16, 0.2);
    file = AudioFileService::openForReading(mono);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->channelLayout()->mChannelLayoutTag, kAudioChannelLayoutTag_Mono);
}

// The information dictionary under the platform's keys, from RIFF INFO
// chunks, MPEG-4 items and ID3v2 frames; a CAF information chunk gives its
// keys as they are stored (ffmpeg stores its own names).
TEST(AudioFileService, informationDictionary)
{
    const QString folder = TestSupport::makeTemporaryFolder("info");
    const QString source = makeTone(folder + "/source.wav", 2, 16, 0.5);
    // Given under ffmpeg's generic names, which its muxers translate into each container's own
    // tags. Some come back under other keys: comment as "comments", date as "year", track as
    // "track number".
    const QStringList metadata{"-metadata", "title=The Title", "-metadata", "artist=The Artist",
                               "-metadata", "album=The Album", "-metadata", "comment=A Comment",
                               "-metadata", "genre=Jazz",      "-metadata", "date=1999",
                               "-metadata", "track=3/12",      "-metadata", "copyright=Someone"};
    // What all three files in the loop must give. The track number is left to the rows that expect
    // it, as the WAVE row makes no claim about it.
    const QMap<QString, QString> common{{"title", "The Title"},    {"artist", "The Artist"}, {"album", "The Album"},
                                        {"comments", "A Comment"}, {"genre", "Jazz"},        {"year", "1999"},
                                        {"copyright", "Someone"}};
    const struct {
        const char *name;
        // Placed after the input and before the output path, so ffmpeg takes these as output
        // options. TBPM, TKEY and TSRC are names of ID3v2 frames, which puts tempo, key and ISRC
        // into the MP3 directly.
        QStringList extra;
        QMap<QString, QString> more;
    } files[] = {
        {"info.wav", {}, {}},
        {"info.m4a",
         {"-c:a", "aac", "-metadata", "composer=Composer"},
         {{"track number", "3/12"}, {"composer", "Composer"}}},
        {"info.mp3",
         {"-c:a", "libmp3lame", "-metadata", "composer=Composer", "-metadata", "TBPM=120", "-metadata", "TKEY=Am",
          "-metadata", "TSRC=USABC9900001"},
         {{"track number", "3/12"},
          {"composer", "Composer"},
          {"tempo", "120"},
          {"key signature", "Am"},
          {"ISRC", "USABC9900001"}}},
    };
    for (const auto &f : files) {
        const QString path = folder + "/" + f.name;
        make(path, "ffmpeg",
             QStringList{"-v", "error", "-nostdin", "-i", source} + metadata + f.extra + QStringList{path});
        auto file = AudioFileService::openForReading(path);
        ASSERT_TRUE(file) << f.name;
        // A fresh copy for each file, so that the keys one row adds are not expected of the next.
        QMap<QString, QString> expected = common;
        for (auto it = f.more.begin(); it != f.more.end(); ++it)
            expected.insert(it.key(), it.value());
        const QMap<QString, QString> &info = file->infoDictionary();
        // Only the expected keys are looked up. Further entries in the dictionary do not fail the
        // test, and a missing key fails because value() gives an empty string for it.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(info.value(it.key()), it.value()) << f.name << " " << it.key().toStdString();
        // Only the start is compared, because the library version that follows depends on the
        // installed ffmpeg.
        EXPECT_TRUE(info.value("encoding application").startsWith("Lavf")) << f.name;
    }

    const QString caf = folder + "/info.caf";
    make(caf, "ffmpeg", QStringList{"-v", "error", "-nostdin", "-i", source} + metadata + QStringList{caf});
    auto file = AudioFileService::openForReading(caf);
    ASSERT_TRUE(file);
    const QMap<QString, QString> &info = file->infoDictionary();
    EXPECT_EQ(info.value("title"), "The Title");
    EXPECT_EQ(info.value("artist"), "The Artist");
    EXPECT_EQ(info.value("track"), "3/12");
    EXPECT_EQ(info.value("comment"), "A Comment");
    EXPECT_TRUE(info.value("encoder").startsWith("Lavf"));
}

namespace {

// Lays out a chunk as identifier, 32-bit size and payload, little-endian for RIFF and big-endian
// for AIFF. The identifier must have four characters, since exactly four bytes are taken from it.
QByteArray riffChunk(const char *id, const QByteArray &payload, bool bigEndian)
{
    QByteArray chunk(id, 4);
    char size[4];
    if (bigEndian)
        qToBigEndian<uint32_t>(uint32_t(payload.size()), size);
    else
        qToLittleEndian<uint32_t>(uint32_t(payload.size()), size);
    chunk.append(size, 4);
    chunk.append(payload);
    // Chunks start at even offsets, and the pad byte is not counted in the size. "odd" is stored
    // with size 3 but takes 4 + 4 + 3 + 1 = 12 bytes; without the pad the header of the next chunk
    // would be read one byte off.
    if (payload.size() % 2)
        chunk.append('\0');
    return chunk;
}

// Appends chunks to a RIFF or AIFF file and corrects its form size.
void appendChunks(const QString &path, const QByteArray &chunks, bool bigEndian)
{
    // The new bytes go straight behind the last one, so the file must already end on a chunk
    // boundary.
    QByteArray bytes = TestSupport::readFile(path) + chunks;
    char size[4];
    if (bigEndian)
        qToBigEndian<uint32_t>(uint32_t(bytes.size() - 8), size);
    else
        qToLittleEndian<uint32_t>(uint32_t(bytes.size() - 8), size);
    // The form size sits at offset 4 in both formats and counts everything after itself, hence the
    // 8 bytes less. Replacing four bytes by four leaves all other offsets where they were.
    bytes.replace(4, 4, QByteArray(size, 4));
    TestSupport::writeFile(path, bytes);
}

// CAF sizes are 64-bit and big-endian, and no pad byte follows. Its file header has no total size
// either, so a chunk can be appended without correcting anything before it.
QByteArray cafChunk(const char *id, const QByteArray &payload)
{
    QByteArray chunk(id, 4);
    char size[8];
    qToBigEndian<uint64_t>(uint64_t(payload.size()), size);
    return chunk + QByteArray(size, 8) + payload;
}

} // namespace

// User-data chunks: every chunk but those of the format, the audio and the
// packet table, by identifier and index, with their exact payloads.
TEST(AudioFileService, userDataChunks)
{
    const QString folder = TestSupport::makeTemporaryFolder("chunks");
    const QString source = makeTone(folder + "/source.wav", 2, 16, 0.3);
    // The length is passed because the payload contains zero bytes; taken as a C string it would
    // end after "MThd".
    const QByteArray midi1("MThd\0\0\0\6\0\0\0\1\0\x60", 14);
    // An odd length on purpose: the pad byte behind it must neither show up in the payload nor
    // throw off the walk to the "uuid" chunk that follows.
    const QByteArray midi2("odd", 3);
    const QByteArray uuid = QByteArray::fromHex("29819273b5bf4aefb78d62d1ef90bb2c0000000161626300");

    // A broadcast WAVE file from ffmpeg, with chunks added after its audio.
    const QString wave = folder + "/bwf.wav";
    make(wave, "ffmpeg",
         {"-v", "error", "-nostdin", "-i", source, "-write_bext", "1", "-metadata", "description=A Description",
          "-metadata", "originator=Zelvanto", wave});
    // Two chunks share one identifier, which gives the index argument something to tell apart.
    appendChunks(wave,
                 riffChunk("midi", midi1, false) + riffChunk("midi", midi2, false) + riffChunk("uuid", uuid, false),
                 false);
    auto file = AudioFileService::openForReading(wave);
    ASSERT_TRUE(file);
    std::vector<uint32_t> ids = file->userDataIDs();
    EXPECT_NE(std::find(ids.begin(), ids.end(), fourCC("bext")), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), fourCC("fmt ")), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), fourCC("data")), ids.end());
    // Asking for an excluded chunk by name is answered as if it were not there: a count of zero
    // and an empty optional.
    EXPECT_EQ(file->userDataCount(fourCC("data")), 0u);
    EXPECT_FALSE(file->userData(fourCC("data"), 0));
    std::optional<QByteArray> bext = file->userData(fourCC("bext"), 0);
    ASSERT_TRUE(bext);
    // The fixed fields of a "bext" chunk take 602 bytes; a coding history of any length may follow
    // them.
    EXPECT_GE(bext->size(), 602);
    EXPECT_TRUE(bext->startsWith("A Description"));
    // The originator comes right after the description, a field of 256 bytes that is filled up
    // when the text is shorter.
    EXPECT_EQ(bext->mid(256, 8), QByteArray("Zelvanto"));
    EXPECT_EQ(file->userDataCount(fourCC("midi")), 2u);
    // Comparing the optional itself with a byte array fails both for an absent chunk and for a
    // different payload, so no separate check for presence is needed.
    EXPECT_EQ(file->userData(fourCC("midi"), 0), midi1);
    EXPECT_EQ(file->userData(fourCC("midi"), 1), midi2);
    EXPECT_EQ(file->userDataSize(fourCC("midi"), 1), 3);
    EXPECT_FALSE(file->userData(fourCC("midi"), 2));
    EXPECT_EQ(file->userData(fourCC("uuid"), 0), uuid);
    // The audio is still read in full.
    EXPECT_EQ(file->dataFormat().mBitsPerChannel, 16u);
    int64_t length = 0;
    file->lengthFrames(length);
    // 0.3 s at 44100 Hz. The appended chunks must not be counted as audio.
    EXPECT_EQ(length, 13230);

    // AIFF, big-endian sizes.
    const QString aiff = makeTone(folder + "/chunks.aiff", 2, 16, 0.3);
    appendChunks(aiff, riffChunk("midi", midi2, true) + riffChunk("APPL", "stoc1234", true), true);
    file = AudioFileService::openForReading(aiff);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->userData(fourCC("midi"), 0), midi2);
    EXPECT_EQ(file->userData(fourCC("APPL"), 0), QByteArray("stoc1234"));
    // The chunk that holds the audio in an AIFF file, left out just as "data" is for WAVE.
    EXPECT_EQ(file->userDataCount(fourCC("SSND")), 0u);

    // CAF, 64-bit sizes, the Apple Loops identifier in a "uuid" chunk.
    const QString caf = folder + "/loops.caf";
    make(caf, "ffmpeg", {"-v", "error", "-nostdin", "-i", source, caf});
    TestSupport::writeFile(caf, TestSupport::readFile(caf) + cafChunk("uuid", uuid));
    file = AudioFileService::openForReading(caf);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->userData(fourCC("uuid"), 0), uuid);
    // The format chunk of a CAF file, left out like "fmt " above.
    EXPECT_EQ(file->userDataCount(fourCC("desc")), 0u);
}

// A chunk that claims more than the file holds, or garbage where a chunk
// header should be, ends the walk without reading past the file.
TEST(AudioFileService, damagedChunksEndTheWalk)
{
    const QString folder = TestSupport::makeTemporaryFolder("damaged");
    const QString wave = makeTone(folder + "/long.wav", 2, 16, 0.3);
    // The size field reads 0x7FFFFFF0 in little-endian order, while only 16 bytes of payload
    // follow.
    QByteArray huge("midi\xF0\xFF\xFF\x7F", 8);
    huge.append("only a few bytes");
    // The form size is still made to match the file, so the false size of the one chunk is the
    // only damage.
    appendChunks(wave, huge, false);
    auto file = AudioFileService::openForReading(wave);
    ASSERT_TRUE(file);
    // The size comes from the header as claimed, but the payload is not handed out when the file
    // cannot supply it. Callers cannot take a reported size as proof that the data exists.
    EXPECT_EQ(file->userDataSize(fourCC("midi"), 0), int64_t(0x7FFFFFF0));
    EXPECT_FALSE(file->userData(fourCC("midi"), 0));

    const QString junk = makeTone(folder + "/junk.wav", 2, 16, 0.3);
    // Read as headers, the zeros would be eight empty chunks of 8 bytes each and lead exactly to
    // the valid "midi" chunk. A count of zero therefore shows that the walk stopped at the first
    // of them.
    appendChunks(junk, QByteArray(64, '\0') + riffChunk("midi", "x", false), false);
    file = AudioFileService::openForReading(junk);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->userDataCount(fourCC("midi")), 0u);
    int64_t length = 0;
    file->lengthFrames(length);
    EXPECT_EQ(length, 13230);
}

// Statuses for files the service does not open.
TEST(AudioFileService, refusesWhatItCannotRead)
{
    const QString folder = TestSupport::makeTemporaryFolder("refused");
    const QString source = makeTone(folder + "/source.wav", 2, 16, 0.5);
    TestSupport::writeFile(folder + "/empty.wav", {});
    TestSupport::writeFile(folder + "/text.wav", QByteArray("Not audio.\n").repeated(500));
    truncatedCopy(source, folder + "/header.wav", 30);
    // An Ogg file under an MPEG-4 name: the extension alone must not get a file accepted.
    make(folder + "/vorbis.m4a", "oggenc", {"-Q", source, "-o", folder + "/vorbis.m4a"});
    make(folder + "/lossless.flac", "sox", {source, folder + "/lossless.flac"});
    // WAVE is a container the service opens, but this codec is not one it accepts, so the status
    // must blame the data format and not the file type.
    make(folder + "/yamaha.wav", "ffmpeg",
         {"-v", "error", "-nostdin", "-i", source, "-c:a", "adpcm_yamaha", folder + "/yamaha.wav"});
    const struct {
        QString name;
        OSStatus status;
    } files[] = {
        {"missing.wav", kAudioFileFileNotFoundError},
        {"", kAudioFileFileNotFoundError},
        {".", kAudioFileUnsupportedFileTypeError},
        {"empty.wav", kAudioFileUnsupportedFileTypeError},
        {"text.wav", kAudioFileUnsupportedFileTypeError},
        {"header.wav", kAudioFileInvalidFileError},
        {"vorbis.m4a", kAudioFileUnsupportedFileTypeError},
        {"lossless.flac", kAudioFileUnsupportedFileTypeError},
        {"yamaha.wav", kAudioFileUnsupportedDataFormatError},
    };
    for (const auto &f : files) {
        // No row expects 0, so a refusal that forgets to set the status fails the comparison.
        OSStatus status = 0;
        // The empty name stands for an empty path. Joined to the folder it would name the
        // directory, which the "." row already covers with a different status.
        const QString path = f.name.isEmpty() ? QString() : folder + "/" + f.name;
        EXPECT_FALSE(AudioFileService::openForReading(path, &status)) << f.name.toStdString();
        EXPECT_EQ(statusToString(status), statusToString(f.status)) << f.name.toStdString();
    }
}

// Reading converts to the client width exactly as FFmpeg's conversion does
// (24 to 16 bits keeps the high bits); client formats outside the decoder
// output format are refused; reads stop at the buffer's capacity.
TEST(AudioFileService, readsAtTheClientFormat)
{
    const QString folder = TestSupport::makeTemporaryFolder("client");
    const QString path = makeTone(folder + "/deep.wav", 2, 24, 0.4);
    auto file = AudioFileService::openForReading(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->clientDataFormat().mBitsPerChannel, 24u);

    // Each attempt below starts from the format the reader reports at that moment and changes one
    // property, along with the byte counts where needed.
    AudioStreamBasicDescription client = file->clientDataFormat();
    client.mBitsPerChannel = 20;
    client.mBytesPerFrame = client.mBytesPerPacket = 4;
    EXPECT_EQ(file->setClientDataFormat(client), kAudioConverterErr_FormatNotSupported);
    client = file->clientDataFormat();
    client.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    EXPECT_EQ(file->setClientDataFormat(client), kAudioConverterErr_FormatNotSupported);
    client = file->clientDataFormat();
    client.mChannelsPerFrame = 1;
    client.mBytesPerFrame = client.mBytesPerPacket = 3;
    EXPECT_EQ(file->setClientDataFormat(client), kAudioConverterErr_FormatNotSupported);

    // Fetched again after the refusals. Had one of them stuck, the big-endian flag or the single
    // channel would be carried into this request, which has to succeed.
    client = file->clientDataFormat();
    client.mBitsPerChannel = 16;
    // Two channels of 2 bytes each.
    client.mBytesPerFrame = client.mBytesPerPacket = 4;
    ASSERT_EQ(file->setClientDataFormat(client), 0);

    QByteArray pcm;
    std::vector<uint8_t> buffer(40);
    for (;;) {
        // Built anew for every read, because the reader overwrites mDataByteSize with the bytes it
        // delivered. Reusing the list would turn a short read into a smaller capacity for the next
        // one.
        AudioBufferList list{};
        list.mNumberBuffers = 1;
        list.mBuffers[0].mDataByteSize = uint32_t(buffer.size());
        list.mBuffers[0].mData = buffer.data();
        // Goes in as the frames wanted and comes back as the frames delivered. The end of the file
        // is a successful read of zero frames, which is what ends the loop.
        uint32_t frames = 1000; // more than the buffer holds
        ASSERT_EQ(file->read(frames, &list), 0);
        if (frames == 0)
            break;
        // 40 bytes at 4 bytes a frame hold 10 frames.
        EXPECT_LE(frames, 10u);
        EXPECT_EQ(list.mBuffers[0].mDataByteSize, frames * 4);
        pcm.append(reinterpret_cast<const char *>(buffer.data()), qsizetype(frames * 4));
    }
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole PCM data.
    EXPECT_TRUE(pcm == ffmpegPCM(path, "s16le"));
}

// A WAVE read at its own width hands on exactly the bytes of its data chunk
// (they are read as they are): not the chunk after it, not the bytes of a
// last frame the chunk holds only part of. ffmpeg reads the same samples.
TEST(AudioFileService, readsAWaveAtItsOwnWidthAsItsDataBytes)
{
    const QString folder = TestSupport::makeTemporaryFolder("raw");
    for (uint16_t bits : {16, 24, 32}) {
        const uint16_t channels = 2;
        const uint16_t frameBytes = uint16_t(channels * bits / 8);
        // Not a multiple of the 4096 frames asked for at a time, so the audio cannot end exactly
        // on a full buffer.
        const uint32_t frames = 5003;
        QByteArray samples;
        // The top byte of a wrapping 32-bit product gives scattered values, starting 0x00, 0x9E,
        // 0x3C, so that bytes shifted, swapped or repeated would show up in the comparison.
        for (uint32_t i = 0; i < frames * frameBytes; ++i)
            samples.append(char((i * 2654435761u) >> 24));
        // Copies the integer's own memory, which gives little-endian bytes on a little-endian
        // host.
        auto le32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
        auto le16 = [](uint16_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
        const QByteArray format =
            le16(1) + le16(channels) + le32(44100) + le32(44100u * frameBytes) + le16(frameBytes) + le16(bits);
        // Two bytes are fewer than a frame at any of the three widths (4, 6 and 8 bytes), yet they
        // count in the chunk size: at 16 bits 5003 × 4 + 2 = 20014. The reader has to round down
        // to whole frames. The size stays even, so no pad byte is needed.
        const QByteArray data = samples + QByteArray("\x7f\x7f", 2); // part of one more frame
        const QByteArray info = "INFOISFT" + le32(6) + QByteArray("hello\0", 6);
        const QByteArray body = "WAVEfmt " + le32(uint32_t(format.size())) + format + "data" +
                                le32(uint32_t(data.size())) + data + "LIST" + le32(uint32_t(info.size())) + info;
        const QString path = folder + QString("/raw%1.wav").arg(bits);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF" + le32(uint32_t(body.size())) + body);
        // Closing flushes the bytes before the service opens the same path.
        file.close();

        auto reader = AudioFileService::openForReading(path);
        ASSERT_TRUE(reader) << bits;
        // No client format is set in this test: the reader starts at the width of the file, and
        // that is the case in which the bytes must pass unchanged.
        ASSERT_EQ(reader->clientDataFormat().mBitsPerChannel, bits);
        QByteArray pcm;
        std::vector<uint8_t> buffer(4096 * frameBytes);
        for (;;) {
            AudioBufferList list{};
            list.mNumberBuffers = 1;
            list.mBuffers[0].mDataByteSize = uint32_t(buffer.size());
            list.mBuffers[0].mData = buffer.data();
            uint32_t read = 4096;
            ASSERT_EQ(reader->read(read, &list), 0);
            if (read == 0)
                break;
            pcm.append(reinterpret_cast<const char *>(buffer.data()), qsizetype(read * frameBytes));
        }
        // `samples` lacks the two stray bytes, so delivering them would fail here, as would any
        // byte of the LIST chunk.
        EXPECT_TRUE(pcm == samples) << bits << " bits: " << pcm.size() << " bytes";
        EXPECT_TRUE(pcm == ffmpegPCM(path, QString("s%1le").arg(bits))) << bits << " bits";
    }
}
