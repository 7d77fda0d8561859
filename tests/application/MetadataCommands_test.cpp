// SPDX-License-Identifier: GPL-3.0-or-later
// The queue's metadata commands on records in memory: what copy and paste
// carry (exactly seventeen fields, absent ones included, the artwork shared),
// the clear commands, and how the job-by-job work stops when cancelled.
#include "application/MetadataCommands.h"
#include "conversion/FileEncodeOperation.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"

#include <gtest/gtest.h>

namespace {

using Jobs = MetadataCommands::Jobs;

// Each job gets an empty record of its own, because the tests dereference `metadata()` without a
// null check and rely on no two jobs sharing a record.
std::shared_ptr<FileEncodeOperation> job(const QString &name)
{
    auto operation = std::make_shared<FileEncodeOperation>("/music/" + name, "/music");
    operation->setMetadata(std::make_shared<AudioMetadata>());
    return operation;
}

// Every call creates a new object, so equal pointers in the tests mean that the artwork is shared
// and not merely alike. The data is 20 bytes long, the four of the prefix and 16 of `fill`.
std::shared_ptr<AlbumArtwork> artwork(char fill)
{
    auto picture = std::make_shared<AlbumArtwork>();
    picture->setData(QByteArray("\x89PNG") + QByteArray(16, fill));
    return picture;
}

// `tag` marks the text that tells one record from another, "Title S" against "Title T". The
// numbers, genres, key, compilation flag and source kind are the same for every tag, so comparing
// them cannot show which record a value came from. Artwork is left to the caller.
void fillEverything(AudioMetadata &m, const QString &tag)
{
    m.setTrackNumber(3);
    m.setTotalTracks(12);
    m.setTrackTitle("Title " + tag);
    m.setAlbumTitle("Album " + tag);
    m.setTrackArtists({"One " + tag, "Two " + tag});
    m.setAlbumArtist("Band " + tag);
    m.setTrackComposer("Composer " + tag);
    m.setTrackYear(1999);
    m.setTrackGenres({"Jazz", "Funk"});
    m.setTrackComment("Comment " + tag);
    m.setGrouping("Grouping " + tag);
    m.setDiscNumber(1);
    m.setDiscTotal(2);
    m.setLyrics("Lyrics " + tag);
    m.setBpm(120);
    m.setTrackCopyright("© " + tag);
    m.setISRC("ISRC-" + tag);
    m.setKey("C Major");
    m.setPartOfACompilation(true);
    m.setSourceKind("FLAC");
}

} // namespace

TEST(MetadataCommands, PasteCarriesTheSeventeenFieldsOfTheCopiedRecordAndNothingElse)
{
    // List equality includes the order, so moving a name fails this check just as adding or
    // removing one does.
    EXPECT_EQ(MetadataCommands::clipboardFieldNames(),
              (QStringList{"trackNumber", "totalTracks", "trackTitle", "albumTitle", "trackArtist", "albumArtist",
                           "trackComposer", "trackYear", "trackGenre", "trackComment", "albumArtwork", "grouping",
                           "discNumber", "discTotal", "lyrics", "bpm", "trackCopyright"}));

    // An instance is needed here because it holds the copied record between copy and paste; the
    // clear commands in the next test are static.
    MetadataCommands commands;
    auto source = job("source.flac");
    auto first = job("first.mp3");
    auto second = job("second.m4a");
    // The source has no lyrics, no year and no comment.
    fillEverything(*source->metadata(), "S");
    source->metadata()->setLyrics(std::nullopt);
    source->metadata()->setTrackYear(std::nullopt);
    source->metadata()->setTrackComment(std::nullopt);
    source->metadata()->setAlbumArtwork(artwork('s'));
    source->metadata()->setISRC("SOURCE");
    for (const auto &target : {first, second}) {
        // The targets start with lyrics, a year and a comment, the three fields the source lacks,
        // so their removal by the paste can be seen.
        fillEverything(*target->metadata(), "T");
        target->metadata()->setAlbumArtwork(artwork('t'));
    }

    // Nothing to paste before a copy; nothing copied without a job.
    commands.pasteAllMetadata({first});
    EXPECT_EQ(first->metadata()->trackTitle(), "Title T");
    commands.copyAllMetadata({});
    EXPECT_FALSE(commands.copiedMetadata().has_value());

    // With several jobs selected the first one supplies the copy. The second here still has "Title
    // T", so the "Title S" expected after the paste also proves which job was read.
    commands.copyAllMetadata({source, first});
    // Fatal, since the following lines dereference the optional.
    ASSERT_TRUE(commands.copiedMetadata().has_value());
    // A field absent from the source has no key in `values` at all. A paste that only walked this
    // map would leave a target's own lyrics standing, which the nullopt checks below would catch.
    EXPECT_FALSE(commands.copiedMetadata()->values.contains("lyrics"));
    EXPECT_EQ(commands.copiedMetadata()->albumArtwork, source->metadata()->albumArtwork());
    // A later edit of the source does not reach the clipboard.
    source->metadata()->setTrackTitle("Changed");

    commands.pasteAllMetadata({first, second});
    for (const auto &target : {first, second}) {
        const AudioMetadata &m = *target->metadata();
        EXPECT_EQ(m.trackTitle(), "Title S");
        EXPECT_EQ(m.albumTitle(), "Album S");
        EXPECT_EQ(m.trackArtists(), (QStringList{"One S", "Two S"}));
        EXPECT_EQ(m.trackGenres(), (QStringList{"Jazz", "Funk"}));
        EXPECT_EQ(m.albumArtist(), "Band S");
        EXPECT_EQ(m.trackCopyright(), "© S");
        EXPECT_EQ(m.trackNumber(), 3);
        EXPECT_EQ(m.bpm(), 120);
        // Absent in the copy: removed.
        EXPECT_EQ(m.lyrics(), std::nullopt);
        EXPECT_EQ(m.trackYear(), std::nullopt);
        EXPECT_EQ(m.trackComment(), std::nullopt);
        // One artwork object for all.
        EXPECT_EQ(m.albumArtwork(), source->metadata()->albumArtwork());
        // Outside the seventeen: untouched.
        EXPECT_EQ(m.ISRC(), "ISRC-T");
        EXPECT_EQ(m.key(), "C Major");
        EXPECT_EQ(m.partOfACompilation(), true);
        EXPECT_EQ(m.sourceKind(), "FLAC");
    }
}

