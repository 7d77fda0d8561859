// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/library/MusicLibraryHandOff.h"

#include "application/library/MPDMusicLibrary.h"
#include "application/library/MusicLibrarySettings.h"
#include "conversion/EncoderSettings.h"
#include "metadata/AudioMetadata.h"

// Passes one finished file to a music library in a fixed order: availability, playlist, file, then
// track fields. The output kind worked out from the encoder settings decides whether the last step
// runs, and the metadata record supplies its values. A missing library or a file that cannot be
// added ends the run, while a playlist or field failure only turns the result false.
MusicLibraryHandOff::OutputKind MusicLibraryHandOff::outputKind(const EncoderSettings &settings)
{
    if (settings.encoderType() == CodecId::MP3)
        return OutputKind::MP3;
    return settings.fileType() == EncoderSettings::kFileTypeWAVE ? OutputKind::AudioFileWAVE
                                                                 : OutputKind::AudioFileOther;
}

MusicLibrary::TrackFields MusicLibraryHandOff::trackFields(const AudioMetadata &metadata)
{
    MusicLibrary::TrackFields fields;
    fields.album = metadata.albumTitle();
    fields.albumArtist = metadata.albumArtist();
    fields.artist = metadata.trackArtist();
    // An absent number becomes 0, which TrackFields uses for "no value"; the texts stay optional.
    fields.bpm = metadata.bpm().value_or(0);
    fields.comment = metadata.trackComment();
    fields.composer = metadata.trackComposer();
    fields.discCount = metadata.discTotal().value_or(0);
    fields.discNumber = metadata.discNumber().value_or(0);
    fields.genre = metadata.trackGenre();
    fields.grouping = metadata.grouping();
    fields.lyrics = metadata.lyrics();
    fields.name = metadata.trackTitle();
    fields.trackCount = metadata.totalTracks().value_or(0);
    fields.trackNumber = metadata.trackNumber().value_or(0);
    fields.year = metadata.trackYear().value_or(0);
    return fields;
}

bool MusicLibraryHandOff::addToMusicLibrary(MusicLibrary &library, const QString &outFilePath,
                                            const AudioMetadata &metadata, OutputKind kind,
                                            const MusicLibrarySettings &settings)
{
    if (!library.isApplicationAvailable())
        return false;

    bool complete = true;
    std::optional<MusicLibrary::Playlist> playlist;
    if (settings.addToPlaylist) {
        playlist = library.findOrCreateUserPlaylist(settings.playlistName);
        // Without its playlist the file still goes into the library.
        complete = playlist.has_value();
    }

    // The playlist is empty both when none was asked for and when finding it failed, so only
    // `complete` still remembers the failure.
    const std::optional<MusicLibrary::Track> track = library.addFile(outFilePath, playlist);
    if (!track)
        return false;
    // The call stands left of && so that the fields are set even after a playlist failure; true &&
    // false then still reports false.
    if (kind == OutputKind::AudioFileWAVE)
        complete = library.setTrackFields(*track, trackFields(metadata)) && complete;
    return complete;
}

bool MusicLibraryHandOff::addToMPD(const QString &outFilePath, const AudioMetadata &metadata, OutputKind kind,
                                   const MusicLibrarySettings &settings)
{
    // The library object lives for this one call, so each file gets its own connection.
    MPDMusicLibrary library(settings);
    return addToMusicLibrary(library, outFilePath, metadata, kind, settings);
}
