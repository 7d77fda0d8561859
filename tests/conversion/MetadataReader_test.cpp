// SPDX-License-Identifier: GPL-3.0-or-later
// Files made and tagged by the reference tools (flac/metaflac, lame, oggenc,
// opusenc, speexenc, wavpack, mpcenc, ffmpeg, sox) and by mutagen, read
// through metadataFromFile.
#include "conversion/MetadataReader.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/ByteBufferCoding.h"

#include "MetadataFixtures.h"
#include "TestSupport.h"

#include "platform/ErrorLog.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

using namespace MetadataFixtures;
using TestSupport::runOrFail;

namespace {

// Gives each test a fresh folder and one wave file, from which the helpers encode the files to be
// read. A test usually encodes, tags, calls read() and compares the record with lines of the form
// "field: value".
class MetadataReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestSupport::makeTemporaryFolder();
        wave = makeWave(folder);
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        // The defaults are one object for the whole process. Without this, a value set by one
        // test, such as the file name fallback, would change the titles that later tests read.
        for (const char *key :
             {"readAlbumArtworkFromFile", "readAlbumArtworkFileName", "fallbackOnFilenameWhenTitleIsMissing"})
            defaults.removeObjectForKey(key);
    }

    QString path(const QString &name) const { return folder + u'/' + name; }

    // Encodes the wave and returns the path of the result. metaflac runs only when there are
    // arguments, and the file goes last because it takes its options first.
    QString flac(const QString &name, const QStringList &metaflacArguments = {})
    {
        QString output = path(name);
        runOrFail("flac", {"--silent", "--force", "-o", output, wave});
        if (!metaflacArguments.isEmpty())
            runOrFail("metaflac", QStringList(metaflacArguments) << output);
        return output;
    }

    // The codec arguments stand between input and output, where ffmpeg applies them to the output.
    // The extension in the name chooses the container, and "-y" overwrites without a prompt that
    // would block the test.
    QString ffmpeg(const QString &name, const QStringList &codecArguments)
    {
        QString output = path(name);
        runOrFail("ffmpeg", QStringList{"-v", "error", "-y", "-i", wave} << codecArguments << output);
        return output;
    }

    QString folder;
    QString wave;
};

// Callers dereference the result at once, so they rely on a record coming back even for a file
// that cannot be read. The check does not stop the test, since a function that returns a value
// cannot use ASSERT.
std::shared_ptr<AudioMetadata> read(const QString &path)
{
    std::shared_ptr<AudioMetadata> metadata = MetadataReader::metadataFromFile(path);
    EXPECT_TRUE(metadata);
    return metadata;
}

} // namespace

TEST_F(MetadataReaderTest, VorbisCommentKeysOfAFLACFile)
{
    // Each row becomes a file of its own. Repeated artists are joined with "; ", and keys ignore
    // case. YEAR wins over DATE, TRACKNUMBER over TRACKNUM, TRACKTOTAL over TOTALTRACKS,
    // DESCRIPTION over COMMENT and ENCODEDBY over ENCODER. A date gives its year wherever that
    // stands: "May 3, 1999" gives 1999, and "some day" gives none. "3/12" yields the track number
    // 3 but no total. COMPILATION is true for "1", "yes" and "true", and false for "0", "no" and
    // an empty value.
    const struct {
        QStringList tags;
        QStringList expected;
        // Names of fields that must have no value at all, which is not the same as an empty text
        // or a zero.
        QStringList absent;
    } cases[] = {
        {{"ARTIST=A", "ARTIST=B"}, {"trackArtist: A; B"}, {}},
        {{"AUTHOR=Writer"}, {"trackArtist: Writer"}, {}},
        {{"artist=lower"}, {"trackArtist: lower"}, {}},
        {{"YEAR=1999", "DATE=2001-05-04"}, {"trackYear: 1999"}, {}},
        {{"DATE=2001-05-04"}, {"trackYear: 2001"}, {}},
        {{"DATE=May 3, 1999"}, {"trackYear: 1999"}, {}},
        {{"DATE=some day"}, {}, {"trackYear"}},
        {{"TRACKNUMBER=3/12"}, {"trackNumber: 3"}, {"totalTracks"}},
        {{"TRACKNUM=4", "TOTALTRACKS=9", "DISCNUM=1", "TOTALDISCS=2"},
         {"trackNumber: 4", "totalTracks: 9", "discNumber: 1", "discTotal: 2"},
         {}},
        {{"TRACKNUMBER=7", "TRACKNUM=8", "TRACKTOTAL=10", "TOTALTRACKS=11"}, {"trackNumber: 7", "totalTracks: 10"}, {}},
        {{"DESCRIPTION=Described", "COMMENT=Commented"}, {"trackComment: Described"}, {}},
        {{"COMMENT=Commented"}, {"trackComment: Commented"}, {}},
        {{"COMPILATION=1"}, {"partOfACompilation: 1"}, {}},
        {{"COMPILATION=yes"}, {"partOfACompilation: 1"}, {}},
        {{"COMPILATION=true"}, {"partOfACompilation: 1"}, {}},
        {{"COMPILATION=0"}, {"partOfACompilation: 0"}, {}},
        {{"COMPILATION=no"}, {"partOfACompilation: 0"}, {}},
        {{"COMPILATION="}, {"partOfACompilation: 0"}, {}},
        {{"UNSYNCEDLYRICS=la la"}, {"lyrics: la la"}, {}},
        {{"ENCODER=Tool 1", "ENCODEDBY=Person"}, {"sourceEncodedWith: Person"}, {}},
        {{"TITLE=T", "ALBUM=Al", "GENRE=G", "GROUPING=Gr", "COMPOSER=Co", "ALBUMARTIST=AA", "BPM=128 bpm",
          "KEY=D Minor", "ISRC=USABC0000001", "COPYRIGHT=(c)"},
         {"trackTitle: T", "albumTitle: Al", "trackGenre: G", "grouping: Gr", "trackComposer: Co", "albumArtist: AA",
          "bpm: 128", "key: D Minor", "ISRC: USABC0000001", "trackCopyright: (c)", "sourceTagFormat: Vorbis"},
         {}},
    };
    int index = 0;
    for (const auto &c : cases) {
        QStringList arguments;
        // metaflac adds a tag with each of these options and does not replace an earlier one, so
        // the row with two ARTIST tags really stores both.
        for (const QString &tag : c.tags)
            arguments << "--set-tag=" + tag;
        QString file = flac(QString("case%1.flac").arg(index++), arguments);
        expectFields(*read(file), c.expected, c.absent, c.tags.join(", "));
    }
}

