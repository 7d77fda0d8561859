// SPDX-License-Identifier: GPL-3.0-or-later
// zelvanto-cli tag and probe --json on files of every tag family, read back
// with mutagen.

#include "metadata/AudioMetadata.h"
#include "metadata/MetadataJson.h"

#include "LibraryFixtures.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace LibraryFixtures;

namespace {

// One file per way of holding tags: ID3v2, FLAC with picture blocks,
// Vorbis comments in Ogg, MP4 atoms, APEv2, and APEv2 after True Audio.
const Format kTagFamilies[] = {kFormats[0], kFormats[1], kFormats[4], kFormats[6], kFormats[7], kFormats[9]};

// Returns the result whatever the exit code, because several tests expect the command to fail.
TestSupport::ProcessResult tag(const QStringList &arguments)
{
    return TestSupport::run(TestSupport::cliPath(), QStringList{"tag"} + arguments);
}

// Lower-case hex, the form in which fields() and the probe's JSON give a cover, so an image can be
// compared without extracting it.
QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A small image unlike the seeded one.
QString writeImage(const QString &path, Qt::GlobalColor colour)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one. copy() below does the same.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// Each test gets a seeded file of its format that it leaves alone, and edits copies of it. The
// seeded file thus remains the reference for what the tags were.
class TagCommand : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override
    {
        folder = TestSupport::makeTemporaryFolder("tag");
        seeded = make(GetParam(), folder);
    }

    // A fresh copy of the seeded file.
    QString copy(const QString &name)
    {
        const QString path = folder + "/" + name + "." + GetParam().extension;
        // QFile::copy refuses to overwrite, and the edit cases ask for the same name again and
        // again.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(seeded, path));
        return path;
    }

    QString folder;
    QString seeded;
};

} // namespace

// Each case edits a fresh copy, then compares all its fields with the seeded file's after the
// case's own changes are applied to them. A field lost or altered by the way fails as surely as a
// wrong edit.
TEST_P(TagCommand, EditsChangeTheNamedFieldsAndNothingElse)
{
    const QString image = writeImage(folder + "/new.png", Qt::red);
    const QString imageMD5 = md5(TestSupport::readFile(image));
    const struct {
        const char *name;
        QStringList arguments;
        // Keys are those of fields(), not the command's names, and one argument may touch two of
        // them: "track=7/15" gives tracknumber "7" and totaltracks "15". "disc=2" lists no total,
        // so any total there must survive.
        QJsonObject changed; // expected values; null: the field is gone
    } cases[] = {
        {"text", {"--set", "title=New Title"}, {{"title", QJsonArray{"New Title"}}}},
        {"numbers",
         {"--set", "track=7/15", "--set", "disc=2"},
         {{"tracknumber", QJsonArray{"7"}}, {"totaltracks", QJsonArray{"15"}}, {"discnumber", QJsonArray{"2"}}}},
        {"date", {"--set", "date=1999-12-31"}, {{"date", QJsonArray{"1999-12-31"}}}},
        {"added value",
         {"--add", "artist=Third"},
         {{"artist", QJsonArray{QString::fromUtf8("Beyonc\u00e9 \u00c0lvarez"), "Second Artist", "Third"}}}},
        {"one value for a list", {"--set", "genre=Pop"}, {{"genre", QJsonArray{"Pop"}}}},
        {"removed", {"--remove", "label", "--remove", "CUSTOM_FIELD"}, {{"label", {}}, {"custom_field", {}}}},
        {"compilation", {"--set", "compilation=yes"}, {{"compilation", QJsonArray{"1"}}}},
        {"lyrics", {"--set", "lyrics=First line"}, {{"lyrics", QJsonArray{"First line"}}}},
        {"extended", {"--set", "musicBrainzAlbumId=abc"}, {{"musicbrainz_albumid", QJsonArray{"abc"}}}},
        {"cover", {"--cover", image}, {{"cover", QJsonArray{imageMD5}}}},
        {"no cover", {"--remove-cover"}, {{"cover", {}}}},
    };
    const QJsonObject before = fields(seeded);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = copy("edit");
        const TestSupport::ProcessResult result = tag(c.arguments + QStringList{path});
        ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();

        QJsonObject expected = before;
        for (auto it = c.changed.begin(); it != c.changed.end(); ++it) {
            // An empty {} in the table is a JSON null, which stands for removal. Inserting it
            // would demand a field with a null value instead.
            if (it.value().isNull())
                expected.remove(it.key());
            else
                expected.insert(it.key(), it.value());
        }
        // QJsonObject keeps its keys sorted, so equal records give equal text, and a failure
        // prints both in full.
        EXPECT_EQ(QJsonDocument(fields(path)).toJson().toStdString(), QJsonDocument(expected).toJson().toStdString());
        // Tags that read back well do not prove the audio survived the rewrite; ffprobe must still
        // open the file without an error exit.
        TestSupport::runOrFail("ffprobe", {"-v", "error", path});
    }
}

