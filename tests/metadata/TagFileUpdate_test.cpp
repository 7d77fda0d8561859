// SPDX-License-Identifier: GPL-3.0-or-later
// Writing an edited record back into the user's own file, judged by mutagen.

#include "codecs/ape/MonkeysAudioCompressor.h"
#include "conversion/MetadataReader.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/TagFileUpdate.h"

#include "LibraryFixtures.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace LibraryFixtures;

namespace {

// Edits a record read from a tagged file, writes it back with TagFileUpdate::update and checks
// that only the edit reached the file. The parameterised tests run once for each entry of
// kFormats, and the later ones cover Vorbis comments that may be refused, Monkey's Audio and
// ID3v2.3. The common path is to make a seeded file, dump it, read a record, change it, update and
// dump again. Update takes two records, the file's current state and the wanted state, so the two
// must be separate objects.
class TagFileUpdateTest : public ::testing::TestWithParam<Format> {
protected:
    // Runs before every test and every format, so a generated file belongs to one run.
    void SetUp() override { folder = TestSupport::makeTemporaryFolder("update"); }

    std::shared_ptr<AudioMetadata> read(const QString &path)
    {
        return MetadataReader::metadataFromFile(path, MetadataReadOptions{});
    }

    // Reads the file again to get the current state, so `record` may be edited freely before the
    // call. The file itself must not be changed between reading `record` and calling this, or that
    // change would count as part of the edit. The comment text travels as an argument of its own,
    // here taken from the record.
    bool update(const QString &path, const AudioMetadata &record, QString *error)
    {
        return TagFileUpdate::update(path, *read(path), record, record.trackComment(), {}, error);
    }

    QString folder;
};

} // namespace

TEST_P(TagFileUpdateTest, AnEditedTitleIsTheOnlyChange)
{
    const QString path = make(GetParam(), folder);
    const QJsonObject before = raw(path);
    // Guards the comparison below. If the dump did not hold the seeded title, the replacement
    // would do nothing and the expected text would simply be the old dump.
    ASSERT_TRUE(QJsonDocument(before).toJson().contains("Seeded Title"));

    std::shared_ptr<AudioMetadata> record = read(path);
    record->setTrackTitle(QStringLiteral("Edited Title"));
    QString error;
    ASSERT_TRUE(update(path, *record, &error)) << error.toStdString();

    // The expected dump is the old one with the title swapped in the text. A lost field, a changed
    // value or a rewritten picture anywhere else in the dump therefore fails the test without
    // being named here.
    const QByteArray expected = QJsonDocument(before).toJson().replace("Seeded Title", "Edited Title");
    EXPECT_EQ(QJsonDocument(raw(path)).toJson(), expected);
    // A correct tag is not enough: the container around it must still open in a reader independent
    // of the code under test.
    TestSupport::runOrFail("ffprobe", {"-v", "error", path});
}

