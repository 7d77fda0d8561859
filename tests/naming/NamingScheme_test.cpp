// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/NamingScheme.h"
#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

void touch(const QString &path)
{
    TestSupport::writeFile(path, QByteArray());
}

QStringList listing(const QString &folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    all.sort();
    return all;
}

const char *kQuarantine = "user.com.apple.quarantine";

bool setQuarantine(const QString &path)
{
    return ::setxattr(QFile::encodeName(path).constData(), kQuarantine, "0081;1;x;", 9, 0) == 0;
}

bool hasQuarantine(const QString &path)
{
    return ::getxattr(QFile::encodeName(path).constData(), kQuarantine, nullptr, 0) >= 0;
}

QString reasonOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ZNException &e) {
        return e.reason();
    }
    return QString();
}

} // namespace

TEST(PathComponents, FollowTheSlashSeparatedConventions)
{
    const struct {
        QString path;
        QString last;
        QString folder;
        QString extension;
        QString withoutExtension;
    } cases[] = {
        {"/music/a/song.mp3", "song.mp3", "/music/a", "mp3", "/music/a/song"},
        {"/music/a/", "a", "/music", "", "/music/a"},
        {"song.tar.gz", "song.tar.gz", "", "gz", "song.tar"},
        {"/README", "README", "/", "", "/README"},
        {"/x/.profile", ".profile", "/x", "", "/x/.profile"},
        {"/x/..flac", "..flac", "/x", "flac", "/x/."},
        {"/", "/", "/", "", "/"},
        {"", "", "", "", ""},
        {"a//b", "b", "a", "", "a//b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(lastPathComponent(c.path), c.last);
        EXPECT_EQ(stringByDeletingLastPathComponent(c.path), c.folder);
        EXPECT_EQ(pathExtension(c.path), c.extension);
        EXPECT_EQ(stringByDeletingPathExtension(c.path), c.withoutExtension);
    }
}

TEST(UniquePath, NumbersFreeNamesBeforeTheExtension)
{
    const struct {
        const char *name;
        QStringList existing;
        QString path;
        QString expected;
    } cases[] = {
        {"free", {}, "song.mp3", "song.mp3"},
        {"taken", {"song.mp3"}, "song.mp3", "song 2.mp3"},
        {"two taken", {"song.mp3", "song 2.mp3"}, "song.mp3", "song 3.mp3"},
        {"gap is used", {"song.mp3", "song 3.mp3"}, "song.mp3", "song 2.mp3"},
        {"no extension", {"README"}, "README", "README 2"},
        {"last extension only", {"a.tar.gz"}, "a.tar.gz", "a.tar 2.gz"},
        {"folder taken", {"Album/"}, "Album", "Album 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = TestSupport::makeTemporaryFolder("unique");
        for (const QString &name : c.existing) {
            if (name.endsWith('/'))
                QDir().mkpath(folder + "/" + name);
            else
                touch(folder + "/" + name);
        }
        EXPECT_EQ(uniquePathForPath(folder + "/" + c.path), folder + "/" + c.expected);
    }

    // A dangling link is something: writing there would follow it.
    const QString folder = TestSupport::makeTemporaryFolder("unique-link");
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(folder + "/a.mp3").constData()), 0);
    EXPECT_EQ(uniquePathForPath(folder + "/a.mp3"), folder + "/a 2.mp3");
}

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

    EXPECT_EQ(createDirectoriesForPath(root + "/Old:Name/New:One/b?c"), root + "/Old:Name/New_One/b_c");
    EXPECT_TRUE(QFileInfo(root + "/Old:Name/New_One/b_c").isDir());
    EXPECT_FALSE(QFileInfo::exists(root + "/Old:Name/New:One"));

    defaults.setObject("createWindowsSafeFilenames", false);
    EXPECT_EQ(createDirectoriesForPath(root + "/Keep:Colon"), root + "/Keep:Colon");
    EXPECT_TRUE(QFileInfo(root + "/Keep:Colon").isDir());

    EXPECT_TRUE(createDirectoriesForPath("/").isNull());
    defaults.removeObjectForKey("createWindowsSafeFilenames");
    defaults.removeObjectForKey("createSMBSafeFilenames");
    defaults.removeObjectForKey("replaceInvalidCharactersWith");
}

TEST(CreateDirectories, CreateDirectoryIfMissingLeavesFilesAlone)
{
    const QString root = TestSupport::makeTemporaryFolder("mkdir");
    touch(root + "/file");
    createDirectoryIfMissing(root + "/file");
    EXPECT_TRUE(QFileInfo(root + "/file").isFile());
    createDirectoryIfMissing(root + "/a/b/c");
    EXPECT_TRUE(QFileInfo(root + "/a/b/c").isDir());
    createDirectoryIfMissing(root + "/file/sub"); // fails quietly
    EXPECT_FALSE(QFileInfo::exists(root + "/file/sub"));
}

