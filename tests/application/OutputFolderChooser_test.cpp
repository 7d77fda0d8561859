// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/OutputDirectoryNotification.h"
#include "application/OutputFolderChooser.h"
#include "platform/FolderBookmark.h"
#include "platform/UserDefaults.h"

#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using Chooser = OutputFolderChooser;

// Fixture for the chooser tests, which share one UserDefaults store and one notification center.
// SetUp() clears the three output folder preferences and starts recording outputDirectoryDidChange
// into `posted`; TearDown() stops the recording. A test writes its preferences first, then builds
// a Chooser, drives it, and compares the menu items, the stored values and the recorded
// notifications.
class OutputFolderChooserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Values left by an earlier test would otherwise decide the initial state of the next
        // chooser. Clearing comes before connect(), so the clean-up itself cannot add to `posted`.
        for (const char *key : {"outputSameAsSource", "destinationDirectory", "destinationDirectoryBookmark"})
            defaults().removeObjectForKey(key);
        connect();
    }
    // The slot captures `this` and the connection has no context object to end it. The shared
    // center outlives the fixture, so a later notification would append to a destroyed list
    // without this.
    void TearDown() override { QObject::disconnect(_connection); }

    static UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

    // Records every posted notification's object.
    void connect()
    {
        // With no context object the lambda runs directly inside the emit, so `posted` is up to
        // date as soon as the chooser call returns.
        _connection = QObject::connect(&OutputDirectoryNotification::center(),
                                       &OutputDirectoryNotification::outputDirectoryDidChange,
                                       [this](QObject *object) { posted.append(object); });
    }

    // In posting order. A null entry is a notification that carried no object, not a missing one.
    QList<QObject *> posted;

private:
    QMetaObject::Connection _connection;
};

TEST_F(OutputFolderChooserTest, RefreshShowsTheFolderOrSameAsSource)
{
    const struct {
        const char *name;
        // A QVariant rather than a bool so that a case can pass an invalid value, which is
        // expected to act like false.
        QVariant sameAsSource;
        QVariant folder;
        QString title;
        // Separate from `icon` because the two can differ: with no folder stored the item is
        // enabled but shows no icon.
        bool enabled;
        bool icon;
        int selected;
    } cases[] = {
        {"a folder", false, "/srv/music/Converted/", "Converted", true, true, Chooser::FolderItem},
        {"a folder below home", false, "~/Music/Zelvanto", "Zelvanto", true, true, Chooser::FolderItem},
        {"same as source", true, "/srv/music/Converted", "Not Specified", false, false, Chooser::SameAsSourceItem},
        {"same as source unset", QVariant(), "/tmp/x", "x", true, true, Chooser::FolderItem},
        {"no folder yet", false, QVariant(), "Not Specified", true, false, Chooser::FolderItem},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject("outputSameAsSource", c.sameAsSource);
        defaults().setObject("destinationDirectory", c.folder);
        // Built after both writes and checked without any further call, so the state has to come
        // from what the constructor reads.
        Chooser chooser;
        const Chooser::Item &folder = chooser.item(Chooser::FolderItem);
        EXPECT_EQ(folder.title, c.title);
        EXPECT_EQ(folder.enabled, c.enabled);
        EXPECT_EQ(folder.showsFolderIcon, c.icon);
        EXPECT_EQ(chooser.selectedTag(), c.selected);
        EXPECT_EQ(chooser.validateMenuItem(Chooser::FolderItem), c.enabled);
        EXPECT_TRUE(chooser.validateMenuItem(Chooser::SameAsSourceItem));
        EXPECT_TRUE(chooser.validateMenuItem(Chooser::ChooseFolderItem));
        ASSERT_EQ(chooser.items().size(), 3);
        EXPECT_EQ(chooser.item(Chooser::SameAsSourceItem).title, "Same As Source");
    }
}

TEST_F(OutputFolderChooserTest, SameAsSourceDisablesTheFolderUntilAFolderIsChosen)
{
    QString folder = TestSupport::makeTemporaryFolder("Output Folder");
    defaults().setObject("destinationDirectory", folder);
    defaults().setObject("outputSameAsSource", false);
    Chooser chooser;
    Chooser preferences; // the preferences window's chooser follows

    chooser.outputDirectoryPopupChanged(Chooser::SameAsSourceItem);
    EXPECT_TRUE(defaults().boolForKey("outputSameAsSource"));
    EXPECT_EQ(chooser.item(Chooser::FolderItem).title, "Not Specified");
    EXPECT_FALSE(chooser.item(Chooser::FolderItem).enabled);
    EXPECT_FALSE(chooser.validateMenuItem(Chooser::FolderItem));
    EXPECT_EQ(chooser.selectedTag(), Chooser::SameAsSourceItem);
    // Switching to the source folder posts once, without an object.
    EXPECT_EQ(posted, QList<QObject *>{nullptr});
    EXPECT_EQ(preferences.selectedTag(), Chooser::SameAsSourceItem);
    // The path stays stored although the item now reads "Not Specified"; only the flag changed.
    EXPECT_EQ(defaults().stringForKey("destinationDirectory"), folder);

    QString other = TestSupport::makeTemporaryFolder("Elsewhere");
    // Emptied so that the comparison below sees just what chooseFolder() posts.
    posted.clear();
    ASSERT_TRUE(chooser.chooseFolder(other));
    EXPECT_FALSE(defaults().boolForKey("outputSameAsSource"));
    EXPECT_EQ(defaults().stringForKey("destinationDirectory"), other);
    EXPECT_EQ(
        FolderBookmark::resolveBookmarkData(defaults().objectForKey("destinationDirectoryBookmark").toByteArray()),
        other);
    EXPECT_EQ(chooser.item(Chooser::FolderItem).title, QDir(other).dirName());
    EXPECT_TRUE(chooser.item(Chooser::FolderItem).enabled);
    EXPECT_TRUE(chooser.validateMenuItem(Chooser::FolderItem));
    EXPECT_EQ(chooser.selectedTag(), Chooser::FolderItem);
    // Two notifications in this order: one without an object, as for the popup change above, then
    // one carrying the chooser itself.
    EXPECT_EQ(posted, (QList<QObject *>{nullptr, &chooser}));
    // `preferences` was not called directly, so its new selection and title can only come from
    // following the other chooser.
    EXPECT_EQ(preferences.selectedTag(), Chooser::FolderItem);
    EXPECT_EQ(preferences.item(Chooser::FolderItem).title, QDir(other).dirName());

    // The grant survives a restart of the store.
    defaults().reload();
    EXPECT_EQ(
        FolderBookmark::resolveBookmarkData(defaults().objectForKey("destinationDirectoryBookmark").toByteArray()),
        other);
}