TEST_P(TagFileUpdateTest, TheRecordHoldsWhatTheTaggerWrote)
{
    const QString path = make(GetParam(), folder);
    std::shared_ptr<AudioMetadata> record = read(path);
    // The accented letters check the text decoding, and the two entries check that several values
    // stay separate and are not joined into one string.
    EXPECT_EQ(record->trackArtists(), QStringList({QString::fromUtf8("Beyonc\u00e9 \u00c0lvarez"), "Second Artist"}));
    EXPECT_EQ(record->trackGenres(), QStringList({"Rock", "Jazz"}));
    EXPECT_EQ(record->trackComposers(), QStringList({"Composer A", "Composer B"}));
    EXPECT_EQ(record->albumArtist(), "Album Artist One");
    EXPECT_EQ(record->trackNumber(), 3);
    EXPECT_EQ(record->totalTracks(), 12);
    EXPECT_EQ(record->discNumber(), 1);
    EXPECT_EQ(record->discTotal(), 2);
    // The same date is held twice, as the number 2001 for the year and as the full text 2001-05-04
    // in releaseDate.
    EXPECT_EQ(record->trackYear(), 2001);
    EXPECT_EQ(record->extendedText(ExtendedField::releaseDate), "2001-05-04");
    EXPECT_EQ(record->extendedText(ExtendedField::label), "Seeded Label");
    EXPECT_EQ(record->ISRC(), "USXXX0100001");
    EXPECT_EQ(record->extendedText(ExtendedField::musicBrainzTrackId), "11111111-1111-1111-1111-111111111111");
    EXPECT_EQ(record->extendedText(ExtendedField::musicBrainzReleaseTrackId), "22222222-2222-2222-2222-222222222222");
    EXPECT_EQ(record->extendedText(ExtendedField::musicBrainzAlbumId), "33333333-3333-3333-3333-333333333333");
    EXPECT_EQ(record->extendedField(ExtendedField::musicBrainzArtistId).size(), 2);
    EXPECT_EQ(record->extendedText(ExtendedField::replayGainTrackGain), "-6.50 dB");
    EXPECT_EQ(record->extendedText(ExtendedField::replayGainAlbumPeak), "0.999969");
    EXPECT_EQ(record->extendedText(ExtendedField::artistSort), "Alvarez, Beyonce");
    // A field name the record has no place of its own for is kept under that name, which lets an
    // update carry it along.
    EXPECT_EQ(record->otherField("CUSTOM_FIELD"), QStringList{"kept as it is"});
    EXPECT_EQ(record->trackComment(), "seeded comment");
    ASSERT_TRUE(record->albumArtwork());
    EXPECT_EQ(record->albumArtwork()->mimeType(), "image/png");
}

// Compares raw bytes and not dumps, so a rewrite that keeps every tag value but moves padding or
// reorders fields would also fail.
TEST_P(TagFileUpdateTest, AnUnchangedRecordLeavesTheFileAsItWas)
{
    const QString path = make(GetParam(), folder);
    const QByteArray before = TestSupport::readFile(path);
    QString error;
    ASSERT_TRUE(update(path, *read(path), &error)) << error.toStdString();
    EXPECT_EQ(TestSupport::readFile(path), before);
}

TEST_P(TagFileUpdateTest, EditedListsAndRemovedFieldsChangeOnlyThemselves)
{
    const QString path = make(GetParam(), folder);
    std::shared_ptr<AudioMetadata> record = read(path);
    // Three kinds of edit in one update: a list shrinks from two values to one, an empty list
    // removes the field, and a field outside the known set grows from one value to two.
    record->setTrackArtists({"Solo"});
    record->setExtendedField(ExtendedField::label, {});
    record->setOtherField("CUSTOM_FIELD", {"changed", "twice"});
    QString error;
    ASSERT_TRUE(update(path, *record, &error)) << error.toStdString();

    // Unlike raw(), fields() gives the same lower-case names for every format, so one set of
    // expectations serves all parameters.
    const QJsonObject after = fields(path);
    EXPECT_EQ(after.value("artist").toVariant().toStringList(), QStringList{"Solo"});
    EXPECT_FALSE(after.contains("label"));
    EXPECT_EQ(after.value("custom_field").toVariant().toStringList(), QStringList({"changed", "twice"}));
    // These three were not edited. They show that rewriting the artist list and removing the label
    // leaves other lists and single values as they were.
    EXPECT_EQ(after.value("genre").toVariant().toStringList(), QStringList({"Rock", "Jazz"}));
    EXPECT_EQ(after.value("musicbrainz_albumid").toVariant().toStringList(),
              QStringList{"33333333-3333-3333-3333-333333333333"});
    EXPECT_EQ(after.value("date").toVariant().toStringList(), QStringList{"2001-05-04"});
}

INSTANTIATE_TEST_SUITE_P(Formats, TagFileUpdateTest, ::testing::ValuesIn(kFormats), formatName);

