// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/MP4TagWriter.h"

#include "TagWriterTestSupport.h"

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <gtest/gtest.h>

using namespace TagWriterTest;

namespace {

// Checks MP4TagWriter::fillOutMP4Tag by what ends up on disk. Each test builds an AudioMetadata
// record, the fixture writes it into a fresh copy of one tagged M4A file, and dumpTags reads the
// saved atoms back as JSON. The tagged original is made once for the suite and afterwards only
// copied, so no test sees another's changes. The expectations cover what the writer sets, what it
// removes from the seeded tag and the foreign item it has to leave alone.
class MP4TagWriterTest : public ::testing::Test {
protected:
    // googletest runs this once before the first test of the suite, which is why `seeded` is
    // static. Tests must go through seededCopy() and not write to this file.
    static void SetUpTestSuite()
    {
        const QString folder = TestSupport::makeTemporaryFolder("m4a");
        seeded = makeM4A(folder);
        seedTags("mp4", seeded);
    }

    // A copy of an AAC file by ffmpeg whose item list holds our atoms in
    // other spellings, a cover, a set compilation flag and a foreign
    // freeform item.
    static QString seededCopy()
    {
        // QFile::copy does not overwrite an existing target, so each call needs a folder without
        // file.m4a in it. The table-driven tests come here once per case.
        const QString path = TestSupport::makeTemporaryFolder("m4a-case") + "/file.m4a";
        EXPECT_TRUE(QFile::copy(seeded, path));
        return path;
    }

    static QJsonObject writeAndDump(const AudioMetadata &record, const std::optional<QString> &encodedByText,
                                    const std::optional<QString> &commentText)
    {
        return writeAndDumpAll(record, encodedByText, commentText)["atoms"].toObject();
    }

    static QJsonObject writeAndDumpAll(const AudioMetadata &record, const std::optional<QString> &encodedByText,
                                       const std::optional<QString> &commentText)
    {
        // The inner block destroys the TagLib file object before the dump opens the same path, so
        // the reader works on a saved and closed file.
        const QString path = seededCopy();
        {
            TagLib::MP4::File file(QFile::encodeName(path).constData());
            EXPECT_TRUE(file.isValid());
            MP4TagWriter::fillOutMP4Tag(record, file.tag(), encodedByText, commentText);
            EXPECT_TRUE(file.save());
        }
        return dumpTags("mp4", path);
    }

    static inline QString seeded;
};

QJsonValue textAtom(const QString &text)
{
    return QJsonArray{text};
}

// The dump gives a pair item as a list of pairs, hence the nested array: pairAtom(3, 12) is [[3,
// 12]].
QJsonValue pairAtom(int first, int second)
{
    return QJsonArray{QJsonArray{first, second}};
}

} // namespace

TEST_F(MP4TagWriterTest, FullRecordReplacesEveryKnownAtom)
{
    auto record = fullRecord();
    QJsonObject atoms = writeAndDump(*record, encodedBy, comment);

    // The cover is taken out because it is compared below as decoded bytes and a format code.
    // Everything that remains is compared as one object, so a seeded spelling left behind would
    // show up as an extra key.
    const QJsonValue covers = atoms.take("covr");
    const QJsonObject expected{
        {QString::fromUtf8("\u00a9nam"), textAtom(*record->trackTitle())},
        {QString::fromUtf8("\u00a9ART"), textAtom(*record->trackArtist())},
        {QString::fromUtf8("\u00a9alb"), textAtom(*record->albumTitle())},
        {QString::fromUtf8("\u00a9cmt"), textAtom(comment)},
        {QString::fromUtf8("\u00a9gen"), textAtom("Jazz")},
        {QString::fromUtf8("\u00a9day"), textAtom("1999")},
        {"trkn", pairAtom(3, 12)},
        {"disk", pairAtom(1, 2)},
        {QString::fromUtf8("\u00a9wrt"), textAtom(*record->trackComposer())},
        {"cprt", textAtom(*record->trackCopyright())},
        {QString::fromUtf8("\u00a9grp"), textAtom("Grouping")},
        {"aART", textAtom("Album Artist")},
        {QString::fromUtf8("\u00a9lyr"), textAtom("Line one\nLine two")},
        {"tmpo", QJsonArray{120}},
        {"----:com.apple.iTunes:initialkey", textAtom("D Minor")},
        {"----:com.apple.iTunes:ISRC", textAtom("USRC17607839")},
        {"cpil", true},
        {QString::fromUtf8("\u00a9too"), textAtom(encodedBy)},
        {"----:com.apple.iTunes:custom", textAtom("kept")},
    };
    EXPECT_EQ(atoms, expected) << QJsonDocument(atoms).toJson().toStdString();

    // One entry means the seeded cover was replaced and not joined by a second one. It has to be
    // an ASSERT because the next line indexes the array.
    ASSERT_EQ(covers.toArray().size(), 1);
    const QJsonObject cover = covers.toArray()[0].toObject();
    EXPECT_EQ(cover["format"].toInt(), 14) << "PNG";
    EXPECT_EQ(base64Bytes(cover["data"]), record->albumArtwork()->data());
}

