// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

struct MusicLibrarySettings;

// Where the Music Player Daemon listens and the password it wants, resolved
// the way mpc and libmpdclient read MPD_HOST and MPD_PORT, so that a user who
// has set them for mpc needs no other setting: MPD_HOST is "host", a socket
// path, "@abstract-socket", or any of them preceded by "password@" (split at
// the first "@" that does not start the value). Values in the settings win
// over the environment; without either the server is localhost:6600.
struct MPDServerAddress {
    static constexpr unsigned kDefaultPort = 6600;

    QString host;
    unsigned port = kDefaultPort; // 0 for a socket
    std::optional<QString> password;

    // From the settings and the process environment.
    static MPDServerAddress resolve(const MusicLibrarySettings &settings);
    // From the settings and the given values of MPD_HOST and MPD_PORT (empty
    // when unset).
    static MPDServerAddress resolve(const MusicLibrarySettings &settings, const QString &mpdHost,
                                    const QString &mpdPort);

    // A socket path or an abstract socket rather than a TCP host.
    bool isSocket() const;
    // The address for messages: "host:port", "[v6-address]:port" or the
    // socket. It never holds the password.
    QString description() const;
};
