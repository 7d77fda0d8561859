// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "application/library/MusicLibrary.h"

#include <QString>

class AudioMetadata;
class EncoderSettings;
struct MusicLibrarySettings;

// The hand-off of a finished output file to the music library: into the
// library, optionally into the user playlist the settings name, and for WAVE
// outputs (whose tags few readers take) with the track fields copied from the
// record. It is written against MusicLibrary so that its logic does not
// depend on the library behind it; `addToMPD` runs it against the Music
// Player Daemon.
//
// The hand-off never fails a conversion: each problem is one message in the
// error log and a false result, which callers may ignore. It blocks for at
// most the timeouts of the settings and keeps no state, so it may run on the
// main thread with the encode operation waiting, or on the operation's own
// thread.
class MusicLibraryHandOff {
public:
    // What the hand-off needs to know of the output format.
    enum class OutputKind {
        MP3,
        AudioFileWAVE,  // an audio-file output in a WAVE file
        AudioFileOther, // any other audio-file output (AIFF, MPEG-4, CAF, ...)
    };
    static OutputKind outputKind(const EncoderSettings &settings);

    // The fields set on a WAVE output's track: album from albumTitle, artist
    // from trackArtist, comment from trackComment, composer from
    // trackComposer, discCount from discTotal, genre from trackGenre, name
    // from trackTitle, trackCount from totalTracks, year from trackYear, the
    // others from the field of the same name.
    static MusicLibrary::TrackFields trackFields(const AudioMetadata &metadata);

    // False when the library is not there or a step failed (logged); true
    // when the file is in the library, in the playlist when one was asked
    // for, and has its fields when it is a WAVE output.
    static bool addToMusicLibrary(MusicLibrary &library, const QString &outFilePath, const AudioMetadata &metadata,
                                  OutputKind kind, const MusicLibrarySettings &settings);
    // The same with the Music Player Daemon the settings point at.
    static bool addToMPD(const QString &outFilePath, const AudioMetadata &metadata, OutputKind kind,
                         const MusicLibrarySettings &settings);
};
