// SPDX-License-Identifier: GPL-3.0-or-later
// The music-library hand-off against a real Music Player Daemon: each test
// starts its own mpd on a free loopback port and a private socket, with a
// temporary music folder, database, sticker file and playlist folder, and
// stops it by its process at the end. mpc reads back what the server holds.
#include "application/library/MPDMusicLibrary.h"
#include "application/library/MPDServerAddress.h"
#include "application/library/MusicLibraryHandOff.h"
#include "application/library/MusicLibrarySettings.h"
#include "conversion/EncoderSettings.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"

#include "DecoderTesting.h"
#include "MPDTestServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using OutputKind = MusicLibraryHandOff::OutputKind;

using namespace MPDTesting;

namespace {

// Hands audio files to the music library and checks three things together: the returned value,
// what the server then holds, and what was logged. Address resolving and output kinds are tested
// first and need no server. The fixtures then start a server for each test and clear the log, and
// the tests place files under its music folder, call the hand-off and read songs, tags, stickers
// and playlists back. The log is shared by all tests, so it must be cleared before a count of
// messages means anything. The last groups cover a server that can not be reached and one that
// asks for a password.
QString makeTaggedMP3(const QString &path, const QString &title)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The source tone is kept in a folder of its own, so the server can not pick it up as a second
    // song.
    const QString wave = DecoderTesting::makeTone(TestSupport::makeTemporaryFolder("tone") + "/tone.wav", 2, 16, 0.3);
    return DecoderTesting::make(
        path, "lame",
        {"--quiet", "--tt", title, "--ta", "The Artist", "--tl", "The Album", "--tn", "3/12", wave, path});
}

// Unlike makeTaggedMP3 this passes no tags, so any field that reaches the server for such a file
// must come from the metadata object.
QString makeWave(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return DecoderTesting::makeTone(path, 2, 16, 0.3);
}

// Joins all messages, so a search does not depend on their number. Tests that care about the count
// check it separately.
QString loggedText()
{
    return DecoderTesting::loggedMessages().join('\n');
}

} // namespace

// --- Where the server is ------------------------------------------------------

TEST(MPDServerAddress, ResolvesLikeMpcFromSettingsThenEnvironment)
{
    struct Case {
        const char *settingsHost;
        // 0 stands for not set and lets MPD_PORT decide, then 6600.
        unsigned settingsPort;
        // Both no value and an empty string count as not set: in the last case the password still
        // comes from MPD_HOST.
        std::optional<QString> settingsPassword;
        // A password ends at the first @, unless the value begins with one: "a@b@host" gives
        // password a and host b@host, while "@mpd" is a socket name without a password and
        // "pw@@mpd" is the same socket with one.
        const char *mpdHost;
        // Given as text, so it may be unusable: words, or 70000, which is above the highest TCP
        // port 65535, fall back to 6600.
        const char *mpdPort;
        const char *host;
        // Expected to be 0 for a socket, even where the settings give 7000 or MPD_PORT gives 6601.
        unsigned port;
        // A password in MPD_HOST belongs to the host named there. Once the settings name another
        // host it is dropped, though MPD_PORT still applies: "other" gets port 6601 and no
        // password.
        std::optional<QString> password;
        // The text for messages: an IPv6 address is put in brackets, a socket has no port, and the
        // password is left out.
        const char *description;
    };
    // The settings win field by field, not as a block: port 7000 with "pw@host" and "6601" gives
    // host, 7000 and pw.
    const Case cases[] = {
        {"", 0, {}, "", "", "localhost", 6600, {}, "localhost:6600"},
        {"", 0, {}, "music.example", "6601", "music.example", 6601, {}, "music.example:6601"},
        {"", 0, {}, "pw@music.example", "", "music.example", 6600, "pw", "music.example:6600"},
        {"", 0, {}, "pw@/run/mpd/socket", "6601", "/run/mpd/socket", 0, "pw", "/run/mpd/socket"},
        {"", 0, {}, "@mpd", "", "@mpd", 0, {}, "@mpd"},
        {"", 0, {}, "pw@@mpd", "", "@mpd", 0, "pw", "@mpd"},
        {"", 0, {}, "a@b@host", "", "b@host", 6600, "a", "b@host:6600"},
        {"", 0, {}, "pw@", "", "localhost", 6600, "pw", "localhost:6600"},
        {"", 0, {}, "::1", "", "::1", 6600, {}, "[::1]:6600"},
        {"", 0, {}, "host", "not a port", "host", 6600, {}, "host:6600"},
        {"", 0, {}, "host", "70000", "host", 6600, {}, "host:6600"},
        {"", 7000, {}, "pw@host", "6601", "host", 7000, "pw", "host:7000"},
        {"", 0, "mine", "pw@host", "", "host", 6600, "mine", "host:6600"},
        {"other", 0, {}, "pw@host", "6601", "other", 6601, {}, "other:6601"},
        {"/tmp/s", 7000, "mine", "", "", "/tmp/s", 0, "mine", "/tmp/s"},
        {"", 0, "", "pw@host", "", "host", 6600, "pw", "host:6600"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("MPD_HOST=") + c.mpdHost + " host=" + c.settingsHost);
        MusicLibrarySettings settings;
        settings.host = c.settingsHost;
        settings.port = c.settingsPort;
        settings.password = c.settingsPassword;
        // The environment values are passed in as arguments, so the result does not depend on the
        // variables of the process that runs the tests.
        const MPDServerAddress address = MPDServerAddress::resolve(settings, c.mpdHost, c.mpdPort);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.password, c.password);
        EXPECT_EQ(address.description(), c.description);
    }
}

