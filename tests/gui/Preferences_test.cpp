// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences window driven as a user drives it: a change of a check
// box, a menu or the naming scheme lands in the settings file at once and
// the next batch follows it (judged by the output files on disk); the
// enabling rules between the folder choice, the folder structure and the
// naming scheme; the naming-scheme and DSD previews.
#include "GuiTesting.h"
#include "TestSupport.h"

#include "application/ApplicationController.h"
#include "application/OutputFolderChooser.h"
#include "gui/MainWindow.h"
#include "gui/OutputFolderPopup.h"
#include "gui/PreferencesWindowController.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using GuiTesting::WindowTest;

// Exercises the preferences controls and reads the results back from the widgets, from
// UserDefaults and from the JSON file behind it. A control is found by its object name, which is
// the settings key it edits, so one string serves for the lookup and for the stored value.
// Starting values go in with set() before the window is built, and the test then acts on the live
// controls. Some tests reach the window through open(), which needs the main window; others
// construct a PreferencesWindowController themselves or call its static preview functions.
// UserDefaults is shared by the whole process, so setDefaults() has to clear it for the tests to
// stay independent.
class Preferences : public WindowTest {
protected:
    // The reset comes before the base class sets its own defaults; in the other order it would
    // wipe what the base had just stored.
    void setDefaults() override
    {
        UserDefaults::standardUserDefaults().resetPersistentValues();
        WindowTest::setDefaults();
    }

    // Opens the main window only if the test has not done so already, so openWindow() may be
    // called first. Visibility is checked with EXPECT because the ASSERT macros cannot be used in
    // a function that returns a value.
    PreferencesWindowController *open()
    {
        if (!window)
            openWindow();
        PreferencesWindowController *preferences = window->showPreferences();
        EXPECT_TRUE(preferences->isVisible());
        return preferences;
    }

    // What the settings file holds now.
    static QJsonObject stored()
    {
        // Reads the file afresh on each call, so a value held only in memory does not count as
        // stored. A missing or malformed file gives an empty object, whose values read as false, 0
        // or an empty string.
        return QJsonDocument::fromJson(TestSupport::readFile(UserDefaults::standardUserDefaults().storePath()))
            .object();
    }

    // A control of another type than T gives null just as a missing one does, so the failure that
    // names the key can mean either.
    template <typename T> T *control(PreferencesWindowController *preferences, const QString &key)
    {
        T *found = preferences->findChild<T *>(key);
        EXPECT_NE(found, nullptr) << key.toStdString();
        return found;
    }

    // Matches on the number in the action's data, so the lookup depends neither on the wording nor
    // on the position of the entry. A separator without data would read as 0, hence the extra
    // test.
    static QAction *specifierAction(QPushButton *menu, int tag)
    {
        for (QAction *action : menu->menu()->actions())
            if (action->data().toInt() == tag && !action->isSeparator())
                return action;
        ADD_FAILURE() << "no specifier " << tag;
        return nullptr;
    }

    // The tags are written into the finished file by metaflac, so this has to run before the file
    // is queued. The arguments go as a list, and titles with spaces need no quoting.
    void makeTaggedFLAC(const QString &name, const QString &title, const QString &artist, const QString &album)
    {
        const QString path = makeSource(name, 0.1, 44100);
        TestSupport::runOrFail(
            "metaflac", {"--set-tag=TITLE=" + title, "--set-tag=ARTIST=" + artist, "--set-tag=ALBUM=" + album, path});
    }
};

// Tags of the "Insert Format Specifier" menu.
constexpr int kTrackTitleTag = 1;
// insertFormatSpecifier() takes the same numbers as the menu actions carry: 1 gives {trackTitle},
// 5 {albumTitle} and 8 {trackNumber}.
constexpr int kAlbumTitleTag = 5;
constexpr int kTrackNumberTag = 8;

} // namespace

