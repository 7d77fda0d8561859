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

namespace {

// A TCP socket on a free loopback port that listens but never accepts: the
// kernel completes the connection, and no greeting ever comes.
class SilentListener {
public:
    SilentListener()
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(_fd, 4) != 0 ||
            ::getsockname(_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        _port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    unsigned port() const { return _port; }

private:
    int _fd = -1;
    unsigned _port = 0;
};

// A loopback port nobody listens on (taken from the kernel, then released).
unsigned freePort()
{
    return SilentListener().port();
}

// Sets an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *_name;
    bool _had;
    QByteArray _old;
};

// One private mpd process.
class MPDServer {
public:
    explicit MPDServer(std::optional<QString> password = std::nullopt) : _password(std::move(password)) {}
    ~MPDServer() { stop(); }
    MPDServer(const MPDServer &) = delete;
    MPDServer &operator=(const MPDServer &) = delete;

    // Starts the server and waits until it answers; retries with another
    // port when the one chosen was taken meanwhile.
    bool start()
    {
        root = TestSupport::makeTemporaryFolder("mpd");
        musicFolder = root + "/music";
        playlistFolder = root + "/playlists";
        socketPath = root + "/socket";
        QDir().mkpath(musicFolder);
        QDir().mkpath(playlistFolder);
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = freePort();
            writeConfiguration();
            _process = std::make_unique<QProcess>();
            _process->setProcessChannelMode(QProcess::MergedChannels);
            _process->start("mpd", {"--no-daemon", "--stderr", root + "/mpd.conf"});
            if (!_process->waitForStarted())
                return false;
            if (TestSupport::spinUntil([&] { return answers() || _process->state() == QProcess::NotRunning; }, 10000) &&
                _process->state() == QProcess::Running)
                return true;
            stop();
        }
        return false;
    }

    void stop()
    {
        if (!_process)
            return;
        _process->terminate();
        if (!_process->waitForFinished(5000)) {
            _process->kill();
            _process->waitForFinished();
        }
        output += _process->readAll();
        _process.reset();
    }

    // mpc against this server, through its socket, with its password.
    TestSupport::ProcessResult mpc(const QStringList &arguments) const
    {
        QStringList all = {"-h", _password ? *_password + "@" + socketPath : socketPath};
        return TestSupport::run("mpc", all + arguments, 30000);
    }
    QString mpcOutput(const QStringList &arguments) const { return QString::fromUtf8(mpc(arguments).standardOutput); }

    // The stored playlists, sorted.
    QStringList playlists() const
    {
        QStringList names = mpcOutput({"lsplaylists"}).split('\n', Qt::SkipEmptyParts);
        names.sort();
        return names;
    }
    QStringList playlist(const QString &name) const
    {
        return mpcOutput({"-f", "%file%", "playlist", name}).split('\n', Qt::SkipEmptyParts);
    }
    QStringList songs() const { return mpcOutput({"-f", "%file%", "listall"}).split('\n', Qt::SkipEmptyParts); }
    QMap<QString, QString> stickers(const QString &uri) const
    {
        QMap<QString, QString> result;
        for (const QString &line : mpcOutput({"sticker", uri, "list"}).split('\n', Qt::SkipEmptyParts))
            result.insert(line.section('=', 0, 0), line.section('=', 1));
        return result;
    }

    // Settings that reach this server over its socket.
    MusicLibrarySettings socketSettings() const
    {
        MusicLibrarySettings settings;
        settings.host = socketPath;
        settings.password = _password;
        return settings;
    }
    // Settings that reach it over TCP, where it does not tell its music folder.
    MusicLibrarySettings tcpSettings(bool withMusicFolder = true) const
    {
        MusicLibrarySettings settings;
        settings.host = "127.0.0.1";
        settings.port = port;
        settings.password = _password;
        if (withMusicFolder)
            settings.musicDirectory = musicFolder;
        return settings;
    }

    QString root, musicFolder, playlistFolder, socketPath;
    unsigned port = 0;
    QByteArray output;

private:
    bool answers() const { return QFile::exists(socketPath) && mpc({"status"}).exitCode == 0; }

    void writeConfiguration() const
    {
        QString text = QString("music_directory \"%1\"\n"
                               "playlist_directory \"%2\"\n"
                               "db_file \"%3/database\"\n"
                               "sticker_file \"%3/sticker.sql\"\n"
                               "bind_to_address \"127.0.0.1\"\n"
                               "bind_to_address \"%4\"\n"
                               "port \"%5\"\n"
                               "auto_update \"no\"\n"
                               "zeroconf_enabled \"no\"\n"
                               "audio_output {\n  type \"null\"\n  name \"none\"\n}\n")
                           .arg(musicFolder, playlistFolder, root, socketPath)
                           .arg(port);
        if (_password)
            text += QString("password \"%1@read,add,control,admin\"\ndefault_permissions \"\"\n").arg(*_password);
        TestSupport::writeFile(root + "/mpd.conf", text.toUtf8());
    }