TEST(MusicLibraryHandOff, OnlyAnAudioFileOutputInAWAVEFileCountsAsWAVE)
{
    // The file type counts only together with the AudioFile encoder: MP3 with the WAVE type, the
    // second case, must still be MP3.
    const struct {
        CodecId encoderType;
        uint32_t fileType;
        OutputKind kind;
    } cases[] = {
        {CodecId::MP3, 0, OutputKind::MP3},
        {CodecId::MP3, EncoderSettings::kFileTypeWAVE, OutputKind::MP3},
        {CodecId::AudioFile, EncoderSettings::kFileTypeWAVE, OutputKind::AudioFileWAVE},
        {CodecId::AudioFile, EncoderSettings::kFileTypeAIFF, OutputKind::AudioFileOther},
        {CodecId::AudioFile, EncoderSettings::kFileTypeM4A, OutputKind::AudioFileOther},
    };
    for (const auto &c : cases) {
        EncoderSettings settings;
        settings.setEncoderType(c.encoderType);
        settings.setFileType(c.fileType);
        EXPECT_EQ(MusicLibraryHandOff::outputKind(settings), c.kind) << int(c.encoderType) << " " << c.fileType;
    }
}

// --- Against a running server ----------------------------------------------------

class MPDMusicLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs against a server that did
        // not start.
        ASSERT_TRUE(server.start()) << server.output.toStdString();
        DecoderTesting::clearLog();
    }
    // On failure the server is stopped before its output is printed, so the text is not read while
    // the process may still be writing.
    void TearDown() override
    {
        if (HasFailure()) {
            server.stop();
            std::cerr << "mpd said:\n" << server.output.toStdString();
        }
    }

    MPDServer server;
    // Stays empty unless a derived fixture fills it; the MP3 tests rely on this to show that tags
    // come from the file.
    AudioMetadata metadata;
};

