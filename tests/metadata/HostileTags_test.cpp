// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged and hostile tags, built byte by byte: huge sizes, truncated frames,
// strings without terminators. The readers must neither crash nor hang, and
// must not take garbage for values.
#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "metadata/XiphCommentReader.h"

#include "MetadataFixtures.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <random>

using namespace MetadataFixtures;
using TestSupport::runOrFail;

namespace {

// Packs 28 bits into four bytes of seven bits each, highest first, so that no byte has its top bit
// set. 300 is 2 * 128 + 44 and becomes 00 00 02 2C. The largest value that fits is 0x0FFFFFFF;
// higher bits are dropped.
QByteArray synchsafe(uint32_t value)
{
    QByteArray bytes;
    for (int shift = 21; shift >= 0; shift -= 7)
        bytes += char((value >> shift) & 0x7F);
    return bytes;
}

// A declaredSize of 0 means the true body size, so a lie about the size has to be nonzero. The two
// zero bytes after the size are the frame's flags.
QByteArray id3v24Frame(const char *id, const QByteArray &body, uint32_t declaredSize = 0)
{
    return QByteArray(id, 4) + synchsafe(declaredSize ? declaredSize : uint32_t(body.size())) + QByteArray(2, '\0') +
           body;
}

// The size in the ten-byte header counts the frames but not the header itself. As with frames, 0
// stands for the true size.
QByteArray id3v24Tag(const QByteArray &frames, uint32_t declaredSize = 0)
{
    return QByteArray("ID3\x04\x00\x00", 6) + synchsafe(declaredSize ? declaredSize : uint32_t(frames.size())) + frames;
}

// An APE tag (footer only, version 2000) holding the items as given.
QByteArray apeTag(const QByteArray &items, uint32_t itemCount, uint32_t declaredSize = 0)
{
    // The footer takes 32 bytes: 8 for the marker, four numbers of 4, and 8 reserved. Its size
    // field counts the items and the footer, so one item of 17 bytes declares 49.
    QByteArray footer = "APETAGEX";
    appendLE(footer, 2000, 4);
    appendLE(footer, declaredSize ? declaredSize : uint32_t(items.size() + 32), 4);
    appendLE(footer, itemCount, 4);
    appendLE(footer, 0, 4);
    footer += QByteArray(8, '\0');
    return items + footer;
}

// An item is the value's size, the flags, the key, a zero byte and the value. The size covers the
// value alone: "Title" with "APE" declares 3 and takes 4 + 4 + 5 + 1 + 3 = 17 bytes. Flags of 2
// mark a binary value, as covers have.
QByteArray apeItem(const QByteArray &key, const QByteArray &value, uint32_t flags = 0, uint32_t declaredSize = 0)
{
    QByteArray item;
    appendLE(item, declaredSize ? declaredSize : uint32_t(value.size()), 4);
    appendLE(item, flags, 4);
    return item + key + '\0' + value;
}

// A FLAC picture block body with the given declared lengths.
QByteArray pictureBlock(uint32_t mimeLength, uint32_t descriptionLength, uint32_t dataLength, int actualData)
{
    // The MIME type is 9 bytes and the description 1 byte whatever lengths are declared, so only
    // 9, 1 and a dataLength equal to actualData give a consistent block.
    QByteArray block;
    appendBE(block, 3, 4);
    appendBE(block, mimeLength, 4);
    block += "image/png";
    appendBE(block, descriptionLength, 4);
    block += "d";
    // Width, height, colour depth and palette size, which sit between the description and the data
    // length.
    for (int i = 0; i < 4; ++i)
        appendBE(block, 1, 4);
    appendBE(block, dataLength, 4);
    block += QByteArray(actualData, 'x');
    return block;
}

// The first byte holds the last-block flag in its top bit and the type in the other seven; a
// 24-bit length follows. That makes 0xFFFFFF the largest length a block can declare.
QByteArray flacBlock(int type, const QByteArray &body, bool last, uint32_t declaredLength = 0)
{
    QByteArray block;
    block += char((last ? 0x80 : 0) | type);
    appendBE(block, declaredLength ? declaredLength : uint32_t(body.size()), 3);
    return block + body;
}

// The defaults give a well-formed comment: "vendor" is 6 bytes long, and a count of 0 stands for
// the number of entries. The first entry's length begins at byte 4 + 6 + 4 = 14, an offset the
// FLAC test patches, so a change to this layout must be made there too.
QByteArray vorbisComment(const QList<QByteArray> &entries, uint32_t vendorLength = 6, uint32_t count = 0)
{
    QByteArray comment;
    appendLE(comment, vendorLength, 4);
    comment += "vendor";
    appendLE(comment, count ? count : uint32_t(entries.size()), 4);
    for (const QByteArray &entry : entries) {
        appendLE(comment, entry.size(), 4);
        comment += entry;
    }
    return comment;
}

// Every test gets a folder of its own with a clean MP3 file, to which tags are attached at either
// end, and the parts of a clean FLAC file, between which metadata blocks are put.
class HostileTagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestSupport::makeTemporaryFolder();
        wave = makeWave(folder);
        mp3 = folder + "/clean.mp3";
        runOrFail("lame", {"--quiet", "-b", "64", wave, mp3});
        QString flac = folder + "/clean.flac";
        runOrFail("flac", {"--silent", "--no-padding", "-o", flac, wave});
        splitFLAC(TestSupport::readFile(flac));
    }

    // The STREAMINFO block and the audio frames of a FLAC file whose only
    // other block is the encoder's Vorbis comment.
    void splitFLAC(const QByteArray &bytes)
    {
        // Skips the "fLaC" marker. From here position stands on a block header until the block
        // flagged as last has been passed.
        qsizetype position = 4;
        bool last = false;
        while (!last) {
            last = uint8_t(bytes[position]) & 0x80;
            int type = uint8_t(bytes[position]) & 0x7F;
            // char may be signed, so each byte goes through uint8_t before it is shifted;
            // otherwise a byte of 0x80 or more would make the length negative. The bytes 00 00 22
            // give 34.
            qsizetype length = (qsizetype(uint8_t(bytes[position + 1])) << 16) |
                               (qsizetype(uint8_t(bytes[position + 2])) << 8) | uint8_t(bytes[position + 3]);
            if (type == 0) {
                streamInfo = bytes.mid(position + 4, length);
            }
            position += 4 + length;
        }
        // Everything after the last metadata block is audio.
        frames = bytes.mid(position);
    }

    // STREAMINFO has to come first and is never flagged as last here, so the blocks passed in must
    // end with one that is, or a reader would take audio frames for metadata.
    QByteArray flacWithBlocks(const QByteArray &blocks) const
    {
        return "fLaC" + flacBlock(0, streamInfo, false) + blocks + frames;
    }

    // Even a file with a broken tag must give a record, so null is a failure here. It is an EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::shared_ptr<AudioMetadata> readBytes(const QString &name, const QByteArray &bytes) const
    {
        const QString path = folder + "/" + name;
        TestSupport::writeFile(path, bytes);
        auto metadata = MetadataReader::metadataFromFile(path);
        EXPECT_TRUE(metadata) << name.toStdString();
        return metadata;
    }

    QString folder;
    QString wave;
    QString mp3;
    QByteArray streamInfo;
    QByteArray frames;
};

} // namespace