TEST(MetadataCommands, ClearCommandsTouchTheirFieldsOnEverySelectedRecord)
{
    auto a = job("a.flac");
    auto b = job("b.flac");
    auto untouched = job("c.flac");
    for (const auto &j : {a, b, untouched}) {
        fillEverything(*j->metadata(), "X");
        j->metadata()->setAlbumArtwork(artwork('x'));
    }
    // The selections differ on purpose: `b` loses its artwork but must keep its lyrics, and
    // `untouched` is in neither list.
    MetadataCommands::clearAlbumArtwork({a, b});
    MetadataCommands::clearLyrics({a});
    EXPECT_EQ(a->metadata()->albumArtwork(), nullptr);
    EXPECT_EQ(b->metadata()->albumArtwork(), nullptr);
    EXPECT_EQ(a->metadata()->lyrics(), std::nullopt);
    EXPECT_EQ(b->metadata()->lyrics(), "Lyrics X");
    EXPECT_EQ(a->metadata()->trackTitle(), "Title X");
    EXPECT_NE(untouched->metadata()->albumArtwork(), nullptr);

    MetadataCommands::clearAllMetadata(*b);
    EXPECT_EQ(b->metadata()->trackTitle(), std::nullopt);
    // Clearing everything reaches further than copy and paste: the ISRC is not among the seventeen
    // fields, yet it goes too.
    EXPECT_EQ(b->metadata()->ISRC(), std::nullopt);
    EXPECT_EQ(b->metadata()->sourceKind(), "FLAC"); // a stream property
}

TEST(MetadataCommands, WorkStopsBeforeTheNextJobOnceCancelled)
{
    Jobs jobs;
    for (int i = 0; i < 10; ++i) {
        jobs.append(job(QString("%1.flac").arg(i)));
        jobs.last()->metadata()->setTrackTitle("T");
    }
    // Atomic because `forEachJob` takes its cancel flag in that form; here the work itself sets
    // it, on a known call, so the stopping point is exact.
    std::atomic<bool> cancelled{false};
    int calls = 0;
    const long long done = MetadataCommands::forEachJob(
        jobs,
        [&](FileEncodeOperation &j) {
            MetadataCommands::clearAllMetadata(j);
            // Set during the fourth call, after that job has been cleared. The job under way
            // counts as done, the fifth is never started, and the result is 4.
            if (++calls == 4)
                cancelled = true;
        },
        cancelled, nullptr);
    EXPECT_EQ(done, 4);
    // Jobs 0 to 3 have lost their title and jobs 4 to 9 still have "T", which shows that the jobs
    // were taken in list order and that none was touched after the stop.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(jobs[i]->metadata()->trackTitle().has_value(), i >= 4) << i;
}
