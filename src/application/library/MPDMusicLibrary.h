// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "application/library/MPDServerAddress.h"
#include "application/library/MusicLibrary.h"
#include "application/library/MusicLibrarySettings.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>

struct mpd_connection;
class FormatArgument;

// The music library of a Music Player Daemon, reached through libmpdclient.
// The library is MPD's database: a file is added by updating the database for
// its path relative to MPD's music folder (which the server tells over a
// local socket; otherwise the settings must name it), waiting a bounded time
// for that update, and checking that the song is then in the database. User
// playlists are MPD's stored playlists; MPD creates one when the first song is
// added to it, so a new playlist comes into being with its first file. Track
// fields are song stickers named after the fields ("album", "albumArtist",
// ..., "year"), since MPD's own tags are read from the file and cannot be set.
//
// One object holds one connection, opened on first use with the bounded
// timeout of the settings and kept for the object's life; the first failure
// to reach the server is logged once and every later call answers false at
// once. An object is used by one thread at a time; separate objects may run
// on separate threads. Nothing here throws or logs the password.
class MPDMusicLibrary : public MusicLibrary {
public:
    explicit MPDMusicLibrary(const MusicLibrarySettings &settings);
    ~MPDMusicLibrary() override;
    MPDMusicLibrary(const MPDMusicLibrary &) = delete;
    MPDMusicLibrary &operator=(const MPDMusicLibrary &) = delete;

    bool isApplicationAvailable() override;
    // MPD keeps no order of its stored playlists, so a new one is not "first"
    // among them; it exists once a file has been added to it.
    std::optional<Playlist> findOrCreateUserPlaylist(const QString &name) override;
    // The track's identifier is the song's URI in MPD's database.
    std::optional<Track> addFile(const QString &path, const std::optional<Playlist> &playlist) override;
    // Numbers are stored in decimal; a text field without a value removes its
    // sticker, so that a file converted again keeps no stale value. In texts
    // "\" is stored as "\\", line feed as "\n" and carriage return as "\r",
    // since MPD's protocol has no line breaks inside a value; a text too long
    // for one command of MPD is shortened at a character boundary, with a
    // message.
    bool setTrackFields(const Track &track, const TrackFields &fields) override;

    const MPDServerAddress &address() const { return _address; }

    // The longest command line, its line feed included, that libmpdclient
    // sends (its output buffer; MPD itself reads up to 8 KiB).
    static constexpr qsizetype kMaxCommandLineBytes = 4096;

private:
    struct ConnectionDeleter {
        void operator()(mpd_connection *connection) const;
    };

    bool connect();
    // The music folder as the server tells it; nothing when it does not.
    std::optional<QString> serverMusicDirectory();
    // The song URI of a file, or nothing (with a message) when the file is
    // not inside the music folder.
    std::optional<QString> songURI(const QString &path);
    // Whether the database has the folder; nothing (logged) when the server failed.
    std::optional<bool> databaseHasFolder(const QString &folder);
    bool waitForUpdate(unsigned job, const QString &uri);
    bool databaseHasSong(const QString &uri);
    bool setSticker(const QString &uri, const char *name, const std::optional<QString> &value);

    // libmpdclient's text for the connection's current error.
    QString errorText() const;
    // Logs the message, then clears the connection's error, or closes the
    // connection when the error cannot be cleared. Returns false.
    bool logFailure(const char *format, std::initializer_list<FormatArgument> arguments);
    // Clears an error the server answered with `code`; false (error kept)
    // for any other error.
    bool clearServerError(int code);

    MusicLibrarySettings _settings;
    MPDServerAddress _address;
    std::unique_ptr<mpd_connection, ConnectionDeleter> _connection;
    bool _unreachable = false;
    std::optional<std::optional<QString>> _serverMusicDirectory;
};
