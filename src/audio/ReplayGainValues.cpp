// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/ReplayGainValues.h"

#include "audio/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Turns measured loudness and peak into tag values and texts. The two factories read the figures
// from the meters, the constructors store them unchanged, and the getters work out gain and text
// on demand. ReplayGain and Opus getters start from the same loudness and differ in the reference
// passed to gainForLoudness and in the final formatting. Album getters return nullopt when no
// album figures were given.
ReplayGainValues::ReplayGainValues(double trackLoudness, double trackPeak)
    : _trackLoudness(trackLoudness), _trackPeak(trackPeak)
{
}

// Both album figures are set together here, which lets hasAlbum() test the loudness alone.
ReplayGainValues::ReplayGainValues(double trackLoudness, double trackPeak, double albumLoudness, double albumPeak)
    : _trackLoudness(trackLoudness), _trackPeak(trackPeak), _albumLoudness(albumLoudness), _albumPeak(albumPeak)
{
}

ReplayGainValues ReplayGainValues::forTrack(const LoudnessMeter &track)
{
    return ReplayGainValues(track.integratedLoudness(), track.truePeak());
}

ReplayGainValues ReplayGainValues::forAlbumTrack(const LoudnessMeter &track,
                                                 std::span<const LoudnessMeter *const> album)
{
    // The album pair is worked out from the whole span and does not depend on `track`, so tracks
    // given the same album share one pair.
    return ReplayGainValues(track.integratedLoudness(), track.truePeak(), LoudnessMeter::albumLoudness(album),
                            LoudnessMeter::albumPeak(album));
}

double ReplayGainValues::trackGain() const
{
    return gainForLoudness(_trackLoudness, kReplayGainReferenceLoudness);
}

std::optional<double> ReplayGainValues::albumGain() const
{
    if (!_albumLoudness)
        return std::nullopt;
    return gainForLoudness(*_albumLoudness, kReplayGainReferenceLoudness);
}

QString ReplayGainValues::trackGainText() const
{
    return gainText(trackGain());
}

QString ReplayGainValues::trackPeakText() const
{
    return peakText(_trackPeak);
}

std::optional<QString> ReplayGainValues::albumGainText() const
{
    if (!_albumLoudness)
        return std::nullopt;
    // The dereference holds because albumGain() tests the same member as the check above.
    return gainText(*albumGain());
}

std::optional<QString> ReplayGainValues::albumPeakText() const
{
    if (!_albumPeak)
        return std::nullopt;
    return peakText(*_albumPeak);
}

QString ReplayGainValues::opusTrackGainText() const
{
    // For −16.5 LUFS the gain is −23 + 16.5 = −6.5 dB, times 256 gives the text "-1664".
    return QString::number(q78Gain(gainForLoudness(_trackLoudness, kOpusReferenceLoudness)));
}

std::optional<QString> ReplayGainValues::opusAlbumGainText() const
{
    if (!_albumLoudness)
        return std::nullopt;
    return QString::number(q78Gain(gainForLoudness(*_albumLoudness, kOpusReferenceLoudness)));
}

double ReplayGainValues::gainForLoudness(double loudness, double reference)
{
    // NaN and +∞ end here too, so no text getter has to format a non-finite gain.
    if (!std::isfinite(loudness))
        return 0.0;
    return reference - loudness;
}

QString ReplayGainValues::gainText(double decibels)
{
    QString number = QString::number(decibels, 'f', 2);
    // Compared after rounding, since −0.004 is not zero yet prints as "-0.00".
    if (number == QLatin1String("-0.00"))
        number = QStringLiteral("0.00");
    return number + QStringLiteral(" dB");
}

QString ReplayGainValues::peakText(double peak)
{
    return QString::number(peak, 'f', 6);
}

int16_t ReplayGainValues::q78Gain(double decibels)
{
    constexpr double lowest = std::numeric_limits<int16_t>::min();
    constexpr double highest = std::numeric_limits<int16_t>::max();
    // std::clamp lets NaN through and std::lround has no defined result for it, so it is handled
    // first.
    if (std::isnan(decibels))
        return 0;
    // Clamped before the narrowing, which would otherwise wrap: 200 dB is 51200 steps and becomes
    // 32767.
    return int16_t(std::lround(std::clamp(decibels * 256.0, lowest, highest)));
}