// taglib drops what it cannot read of a Vorbis comment and writes back the
// rest: such a file is refused and stays as it was, or every field survives.
TEST(TagFileUpdateRefusal, CommentFieldsTaglibCannotReadAreNotLost)
{
    const QString folder = TestSupport::makeTemporaryFolder("refusal");
    const QString image = folder + "/cover.png";
    // The image has to exist as a file because the tagging request below names it by path.
    TestSupport::writeFile(image,
                           QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAF"
                                                  "BQIAX8jx0gAAAABJRU5ErkJggg=="));
    const struct {
        const char *name;
        QString request;
        // With false both outcomes are accepted, and the result of the update decides below which
        // checks apply.
        bool mustRefuse; // else refused, or written with every field kept
    } cases[] = {
        {"picture in wrapped Base64",
         QString(R"({"kind": "vorbis", "pictures": [{"file": "%1", "type": 4, "mime": "image/png", "wrap": true}]})")
             .arg(image),
         true},
        {"empty value", R"({"kind": "vorbis", "fields": [["NOTE", "kept"], ["EMPTYFIELD", ""]]})", false},
    };
    int serial = 0;
    // The formats are picked by position and must be ones that take a Vorbis comment, since both
    // requests are of that kind. Reordering kFormats changes what is tested here.
    for (const Format &format : {kFormats[1], kFormats[3]}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(format.extension) + ": " + c.name);
            // The serial runs on across both loops, case1 to case4 for two formats and two cases,
            // so no case reuses the file of an earlier one.
            const QString path = make(format, folder, QString("case%1").arg(++serial));
            TestSupport::runOrFail(
                "/usr/bin/python3",
                {QStringLiteral(ZELVANTO_SOURCE_DIR "/tests/tools/tag_with_mutagen.py"), path, c.request});
            // Both snapshots are needed: the bytes prove that a refusal touched nothing, the dump
            // is the basis for the expected result of a successful write. They are taken after the
            // extra tagging, so they include the difficult field.
            const QByteArray before = TestSupport::readFile(path);
            const QJsonObject rawBefore = raw(path);
            // The file is read twice to get two independent records. Two pointers to one record
            // would both show the new title, leaving no difference to write.
            std::shared_ptr<AudioMetadata> current = MetadataReader::metadataFromFile(path, MetadataReadOptions{});
            std::shared_ptr<AudioMetadata> record = MetadataReader::metadataFromFile(path, MetadataReadOptions{});
            record->setTrackTitle(QStringLiteral("Changed"));
            QString error;
            const bool written = TagFileUpdate::update(path, *current, *record, record->trackComment(), {}, &error);
            if (c.mustRefuse) {
                EXPECT_FALSE(written);
            }
            if (!written) {
                // The message has to name the file that was refused, and the file must be byte for
                // byte what it was.
                EXPECT_TRUE(error.contains(path)) << error.toStdString();
                EXPECT_EQ(TestSupport::readFile(path), before);
            } else {
                QByteArray expected = QJsonDocument(rawBefore).toJson();
                expected.replace("Seeded Title", "Changed");
                EXPECT_EQ(QJsonDocument(raw(path)).toJson().toStdString(), expected.toStdString());
            }
        }
    }
}

