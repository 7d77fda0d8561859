// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ID3v2TagWriter.h"

#include "TagWriterTestSupport.h"

#include <QSet>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <gtest/gtest.h>

#include <functional>

using namespace TagWriterTest;

namespace {

// Writes the record into the file's ID3v2 tag and saves only that tag.
void writeID3v2(const QString &path, const AudioMetadata &record, int version, TagLib::String::Type encoding,
                const std::optional<QString> &encodedByText = encodedBy,
                const std::optional<QString> &commentText = comment)
{
    // The version goes to both the writer and save, which must agree: the first fills the tag for
    // it, the second decides how taglib renders the frames.
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    ASSERT_TRUE(file.isValid());
    ID3v2TagWriter::fillOutID3v2Tag(record, file.ID3v2Tag(true), version, encoding, encodedByText, commentText);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                          version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
}

// Of several frames with one identifier the last replaces the others, so a test that relies on
// this map has to check the number of frames separately.
QMap<QString, QJsonObject> framesByID(const QJsonObject &dump)
{
    QMap<QString, QJsonObject> frames;
    for (const QJsonValue &frame : dump["frames"].toArray())
        frames.insert(frame["id"].toString(), frame.toObject());
    return frames;
}

// Repeated identifiers collapse here too; the set shows which kinds of frame exist, not how many.
QSet<QString> frameIDs(const QJsonObject &dump)
{
    QSet<QString> ids;
    for (const QJsonValue &frame : dump["frames"].toArray())
        ids.insert(frame["id"].toString());
    return ids;
}

// Starting from frames the writer did not make lets the tests see whether old content survives a
// write.
class ID3v2TagWriterTest : public ::testing::Test {
protected:
    // An MP3 file by lame whose ID3v2.4 tag holds frames of other programs:
    // a user text, a private frame, a URL, two pictures, a described comment.
    QString seededMP3()
    {
        const QString path = makeMP3(TestSupport::makeTemporaryFolder("id3v2"));
        seedTags("id3v2", path);
        return path;
    }
};

// One ID3v2 version with an encoding it allows, and what a file written that way must contain.
struct EncodingCase {
    int version;
    TagLib::String::Type encoding;
    int encodingByte; // as the frames carry it
    const char *yearFrame;
};

// gtest finds this by the argument's namespace, so it must stay beside EncodingCase. Without it a
// failing case would be printed as raw bytes.
void PrintTo(const EncodingCase &c, std::ostream *out)
{
    *out << "ID3v2." << c.version << " encoding " << c.encodingByte;
}

// The base is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ID3v2EncodingTest : public ID3v2TagWriterTest, public ::testing::WithParamInterface<EncodingCase> {};

} // namespace