// The list is kept by hand: a new settings key is covered only once it is added here. Object names
// are matched with their case, so WriteMP3ID3v2TagVersion must keep its capital W.
TEST_F(Preferences, EveryKeyOfTheSettingsHasAControl)
{
    PreferencesWindowController *preferences = open();
    const char *keys[] = {
        "numProcesses",
        "preserveInputFileDirectoryStructure",
        "useCustomNamingScheme",
        "customNamingScheme",
        "useTwoDigitNumbers",
        "renameAfterUpdatingMetadata",
        "overwriteOutputFiles",
        "promptBeforeOverwriting",
        "deleteOriginal",
        "skipFilesOfSameType",
        "keepFilesInQueueAfterEncoding",
        "keepFilesInQueueAfterWritingMetadata",
        "openOutputDirectoryWhenFinished",
        "showLogOnError",
        "createWindowsSafeFilenames",
        "createSMBSafeFilenames",
        "replaceInvalidCharactersWith",
        "writeMetadata",
        "writeEncodedByMetadataTag",
        "writeFormatStringToComments",
        "commentsFormatString",
        "writeMP3ID3v1Tag",
        "writeMP3ID3v2Tag",
        "writeMP3ApeTag",
        "WriteMP3ID3v2TagVersion",
        "preserveBroadcastWavData",
        "saveAlbumArtworkToFile",
        "albumArtworkFileName",
        "readAlbumArtworkFromFile",
        "readAlbumArtworkFileName",
        "addToiTunesLibrary",
        "addToiTunesPlaylist",
        "iTunesPlaylistName",
        "mpdHost",
        "mpdPort",
        "mpdMusicDirectory",
        "mpdPasswordFile",
        "dsd_decimation",
        "dsd_gain",
        "verifyLosslessOutputs",
        "replayGainMode",
    };
    // Looking for a plain QWidget accepts check boxes, menus and text fields alike. EXPECT lets
    // the loop go on, so one run reports all the missing keys.
    for (const char *key : keys)
        EXPECT_NE(preferences->findChild<QWidget *>(key), nullptr) << key;
    // The password itself has no control and is never stored.
    EXPECT_EQ(preferences->findChild<QWidget *>("mpdPassword"), nullptr);
    EXPECT_EQ(preferences->windowTitle(), "Zelvanto Preferences");
    EXPECT_EQ(control<QCheckBox>(preferences, "skipFilesOfSameType")->text(),
              "Skip Encodings Where The Input And Output Types Are The Same");

    // Pages by tag; tags outside the toolbar show the general page.
    for (int tag : {1, 6, 3, 7, -1}) {
        preferences->switchView(tag);
        // The valid tags run from 0 to 6. 1, 6 and 3 stay as they are, while 7 and -1, one step
        // past either end, become 0. Since 7 comes after page 3, the fallback has to switch pages
        // and not merely stay where it was.
        const int expected = tag < 0 || tag > 6 ? 0 : tag;
        EXPECT_EQ(preferences->currentTag(), expected);
        EXPECT_TRUE(preferences->viewForTag(expected)->isVisible()) << tag;
    }
}