    std::optional<QString> _password;
    std::unique_ptr<QProcess> _process;
};

// An MP3 with ID3 tags written by lame.
QString makeTaggedMP3(const QString &path, const QString &title)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString wave = DecoderTesting::makeTone(TestSupport::makeTemporaryFolder("tone") + "/tone.wav", 2, 16, 0.3);
    return DecoderTesting::make(
        path, "lame",
        {"--quiet", "--tt", title, "--ta", "The Artist", "--tl", "The Album", "--tn", "3/12", wave, path});
}

QString makeWave(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return DecoderTesting::makeTone(path, 2, 16, 0.3);
}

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
        unsigned settingsPort;
        std::optional<QString> settingsPassword;
        const char *mpdHost;
        const char *mpdPort;
        const char *host;
        unsigned port;
        std::optional<QString> password;
        const char *description;
    };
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
        const MPDServerAddress address = MPDServerAddress::resolve(settings, c.mpdHost, c.mpdPort);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.password, c.password);
        EXPECT_EQ(address.description(), c.description);
    }
}

TEST(MusicLibraryHandOff, OnlyAnAudioFileOutputInAWAVEFileCountsAsWAVE)
{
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
        ASSERT_TRUE(server.start()) << server.output.toStdString();
        DecoderTesting::clearLog();
    }
    void TearDown() override
    {
        if (HasFailure()) {
            server.stop();
            std::cerr << "mpd said:\n" << server.output.toStdString();
        }
    }

    MPDServer server;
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
        const QString uri = QString("Artist/Album/%1 Song.mp3").arg(way.how);
        makeTaggedMP3(server.musicFolder + "/" + uri, QString("Title über %1").arg(way.how));

        EXPECT_TRUE(
            MusicLibraryHandOff::addToMPD(server.musicFolder + "/" + uri, metadata, OutputKind::MP3, way.settings));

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
    server.mpc({"update", "--wait", "old.mp3"});
    TestSupport::writeFile(server.playlistFolder + "/Road Trip.m3u", "old.mp3\n");
    TestSupport::writeFile(server.playlistFolder + "/Road Trip 2.m3u", "old.mp3\n");

    MusicLibrarySettings settings = server.socketSettings();
    settings.addToPlaylist = true;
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
    EXPECT_EQ(server.playlist("Road Trip 2"), QStringList({"old.mp3"}));
    EXPECT_EQ(server.playlist("Neue Liste · 1969"), QStringList({"c.mp3", "d.mp3"}));
    EXPECT_EQ(DecoderTesting::loggedMessages(), QStringList());
}

TEST_F(MPDMusicLibraryTest, UnusablePlaylistNameStillAddsTheFileToTheLibrary)
{
    MusicLibrarySettings settings = server.socketSettings();
    settings.addToPlaylist = true;
    const char *names[] = {"", "Artist/Album", "two\nlines"};
    int n = 0;
    for (const char *name : names) {
        SCOPED_TRACE(name);
        DecoderTesting::clearLog();
        const QString uri = QString("song %1.mp3").arg(n++);
        const QString path = makeTaggedMP3(server.musicFolder + "/" + uri, uri);
        settings.playlistName = name;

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
        MPDMusicLibraryTest::SetUp();
        metadata.setTrackTitle("Name \"quoted\"");
        metadata.setAlbumTitle("Album");
        metadata.setTrackArtist("Artist");
        metadata.setAlbumArtist("Album Artist");
        metadata.setTrackComposer("Composer");
        metadata.setTrackGenre("Jazz");
        metadata.setTrackComment("C:\\path");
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
    ASSERT_EQ(server.mpc({"sticker", "live/take.wav", "set", "grouping", "stale"}).exitCode, 0);

    EXPECT_TRUE(MusicLibraryHandOff::addToMPD(path, metadata, OutputKind::AudioFileWAVE, server.tcpSettings()));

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
    for (OutputKind kind : {OutputKind::MP3, OutputKind::AudioFileOther}) {
        const QString uri = QString("kind %1.wav").arg(int(kind));
        const QString path = makeWave(server.musicFolder + "/" + uri);
        EXPECT_TRUE(MusicLibraryHandOff::addToMPD(path, metadata, kind, server.socketSettings()));
        EXPECT_TRUE(server.songs().contains(uri));
        EXPECT_TRUE(server.stickers(uri).isEmpty()) << uri.toStdString();
    }
}

TEST_F(TrackFieldsTest, OverlongValueIsShortenedAndTheRestStillArrives)
{
    // Far longer than one command line of MPD, in two-byte characters.
    metadata.setLyrics(QString(100000, QChar(0x00FC)));
    const QString path = makeWave(server.musicFolder + "/long.wav");

    EXPECT_TRUE(MusicLibraryHandOff::addToMPD(path, metadata, OutputKind::AudioFileWAVE, server.socketSettings()));

    const QMap<QString, QString> stickers = server.stickers("long.wav");
    const QString lyrics = stickers.value("lyrics");
    EXPECT_GT(lyrics.toUtf8().size(), 4000);
    EXPECT_LE(lyrics.toUtf8().size(), MPDMusicLibrary::kMaxCommandLineBytes);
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
        EXPECT_TRUE(loggedText().contains(QString("can not add \"%1\" to its library: the file is not inside its "
                                                  "music folder \"%2\"")
                                              .arg(path, server.musicFolder)))
            << loggedText().toStdString();
    }
    EXPECT_EQ(server.songs(), QStringList());
}

