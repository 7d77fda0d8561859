// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

class LoudnessMeter;

// The loudness-normalisation tag values of one track, and of its album when
// it has one, worked out from measured loudness and true peak.
//
// ReplayGain 2.0 gains are relative to −18 LUFS and written as "%.2f dB";
// peaks are the linear true peak with six decimals. The Opus gains
// (R128_TRACK_GAIN, R128_ALBUM_GAIN) are relative to −23 LUFS and written as a
// Q7.8 integer, clamped to 16 bits. A loudness of −∞ (silence, or less than
// 400 ms of audio) gives a gain of 0: with nothing to measure, playback is
// left as it is rather than boosted without bound. Texts use '.' as the
// decimal point whatever the locale.
class ReplayGainValues {
public:
    static constexpr double kReplayGainReferenceLoudness = -18.0;
    static constexpr double kOpusReferenceLoudness = -23.0;

    ReplayGainValues(double trackLoudness, double trackPeak);
    ReplayGainValues(double trackLoudness, double trackPeak, double albumLoudness, double albumPeak);
    // The values of a measured track, its true peak as the peak.
    static ReplayGainValues forTrack(const LoudnessMeter &track);
    // The same with the album figures of `album`, the meters of every track
    // of the album (`track` among them).
    static ReplayGainValues forAlbumTrack(const LoudnessMeter &track, std::span<const LoudnessMeter *const> album);

    bool hasAlbum() const { return _albumLoudness.has_value(); }

    // ReplayGain gains in dB.
    double trackGain() const;
    std::optional<double> albumGain() const;

    // REPLAYGAIN_TRACK_GAIN, REPLAYGAIN_TRACK_PEAK and the album pair.
    QString trackGainText() const;
    QString trackPeakText() const;
    std::optional<QString> albumGainText() const;
    std::optional<QString> albumPeakText() const;
    // R128_TRACK_GAIN and R128_ALBUM_GAIN.
    QString opusTrackGainText() const;
    std::optional<QString> opusAlbumGainText() const;

    // The gain in dB that brings `loudness` (LUFS) to `reference`; 0 when
    // `loudness` is −∞.
    static double gainForLoudness(double loudness, double reference);
    // "-6.54 dB"; never "-0.00 dB".
    static QString gainText(double decibels);
    // "0.988831".
    static QString peakText(double peak);
    // A gain in dB as Q7.8 (1/256 dB steps), rounded to nearest and clamped
    // to −32768…32767.
    static int16_t q78Gain(double decibels);

private:
    double _trackLoudness;
    double _trackPeak;
    std::optional<double> _albumLoudness;
    std::optional<double> _albumPeak;
};
