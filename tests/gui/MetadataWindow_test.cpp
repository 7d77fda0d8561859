// SPDX-License-Identifier: GPL-3.0-or-later
// Tag editing as a user does it: queued FLAC, MP3 and M4A files (made by
// flac, lame and ffmpeg), fields typed in the metadata window, a cover
// dropped on its artwork area, the queue's metadata commands, then "Update
// Metadata" — judged on the files by mutagen (tests/tools/dump_tags.py).
#include "GuiTesting.h"
#include "TestSupport.h"

#include "application/ApplicationController.h"
#include "application/MetadataCommands.h"
#include "conversion/FileEncodeOperation.h"
#include "gui/Appearance.h"
#include "gui/MainWindow.h"
#include "gui/MetadataCommandSheets.h"
#include "gui/MetadataWindowcontroller.h"
#include "gui/PreferencesWindowController.h"
#include "gui/QueueView.h"
#include "gui/ZNAlbumArtworkDropView.h"
#include "gui/ZNTextField.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using GuiTesting::WindowTest;

// What mutagen reads of a file.
struct FileTags {
    // A tag the file lacks reads as an empty string, so comparing with "" checks that it is gone.
    QString title, album, artist, lyrics;
    QStringList pictureTypes; // MIME types (MPEG-4: "cover")
};

// Tests look at an edit in three places: the fields show it, record() holds it in memory as soon
// as it is typed, and readBack() finds it in the file once updateMetadata() has written it. Rows
// are numbers in the queue, in the order in which the files were added.
class MetadataWindow : public WindowTest {
protected:
    void setDefaults() override
    {
        // The base defaults come first, so that the two settings below win. Files kept in the
        // queue can be edited and updated again under the same row numbers, and files that are not
        // renamed are found again by readBack().
        WindowTest::setDefaults();
        set("keepFilesInQueueAfterWritingMetadata", true);
        set("renameAfterUpdatingMetadata", false);
    }

    // a.flac, b.mp3 and c.m4a, each with its own title and artist.
    void makeThreeFiles()
    {
        // All three files come from the same half-second tone, so they differ only in format and
        // tags.
        const QString wave = makeSource("tone.wav", 0.5, 44100);
        TestSupport::runOrFail("flac", {"-s", "-f", "--tag=TITLE=Flac Song", "--tag=ARTIST=Flac Artist",
                                        "--tag=ALBUM=Flac Album", "-o", in + "/a.flac", wave});
        // With --add-id3v2 lame writes a version 2 tag even if the values would fit into version
        // 1. readBack() looks for version 2 frames such as TIT2.
        TestSupport::runOrFail("lame", {"--quiet", "--tt", "Mp3 Song", "--ta", "Mp3 Artist", "--tl", "Mp3 Album",
                                        "--add-id3v2", wave, in + "/b.mp3"});
        TestSupport::runOrFail("ffmpeg", {"-v", "error", "-y", "-i", wave, "-c:a", "aac", "-b:a", "96k", "-metadata",
                                          "title=M4a Song", "-metadata", "artist=M4a Artist", "-metadata",
                                          "album=M4a Album", in + "/c.m4a"});
        // The whole folder is queued below, so a wave left in it would become a fourth job and
        // shift the rows.
        QFile::remove(wave);
        openWindow();
        queue({in});
        ASSERT_EQ(window->controller().operations().size(), 3);
        // The tests rely on this order: row 0 is a.flac, row 1 is b.mp3 and row 2 is c.m4a.
        ASSERT_EQ(window->controller().operations()[0]->inFilePath(), in + "/a.flac");
    }