TEST_P(ID3v2EncodingTest, FullRecordReplacesEveryFrameOfTheTag)
{
    const EncodingCase &c = GetParam();
    const QString path = seededMP3();
    auto record = fullRecord();
    writeID3v2(path, *record, c.version, c.encoding);

    const QJsonObject dump = dumpTags("id3v2", path);
    // The dumped version is a list such as 2, 4, 0, whose second number is the one that varies.
    EXPECT_EQ(dump["version"].toArray()[1].toInt(), c.version);
    // The sets must be equal, so this also proves that the seeded user text, private and URL
    // frames are gone.
    const QSet<QString> expectedIDs{"TIT2", "TPE1", "TALB", c.yearFrame, "COMM", "TRCK", "TPOS", "TCON", "TIT1", "TCOM",
                                    "TCOP", "USLT", "TKEY", "TSRC",      "TPE2", "TBPM", "TCMP", "APIC", "TENC"};
    EXPECT_EQ(frameIDs(dump), expectedIDs) << QJsonDocument(dump).toJson().toStdString();
    // The set cannot show duplicates. A seeded picture left beside the new one would still give 19
    // identifiers, but 20 frames.
    EXPECT_EQ(dump["frames"].toArray().size(), expectedIDs.size()) << "one frame per identifier";

    const QMap<QString, QJsonObject> frames = framesByID(dump);
    // latin1 marks texts made only of digits and slashes, which are expected in Latin-1 (encoding
    // byte 0) whichever encoding the case asks for.
    const struct {
        const char *id;
        QString text;
        bool latin1;
    } texts[] = {
        {"TIT2", *record->trackTitle(), false},
        {"TPE1", *record->trackArtist(), false},
        {"TALB", *record->albumTitle(), false},
        {c.yearFrame, "1999", false},
        {"TRCK", "3/12", true},
        {"TPOS", "1/2", true},
        {"TCON", "Jazz", false},
        {"TIT1", "Grouping", false},
        {"TCOM", *record->trackComposer(), false},
        {"TCOP", *record->trackCopyright(), false},
        {"TKEY", "D Minor", false},
        {"TSRC", "USRC17607839", false},
        {"TPE2", "Album Artist", false},
        {"TBPM", "120", true},
        {"TCMP", "1", true},
        {"TENC", encodedBy, false},
        {"COMM", comment, false},
        {"USLT", "Line one\nLine two", false},
    };
    for (const auto &t : texts) {
        SCOPED_TRACE(t.id);
        const QJsonObject frame = frames.value(t.id);
        EXPECT_EQ(jsonStrings(frame["text"]), QStringList{t.text});
        // taglib renders the year frame, and for ID3v2.3 the genre frame,
        // anew in an encoding of its own choice.
        const bool renderedByTaglib = QString(t.id) == c.yearFrame || (c.version == 3 && QString(t.id) == "TCON");
        if (t.latin1) {
            EXPECT_EQ(frame["encoding"].toInt(), 0);
        } else if (!renderedByTaglib) {
            EXPECT_EQ(frame["encoding"].toInt(), c.encodingByte);
        }
    }
    EXPECT_EQ(frames["COMM"]["lang"].toString(), "eng");
    // The seeded comment had a description, so an empty one shows that this is the comment just
    // written.
    EXPECT_EQ(frames["COMM"]["desc"].toString(), "");
    EXPECT_EQ(frames["USLT"]["lang"].toString(), "eng");
    EXPECT_EQ(frames["USLT"]["desc"].toString(), "");

    const QJsonObject picture = frames["APIC"];
    EXPECT_EQ(picture["mime"].toString(), "image/png");
    EXPECT_EQ(picture["type"].toInt(), 3);
    EXPECT_EQ(picture["desc"].toString(), "Front Cover");
    EXPECT_EQ(base64Bytes(picture["data"]), record->albumArtwork()->data());
}

// ID3v2.3 has no UTF-8, so it is paired with UTF-16, whose encoding byte is 1; UTF-8, byte 3, came
// with ID3v2.4. The year moves from TYER to TDRC between the two.
INSTANTIATE_TEST_SUITE_P(Encodings, ID3v2EncodingTest,
                         ::testing::Values(EncodingCase{3, TagLib::String::UTF16, 1, "TYER"},
                                           EncodingCase{4, TagLib::String::UTF8, 3, "TDRC"}));

// Latin-1 ends at U+00FF. The title has U+03A9, the composer U+0151 and the encoder text U+2713,
// so their frames must be missing altogether instead of holding replacement characters. Letters
// such as U+00E9 fit, and those texts are kept whole.
TEST_F(ID3v2TagWriterTest, Latin1DropsTextsLatin1CannotHold)
{
    const QString path = seededMP3();
    AudioMetadata record;
    record.setTrackTitle(QString::fromUtf8("\u03a9mega"));
    record.setTrackComposer(QString::fromUtf8("Comp\u0151ser"));
    record.setTrackArtist(QString::fromUtf8("Caf\u00e9 Ensemble"));
    record.setLyrics(QString::fromUtf8("\u00bfQu\u00e9?"));
    record.setAlbumArtwork(artwork(4, "back.png", QString::fromUtf8("R\u00fcckseite"), encodedImage(2, 2, "PNG")));
    writeID3v2(path, record, 3, TagLib::String::Latin1, QString::fromUtf8("Encoder \u2713"),
               QString::fromUtf8("Caf\u00e9"));

    const QJsonObject dump = dumpTags("id3v2", path);
    EXPECT_EQ(frameIDs(dump), (QSet<QString>{"TPE1", "USLT", "COMM", "APIC"}))
        << QJsonDocument(dump).toJson().toStdString();
    const QMap<QString, QJsonObject> frames = framesByID(dump);
    for (const char *id : {"TPE1", "USLT", "COMM", "APIC"})
        EXPECT_EQ(frames[id]["encoding"].toInt(), 0) << id;
    EXPECT_EQ(jsonStrings(frames["TPE1"]["text"]), QStringList{QString::fromUtf8("Caf\u00e9 Ensemble")});
    EXPECT_EQ(jsonStrings(frames["COMM"]["text"]), QStringList{QString::fromUtf8("Caf\u00e9")});
    EXPECT_EQ(frames["APIC"]["desc"].toString(), QString::fromUtf8("R\u00fcckseite"));
    EXPECT_EQ(frames["APIC"]["type"].toInt(), 4);
}

