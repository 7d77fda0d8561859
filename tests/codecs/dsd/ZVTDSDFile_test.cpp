// SPDX-License-Identifier: GPL-3.0-or-later
// The DSF and DSDIFF container rules: the geometry derived from each header,
// the files refused and the messages they give, and damaged or hostile files,
// which must end in a refusal, a complete decode or an exception, never a
// crash, a hang or a large allocation.
#include "DSDFileWriter.h"
#include "DecoderTesting.h"
#include "TestSupport.h"

#include "codecs/dsd/ZVTDSDFile.h"
#include "conversion/ZNDecoder.h"
#include "platform/FourCC.h"
#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sys/stat.h>

using namespace DecoderTesting;

namespace {

// Writes the low byte first, as DSF stores its numbers, over the bytes already there, so the
// length and the later offsets stay as they were. The value is 64 bits wide so that an eight-byte
// field can be shifted by up to 56.
void putLE(QByteArray &bytes, qsizetype offset, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = char(value >> (8 * i));
}

// The DSDIFF counterpart, high byte first: value 65 with size 2 becomes 00 41.
void putBE(QByteArray &bytes, qsizetype offset, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = char(value >> (8 * (size - 1 - i)));
}

// DSF fields at their fixed offsets.
enum DSFOffset : qsizetype {
    // The offsets hold for a 28-byte header chunk followed directly by a 52-byte format chunk.
    // Chunk sizes and the sample count are eight bytes wide, the other fields patched below four.
    kDSFHeaderSize = 4,
    kDSFFormatChunkSize = 32,
    kDSFVersion = 40,
    kDSFFormatID = 44,
    kDSFChannelType = 48,
    kDSFChannels = 52,
    kDSFSampleRate = 56,
    kDSFBitsPerSample = 60,
    kDSFSampleCount = 64,
    kDSFBlockSize = 72,
    // 28 + 52 = 80. The chunk's size stands at 84, after the identifier, and its first sample byte
    // at 92.
    kDSFDataChunk = 80,
};

// The offset of a DSDIFF chunk's identifier, searched after `from`.
qsizetype dsdiffChunk(const QByteArray &bytes, const char *identifier, qsizetype from = 12)
{
    // This is a plain byte search, not a walk over the chunks, so it still works on chunk sizes
    // that are wrong, but the first match wins wherever it lies. The default start skips the outer
    // identifier and its eight-byte size. A miss fails the test without stopping it and returns
    // −1.
    const qsizetype at = bytes.indexOf(identifier, from);
    EXPECT_GE(at, 0) << identifier;
    return at;
}

// The sound data chunk: the first "DSD " after the property chunk.
qsizetype dsdiffSoundChunk(const QByteArray &bytes)
{
    // A search from the start would stop at the form type, which is also "DSD " and stands at
    // offset 12, so the search has to begin behind the property chunk.
    const qsizetype properties = dsdiffChunk(bytes, "PROP");
    uint64_t size = 0;
    // Reads the big-endian size after the identifier. The cast to uint8_t keeps bytes from 0x80 up
    // from being sign-extended into the upper bits. The chunk ends 12 + size bytes after its
    // start, 12 being identifier and size field.
    for (int i = 0; i < 8; ++i)
        size = size << 8 | uint8_t(bytes[properties + 4 + i]);
    return dsdiffChunk(bytes, "DSD ", properties + 12 + qsizetype(size));
}

// 106304 samples per channel, or 13288 bytes: three blocks of 4096 and 1000 bytes of a fourth.
const int64_t kSamples = 8 * 4096 * 3 + 8 * 1000; // three blocks and a part of DSF

// The container argument overrides the one in `base`, and a sample count of zero stands for
// kSamples, so this helper cannot write a file without samples. The path is returned even when
// writing fails, which the expectation reports.
QString writeValid(const QString &path, DSDContainer container, const DSDFileShape &base = {})
{
    DSDFileShape shape = base;
    shape.container = container;
    if (shape.samplesPerChannel == 0)
        shape.samplesPerChannel = kSamples;
    EXPECT_TRUE(DSDFileWriter::write(path, shape, DSDFileWriter::sine(1000, 0.4)));
    return path;
}

// One header and the geometry expected from it. In the rows below the numbers obey totalPCMSamples
// = (totalBlocks − 1) × PCMSamplesPerBlock + lastBlockPCMSampleCount, a quick check for a new row.
// For tenSeconds that is 861 × 1024 + 336 = 882000.
struct GeometryCase {
    const char *name;
    DSDContainer container;
    DSDFileShape shape;
    uint32_t decimation;
    // Per channel, like the PCM count, which is this divided by the decimation and rounded down:
    // 65541 / 8 gives 8192.
    int64_t totalDSDSamples;
    int64_t totalPCMSamples;
    // Counts a partly filled last block, provided it holds at least one whole byte per channel.
    int64_t totalBlocks;
    // The distance in bytes between successive blocks of different channels in DSF (4096), or 1 in
    // DSDIFF, where the channels alternate byte by byte.
    uint32_t DSDStride;
    // In bytes over all channels: 4096 × 6 = 24576 for six DSF channels, 16384 × 2 = 32768 for
    // stereo DSDIFF.
    uint32_t blockSize;
    // Per channel: 8 × blockSize / channels, so 8 × 8192 / 2 = 32768.
    uint32_t DSDSamplesPerBlock;
    uint32_t PCMSamplesPerBlock;
    // Equals PCMSamplesPerBlock when the last block is full, and may be 0 when what is left is
    // less than one frame.
    uint32_t lastBlockPCMSampleCount;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failure would show the parameter as raw bytes.
void PrintTo(const GeometryCase &c, std::ostream *os)
{
    *os << c.name;
}

DSDFileShape samples(int64_t count, uint32_t channels = 2)
{
    DSDFileShape shape;
    shape.samplesPerChannel = count;
    shape.channels = channels;
    return shape;
}

// The shape is taken by value, so these helpers can be nested around samples() inside a table row
// without touching a shared object.
DSDFileShape withBlockSize(DSDFileShape shape, uint32_t blockSize)
{
    shape.blockSizePerChannel = blockSize;
    return shape;
}

DSDFileShape withChunkBeforeSound(DSDFileShape shape, QByteArray chunk)
{
    shape.chunkBeforeSoundData = std::move(chunk);
    return shape;
}

// Identifier, eight-byte size 5 and five bytes of text make 17 bytes, so the next chunk starts at
// an odd distance unless a pad byte follows. The size goes through fromHex because a C string
// literal would end at its first zero byte.
const QByteArray kOddComment = QByteArray("COMT") + QByteArray::fromHex("0000000000000005") + "hello";

std::vector<GeometryCase> geometryCases()
{
    const DSDContainer dsf = DSDContainer::DSF;
    const DSDContainer dff = DSDContainer::DSDIFF;
    // Worked example for blockSizeOfWholeFrames: 4098 bytes are 32784 samples, or 2049 frames at
    // 16. Of the 40000 samples 7216 remain for the second block, and 7216 / 16 = 451 frames, 2500
    // in all.
    return {
        // Ten seconds of DSD64: 28224000 samples give 882000 frames at 32.
        {"tenSeconds", dsf, samples(28224000), 32, 28224000, 882000, 862, 4096, 8192, 32768, 1024, 336},
        {"tenSecondsBy8", dsf, samples(28224000), 8, 28224000, 3528000, 862, 4096, 8192, 32768, 4096, 1344},
        // A remainder under one byte is no block of its own.
        {"remainderUnderAByte", dsf, samples(2 * 32768 + 5), 8, 65541, 8192, 2, 4096, 8192, 32768, 4096, 4096},
        // One byte left over is a last block of no frames at 32.
        {"remainderOneByte", dsf, samples(32768 + 8, 1), 32, 32776, 1024, 2, 4096, 4096, 32768, 1024, 0},
        {"sixChannels", dsf, samples(3 * 32768, 6), 16, 98304, 6144, 3, 4096, 24576, 32768, 2048, 2048},
        {"blockSizeOfWholeFrames", dsf, withBlockSize(samples(40000), 4098), 16, 40000, 2500, 2, 4098, 8196, 32784,
         2049, 451},
        {"dsdiff", dff, samples(8 * (2 * 16384 + 100)), 8, 262944, 32868, 3, 1, 32768, 131072, 16384, 100},
        {"dsdiffBy32", dff, samples(8 * (2 * 16384 + 100)), 32, 262944, 8217, 3, 1, 32768, 131072, 4096, 25},
        {"dsdiffMono", dff, samples(8 * 16384, 1), 16, 131072, 8192, 1, 1, 16384, 131072, 8192, 8192},
        // An odd chunk before the sound data, with and without its pad byte.
        {"dsdiffPaddedOddChunk", dff, withChunkBeforeSound(samples(80000), kOddComment + QByteArray(1, '\0')), 8, 80000,
         10000, 1, 1, 32768, 131072, 16384, 10000},
        {"dsdiffUnpaddedOddChunk", dff, withChunkBeforeSound(samples(80000), kOddComment), 8, 80000, 10000, 1, 1, 32768,
         131072, 16384, 10000},
    };
}

class ContainerGeometry : public ::testing::TestWithParam<GeometryCase> {};

} // namespace

// The geometry each header gives, the stream left at the first sample byte,
// and a decode that delivers exactly the frames the geometry promises.
TEST_P(ContainerGeometry, followsTheHeader)
{
    const GeometryCase &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(c.name);
    const QString path = folder + (c.container == DSDContainer::DSF ? "/file.dsf" : "/file.dff");
    DSDFileShape shape = c.shape;
    shape.container = c.container;
    ASSERT_TRUE(DSDFileWriter::writeFilled(path, shape, 0x69));

    // The container is first opened directly, which shows the geometry itself. The decoder further
    // down then has to agree with it.
    ZVTDSDFile::Error error;
    std::unique_ptr<ZVTDSDFile> file = ZVTDSDFile::initWithFilename(path, c.decimation, &error);
    ASSERT_TRUE(file) << error.localizedDescription.toStdString();
    EXPECT_EQ(file->dsdFormat(),
              c.container == DSDContainer::DSF ? ZVTDSDFile::DSDFormat::DSF : ZVTDSDFile::DSDFormat::DSDIFF);
    EXPECT_EQ(file->decimation(), c.decimation);
    EXPECT_EQ(file->channels(), shape.channels);
    EXPECT_EQ(file->dsdSampleRate(), 2822400u);
    EXPECT_EQ(file->totalDSDSamples(), c.totalDSDSamples);
    EXPECT_EQ(file->totalPCMSamples(), c.totalPCMSamples);
    EXPECT_EQ(file->totalBlocks(), c.totalBlocks);
    EXPECT_EQ(file->DSDStride(), c.DSDStride);
    EXPECT_EQ(file->blockSize(), c.blockSize);
    EXPECT_EQ(file->DSDSamplesPerBlock(), c.DSDSamplesPerBlock);
    EXPECT_EQ(file->PCMSamplesPerBlock(), c.PCMSamplesPerBlock);
    EXPECT_EQ(file->lastBlockPCMSampleCount(), c.lastBlockPCMSampleCount);
    // The expected start is worked out from the bytes on disk, independently of the parser. The 12
    // skips the sound chunk's identifier and size.
    const QByteArray bytes = TestSupport::readFile(path);
    const qsizetype dataStart = c.container == DSDContainer::DSF ? kDSFDataChunk + 12 : dsdiffSoundChunk(bytes) + 12;
    EXPECT_EQ(file->dataStart(), dataStart);
    // The whole sound data is filled with 0x69, so reading one byte without seeking shows whether
    // the parser left the stream at the samples.
    uint8_t first = 0;
    ASSERT_EQ(file->read(&first, 1, 1), 1u);
    EXPECT_EQ(first, 0x69);

    // The decoder is created from a path alone, so the decimation reaches it through this setting.
    // It is removed before the first assertion that could leave the test, or it would carry over
    // into later tests.
    UserDefaults::standardUserDefaults().setObject("dsd_decimation", c.decimation);
    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    UserDefaults::standardUserDefaults().removeObjectForKey("dsd_decimation");
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->totalFrames(), c.totalPCMSamples);
    const Decoded decoded = readToEnd(*decoder, 4096);
    EXPECT_TRUE(decoded.reachedEnd);
    // Guards the last block in particular: remainderOneByte must end after 1024 frames although
    // its second block yields none.
    EXPECT_EQ(decoded.frames, c.totalPCMSamples);
}