// The tag goes before the clean audio, where ID3v2 readers look for it. Cases that list no fields
// check only that reading ends with a record and that no artwork outgrows its tag.
TEST_F(HostileTagsTest, DamagedID3v2Frames)
{
    const QByteArray audio = TestSupport::readFile(mp3);
    // The leading 3 is the frame's encoding byte for UTF-8.
    const QByteArray text = QByteArray("\x03", 1) + "Title";
    // The byte arrays need explicit lengths because they contain zero bytes. Some literals are
    // split after \x00, since a hex escape takes every hex digit that follows: "\x00en" would read
    // the e as part of the number. In the case of slashes only, both halves of the pair are
    // present but hold no digits, and are expected as 0 rather than as absent.
    const struct {
        const char *name;
        QByteArray tag;
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {"intact", id3v24Tag(id3v24Frame("TIT2", text)), {"trackTitle: Title"}, {}},
        {"frame larger than tag", id3v24Tag(id3v24Frame("TIT2", text, 0x0FFFFFFF)), {}, {"trackTitle"}},
        {"tag larger than file", id3v24Tag(id3v24Frame("TIT2", text), 0x0FFFFFFF), {}, {}},
        {"truncated comment",
         id3v24Tag(id3v24Frame("COMM", QByteArray("\x00"
                                                  "en",
                                                  3))),
         {},
         {}},
        {"comment without terminator",
         id3v24Tag(id3v24Frame("COMM", QByteArray("\x00"
                                                  "engdescription and no end",
                                                  26))),
         {},
         {}},
        {"picture without terminators",
         id3v24Tag(id3v24Frame("APIC", QByteArray("\x00"
                                                  "image/png",
                                                  10))),
         {},
         {}},
        {"picture truncated after type",
         id3v24Tag(id3v24Frame("APIC", QByteArray("\x00image/png\x00\x03", 12))),
         {},
         {}},
        {"empty frames",
         id3v24Tag(id3v24Frame("TRCK", {}) + id3v24Frame("TPOS", {}) + id3v24Frame("TBPM", {})),
         {},
         {}},
        {"track pair of garbage",
         id3v24Tag(id3v24Frame("TRCK", QByteArray("\x03/////", 6))),
         {"trackNumber: 0", "totalTracks: 0"},
         {}},
        {"zero-size frames", id3v24Tag(QByteArray(64, '\0')), {}, {"trackTitle"}},
    };
    for (const auto &c : cases) {
        // The distance from the start of the array is the case's index, which gives each case its
        // own file: the third is id3-2.mp3.
        auto metadata = readBytes(QString("id3-%1.mp3").arg(&c - cases), c.tag + audio);
        expectFields(*metadata, c.expected, c.absent, c.name);
        // A picture is cut from the tag, so it can never be larger than the tag, whatever size a
        // frame declares.
        if (auto artwork = metadata->albumArtwork()) {
            EXPECT_LE(artwork->dataSize(), c.tag.size()) << c.name;
        }
    }
}