TEST_F(MetadataReaderTest, FLACStreamPropertiesAndTagFormats)
{
    // A fresh encoder output holds only the vendor string: no tag.
    auto metadata = read(flac("plain.flac"));
    // "sourceTagFormat: " is expected with an empty value: the reader looked for tags and found
    // none. The title and the artwork, by contrast, must be missing.
    expectFields(*metadata,
                 {"sourceKind: FLAC", "sourceFormat: Free Lossless Audio Codec", "sourceSampleRate: 44100",
                  "sourceChannels: 2", "sourceSampleSize: 16", "sourceLength: 0", "sourceTagFormat: "},
                 {"trackTitle", "albumArtwork"});
    // Only its presence is checked, since the number depends on how well the encoder compressed
    // the sound.
    EXPECT_TRUE(metadata->sourceBitrate());
    EXPECT_EQ(metadata->sourceLocation(), path("plain.flac"));
    EXPECT_EQ(metadata->sourceFileSize(), QFileInfo(path("plain.flac")).size());
    EXPECT_TRUE(metadata->sourceDateModified());

    // Vorbis comment, ID3v2.3 and ID3v1 in one file: the comment wins, except
    // for ID3v2's track and disc numbers; absent fields fill from the others.
    QString file =
        flac("three.flac", {"--set-tag=TITLE=Vorbis Title", "--set-tag=TRACKNUMBER=6", "--set-tag=DISCNUMBER=1"});
    // Adds the ID3 tags to a file that already has a Vorbis comment. TRACKNUMBER 6 gives way to
    // "5/10", which yields track 5 of 10, and DISCNUMBER 1 gives way to "2", which names no total,
    // so discTotal stays absent. The title comes from the comment, while composer and album,
    // missing there, come from ID3.
    tagWithMutagen(file, R"({"kind": "id3", "version": 3, "v1": 2, "frames": [
        ["TIT2", "ID3 Title"], ["TRCK", "5/10"], ["TPOS", "2"], ["TCOM", "ID3 Composer"],
        ["TALB", "ID3 Album"]]})");
    expectFields(*read(file),
                 {"sourceTagFormat: Vorbis, ID3v2.3.0, ID3v1", "trackTitle: Vorbis Title", "trackNumber: 5",
                  "totalTracks: 10", "discNumber: 2", "trackComposer: ID3 Composer", "albumTitle: ID3 Album"},
                 {"discTotal"});
}

TEST_F(MetadataReaderTest, FLACPictureBlocks)
{
    writeImage(folder, "front.png", 8, 6, "PNG");
    writeImage(folder, "back.jpg", 5, 5, "JPEG");
    // The parts are type, MIME type, description, dimensions and file. With the dimensions left
    // empty metaflac takes them from the image. Type 3 is a front cover and type 4 a back cover.
    const QString front = "--import-picture-from=3|image/png|front||" + path("front.png");
    const QString back = "--import-picture-from=4|image/jpeg|back||" + path("back.jpg");
    const QString otherBack = "--import-picture-from=4|image/x-back|other|5x5x24|" + path("back.jpg");

    // The three rows show how one picture is chosen. A front cover is taken even when it comes
    // second; two pictures without a front cover give no artwork, as neither can be preferred; a
    // single picture is taken whatever its type, here a back cover.
    const struct {
        QStringList arguments;
        QString expectedArtwork; // empty: none
    } cases[] = {
        {{back, front}, "albumArtwork: image/png, %1 bytes, 8 x 6, md5 %2, type 3, description front"},
        {{back, otherBack}, ""},
        {{back}, "albumArtwork: image/jpeg, %1 bytes, 5 x 5, md5 %2, type 4, description back"},
    };
    int index = 0;
    for (const auto &c : cases) {
        QString file = flac(QString("pictures%1.flac").arg(index++), c.arguments);
        auto metadata = read(file);
        if (c.expectedArtwork.isEmpty()) {
            EXPECT_FALSE(metadata->albumArtwork()) << c.arguments.join(' ').toStdString();
            continue;
        }
        // The MIME type in the expected line tells which image file the bytes must equal.
        const QByteArray bytes =
            TestSupport::readFile(path(c.expectedArtwork.contains("png") ? "front.png" : "back.jpg"));
        // Each call of arg() fills the lowest marker still left, so the size goes into %1 and the
        // checksum into %2. Swapping the two calls would swap the values.
        expectFields(*metadata, {c.expectedArtwork.arg(bytes.size()).arg(MD5(bytes))});
    }

    // Blocks replace a picture from the comment.
    QString file = flac("both.flac", {front});
    // The file now has a front cover in a picture block and a back cover in the comment. The
    // description "front" read below shows which one was kept.
    tagWithMutagen(file, QString(R"({"kind": "vorbis", "pictures": [{"file": "%1", "type": 4, "mime": "image/jpeg"}]})")
                             .arg(path("back.jpg")));
    auto metadata = read(file);
    ASSERT_TRUE(metadata->albumArtwork());
    EXPECT_EQ(metadata->albumArtwork()->comments(), "front");
}

