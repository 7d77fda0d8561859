// SPDX-License-Identifier: GPL-3.0-or-later
// DSD containers and tracker modules, built byte by byte (no reference tool
// writes them); ID3v2 tags inside DSD files are written by mutagen.
#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "metadata/DSDContainerReader.h"

#include "MetadataFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace MetadataFixtures;

namespace {

// An ID3v2 tag as mutagen writes it into an empty file.
QByteArray id3v2Tag(const QString &folder, const QString &frames, int version = 4)
{
    // Each call overwrites the same file, so the bytes are read back before the next tag is made.
    // The version is filled in before the frames, so a percent sign in the frames' text isn't
    // taken for a placeholder.
    QString path = folder + "/tag.id3";
    TestSupport::writeFile(path, {});
    tagWithMutagen(path, QString(R"({"kind": "id3", "version": %1, "frames": [%2]})").arg(version).arg(frames));
    return TestSupport::readFile(path);
}

// The defaults describe a valid stereo file of three seconds; a test overrides just the fields it
// is about. Designated initializers have to follow the order of declaration, so moving a field
// breaks the calls that name it.
struct DSFLayout {
    // The file header has 4 + 8 + 8 + 8 = 28 bytes, and the format chunk 12 + 6 * 4 + 8 + 4 + 4 =
    // 52.
    uint64_t headerSize = 28;
    uint32_t channels = 2;
    uint32_t rate = 2822400;
    uint32_t bits = 1;
    uint64_t samples = 2822400ull * 3;
    uint64_t fmtSize = 52;
    bool metadataOffsetPastEnd = false;
};

QByteArray dsfFile(const DSFLayout &layout, const QByteArray &tag)
{
    // One block of 4096 bytes per channel, whatever `samples` claims. The length a reader finds
    // therefore comes from the sample count in the header and not from the amount of audio.
    QByteArray data(int(layout.channels) * 4096, char(0x69));
    QByteArray body;
    body += "fmt ";
    appendLE(body, layout.fmtSize, 8);
    for (uint32_t value : {1u, 0u, 2u, layout.channels, layout.rate, layout.bits})
        appendLE(body, value, 4);
    appendLE(body, layout.samples, 8);
    appendLE(body, 4096, 4);
    appendLE(body, 0, 4);
    body += "data";
    // DSF chunk sizes include their own 12 bytes of id and size, unlike those made by `dffChunk`.
    appendLE(body, 12 + data.size(), 8);
    body += data;

    QByteArray file = "DSD ";
    appendLE(file, layout.headerSize, 8);
    // Uses the real header length and not `layout.headerSize`, so a false size there leaves the
    // tag's offset right and is the one thing wrong in the file.
    const uint64_t tagOffset = 28 + body.size();
    appendLE(file, tagOffset + tag.size(), 8);
    // An offset of 0 says that there is no tag. The other special value points 1 TiB into the
    // file, far past its end.
    appendLE(file, tag.isEmpty() ? 0 : (layout.metadataOffsetPastEnd ? 1ull << 40 : tagOffset), 8);
    return file + body + tag;
}

// The size has its high byte first and counts the body alone. An odd body is followed by a zero
// that isn't counted, so a reader has to skip it to find the next chunk.
QByteArray dffChunk(const char *id, const QByteArray &body)
{
    QByteArray chunk(id, 4);
    appendBE(chunk, body.size(), 8);
    chunk += body;
    if (body.size() & 1)
        chunk += '\0';
    return chunk;
}

// A DST-compressed stream: its FRTE chunk gives frames and frame rate.
QByteArray dstSound(uint32_t frames, uint16_t frameRate)
{
    QByteArray frte;
    appendBE(frte, frames, 4);
    appendBE(frte, frameRate, 2);
    return dffChunk("FRTE", frte) + dffChunk("DSTF", QByteArray(10, 'x'));
}

// `soundBytes` counts only when `dst` is empty; otherwise the compressed stream takes the place of
// the sound chunk. An empty tag leaves out the "ID3 " chunk.
QByteArray dffFile(uint32_t rate, uint16_t channels, const char *compression, int soundBytes, const QByteArray &tag,
                   const QByteArray &dst = {})
{
    QByteArray fs, chnl, cmpr, fver;
    appendBE(fs, rate, 4);
    appendBE(chnl, channels, 2);
    for (int i = 0; i < channels; ++i)
        chnl += i % 2 ? "SRGT" : "SLFT";
    // The name is stored with its length in front: 14 is the length of "not compressed". The zero
    // makes the body even (4 + 1 + 14 + 1 = 20).
    cmpr = QByteArray(compression, 4) + char(14) + "not compressed" + '\0';
    appendBE(fver, 0x01050000, 4);
    QByteArray prop = "SND " + dffChunk("FS  ", fs) + dffChunk("CHNL", chnl) + dffChunk("CMPR", cmpr);
    QByteArray body = "DSD " + dffChunk("FVER", fver) + dffChunk("PROP", prop) +
                      (dst.isEmpty() ? dffChunk("DSD ", QByteArray(soundBytes, char(0x69))) : dffChunk("DST ", dst));
    if (!tag.isEmpty())
        body += dffChunk("ID3 ", tag);
    QByteArray file = "FRM8";
    appendBE(file, body.size(), 8);
    return file + body;
}

// The header size counts from its own field: 4 + 8 * 2 + 256 = 276. Title and tracker are padded
// with zeros, or cut, to exactly 20 bytes, since the fields after them are found by position.
QByteArray xmFile(const char *title, const char *tracker, uint16_t version, uint16_t tempo, uint32_t headerSize = 276)
{
    QByteArray file = "Extended Module: ";
    file += QByteArray(title).leftJustified(20, '\0', true);
    file += char(0x1A);
    file += QByteArray(tracker).leftJustified(20, '\0', true);
    appendLE(file, version, 2);
    appendLE(file, headerSize, 4);
    // The third value is the channel count, 4. The `bpm` expected of the reader is the `tempo`
    // value, and not the 125 behind it.
    for (uint16_t value :
         {uint16_t(1), uint16_t(0), uint16_t(4), uint16_t(0), uint16_t(0), uint16_t(1), tempo, uint16_t(125)})
        appendLE(file, value, 2);
    file += QByteArray(256, '\0');
    return file;
}

// The signature "M.K." has to stand at offset 1080: 20 + 31 * 30 + 1 + 1 + 128. One pattern
// follows, 64 rows of four channels with four bytes each, 1024 in all.
QByteArray modFile(const char *title)
{
    QByteArray file = QByteArray(title).leftJustified(20, '\0', true);
    for (int i = 0; i < 31; ++i)
        file += QByteArray(30, '\0');
    file += char(1);
    file += char(0x7F);
    file += QByteArray(128, '\0');
    file += "M.K.";
    file += QByteArray(1024, '\0');
    return file;
}

} // namespace