    // Writes to the root folder and not to the source folder, so a picture is never queued with
    // the audio files. The file stays there, and later steps of a test can use it again.
    QString makePNG(const QString &name, QColor colour, int side = 64)
    {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = root + "/" + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    MetadataWindowcontroller *metadata() { return window->metadataWindow(); }

    // Selects the rows and waits until the metadata window shows them.
    void select(const QList<int> &rows)
    {
        QueueView *view = window->queueView();
        // Each row below is added to the selection, so rows from an earlier call must be dropped
        // first. Rows need not be adjacent, and an empty list leaves nothing selected.
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ASSERT_TRUE(TestSupport::spinUntil([&] { return metadata()->selectedJobs().size() == rows.size(); }));
    }

    // Asks the job anew on each call, so a test sees the current record even after a command has
    // replaced it. The row must exist, as the index is not checked.
    std::shared_ptr<AudioMetadata> record(int row) { return window->controller().operations()[row]->metadata(); }

    static void type(ZNTextField *field, const QString &text)
    {
        field->setFocus();
        // With the old text selected, the first key replaces it. The keys arrive one at a time, so
        // a field that filters its input does so as it would for a user.
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // True only if the batch ended within two minutes and no file failed. The update covers the
    // jobs in the queue, not just the selected rows.
    bool updateMetadata()
    {
        bool done = false;
        auto connection =
            QObject::connect(&window->controller(), &ApplicationController::batchDidFinish, [&] { done = true; });
        metadata()->updateMetadataButton()->click();
        const bool finished = TestSupport::spinUntil([&] { return done; }, 120000);
        // The connected lambda writes to a local variable of this call, so it must be gone before
        // the return.
        QObject::disconnect(connection);
        return finished && window->controller().failedEncodes() == 0;
    }

    static QString first(const QJsonObject &tags, const QString &key)
    {
        // Takes the first value however deeply it is nested: ["X", "Y"] and [["X"]] both give "X".
        // A missing key gives an empty array, whose first element is undefined and turns into an
        // empty string.
        QJsonValue value = tags.value(key).toArray().first();
        while (value.isArray())
            value = value.toArray().first();
        return value.toString();
    }

    FileTags readBack(const QString &name)
    {
        const QString path = in + "/" + name;
        const TestSupport::ProcessResult result = TestSupport::runOrFail(
            "/usr/bin/python3", {QString(ZELVANTO_SOURCE_DIR) + "/tests/tools/dump_tags.py", path});
        // Output that is not JSON would give an empty object, and with it empty strings and no
        // pictures.
        const QJsonObject dump = QJsonDocument::fromJson(result.standardOutput).object();
        const QJsonObject tags = dump.value("tags").toObject();
        FileTags read;
        for (const QJsonValue &picture : dump.value("pictures").toArray())
            read.pictureTypes.append(picture.toObject().value("mime").toString());
        // Each format has its own keys for the same values: Vorbis comment names in FLAC, frame
        // identifiers in MP3, atom names in MPEG-4.
        if (name.endsWith(".flac")) {
            read.title = first(tags, "TITLE");
            read.album = first(tags, "ALBUM");
            read.artist = first(tags, "ARTIST");
            read.lyrics = first(tags, "LYRICS");
        } else if (name.endsWith(".mp3")) {
            read.title = first(tags, "TIT2");
            read.album = first(tags, "TALB");
            read.artist = first(tags, "TPE1");
            // A lyrics key goes on after its first four letters with details such as the language,
            // so it is found by its beginning and not by an exact name.
            for (auto it = tags.begin(); it != tags.end(); ++it)
                if (it.key().startsWith("USLT"))
                    read.lyrics = first(tags, it.key());
        } else {
            read.title = first(tags, "©nam");
            read.album = first(tags, "©alb");
            read.artist = first(tags, "©ART");
            read.lyrics = first(tags, "©lyr");
            // The pictures of an MPEG-4 file are taken from its tags. The value is a list inside a
            // list, and the inner one has an entry for each picture, so two covers would give
            // "cover" twice.
            const QJsonArray covers = tags.value("covr").toArray();
            if (!covers.isEmpty())
                for (qsizetype i = 0; i < covers.first().toArray().size(); ++i)
                    read.pictureTypes.append("cover");
        }
        return read;
    }
};

} // namespace

TEST_F(MetadataWindow, EditsAndADroppedCoverReachEveryFileThroughUpdateMetadata)
{
    makeThreeFiles();
    window->showMetadataWindow();
    select({0, 1, 2});
    // Both fields are used again after the selection changes: the window refills the same widgets
    // for each selection.
    ZNTextField *title = metadata()->field("trackTitle");
    ZNTextField *album = metadata()->field("albumTitle");
    // The three titles differ: none is shown.
    EXPECT_EQ(title->text(), "");
    EXPECT_EQ(title->placeholderText(), "Multiple Values");
    // None of the three files has a picture yet, so the area invites a drop and counts the
    // selected files.
    EXPECT_EQ(metadata()->albumArtworkDropText()->text(), "Drop Artwork For 3 Files");

    type(album, "Shared Album");
    // A dropped picture file goes to all three.
    const QString cover = makePNG("cover.png", Qt::darkCyan);
    EXPECT_TRUE(GuiTesting::dropFiles(metadata()->albumArtworkDropView(), {cover}));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(record(row)->albumTitle(), "Shared Album");
        // Stops the test here, since the details checked further down need a picture in every
        // record.
        ASSERT_NE(record(row)->albumArtwork(), nullptr);
        // Compares the objects and not their pixels: one drop gives all selected records the same
        // artwork.
        EXPECT_EQ(record(row)->albumArtwork(), record(0)->albumArtwork());
    }
    EXPECT_FALSE(metadata()->albumArtworkDropText()->isVisible());
    EXPECT_EQ(metadata()->albumArtworkDataTypeTextField()->text(), "image/png");
    EXPECT_EQ(metadata()->albumArtworkDimensionsTextField()->text(), "64 x 64");
    // The size equals that of the file on disk, so the PNG is kept as it was dropped and not
    // encoded again.
    EXPECT_EQ(metadata()->albumArtworkDataSizeTextField()->text(), QString::number(QFileInfo(cover).size()));

