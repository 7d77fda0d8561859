// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SettingsSnapshot.h"

#include <QString>

#include <chrono>
#include <optional>

// A snapshot of what the music-library hand-off needs, taken by the caller
// from the user defaults when the batch starts, so that the hand-off never
// reads the settings store on its own. The server fields may be left empty:
// MPDServerAddress fills them from MPD_HOST and MPD_PORT, then with
// localhost:6600.
struct MusicLibrarySettings {
    // Host name, IP address, socket path or "@abstract-socket"; empty for
    // MPD_HOST, else "localhost".
    QString host;
    // TCP port; 0 for MPD_PORT, else 6600. Ignored for a socket.
    unsigned port = 0;
    // A password set here wins over one given as "password@host" in MPD_HOST.
    std::optional<QString> password;
    // The server's music folder as seen from here, for servers that do not
    // tell it (MPD answers "config" only over a local socket).
    QString musicDirectory;
    // Bounds the connection, the greeting and every answer of the server.
    std::chrono::milliseconds connectTimeout{2000};
    // Bounds the wait for the database update that takes in a new file.
    std::chrono::milliseconds updateTimeout{10000};

    bool addToPlaylist = false;
    // The playlist name, the naming scheme already expanded for the track.
    QString playlistName;

    // The server from "mpdHost", "mpdPort", "mpdMusicDirectory" and the
    // password from the file "mpdPasswordFile" names (never from the settings
    // file itself, which is not private); "addToiTunesPlaylist". The playlist
    // name is the caller's to expand.
    static MusicLibrarySettings fromSettings(const SettingsSnapshot &settings);
};