// Here the tag follows the audio, because an APE tag without a header is found by its footer at
// the end of the file.
TEST_F(HostileTagsTest, DamagedAPETags)
{
    const QByteArray audio = TestSupport::readFile(mp3);
    // Sizes near 2^32 catch bounds checks that add in 32 bits: 0xFFFFFFF0 + 32 wraps to 16 and
    // would seem to fit. The key without end declares a 3-byte value but stops after "Titl", with
    // no zero byte before the footer. A cover's value is a file name, a zero byte and the image:
    // without the zero byte there is no artwork, while "c.jpg" and its zero byte alone give
    // artwork of 0 bytes.
    const struct {
        const char *name;
        QByteArray tag;
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {"intact", apeTag(apeItem("Title", "APE"), 1), {"trackTitle: APE"}, {}},
        {"huge item", apeTag(apeItem("Title", "APE", 0, 0xFFFFFFF0), 1), {}, {"trackTitle"}},
        {"huge count", apeTag(apeItem("Title", "APE"), 0xFFFFFFFF), {}, {}},
        {"huge tag", apeTag(apeItem("Title", "APE"), 1, 0x7FFFFFFF), {}, {}},
        {"key without end", apeTag(QByteArray("\x03\0\0\0\0\0\0\0Titl", 12), 1), {}, {"trackTitle"}},
        {"cover without file name end",
         apeTag(apeItem("Cover Art (Front)", "no zero byte here", 2), 1),
         {},
         {"albumArtwork"}},
        {"cover with empty image",
         apeTag(apeItem("Cover Art (Front)", QByteArray("c.jpg\0", 6), 2), 1),
         {"albumArtwork: unknown, 0 bytes, 0 x 0, md5 d41d8cd98f00b204e9800998ecf8427e, type 3, file c.jpg"},
         {}},
    };
    for (const auto &c : cases)
        expectFields(*readBytes(QString("ape-%1.mp3").arg(&c - cases), audio + c.tag), c.expected, c.absent, c.name);
}