// The row's name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Headers, ContainerGeometry, ::testing::ValuesIn(geometryCases()),
                         [](const ::testing::TestParamInfo<GeometryCase> &info) { return info.param.name; });

namespace {

// The stage at which a file is turned away: it cannot be opened, its first bytes cannot be read,
// it starts with an unknown identifier, or its chunks break a rule.
enum class Refusal { Open, Read, NotDSD, Parse };

struct RefusalCase {
    const char *name;
    DSDContainer container;
    // Edits the bytes of a valid file in place before they are written back.
    std::function<void(QByteArray &)> damage;
    Refusal refusal = Refusal::Parse;
    // Matters only where the rule depends on it, as with a block size that is no whole number of
    // frames.
    uint32_t decimation = 8;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

// The tests compare these texts in full with the log and with the error's description, so the
// wording here and in the reader must change together.
QString refusalMessage(Refusal refusal, const QString &path)
{
    switch (refusal) {
    case Refusal::Open:
        return "DSDDecoder Unable To Open File: " + path;
    case Refusal::Read:
        return "DSDDecoder Unable To Read File: " + path;
    case Refusal::NotDSD:
        return "DSDDecoder Not A Vaild DSD File: " + path;
    // Leaves the switch for the return below, which also gives the compiler a value on every path.
    case Refusal::Parse:
        break;
    }
    return "DSDDecoder Unable To Parse DSD File: " + path;
}

// The lambda runs long after this function has returned, so it captures by value. Pass 8 as the
// size for chunk sizes and the sample count.
std::function<void(QByteArray &)> dsfField(qsizetype offset, uint64_t value, int size = 4)
{
    return [=](QByteArray &bytes) { putLE(bytes, offset, value, size); };
}

// A DSDIFF field `offset` bytes after the identifier of a chunk.
std::function<void(QByteArray &)> dsdiffField(const char *chunk, qsizetype offset, uint64_t value, int size)
{
    // The chunk is looked up when the damage is applied, since its place is not known while the
    // table is built. Offset 4 is the chunk's size field, 12 its first content byte. Only the
    // pointer to the identifier is captured, so it must be a string literal.
    return [=](QByteArray &bytes) { putBE(bytes, dsdiffChunk(bytes, chunk) + offset, value, size); };
}

// Replaces four bytes, so `with` must have four characters too, or everything behind it would
// shift and the file would break a second rule.
std::function<void(QByteArray &)> replaceText(const char *text, const char *with)
{
    return [=](QByteArray &bytes) { bytes.replace(dsdiffChunk(bytes, text, 0), 4, with); };
}

std::function<void(QByteArray &)> cutTo(qsizetype size)
{
    return [=](QByteArray &bytes) { bytes.truncate(size); };
}

// The cut falls in the sound data, leaving the headers whole but promising more than the file
// holds.
std::function<void(QByteArray &)> cutToHalf()
{
    return [](QByteArray &bytes) { bytes.truncate(bytes.size() / 2); };
}

std::vector<RefusalCase> refusalCases()
{
    const DSDContainer dsf = DSDContainer::DSF;
    const DSDContainer dff = DSDContainer::DSDIFF;
    // Still positive as a signed 64-bit number, so a test for negative sizes does not catch it,
    // while multiplying it by 8 overflows. The cases with 2^63 + 5 and with all bits set cover the
    // values that turn negative.
    const uint64_t huge = uint64_t(1) << 62;
    // Values sit close to a limit where there is one: a header size of 27 against 28, 65 channels,
    // a rate off by one. A block of 4098 bytes is 32784 samples, which makes 1024.5 frames at 32
    // and is refused there, though the same size passes at 16 in the geometry cases.
    return {
        {"dsfEightBitsPerSample", dsf, dsfField(kDSFBitsPerSample, 8)},
        {"dsfVersion2", dsf, dsfField(kDSFVersion, 2)},
        {"dsfNotRawDSD", dsf, dsfField(kDSFFormatID, 1)},
        {"dsfRate44100", dsf, dsfField(kDSFSampleRate, 44100)},
        {"dsfRateOffByOne", dsf, dsfField(kDSFSampleRate, 2822401)},
        {"dsfNoChannels", dsf, dsfField(kDSFChannels, 0)},
        {"dsf65Channels", dsf, dsfField(kDSFChannels, 65)},
        {"dsfNoBlockSize", dsf, dsfField(kDSFBlockSize, 0)},
        {"dsfHugeBlockSize", dsf, dsfField(kDSFBlockSize, 0xFFFFFFF0u)},
        {"dsfBlockSizeOfPartFrames", dsf, dsfField(kDSFBlockSize, 4098), Refusal::Parse, 32},
        {"dsfMoreSamplesThanData", dsf, dsfField(kDSFSampleCount, kSamples + 8 * 4096, 8)},
        {"dsfHugeSampleCount", dsf, dsfField(kDSFSampleCount, (uint64_t(1) << 63) + 5, 8)},
        {"dsfShortHeader", dsf, dsfField(kDSFHeaderSize, 27, 8)},
        {"dsfHugeHeader", dsf, dsfField(kDSFHeaderSize, huge, 8)},
        {"dsfFormatChunkOfSizeZero", dsf, dsfField(kDSFFormatChunkSize, 0, 8)},
        {"dsfFormatChunkTooShort", dsf, dsfField(kDSFFormatChunkSize, 20, 8)},
        {"dsfHugeFormatChunk", dsf, dsfField(kDSFFormatChunkSize, huge, 8)},
        {"dsfNoFormatChunk", dsf, replaceText("fmt ", "fmz ")},
        {"dsfNoDataChunk", dsf, replaceText("data", "dat_")},
        {"dsfHugeDataChunk", dsf, dsfField(kDSFDataChunk + 4, huge, 8)},
        {"dsfDataChunkSizeZero", dsf, dsfField(kDSFDataChunk + 4, 0, 8)},
        {"dsfCutInTheData", dsf, cutToHalf()},
        {"dsfCutInTheHeader", dsf, cutTo(50)},
        {"dffCompressed", dff, dsdiffField("CMPR", 12, fourCC("DST "), 4)},
        {"dffRate11289600", dff, dsdiffField("FS  ", 12, 11289600, 4)},
        {"dffRate44100", dff, dsdiffField("FS  ", 12, 44100, 4)},
        {"dffNoCompressionChunk", dff, replaceText("CMPR", "CMPX")},
        {"dffNoRateChunk", dff, replaceText("FS  ", "FX  ")},
        {"dffNoChannels", dff, dsdiffField("CHNL", 12, 0, 2)},
        {"dff65Channels", dff, dsdiffField("CHNL", 12, 65, 2)},
        {"dffNotSound", dff, replaceText("SND ", "XND ")},
        {"dffFormType", dff, [](QByteArray &bytes) { bytes.replace(12, 4, "DSX "); }},
        {"dffShortForm", dff, [](QByteArray &bytes) { putBE(bytes, 4, 15, 8); }},
        {"dffPropertiesTooShort", dff, dsdiffField("PROP", 4, 4, 8)},
        {"dffHugeProperties", dff, dsdiffField("PROP", 4, huge, 8)},
        {"dffHugePropertyChunk", dff, dsdiffField("FS  ", 4, huge, 8)},
        {"dffPropertyChunkPastProperties", dff, dsdiffField("CMPR", 4, 64, 8)},
        {"dffHugeSoundData", dff, [](QByteArray &bytes) { putBE(bytes, dsdiffSoundChunk(bytes) + 4, huge, 8); }},
        {"dffLargestSoundData", dff,
         [](QByteArray &bytes) { putBE(bytes, dsdiffSoundChunk(bytes) + 4, ~uint64_t(0), 8); }},
        {"dffNoSoundData", dff, [](QByteArray &bytes) { bytes.replace(dsdiffSoundChunk(bytes), 4, "DSX "); }},
        {"dffCutInTheData", dff, cutToHalf()},
        {"dffCutInTheProperties", dff, cutTo(60)},
        {"notDSD", dsf, [](QByteArray &bytes) { bytes.replace(0, 4, "RIFF"); }, Refusal::NotDSD},
        {"threeBytes", dsf, cutTo(3), Refusal::Read},
        {"empty", dff, cutTo(0), Refusal::Read},
    };
}

class ContainerRefusal : public ::testing::TestWithParam<RefusalCase> {};

} // namespace

// Every broken rule refuses the file with its message, once, in the error log.
TEST_P(ContainerRefusal, logsTheMessage)
{
    const RefusalCase &c = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder(c.name);
    const QString path = folder + (c.container == DSDContainer::DSF ? "/file.dsf" : "/file.dff");
    // Starting from a complete valid file leaves the damage as the only reason for a refusal.
    QByteArray bytes = TestSupport::readFile(writeValid(path, c.container));
    c.damage(bytes);
    TestSupport::writeFile(path, bytes);

    UserDefaults::standardUserDefaults().setObject("dsd_decimation", c.decimation);
    // Marks the end of the log, so that messages of earlier tests are not counted.
    const qsizetype before = logSize();
    std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
    UserDefaults::standardUserDefaults().removeObjectForKey("dsd_decimation");
    EXPECT_FALSE(decoder);
    // Comparing the whole list also fails on a second message, for instance if the refusal were
    // logged at two levels.
    EXPECT_EQ(logMessagesSince(before), QStringList{refusalMessage(c.refusal, path)});

    // The same file is opened again without the decoder, to check the error object that carries
    // the message. This comes after the log comparison so that it cannot add to it.
    ZVTDSDFile::Error error;
    EXPECT_FALSE(ZVTDSDFile::initWithFilename(path, c.decimation, &error));
    EXPECT_EQ(error.domain, ZVTDSDFile::Error::kDomain);
    EXPECT_EQ(error.code, 100);
    EXPECT_EQ(error.localizedDescription, refusalMessage(c.refusal, path));
}

INSTANTIATE_TEST_SUITE_P(Rules, ContainerRefusal, ::testing::ValuesIn(refusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// What is no readable regular file is refused without waiting on it: a
// missing file, a folder and a FIFO (which would block a plain open).
TEST(ContainerRefusal, nonFilesAreRefused)
{
    const QString folder = TestSupport::makeTemporaryFolder("non-files");
    const QString fifo = folder + "/pipe.dsf";
    // The mode makes the pipe readable, so permissions are not what refuses it. No writer ever
    // opens it, so a blocking open would hang the test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder).mkdir("folder.dff"));
    // The folder expects Read rather than Open: a directory can be opened for reading, and only
    // the read itself fails.
    const struct {
        QString path;
        Refusal refusal;
    } cases[] = {
        {folder + "/missing.dsf", Refusal::Open}, {fifo, Refusal::Open}, {folder + "/folder.dff", Refusal::Read}};
    for (const auto &c : cases) {
        const qsizetype before = logSize();
        EXPECT_FALSE(ZNDecoder::decoderWithFilename(c.path));
        EXPECT_EQ(logMessagesSince(before), QStringList{refusalMessage(c.refusal, c.path)});
    }
}

namespace {

class DamagedDSDFiles : public ::testing::TestWithParam<DSDContainer> {};

} // namespace

// Bytes overwritten at random (most in the headers, where the sizes are) and
// cuts at many lengths: each file is refused, decodes to its end or raises.
TEST_P(DamagedDSDFiles, endInARefusalADecodeOrAnException)
{
    const DSDContainer container = GetParam();
    const QString folder = TestSupport::makeTemporaryFolder("damaged-dsd");
    const QString extension = container == DSDContainer::DSF ? ".dsf" : ".dff";
    DSDFileShape shape;
    // Two DSF blocks per channel and 100 bytes more, small enough to decode many times over.
    shape.samplesPerChannel = 8 * 4096 * 2 + 800;
    const QByteArray original = TestSupport::readFile(writeValid(folder + "/good" + extension, container, shape));
    // Holds for all the decodes below and is removed at the end. The checks in between are EXPECT,
    // so a failed one still gets there.
    UserDefaults::standardUserDefaults().setObject("dsd_decimation", 8);

    // A null decoder and a ZNException both count as proper endings. Any other exception type
    // escapes and fails the test, and a decode that finishes must deliver as many frames as the
    // decoder announced.
    auto decodeWhateverHappens = [](const QString &path) {
        try {
            std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
            if (!decoder)
                return;
            const Decoded decoded = readToEnd(*decoder);
            EXPECT_EQ(decoded.frames, decoder->totalFrames()) << path.toStdString();
        } catch (const ZNException &) {
        }
    };
    // With a fixed seed, and plain remainders instead of the library's distributions, the same
    // files arise on each run and platform, so a failing round can be repeated.
    std::mt19937 random(20240611u);
    for (int round = 0; round < 64; ++round) {
        QByteArray damaged = original;
        // Three rounds in four strike the first 128 bytes, every fourth one the whole file.
        const qsizetype span = round % 4 == 3 ? damaged.size() : 128;
        for (int hit = 0; hit < 1 + round % 3; ++hit) {
            const qsizetype at = qsizetype(random() % uint32_t(span));
            // The limit is drawn again on each pass, so a run is one to eight bytes long and the
            // number of draws varies. Moving the draw out of the condition would change all later
            // files. The minimum stops a run at the end of the file.
            for (qsizetype i = at; i < std::min(at + 1 + qsizetype(random() % 8), damaged.size()); ++i)
                damaged[i] = char(random() & 0xFF);
        }
        const QString path = folder + QString("/hit%1").arg(round) + extension;
        TestSupport::writeFile(path, damaged);
        decodeWhateverHappens(path);
    }
    for (int cut = 1; cut < 20; ++cut) {
        const QString path = folder + QString("/cut%1").arg(cut) + extension;
        // Multiplying before dividing gives steps of a twentieth of the file; cut / 20 on its own
        // would be 0 each time.
        truncatedCopy(folder + "/good" + extension, path, original.size() * cut / 20);
        decodeWhateverHappens(path);
    }
    UserDefaults::standardUserDefaults().removeObjectForKey("dsd_decimation");
}

INSTANTIATE_TEST_SUITE_P(Containers, DamagedDSDFiles, ::testing::Values(DSDContainer::DSF, DSDContainer::DSDIFF),
                         [](const ::testing::TestParamInfo<DSDContainer> &info) {
                             return std::string(info.param == DSDContainer::DSF ? "dsf" : "dff");
                         });