TEST_F(MetadataReaderTest, WrappedBase64PicturesInVorbisComments)
{
    writeImage(folder, "cover.png", 40, 30, "PNG"); // large enough for several Base64 lines
    const QByteArray bytes = TestSupport::readFile(path("cover.png"));
    QString ogg = path("tone.ogg");
    runOrFail("oggenc", {"--quiet", "-o", ogg, wave});

    // The same picture is stored in a FLAC file and in an Ogg Vorbis file, flat and wrapped each
    // time. Tagging works on copies, so the wrapped round does not start from a file that already
    // has the flat picture.
    for (const QString &source : {flac("picture.flac"), ogg}) {
        QList<QStringList> results;
        for (bool wrap : {false, true}) {
            QString file =
                folder +
                QString("/%1%2.%3").arg(wrap ? "wrapped" : "flat").arg(results.size()).arg(QFileInfo(source).suffix());
            // QFile::copy does not overwrite. results.size() is 0 for the flat round and 1 for the
            // wrapped one, so both sources use the numbers 0 and 1 and are told apart by their
            // suffix.
            QFile::remove(file);
            ASSERT_TRUE(QFile::copy(source, file));
            // The two values are filled in by one call of arg(), so a percent sign in the path
            // cannot be mistaken for a marker.
            tagWithMutagen(file, QString(R"({"kind": "vorbis", "pictures": [{"file": "%1", "type": 3,
                "mime": "image/png", "desc": "Cover", "wrap": %2}]})")
                                     .arg(path("cover.png"), wrap ? "true" : "false"));
            auto metadata = read(file);
            ASSERT_TRUE(metadata->albumArtwork()) << file.toStdString();
            // Comparing every byte shows that the line breaks inside the Base64 text neither cut
            // the image short nor ended up in it.
            EXPECT_EQ(metadata->albumArtwork()->data(), bytes);
            EXPECT_EQ(metadata->albumArtwork()->comments(), "Cover");
            EXPECT_EQ(metadata->albumArtwork()->dimensions(), "40 x 30");
            results << describedLines(*metadata).filter("albumArtwork");
        }
        // Both entries exist here, because a missing picture would have ended the test at the
        // ASSERT above. Equal lines mean that wrapping leaves no trace in the record.
        EXPECT_EQ(results[0], results[1]);
    }
}

TEST_F(MetadataReaderTest, MP3StreamDetailsFromTheFirstFrame)
{
    // The sample rate decides the MPEG version: 44.1 kHz is version 1, 22.05 kHz version 2 and
    // 11.025 kHz version 2.5. With "-t" lame leaves out its info header, and the bitrate mode is
    // then absent although the stream has a constant rate: the reader reports a mode only when the
    // header states one.
    const struct {
        QStringList lameArguments;
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {{"-b", "128"},
         {"sourceFormat: MPEG Version 1 Audio Layer 3", "sourceChannelMode: Joint Stereo", "sourceBitrateMode: CBR",
          "sourceSampleRate: 44100"},
         {}},
        {{"-V", "4", "-m", "s"}, {"sourceChannelMode: Stereo", "sourceBitrateMode: VBR"}, {}},
        {{"-b", "128", "-t"}, {"sourceFormat: MPEG Version 1 Audio Layer 3"}, {"sourceBitrateMode"}},
        {{"-m", "m", "--resample", "22.05", "-b", "64"},
         {"sourceFormat: MPEG Version 2 Audio Layer 3", "sourceChannelMode: Mono", "sourceBitrateMode: CBR",
          "sourceChannels: 1"},
         {}},
        {{"-m", "m", "--resample", "11.025", "-b", "16"},
         {"sourceFormat: MPEG Version 2.5 Audio Layer 3", "sourceChannelMode: Mono"},
         {}},
    };
    int index = 0;
    for (const auto &c : cases) {
        QString file = path(QString("stream%1.mp3").arg(index++));
        runOrFail("lame", QStringList{"--quiet"} << c.lameArguments << wave << file);
        expectFields(*read(file), c.expected, c.absent, c.lameArguments.join(' '));
    }
}

TEST_F(MetadataReaderTest, MP3TagsWrittenByLame)
{
    writeImage(folder, "cover.jpg", 12, 10, "JPEG");
    QString file = path("lame.mp3");
    runOrFail("lame",
              {"--quiet", "-b",   "128",  "--tt", "Title",   "--ta", "Artist", "--tl", "Album",           "--ty",
               "1999",    "--tn", "3/12", "--tc", "Comment", "--tg", "Rock",   "--ti", path("cover.jpg"), wave,
               file});
    auto metadata = read(file);
    // ID3v1 has no room for a track total or a picture, so the 12 and the cover can only come from
    // the ID3v2 tag. Both tags are listed in sourceTagFormat even though they repeat each other.
    expectFields(*metadata,
                 {"trackTitle: Title", "trackArtist: Artist", "albumTitle: Album", "trackYear: 1999", "trackNumber: 3",
                  "totalTracks: 12", "trackComment: Comment", "trackGenre: Rock", "sourceTagFormat: ID3v2.3.0, ID3v1"});
    ASSERT_TRUE(metadata->albumArtwork());
    EXPECT_EQ(metadata->albumArtwork()->mimeType(), "image/jpeg");
    EXPECT_EQ(metadata->albumArtwork()->data(), TestSupport::readFile(path("cover.jpg")));
}