TEST_F(MPDMusicLibraryTest, TaggedMP3EntersTheDatabaseWithItsTags)
{
    // Over the socket the server tells its music folder; over TCP the setting names it.
    const struct {
        const char *how;
        MusicLibrarySettings settings;
    } ways[] = {{"socket", server.socketSettings()}, {"tcp", server.tcpSettings()}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        // The way is part of both path and title, so the second pass can not succeed on the song
        // left by the first.
        const QString uri = QString("Artist/Album/%1 Song.mp3").arg(way.how);
        makeTaggedMP3(server.musicFolder + "/" + uri, QString("Title über %1").arg(way.how));

        EXPECT_TRUE(
            MusicLibraryHandOff::addToMPD(server.musicFolder + "/" + uri, metadata, OutputKind::MP3, way.settings));

        // metadata is empty here, so these values can only come from the tags in the file; the
        // track written as 3/12 is read back as 3.
        EXPECT_EQ(server.mpcOutput({"-f", "%title%\t%artist%\t%album%\t%track%", "listall", uri}),
                  QString("Title über %1\tThe Artist\tThe Album\t3\n").arg(way.how));
        EXPECT_TRUE(server.stickers(uri).isEmpty());
    }
    EXPECT_TRUE(server.playlists().isEmpty());
    EXPECT_EQ(DecoderTesting::loggedMessages(), QStringList());
}

TEST_F(MPDMusicLibraryTest, PlaylistIsMadeOnceAndAnExistingOneIsReused)
{
    // A playlist the user already has, and one whose name only starts alike.
    makeTaggedMP3(server.musicFolder + "/old.mp3", "Old");
    // Waits for the update to end, so old.mp3 is in the database before the playlists that name it
    // are used.
    server.mpc({"update", "--wait", "old.mp3"});
    TestSupport::writeFile(server.playlistFolder + "/Road Trip.m3u", "old.mp3\n");
    TestSupport::writeFile(server.playlistFolder + "/Road Trip 2.m3u", "old.mp3\n");

    MusicLibrarySettings settings = server.socketSettings();
    settings.addToPlaylist = true;
    // Each playlist gets two songs: the first add finds or makes it, the second must append to the
    // same one.
    const struct {
        const char *file;
        const char *playlist;
    } adds[] = {
        {"a.mp3", "Road Trip"}, {"b.mp3", "Road Trip"}, {"c.mp3", "Neue Liste · 1969"}, {"d.mp3", "Neue Liste · 1969"}};
    for (const auto &add : adds) {
        const QString path = makeTaggedMP3(server.musicFolder + "/" + add.file, add.file);
        settings.playlistName = add.playlist;
        EXPECT_TRUE(MusicLibraryHandOff::addToMPD(path, metadata, OutputKind::MP3, settings)) << add.file;
    }

    EXPECT_EQ(server.playlists(), QStringList({"Neue Liste · 1969", "Road Trip", "Road Trip 2"}));
    EXPECT_EQ(server.playlist("Road Trip"), QStringList({"old.mp3", "a.mp3", "b.mp3"}));
    // Still one entry, which shows that the name is compared as a whole and not by its beginning.
    EXPECT_EQ(server.playlist("Road Trip 2"), QStringList({"old.mp3"}));
    EXPECT_EQ(server.playlist("Neue Liste · 1969"), QStringList({"c.mp3", "d.mp3"}));
    EXPECT_EQ(DecoderTesting::loggedMessages(), QStringList());
}

TEST_F(MPDMusicLibraryTest, UnusablePlaylistNameStillAddsTheFileToTheLibrary)
{
    MusicLibrarySettings settings = server.socketSettings();
    settings.addToPlaylist = true;
    // No name at all, a slash, which can not be part of a playlist's file name, and a line break,
    // which would end a protocol command.
    const char *names[] = {"", "Artist/Album", "two\nlines"};
    int n = 0;
    for (const char *name : names) {
        SCOPED_TRACE(name);
        DecoderTesting::clearLog();
        // A new name each time, so the check below can not be met by a song from an earlier round.
        const QString uri = QString("song %1.mp3").arg(n++);
        const QString path = makeTaggedMP3(server.musicFolder + "/" + uri, uri);
        settings.playlistName = name;

        // False although the song arrives: the result covers the playlist step as well, so it does
        // not tell whether the file was added.
        EXPECT_FALSE(MusicLibraryHandOff::addToMPD(path, metadata, OutputKind::MP3, settings));

        EXPECT_TRUE(server.songs().contains(uri));
        ASSERT_EQ(DecoderTesting::loggedMessages().size(), 1);
        EXPECT_TRUE(loggedText().contains("can not keep a playlist named")) << loggedText().toStdString();
    }
    EXPECT_TRUE(server.playlists().isEmpty());
}

