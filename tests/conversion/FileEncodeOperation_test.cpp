// SPDX-License-Identifier: GPL-3.0-or-later
// The job of one queued file: which formats apply, its counts and progress,
// metadata-only updates and moving the original to the trash.
#include "EncodeTesting.h"
#include "TestSupport.h"

#include "conversion/EncodeOperation.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace EncodeTesting;

namespace {

// Builds one format record for a delegate's list. The plain int is cast straight to CodecId, so
// the caller must pass a valid value and a fitting extension; the tests here pair 2 with "flac"
// and 3 with "oga". FLAC level 0 is the fastest setting, and the tests check which files appear,
// not how small they are.
std::shared_ptr<EncoderSettings> format(int type, const char *extension, bool enabled = true)
{
    auto s = std::make_shared<EncoderSettings>();
    s->setEncoderType(CodecId(type));
    s->setExtension(extension);
    s->setEnabled(enabled);
    s->setFlacCompressionLevel(0);
    return s;
}

// Gives each test its own source folder with an "out" folder inside it. A test first sets its
// defaults and fills delegate.settings, then calls run() or builds the job by hand when the record
// must be edited before the start. The delegate is a member, so it outlives the jobs that hold a
// pointer to it.
class Job : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder("job");
        out = root + "/out";
        QDir().mkpath(out);
        resetEncodeDefaults(out);
    }

    // Synthesises a 440 Hz stereo tone from no input file. sox picks the container from the
    // extension in the name, so "a.flac" gives FLAC and "x.au" gives a Sun file with the same
    // sound.
    QString makeSource(const QString &name, double seconds = 0.2)
    {
        QString path = root + "/" + name;
        TestSupport::runOrFail("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", path, "synth",
                                       QString::number(seconds), "sine", "440"});
        return path;
    }

    // Runs one job to its end and returns it, so that the test can ask for its counts.
    // delegate.settings is read here, which means it must be filled before the call.
    std::shared_ptr<FileEncodeOperation> run(const QString &source, std::vector<float> *progress = nullptr)
    {
        auto job = std::make_shared<FileEncodeOperation>(source, source);
        job->setDelegate(&delegate);
        // The lambda captures the raw pointer: a captured shared_ptr would be held by the job's
        // own connection and keep the job alive. The vector has to outlive the job's signals.
        if (progress)
            QObject::connect(job.get(), &FileEncodeOperation::percentCompleteChanged, job.get(),
                             [job = job.get(), progress] { progress->push_back(job->percentComplete()); });
        job->start(batchOf(delegate.settings));
        // An ASSERT macro returns void and cannot be used in a function that returns the job, so a
        // timeout is recorded and the test goes on.
        EXPECT_TRUE(TestSupport::spinUntil([&] { return job->isFinished(); }));
        return job;
    }

    void set(const char *key, const QVariant &value)
    {
        UserDefaults::standardUserDefaults().setArgumentValue(key, value);
    }

    QString root, out;
    TestDelegate delegate;
};

} // namespace

TEST_F(Job, SameTypeRuleAndDisabledFormats)
{
    set("skipFilesOfSameType", true);
    QString flac = makeSource("a.flac");
    // Three records, one encode: the FLAC record falls to the same-type rule, the last one is
    // disabled, and the middle one remains, which is why the count below is 1.
    delegate.settings = {format(2, "flac"), format(3, "oga"), format(3, "oga", false)};
    auto job = run(flac);
    EXPECT_TRUE(job->success());
    EXPECT_EQ(job->successfulEncodes(), 1); // only the enabled Ogg FLAC
    EXPECT_FALSE(QFile::exists(out + "/a.flac"));
    EXPECT_TRUE(QFile::exists(out + "/a.oga"));

    // Containers are judged by their coding: AAC in m4a is not Apple Lossless.
    QString wav = makeSource("b.wav");
    // Both files end in "m4a" and differ only in the codec inside, so a check by extension would
    // treat them alike.
    QString aac = root + "/aac.m4a";
    QString alac = root + "/alac.m4a";
    TestSupport::runOrFail("ffmpeg", {"-v", "error", "-i", wav, "-c:a", "aac", aac});
    TestSupport::runOrFail("ffmpeg", {"-v", "error", "-i", wav, "-c:a", "alac", alac});
    auto appleLossless = format(1, "m4a");
    appleLossless->setFormatID(EncoderSettings::kFormatAppleLossless);
    // The rule is static and needs no running job, so source and format can be paired freely. The
    // last two checks show both outcomes for the same FLAC format: a FLAC source is skipped, a
    // WAVE source is not.
    EXPECT_FALSE(FileEncodeOperation::sameTypeRuleSkips(aac, *appleLossless));
    EXPECT_TRUE(FileEncodeOperation::sameTypeRuleSkips(alac, *appleLossless));
    EXPECT_TRUE(FileEncodeOperation::sameTypeRuleSkips(flac, *format(2, "flac")));
    EXPECT_FALSE(FileEncodeOperation::sameTypeRuleSkips(wav, *format(2, "flac")));
}

