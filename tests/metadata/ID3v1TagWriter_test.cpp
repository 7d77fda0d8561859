// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ID3v1TagWriter.h"

#include "TagWriterTestSupport.h"

#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include <gtest/gtest.h>

using namespace TagWriterTest;

namespace {

// An MP3 file by lame carrying only an ID3v1 tag with every field set.
QString mp3WithID3v1()
{
    // With no ID3v2 tag in the file, ID3v1 is the sole source of old values. Each is set to
    // something recognisable, so that a field the writer leaves alone shows up in the dump.
    return makeMP3(TestSupport::makeTemporaryFolder("id3v1"),
                   {"--id3v1-only", "--tt", "Old Title", "--ta", "Old Artist", "--tl", "Old Album", "--ty", "1980",
                    "--tc", "Old Comment", "--tn", "7", "--tg", "Rock"});
}

// The asserts leave only this helper, so the test goes on to read the file even after one fails.
void writeID3v1(const QString &path, const AudioMetadata &record, const std::optional<QString> &commentText)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    ASSERT_TRUE(file.isValid());
    ID3v1TagWriter::fillOutID3v1Tag(record, file.ID3v1Tag(true), commentText);
    // Saves the ID3v1 tag alone, strips no other tag and copies no values between tags. The ID3v2
    // version is passed just to reach the last argument.
    ASSERT_TRUE(
        file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
}

} // namespace

TEST(ID3v1TagWriter, WritesTheSevenGenericFields)
{
    const QString path = mp3WithID3v1();
    auto record = fullRecord();
    // The accented letters are within Latin-1, so they must come back unchanged.
    record->setTrackTitle(QString::fromUtf8("T\u00edtulo"));
    writeID3v1(path, *record, QString::fromUtf8("Caf\u00e9"));

    const QJsonObject tag = dumpTags("id3v1", path);
    EXPECT_EQ(tag["title"].toString(), QString::fromUtf8("T\u00edtulo"));
    EXPECT_EQ(tag["artist"].toString(), *record->trackArtist());
    EXPECT_EQ(tag["album"].toString(), *record->albumTitle());
    EXPECT_EQ(tag["comment"].toString(), QString::fromUtf8("Caf\u00e9"));
    EXPECT_EQ(tag["year"].toString(), "1999");
    EXPECT_EQ(tag["track"].toInt(), 3);
    // ID3v1 stores the genre as one byte, an index into a fixed list, so the name has to be turned
    // into its number.
    EXPECT_EQ(tag["genre"].toInt(), 8) << "Jazz";
}

TEST(ID3v1TagWriter, AbsentFieldsClearTheOldValues)
{
    const QString path = mp3WithID3v1();
    AudioMetadata record;
    record.setTrackArtist(QStringLiteral("New Artist"));
    writeID3v1(path, record, std::nullopt);

    const QJsonObject tag = dumpTags("id3v1", path);
    EXPECT_EQ(tag["artist"].toString(), "New Artist");
    for (const char *field : {"title", "album", "comment"})
        EXPECT_EQ(tag[field].toString(), "") << field;
    // A cleared year may be read back as empty or as "0"; both count as no year.
    EXPECT_TRUE(tag["year"].toString().isEmpty() || tag["year"].toString() == "0")
        << tag["year"].toString().toStdString();
    EXPECT_EQ(tag["track"].toInt(), 0);
    // 0 is a real genre in the list, so an absent one needs a number outside it.
    EXPECT_EQ(tag["genre"].toInt(), 255) << "no genre";
}
