// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private Music Player Daemon for tests: its own process on a free loopback
// port and a socket in a temporary folder, with its own music folder,
// database, sticker file and playlist folder, stopped by its process at the
// end. mpc reads back what it holds.
#include "application/library/MusicLibrarySettings.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <memory>
#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace MPDTesting {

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
inline unsigned freePort()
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

} // namespace MPDTesting
