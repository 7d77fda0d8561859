// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/NamingScheme.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

namespace {

// Checks that createDirectoriesForPath keeps the names of folders that already exist and cleans
// only the names of those it has to make. The test switches the shared user defaults that control
// the cleaning, then compares the returned path with what is on disk. A sorted recursive listing
// taken before and after proves that an existing path creates nothing. The defaults outlive the
// test, so its three keys are removed at the end.
QStringList listing(const QString &folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    // QDirIterator promises no order, so two listings can be compared with == only once sorted.
    all.sort();
    return all;
}

} // namespace

TEST(CreateDirectories, KeepsExistingComponentsAndMakesNewOnesSafe)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject("createWindowsSafeFilenames", true);
    defaults.setObject("createSMBSafeFilenames", false);
    defaults.setObject("replaceInvalidCharactersWith", "_");

    const QString root = TestSupport::makeTemporaryFolder("dirs");
    QDir().mkpath(root + "/Old:Name");
    const QStringList before = listing(root);
    EXPECT_EQ(createDirectoriesForPath(root + "/Old:Name"), root + "/Old:Name");
    EXPECT_EQ(createDirectoriesForPath(root + "/Old:Name/"), root + "/Old:Name");
    EXPECT_EQ(listing(root), before) << "nothing created for an existing folder";

    // Old:Name exists and keeps its colon; New:One and b?c are new, so ':' and '?' each become
    // "_".
    EXPECT_EQ(createDirectoriesForPath(root + "/Old:Name/New:One/b?c"), root + "/Old:Name/New_One/b_c");
    EXPECT_TRUE(QFileInfo(root + "/Old:Name/New_One/b_c").isDir());
    EXPECT_FALSE(QFileInfo::exists(root + "/Old:Name/New:One"));

    defaults.setObject("createWindowsSafeFilenames", false);
    EXPECT_EQ(createDirectoriesForPath(root + "/Keep:Colon"), root + "/Keep:Colon");
    EXPECT_TRUE(QFileInfo(root + "/Keep:Colon").isDir());

    // The root has no component to create, and the result is a null string rather than "/".
    EXPECT_TRUE(createDirectoriesForPath("/").isNull());
    defaults.removeObjectForKey("createWindowsSafeFilenames");
    defaults.removeObjectForKey("createSMBSafeFilenames");
    defaults.removeObjectForKey("replaceInvalidCharactersWith");
}
