// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileReplacement.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Tests replacing a file by way of a temporary copy: begin makes the copy, the caller rewrites it,
// and commit puts it in place of the original. Each test starts with a fresh folder holding only
// song.flac, so a folder listing shows at once whether a temporary file was left behind. The cases
// cover a commit, a replacement dropped without one, a path that is a symbolic link, and paths
// that begin must refuse.
class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestSupport::makeTemporaryFolder("replace");
        path = folder + "/song.flac";
        TestSupport::writeFile(path, "original bytes");
    }

    // Everything in the folder, hidden names included.
    QStringList entries() const
    {
        // QDir::Hidden matters here: the temporary name starts with a dot, and without the flag a
        // leftover would go unnoticed.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Checks the state that begin leaves before overwriting it: a hidden name derived from
    // song.flac, and content that starts as a copy of the original. Must be called at most once
    // per replacement, because the second check fails after the write.
    void replaceContent(FileReplacement &replacement, const QByteArray &bytes)
    {
        EXPECT_TRUE(QFileInfo(replacement.temporaryPath()).fileName().startsWith(".song.flac.zelvanto-"));
        EXPECT_EQ(TestSupport::readFile(replacement.temporaryPath()), "original bytes");
        TestSupport::writeFile(replacement.temporaryPath(), bytes);
    }

    QString folder, path;
};

} // namespace

TEST_F(FileReplacementTest, ACommitReplacesTheFileKeepingItsPermissions)
{
    // Group read without access for others is an unusual mix, so a new file with default
    // permissions would be unlikely to match it by chance.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    QString error;
    auto replacement = FileReplacement::begin(path, &error);
    ASSERT_TRUE(replacement) << error.toStdString();
    replaceContent(*replacement, "new bytes");
    EXPECT_EQ(TestSupport::readFile(path), "original bytes") << "untouched until the commit";
    ASSERT_TRUE(replacement->commit(&error)) << error.toStdString();
    EXPECT_EQ(TestSupport::readFile(path), "new bytes");
    EXPECT_EQ(QFile::permissions(path), permissions);
    // Destroys the replacement before listing, so the check also covers what its destructor does
    // after a commit.
    replacement.reset();
    EXPECT_EQ(entries(), QStringList{"song.flac"});
}

TEST_F(FileReplacementTest, ADroppedReplacementLeavesNothingBehind)
{
    QString error;
    {
        // The inner block ends the replacement's life without a commit, which has to discard the
        // half-written copy.
        auto replacement = FileReplacement::begin(path, &error);
        ASSERT_TRUE(replacement);
        replaceContent(*replacement, "half written");
    }
    EXPECT_EQ(TestSupport::readFile(path), "original bytes");
    EXPECT_EQ(entries(), QStringList{"song.flac"});
}

TEST_F(FileReplacementTest, ALinkStaysALinkToTheReplacedFile)
{
    const QString link = folder + "/link.flac";
    ASSERT_TRUE(QFile::link(path, link));
    QString error;
    auto replacement = FileReplacement::begin(link, &error);
    ASSERT_TRUE(replacement) << error.toStdString();
    // The helper expects a temporary name built from song.flac, so this also shows that begin
    // resolved the link to its target instead of working on link.flac.
    replaceContent(*replacement, "through the link");
    ASSERT_TRUE(replacement->commit(&error));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(TestSupport::readFile(path), "through the link");
}

TEST_F(FileReplacementTest, UnwritableOrMissingFilesAreRefusedByName)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    QString error;
    EXPECT_FALSE(FileReplacement::begin(path, &error));
    EXPECT_TRUE(error.contains(path) && error.contains("Permission denied")) << error.toStdString();
    // The error string is reused, but the earlier text named song.flac, so finding "missing.flac"
    // proves that this call set it.
    EXPECT_FALSE(FileReplacement::begin(folder + "/missing.flac", &error));
    EXPECT_TRUE(error.contains("missing.flac") && error.contains("No such file")) << error.toStdString();
    EXPECT_FALSE(FileReplacement::begin(folder, &error)) << "a folder is no file";
    EXPECT_EQ(entries(), QStringList{"song.flac"});
}