    // The title of one file.
    select({1});
    EXPECT_EQ(title->text(), "Mp3 Song");
    // The album typed for all three comes back from the record of this one file.
    EXPECT_EQ(album->text(), "Shared Album");
    type(title, "New Title");

    // Only row 1 is selected now, yet the album and the cover must reach all three files: what is
    // written does not depend on the selection.
    ASSERT_TRUE(updateMetadata());
    const FileTags a = readBack("a.flac"), b = readBack("b.mp3"), c = readBack("c.m4a");
    EXPECT_EQ(a.album, "Shared Album");
    EXPECT_EQ(b.album, "Shared Album");
    EXPECT_EQ(c.album, "Shared Album");
    EXPECT_EQ(b.title, "New Title");
    // Fields left at "Multiple Values" keep each file's own value.
    EXPECT_EQ(a.title, "Flac Song");
    EXPECT_EQ(c.title, "M4a Song");
    EXPECT_EQ(a.artist, "Flac Artist");
    EXPECT_EQ(b.artist, "Mp3 Artist");
    EXPECT_EQ(c.artist, "M4a Artist");
    EXPECT_EQ(a.pictureTypes, QStringList{"image/png"});
    EXPECT_EQ(b.pictureTypes, QStringList{"image/png"});
    // The MPEG-4 list counts covers without giving their type, hence the fixed word in place of a
    // MIME type.
    EXPECT_EQ(c.pictureTypes, QStringList{"cover"});
}

TEST_F(MetadataWindow, CopiedTagsPastedOnTwoFilesReachThem)
{
    makeThreeFiles();
    window->showMetadataWindow();
    // The MP3 gets lyrics first; the FLAC has none.
    select({1});
    // The editor lies on a tab of its own, which must be in front before the editor can take the
    // focus.
    metadata()->switchToMetadataWindowTab(MetadataWindowcontroller::LyricsTab);
    metadata()->lyricsTextView()->setFocus();
    QTest::keyClicks(metadata()->lyricsTextView(), "la la la");
    // The record follows the typing directly; no button has to confirm it.
    EXPECT_EQ(record(1)->lyrics(), "la la la");
    // Puts the lyrics into the file itself. Without this step, their absence at the end would not
    // show that pasting removes them from the disk.
    ASSERT_TRUE(updateMetadata());
    EXPECT_EQ(readBack("b.mp3").lyrics, "la la la");

    select({0});
    // Copying takes the selected row, here the FLAC; the selection then moves to the two files
    // that receive the tags.
    window->copyAllMetadata();
    select({1, 2});
    window->pasteAllMetadata();
    EXPECT_EQ(metadata()->field("trackTitle")->text(), "Flac Song");
    // Both records now have the same title, so the field shows it and has no need for "Multiple
    // Values".
    EXPECT_EQ(metadata()->field("trackTitle")->placeholderText(), "");
    // Pasting everything also removes what the copied file lacks: the FLAC has no lyrics, so the
    // MP3 loses its own.
    EXPECT_EQ(record(1)->lyrics(), std::nullopt);

    ASSERT_TRUE(updateMetadata());
    for (const char *name : {"b.mp3", "c.m4a"}) {
        const FileTags tags = readBack(name);
        EXPECT_EQ(tags.title, "Flac Song") << name;
        EXPECT_EQ(tags.artist, "Flac Artist") << name;
        EXPECT_EQ(tags.album, "Flac Album") << name;
        EXPECT_EQ(tags.lyrics, "") << name;
    }
}