class TrackFieldsTest : public MPDMusicLibraryTest {
protected:
    void SetUp() override
    {
        // Overriding replaces the base version, so it has to be called here or there would be no
        // server.
        MPDMusicLibraryTest::SetUp();
        metadata.setTrackTitle("Name \"quoted\"");
        metadata.setAlbumTitle("Album");
        metadata.setTrackArtist("Artist");
        metadata.setAlbumArtist("Album Artist");
        metadata.setTrackComposer("Composer");
        metadata.setTrackGenre("Jazz");
        metadata.setTrackComment("C:\\path");
        // Holds a plain line feed, a carriage return with line feed, and a backslash followed by
        // the letter n, so the stickers must keep real breaks apart from text that only looks like
        // one.
        metadata.setLyrics("First line\nSecond line\r\nThird \\n is not a break");
        metadata.setTrackNumber(4);
        metadata.setTotalTracks(9);
        metadata.setDiscNumber(1);
        metadata.setDiscTotal(2);
        metadata.setTrackYear(1969);
        // No grouping, no BPM.
    }
};

TEST_F(TrackFieldsTest, WAVEOutputGetsTheFieldsAsStickers)
{
    const QString path = makeWave(server.musicFolder + "/live/take.wav");
    // A value left from an earlier conversion of the same file.
    server.mpc({"update", "--wait", "live/take.wav"});
    // A sticker can only be set on a song the database knows, hence the update first. The value
    // must be gone afterwards, since the expected map has no grouping.
    ASSERT_EQ(server.mpc({"sticker", "live/take.wav", "set", "grouping", "stale"}).exitCode, 0);

    EXPECT_TRUE(MusicLibraryHandOff::addToMPD(path, metadata, OutputKind::AudioFileWAVE, server.tcpSettings()));

    // The whole map is compared, so an extra sticker fails too. Breaks become backslash and n
    // while a backslash is doubled, which keeps the two apart. The BPM that was not set is
    // expected as 0, the missing grouping not at all.
    const QMap<QString, QString> expected = {
        {"album", "Album"},          {"albumArtist", "Album Artist"},
        {"artist", "Artist"},        {"bpm", "0"},
        {"comment", "C:\\\\path"},   {"composer", "Composer"},
        {"discCount", "2"},          {"discNumber", "1"},
        {"genre", "Jazz"},           {"lyrics", "First line\\nSecond line\\r\\nThird \\\\n is not a break"},
        {"name", "Name \"quoted\""}, {"trackCount", "9"},
        {"trackNumber", "4"},        {"year", "1969"},
    };
    EXPECT_EQ(server.stickers("live/take.wav"), expected);
    EXPECT_EQ(DecoderTesting::loggedMessages(), QStringList());
}

TEST_F(TrackFieldsTest, OnlyWAVEOutputsGetStickers)
{
    // The metadata is filled and both files are real WAVE files, so only the kind passed in can
    // keep the stickers away.
    for (OutputKind kind : {OutputKind::MP3, OutputKind::AudioFileOther}) {
        const QString uri = QString("kind %1.wav").arg(int(kind));
        const QString path = makeWave(server.musicFolder + "/" + uri);
        EXPECT_TRUE(MusicLibraryHandOff::addToMPD(path, metadata, kind, server.socketSettings()));
        EXPECT_TRUE(server.songs().contains(uri));
        EXPECT_TRUE(server.stickers(uri).isEmpty()) << uri.toStdString();
    }
}