TEST_F(MetadataReaderTest, MP3WithOnlyAnID3v1Tag)
{
    QString file = path("v1.mp3");
    // Blues is number 0 in the ID3v1 genre list, so this also shows that a genre of zero is a real
    // value and not a missing one.
    runOrFail("lame", {"--quiet", "-b", "64", "--id3v1-only", "--tt", "Old Title", "--ta", "Old Artist", "--tg",
                       "Blues", "--tn", "5", "--ty", "1977", wave, file});
    // An ID3v1 tag has a fixed size and holds blank space for the album and the comment. Blank
    // fields must come out as absent, not as empty texts.
    expectFields(*read(file),
                 {"trackTitle: Old Title", "trackArtist: Old Artist", "trackGenre: Blues", "trackNumber: 5",
                  "trackYear: 1977", "sourceTagFormat: ID3v1"},
                 {"albumTitle", "trackComment"});
}

TEST_F(MetadataReaderTest, ID3v2FramesThenAPEItemsInMP3Files)
{
    writeImage(folder, "cover.jpg", 6, 4, "JPEG");
    const QString cover = path("cover.jpg");
    // ID3v2 is read first and APE fills the gaps. In the first row the title and the year 2004
    // stay against "APE Title" and 1980, and only the composer and the cover come from APE. A
    // comment counts only when its description is empty: "Plain" is taken, while a lone "notes"
    // comment gives none. Numbers must start with a digit, so " 120" becomes a bpm of 0. In the
    // last row track 7 stays against 9, while the compilation flag and disc 4 come from APE.
    const struct {
        QString id3;
        // The first row writes this text as R"J(...)J" because "Cover Art (Front)" contains a
        // bracket followed by a quote, which would end a plain raw string.
        QString ape; // empty: no APE tag
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {R"(["COMM", {"desc": "notes", "text": "Described"}], ["COMM", {"desc": "", "text": "Plain"}],
            ["TBPM", "120"], ["TCMP", "1"], ["TKEY", "Dm"], ["TSRC", "GBAYE0000001"],
            ["USLT", {"desc": "words", "lang": "deu", "text": "Lyrics"}], ["TPE2", "Band"], ["TPOS", "2/3"],
            ["TIT1", "Group"], ["TCOP", "2000 Someone"], ["TENC", "Encoder"], ["TIT2", "ID3 Title"],
            ["TCON", "Jazz"], ["TDRC", "2004-06-07"])",
         QString(R"J(["Title", "APE Title"], ["Composer", "APE Composer"], ["Year", "1980"],
            ["Cover Art (Front)", {"name": "cover.jpg", "file": "%1"}])J")
             .arg(cover),
         {"trackComment: Plain", "bpm: 120", "partOfACompilation: 1", "key: Dm", "ISRC: GBAYE0000001", "lyrics: Lyrics",
          "albumArtist: Band", "discNumber: 2", "discTotal: 3", "grouping: Group", "trackCopyright: 2000 Someone",
          "sourceEncodedWith: Encoder", "trackTitle: ID3 Title", "trackGenre: Jazz", "trackYear: 2004",
          "trackComposer: APE Composer", "sourceTagFormat: ID3v2.4.0, APE Tag v2.00"},
         {}},
        {R"(["COMM", {"desc": "notes", "text": "Described"}], ["TBPM", " 120"], ["TCMP", "0"])",
         "",
         {"partOfACompilation: 0", "bpm: 0", "sourceTagFormat: ID3v2.4.0"},
         {"trackComment"}},
        {R"(["TRCK", "7"])",
         R"(["Track", "9"], ["Compilation", "1"], ["DISCNUMBER", "4"])",
         {"trackNumber: 7", "partOfACompilation: 1", "discNumber: 4"},
         {"totalTracks", "bpm"}},
    };
    int index = 0;
    for (const auto &c : cases) {
        QString file = path(QString("id3-%1.mp3").arg(index++));
        runOrFail("lame", {"--quiet", "-b", "64", wave, file});
        // The row holds only the frames; the JSON around them is added here, with ID3v2.4 as the
        // version that sourceTagFormat must show.
        tagWithMutagen(file, R"({"kind": "id3", "version": 4, "frames": [)" + c.id3 + "]}");
        if (!c.ape.isEmpty())
            tagWithMutagen(file, R"({"kind": "ape", "items": [)" + c.ape + "]}");
        auto metadata = read(file);
        expectFields(*metadata, c.expected, c.absent, c.id3.left(40));
        // index was already raised when the file was named, so 1 means the first row, the only one
        // with a cover.
        if (index == 1) {
            ASSERT_TRUE(metadata->albumArtwork());
            // An APE cover item stores a file name before the image bytes, and the name has to be
            // split off for the data to match. The type 3 follows from the item's key, as APE has
            // no picture type of its own.
            EXPECT_EQ(metadata->albumArtwork()->originalFilename(), "cover.jpg");
            EXPECT_EQ(metadata->albumArtwork()->artworkType(), 3);
            EXPECT_EQ(metadata->albumArtwork()->mimeType(), "image/jpeg");
            EXPECT_EQ(metadata->albumArtwork()->data(), TestSupport::readFile(cover));
        }
    }
}

TEST_F(MetadataReaderTest, ID3v2AttachedPictureWinsOverAPECover)
{
    // The sizes differ, so the 3 x 3 read at the end can only be the ID3v2 picture.
    writeImage(folder, "front.png", 3, 3, "PNG");
    writeImage(folder, "ape.jpg", 2, 2, "JPEG");
    QString file = path("apic.mp3");
    runOrFail("lame", {"--quiet", "-b", "64", wave, file});
    // The stored MIME type is made up on purpose: the record must repeat what the frame says and
    // not what the PNG bytes would suggest. Type 8 shows that a picture other than a front cover
    // is accepted too.
    tagWithMutagen(file, QString(R"({"kind": "id3", "version": 3, "frames": [
        ["APIC", {"file": "%1", "mime": "image/x-stored", "type": 8, "desc": "Artist"}]]})")
                             .arg(path("front.png")));
    tagWithMutagen(file,
                   QString(R"J({"kind": "ape", "items": [["Cover Art (Front)", {"name": "a.jpg", "file": "%1"}]]})J")
                       .arg(path("ape.jpg")));
    auto artwork = read(file)->albumArtwork();
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->artworkType(), 8);
    EXPECT_EQ(artwork->mimeType(), "image/x-stored");
    EXPECT_EQ(artwork->comments(), "Artist");
    EXPECT_EQ(artwork->dimensions(), "3 x 3");
}