TEST_F(MetadataWindow, RevertReadsTheFileAgainAndNoLeavesTheEdits)
{
    makeThreeFiles();
    window->showMetadataWindow();
    // Leaves out row 1, whose artist must come through the whole test unchanged.
    select({0, 2});
    type(metadata()->field("trackArtist"), "Somebody Else");
    EXPECT_EQ(record(0)->trackArtist(), "Somebody Else");

    window->revertMetadata();
    // revertMetadata() returns while its question is still open, which is what lets the test read
    // and answer it.
    QMessageBox *box = GuiTesting::waitForDialog("revertMetadataDialog");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Revert Metadata");
    EXPECT_EQ(box->informativeText(),
              "Are you sure you want to revert the metadata on 2 selected files?  This will re-read the metadata from "
              "the original source file and undo any changes you've made.");
    EXPECT_EQ(GuiTesting::buttonTexts(box), (QStringList{"Yes", "No"}));
    GuiTesting::clickButton(box, "No");
    EXPECT_EQ(record(2)->trackArtist(), "Somebody Else");

    window->revertMetadata();
    box = GuiTesting::waitForDialog("revertMetadataDialog");
    ASSERT_TRUE(box);
    GuiTesting::clickButton(box, "Yes");
    // Two files are few enough to be read during the click, so the records are checked without
    // waiting. The test with thirty-one files has to wait for a signal.
    EXPECT_EQ(record(0)->trackArtist(), "Flac Artist");
    EXPECT_EQ(record(2)->trackArtist(), "M4a Artist");
    EXPECT_EQ(record(1)->trackArtist(), "Mp3 Artist");
    // The typed artist was the same for both files; after reverting, the two names differ again.
    EXPECT_EQ(metadata()->field("trackArtist")->placeholderText(), "Multiple Values");
    select({2});
    EXPECT_EQ(metadata()->field("trackArtist")->text(), "M4a Artist");
}

TEST_F(MetadataWindow, ClearedArtworkLeavesTheFilesAfterTheUpdate)
{
    makeThreeFiles();
    window->showMetadataWindow();
    select({0, 1, 2});
    GuiTesting::dropFiles(metadata()->albumArtworkDropView(), {makePNG("cover.png", Qt::red)});
    // The pictures must be in the files first, or the second update would have nothing to remove.
    ASSERT_TRUE(updateMetadata());
    EXPECT_EQ(readBack("a.flac").pictureTypes.size(), 1);
    EXPECT_EQ(readBack("c.m4a").pictureTypes.size(), 1);

    // The MP3 stays out of the selection and so keeps its picture, which shows that clearing
    // touches only the selected files.
    select({0, 2});
    window->clearAlbumArtwork();
    EXPECT_EQ(metadata()->albumArtworkDropText()->text(), "Drop Artwork For 2 Files");
    ASSERT_TRUE(updateMetadata());
    EXPECT_EQ(readBack("a.flac").pictureTypes, QStringList());
    EXPECT_EQ(readBack("b.mp3").pictureTypes, QStringList{"image/png"});
    EXPECT_EQ(readBack("c.m4a").pictureTypes, QStringList());
    // The rest of the tags stay.
    EXPECT_EQ(readBack("a.flac").title, "Flac Song");
}

namespace {

// The parameter is the number of queued files.
class ClearingMetadata : public MetadataWindow, public ::testing::WithParamInterface<int> {};

} // namespace

