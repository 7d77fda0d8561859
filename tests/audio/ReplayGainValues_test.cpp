// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecoderTesting.h"

#include "audio/ReplayGainValues.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kNoLoudness = -std::numeric_limits<double>::infinity();

// From measured loudness to the tag texts, both families.
TEST(ReplayGainValues, TrackTextsFromLoudness)
{
    struct Case {
        double loudness;
        double peak;
        const char *gain;
        const char *peakText;
        const char *opusGain;
    };
    const Case cases[] = {
        {-11.46, 0.98883149, "-6.54 dB", "0.988831", "-2954"}, // (−23 + 11.46) × 256 = −2954.24
        {-18.0, 0.5, "0.00 dB", "0.500000", "-1280"},
        {-17.996, 0.5, "0.00 dB", "0.500000", "-1281"}, // a gain of −0.004 dB: no "-0.00 dB"
        {-23.0, 0.25, "5.00 dB", "0.250000", "0"},
        {-30.5, 0.0312, "12.50 dB", "0.031200", "1920"},
        {-1.2, 1.2589254, "-16.80 dB", "1.258925", "-5581"}, // a true peak above full scale stays as it is
        {kNoLoudness, 0.0, "0.00 dB", "0.000000", "0"},      // silence
        {kNoLoudness, 0.3, "0.00 dB", "0.300000", "0"},      // shorter than one 400 ms block
        {-200.0, 0.0, "182.00 dB", "0.000000", "32767"},     // the Q7.8 range ends at ±128 dB
        {110.0, 1.0, "-128.00 dB", "1.000000", "-32768"},
    };
    for (const Case &c : cases) {
        const ReplayGainValues values(c.loudness, c.peak);
        EXPECT_EQ(values.trackGainText(), c.gain) << c.loudness;
        EXPECT_EQ(values.trackPeakText(), c.peakText) << c.loudness;
        EXPECT_EQ(values.opusTrackGainText(), c.opusGain) << c.loudness;
        EXPECT_FALSE(values.hasAlbum());
        EXPECT_FALSE(values.albumGainText());
        EXPECT_FALSE(values.albumPeakText());
        EXPECT_FALSE(values.opusAlbumGainText());
    }
}

TEST(ReplayGainValues, AlbumTextsFromAlbumLoudness)
{
    const ReplayGainValues values(-14.0, 0.7, -12.25, 0.999);
    ASSERT_TRUE(values.hasAlbum());
    EXPECT_EQ(values.trackGainText(), "-4.00 dB");
    EXPECT_EQ(values.albumGainText(), "-5.75 dB");
    EXPECT_EQ(values.albumPeakText(), "0.999000");
    EXPECT_EQ(values.opusAlbumGainText(), "-2752"); // −10.75 × 256

    const ReplayGainValues silentAlbum(kNoLoudness, 0.0, kNoLoudness, 0.0);
    EXPECT_EQ(silentAlbum.albumGainText(), "0.00 dB");
    EXPECT_EQ(silentAlbum.opusAlbumGainText(), "0");
}

// Q7.8 rounds to the nearest 1/256 dB, halves away from zero.
TEST(ReplayGainValues, Q78RoundsToNearestAndClamps)
{
    const struct {
        double decibels;
        int16_t expected;
    } cases[] = {
        {0.0, 0},        {1.0, 256},     {-1.0, -256},     {0.5 / 256, 1},    {-0.5 / 256, -1},  {0.49 / 256, 0},
        {127.99, 32765}, {128.0, 32767}, {-128.0, -32768}, {-1000.0, -32768}, {std::nan(""), 0}, {1e300, 32767},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReplayGainValues::q78Gain(c.decibels), c.expected) << c.decibels;
}

// Tag texts are data, not display: a locale with a decimal comma changes
// nothing.
TEST(ReplayGainValues, TextsIgnoreTheLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ReplayGainValues::gainText(-6.54), "-6.54 dB");
    EXPECT_EQ(ReplayGainValues::peakText(0.988831), "0.988831");
    QLocale::setDefault(previous);
}

} // namespace
