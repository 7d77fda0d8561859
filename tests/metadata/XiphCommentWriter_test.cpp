// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/XiphCommentWriter.h"

#include "TagWriterTestSupport.h"

#include <taglib/flacfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

using namespace TagWriterTest;

namespace {

// Runs XiphCommentWriter::fillOutXiphComment against real FLAC and Ogg Vorbis files and against a
// bare comment in memory. A Container says how to make a file, which TagLib class opens it and
// whether the artwork goes into the comment. The parameterised tests seed a file, write a record
// with writeXiph, dump the file and compare the fields, collected by upper-case name. Known fields
// must be replaced in all their spellings, while the field of another program stays.
struct Container {
    const char *kind;
    QString (*make)(const QString &folder);
    bool writeArtwork;
};

// googletest finds this by argument type and prints the kind in failure messages in place of the
// raw bytes of the struct.
void PrintTo(const Container &container, std::ostream *out)
{
    *out << container.kind;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and the
// calling test runs on with its own checks.
void writeXiph(const Container &container, const QString &path, const AudioMetadata &record,
               const std::optional<QString> &encodedByText, const std::optional<QString> &commentText)
{
    // The encoded name is kept in a variable because constData() points into it and has to stay
    // valid while the file is opened.
    const QByteArray name = QFile::encodeName(path);
    // Every kind other than "flac" is opened as Ogg Vorbis, so a further container needs its own
    // branch here.
    if (QString(container.kind) == "flac") {
        TagLib::FLAC::File file(name.constData());
        ASSERT_TRUE(file.isValid());
        // The argument true makes TagLib create the comment when the file has none, so the writer
        // does not get a null pointer.
        XiphCommentWriter::fillOutXiphComment(record, file.xiphComment(true), encodedByText, commentText,
                                              container.writeArtwork);
        ASSERT_TRUE(file.save());
    } else {
        TagLib::Ogg::Vorbis::File file(name.constData());
        ASSERT_TRUE(file.isValid());
        XiphCommentWriter::fillOutXiphComment(record, file.tag(), encodedByText, commentText, container.writeArtwork);
        ASSERT_TRUE(file.save());
    }
}

// Field name to its values, in file order.
QMap<QString, QStringList> fieldValues(const QJsonObject &dump)
{
    // Field names in a Vorbis comment ignore case, so they are folded to upper case. Repeated
    // fields gather in one list, which means a leftover "title" beside a new "TITLE" shows as two
    // values.
    QMap<QString, QStringList> fields;
    for (const QJsonValue &field : dump["fields"].toArray())
        fields[field["key"].toString().toUpper()] << field["value"].toString();
    return fields;
}

class XiphCommentWriterTest : public ::testing::TestWithParam<Container> {
protected:
    // A file whose comment holds the other spellings of our fields, old
    // pictures in all three picture fields and a field of another program.
    QString seededFile()
    {
        const QString path = GetParam().make(TestSupport::makeTemporaryFolder(GetParam().kind));
        seedTags(GetParam().kind, path);
        return path;
    }
};

} // namespace

TEST_P(XiphCommentWriterTest, FullRecordReplacesEveryKnownSpelling)
{
    const Container &container = GetParam();
    const QString path = seededFile();
    auto record = fullRecord();
    writeXiph(container, path, *record, encodedBy, comment);

    const QJsonObject dump = dumpTags(container.kind, path);
    QMap<QString, QStringList> fields = fieldValues(dump);
    // The picture is checked apart from the rest, because its value is a long Base64 text that is
    // easier to judge once parsed.
    const QStringList pictures = fields.take("METADATA_BLOCK_PICTURE");
    const QMap<QString, QStringList> expected{
        {"TITLE", {*record->trackTitle()}},
        {"ARTIST", {*record->trackArtist()}},
        {"ALBUM", {*record->albumTitle()}},
        {"DATE", {"1999"}},
        {"DESCRIPTION", {comment}},
        {"TRACKNUMBER", {"3"}},
        {"TRACKTOTAL", {"12"}},
        {"DISCNUMBER", {"1"}},
        {"DISCTOTAL", {"2"}},
        {"GENRE", {"Jazz"}},
        {"GROUPING", {"Grouping"}},
        {"COMPOSER", {*record->trackComposer()}},
        {"COPYRIGHT", {*record->trackCopyright()}},
        {"ALBUMARTIST", {"Album Artist"}},
        {"LYRICS", {"Line one\nLine two"}},
        {"BPM", {"120"}},
        {"KEY", {"D Minor"}},
        {"ISRC", {"USRC17607839"}},
        {"COMPILATION", {"1"}},
        {"ENCODEDBY", {encodedBy}},
        {"CUSTOM", {"kept"}},
    };
    EXPECT_EQ(fields, expected) << QJsonDocument(dump).toJson().toStdString();

    // Without artwork in the comment the list must be empty even though the record has a cover, so
    // the seeded pictures have to be removed as well.
    if (!container.writeArtwork) {
        EXPECT_TRUE(pictures.isEmpty());
        return;
    }
    ASSERT_EQ(pictures.size(), 1);
    // One unbroken line, which strict readers (taglib, FFmpeg) accept.
    EXPECT_GT(pictures.front().size(), 64);
    // The length check before this gives the line its meaning: a value of up to 64 characters
    // could lack line breaks even from an encoder that wraps its output.
    EXPECT_FALSE(pictures.front().contains('\r') || pictures.front().contains('\n') || pictures.front().contains(' '));
    QJsonObject picture;
    // The dump gives the decoded picture block beside the raw value. The assertion above leaves
    // just one such field to find.
    for (const QJsonValue &field : dump["fields"].toArray()) {
        if (field["key"] == "METADATA_BLOCK_PICTURE")
            picture = field["picture"].toObject();
    }
    EXPECT_EQ(picture["type"].toInt(), 3);
    EXPECT_EQ(picture["mime"].toString(), "image/png");
    EXPECT_EQ(picture["desc"].toString(), "Front Cover");
    // The image is not measured: width, height, depth and colour count are stored as 0.
    for (const char *zero : {"width", "height", "depth", "colors"})
        EXPECT_EQ(picture[zero].toInt(), 0) << zero;
    EXPECT_EQ(base64Bytes(picture["data"]), record->albumArtwork()->data());
}

TEST_P(XiphCommentWriterTest, EmptyRecordLeavesOnlyForeignFields)
{
    const QString path = seededFile();
    AudioMetadata record;
    // False leaves no COMPILATION field at all, not one with the value 0, and the seeded one is
    // removed too.
    record.setPartOfACompilation(false);
    writeXiph(GetParam(), path, record, std::nullopt, std::nullopt);
    EXPECT_EQ(fieldValues(dumpTags(GetParam().kind, path)), (QMap<QString, QStringList>{{"CUSTOM", {"kept"}}}));
}

// The kind also becomes the suffix of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Containers, XiphCommentWriterTest,
                         ::testing::Values(Container{"flac", &makeFLAC, false}, Container{"ogg", &makeOggVorbis, true}),
                         [](const auto &info) { return std::string(info.param.kind); });

TEST(XiphCommentWriter, PictureFieldWithoutArtworkOrWhenNotAsked)
{
    // writeArtwork false removes the picture fields and adds none, also when
    // the record has artwork.
    auto record = fullRecord();
    TagLib::Ogg::XiphComment tag;
    tag.addField("METADATA_BLOCK_PICTURE", "old");
    tag.addField("APIC", "old");
    XiphCommentWriter::fillOutXiphComment(*record, &tag, std::nullopt, std::nullopt, false);
    EXPECT_FALSE(tag.contains("METADATA_BLOCK_PICTURE"));
    EXPECT_FALSE(tag.contains("APIC"));

    // The same tag is used again, now with artwork asked for but none in the record. No picture
    // field may appear, not even an empty one.
    AudioMetadata withoutArtwork;
    XiphCommentWriter::fillOutXiphComment(withoutArtwork, &tag, std::nullopt, std::nullopt, true);
    EXPECT_FALSE(tag.contains("METADATA_BLOCK_PICTURE"));
}