TEST_P(ClearingMetadata, AsksAndShowsProgressFromThirtyOneFiles)
{
    const int rows = GetParam();
    const QString first = makeSource("t00.wav");
    // Copies of one wave, numbered with two digits: 31 files are t00.wav to t30.wav.
    for (int i = 1; i < rows; ++i)
        QFile::copy(first, in + QString("/t%1.wav").arg(i, 2, 10, QChar('0')));
    openWindow();
    queue({in});
    ASSERT_EQ(window->controller().operations().size(), rows);
    window->queueView()->selectAll();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return metadata()->selectedJobs().size() == rows; }));
    // Typing reaches every selected record, so each one has a title that clearing must take away.
    type(metadata()->field("trackTitle"), "Something");
    // Both spies are set up before the command, because the work starts with the click on "Yes".
    QSignalSpy shown(&window->metadataSheets(), &MetadataCommandSheets::progressShown);
    QSignalSpy changed(&window->metadataSheets(), &MetadataCommandSheets::recordsChanged);

    window->clearAllMetadata();
    QMessageBox *box = GuiTesting::waitForDialog("clearMetadataDialog");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Clear Metadata");
    EXPECT_EQ(box->informativeText(),
              QString("Are you sure you want to clear all the metadata from %1 selected files?").arg(rows));
    EXPECT_EQ(GuiTesting::buttonTexts(box), (QStringList{"Yes", "No"}));
    GuiTesting::clickButton(box, "Yes");
    // One signal stands for the whole command and not for each file.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return changed.count() == 1; }));
    // The sheet appears once from the threshold on and not at all below it.
    EXPECT_EQ(shown.count(), rows >= MetadataCommands::kProgressThreshold ? 1 : 0);
    for (const auto &job : window->controller().operations())
        EXPECT_EQ(job->metadata()->trackTitle(), std::nullopt);
    EXPECT_EQ(metadata()->field("trackTitle")->text(), "");
    // A value missing from all the records is no disagreement between them, so the field is empty
    // without a placeholder.
    EXPECT_EQ(metadata()->field("trackTitle")->placeholderText(), "");
    // The sheet may close a little after the records have changed. A timeout here is reported by
    // the check that follows.
    TestSupport::spinUntil([&] { return GuiTesting::visibleDialogs("metadataProgressSheet").isEmpty(); }, 5000);
    EXPECT_TRUE(GuiTesting::visibleDialogs("metadataProgressSheet").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(MetadataWindow, ClearingMetadata, ::testing::Values(30, 31));

TEST_F(MetadataWindow, RevertingThirtyOneFilesReadsThemBehindTheProgressSheet)
{
    // Exactly the threshold, the smallest number of files that brings up the sheet.
    const int rows = MetadataCommands::kProgressThreshold;
    const QString first = makeSource("t00.wav");
    for (int i = 1; i < rows; ++i)
        QFile::copy(first, in + QString("/t%1.wav").arg(i, 2, 10, QChar('0')));
    openWindow();
    queue({in});
    window->queueView()->selectAll();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return metadata()->selectedJobs().size() == rows; }));
    type(metadata()->field("trackTitle"), "Something");
    QSignalSpy shown(&window->metadataSheets(), &MetadataCommandSheets::progressShown);
    QSignalSpy changed(&window->metadataSheets(), &MetadataCommandSheets::recordsChanged);
    window->revertMetadata();
    QMessageBox *box = GuiTesting::waitForDialog("revertMetadataDialog");
    ASSERT_TRUE(box);
    GuiTesting::clickButton(box, "Yes");
    // Checked directly after the click: the sheet must be up before the reading is done, and the
    // checks below need it while the reading still goes on.
    EXPECT_EQ(shown.count(), 1);
    ASSERT_NE(window->metadataSheets().progressSheet(), nullptr);
    EXPECT_EQ(window->metadataSheets().progressSheet()->windowTitle(), "Reading Metadata");
    // The window cannot be edited while the records are being replaced.
    EXPECT_FALSE(metadata()->isEnabled());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return changed.count() == 1; }));
    EXPECT_TRUE(metadata()->isEnabled());
    // Untagged files: the title comes from the file name again.
    for (int row = 0; row < rows; ++row)
        EXPECT_EQ(record(row)->trackTitle(), QString("t%1").arg(row, 2, 10, QChar('0')));
    // Each title comes from a different file name, so the common "Something" has given way to
    // differing values.
    EXPECT_EQ(metadata()->field("trackTitle")->placeholderText(), "Multiple Values");
}

