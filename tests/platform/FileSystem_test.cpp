// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystem.h"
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
#include <unistd.h>
#include <vector>

namespace {

// Tests the path helpers and the functions that create folders and temporary files. The string
// functions are checked from a table without touching the disk, while the others work on real
// files in temporary folders, including dangling links, occupied names and missing parents. Two
// small helpers support this: one creates an empty file, the other turns a thrown ZNException into
// its reason text so that failures can be compared as strings.
void touch(const QString &path)
{
    TestSupport::writeFile(path, QByteArray());
}

// Returns a null string when f throws nothing, so a comparison with an expected reason then fails.
// Exceptions of other types pass through and fail the test by themselves.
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
    // The last dot splits off the extension unless it is the first character of the name:
    // ".profile" has none, while "..flac" has "flac" and leaves "/x/.". Deleting the last
    // component of "a//b" drops both slashes, yet deleting an extension that is not there returns
    // that path unchanged.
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
    // Numbering starts at 2 and takes the lowest free number: with "song.mp3" and "song 3.mp3"
    // present the answer is "song 2.mp3". Only the last extension stays behind the number, so
    // "a.tar.gz" becomes "a.tar 2.gz".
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
            // A trailing slash in the table marks an entry to be made as a folder, which blocks a
            // name just as a file does.
            if (name.endsWith('/'))
                QDir().mkpath(folder + "/" + name);
            else
                touch(folder + "/" + name);
        }
        EXPECT_EQ(uniquePathForPath(folder + "/" + c.path), folder + "/" + c.expected);
    }

    // A dangling link is something: writing there would follow it.
    const QString folder = TestSupport::makeTemporaryFolder("unique-link");
    // The target does not exist, so a plain existence check that follows links would call this
    // name free.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(folder + "/a.mp3").constData()), 0);
    EXPECT_EQ(uniquePathForPath(folder + "/a.mp3"), folder + "/a 2.mp3");
}

TEST(CreateDirectories, CreateDirectoryIfMissingLeavesFilesAlone)
{
    const QString root = TestSupport::makeTemporaryFolder("mkdir");
    touch(root + "/file");
    createDirectoryIfMissing(root + "/file");
    EXPECT_TRUE(QFileInfo(root + "/file").isFile());
    createDirectoryIfMissing(root + "/a/b/c");
    EXPECT_TRUE(QFileInfo(root + "/a/b/c").isDir());
    // The parent is a regular file, so no folder can be made below it; an exception here would
    // fail the test.
    createDirectoryIfMissing(root + "/file/sub"); // fails quietly
    EXPECT_FALSE(QFileInfo::exists(root + "/file/sub"));
}

TEST(TemporaryFile, NamedBySessionCreatedEmptyAndPrivate)
{
    const QString first = getTemporaryFilePath();
    const QString second = getTemporaryFilePath();
    EXPECT_NE(first, second);
    // The session id as eight lowercase hex digits padded with zeros, so session 4660 gives
    // "00001234".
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
        // The mask drops the file type bits and leaves the permissions, which must allow only the
        // owner to read and write.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        QFile::remove(path);
    }
}

TEST(TemporaryFile, ManyThreadsGetDistinctFiles)
{
    std::vector<std::future<QStringList>> workers;
    // std::launch::async forces real threads; the default policy could run the work one after
    // another inside get.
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
    // The set merges equal paths, so fewer than 8 * 50 = 400 entries would mean that two calls
    // returned the same name.
    EXPECT_EQ(all.size(), 400);
    for (const QString &p : all)
        QFile::remove(p);
}

TEST(TemporaryFile, CreationIsExclusive)
{
    const QString folder = TestSupport::makeTemporaryFolder("exclusive");
    // One trailing X allows 62 names. The loop starts at index 1, which leaves "t-A" as the only
    // free one, and index 1 makes "t-B" the dangling link.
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
    // Starts at 2 because "t-B" is the link and has no content to read.
    for (int i = 2; i < alphabet.size(); ++i)
        EXPECT_EQ(TestSupport::readFile(folder + "/t-" + alphabet[i]), "taken");

    // All taken now: a clear failure, no overwritten file.
    EXPECT_EQ(reasonOf([&] { createUniqueFileFromTemplate(folder + "/t-X"); }),
              QString("Unable to create a temporary file: ") + std::strerror(EEXIST));
    // The name has no trailing X to fill in, which is reported as an invalid argument and not as a
    // name clash.
    EXPECT_EQ(reasonOf([&] { createUniqueFileFromTemplate(folder + "/no-template"); }),
              QString("Unable to create a temporary file: ") + std::strerror(EINVAL));
    EXPECT_EQ(reasonOf([&] { createUniqueFileFromTemplate(folder + "/missing/t-XXXXXXXX"); }),
              QString("Unable to create a temporary file: ") + std::strerror(ENOENT));
}