TEST_P(TagCommand, AnExtractedCoverIsTheEmbeddedImage)
{
    const QString image = writeImage(folder + "/embedded.png", Qt::blue);
    const QString path = copy("cover");
    // Puts in an image whose bytes are known, replacing the seeded cover, so that the extracted
    // file has something exact to match.
    ASSERT_EQ(tag({"--cover", image, path}).exitCode, 0);
    const QString extracted = folder + "/extracted.png";
    const TestSupport::ProcessResult result = tag({"--extract-cover", extracted, path});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    // Compares the bytes, not the pixels: an image that was encoded anew on the way in or out
    // would fail.
    EXPECT_EQ(TestSupport::readFile(extracted), TestSupport::readFile(image));
}

TEST_P(TagCommand, AFileThatCannotBeWrittenStaysAsItWas)
{
    const QString readOnly = copy("readonly");
    // The folder stays writable, so a new file could still be renamed over this one despite its
    // permissions. The test demands a refusal all the same.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString damaged = folder + "/damaged." + GetParam().extension;
    // Keeps the first 300 bytes under the right extension, so the name still points to the format
    // while the content breaks off early.
    TestSupport::writeFile(damaged, TestSupport::readFile(seeded).left(300));

    for (const QString &path : {readOnly, damaged}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray before = TestSupport::readFile(path);
        const TestSupport::ProcessResult result = tag({"--set", "title=Never Written", path});
        // 1 is a file that failed; wrong usage gives 2, as the last test in this file checks.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.standardError.contains(QFile::encodeName(path))) << result.standardError.toStdString();
        EXPECT_EQ(TestSupport::readFile(path), before);
    }
    // The reason is checked for the read-only file alone, since the damaged one fails for a
    // different cause.
    EXPECT_TRUE(tag({"--set", "title=Never Written", readOnly}).standardError.contains("Permission denied"));
}

