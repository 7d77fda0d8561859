// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/ReplayGainValues.h"
#include "metadata/ReplayGainTags.h"
#include "metadata/TagFileUpdate.h"
#include "platform/SettingsSnapshot.h"

#include <QString>

#include <memory>
#include <span>
#include <vector>

class LoudnessMeter;
struct CodecDescriptor;

// What the conversions and `zelvanto-cli tag --replaygain` share to turn
// measured loudness into tags: which tag kind a codec's files take, measuring
// a whole file, writing values into a file in place, and the album figures of
// a set of measured tracks.
namespace LoudnessTagging {

// Opus files carry R128 gains; every other codec's files ReplayGain fields.
ReplayGainTags::Family familyForCodec(const CodecDescriptor *codec);
// The tag kind of an existing file, by its codec (Ogg files by their first
// packet).
ReplayGainTags::Family familyForFile(const QString &path);

// Decodes the file once with the decoder a conversion would choose and
// measures it. nullptr with the reason in `error` when it cannot be decoded
// or measured.
std::shared_ptr<LoudnessMeter> measureFile(const QString &path, const SettingsSnapshot &settings, QString *error);

// Puts the values into the file's tags in place (TagFileUpdate: only the
// loudness fields change). The tags are read and written on the tagging
// thread; the hidden copy is made and placed on the calling thread, so that
// calls from several threads overlap. False with
// the reason in `error`, the file left as it was.
bool writeValues(const QString &path, const ReplayGainValues &values, ReplayGainTags::Family family,
                 const TagFileUpdate::Options &options, QString *error);

// One measured track of an album computation.
struct MeasuredTrack {
    QString sourcePath; // the file that was decoded
    QString albumKey;   // ReplayGainTags::albumKey of the source
    std::shared_ptr<const LoudnessMeter> meter;
};

// The values of each track (in the same order) with the album figures of its
// album: the tracks with its key. A source listed several times (one per
// output format) counts once in its album.
std::vector<ReplayGainValues> albumValues(std::span<const MeasuredTrack> tracks);

} // namespace LoudnessTagging