TEST_F(Job, NothingToDoCompletesAsSuccessful)
{
    QString source = makeSource("c.wav");
    delegate.settings = {format(2, "flac", false)};
    auto job = run(source);
    EXPECT_TRUE(job->success());
    // Success alone could also mean a finished encode. The zero sum and the empty folder show that
    // nothing was tried or written.
    EXPECT_EQ(job->successfulEncodes() + job->failedEncodes(), 0);
    EXPECT_TRUE(QDir(out).isEmpty());
}

TEST_F(Job, TwoFormatsShareTheProgress)
{
    // Thirty seconds of sound give each encoder time to report values between its start and its
    // end.
    QString source = makeSource("long.wav", 30);
    delegate.settings = {format(2, "flac"), format(3, "oga")};
    std::vector<float> progress;
    auto job = run(source, &progress);
    EXPECT_EQ(job->successfulEncodes(), 2);
    ASSERT_FALSE(progress.empty());
    // Each of the two formats fills half of the bar, so values must turn up strictly inside both
    // halves. A report of exactly 0, 0.5 or 1 sets neither flag.
    bool firstHalf = false, secondHalf = false;
    for (float p : progress) {
        if (p < 0)
            continue; // an operation preparing reports a frame of -1
        EXPECT_LE(p, 1.0f);
        firstHalf = firstHalf || (p > 0.0f && p < 0.5f);
        secondHalf = secondHalf || (p > 0.5f && p < 1.0f);
    }
    EXPECT_TRUE(firstHalf && secondHalf);
}

TEST_F(Job, MetadataOnlyFitsTheSourceFormat)
{
    QString flac = makeSource("tagme.flac");
    // The record names "mp3" while the source is FLAC: for a metadata-only update the source's own
    // format decides how tags are written.
    auto update = format(0, "mp3");
    update->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    update->setEnabled(false); // a metadata-only record is used enabled or not
    delegate.settings = {update};
    auto job = std::make_shared<FileEncodeOperation>(flac, flac);
    job->setDelegate(&delegate);
    // The job hands out its own record, and edits made to it before start() are what the update
    // writes.
    auto record = job->metadata();
    record->setTrackTitle("Written Back");
    job->start(batchOf(delegate.settings));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return job->isFinished(); }));
    EXPECT_TRUE(job->success());
    auto tags = TestSupport::runOrFail("metaflac", {"--show-tag=TITLE", flac});
    EXPECT_EQ(tags.standardOutput.trimmed(), "TITLE=Written Back");
    // Decodes the whole file, which would fail if rewriting the tags had damaged the audio.
    TestSupport::runOrFail("flac", {"-t", "-s", flac});

    // Every kind whose tags can be written is updated, WavPack included.
    QString wavpack = root + "/x.wv";
    TestSupport::runOrFail("wavpack", {"-q", makeSource("x.wav"), "-o", wavpack});
    auto job2 = std::make_shared<FileEncodeOperation>(wavpack, wavpack);
    job2->setDelegate(&delegate);
    job2->metadata()->setTrackTitle("Packed");
    job2->start(batchOf(delegate.settings));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return job2->isFinished(); }));
    EXPECT_TRUE(job2->success());
    EXPECT_EQ(MetadataReader::metadataFromFile(wavpack)->trackTitle(), "Packed");

    // A kind that cannot hold tags fails and is counted, never a silent success.
    const QString sun = makeSource("x.au");
    // Kept for the comparison at the end: a refused update must leave the file byte for byte as it
    // was.
    const QByteArray before = TestSupport::readFile(sun);
    auto job3 = std::make_shared<FileEncodeOperation>(sun, sun);
    job3->setDelegate(&delegate);
    job3->metadata()->setTrackTitle("Nowhere");
    job3->start(batchOf(delegate.settings));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return job3->isFinished(); }));
    EXPECT_FALSE(job3->success());
    EXPECT_EQ(job3->failedEncodes(), 1);
    EXPECT_EQ(TestSupport::readFile(sun), before);
}

