// SPDX-License-Identifier: GPL-3.0-or-later
// The extended fields' table, and the names other taggers use, read from
// files tagged by mutagen.

#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "metadata/TagFieldMap.h"

#include "MetadataFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

using namespace MetadataFixtures;

namespace {

std::shared_ptr<AudioMetadata> read(const QString &path)
{
    return MetadataReader::metadataFromFile(path, MetadataReadOptions{});
}

} // namespace

// A name a family gives two fields, or a name the classic fields own, would
// send values to the wrong field on reading.
TEST(TagFieldMapTable, EveryNameHasOneMeaning)
{
    QSet<QString> vorbis, ape, mp4, asf, id3v2, record;
    auto unique = [](QSet<QString> &seen, const char *name, const char *family) {
        if (!name)
            return;
        const QString key = QString::fromLatin1(name).toUpper();
        EXPECT_FALSE(seen.contains(key)) << family << " " << name;
        seen.insert(key);
    };
    for (const TagFieldMap::Row &row : TagFieldMap::rows()) {
        unique(record, row.recordKey, "record");
        for (const char *name : row.vorbis) {
            unique(vorbis, name, "Vorbis");
            EXPECT_FALSE(name && TagFieldMap::isFixedVorbisName(QLatin1String(name))) << name;
        }
        for (const char *name : row.ape) {
            unique(ape, name, "APE");
            EXPECT_FALSE(name && TagFieldMap::isFixedAPEName(QLatin1String(name))) << name;
        }
        unique(mp4, row.mp4, "MP4");
        unique(asf, row.asf, "ASF");
        unique(id3v2, row.id3v2, "ID3v2");
        EXPECT_EQ(TagFieldMap::fieldForRecordKey(QLatin1String(row.recordKey)), row.field);
        if (row.vorbis[0]) {
            EXPECT_EQ(TagFieldMap::vorbisField(QString::fromLatin1(row.vorbis[0]).toLower()), row.field);
        }
        if (row.mp4) {
            EXPECT_EQ(TagFieldMap::mp4Field(QString::fromLatin1(row.mp4)), row.field);
        }
    }
    // Freeform and user-text names are found without letter case.
    EXPECT_EQ(TagFieldMap::mp4Field("----:com.apple.iTunes:replaygain_track_gain"), ExtendedField::replayGainTrackGain);
    EXPECT_EQ(TagFieldMap::id3v2UserTextField("musicbrainz album id"), ExtendedField::musicBrainzAlbumId);
    EXPECT_EQ(TagFieldMap::mp4Field("----:org.example:LABEL"), std::nullopt);
}

// Picard and Mp3tag write APE items as "Album Artist", "Disc 1/2" and
// "Track 3/12"; the naming scheme files such a track under its album artist.
TEST(ExtendedFieldsReading, APEItemsUnderTheirCommonNamesNameTheOutput)
{
    const QString folder = TestSupport::makeTemporaryFolder("ape-names");
    const QString wave = makeWave(folder);
    const QString wavpack = folder + "/track.wv";
    TestSupport::runOrFail("wavpack", {"-q", wave, "-o", wavpack});
    tagWithMutagen(wavpack, R"({"kind": "ape", "items": [["Title", "Song"], ["Album Artist", "The Band"],
                                ["Disc", "1/2"], ["Track", "3/12"], ["Year", "2001-05-04"],
                                ["Publisher", "A Label"], ["My Field", "mine"]]})");
    std::shared_ptr<AudioMetadata> record = read(wavpack);
    EXPECT_EQ(record->albumArtist(), "The Band");
    EXPECT_EQ(record->discNumber(), 1);
    EXPECT_EQ(record->discTotal(), 2);
    EXPECT_EQ(record->trackNumber(), 3);
    EXPECT_EQ(record->totalTracks(), 12);
    EXPECT_EQ(record->trackYear(), 2001);
    EXPECT_EQ(record->extendedText(ExtendedField::releaseDate), "2001-05-04");
    EXPECT_EQ(record->extendedText(ExtendedField::label), "A Label");
    EXPECT_EQ(record->otherField("MY FIELD"), QStringList{"mine"});

    const QString out = folder + "/out";
    const TestSupport::ProcessResult result =
        TestSupport::run(TestSupport::cliPath(), {"convert", "-q", "-f", "flac", "-o", out, "-n",
                                                  "{albumArtist}/{discNumber}-{trackNumber} {trackTitle}", wavpack});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(out + "/The Band/01-03 Song.flac")) << QDir(out).entryList().join(' ').toStdString();
}

// Windows Media files are read for the extended fields too.
TEST(ExtendedFieldsReading, ASFAttributes)
{
    const QString folder = TestSupport::makeTemporaryFolder("asf-names");
    const QString wma = folder + "/track.wma";
    TestSupport::runOrFail("ffmpeg", {"-loglevel", "error", "-i", makeWave(folder), "-c:a", "wmav2", wma});
    tagWithMutagen(wma, R"({"kind": "asf", "attributes": [["WM/Publisher", "A Label"],
                            ["MusicBrainz/Album Id", "33333333-3333-3333-3333-333333333333"],
                            ["MusicBrainz/Artist Id", "one"], ["MusicBrainz/Artist Id", "two"],
                            ["ReplayGain/Track", "-6.50 dB"], ["WM/ArtistSortOrder", "Band, The"],
                            ["Custom Name", "mine"], ["WM/Provider", "not carried"]]})");
    std::shared_ptr<AudioMetadata> record = read(wma);
    EXPECT_EQ(record->extendedText(ExtendedField::label), "A Label");
    EXPECT_EQ(record->extendedText(ExtendedField::musicBrainzAlbumId), "33333333-3333-3333-3333-333333333333");
    // taglib lists attributes of one name from the file's two attribute
    // objects in another order than mutagen does.
    QStringList artistIds = record->extendedField(ExtendedField::musicBrainzArtistId);
    artistIds.sort();
    EXPECT_EQ(artistIds, QStringList({"one", "two"}));
    EXPECT_EQ(record->extendedText(ExtendedField::replayGainTrackGain), "-6.50 dB");
    EXPECT_EQ(record->extendedText(ExtendedField::artistSort), "Band, The");
    EXPECT_EQ(record->otherFields().keys(), QStringList{"Custom Name"});
}