TEST_F(ID3v2TagWriterTest, AbsentFieldsLeaveNoFrames)
{
    struct Case {
        const char *name;
        std::function<void(AudioMetadata &)> fill;
        QSet<QString> frames;
    };
    // Compilation set to false writes no TCMP, but a tempo of 0 is a value like any other and gets
    // its TBPM. A total without a number is enough for a TRCK or TPOS frame.
    const Case cases[] = {
        {"empty record", [](AudioMetadata &) {}, {}},
        {"artist without title", [](AudioMetadata &r) { r.setTrackArtist(QStringLiteral("Artist")); }, {"TPE1"}},
        {"compilation off",
         [](AudioMetadata &r) {
             r.setPartOfACompilation(false);
             r.setBpm(0);
         },
         {"TBPM"}},
        {"total only",
         [](AudioMetadata &r) {
             r.setTotalTracks(12);
             r.setDiscTotal(3);
         },
         {"TRCK", "TPOS"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a newly seeded file, since the write before it has already removed the
        // foreign frames.
        const QString path = seededMP3();
        AudioMetadata record;
        c.fill(record);
        // Both texts are passed as nullopt because the helper's defaults would add TENC and COMM
        // to every case.
        writeID3v2(path, record, 4, TagLib::String::UTF8, std::nullopt, std::nullopt);
        const QJsonObject dump = dumpTags("id3v2", path);
        EXPECT_EQ(frameIDs(dump), c.frames) << QJsonDocument(dump).toJson().toStdString();
    }
}

TEST(ID3v2TagWriter, NumberPairsWriteWhatIsPresent)
{
    // The slash belongs to the total: 3 alone gives "3", while 12 as a total alone gives "/12",
    // which keeps it from being read as a track number.
    const struct {
        std::optional<long long> number;
        std::optional<long long> total;
        const char *text; // nullptr: no frame
    } cases[] = {
        {3, 12, "3/12"},
        {std::nullopt, 12, "/12"},
        {3, std::nullopt, "3"},
        {std::nullopt, std::nullopt, nullptr},
    };
    for (const auto &c : cases) {
        AudioMetadata record;
        record.setTrackNumber(c.number);
        record.setTotalTracks(c.total);
        record.setDiscNumber(c.number);
        record.setDiscTotal(c.total);
        // A tag in memory is enough, as nothing here depends on how taglib renders the frames to a
        // file.
        TagLib::ID3v2::Tag tag;
        ID3v2TagWriter::fillOutID3v2Tag(record, &tag, 4, TagLib::String::UTF8, std::nullopt, std::nullopt);
        for (const char *id : {"TRCK", "TPOS"}) {
            const TagLib::ID3v2::FrameList &frames = tag.frameList(id);
            if (!c.text) {
                EXPECT_TRUE(frames.isEmpty()) << id;
                continue;
            }
            // Must stop the test on failure, because front() on an empty list is undefined.
            ASSERT_EQ(frames.size(), 1u) << id;
            EXPECT_EQ(frames.front()->toString().to8Bit(true), c.text) << id;
        }
    }
}

TEST(ID3v2TagWriter, ConvertedStringFollowsTheEncoding)
{
    const QString latin = QString::fromUtf8("Caf\u00e9");
    // Neither symbol fits Latin-1. The second lies above U+FFFF, so it takes a surrogate pair in
    // UTF-16 and four bytes in UTF-8, which tests that the pair is not split or lost.
    const QString wide = QString::fromUtf8("\u03a9 \U0001F3B5");
    EXPECT_EQ(ID3v2TagWriter::convertedString(latin, TagLib::String::Latin1).to8Bit(true), latin.toStdString());
    // One character that does not fit empties the whole string, including the space, which Latin-1
    // could hold.
    EXPECT_TRUE(ID3v2TagWriter::convertedString(wide, TagLib::String::Latin1).isEmpty());
    for (const TagLib::String::Type encoding : {TagLib::String::UTF16, TagLib::String::UTF8})
        EXPECT_EQ(ID3v2TagWriter::convertedString(wide, encoding).to8Bit(true), wide.toStdString());
}