TEST_F(MPDMusicLibraryTest, OverTCPWithoutAMusicFolderSettingTheMessageSaysWhatIsMissing)
{
    const QString path = makeTaggedMP3(server.musicFolder + "/song.mp3", "Song");
    EXPECT_FALSE(MusicLibraryHandOff::addToMPD(path, metadata, OutputKind::MP3, server.tcpSettings(false)));
    ASSERT_EQ(DecoderTesting::loggedMessages().size(), 1);
    EXPECT_TRUE(loggedText().contains("does not tell its music folder")) << loggedText().toStdString();
    EXPECT_TRUE(loggedText().contains("127.0.0.1:" + QString::number(server.port)));
    EXPECT_EQ(server.songs(), QStringList());
}

TEST_F(MPDMusicLibraryTest, FileTheServerCanNotReadOrNameIsReported)
{
    // No decoder of MPD takes a text file.
    TestSupport::writeFile(server.musicFolder + "/notes.txt", "not audio");
    EXPECT_FALSE(MusicLibraryHandOff::addToMPD(server.musicFolder + "/notes.txt", metadata, OutputKind::MP3,
                                               server.socketSettings()));
    EXPECT_TRUE(loggedText().contains("did not take \"notes.txt\" into its database")) << loggedText().toStdString();

    // A line break would end the command early and start another one.
    DecoderTesting::clearLog();
    TestSupport::writeFile(server.playlistFolder + "/Keep.m3u", "");
    const QString broken = makeTaggedMP3(server.musicFolder + "/x\"\nplaylistclear \"Keep.mp3", "Broken");
    EXPECT_FALSE(MusicLibraryHandOff::addToMPD(broken, metadata, OutputKind::MP3, server.socketSettings()));
    ASSERT_EQ(DecoderTesting::loggedMessages().size(), 1);
    EXPECT_TRUE(loggedText().contains("can not carry a line break in a file name")) << loggedText().toStdString();
    EXPECT_EQ(server.songs(), QStringList());
    EXPECT_TRUE(QFile::exists(server.playlistFolder + "/Keep.m3u"));
}

// --- Without a server ------------------------------------------------------------

TEST(MPDMusicLibraryWithoutServer, DoesNothingLogsOnceAndReturnsWithinTheTimeout)
{
    SilentListener silent;
    ASSERT_NE(silent.port(), 0u);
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
    const QString file = makeTaggedMP3(TestSupport::makeTemporaryFolder("music") + "/song.mp3", "Song");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DecoderTesting::clearLog();
        MusicLibrarySettings settings;
        settings.host = c.host;
        settings.port = c.port;
        settings.connectTimeout = 400ms;
        settings.addToPlaylist = true;
        settings.playlistName = "List";
        QElapsedTimer timer;
        timer.start();

        EXPECT_FALSE(MusicLibraryHandOff::addToMPD(file, metadata, OutputKind::AudioFileWAVE, settings));

        EXPECT_LT(timer.elapsed(), 3000);
        ASSERT_EQ(DecoderTesting::loggedMessages().size(), 1);
        const QString address = c.port ? QString("%1:%2").arg(c.host).arg(c.port) : c.host;
        EXPECT_TRUE(loggedText().startsWith("Unable to connect to the Music Player Daemon at " + address + ": "))
            << loggedText().toStdString();
    }
}

// --- A server with a password ------------------------------------------------------

class MPDPasswordTest : public ::testing::Test {
protected:
    static constexpr const char *kPassword = "s3cret-Pass";
    static constexpr const char *kWrongPassword = "guess-Word";

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.output.toStdString();
        DecoderTesting::clearLog();
    }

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
        ScopedEnvironment host("MPD_HOST", QByteArray(kPassword) + "@" + QFile::encodeName(server.socketPath));
        EXPECT_TRUE(addSong("environment.mp3", MusicLibrarySettings{}));
    }
    EXPECT_EQ(DecoderTesting::loggedMessages(), QStringList());
    QStringList songs = server.songs();
    songs.sort();
    EXPECT_EQ(songs, QStringList({"environment.mp3", "settings.mp3"}));
}

TEST_F(MPDPasswordTest, WrongOrMissingPasswordFailsCleanlyWithoutShowingIt)
{
    const struct {
        const char *what;
        std::optional<QString> password;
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
    EXPECT_FALSE(everythingLogged.contains(kPassword)) << everythingLogged.toStdString();
    EXPECT_EQ(server.songs(), QStringList());
}