// The settings file is read right after the changes while the window stays open, so a control that
// saved only on closing would fail here. The steps build on each other: the batch at the end
// depends on the check box, the job count and the scheme set before it.
TEST_F(Preferences, AChangedCheckBoxMenuAndSchemeAreStoredAtOnceAndRuleTheNextBatch)
{
    set("numProcesses", 3);
    makeTaggedFLAC("one.flac", "First Song", "The Band", "Our Album");
    makeTaggedFLAC("two.flac", "Second Song", "The Band", "Our Album");
    makeTaggedFLAC("three.flac", "Third Song", "The Band", "Our Album");
    PreferencesWindowController *preferences = open();

    // A check box.
    auto *useScheme = control<QCheckBox>(preferences, "useCustomNamingScheme");
    // The click below toggles the box, so the test has to start from an unchecked one.
    ASSERT_FALSE(useScheme->isChecked());
    // Clicks near the left edge, on the box itself. The default point is the widget's centre,
    // which may miss the clickable part when the check box is laid out wider than its label.
    QTest::mouseClick(useScheme, Qt::LeftButton, {}, QPoint(4, useScheme->height() / 2));
    EXPECT_TRUE(stored().value("useCustomNamingScheme").toBool());

    // A menu, chosen with the keyboard.
    auto *jobs = control<QComboBox>(preferences, "numProcesses");
    EXPECT_EQ(preferences->maxEncoders(), 3);
    jobs->setFocus();
    // Home selects the first entry of a closed combo box, which takes the limit from 3 to 1.
    QTest::keyClick(jobs, Qt::Key_Home);
    EXPECT_EQ(preferences->maxEncoders(), 1);
    EXPECT_EQ(stored().value("numProcesses").toInt(), 1);

    auto *replayGain = control<QComboBox>(preferences, "replayGainMode");
    EXPECT_EQ(replayGain->currentData().toString(), "off");
    replayGain->setFocus();
    // End selects the last entry. What is stored is the text in the entry's data, as with "off"
    // above, so the label shown may differ from it.
    QTest::keyClick(replayGain, Qt::Key_End);
    EXPECT_EQ(stored().value("replayGainMode").toString(), "album");

    // The scheme by typing, then specifiers inserted at the cursor: one at
    // the end, one at the start.
    auto *scheme = control<QLineEdit>(preferences, "customNamingScheme");
    ASSERT_TRUE(scheme->isEnabled());
    // A specifier goes in at the cursor only while the field is being edited; otherwise it
    // replaces the whole text, as the next test shows. The window is therefore activated and the
    // field focused first.
    preferences->activateWindow();
    scheme->setFocus();
    scheme->selectAll();
    QTest::keyClicks(scheme, "{trackArtist} - ");
    QAction *title = specifierAction(preferences->formatSpecifierMenu(PreferencesWindowController::NamingSchemeField),
                                     kTrackTitleTag);
    ASSERT_NE(title, nullptr);
    title->trigger();
    EXPECT_EQ(scheme->text(), "{trackArtist} - {trackTitle}");
    // Home moves the cursor in front of {trackArtist}, so {albumTitle} lands at the start. The
    // slash typed next follows it directly, which shows that the cursor is left behind the
    // inserted specifier.
    QTest::keyClick(scheme, Qt::Key_Home);
    specifierAction(preferences->formatSpecifierMenu(PreferencesWindowController::NamingSchemeField), kAlbumTitleTag)
        ->trigger();
    QTest::keyClicks(scheme, "/");
    EXPECT_EQ(scheme->text(), "{albumTitle}/{trackArtist} - {trackTitle}");
    EXPECT_EQ(stored().value("customNamingScheme").toString(), "{albumTitle}/{trackArtist} - {trackTitle}");
    // The preview fills the scheme from its own sample track and ends in .mp3, while the batch
    // below writes .flac names from the tags of the real files.
    EXPECT_EQ(preferences->namingSchemePreviewText(), "Harbour Songs/The Sample Players - Morning Light.mp3");

    // The next batch: the new names, one file at a time.
    queue({in});
    ASSERT_TRUE(runBatch());
    // The names come from the tags and not from one.flac, two.flac and three.flac, and the slash
    // in the scheme has become the folder Our Album.
    EXPECT_EQ(outputs(), (QStringList{"Our Album/The Band - First Song.flac", "Our Album/The Band - Second Song.flac",
                                      "Our Album/The Band - Third Song.flac"}));
    // Three files were queued and the limit started at 3, so a peak of 1 shows that the batch took
    // the number chosen in the menu.
    EXPECT_EQ(window->controller().peakRunningOperations(), 1);
    // A batch closes the window.
    EXPECT_FALSE(preferences->isVisible());
}