TEST_F(OutputFolderChooserTest, ChoosingAsksForADialogAndCancellingRestores)
{
    defaults().setObject("destinationDirectory", "/srv/music/Converted");
    defaults().setObject("outputSameAsSource", false);
    Chooser chooser;
    int requests = 0;
    QObject::connect(&chooser, &Chooser::folderChooserRequested, [&requests] { ++requests; });
    // Nothing here opens a dialog: the item merely emits the request, and the test plays the
    // user's part by calling folderChoiceCancelled() itself.
    chooser.outputDirectoryPopupChanged(Chooser::ChooseFolderItem);
    EXPECT_EQ(requests, 1);
    chooser.folderChoiceCancelled();
    EXPECT_EQ(chooser.selectedTag(), Chooser::FolderItem);
    EXPECT_EQ(chooser.item(Chooser::FolderItem).title, "Converted");
    EXPECT_EQ(defaults().stringForKey("destinationDirectory"), "/srv/music/Converted");
    EXPECT_FALSE(defaults().hasPersistentValue("destinationDirectoryBookmark"));
    // One notification covers the request and the cancellation together; the check does not tell
    // which of the two calls posts it.
    EXPECT_EQ(posted, QList<QObject *>{nullptr});

    // Choosing the folder item again changes nothing.
    chooser.outputDirectoryPopupChanged(Chooser::FolderItem);
    EXPECT_EQ(chooser.selectedTag(), Chooser::FolderItem);
    EXPECT_EQ(posted.size(), 1);
}

TEST_F(OutputFolderChooserTest, OnlyExistingFoldersAreAccepted)
{
    // Starting from true makes a refused path that still flips the flag visible, and lets the
    // accepted drop show the change to false.
    defaults().setObject("outputSameAsSource", true);
    Chooser chooser;
    QString base = TestSupport::makeTemporaryFolder("drops");
    QString file = base + "/song.flac";
    // The file really exists, so refusing it must rest on its not being a folder.
    TestSupport::writeFile(file, "fLaC");
    QString folder = base + "/Album";
    QDir().mkpath(folder);

    EXPECT_FALSE(chooser.chooseFolder(base + "/missing"));
    EXPECT_FALSE(chooser.chooseFolder(file));
    // QDir takes an empty path as the working directory, so a plain QDir existence check would
    // accept this one.
    EXPECT_FALSE(chooser.chooseFolder(""));
    EXPECT_FALSE(chooser.foldersDropped({}));
    // The first entry decides: the folder in second place does not rescue this drop, while the
    // reversed order below is accepted.
    EXPECT_FALSE(chooser.foldersDropped({file, folder}));
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(defaults().boolForKey("outputSameAsSource"));
    EXPECT_FALSE(defaults().hasPersistentValue("destinationDirectory"));

    EXPECT_TRUE(chooser.foldersDropped({folder, file}));
    EXPECT_EQ(defaults().stringForKey("destinationDirectory"), folder);
    EXPECT_FALSE(defaults().boolForKey("outputSameAsSource"));
    EXPECT_EQ(chooser.item(Chooser::FolderItem).title, "Album");
}

TEST(FolderBookmark, ResolvesOnlyGrantsOfExistingFolders)
{
    QString folder = TestSupport::makeTemporaryFolder("granted");
    QByteArray grant = FolderBookmark::bookmarkDataForFolder(folder);
    EXPECT_EQ(FolderBookmark::resolveBookmarkData(grant), folder);
    // The bare path names an existing folder, yet it is refused: a grant needs more than the path.
    EXPECT_TRUE(FolderBookmark::resolveBookmarkData(QFile::encodeName(folder)).isEmpty());
    EXPECT_TRUE(FolderBookmark::resolveBookmarkData(QByteArray()).isEmpty());
    // Keeps the grant up to and including its first newline, so whatever follows is lost and
    // nothing resolves.
    EXPECT_TRUE(FolderBookmark::resolveBookmarkData(grant.left(grant.indexOf('\n') + 1)).isEmpty());
    // Asserted because the last check means something only once the folder is gone.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(FolderBookmark::resolveBookmarkData(grant).isEmpty());
}

} // namespace