// What the record took from beside the file: a folder cover is embedded when
// folder covers are asked for; a title made from the file name is not written.
TEST_F(Job, RenamingAfterAnUpdateNeverReplacesAnotherFile)
{
    set("useCustomNamingScheme", true);
    set("customNamingScheme", "{trackTitle}");
    set("renameAfterUpdatingMetadata", true);
    QString flac = makeSource("tagme.flac");
    // Occupies the name the scheme yields for the title "Renamed". The job must then move its file
    // to the next free name, "Renamed 2.flac", and leave this text alone.
    TestSupport::writeFile(out + "/Renamed.flac", "another file of the user");
    auto update = format(0, "flac");
    update->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    delegate.settings = {update};
    auto job = std::make_shared<FileEncodeOperation>(flac, flac);
    job->setDelegate(&delegate);
    job->metadata()->setTrackTitle("Renamed");
    job->start(batchOf(delegate.settings));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return job->isFinished(); }));
    EXPECT_TRUE(job->success());
    EXPECT_EQ(TestSupport::readFile(out + "/Renamed.flac"), "another file of the user");
    // The update renames the source itself, so nothing stays behind under the old name.
    EXPECT_FALSE(QFile::exists(flac));
    EXPECT_EQ(
        TestSupport::runOrFail("metaflac", {"--show-tag=TITLE", out + "/Renamed 2.flac"}).standardOutput.trimmed(),
        "TITLE=Renamed");
}

TEST_F(Job, MetadataOnlyEmbedsAFolderCoverButNoFileNameTitle)
{
    set("readAlbumArtworkFromFile", true);
    set("readAlbumArtworkFileName", "cover.*");
    set("fallbackOnFilenameWhenTitleIsMissing", true);
    QString flac = makeSource("untitled.flac");
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The image lies beside the source and fits the pattern "cover.*", which is how the job's
    // record finds it.
    ASSERT_TRUE(image.save(root + "/cover.png", "PNG"));
    auto update = format(0, "mp3");
    update->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    delegate.settings = {update};
    auto job = run(flac);
    EXPECT_TRUE(job->success());
    ASSERT_TRUE(job->metadata()->albumArtwork()) << "the job's record took the folder cover";

    auto pictures = TestSupport::runOrFail("metaflac", {"--list", "--block-type=PICTURE", flac});
    EXPECT_TRUE(pictures.standardOutput.contains("MIME type: image/png")) << pictures.standardOutput.toStdString();
    // metaflac prints nothing for a missing tag. Empty output therefore shows that "untitled", the
    // title the fallback makes from the file name, stayed out of the file.
    auto title = TestSupport::runOrFail("metaflac", {"--show-tag=TITLE", flac});
    EXPECT_EQ(title.standardOutput.trimmed(), "");
}

TEST_F(Job, OriginalsGoToTheTrashOnlyAfterSuccess)
{
    set("deleteOriginal", true);
    // On Linux the generic data location is XDG_DATA_HOME, and the desktop trash keeps the moved
    // files in its "files" folder.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    QString good = makeSource("good.wav");
    delegate.settings = {format(2, "flac")};
    auto job = run(good);
    EXPECT_TRUE(job->success());
    EXPECT_FALSE(QFile::exists(good));
    EXPECT_TRUE(QFile::exists(trash + "/good.wav"));

    QString bad = root + "/bad.flac";
    // Text under a FLAC name makes the encode fail while "deleteOriginal" is still set, so the
    // file may only stay because the job did not succeed.
    TestSupport::writeFile(bad, "not audio");
    auto failed = run(bad);
    EXPECT_FALSE(failed->success());
    EXPECT_TRUE(QFile::exists(bad));
}