TEST_F(MetadataReaderTest, MP4Atoms)
{
    writeImage(folder, "cover.png", 4, 4, "PNG");
    writeImage(folder, "cover.jpg", 4, 4, "JPEG");
    writeImage(folder, "cover.bmp", 4, 4, "BMP");
    // A zero in a pair means not set: [0, 12] gives a total without a number, and [4, 0] a number
    // without a total. A false "cpil" and a "tmpo" of 0 leave their fields absent. "initialkey"
    // wins over "KEY", which is used when it stands alone, and the artist is also found under the
    // lower-case atom.
    const struct {
        QString items;
        QStringList expected;
        QStringList absent;
        // The type the record must report, which can differ from the stored one: the BMP cover of
        // the second row comes out as image/png. With two covers the first one counts, so the
        // third row expects the JPEG.
        QString mime;
    } cases[] = {
        {QString(R"(["\u00a9nam", ["Title"]], ["\u00a9ART", ["Artist"]], ["trkn", [[0, 12]]], ["disk", [[2, 3]]],
            ["cpil", false], ["tmpo", [0]], ["\u00a9wrt", ["Composer"]], ["aART", ["Album Artist"]],
            ["\u00a9grp", ["Group"]], ["\u00a9lyr", ["Words"]], ["cprt", ["Copyright"]], ["\u00a9day", ["1999-05-03"]],
            ["----:com.apple.iTunes:KEY", ["C"]], ["----:com.apple.iTunes:initialkey", ["Am"]],
            ["----:com.apple.iTunes:ISRC", ["USABC0000002"]], ["covr", [{"file": "%1", "format": "png"}]])")
             .arg(path("cover.png")),
         {"trackTitle: Title", "trackArtist: Artist", "totalTracks: 12", "discNumber: 2", "discTotal: 3",
          "trackComposer: Composer", "albumArtist: Album Artist", "grouping: Group", "lyrics: Words",
          "trackCopyright: Copyright", "trackYear: 1999", "key: Am", "ISRC: USABC0000002",
          "sourceTagFormat: MP4 Metadata"},
         {"trackNumber", "partOfACompilation", "bpm"},
         "image/png"},
        {QString(R"(["\u00a9art", ["lower"]], ["trkn", [[4, 0]]], ["cpil", true], ["tmpo", [98]],
            ["----:com.apple.iTunes:KEY", ["C"]], ["covr", [{"file": "%1", "format": "bmp"}]])")
             .arg(path("cover.bmp")),
         {"trackArtist: lower", "trackNumber: 4", "partOfACompilation: 1", "bpm: 98", "key: C"},
         {"totalTracks"},
         "image/png"},
        {QString(R"(["covr", [{"file": "%1", "format": "jpeg"}, {"file": "%2", "format": "png"}]])")
             .arg(path("cover.jpg"), path("cover.png")),
         {},
         {},
         "image/jpeg"},
    };
    int index = 0;
    for (const auto &c : cases) {
        QString file = ffmpeg(QString("atoms%1.m4a").arg(index++), {"-c:a", "aac", "-b:a", "64k"});
        tagWithMutagen(file, R"({"kind": "mp4", "items": [)" + c.items + "]}");
        auto metadata = read(file);
        expectFields(*metadata, c.expected, c.absent, c.items.left(40));
        ASSERT_TRUE(metadata->albumArtwork());
        EXPECT_EQ(metadata->albumArtwork()->mimeType(), c.mime);
        // A "covr" atom has no picture type, so the reader reports each cover as a front cover.
        EXPECT_EQ(metadata->albumArtwork()->artworkType(), 3);
    }
}