TEST_F(HostileTagsTest, DamagedFLACMetadataBlocks)
{
    const QByteArray title = "TITLE=Kept";
    // The huge entry overwrites the first entry's length, at byte 14 of the comment, with
    // 0xFFFFFFF0 in little-endian order. An entry without "=" must cost only itself, so the title
    // after it is still expected. The three huge picture lengths are tried one field at a time, as
    // the first bad length would hide those behind it.
    const struct {
        const char *name;
        QByteArray blocks;
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {"intact", flacBlock(4, vorbisComment({title}), true), {"trackTitle: Kept", "sourceTagFormat: Vorbis"}, {}},
        {"huge vendor", flacBlock(4, vorbisComment({title}, 0xFFFFFFF0), true), {}, {"trackTitle"}},
        {"huge count", flacBlock(4, vorbisComment({title}, 6, 0xFFFFFFFF), true), {}, {}},
        {"huge entry", flacBlock(4, vorbisComment({title}).replace(14, 4, "\xF0\xFF\xFF\xFF"), true), {}, {}},
        {"entry without separator",
         flacBlock(4, vorbisComment({"NOSEPARATOR", title}), true),
         {"trackTitle: Kept"},
         {}},
        {"block past the end", flacBlock(4, vorbisComment({title}), true, 0xFFFFFF), {}, {}},
        {"huge picture lengths",
         flacBlock(6, pictureBlock(0xFFFFFFF0, 1, 10, 10), false) +
             flacBlock(6, pictureBlock(9, 0xFFFFFFF0, 10, 10), false) +
             flacBlock(6, pictureBlock(9, 1, 0xFFFFFFF0, 10), true),
         {},
         {"albumArtwork"}},
        {"picture data shorter than declared", flacBlock(6, pictureBlock(9, 1, 100, 10), true), {}, {"albumArtwork"}},
    };
    for (const auto &c : cases) {
        auto metadata = readBytes(QString("blocks-%1.flac").arg(&c - cases), flacWithBlocks(c.blocks));
        expectFields(*metadata, c.expected, c.absent, c.name);
    }

    // A Vorbis comment picture whose decoded block declares lengths past its end.
    for (const QByteArray &block : {pictureBlock(0xFFFFFFF0, 1, 10, 10), pictureBlock(9, 1, 0x7FFFFFFF, 10),
                                    pictureBlock(9, 1, 10, 3), QByteArray("short")}) {
        // In a Vorbis comment the picture block is stored as base64 text, so the fields are handed
        // to the reader directly, without a file. 0x7FFFFFFF is the largest length that stays
        // positive in a signed 32-bit number, and "short" ends before the MIME length is complete.
        XiphCommentReader::FieldMap fields;
        fields["METADATA_BLOCK_PICTURE"] << QString::fromLatin1(block.toBase64());
        AudioMetadata metadata;
        XiphCommentReader::addInfoFromVorbisTag(nullptr, metadata, fields);
        EXPECT_FALSE(metadata.albumArtwork());
    }
    // Three bytes cannot hold the 4-byte vendor length. The four bytes of the next check hold a
    // length of 0x7FFFFFFF with nothing behind it. Both must give no result at all.
    EXPECT_FALSE(XiphCommentReader::fieldsOfCommentData("abc"));
    EXPECT_FALSE(XiphCommentReader::fieldsOfCommentData(QByteArray("\xFF\xFF\xFF\x7F", 4)));
}