// No reference tool writes Monkey's Audio here: our own compressor makes the
// file, mutagen tags it, FFmpeg decodes it after the update.
TEST(TagFileUpdateMonkeysAudio, AnEditedTitleIsTheOnlyChange)
{
    const QString folder = TestSupport::makeTemporaryFolder("ape-update");
    const QString path = folder + "/seeded.ape";
    const MonkeysAudioWaveFormat format{44100, 2, 16};
    // Half a second of silence to be filled: a frame is 2 channels of 2 bytes, so 44100 * 4 / 2 =
    // 88200 bytes.
    QByteArray pcm(44100 * 4 / 2, '\0');
    // Each step is one 16-bit sample and i / 4 is its frame number, so both channels of a frame
    // get the same value. The sign changes every 50 frames, which makes a square wave of 44100 /
    // 100 = 441 Hz.
    for (qsizetype i = 0; i < pcm.size(); i += 2) {
        const auto sample = int16_t(8000 * ((i / 4) % 100 < 50 ? 1 : -1));
        // Samples are stored low byte first: 8000 is 0x1F40 and becomes 40 1F, -8000 is 0xE0C0 and
        // becomes C0 E0.
        pcm[i] = char(sample & 0xFF);
        pcm[i + 1] = char(sample >> 8);
    }
    MonkeysAudioCompressor compressor;
    // The calls go start, addData, finish. The size announced here is the size of the buffer
    // handed over in one piece below, and the file is tagged only after finish.
    ASSERT_EQ(compressor.start(path, format, pcm.size(), 2000), MonkeysAudioCompressor::Error::None);
    ASSERT_EQ(compressor.addData(std::span(reinterpret_cast<const uint8_t *>(pcm.constData()), size_t(pcm.size()))),
              MonkeysAudioCompressor::Error::None);
    ASSERT_EQ(compressor.finish(), MonkeysAudioCompressor::Error::None);
    TestSupport::runOrFail("/usr/bin/python3", {script(), "seed", path});

    const QJsonObject before = raw(path);
    std::shared_ptr<AudioMetadata> current = MetadataReader::metadataFromFile(path, MetadataReadOptions{});
    std::shared_ptr<AudioMetadata> record = MetadataReader::metadataFromFile(path, MetadataReadOptions{});
    EXPECT_EQ(record->trackArtists().size(), 2);
    record->setTrackTitle(QStringLiteral("Edited Title"));
    QString error;
    ASSERT_TRUE(TagFileUpdate::update(path, *current, *record, record->trackComment(), {}, &error))
        << error.toStdString();
    const QByteArray expected = QJsonDocument(before).toJson().replace("Seeded Title", "Edited Title");
    EXPECT_EQ(QJsonDocument(raw(path)).toJson().toStdString(), expected.toStdString());
    // Decodes the whole stream and throws the samples away, so audio data damaged by the tag
    // update is noticed even when the tag itself reads well.
    TestSupport::runOrFail("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
}

// An ID3v2.3 tag stays version 2.3 with its own date frames.
TEST(TagFileUpdateID3v23, TheVersionAndItsFramesStay)
{
    const QString folder = TestSupport::makeTemporaryFolder("id3v23");
    const QString wave = folder + "/tone.wav";
    const QString path = folder + "/old.mp3";
    TestSupport::runOrFail("sox", {"-n", "-r", "44100", "-c", "2", wave, "synth", "0.3", "sine", "440"});
    TestSupport::runOrFail("lame", {"--quiet", wave, path});
    TestSupport::runOrFail("/usr/bin/python3",
                           {QStringLiteral(ZELVANTO_SOURCE_DIR "/tests/tools/tag_with_mutagen.py"), path,
                            R"({"kind": "id3", "version": 3, "frames": [["TIT2", "Seeded Title"], ["TPE1", "One"],
                                ["TYER", "2001"], ["TDAT", "0405"], ["TORY", "1999"],
                                ["TPUB", "Label"]]})"});
    const QJsonObject before = raw(path);
    // Makes sure the seeding really gave a 2.3 tag. The second number of the version is the one
    // that tells 2.3 from 2.4, and without this check the test could pass on the wrong kind of
    // tag.
    ASSERT_EQ(before.value("version").toArray().at(1).toInt(), 3);

    std::shared_ptr<AudioMetadata> current = MetadataReader::metadataFromFile(path, MetadataReadOptions{});
    std::shared_ptr<AudioMetadata> record = MetadataReader::metadataFromFile(path, MetadataReadOptions{});
    record->setTrackTitle(QStringLiteral("Edited Title"));
    QString error;
    ASSERT_TRUE(TagFileUpdate::update(path, *current, *record, record->trackComment(), {}, &error))
        << error.toStdString();
    // The dump includes the version and the frame names. Saving as 2.4, where TDRC takes the place
    // of TYER and TDAT, would therefore differ from the expected text in more than the title.
    const QByteArray expected = QJsonDocument(before).toJson().replace("Seeded Title", "Edited Title");
    EXPECT_EQ(QJsonDocument(raw(path)).toJson().toStdString(), expected.toStdString());
}