// The lyrics take 200000 bytes in UTF-8. Cutting them must not count as a failure: the call still
// returns true and leaves one message in the log.
TEST_F(TrackFieldsTest, OverlongValueIsShortenedAndTheRestStillArrives)
{
    // Far longer than one command line of MPD, in two-byte characters.
    metadata.setLyrics(QString(100000, QChar(0x00FC)));
    const QString path = makeWave(server.musicFolder + "/long.wav");

    EXPECT_TRUE(MusicLibraryHandOff::addToMPD(path, metadata, OutputKind::AudioFileWAVE, server.socketSettings()));

    const QMap<QString, QString> stickers = server.stickers("long.wav");
    const QString lyrics = stickers.value("lyrics");
    // The lower bound makes sure that a good part of the text is kept; dropping the value or
    // cutting it to a few words would fail.
    EXPECT_GT(lyrics.toUtf8().size(), 4000);
    EXPECT_LE(lyrics.toUtf8().size(), MPDMusicLibrary::kMaxCommandLineBytes);
    // A cut through the middle of a two-byte character would leave a damaged one at the end, and
    // this comparison would fail.
    EXPECT_EQ(lyrics, QString(lyrics.size(), QChar(0x00FC)));
    // The stickers after it in the same connection are there too.
    EXPECT_EQ(stickers.value("name"), "Name \"quoted\"");
    EXPECT_EQ(stickers.value("year"), "1969");
    ASSERT_EQ(DecoderTesting::loggedMessages().size(), 1);
    EXPECT_TRUE(loggedText().contains("\"lyrics\" of \"long.wav\" was shortened")) << loggedText().toStdString();
}

TEST_F(MPDMusicLibraryTest, FileOutsideTheMusicFolderIsNotAdded)
{
    const QString elsewhere = TestSupport::makeTemporaryFolder("elsewhere");
    // Only the first path differs from the music folder at its beginning. The other two start with
    // the same text, so a plain prefix test would let them in: one climbs out through "..", the
    // other goes on with "-extra".
    const QString paths[] = {
        makeTaggedMP3(elsewhere + "/outside.mp3", "Outside"),
        makeTaggedMP3(server.musicFolder + "/../climbed.mp3", "Climbed"),
        // Its folder's name starts with the music folder's.
        makeTaggedMP3(server.musicFolder + "-extra/sibling.mp3", "Sibling"),
    };
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        DecoderTesting::clearLog();
        EXPECT_FALSE(MusicLibraryHandOff::addToMPD(path, metadata, OutputKind::MP3, server.socketSettings()));
        ASSERT_EQ(DecoderTesting::loggedMessages().size(), 1);
        // Both values are filled in by one call, so a percent sign in the path is not taken for a
        // second placeholder. The path is expected as it was passed, with its ".." unresolved.
        EXPECT_TRUE(loggedText().contains(QString("can not add \"%1\" to its library: the file is not inside its "
                                                  "music folder \"%2\"")
                                              .arg(path, server.musicFolder)))
            << loggedText().toStdString();
    }
    // Checked once after the loop, as it covers all three files.
    EXPECT_EQ(server.songs(), QStringList());
}

TEST_F(MPDMusicLibraryTest, OverTCPWithoutAMusicFolderSettingTheMessageSaysWhatIsMissing)
{
    // The file does lie in the music folder, so the missing setting is the only reason for the
    // failure.
    const QString path = makeTaggedMP3(server.musicFolder + "/song.mp3", "Song");
    EXPECT_FALSE(MusicLibraryHandOff::addToMPD(path, metadata, OutputKind::MP3, server.tcpSettings(false)));
    ASSERT_EQ(DecoderTesting::loggedMessages().size(), 1);
    EXPECT_TRUE(loggedText().contains("does not tell its music folder")) << loggedText().toStdString();
    // The message has to say which server was asked, port included, as several may be in use.
    EXPECT_TRUE(loggedText().contains("127.0.0.1:" + QString::number(server.port)));
    EXPECT_EQ(server.songs(), QStringList());
}