TEST_F(HostileTagsTest, TruncatedAndFlippedFilesOfEveryFormat)
{
    // Well-formed tagged files of each family, then cut and scrambled copies.
    writeImage(folder, "cover.png", 16, 16, "PNG");
    const QString cover = folder + "/cover.png";
    QStringList sources;
    // The first string of program is the executable and the rest its arguments, in which OUT
    // stands for the output path. Empty tags mean that the encoder has already embedded what is
    // needed, as opusenc and lame do here.
    auto add = [&](const QString &name, const QStringList &program, const QString &tags) {
        const QString path = folder + "/" + name;
        QStringList arguments = program.mid(1);
        arguments.replaceInStrings("OUT", path);
        runOrFail(program.first(), arguments);
        if (!tags.isEmpty())
            tagWithMutagen(path, tags);
        sources << path;
    };
    // Only a member of a JSON object, not a whole one; it is put into the descriptions of both the
    // FLAC and the Ogg file.
    const QString picture = QString(R"("pictures": [{"file": "%1", "type": 3, "mime": "image/png"}])").arg(cover);
    add("t.flac", {"flac", "--silent", "-o", "OUT", wave},
        QString(R"({"kind": "vorbis", "fields": [["TITLE", "x"]], %1})").arg(picture));
    add("t.ogg", {"oggenc", "--quiet", "-o", "OUT", wave},
        QString(R"({"kind": "vorbis", "fields": [["TITLE", "x"]], %1})").arg(picture));
    add("t.opus", {"opusenc", "--quiet", "--picture", cover, wave, "OUT"}, {});
    add("t.mp3", {"lame", "--quiet", "--tt", "x", "--ti", cover, wave, "OUT"}, {});
    add("t.m4a", {"ffmpeg", "-v", "error", "-i", wave, "-c:a", "aac", "OUT"},
        QString(R"({"kind": "mp4", "items": [["\u00a9nam", ["x"]], ["covr", [{"file": "%1", "format": "png"}]]]})")
            .arg(cover));
    add("t.wma", {"ffmpeg", "-v", "error", "-i", wave, "-c:a", "wmav2", "OUT"},
        QString(R"({"kind": "asf", "attributes": [["Title", "x"], ["WM/Picture", {"picture": "%1",
            "mime": "image/png", "type": 3, "desc": ""}]]})")
            .arg(cover));
    // The raw string needs the delimiter J because "Cover Art (Front)" contains a parenthesis
    // followed by a quote, which would end a plain raw string.
    add("t.wv", {"wavpack", "-q", wave, "-o", "OUT"},
        QString(R"J({"kind": "ape", "items": [["Title", "x"], ["Cover Art (Front)", {"name": "c.png",
            "file": "%1"}]]})J")
            .arg(cover));
    // sox makes a copy to tag, so that the wave file used as input stays as it was.
    add("t.wav", {"sox", wave, "OUT"}, R"({"kind": "riffid3", "frames": [["TIT2", "x"]]})");

    // A fixed seed repeats the same positions and values on every run. All sources draw from this
    // one sequence, so adding or moving a source changes the damage done to those after it.
    std::mt19937 random(7);
    // Runs on across the sources to keep file names apart: 8 sources with 5 cuts and 12 scrambled
    // copies each give 136 files.
    int count = 0;
    for (const QString &source : sources) {
        const QByteArray bytes = TestSupport::readFile(source);
        const QString suffix = QFileInfo(source).suffix();
        QList<QByteArray> variants;
        for (double fraction : {0.02, 0.1, 0.3, 0.6, 0.95})
            variants << bytes.left(qsizetype(bytes.size() * fraction));
        for (int round = 0; round < 12; ++round) {
            QByteArray flipped = bytes;
            // The damage stays within the first 8 KiB, where the containers keep their headers,
            // rather than being spread thinly over the audio. A position may be drawn twice, so up
            // to 24 bytes change.
            const qsizetype region = std::min<qsizetype>(flipped.size(), 8192);
            for (int i = 0; i < 24; ++i)
                flipped[qsizetype(random() % region)] = char(random());
            variants << flipped;
        }
        for (const QByteArray &variant : variants) {
            auto metadata = readBytes(QString("damaged-%1.%2").arg(count++).arg(suffix), variant);
            // A picture larger than the whole damaged file would mean that a declared length was
            // believed.
            if (auto artwork = metadata->albumArtwork()) {
                EXPECT_LE(artwork->dataSize(), variant.size());
            }
        }
    }
}