TEST(TemporaryFile, NamedBySessionCreatedEmptyAndPrivate)
{
    const QString first = getTemporaryFilePath();
    const QString second = getTemporaryFilePath();
    EXPECT_NE(first, second);
    const QString session = QString("%1").arg(uint32_t(::getsid(0)), 8, 16, QChar('0'));
    const QRegularExpression pattern("^" + QRegularExpression::escape(QDir::tempPath()) + "/Zelvanto-" + session +
                                     "-[A-Za-z0-9]{8}$");
    for (const QString &path : {first, second}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(pattern.match(path).hasMatch());
        QFileInfo info(path);
        EXPECT_TRUE(info.isFile());
        EXPECT_EQ(info.size(), 0);
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        QFile::remove(path);
    }
}

TEST(TemporaryFile, ManyThreadsGetDistinctFiles)
{
    std::vector<std::future<QStringList>> workers;
    for (int t = 0; t < 8; ++t)
        workers.push_back(std::async(std::launch::async, [] {
            QStringList paths;
            for (int i = 0; i < 50; ++i)
                paths << getTemporaryFilePath();
            return paths;
        }));
    QSet<QString> all;
    for (auto &w : workers)
        for (const QString &p : w.get())
            all << p;
    EXPECT_EQ(all.size(), 400);
    for (const QString &p : all)
        QFile::remove(p);
}

TEST(TemporaryFile, CreationIsExclusive)
{
    const QString folder = TestSupport::makeTemporaryFolder("exclusive");
    const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Every name but one is taken, one of them by a link to a file that must not appear.
    for (int i = 1; i < alphabet.size(); ++i) {
        const QString path = folder + "/t-" + alphabet[i];
        if (i == 1)
            ASSERT_EQ(::symlink(QFile::encodeName(folder + "/target").constData(), QFile::encodeName(path).constData()),
                      0);
        else
            TestSupport::writeFile(path, "taken");
    }
    EXPECT_EQ(createUniqueFileFromTemplate(folder + "/t-X"), folder + "/t-A");
    EXPECT_FALSE(QFileInfo::exists(folder + "/target"));
    for (int i = 2; i < alphabet.size(); ++i)
        EXPECT_EQ(TestSupport::readFile(folder + "/t-" + alphabet[i]), "taken");

    // All taken now: a clear failure, no overwritten file.
    EXPECT_EQ(reasonOf([&] { createUniqueFileFromTemplate(folder + "/t-X"); }),
              QString("Unable to create a temporary file: ") + std::strerror(EEXIST));
    EXPECT_EQ(reasonOf([&] { createUniqueFileFromTemplate(folder + "/no-template"); }),
              QString("Unable to create a temporary file: ") + std::strerror(EINVAL));
    EXPECT_EQ(reasonOf([&] { createUniqueFileFromTemplate(folder + "/missing/t-XXXXXXXX"); }),
              QString("Unable to create a temporary file: ") + std::strerror(ENOENT));
}

TEST(Quarantine, ReleasedFromAFolderAndEverythingBelow)
{
    const QString root = TestSupport::makeTemporaryFolder("quarantine");
    QDir().mkpath(root + "/out/sub/deeper");
    const QStringList files = {root + "/out/a.mp3", root + "/out/sub/b.flac", root + "/out/sub/deeper/.c"};
    for (const QString &f : files)
        touch(f);
    const QString outside = root + "/outside.mp3";
    touch(outside);
    if (!setQuarantine(outside))
        GTEST_SKIP() << "the temporary folder's file system has no user extended attributes";
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root + "/out/link").constData()), 0);
    for (const QString &f : files + QStringList{root + "/out", root + "/out/sub"})
        ASSERT_TRUE(setQuarantine(f));

    releaseFromQuarantine(root + "/out");
    for (const QString &f : files + QStringList{root + "/out", root + "/out/sub"})
        EXPECT_FALSE(hasQuarantine(f)) << qPrintable(f);
    EXPECT_TRUE(hasQuarantine(outside)) << "links are not followed";

    ASSERT_TRUE(setQuarantine(outside));
    releaseFromQuarantine(outside);
    EXPECT_FALSE(hasQuarantine(outside));
    releaseFromQuarantine(root + "/missing"); // ignored

    errno = 0;
    EXPECT_EQ(removeXAttr("com.apple.quarantine", QString(), kXAttrNoFollow), -1);
    EXPECT_EQ(errno, 33);
    EXPECT_EQ(removeXAttr("com.apple.quarantine", outside, kXAttrNoFollow), -1) << "already removed";
    EXPECT_EQ(errno, ENODATA);
    ASSERT_TRUE(setQuarantine(outside));
    EXPECT_EQ(removeXAttr("user.com.apple.quarantine", outside, 0), 0) << "a namespaced name is kept";
}