TEST_F(MetadataReaderTest, ASFAttributes)
{
    writeImage(folder, "cover.jpg", 7, 3, "JPEG");
    // "2/3" in WM/PartOfSet gives disc and total at once; with a plain "2" the total comes from
    // WM/DiscTotal, or stays absent when there is none. WM/BPM is read when WM/BeatsPerMinute is
    // missing. Values may be texts, numbers or booleans, and WM/IsCompilation works as true and as
    // "0". As with ID3, the leading space in " 77" makes the bpm 0.
    const struct {
        QString attributes;
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {R"(["Title", "WMA Title"], ["Author", "WMA Artist"], ["WM/AlbumTitle", "Album"], ["WM/PartOfSet", "2/3"],
            ["WM/TrackNumber", {"dword": 5}], ["WM/TrackTotal", "12"], ["WM/BeatsPerMinute", "128"],
            ["WM/InitialKey", "Em"], ["WM/Composer", "Composer"], ["WM/AlbumArtist", "AA"],
            ["WM/ContentGroupDescription", "Group"], ["WM/IsCompilation", {"bool": true}],
            ["WM/EncodedBy", "Person"], ["WM/Year", "2003"], ["WM/Genre", "Pop"])",
         {"trackTitle: WMA Title", "trackArtist: WMA Artist", "albumTitle: Album", "discNumber: 2", "discTotal: 3",
          "trackNumber: 5", "totalTracks: 12", "bpm: 128", "key: Em", "trackComposer: Composer", "albumArtist: AA",
          "grouping: Group", "partOfACompilation: 1", "sourceEncodedWith: Person", "trackYear: 2003", "trackGenre: Pop",
          "sourceTagFormat: ASF", "sourceKind: Windows Media", "sourceFormat: Windows Media Audio"},
         {}},
        {R"(["WM/PartOfSet", "2"], ["WM/DiscTotal", {"dword": 3}], ["WM/BPM", {"dword": 90}])",
         {"discNumber: 2", "discTotal: 3", "bpm: 90"},
         {}},
        {R"(["WM/PartOfSet", "2"], ["WM/IsCompilation", "0"], ["WM/BeatsPerMinute", " 77"])",
         {"discNumber: 2", "partOfACompilation: 0", "bpm: 0"},
         {"discTotal"}},
    };
    int index = 0;
    for (const auto &c : cases) {
        QString file = ffmpeg(QString("asf%1.wma").arg(index++), {"-c:a", "wmav2", "-b:a", "64k"});
        QString attributes = c.attributes;
        // index already points past the current row, so this is the first one. The picture is
        // added here because its path is known only at run time, and the leading comma joins it to
        // the JSON list.
        if (index == 1)
            attributes += QString(R"(, ["WM/Picture", {"picture": "%1", "mime": "image/jpeg", "type": 3,
                "desc": "Front"}])")
                              .arg(path("cover.jpg"));
        tagWithMutagen(file, R"({"kind": "asf", "attributes": [)" + attributes + "]}");
        auto metadata = read(file);
        expectFields(*metadata, c.expected, c.absent, c.attributes.left(40));
        if (index == 1) {
            ASSERT_TRUE(metadata->albumArtwork());
            EXPECT_EQ(metadata->albumArtwork()->dimensions(), "7 x 3");
            EXPECT_EQ(metadata->albumArtwork()->comments(), "Front");
            EXPECT_EQ(metadata->albumArtwork()->mimeType(), "image/jpeg");
        }
    }
}

TEST_F(MetadataReaderTest, OggFormatsAreChosenByTheirFirstPacket)
{
    const QString cbr = path("cbr.ogg");
    // The nominal, lowest and highest rates are all 128, and equal limits are what make the stream
    // count as CBR. The quality-based file below sets no such limits and is reported as VBR.
    runOrFail("oggenc", {"--quiet", "--managed", "-b", "128", "-m", "128", "-M", "128", "-o", cbr, wave});
    const QString vbr = path("vbr.oga");
    runOrFail("oggenc", {"--quiet", "-q", "3", "-t", "Vorbis Title", "-o", vbr, wave});
    const QString opus = path("opus.ogg"); // the probe, not the extension, decides
    // Two artists become two comments with the same key, which the reader joins to "A1; A2" as it
    // does for FLAC.
    runOrFail("opusenc", {"--quiet", "--title", "Opus Title", "--artist", "A1", "--artist", "A2", wave, opus});
    const QString speex = path("speex.spx");
    runOrFail("speexenc", {"--quiet", "--title", "Speex Title", wave, speex});
    const QString oggFlac = path("flac.oggflac");
    runOrFail("flac", {"--silent", "--ogg", "-T", "TITLE=Ogg FLAC Title", "-o", oggFlac, wave});

    // The kinds share one container, and what sets them apart is the codec header in the first
    // packet. Opus reports 48000 for a 44.1 kHz wave because it runs at that rate whatever its
    // input was. It has no bitrate in the record.
    const struct {
        QString path;
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {cbr,
         {"sourceKind: OGG Vorbis", "sourceFormat: Vorbis", "sourceBitrateMode: CBR", "sourceTagFormat: Vorbis"},
         {}},
        {vbr, {"sourceKind: OGG Vorbis", "sourceBitrateMode: VBR", "trackTitle: Vorbis Title"}, {}},
        {opus,
         {"sourceKind: Ogg Opus", "sourceFormat: Opus", "trackTitle: Opus Title", "trackArtist: A1; A2",
          "sourceSampleRate: 48000", "sourceChannels: 2", "sourceTagFormat: Vorbis"},
         {"sourceBitrate"}},
        {speex, {"sourceKind: OGG Speex", "sourceFormat: Speex v1", "trackTitle: Speex Title"}, {}},
        {oggFlac,
         {"sourceKind: OGG FLAC", "sourceFormat: Free Lossless Audio Codec", "sourceSampleSize: 16",
          "trackTitle: Ogg FLAC Title"},
         {}},
    };
    // This has to run before the next loop, which rewrites the tags of four of these files.
    for (const auto &c : cases)
        expectFields(*read(c.path), c.expected, c.absent, c.path);

    // The comment is read from the raw comment packet of every Ogg kind:
    // taglib alone would drop the empty value.
    for (const QString &file : {vbr, opus, speex, oggFlac}) {
        // An empty COMPILATION must give 0 and not an absent field, so the reader has to see that
        // the key is there even without a value.
        tagWithMutagen(file, R"({"kind": "vorbis", "fields": [["COMPILATION", ""]]})");
        expectFields(*read(file), {"partOfACompilation: 0"}, {}, file);
    }
}

