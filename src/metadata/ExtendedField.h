// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// The text fields of a record beyond the classic twenty: the release date,
// the label and catalogue facts, the MusicBrainz identifiers, ReplayGain
// and the sort names. Each has a row in TagFieldMap naming it in every tag
// family; the record keeps them as lists of values (empty: absent).
enum class ExtendedField {
    releaseDate,
    label,
    catalogNumber,
    barcode,
    media,
    releaseCountry,
    releaseStatus,
    releaseType,
    conductor,
    lyricist,
    musicBrainzTrackId,
    musicBrainzReleaseTrackId,
    musicBrainzAlbumId,
    musicBrainzArtistId,
    musicBrainzAlbumArtistId,
    musicBrainzReleaseGroupId,
    musicBrainzWorkId,
    replayGainTrackGain,
    replayGainTrackPeak,
    replayGainAlbumGain,
    replayGainAlbumPeak,
    titleSort,
    artistSort,
    albumSort,
    albumArtistSort,
    composerSort,
};

inline constexpr std::size_t kExtendedFieldCount = std::size_t(ExtendedField::composerSort) + 1;