TEST_F(MPDMusicLibraryTest, FileTheServerCanNotReadOrNameIsReported)
{
    // No decoder of MPD takes a text file.
    TestSupport::writeFile(server.musicFolder + "/notes.txt", "not audio");
    // The file is inside the music folder and can be read, so the failure has to come from the
    // server's answer and not from the check of the path.
    EXPECT_FALSE(MusicLibraryHandOff::addToMPD(server.musicFolder + "/notes.txt", metadata, OutputKind::MP3,
                                               server.socketSettings()));
    EXPECT_TRUE(loggedText().contains("did not take \"notes.txt\" into its database")) << loggedText().toStdString();

    // A line break would end the command early and start another one.
    DecoderTesting::clearLog();
    TestSupport::writeFile(server.playlistFolder + "/Keep.m3u", "");
    // The file exists under this name, as quotes and line breaks are allowed in Linux file names;
    // only the protocol stands in the way.
    const QString broken = makeTaggedMP3(server.musicFolder + "/x\"\nplaylistclear \"Keep.mp3", "Broken");
    EXPECT_FALSE(MusicLibraryHandOff::addToMPD(broken, metadata, OutputKind::MP3, server.socketSettings()));
    ASSERT_EQ(DecoderTesting::loggedMessages().size(), 1);
    EXPECT_TRUE(loggedText().contains("can not carry a line break in a file name")) << loggedText().toStdString();
    // Covers both halves of the test: neither the text file nor the MP3 became a song.
    EXPECT_EQ(server.songs(), QStringList());
    EXPECT_TRUE(QFile::exists(server.playlistFolder + "/Keep.m3u"));
}

// --- Without a server ------------------------------------------------------------

TEST(MPDMusicLibraryWithoutServer, DoesNothingLogsOnceAndReturnsWithinTheTimeout)
{
    SilentListener silent;
    // Port 0 would mean that the listener has none, and the address would then fall back to
    // another port.
    ASSERT_NE(silent.port(), 0u);
    // The folder exists and the socket in it does not, so connecting fails at once without a wait.
    const QString missingSocket = TestSupport::makeTemporaryFolder("nosocket") + "/socket";
    const struct {
        const char *what;
        QString host;
        unsigned port;
    } cases[] = {
        {"nothing listening", "127.0.0.1", freePort()},
        {"no greeting", "127.0.0.1", silent.port()},
        {"no socket", missingSocket, 0},
    };
    AudioMetadata metadata;
    // Made before the timer starts, so the time for encoding is not measured.
    const QString file = makeTaggedMP3(TestSupport::makeTemporaryFolder("music") + "/song.mp3", "Song");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DecoderTesting::clearLog();
        MusicLibrarySettings settings;
        settings.host = c.host;
        settings.port = c.port;
        // Matters most for the silent listener: MPD speaks first on a new connection, so a client
        // that gets no greeting can only give up after a time.
        settings.connectTimeout = 400ms;
        // Stickers and a playlist are both asked for, so the single message below shows that no
        // later step runs and logs after the connection has failed.
        settings.addToPlaylist = true;
        settings.playlistName = "List";
        QElapsedTimer timer;
        timer.start();

        EXPECT_FALSE(MusicLibraryHandOff::addToMPD(file, metadata, OutputKind::AudioFileWAVE, settings));

        // Well above the 400 ms limit, to leave room on a slow machine, yet low enough to catch a
        // call that hangs.
        EXPECT_LT(timer.elapsed(), 3000);
        ASSERT_EQ(DecoderTesting::loggedMessages().size(), 1);
        // A socket is named by its path alone, as port 0 is not shown.
        const QString address = c.port ? QString("%1:%2").arg(c.host).arg(c.port) : c.host;
        EXPECT_TRUE(loggedText().startsWith("Unable to connect to the Music Player Daemon at " + address + ": "))
            << loggedText().toStdString();
    }
}