TEST_F(MetadataReaderTest, APEAndID3FamiliesOfOtherFormats)
{
    const QString wv = path("tone.wv");
    runOrFail("wavpack", {"-q", "-y", wave, "-o", wv});
    // "Year" wins over "DATE", so 2010 is expected and not 1999. The Musepack file below has only
    // a DATE and gives the year 2001 from it.
    tagWithMutagen(wv, R"({"kind": "ape", "items": [["Title", "WavPack Title"], ["Year", "2010"],
        ["DATE", "1999"], ["TRACKTOTAL", "8"]]})");
    const QString mpc = path("tone.mpc");
    runOrFail("mpcenc", {"--silent", "--overwrite", wave, mpc});
    tagWithMutagen(mpc, R"({"kind": "ape", "items": [["Title", "MPC Title"], ["DATE", "2001-02-03"]]})");
    // ffmpeg writes the TTA file and mutagen then adds ID3v2.3 and ID3v1, so this one file ends up
    // with three tags.
    const QString tta = ffmpeg("tone.tta", {"-c:a", "tta"});
    tagWithMutagen(tta, R"({"kind": "id3", "version": 3, "v1": 2, "frames": [["TIT2", "TTA Title"]]})");

    // sourceTagFormat lists the tags in the order they were read. The APE version is written
    // "v2.0" for these formats but "v2.00" for MP3 files, and the texts are compared exactly.
    const struct {
        QString path;
        QStringList expected;
    } cases[] = {
        {wv,
         {"sourceKind: WavPack", "sourceSampleSize: 16", "trackTitle: WavPack Title", "trackYear: 2010",
          "totalTracks: 8", "sourceTagFormat: APE Tag v2.0"}},
        {mpc,
         {"sourceKind: Musepack", "sourceFormat: MPC v8", "sourceSampleSize: 16", "trackTitle: MPC Title",
          "trackYear: 2001", "sourceTagFormat: APE Tag v2.0"}},
        // FFmpeg's APE tag (its encoder credit) is read after the ID3 tags.
        {tta,
         {"sourceKind: True Audio", "sourceFormat: TTA v1", "sourceSampleSize: 16", "trackTitle: TTA Title",
          "sourceTagFormat: ID3v2.3.0, ID3v1, APE Tag v2.0"}},
    };
    for (const auto &c : cases)
        expectFields(*read(c.path), c.expected, {}, c.path);
    // The rest of the text is a version that depends on the installed encoder, so only the start
    // is compared. value_or turns a missing format into a failed check.
    EXPECT_TRUE(read(wv)->sourceFormat().value_or("").startsWith("WavPack v"));
}

TEST_F(MetadataReaderTest, WaveAndAIFFCarryID3v2Chunks)
{
    const QString wav = path("tagged.wav");
    // The copy is tagged in place of the original, which serves as the untagged input for sox two
    // lines further on.
    QFile::copy(wave, wav);
    const QString aiff = path("tagged.aiff");
    runOrFail("sox", {wave, aiff});
    for (const QString &file : {wav, aiff})
        tagWithMutagen(file, R"({"kind": "riffid3", "frames": [["TIT2", "Chunk Title"], ["TRCK", "2/5"]]})");

    // "2/5" is split into number and total just as in an MP3 file, and the stream properties must
    // still be right with the extra chunk in the file.
    expectFields(*read(wav), {"sourceKind: WAVE", "trackTitle: Chunk Title", "trackNumber: 2", "totalTracks: 5",
                              "sourceTagFormat: ID3v2.4.0", "sourceSampleRate: 44100", "sourceChannels: 2",
                              "sourceSampleSize: 16"});
    expectFields(*read(aiff),
                 {"sourceKind: AIFF", "trackTitle: Chunk Title", "sourceTagFormat: ID3v2.4.0", "sourceSampleSize: 16"});
}

TEST_F(MetadataReaderTest, FFmpegReaderTakesTheContainerDictionary)
{
    // The texts come from ffmpeg's generic keys. "3/12" is split into 3 and 12, while "disc=2"
    // leaves the total absent. A date without a year, as in the second row, gives no trackYear and
    // does not disturb the track number.
    const struct {
        QStringList metadata;
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {{"title=AAC Title", "artist=Artist", "track=3/12", "disc=2", "date=1999-05-03", "compilation=1",
          "album_artist=AA", "genre=Genre"},
         {"trackTitle: AAC Title", "trackArtist: Artist", "trackNumber: 3", "totalTracks: 12", "discNumber: 2",
          "trackYear: 1999", "partOfACompilation: 1", "albumArtist: AA", "trackGenre: Genre", "sourceKind: aac",
          "sourceSampleRate: 44100", "sourceChannels: 2"},
         {"discTotal"}},
        {{"track=3", "date=not a date"}, {"trackNumber: 3"}, {"totalTracks", "trackYear"}},
    };
    int index = 0;
    for (const auto &c : cases) {
        // A raw AAC stream has no place for tags. "-write_id3v2" makes ffmpeg put an ID3v2 tag in
        // front of it; without the option the metadata below would not reach the file.
        QStringList arguments = {"-c:a", "aac", "-b:a", "64k", "-write_id3v2", "1"};
        // Each entry needs its own "-metadata" before it, and all of them must precede the output
        // path, which the helper adds last.
        for (const QString &entry : c.metadata)
            arguments << "-metadata" << entry;
        auto metadata = read(ffmpeg(QString("ffmpeg%1.aac").arg(index++), arguments));
        expectFields(*metadata, c.expected, c.absent, c.metadata.join(", "));
        EXPECT_TRUE(metadata->sourceFormat());
    }
}

TEST_F(MetadataReaderTest, CompletionFallsBackOnTheFileNameAndFindsCoverImages)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QString untitled = flac("Track 01.flac");
    // This file has a TITLE with an empty value, whereas the one above has no TITLE at all. The
    // fallback treats the two differently.
    const QString emptyTitle = flac("Empty.flac", {"--set-tag=TITLE="});
    EXPECT_FALSE(read(untitled)->trackTitle());

    // From here on the missing title becomes the file name without its extension, "Track 01". The
    // empty title stays empty, because the tag is there and only an absent one is replaced.
    defaults.setObject("fallbackOnFilenameWhenTitleIsMissing", true);
    EXPECT_EQ(read(untitled)->trackTitle(), "Track 01");
    EXPECT_EQ(read(emptyTitle)->trackTitle(), "");

    writeImage(folder, "Cover.JPG", 9, 9, "JPEG");
    writeImage(folder, "zzz-cover.png", 2, 2, "PNG");
    // The images already lie in the folder, but without the default the reader does not look for
    // them.
    EXPECT_FALSE(read(untitled)->albumArtwork());
    defaults.setObject("readAlbumArtworkFromFile", true);
    defaults.setObject("readAlbumArtworkFileName", "cover.*");
    auto artwork = read(untitled)->albumArtwork();
    ASSERT_TRUE(artwork);
    // The pattern must fit the whole name without regard to case: "Cover.JPG" fits "cover.*", and
    // "zzz-cover.png" does not.
    EXPECT_EQ(artwork->originalFilename(), "Cover.JPG");

    // A file with its own artwork keeps it.
    writeImage(folder, "own.png", 5, 1, "PNG");
    // Both cover defaults are still set and "Cover.JPG" would match, so the 5 x 1 size, unlike its
    // 9 x 9, proves that the embedded picture was kept.
    const QString withPicture = flac("Own.flac", {"--import-picture-from=" + path("own.png")});
    EXPECT_EQ(read(withPicture)->albumArtwork()->dimensions(), "5 x 1");
}

