// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// What the hand-off of a finished file needs of a music library, and nothing
// more: whether the library is there, a user playlist by exact name, adding
// a file (and putting it into a playlist), and setting the fields the
// hand-off copies from the metadata record. The hand-off logic in
// MusicLibraryHandOff is written against this interface alone, so a library
// is one implementation of it (MPDMusicLibrary on Linux). Every operation
// writes its own failures to the error log and answers with false or
// nothing; none throws.
class MusicLibrary {
public:
    // A track as the library names it.
    struct Track {
        QString identifier;
    };
    // A user playlist, by its exact name.
    struct Playlist {
        QString name;
    };
    // The fields the hand-off sets on a track. Texts are absent when the
    // record has no value; numbers are 0 then.
    struct TrackFields {
        std::optional<QString> album;
        std::optional<QString> albumArtist;
        std::optional<QString> artist;
        long long bpm = 0;
        std::optional<QString> comment;
        std::optional<QString> composer;
        long long discCount = 0;
        long long discNumber = 0;
        std::optional<QString> genre;
        std::optional<QString> grouping;
        std::optional<QString> lyrics;
        std::optional<QString> name;
        long long trackCount = 0;
        long long trackNumber = 0;
        long long year = 0;
    };

    virtual ~MusicLibrary() = default;

    // Whether the library application answers.
    virtual bool isApplicationAvailable() = 0;
    // The first user playlist whose name equals `name` exactly, or a new one
    // of that name.
    virtual std::optional<Playlist> findOrCreateUserPlaylist(const QString &name) = 0;
    // Adds the file to the library and, when given, to the playlist; the
    // track when both succeeded.
    virtual std::optional<Track> addFile(const QString &path, const std::optional<Playlist> &playlist) = 0;
    virtual bool setTrackFields(const Track &track, const TrackFields &fields) = 0;
};
