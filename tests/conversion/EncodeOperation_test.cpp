// SPDX-License-Identifier: GPL-3.0-or-later
// Output placement of encode operations: naming, folders, existing files and
// the overwrite question, judged by the files left on disk.
#include "EncodeTesting.h"
#include "TestSupport.h"

#include "codecs/flac/FLACEncodeOperation.h"
#include "conversion/EncoderSettings.h"
#include "metadata/AudioMetadata.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace EncodeTesting;

namespace {

// Gives each test its own source and output folders. The settings and the delegate are shared by
// all operations of one test, so names claimed by one operation are visible to the next, as within
// a batch.
class OutputPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder("placement");
        out = root + "/out";
        QDir().mkpath(out);
        // The defaults are reset before the test body runs, so the values a test sets afterwards
        // are the ones its operations see.
        resetEncodeDefaults(out);
        settings = std::make_shared<EncoderSettings>();
        settings->setEncoderType(CodecId(2));
        settings->setExtension("flac");
        settings->setFlacCompressionLevel(0);
        settings->setEnabled(true);
    }

    // Writes a short mono tone, 400 samples at 8000 Hz, below the root. The parent folders are
    // made first because sox does not create them.
    QString makeWave(const QString &relative)
    {
        QString path = root + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        TestSupport::runOrFail("sox",
                               {"-n", "-r", "8000", "-b", "16", "-c", "1", path, "synth", "0.05", "sine", "440"});
        return path;
    }

    // Builds an operation ready to run. `top` is what the source was added under: passing the
    // source itself as `top` means a single file. The operation holds a plain pointer to the
    // fixture's delegate and shares the settings object, so a later change to the settings applies
    // to operations created afterwards.
    std::shared_ptr<FLACEncodeOperation> operation(const QString &source, const QString &top,
                                                   std::shared_ptr<AudioMetadata> record = nullptr)
    {
        auto op = std::make_shared<FLACEncodeOperation>(source, top);
        op->setSettings(settings);
        op->setDelegate(&delegate);
        op->setMetadata(record ? record : std::make_shared<AudioMetadata>());
        return op;
    }

    // Every file below the output folder, relative to it, sorted.
    QStringList outputFiles(const QString &folder = {})
    {
        // Without an argument the fixture's output folder is listed. Each path then loses the base
        // and the slash after it.
        QString base = folder.isEmpty() ? out : folder;
        QStringList files;
        QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next().mid(base.size() + 1));
        // The directory iterator promises no order, so the list is sorted before it is compared
        // with a literal.
        files.sort();
        return files;
    }

    void set(const char *key, const QVariant &value)
    {
        UserDefaults::standardUserDefaults().setArgumentValue(key, value);
    }

    QString root;
    QString out;
    std::shared_ptr<EncoderSettings> settings;
    TestDelegate delegate;
};

} // namespace

TEST_F(OutputPlacement, PreservedStructureAndSingleFiles)
{
    set("preserveInputFileDirectoryStructure", true);
    // The last folder of `top` is kept and its parents are dropped: A/B/Music with Rock/a.wav
    // below it becomes Music/Rock/a.flac.
    QString top = root + "/A/B/Music";
    QString nested = makeWave("A/B/Music/Rock/a.wav");
    auto op = operation(nested, top);
    ASSERT_TRUE(runToEnd(*op));
    EXPECT_EQ(op->outFilePath(), out + "/Music/Rock/a.flac");

    QString alone = makeWave("single/b.wav");
    // With the source as its own top there is no structure to preserve, so the file lands directly
    // in the output folder.
    auto single = operation(alone, alone);
    ASSERT_TRUE(runToEnd(*single));
    EXPECT_EQ(single->outFilePath(), out + "/b.flac");
    EXPECT_EQ(outputFiles(), (QStringList{"Music/Rock/a.flac", "b.flac"}));
}