TEST_F(MetadataWindow, ArtworkAreaFollowsTheSelection)
{
    for (const char *name : {"a.wav", "b.wav", "c.wav"})
        makeSource(name);
    openWindow();
    queue({in});
    auto picture = [](const QString &path) { return AlbumArtwork::albumArtworkFromFile(path); };
    const QString red = makePNG("red.png", Qt::red), blue = makePNG("blue.png", Qt::blue);
    const auto redArtwork = picture(red);
    // Set on the records directly and before the window shows them. Row 0 has the red picture, row
    // 1 an equal one held in a separate object, and row 2 none.
    record(0)->setAlbumArtwork(redArtwork);
    record(1)->setAlbumArtwork(picture(red)); // another object, the same bytes
    record(2)->setAlbumArtwork(nullptr);

    // The picture shows only if all selected rows have the same one. Rows 0 and 1 agree because
    // their bytes do, though the objects differ; any selection with row 2 in it gets the drop
    // text, whatever the order of the rows.
    const struct {
        QList<int> rows;
        const char *dropText; // nullptr: the picture shows
    } cases[] = {
        {{}, "Nothing Selected"},
        {{2}, "Drop Artwork For 1 File"},
        {{0}, nullptr},
        {{0, 1}, nullptr},
        {{1, 2}, "Drop Artwork For 2 Files"},
        {{2, 0}, "Drop Artwork For 2 Files"},
        {{0, 1, 2}, "Drop Artwork For 3 Files"},
    };
    window->showMetadataWindow();
    for (const auto &c : cases) {
        select(c.rows);
        const std::string name = QString::number(c.rows.size()).toStdString();
        MetadataWindowcontroller *w = metadata();
        if (c.dropText) {
            EXPECT_TRUE(w->albumArtworkDropText()->isVisible()) << name;
            EXPECT_EQ(w->albumArtworkDropText()->text(), c.dropText) << name;
            // The image view must be emptied too, or the picture of the previous selection would
            // remain behind the text.
            EXPECT_TRUE(w->albumArtworkImageView()->pixmap().isNull()) << name;
            EXPECT_FALSE(w->albumArtworkDataTypeTextField()->isVisible()) << name;
        } else {
            EXPECT_FALSE(w->albumArtworkDropText()->isVisible()) << name;
            EXPECT_FALSE(w->albumArtworkImageView()->pixmap().isNull()) << name;
            EXPECT_EQ(w->albumArtworkDataTypeTextField()->text(), "image/png") << name;
            // One size fits both picture cases, because rows 0 and 1 hold the same bytes.
            EXPECT_EQ(w->albumArtworkDataSizeTextField()->text(), QString::number(redArtwork->dataSize())) << name;
        }
    }

    // Different pictures.
    record(1)->setAlbumArtwork(picture(blue));
    select({0, 1});
    EXPECT_EQ(metadata()->albumArtworkDropText()->text(), "Drop Artwork For 2 Files");

    // Delete in the artwork area removes the picture of the selection.
    select({0});
    metadata()->albumArtworkDropView()->setFocus();
    QTest::keyClick(metadata()->albumArtworkDropView(), Qt::Key_Delete);
    EXPECT_EQ(record(0)->albumArtwork(), nullptr);
    EXPECT_EQ(metadata()->albumArtworkDropText()->text(), "Drop Artwork For 1 File");
}

TEST_F(MetadataWindow, DropsOfFilesLinksAndImageData)
{
    for (const char *name : {"a.wav", "b.wav"})
        makeSource(name);
    openWindow();
    queue({in});
    window->showMetadataWindow();
    ZNAlbumArtworkDropView *area = metadata()->albumArtworkDropView();
    QSignalSpy refused(metadata(), &MetadataWindowcontroller::artworkRefused);

    // Nothing selected: a drop changes nothing.
    select({});
    // The file made here stays in the root folder, and the link dropped further down points to it.
    GuiTesting::dropFiles(area, {makePNG("cover.png", Qt::green)});
    EXPECT_EQ(record(0)->albumArtwork(), nullptr);

    select({0, 1});
    // A file that is no picture: refused, records unchanged.
    TestSupport::writeFile(root + "/notes.png", "not a picture at all");
    // The drop itself is accepted, since the area takes a file before it knows whether it holds a
    // picture. The refusal comes afterwards as a signal.
    EXPECT_TRUE(GuiTesting::dropFiles(area, {root + "/notes.png"}));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(record(0)->albumArtwork(), nullptr);

    // A link to a picture, as text.
    {
        QMimeData data;
        data.setText(QUrl::fromLocalFile(root + "/cover.png").toString());
        // Hands the data straight to the area, as only the text of the link matters here.
        area->takeDrop(&data);
        ASSERT_NE(record(1)->albumArtwork(), nullptr);
        EXPECT_EQ(record(1)->albumArtwork()->mimeType(), "image/png");
    }
    // A link the system does not load pictures from.
    {
        QMimeData data;
        data.setText("https://example.org/cover.png");
        // The picture from the link above is still in place, so a refused drop must keep it and
        // not merely leave an empty record empty.
        const auto before = record(0)->albumArtwork();
        area->takeDrop(&data);
        // The spy counts over the whole test: the first refusal was notes.png, this is the second.
        EXPECT_EQ(refused.count(), 2);
        EXPECT_EQ(record(0)->albumArtwork(), before);
    }
    // Image data as TIFF: stored as JPEG.
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QByteArray tiff;
        QBuffer buffer(&tiff);
        // QImage can save only into a device that is open for writing; the bytes end up in tiff.
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "TIFF"));
        QMimeData data;
        data.setData("image/tiff", tiff);
        EXPECT_TRUE(ZNAlbumArtworkDropView::canTake(&data));
        area->takeDrop(&data);
        for (int row = 0; row < 2; ++row) {
            ASSERT_NE(record(row)->albumArtwork(), nullptr);
            EXPECT_EQ(record(row)->albumArtwork()->mimeType(), "image/jpeg");
            // Different from the 64 x 64 of the earlier cover, so these numbers can only come from
            // the new image.
            EXPECT_EQ(record(row)->albumArtwork()->dimensions(), "40 x 30");
        }
        EXPECT_EQ(metadata()->albumArtworkDataTypeTextField()->text(), "image/jpeg");
    }
    // Image data that does not decode: nothing happens.
    {
        const auto before = record(0)->albumArtwork();
        QMimeData data;
        // The type promises a PNG but the bytes are none, so the declared type alone must not
        // replace the picture.
        data.setData("image/png", "garbage");
        area->takeDrop(&data);
        EXPECT_EQ(record(0)->albumArtwork(), before);
    }
}