TEST_F(Preferences, InsertingWhileTheFieldIsNotEditedReplacesItsText)
{
    PreferencesWindowController *preferences = open();
    auto *scheme = control<QLineEdit>(preferences, "customNamingScheme");
    // The scheme controls are disabled until this box is checked, and the two-digit box needs to
    // be enabled to take the focus below.
    control<QCheckBox>(preferences, "useCustomNamingScheme")->setChecked(true);
    scheme->setText("{trackArtist} - ");
    // Moves the focus off the scheme field. The insertion then discards "{trackArtist} - " and
    // leaves just the new specifier.
    control<QCheckBox>(preferences, "useTwoDigitNumbers")->setFocus();
    preferences->insertFormatSpecifier(PreferencesWindowController::NamingSchemeField, kTrackNumberTag);
    EXPECT_EQ(scheme->text(), "{trackNumber}");
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("customNamingScheme"), "{trackNumber}");
    // A tag outside the menu inserts nothing.
    preferences->insertFormatSpecifier(PreferencesWindowController::NamingSchemeField, 30);
    EXPECT_EQ(scheme->text(), "");

    // The comments field takes it at its cursor and keeps its lines.
    auto *comments = control<QPlainTextEdit>(preferences, "commentsFormatString");
    // The page with the comments field has to be showing, because a widget on a hidden page cannot
    // hold the keyboard focus.
    preferences->switchView(PreferencesWindowController::MetadataPage);
    comments->setPlainText("From\n");
    comments->setFocus();
    // setPlainText() puts the cursor at the start, so without this move the specifier would land
    // before "From".
    comments->moveCursor(QTextCursor::End);
    preferences->insertFormatSpecifier(PreferencesWindowController::CommentsField, kTrackTitleTag);
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("commentsFormatString"), "From\n{trackTitle}");
}

TEST_F(Preferences, EnablingRulesFollowTheFolderStructureAndNamingChoices)
{
    // The eight rows cover each combination of the three choices. The structure option is enabled
    // when S is off; the scheme check box when S is on or P is off; the scheme controls when that
    // check box is both enabled and checked. With S=0 P=1 C=1 the box stays checked but disabled,
    // and the scheme controls are off with it.
    const struct {
        bool sameAsSource, preserve, custom;
        bool structureEnabled, useSchemeEnabled, schemeEnabled;
    } cases[] = {
        // S      P      C      structure, use scheme, scheme controls
        {false, false, false, true, true, false}, {false, false, true, true, true, true},
        {false, true, false, true, false, false}, {false, true, true, true, false, false},
        {true, false, false, false, true, false}, {true, false, true, false, true, true},
        {true, true, false, false, true, false},  {true, true, true, false, true, true},
    };
    PreferencesWindowController *preferences = open();
    OutputFolderPopup *folder = preferences->outputDirectoryPopUp();
    auto *preserve = control<QCheckBox>(preferences, "preserveInputFileDirectoryStructure");
    auto *custom = control<QCheckBox>(preferences, "useCustomNamingScheme");
    for (const auto &c : cases) {
        // The rows share one window, so the failure messages need the case spelled out.
        const std::string name = "S=" + std::to_string(c.sameAsSource) + " P=" + std::to_string(c.preserve) +
                                 " C=" + std::to_string(c.custom);
        // The folder first, as the user would choose it: the structure
        // option cannot be changed while outputs go beside their sources.
        if (!c.sameAsSource) {
            ASSERT_TRUE(folder->chooser().chooseFolder(out));
        }
        // setChecked() works on a disabled box too. With S=0 P=1 C=1 the first call disables the
        // scheme box, and the second can still check it.
        preserve->setChecked(c.preserve);
        custom->setChecked(c.custom);
        if (c.sameAsSource)
            folder->chooseTag(OutputFolderChooser::SameAsSourceItem);
        EXPECT_EQ(folder->chooser().selectedTag() == OutputFolderChooser::SameAsSourceItem, c.sameAsSource) << name;
        EXPECT_EQ(preserve->isEnabled(), c.structureEnabled) << name;
        // Opening the output folder afterwards follows the same rule as the folder structure: it
        // is offered only when a folder has been chosen.
        EXPECT_EQ(control<QCheckBox>(preferences, "openOutputDirectoryWhenFinished")->isEnabled(), c.structureEnabled)
            << name;
        EXPECT_EQ(custom->isEnabled(), c.useSchemeEnabled) << name;
        for (const char *key : {"customNamingScheme", "useTwoDigitNumbers", "renameAfterUpdatingMetadata"})
            EXPECT_EQ(preferences->findChild<QWidget *>(key)->isEnabled(), c.schemeEnabled) << name << " " << key;
        EXPECT_EQ(preferences->formatSpecifierMenu(PreferencesWindowController::NamingSchemeField)->isEnabled(),
                  c.schemeEnabled)
            << name;
    }

    // A choice in the main window's chooser reaches the preferences too.
    ASSERT_TRUE(window->folderPopup()->chooser().chooseFolder(out));
    // Sets up S=0 P=1 C=1, where the scheme is disabled. Choosing the source folder in the main
    // window turns this into S=1 P=1 C=1, and the field becomes enabled without the preferences
    // being touched.
    preserve->setChecked(true);
    custom->setChecked(true);
    EXPECT_FALSE(control<QLineEdit>(preferences, "customNamingScheme")->isEnabled());
    window->folderPopup()->chooseTag(OutputFolderChooser::SameAsSourceItem);
    EXPECT_TRUE(control<QLineEdit>(preferences, "customNamingScheme")->isEnabled());
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("outputSameAsSource"));
}