TEST_F(OutputPlacement, CustomSchemeMakesFoldersFromTheFormatButNotFromTags)
{
    set("useCustomNamingScheme", true);
    auto record = std::make_shared<AudioMetadata>();
    // The slash in the artist and the ".." in the album must not act as path syntax. Used raw,
    // they would give AC/DC/../Song.flac, which cleans to AC/Song.flac, one level short of the
    // three the scheme asks for.
    record->setTrackArtist("AC/DC");
    record->setAlbumTitle("..");
    record->setTrackTitle("Song");
    const struct {
        const char *scheme;
        // A null expectation means that only the depth is checked and not how the tags were
        // rewritten.
        const char *expected;
    } cases[] = {
        {"", "c.flac"}, // empty scheme: the source's name
        {"{trackArtist}/{albumTitle}/{trackTitle}", nullptr},
        {"{trackTitle}", "Song.flac"},
    };
    QString source = makeWave("c.wav");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scheme);
        set("customNamingScheme", c.scheme);
        auto op = operation(source, source, record);
        ASSERT_TRUE(runToEnd(*op));
        ASSERT_TRUE(op->success());
        // Cleaning resolves any ".." first, so the prefix check below would notice a path that
        // climbs out of the output folder.
        const QString path = QDir::cleanPath(op->outFilePath());
        EXPECT_TRUE(path.startsWith(out + "/")) << path.toStdString();
        if (c.expected)
            EXPECT_EQ(path, out + "/" + c.expected);
        else
            EXPECT_EQ(path.count('/') - out.count('/'), 3) << path.toStdString(); // two folders and the file
        QFile::remove(op->outFilePath());
    }
}

TEST_F(OutputPlacement, OverlongNamesFromTagsAreShortenedToFit)
{
    set("useCustomNamingScheme", true);
    set("customNamingScheme", "{albumTitle}/{trackTitle}");
    auto record = std::make_shared<AudioMetadata>();
    record->setAlbumTitle(QString(300, QChar(0x3042)));                         // 900 bytes of hiragana
    record->setTrackTitle(QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(200)); // 800 bytes of emoji
    QString source = makeWave("long.wav");
    // The second run meets the first one's file, so its name needs a number as well and must still
    // fit the limit.
    for (int i = 0; i < 2; ++i) {
        auto op = operation(source, source, record);
        ASSERT_TRUE(runToEnd(*op));
        ASSERT_TRUE(op->success());
        const QStringList parts = op->outFilePath().mid(out.size() + 1).split('/');
        ASSERT_EQ(parts.size(), 2);
        for (const QString &part : parts) {
            // The limit is counted in UTF-8 bytes, as Linux file systems commonly do, and applies
            // to the folder and to the file name including its extension.
            EXPECT_LE(part.toUtf8().size(), 255);
            // A UTF-8 sequence cut in the middle decodes to the replacement character, so its
            // absence shows that shortening stopped between characters.
            EXPECT_FALSE(part.contains(QChar::ReplacementCharacter));
        }
    }
    EXPECT_EQ(outputFiles().size(), 2); // the second under the next free name
}

TEST_F(OutputPlacement, ExistingFilesGetNumberedNames)
{
    QString source = makeWave("d.wav");
    for (int i = 0; i < 3; ++i) {
        auto op = operation(source, source);
        ASSERT_TRUE(runToEnd(*op));
    }
    // The first run takes the plain name and numbering starts at 2. The space sorts before the
    // dot, which puts "d.flac" last.
    EXPECT_EQ(outputFiles(), (QStringList{"d 2.flac", "d 3.flac", "d.flac"}));
    EXPECT_EQ(delegate.questions, 0);
}

TEST_F(OutputPlacement, AnOutputThatWouldBeItsSourceIsSkippedUnlessReplacingSourcesIsAsked)
{
    set("outputSameAsSource", true);
    QString folder = root + "/same";
    QString wav = makeWave("same/e.wav");
    QString source = folder + "/e.flac";
    TestSupport::runOrFail("flac", {"-s", "-o", source, wav});
    QByteArray original = TestSupport::readFile(source);

    // Neither replaced nor copied beside it (a copy would be the next run's source).
    set("deleteOriginal", true);
    auto op = operation(source, source);
    ASSERT_TRUE(runToEnd(*op));
    // A skip counts as success, so a caller has to look at skipped() to tell it from a finished
    // encode.
    EXPECT_TRUE(op->success());
    EXPECT_TRUE(op->skipped());
    EXPECT_EQ(TestSupport::readFile(source), original);
    // Hidden files are listed too, so a temporary file left beside the source would fail the
    // comparison.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"e.flac", "e.wav"}));

    set("replaceSource", true);
    // The source was encoded at the flac tool's default level. Another level gives different
    // bytes, which the comparison below needs to show that the file was replaced.
    settings->setFlacCompressionLevel(8);
    auto replacing = operation(source, source);
    ASSERT_TRUE(runToEnd(*replacing));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"e.flac", "e.wav"}));
    EXPECT_NE(TestSupport::readFile(source), original);
    // The tool decodes the whole stream, so a truncated replacement fails here.
    TestSupport::runOrFail("flac", {"-t", "-s", source});
    // The source went to the trash.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_EQ(TestSupport::readFile(trash + "/e.flac"), original);
}