TEST_F(MetadataWindow, NumberFieldsKeepOnlyDigitsAndEditsGoToEverySelectedRecord)
{
    for (const char *name : {"a.wav", "b.wav"})
        makeSource(name);
    openWindow();
    queue({in});
    window->showMetadataWindow();
    select({0, 1});
    for (const char *name : {"trackNumber", "totalTracks", "discNumber", "discTotal", "trackYear", "bpm"}) {
        ZNTextField *field = metadata()->field(name);
        ASSERT_NE(field, nullptr) << name;
        // Typed key by key, "1a2-3" loses the letter and the hyphen and leaves "123".
        type(field, "1a2-3");
        EXPECT_EQ(field->text(), "123") << name;
    }
    // The checks are spread over both records, as one edit must reach each selected row as a
    // number.
    EXPECT_EQ(record(0)->trackNumber(), 123);
    EXPECT_EQ(record(1)->bpm(), 123);
    EXPECT_EQ(record(1)->trackYear(), 123);
    // Text fields keep what is typed.
    type(metadata()->field("ISRC"), "AB-1-2");
    // The same hyphen that a number field drops is kept here.
    EXPECT_EQ(record(1)->ISRC(), "AB-1-2");
    // Several artists, as the field shows them.
    type(metadata()->field("trackArtist"), "One; Two");
    // The semicolon separates the artists, and the space after it belongs to neither name.
    EXPECT_EQ(record(0)->trackArtists(), (QStringList{"One", "Two"}));
    // Emptying a field removes it.
    type(metadata()->field("albumTitle"), "X");
    // Makes sure there is a value, so that its absence below comes from emptying the field.
    EXPECT_EQ(record(0)->albumTitle(), "X");
    metadata()->field("albumTitle")->selectAll();
    QTest::keyClick(metadata()->field("albumTitle"), Qt::Key_Backspace);
    // An emptied field leaves no value at all, which is not the same as an empty string.
    EXPECT_EQ(record(0)->albumTitle(), std::nullopt);
    EXPECT_EQ(record(1)->albumTitle(), std::nullopt);
    // The compilation flag.
    metadata()->compilationCheckBox()->click();
    EXPECT_EQ(record(1)->partOfACompilation(), true);
}

TEST_F(MetadataWindow, FileInformationUsesTheFormatters)
{
    makeThreeFiles();
    window->showMetadataWindow(MetadataWindowcontroller::FileInformationTab);
    // Ties the tab's position to its meaning: the file information is the fourth page.
    EXPECT_EQ(metadata()->metadataTabView()->currentIndex(), 3);
    select({0});
    const auto r = record(0);
    EXPECT_EQ(metadata()->fileInformation("sourceLocation"), in + "/a.flac");
    // The tones last half a second, which makes no full second.
    EXPECT_EQ(metadata()->fileInformation("sourceLength"), "(0:00)");
    EXPECT_EQ(metadata()->fileInformation("sourceSampleRate"), "44.100 kHz");
    ASSERT_TRUE(r->sourceFileSize().has_value());
    // Only the unit is checked, because the exact size depends on the flac program that made the
    // file.
    EXPECT_TRUE(metadata()->fileInformation("sourceFileSize").endsWith(" KB"))
        << metadata()->fileInformation("sourceFileSize").toStdString();
    EXPECT_TRUE(metadata()->fileInformation("sourceBitrate").endsWith(" kbps"));
    select({0, 1});
    // The two paths differ but the sample rates agree, so each line decides for itself between the
    // value and "Multiple Values".
    EXPECT_EQ(metadata()->fileInformation("sourceLocation"), "Multiple Values");
    EXPECT_EQ(metadata()->fileInformation("sourceSampleRate"), "44.100 kHz");
}