TEST(DSDMetadata, DSFAndDSDIFFFactsAndTheirID3v2Tags)
{
    const QString folder = TestSupport::makeTemporaryFolder();
    const QByteArray tag = id3v2Tag(folder, R"(["TIT2", "DSD Title"], ["TRCK", "2/9"], ["TPE1", "Artist"])");
    const QByteArray tag3 = id3v2Tag(folder, R"(["TIT2", "Old Tag"])", 3);

    // The bit rate drops to whole thousands: 2822400 * 2 gives 5644800, expected as 5644000.
    // Lengths of DFF files follow from the sound bytes: 705600 * 8 / 2 channels / 2822400 = 1
    // second. The DST case divides frames by frame rate, 150 / 75 = 2. A file that is no DSD
    // container still gets its kind.
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {"tagged.dsf",
         dsfFile({}, tag),
         {"sourceKind: DSD", "sourceFormat: DSF", "sourceSampleRate: 2822400", "sourceChannels: 2",
          "sourceSampleSize: 1", "sourceLength: 3", "sourceBitrate: 5644000", "sourceTagFormat: ID3v2.4.0",
          "trackTitle: DSD Title", "trackNumber: 2", "totalTracks: 9", "trackArtist: Artist"},
         {}},
        {"plain.dsf",
         dsfFile({.channels = 6, .rate = 5644800, .samples = 5644800ull * 2}, {}),
         {"sourceFormat: DSF", "sourceChannels: 6", "sourceLength: 2", "sourceTagFormat: "},
         {"trackTitle"}},
        {"eight.dsf", dsfFile({.bits = 8}, {}), {"sourceSampleSize: 8"}, {}},
        {"tagged.dff",
         dffFile(2822400, 2, "DSD ", 705600, tag3),
         {"sourceKind: DSD", "sourceFormat: DFF", "sourceSampleRate: 2822400", "sourceChannels: 2",
          "sourceSampleSize: 1", "sourceLength: 1", "sourceTagFormat: ID3v2.3.0", "trackTitle: Old Tag"},
         {}},
        {"odd.dff",
         dffFile(5644800, 1, "DSD ", 705601, {}),
         {"sourceFormat: DFF", "sourceChannels: 1", "sourceLength: 1", "sourceTagFormat: "},
         {}},
        {"dst.dff",
         dffFile(2822400, 2, "DST ", 0, {}, dstSound(150, 75)),
         {"sourceFormat: DFF", "sourceLength: 2", "sourceChannels: 2"},
         {}},
        // A DSF container under the extension dff: the container is read, the
        // extension names the format.
        {"mislabelled.dff", dsfFile({}, {}), {"sourceFormat: DFF", "sourceLength: 3"}, {}},
        {"notdsd.dsf",
         QByteArray("RIFF") + QByteArray(100, '\0'),
         {"sourceKind: DSD"},
         {"sourceFormat", "sourceLength", "sourceTagFormat"}},
    };
    for (const auto &c : cases) {
        const QString path = folder + "/" + c.name;
        TestSupport::writeFile(path, c.bytes);
        expectFields(*MetadataReader::metadataFromFile(path), c.expected, c.absent, c.name);
    }
}

