// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class AudioMetadata;
class ReplayGainValues;

// Puts measured loudness into a record the way players read it: ReplayGain
// 2.0 fields (REPLAYGAIN_TRACK_GAIN/PEAK and the album pair, which every tag
// family maps) for every format but Opus, whose files carry R128_TRACK_GAIN and
// R128_ALBUM_GAIN (Q7.8, relative to −23 LUFS) and no ReplayGain fields, as
// the Ogg Opus specification asks. Album fields are left alone when the values
// have no album, so a track-only measurement keeps an album gain computed
// earlier out of the way only when it is recomputed.
namespace ReplayGainTags {

enum class Family { ReplayGain, OpusR128 };

void apply(const ReplayGainValues &values, Family family, AudioMetadata &record);

// Which tracks make one album for album gain: the album title with the album
// artist (or the artist) when the record has an album title, else the folder
// the file is in.
QString albumKey(const AudioMetadata &record, const QString &path);

} // namespace ReplayGainTags