TEST_F(MetadataWindow, NextAndPreviousMoveTheSelectionAndKeepTheFocus)
{
    for (const char *name : {"a.wav", "b.wav", "c.wav"})
        makeSource(name);
    openWindow();
    queue({in});
    window->showMetadataWindow();
    metadata()->activateWindow();
    select({0});
    metadata()->field("albumTitle")->setFocus();
    // The window remembers the control that had the focus, and the steps below must bring the
    // focus back to it.
    EXPECT_EQ(metadata()->lastSelectedControl(), metadata()->field("albumTitle"));
    metadata()->nextButtonPressed();
    // The move goes through the selection in the queue, so the new job is waited for. value(0)
    // gives null while nothing is selected, where an index would read outside the list.
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] { return metadata()->selectedJobs().value(0) == window->controller().operations()[1]; }));
    EXPECT_EQ(metadata()->focusWidget(), metadata()->field("albumTitle"));
    // From here the lyrics editor is the control to return to, though the test never gives it the
    // focus itself.
    metadata()->switchToMetadataWindowTab(MetadataWindowcontroller::LyricsTab);
    metadata()->previousButtonPressed();
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] { return metadata()->selectedJobs().value(0) == window->controller().operations()[0]; }));
    EXPECT_EQ(metadata()->focusWidget(), metadata()->lyricsTextView());
}

TEST_F(MetadataWindow, ShortcutOpensTheWindowABatchClosesItAndItRemembersWhereItWas)
{
    makeSource("a.wav");
    openWindow();
    queue({in});
    window->activateWindow();
    // Shortcuts work only in the active window, so the key must not be sent before that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(metadata()->isVisible());
    EXPECT_EQ(metadata()->metadataTabView()->currentIndex(), 0);
    // An uneven step away from the first position, so that a window opened at its usual place
    // would not pass for a restored one.
    metadata()->move(metadata()->pos() + QPoint(31, 17));
    // Read back after the move, since the window system may have placed the window a little
    // differently.
    const QPoint place = metadata()->pos();
    ASSERT_TRUE(runBatch());
    EXPECT_FALSE(metadata()->isVisible());
    EXPECT_FALSE(UserDefaults::standardUserDefaults().stringForKey(MetadataWindowcontroller::kGeometryKey).isEmpty());
    // A second, independent window can know the place only from the stored settings, not from the
    // first window.
    MetadataWindowcontroller again;
    again.show();
    // Within a pixel or two: the frame is added back when the geometry is restored.
    EXPECT_LE((again.pos() - place).manhattanLength(), 2) << again.pos().x() << "," << again.pos().y();
}

TEST_F(MetadataWindow, BothWindowsFollowTheDarkPalette)
{
    openWindow();
    // Both windows are open before the palette changes, so they must react to the change and
    // cannot just pick up the colours when they are made.
    MetadataWindowcontroller *w = window->showMetadataWindow();
    PreferencesWindowController *preferences = window->showPreferences();
    const QPalette light = QApplication::palette();
    // Starts as a copy, so that the roles not set below keep their light colours.
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x22));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x18, 0x18, 0x1a));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x9c));
    // Dark comes first and light second. This tests the way back too and leaves the application
    // with the palette it had before.
    for (const bool isDark : {true, false}) {
        const QPalette &palette = isDark ? dark : light;
        QApplication::setPalette(palette);
        // Gives the windows the chance to handle the change before their colours are compared.
        QApplication::processEvents();
        EXPECT_EQ(w->isDarkMode(), isDark);
        EXPECT_EQ(preferences->isDarkMode(), isDark);
        // The expected colour is worked out from the palette now in use, so the check holds for
        // any light palette the system provides.
        EXPECT_EQ(w->albumArtworkImageView()->palette().color(QPalette::Window),
                  Appearance::formatTableBackground(palette));
        EXPECT_EQ(w->albumArtworkDropText()->palette().color(QPalette::WindowText),
                  palette.color(QPalette::PlaceholderText));
        EXPECT_EQ(preferences->findChild<QLabel *>("namingSchemePreview")->palette().color(QPalette::WindowText),
                  palette.color(QPalette::PlaceholderText));
    }
}