TEST_F(MP4TagWriterTest, TrackAndDiscPairs)
{
    // A missing half of a pair is written as 0, so only a total of 12 gives (0, 12). With both
    // halves missing the two atoms differ: trkn is absent, while disk is still written as (0, 0).
    const struct {
        std::optional<long long> track, totalTracks, disc, discTotal;
        QJsonValue trkn; // undefined: no item
        QJsonValue disk;
    } cases[] = {
        {3, 12, 1, 2, pairAtom(3, 12), pairAtom(1, 2)},
        {std::nullopt, 12, std::nullopt, 2, pairAtom(0, 12), pairAtom(0, 2)},
        {3, std::nullopt, 1, std::nullopt, pairAtom(3, 0), pairAtom(1, 0)},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, QJsonValue(QJsonValue::Undefined), pairAtom(0, 0)},
    };
    for (const auto &c : cases) {
        AudioMetadata record;
        record.setTrackNumber(c.track);
        record.setTotalTracks(c.totalTracks);
        record.setDiscNumber(c.disc);
        record.setDiscTotal(c.discTotal);
        const QJsonObject atoms = writeAndDump(record, std::nullopt, std::nullopt);
        // QJsonObject::value returns an undefined value for a missing key, so comparing with the
        // undefined `trkn` of the last case asserts that the atom does not exist.
        EXPECT_EQ(atoms.value("trkn"), c.trkn) << QJsonDocument(atoms).toJson().toStdString();
        EXPECT_EQ(atoms.value("disk"), c.disk) << QJsonDocument(atoms).toJson().toStdString();
    }
}

TEST_F(MP4TagWriterTest, CoverFormatCodeFollowsTheMimeType)
{
    const QByteArray png = encodedImage(2, 2, "PNG");
    const struct {
        const char *mimeType;
        int format;
    } cases[] = {
        {"image/png", 14}, {"image/gif", 12}, {"image/jpeg", 13}, {"image/tiff", 13}, {"unknown", 13},
    };
    // The same PNG bytes are stored under every MIME type. The code therefore depends on the
    // declared type and not on the image content, and types other than PNG and GIF end up as 13.
    for (const auto &c : cases) {
        AudioMetadata record;
        auto picture = artwork(3, "", "", png);
        picture->setMimeType(c.mimeType);
        record.setAlbumArtwork(picture);
        // mutagen reports every code but PNG as JPEG; the stored codes are read raw.
        const QJsonObject dump = writeAndDumpAll(record, std::nullopt, std::nullopt);
        EXPECT_EQ(dump["coverFormats"].toArray(), QJsonArray{c.format}) << c.mimeType;
        const QJsonArray covers = dump["atoms"]["covr"].toArray();
        ASSERT_EQ(covers.size(), 1) << c.mimeType;
        EXPECT_EQ(base64Bytes(covers[0]["data"]), png);
    }
}

TEST_F(MP4TagWriterTest, EmptyRecordLeavesOnlyTheDiscPairAndForeignItems)
{
    AudioMetadata record;
    // A false flag is not stored as false: the seeded cpil atom has to disappear, as the expected
    // object has no such key.
    record.setPartOfACompilation(false);
    const QJsonObject atoms = writeAndDump(record, std::nullopt, std::nullopt);
    const QJsonObject expected{{"disk", pairAtom(0, 0)}, {"----:com.apple.iTunes:custom", textAtom("kept")}};
    EXPECT_EQ(atoms, expected) << QJsonDocument(atoms).toJson().toStdString();
}