TEST(DSDMetadata, HostileHeadersYieldNothingQuickly)
{
    const QString folder = TestSupport::makeTemporaryFolder();
    const QByteArray tag = id3v2Tag(folder, R"(["TIT2", "T"])");
    QByteArray hugeTag = tag;
    // Bytes 6 to 9 of an ID3v2 header hold the tag size, seven bits in each.
    hugeTag[6] = 0x7F; // claims 256 MiB
    hugeTag[7] = 0x7F;
    hugeTag[8] = 0x7F;
    hugeTag[9] = 0x7F;

    QByteArray zeroChunks = "FRM8";
    // The form itself is well made: 4 bytes of type and 1000 chunks of 12. With sizes of zero, a
    // walk that advanced by the size alone would stay on the first chunk for good.
    appendBE(zeroChunks, 4 + 12 * 1000, 8);
    zeroChunks += "DSD ";
    for (int i = 0; i < 1000; ++i)
        zeroChunks += QByteArray("JUNK") + QByteArray(8, '\0');

    // The eight bytes after an id are its size. This one is the largest signed 64-bit number, so
    // adding it to an offset overflows; the sub-chunk size below is -256 when read as signed and
    // would lead backwards.
    QByteArray hugePROP = dffFile(2822400, 2, "DSD ", 64, {});
    hugePROP.replace(hugePROP.indexOf("PROP") + 4, 8, QByteArray::fromHex("7fffffffffffffff"));
    QByteArray hugeSubChunk = dffFile(2822400, 2, "DSD ", 64, {});
    hugeSubChunk.replace(hugeSubChunk.indexOf("CHNL") + 4, 8, QByteArray::fromHex("ffffffffffffff00"));
    QByteArray hugeForm = dffFile(2822400, 2, "DSD ", 64, tag);
    hugeForm.replace(4, 8, QByteArray::fromHex("ffffffffffffffff"));
    QByteArray hugeID3Chunk = dffFile(2822400, 2, "DSD ", 64, tag);
    // 4 GiB has nothing but zeros in its low 32 bits, so a size cut to 32 bits would look like an
    // empty chunk. The search text ends in a space and so finds the chunk's id, not the start of
    // the tag.
    hugeID3Chunk.replace(hugeID3Chunk.indexOf("ID3 ") + 4, 8, QByteArray::fromHex("0000000100000000"));

    // A damaged tag or tag offset in a DSF file costs the tag but not the stream facts, so
    // `readable` stays true. A bad format chunk or a chunk running past the end of a DFF file
    // makes the whole container unreadable; too large a size on the outer form doesn't.
    const struct {
        const char *name;
        QByteArray bytes;
        bool readable;
    } cases[] = {
        {"hugeheader.dsf", dsfFile({.headerSize = ~0ull}, tag), false},
        {"smallheader.dsf", dsfFile({.headerSize = 4}, tag), false},
        {"hugefmt.dsf", dsfFile({.fmtSize = 1ull << 62}, tag), false},
        {"zerofmt.dsf", dsfFile({.fmtSize = 0}, tag), false},
        {"nochannels.dsf", dsfFile({.channels = 0}, tag), false},
        {"norate.dsf", dsfFile({.rate = 0}, tag), false},
        {"tagpastend.dsf", dsfFile({.metadataOffsetPastEnd = true}, tag), true},
        {"hugetag.dsf", dsfFile({}, hugeTag), true},
        {"truncated.dsf", dsfFile({}, tag).left(40), false},
        {"short.dsf", "DSD ", false},
        {"zerochunks.dff", zeroChunks, false},
        {"hugeprop.dff", hugePROP, false},
        {"hugesub.dff", hugeSubChunk, false},
        {"hugeform.dff", hugeForm, true},
        {"hugeid3.dff", hugeID3Chunk, false},
        {"nochannels.dff", dffFile(2822400, 0, "DSD ", 64, tag), false},
        {"compressed.dff", dffFile(2822400, 2, "DST ", 64, {}), false}, // DST without its DST chunk
        {"truncated.dff", dffFile(2822400, 2, "DSD ", 64, tag).left(50), false},
    };
    for (const auto &c : cases) {
        const QString path = folder + "/" + c.name;
        TestSupport::writeFile(path, c.bytes);
        // Checks the container reader alone and then the way through `MetadataReader`, which has
        // to return a record with its kind in either case; the length is there exactly when the
        // container could be read.
        EXPECT_EQ(DSDContainerReader::read(path).has_value(), c.readable) << c.name;
        auto metadata = MetadataReader::metadataFromFile(path);
        EXPECT_EQ(metadata->sourceKind(), "DSD") << c.name;
        EXPECT_EQ(metadata->sourceLength().has_value(), c.readable) << c.name;
    }
}

