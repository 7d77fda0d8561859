// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ReplayGainTags.h"

#include "audio/ReplayGainValues.h"
#include "metadata/AudioMetadata.h"

#include <QFileInfo>

namespace ReplayGainTags {

namespace {

constexpr const char *kOpusTrackGain = "R128_TRACK_GAIN";
constexpr const char *kOpusAlbumGain = "R128_ALBUM_GAIN";

} // namespace

void apply(const ReplayGainValues &values, Family family, AudioMetadata &record)
{
    if (family == Family::OpusR128) {
        // All four are emptied, the album pair even when the measurement has no album, so that
        // gains the record already held do not stand beside the R128 ones.
        record.setExtendedField(ExtendedField::replayGainTrackGain, {});
        record.setExtendedField(ExtendedField::replayGainTrackPeak, {});
        record.setExtendedField(ExtendedField::replayGainAlbumGain, {});
        record.setExtendedField(ExtendedField::replayGainAlbumPeak, {});
        record.setOtherField(kOpusTrackGain, {values.opusTrackGainText()});
        // Without an album value, an R128_ALBUM_GAIN already in the record stays as it is.
        if (const std::optional<QString> album = values.opusAlbumGainText())
            record.setOtherField(kOpusAlbumGain, {*album});
        return;
    }
    record.setExtendedField(ExtendedField::replayGainTrackGain, {values.trackGainText()});
    record.setExtendedField(ExtendedField::replayGainTrackPeak, {values.trackPeakText()});
    // This check guards the two dereferences below: the album texts must both be present whenever
    // hasAlbum() is true.
    if (values.hasAlbum()) {
        record.setExtendedField(ExtendedField::replayGainAlbumGain, {*values.albumGainText()});
        record.setExtendedField(ExtendedField::replayGainAlbumPeak, {*values.albumPeakText()});
    }
}

// The leading word keeps the two kinds of key apart, so an album whose title looks like a path
// cannot match a folder.
QString albumKey(const AudioMetadata &record, const QString &path)
{
    // An absent, empty or blank title all end up empty here and lead to the folder key.
    const QString album = record.albumTitle().value_or(QString()).trimmed();
    if (album.isEmpty())
        return "folder\n" + QFileInfo(path).absolutePath();
    QString artist = record.albumArtist().value_or(QString()).trimmed();
    if (artist.isEmpty())
        artist = record.trackArtist().value_or(QString()).trimmed();
    // Title " Blue " by "Ann" gives "album", "Blue" and "Ann" on three lines; letter case is kept,
    // so "blue" makes another album.
    return "album\n" + album + "\n" + artist;
}

} // namespace ReplayGainTags