TEST_F(Preferences, NamingSchemePreviewShowsTheSampleTrack)
{
    // Two digits pad the track and disc numbers, so 1 becomes 01. The 01 in the {sourceFilename}
    // row belongs to the sample's file name and is there with the option off. A slash in the
    // scheme stays in the preview as a folder separator.
    const struct {
        const char *scheme;
        bool twoDigits;
        const char *expected;
    } cases[] = {
        {"{trackNumber} {trackTitle}", false, "1 Morning Light.mp3"},
        {"{trackNumber} {trackTitle}", true, "01 Morning Light.mp3"},
        {"{discNumber}-{trackNumber}", true, "01-01.mp3"},
        {"{trackArtist}/{albumTitle}/{trackNumber} {trackTitle}", true,
         "The Sample Players/Harbour Songs/01 Morning Light.mp3"},
        {"{sourceFilename}", false, "01 Morning Light.mp3"},
        {"{year} {genre} {bpm} {key}", false, "1969 Rock 83 D Minor.mp3"},
        {"{composer} [{ISRC}]", false, "A. N. Composer [ZZ-ZZZ-69-00001].mp3"},
        {"{sourceBitrate} {sourceSampleRate}", false, "1.52 kbps 44.100 kHz.mp3"},
        {"{outputBitrate} {outputSampleRate}", false, "192.00 kbps 44.100 kHz.mp3"},
        {"{trackTotal} {discTotal}", false, "17 1.mp3"},
    };
    for (const auto &c : cases) {
        // The options are handed in and not read from the settings, so the static function can be
        // checked before a window exists.
        NamingOptions options;
        options.useTwoDigitNumbers = c.twoDigits;
        EXPECT_EQ(PreferencesWindowController::previewForScheme(c.scheme, options), c.expected) << c.scheme;
    }

    // The label follows typing and the two-digit box.
    set("useCustomNamingScheme", true);
    set("useTwoDigitNumbers", false);
    PreferencesWindowController *preferences = open();
    auto *scheme = control<QLineEdit>(preferences, "customNamingScheme");
    // Empties the field first, so that the typed scheme is its whole content.
    scheme->clear();
    QTest::keyClicks(scheme, "{trackNumber} {trackTitle}");
    EXPECT_EQ(preferences->namingSchemePreviewText(), "1 Morning Light.mp3");
    control<QCheckBox>(preferences, "useTwoDigitNumbers")->setChecked(true);
    EXPECT_EQ(preferences->namingSchemePreviewText(), "01 Morning Light.mp3");
}

