// SPDX-License-Identifier: GPL-3.0-or-later
// zelvanto-cli convert --add-to-library against a private Music Player Daemon:
// the outputs reach its database and playlists; without a server, or for a
// file outside its music folder, the conversion still succeeds and says why
// the hand-off did nothing.
#include "MPDTestServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace MPDTesting;
using TestSupport::run;

namespace {

// Runs the command-line converter as a separate process on two short tagged FLAC files, then asks
// a daemon started by the test what it has received. The fixture makes the sources for every test,
// and its convert method changes MPD_HOST for the length of one run. A test starts the server
// first, because the socket path and music folder go into the command's arguments. Afterwards it
// reads back the database, playlists and stickers and compares them with the tags written into the
// sources.
class AddToLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder("add-to-library");
        in = root + "/in";
        QDir().mkpath(in);
        // Titles differ by file while artist and album are shared. A playlist named after
        // {albumTitle} is therefore the same one for both files.
        for (const char *name : {"one", "two"})
            TestSupport::runOrFail("ffmpeg",
                                   {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-ac", "2",
                                    "-metadata", QString("title=Title %1").arg(name), "-metadata", "artist=The Artist",
                                    "-metadata", "album=The Album", in + "/" + name + ".flac"});
    }

    // The command with MPD_HOST pointing at `host`.
    TestSupport::ProcessResult convert(const QString &host, const QStringList &arguments)
    {
        // The child process inherits the environment, so the variable has to be set before the run
        // and can be put back once run returns.
        const QByteArray old = qgetenv("MPD_HOST");
        qputenv("MPD_HOST", host.toUtf8());
        auto result = run(TestSupport::cliPath(), QStringList{"convert"} + arguments + QStringList{in}, 60000);
        qputenv("MPD_HOST", old);
        return result;
    }

    QString root, in;
};

} // namespace

TEST_F(AddToLibrary, OutputsReachTheDatabaseAndOnePlaylistByItsName)
{
    MPDServer server;
    ASSERT_TRUE(server.start()) << server.output.toStdString();
    // Outputs have to lie below the music folder for the hand-off, and the daemon then names songs
    // by their path relative to it.
    const QString out = server.musicFolder + "/converted";

    auto first = convert(server.socketPath, {"-f", "mp3", "-o", out, "--add-to-library", "--playlist", "{albumTitle}"});
    ASSERT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    EXPECT_EQ(server.mpcOutput({"-f", "%file%\t%title%\t%artist%", "listall"}),
              "converted/one.mp3\tTitle one\tThe Artist\nconverted/two.mp3\tTitle two\tThe Artist\n");
    EXPECT_EQ(server.playlists(), QStringList{"The Album"});
    // Jobs run at once: the playlist has the files in the order they finished.
    QStringList entries = server.playlist("The Album");
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"converted/one.mp3", "converted/two.mp3"}));

    // Another format later: the playlist of that name is reused, not doubled.
    auto second = convert(server.socketPath, {"-f", "mp3:cbr=128", "-o", out, "-n", "{trackTitle} cbr",
                                              "--add-to-library", "--playlist", "{albumTitle}"});
    ASSERT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_EQ(server.playlists(), QStringList{"The Album"});
    // The naming pattern gives \"Title one cbr\" and so on, so the second run adds new files
    // beside the first: 2 + 2 entries.
    EXPECT_EQ(server.playlist("The Album").size(), 4);

    // Not asked for: nothing reaches the server.
    auto plain = convert(server.socketPath, {"-f", "mp3", "-o", out + "/plain"});
    ASSERT_EQ(plain.exitCode, 0);
    // The file lies inside the music folder all the same, so its absence shows that no database
    // update was requested.
    EXPECT_FALSE(server.songs().contains("converted/plain/one.mp3"));
}

TEST_F(AddToLibrary, AWaveOutputCarriesItsFieldsAsStickers)
{
    MPDServer server;
    ASSERT_TRUE(server.start()) << server.output.toStdString();
    const QString out = server.musicFolder + "/wave";
    auto result = convert(server.socketPath, {"-f", "wav", "-o", out, "--add-to-library"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    // Stickers are looked up by the song's path relative to the music folder.
    const QMap<QString, QString> stickers = server.stickers("wave/one.wav");
    EXPECT_EQ(stickers.value("name"), "Title one");
    EXPECT_EQ(stickers.value("artist"), "The Artist");
    EXPECT_EQ(stickers.value("album"), "The Album");
    // MP3 carries its own tags: no stickers for it.
    auto mp3 = convert(server.socketPath, {"-f", "mp3", "-o", out, "--add-to-library"});
    ASSERT_EQ(mp3.exitCode, 0);
    EXPECT_TRUE(server.stickers("wave/one.mp3").isEmpty());
}

TEST_F(AddToLibrary, WithoutAServerOrOutsideItsFolderTheConversionStillSucceeds)
{
    MPDServer server;
    ASSERT_TRUE(server.start()) << server.output.toStdString();
    // The first host is a path in the test's folder with no socket behind it. The second is the
    // running server, with outputs written outside its music folder.
    const struct {
        const char *name;
        QString host;
        QString out;
        const char *message;
    } cases[] = {
        {"no server", root + "/no-socket", root + "/out-a", "Unable to connect to the Music Player Daemon"},
        {"outside the music folder", server.socketPath, root + "/out-b", "is not inside its music folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        auto result = convert(c.host, {"-f", "mp3", "-o", c.out, "--add-to-library"});
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.contains(c.message)) << result.standardError.toStdString();
        // A hand-off that did nothing does not count as a failed conversion, in the summary or in
        // the exit status.
        EXPECT_TRUE(result.standardError.contains("2 converted, 0 skipped, 0 failed"));
        EXPECT_TRUE(QFileInfo::exists(c.out + "/one.mp3"));
        EXPECT_LT(clock.elapsed(), 20000) << "the hand-off is bounded by its timeouts";
    }
    // Checked after both cases: neither may have left a song in the running server's database.
    EXPECT_TRUE(server.songs().isEmpty());
}