TEST(ModuleMetadata, TrackerClassesByExtension)
{
    const QString folder = TestSupport::makeTemporaryFolder();
    // The version 0x0104 is printed as the decimal number 260. The broken file claims a header of
    // nearly 4 GiB, where adding an offset can wrap around in 32 bits. It and the empty file still
    // have to give a record with the kind.
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {"song.xm",
         xmFile("XM Song", "FastTracker v2.00", 0x0104, 6),
         {"sourceKind: Module File", "sourceFormat: Fast Tracker 2 v260", "bpm: 6", "sourceChannels: 4",
          "sourceSampleSize: 16", "trackTitle: XM Song", "grouping: FastTracker v2.00", "sourceTagFormat: Module Tag"},
         {"sourceSampleRate", "sourceBitrate"}},
        {"song.mod",
         modFile("MOD Song"),
         {"sourceKind: Module File", "sourceFormat: Module File", "trackTitle: MOD Song", "sourceChannels: 4"},
         {"bpm"}},
        {"broken.xm", xmFile("Broken", "x", 0x0104, 6, 0xFFFFFFF0), {"sourceKind: Module File"}, {}},
        {"empty.it", {}, {"sourceKind: Module File"}, {"sourceFormat", "sourceTagFormat"}},
    };
    for (const auto &c : cases) {
        const QString path = folder + "/" + c.name;
        TestSupport::writeFile(path, c.bytes);
        expectFields(*MetadataReader::metadataFromFile(path), c.expected, c.absent, c.name);
    }
}