TEST_P(TagCommand, ProbeJsonHoldsTheWholeRecord)
{
    const TestSupport::ProcessResult result = TestSupport::run(TestSupport::cliPath(), {"probe", "--json", seeded});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    // Python's reader is the judge of valid JSON.
    const TestSupport::ProcessResult python = TestSupport::runOrFail(
        "/usr/bin/python3",
        {"-c", "import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(d[0]['record']))", [&] {
             const QString json = folder + "/probe.json";
             TestSupport::writeFile(json, result.standardOutput);
             return json;
         }()});
    const QJsonObject record = QJsonDocument::fromJson(python.standardOutput).object();
    const QJsonObject expected = fields(seeded);
    // A title is a single string in the record but a list in fields(), so its first value is
    // taken. Artist, genre and label are lists on both sides.
    EXPECT_EQ(record.value("trackTitle").toString(), expected.value("title").toArray().at(0).toString());
    EXPECT_EQ(record.value("trackArtist").toArray(), expected.value("artist").toArray());
    EXPECT_EQ(record.value("trackGenre").toArray(), expected.value("genre").toArray());
    EXPECT_EQ(record.value("label").toArray(), expected.value("label").toArray());
    EXPECT_EQ(record.value("musicBrainzArtistId").toArray(), expected.value("musicbrainz_artistid").toArray());
    EXPECT_EQ(record.value("replayGainTrackGain").toArray(), expected.value("replaygain_track_gain").toArray());
    // The record keeps the custom name in upper case, while fields() gives it in lower case.
    EXPECT_EQ(record.value("otherFields").toObject().value("CUSTOM_FIELD").toArray(),
              expected.value("custom_field").toArray());
    EXPECT_EQ(record.value("trackNumber").toInt(), 3);
    EXPECT_EQ(record.value("albumArtwork").toObject().value("md5").toString(),
              expected.value("cover").toArray().at(0).toString());

    // Read back into a record, the JSON gives the same JSON.
    AudioMetadata roundTrip;
    MetadataJson::fromJson(record, roundTrip);
    // The keys that start with "source" and the artwork are taken out because the record rebuilt
    // from JSON does not write them back. All other keys must return unchanged.
    QJsonObject editable = record;
    for (const QString &key : record.keys())
        if (key.startsWith("source") || key == "albumArtwork")
            editable.remove(key);
    EXPECT_EQ(QJsonDocument(MetadataJson::toJson(roundTrip)).toJson().toStdString(),
              QJsonDocument(editable).toJson().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Families, TagCommand, ::testing::ValuesIn(kTagFamilies), formatName);

// Works on one set of three MP3 files throughout, so the order of the steps matters: the third
// target's tags and the first one's bytes come from the copying step.
TEST(TagCommandFiles, NumberingCopyingFolderCoversAndDryRuns)
{
    const QString folder = TestSupport::makeTemporaryFolder("tag-files");
    const QString flac = make(kFormats[1], folder, "source");
    QStringList targets;
    for (const char *name : {"one", "two", "three"}) {
        const QString path = folder + "/" + name + ".mp3";
        TestSupport::runOrFail("sox",
                               {"-n", "-r", "44100", "-c", "2", folder + "/t.wav", "synth", "0.2", "sine", "220"});
        // The targets start without the FLAC file's tags, so whatever is found in them later came
        // from the copy.
        TestSupport::runOrFail("lame", {"--quiet", folder + "/t.wav", path});
        targets << path;
    }

    // Every tag of the FLAC file, then numbers in the order given.
    TestSupport::ProcessResult result = tag(QStringList{"--copy-from", flac, "--number"} + targets);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    // Numbering overrides the copied track number and total: the second target must read "2" of
    // "3" whatever the FLAC file says. The other fields must equal the source's.
    QJsonObject expected = fields(flac);
    for (int i = 0; i < targets.size(); ++i) {
        expected.insert("tracknumber", QJsonArray{QString::number(i + 1)});
        expected.insert("totaltracks", QJsonArray{"3"});
        EXPECT_EQ(QJsonDocument(fields(targets[i])).toJson().toStdString(),
                  QJsonDocument(expected).toJson().toStdString())
            << i;
    }

    // A dry run says what would change and writes nothing.
    const QByteArray before = TestSupport::readFile(targets[0]);
    result = tag({"--dry-run", "--set", "title=Planned", targets[0]});
    EXPECT_EQ(result.exitCode, 0);
    // The plan uses the record's name for the field, trackTitle, although the option calls it
    // title.
    EXPECT_TRUE(result.standardOutput.contains("would change trackTitle")) << result.standardOutput.toStdString();
    EXPECT_EQ(TestSupport::readFile(targets[0]), before);

    // The folder's cover image.
    const QString cover = writeImage(folder + "/cover.png", Qt::green);
    // The image is written just before this, next to the target. Its hash must take the place of
    // the cover copied from the FLAC file.
    result = tag({"--cover-from-folder", targets[1]});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(fields(targets[1]).value("cover").toArray().at(0).toString(), md5(TestSupport::readFile(cover)));

    // Usage errors change nothing.
    for (const QStringList &wrong : {QStringList{"--set", "track=three", targets[2]},
                                     QStringList{"--add", "title=x", targets[2]}, QStringList{"--frobnicate"}}) {
        // Three kinds of misuse: a number that is not one, a value added to a title, and an
        // unknown option. Each must exit with 2, not the 1 of a file that failed.
        EXPECT_EQ(tag(wrong).exitCode, 2) << wrong.join(' ').toStdString();
    }
}