TEST_F(OutputPlacement, OverwriteQuestionAndItsAnswers)
{
    set("overwriteOutputFiles", true);
    set("promptBeforeOverwriting", true);
    QString source = makeWave("f.wav");
    TestSupport::writeFile(out + "/f.flac", "old contents");

    // Parked until answered; skipping leaves the old file.
    auto skipped = operation(source, source);
    // runToEnd returns false because the operation stops with its question open instead of
    // finishing.
    EXPECT_FALSE(runToEnd(*skipped));
    EXPECT_TRUE(skipped->waitingUserInput());
    EXPECT_EQ(delegate.questions, 0); // the job forwards the question, not the operation
    // This is the answer "skip": both results are set before the operation is completed, and it
    // never runs again.
    skipped->setSuccess(true);
    skipped->setSkipped(true);
    skipped->completeOperation();
    EXPECT_EQ(TestSupport::readFile(out + "/f.flac"), "old contents");

    // Answered "overwrite": the old file is replaced.
    auto overwriting = operation(source, source);
    EXPECT_FALSE(runToEnd(*overwriting));
    ASSERT_TRUE(overwriting->waitingUserInput());
    // As the controller answers: the name is this batch's now.
    overwriting->setWaitingUserInput(false);
    // Clearing the wait alone does not permit replacement; this flag does. The claim then marks
    // the name as made in this batch, which the next operation depends on. After that the same
    // operation is run a second time.
    overwriting->setReplacesExistingOutput(true);
    delegate.claims.claim(overwriting->outFilePath());
    ASSERT_TRUE(runToEnd(*overwriting));
    EXPECT_NE(TestSupport::readFile(out + "/f.flac"), "old contents");
    EXPECT_EQ(outputFiles(), (QStringList{"f.flac"}));

    // A file made earlier in this batch is not asked about and not replaced.
    auto again = operation(source, source);
    // The name is claimed now, so although prompting is still on, this run does not wait and takes
    // the next free name.
    ASSERT_TRUE(runToEnd(*again));
    EXPECT_EQ(outputFiles(), (QStringList{"f 2.flac", "f.flac"}));

    // Without prompting an existing file not made in this batch is replaced.
    delegate.claims.clear();
    set("promptBeforeOverwriting", false);
    TestSupport::writeFile(out + "/f.flac", "old again");
    // Removing the numbered file lets the final listing show whether the run replaced f.flac or
    // added a file beside it.
    QFile::remove(out + "/f 2.flac");
    auto silent = operation(source, source);
    ASSERT_TRUE(runToEnd(*silent));
    EXPECT_NE(TestSupport::readFile(out + "/f.flac"), "old again");
    EXPECT_EQ(outputFiles(), (QStringList{"f.flac"}));
}

TEST_F(OutputPlacement, ArtworkSideFileTakesItsExtensionFromTheType)
{
    set("saveAlbumArtworkToFile", true);
    set("albumArtworkFileName", "cover");
    const struct {
        // The bytes are only signatures, not whole pictures. PNG data gives ".png", the WebP data
        // gives ".jpg", and in both cases the bytes are written unchanged.
        QByteArray bytes;
        const char *file;
    } cases[] = {
        {QByteArray("\x89PNG\r\n\x1a\n", 8), "cover.png"},
        {QByteArray("RIFF....WEBPVP8 ", 16), "cover.jpg"},
    };
    QString source = makeWave("h.wav");
    for (const auto &c : cases) {
        auto record = std::make_shared<AudioMetadata>();
        auto art = std::make_shared<AlbumArtwork>();
        art->setData(c.bytes);
        record->setAlbumArtwork(art);
        auto op = operation(source, source, record);
        ASSERT_TRUE(runToEnd(*op));
        EXPECT_EQ(TestSupport::readFile(out + "/" + c.file), c.bytes);
        // Both outputs are removed so that the next case starts with no artwork or audio file in
        // its way.
        QFile::remove(out + "/" + c.file);
        QFile::remove(op->outFilePath());
    }
}
