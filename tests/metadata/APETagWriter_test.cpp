// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/APETagWriter.h"

#include "TagWriterTestSupport.h"

#include <QSet>

#include <taglib/apetag.h>
#include <taglib/wavpackfile.h>

#include <gtest/gtest.h>

using namespace TagWriterTest;

namespace {

// A WavPack file whose APEv2 tag holds the other spellings of our keys, all
// three picture items and a key of another program ("Custom").
QString seededWavPack()
{
    const QString path = makeWavPack(TestSupport::makeTemporaryFolder("ape"));
    seedTags("ape", path);
    return path;
}

// Opens the file, lets the writer change the tag in memory and saves it; `APETag(true)` creates
// the tag when the file has none. A failed ASSERT returns from this helper alone, so the calling
// test is marked failed but still goes on to dump the file.
void writeAPE(const QString &path, const AudioMetadata &record, const std::optional<QString> &encodedByText,
              const std::optional<QString> &commentText)
{
    TagLib::WavPack::File file(QFile::encodeName(path).constData());
    ASSERT_TRUE(file.isValid());
    APETagWriter::fillOutAPETag(record, file.APETag(true), encodedByText, commentText);
    ASSERT_TRUE(file.save());
}

// Item texts by upper-case key (APE keys are case-insensitive).
QMap<QString, QString> itemTexts(const QJsonObject &dump)
{
    QMap<QString, QString> texts;
    const QJsonObject items = dump["items"].toObject();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QJsonObject item = it.value().toObject();
        // Binary items shrink to a marker, so a map comparison proves only that they exist; their
        // bytes are compared through `rawItem`. Several values of one item are joined by line
        // breaks, and keys that differ only in case fall into one entry.
        texts.insert(it.key().toUpper(), item["kind"] == "text" ? jsonStrings(item["text"]).join('\n') : "<binary>");
    }
    return texts;
}

// Matches the key in its exact case, unlike `itemTexts`. A missing item gives an empty object,
// whose flags read as 0 and value as empty, so the comparisons fail without a crash.
QJsonObject rawItem(const QJsonObject &dump, const QString &key)
{
    for (const QJsonValue &item : dump["raw"].toArray()) {
        if (item["key"].toString() == key)
            return item.toObject();
    }
    return {};
}

// An APE cover value is the file name in UTF-8, a zero byte, then the image. With an empty name
// the zero byte still stands in front.
QByteArray coverValue(const QString &filename, const QByteArray &image)
{
    return filename.toUtf8() + QByteArray(1, '\0') + image;
}

} // namespace

TEST(APETagWriter, FullRecordReplacesEveryKnownSpelling)
{
    const QString path = seededWavPack();
    auto record = fullRecord();
    writeAPE(path, *record, encodedBy, comment);

    const QJsonObject dump = dumpTags("ape", path);
    // The whole map is compared, so an old spelling left beside the new key fails the test as a
    // surplus entry. Number and total go to separate items, "3" and "12" and not "3/12".
    const QMap<QString, QString> expected{
        {"TITLE", *record->trackTitle()},
        {"ARTIST", *record->trackArtist()},
        {"ALBUM", *record->albumTitle()},
        {"YEAR", "1999"},
        {"COMMENT", comment},
        {"GENRE", "Jazz"},
        {"TRACK", "3"},
        {"TRACKTOTAL", "12"},
        {"DISCNUMBER", "1"},
        {"DISCTOTAL", "2"},
        {"GROUPING", "Grouping"},
        {"COMPOSER", *record->trackComposer()},
        {"COPYRIGHT", *record->trackCopyright()},
        {"ALBUMARTIST", "Album Artist"},
        {"LYRICS", "Line one\nLine two"},
        {"BPM", "120"},
        {"KEY", "D Minor"},
        {"ISRC", "USRC17607839"},
        {"COMPILATION", "1"},
        {"ENCODEDBY", encodedBy},
        {"COVER ART (FRONT)", "<binary>"},
        // Another program's back cover stays beside a written front cover.
        {"COVER ART (BACK)", "<binary>"},
        {"CUSTOM", "kept"},
    };
    EXPECT_EQ(itemTexts(dump), expected) << QJsonDocument(dump).toJson().toStdString();

    const QJsonObject front = rawItem(dump, "Cover Art (front)");
    EXPECT_EQ(front["flags"].toInt(), 3) << "binary, read-only";
    EXPECT_EQ(base64Bytes(front["value"]), coverValue("cover.png", record->albumArtwork()->data()));
}

// The seeded file holds all the picture items before each write. Writing a back cover (type 4)
// leaves that item alone, while a front cover keeps the foreign back cover. Type 0 has no key of
// its own here and is written as the front cover.
TEST(APETagWriter, CoverItemKeyAndBytesFollowTheArtwork)
{
    const QByteArray jpeg = encodedImage(3, 3, "JPEG");
    const struct {
        const char *name;
        int32_t type;
        QString filename;
        const char *writtenKey;
        QSet<QString> pictureItems; // upper case, after the write
    } cases[] = {
        {"back cover", 4, "back.jpg", "Cover Art (back)", {"COVER ART (BACK)"}},
        {"front cover without a file name", 3, "", "Cover Art (front)", {"COVER ART (FRONT)", "COVER ART (BACK)"}},
        {"other picture type",
         0,
         QString::fromUtf8("b\u00fcd.jpg"),
         "Cover Art (front)",
         {"COVER ART (FRONT)", "COVER ART (BACK)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = seededWavPack();
        AudioMetadata record;
        record.setAlbumArtwork(artwork(c.type, c.filename, "", jpeg));
        writeAPE(path, record, std::nullopt, std::nullopt);

        const QJsonObject dump = dumpTags("ape", path);
        QSet<QString> pictures;
        for (const QString &key : itemTexts(dump).keys()) {
            // "APIC" is in none of the expected sets, so it has to be gone after each write.
            if (key.startsWith("COVER ART") || key == "APIC")
                pictures.insert(key);
        }
        EXPECT_EQ(pictures, c.pictureItems);
        const QJsonObject item = rawItem(dump, c.writtenKey);
        EXPECT_EQ(item["flags"].toInt(), 3);
        EXPECT_EQ(base64Bytes(item["value"]), coverValue(c.filename, jpeg));
    }
}

TEST(APETagWriter, CoverItemBytesAreAssembledByteByByte)
{
    auto picture = artwork(3, "a.png", "", QByteArray("\x89PNG", 4));
    // The value takes 5 + 1 + 4 = 10 bytes (0x0A) and the key 17 + 1 = 18. The explicit length is
    // needed because a plain string would end at the first zero. The literals stay split because
    // in "\x00Cover" the C would be read as one more hex digit.
    const QByteArray expected("\x0A\x00\x00\x00" // value size: "a.png", 0, four image bytes
                              "\x03\x00\x00\x00" // binary, read-only
                              "Cover Art (front)\0"
                              "a.png\0\x89PNG",
                              4 + 4 + 18 + 10);
    EXPECT_EQ(APETagWriter::coverArtItemBytes("Cover Art (front)", *picture), expected);
}

TEST(APETagWriter, EmptyRecordLeavesOnlyForeignKeys)
{
    const QString path = seededWavPack();
    AudioMetadata record;
    // A false flag counts as nothing to write: no COMPILATION item may show up in the dump below.
    record.setPartOfACompilation(false);
    writeAPE(path, record, std::nullopt, std::nullopt);
    // The back cover goes too: left behind it would be read back as the artwork.
    EXPECT_EQ(itemTexts(dumpTags("ape", path)), (QMap<QString, QString>{{"CUSTOM", "kept"}}));
}