TEST(CoverImageLookup, WildcardIgnoresCaseAndDiacritics)
{
    const struct {
        const char *name;
        const char *pattern;
        bool matches;
    } cases[] = {
        {"Cover.JPG", "cover.*", true},       {"cover.jpg", "cover.???", true},
        {"cover.jpeg", "cover.???", false},   {"Pochétte.png", "pochette*", true},
        {"POCHETTE.png", "pochétte.*", true}, {"front cover.png", "*cover*", true},
        {"cover", "cover.*", false},          {"coverXjpg", "cover.jpg", false}, // "." is no wildcard
        {"a+b (1).png", "a+b (1).png", true}, {"folder.jpg", "cover.*", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MetadataReader::coverNameMatches(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.matches)
            << c.name << " ~ " << c.pattern;
}

TEST_F(MetadataReaderTest, UnknownExtensionsAndFailures)
{
    // Not in the table: the platform service reads it; when that cannot open
    // it the record holds only what every file has.
    const QString other = path("noise.xyz");
    TestSupport::writeFile(other, "not audio");
    auto metadata = read(other);
    // Exactly three fields are set, among them the location and the size checked next; the 9 is
    // the length of "not audio".
    EXPECT_EQ(describedLines(*metadata).size(), 3) << describeMetadata(*metadata).toStdString();
    EXPECT_EQ(metadata->sourceLocation(), other);
    EXPECT_EQ(metadata->sourceFileSize(), 9);

    // An invalid file of a taglib format keeps its fixed texts.
    const QString badFlac = path("bad.flac");
    // The extension alone picks the FLAC reader here. Kind and format are known from it, whereas
    // the sample rate and the tag format need a valid stream and stay absent.
    TestSupport::writeFile(badFlac, QByteArray(100, 'x'));
    expectFields(*read(badFlac), {"sourceKind: FLAC", "sourceFormat: Free Lossless Audio Codec"},
                 {"sourceTagFormat", "sourceSampleRate"});
    const QString badMod = path("bad.xm");
    TestSupport::writeFile(badMod, QByteArray(100, 'x'));
    // For modules only the kind is fixed. The format depends on the contents, so a broken file has
    // none.
    expectFields(*read(badMod), {"sourceKind: Module File"}, {"sourceFormat", "sourceTagFormat"});

    // The Ogg probe raises for a file that is no Ogg stream: logged, empty record.
    ErrorLog::shared().clear();
    const QString notOgg = path("garbage.ogg");
    TestSupport::writeFile(notOgg, QByteArray(5000, 'g'));
    metadata = read(notOgg);
    // Unlike the unreadable files above, this one loses even the location and the size: the
    // probe's error discards the record as a whole, and the caller gets an empty one instead of
    // null.
    EXPECT_EQ(describeMetadata(*metadata), "");
    const auto log = ErrorLog::shared().errorLog();
    // The count of 1 holds because the shared log was cleared before the read. The ASSERT also
    // guards front(), which must not be called on an empty log.
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.front().log, "Could Not Initialize Audio Metadata for: " + notOgg +
                                   " Error: Input does not appear to be an Ogg bitstream.");
}

TEST_F(MetadataReaderTest, ReadersRunOnSeveralThreadsAtOnce)
{
    // Only the FLAC file is created here; the other two entries are paths that lame and oggenc
    // fill next. The three files go through different readers, and their dates are written in
    // different ways, so that the year parsing runs in parallel too.
    const QStringList files = {flac("a.flac", {"--set-tag=TITLE=A", "--set-tag=DATE=1999-05-03"}), path("a.mp3"),
                               path("a.ogg")};
    runOrFail("lame", {"--quiet", "--tt", "B", "--ty", "2001", wave, files[1]});
    runOrFail("oggenc", {"--quiet", "-t", "C", "-d", "May 3, 1999", "-o", files[2], wave});
    // Read on one thread first, which gives the result that each parallel read has to repeat.
    QStringList expected;
    for (const QString &file : files)
        expected << describeMetadata(*read(file));

    std::vector<std::thread> threads;
    // Each thread counts in its own element and the vector is not resized while they run, so no
    // lock or atomic is needed.
    std::vector<int> mismatches(8, 0);
    // t is captured by value because the loop changes it while the threads run. Eight threads with
    // ten rounds over three files make 240 reads. They call metadataFromFile directly and only
    // count differences, leaving the checks to the main thread.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round)
                for (int i = 0; i < files.size(); ++i)
                    if (describeMetadata(*MetadataReader::metadataFromFile(files[i])) != expected[i])
                        ++mismatches[t];
        });
    // The counts may be read only after the joins, and a std::thread destroyed without being
    // joined would end the program.
    for (std::thread &thread : threads)
        thread.join();
    for (int count : mismatches)
        EXPECT_EQ(count, 0);
}