TEST_F(Preferences, DSDPreviewShowsTheOutputRates)
{
    // The rate is the DSD rate divided by the decimation: 2822.4 kHz / 8 = 352.8 kHz and 5644.8
    // kHz / 8 = 705.6 kHz. Doubling the decimation halves both, down to 44.1 and 88.2 at 64.
    const struct {
        int decimation;
        const char *low, *high;
    } cases[] = {
        {8, "352.8", "705.6"},
        {16, "176.4", "352.8"},
        {32, "88.2", "176.4"},
        {64, "44.1", "88.2"},
    };
    for (const auto &c : cases) {
        // value() returns an empty string for a missing entry, so a list that is too short fails
        // the comparison and does not stop the program.
        const QStringList texts = PreferencesWindowController::dsdPreviewTexts(c.decimation);
        EXPECT_EQ(texts.value(0), QString("Output sample rate for 2.8224MHz DSD files will be %1kHz").arg(c.low));
        EXPECT_EQ(texts.value(1), QString("Output sample rate for 5.6448MHz DSD files will be %1kHz").arg(c.high));
    }

    set("dsd_decimation", 8);
    PreferencesWindowController *preferences = open();
    // The menu can take the focus only while its page is showing.
    preferences->switchView(PreferencesWindowController::DSDPage);
    EXPECT_EQ(preferences->dsdPreview(), PreferencesWindowController::dsdPreviewTexts(8));
    auto *decimation = control<QComboBox>(preferences, "dsd_decimation");
    decimation->setFocus();
    // Down moves from 8 to the next entry. The stored number is the decimation itself, 16, and not
    // the entry's index.
    QTest::keyClick(decimation, Qt::Key_Down);
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey("dsd_decimation"), 16);
    EXPECT_EQ(preferences->dsdPreview(), PreferencesWindowController::dsdPreviewTexts(16));
}

TEST_F(Preferences, MaximumEncodersOutsideTheProcessorCountBecomeTheProcessorCount)
{
    // Taken from the class under test, so the expected values follow the machine the test runs on.
    const int processors = PreferencesWindowController::processorCount();
    // With 8 processors the values are 0, -3, 9 and 1000, and each becomes 8. processors + 1 is
    // the smallest number that is too large.
    for (long long stored : {0LL, -3LL, processors + 1LL, 1000LL}) {
        set("numProcesses", stored);
        // A new controller for each value, because the stored number is corrected during
        // construction. The correction is also written back, as the check of UserDefaults shows.
        PreferencesWindowController preferences;
        EXPECT_EQ(preferences.maxEncoders(), processors) << stored;
        EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey("numProcesses"), processors) << stored;
        EXPECT_EQ(preferences.findChild<QComboBox *>("numProcesses")->count(), processors);
    }
    set("numProcesses", 1);
    // Both ends of the range are valid: 1 is kept as stored, and the processor count can be set.
    PreferencesWindowController preferences;
    EXPECT_EQ(preferences.maxEncoders(), 1);
    preferences.setMaxEncoders(processors);
    EXPECT_EQ(preferences.maxEncoders(), processors);
}

TEST_F(Preferences, OlderSettingsOfSameAsSourceTurnIntoTheFlag)
{
    // The flag is put back to false on each pass. The controller of the first pass has turned it
    // on, and the second pass would otherwise succeed without any conversion.
    for (const char *folder : {"Same As Source", ""}) {
        set("outputSameAsSource", false);
        set("destinationDirectory", folder);
        // Construction alone converts the settings; the window is never shown.
        PreferencesWindowController preferences;
        EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("outputSameAsSource")) << folder;
        EXPECT_EQ(preferences.outputDirectoryPopUp()->chooser().selectedTag(), OutputFolderChooser::SameAsSourceItem);
    }
}

TEST_F(Preferences, ShortcutOpensTheWindowAndItRemembersWhereItWas)
{
    openWindow();
    window->activateWindow();
    // A shortcut needs the active window, and activation arrives later from the window system, so
    // the key press has to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    PreferencesWindowController *preferences = window->preferencesWindow();
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(preferences->isVisible());
    // An uneven offset from the present place, so that a window merely opened at its default
    // position would not pass.
    preferences->move(preferences->pos() + QPoint(37, 21));
    const QPoint place = preferences->pos();
    // Closing has to come before the check and before the second controller, since that one gets
    // the position from the settings.
    preferences->close();
    EXPECT_FALSE(
        UserDefaults::standardUserDefaults().stringForKey(PreferencesWindowController::kGeometryKey).isEmpty());
    PreferencesWindowController again;
    again.show();
    // Within a pixel or two: the frame is added back when the geometry is restored.
    EXPECT_LE((again.pos() - place).manhattanLength(), 2) << again.pos().x() << "," << again.pos().y();
}