// --- A server with a password ------------------------------------------------------

class MPDPasswordTest : public ::testing::Test {
protected:
    static constexpr const char *kPassword = "s3cret-Pass";
    // Neither password is contained in the other, so the searches of the log can tell which one
    // was shown.
    static constexpr const char *kWrongPassword = "guess-Word";

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.output.toStdString();
        DecoderTesting::clearLog();
    }

    // Makes a new file for each name and returns the hand-off's result unchecked, so a test can
    // expect success or failure.
    bool addSong(const QString &name, const MusicLibrarySettings &settings)
    {
        const QString path = makeTaggedMP3(server.musicFolder + "/" + name, name);
        return MusicLibraryHandOff::addToMPD(path, metadata, OutputKind::MP3, settings);
    }

    MPDServer server{QString(kPassword)};
    AudioMetadata metadata;
};

TEST_F(MPDPasswordTest, RightPasswordFromSettingsOrEnvironmentWorks)
{
    EXPECT_TRUE(addSong("settings.mp3", server.socketSettings()));
    {
        // With empty settings everything comes from this variable: the part before the @ is the
        // password, the rest the socket path. The override lasts for the inner block only.
        ScopedEnvironment host("MPD_HOST", QByteArray(kPassword) + "@" + QFile::encodeName(server.socketPath));
        EXPECT_TRUE(addSong("environment.mp3", MusicLibrarySettings{}));
    }
    EXPECT_EQ(DecoderTesting::loggedMessages(), QStringList());
    QStringList songs = server.songs();
    // Sorted because the order of the server's listing is not under test.
    songs.sort();
    EXPECT_EQ(songs, QStringList({"environment.mp3", "settings.mp3"}));
}

TEST_F(MPDPasswordTest, WrongOrMissingPasswordFailsCleanlyWithoutShowingIt)
{
    const struct {
        const char *what;
        std::optional<QString> password;
        // The two cases fail at different points: a wrong password is refused when it is sent, a
        // missing one only when a command needs a permission.
        const char *message;
    } cases[] = {
        {"wrong", QString(kWrongPassword), "refused the password: incorrect password"},
        {"missing", std::nullopt, "you don't have permission"},
    };
    QString everythingLogged;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DecoderTesting::clearLog();
        MusicLibrarySettings settings = server.tcpSettings();
        settings.password = c.password;
        EXPECT_FALSE(addSong(QString("%1.mp3").arg(c.what), settings));
        ASSERT_EQ(DecoderTesting::loggedMessages().size(), 1);
        EXPECT_TRUE(loggedText().contains(c.message)) << loggedText().toStdString();
        // Collected before the next round clears the log, so the search at the end covers every
        // attempt.
        everythingLogged += ErrorLog::shared().errorLogAsString();
    }
    {
        // Through MPD_HOST, where the password is part of the address.
        ScopedEnvironment host("MPD_HOST", QByteArray(kWrongPassword) + "@127.0.0.1");
        ScopedEnvironment port("MPD_PORT", QByteArray::number(server.port));
        DecoderTesting::clearLog();
        EXPECT_FALSE(addSong("environment.mp3", MusicLibrarySettings{}));
        EXPECT_EQ(DecoderTesting::loggedMessages().size(), 1);
        everythingLogged += ErrorLog::shared().errorLogAsString();
    }
    EXPECT_FALSE(everythingLogged.contains(kWrongPassword)) << everythingLogged.toStdString();
    // The right password is looked for too, although no attempt here is meant to send it.
    EXPECT_FALSE(everythingLogged.contains(kPassword)) << everythingLogged.toStdString();
    // None of the three attempts may have added a song, whatever was logged.
    EXPECT_EQ(server.songs(), QStringList());
}
