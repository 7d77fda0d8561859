// SPDX-License-Identifier: GPL-3.0-or-later
// The formatters of the metadata window's fields, as tables of cases.
#include "naming/BitrateFormatter.h"
#include "naming/FileSizeFormatter.h"
#include "naming/SampleRateFormatter.h"
#include "naming/SecondsFormatter.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Only the seconds are padded to two digits: 3723 is 1 h, 2 min, 3 s and shows as "(1:2:03)".
// Fractions are cut, not rounded, so 212.7 stays at 3:32. 4294967294 is still shown, while one
// more gives an empty text, as do negative numbers, NaN and strings.
TEST(SecondsFormatter, ShowsMinutesBelowAnHourAndHoursFromAnHourOn)
{
    const struct {
        QVariant value;
        const char *expected;
    } cases[] = {
        {QVariant(0), "(0:00)"},
        {QVariant(59), "(0:59)"},
        {QVariant(61), "(1:01)"},
        {QVariant(3599), "(59:59)"},
        {QVariant(3600), "(1:0:00)"},
        {QVariant(3723), "(1:2:03)"},
        {QVariant(36000 + 59 * 60 + 9), "(10:59:09)"},
        {QVariant(4294967294ULL), "(1193046:28:14)"},
        {QVariant(212.7), "(3:32)"}, // a record's length in fractional seconds
        {QVariant(4294967295ULL), ""},
        {QVariant(4294967295.0), ""},
        {QVariant(), ""},
        {QVariant(QString("212")), ""},
        {QVariant(-1), ""},
        {QVariant(5e12), ""},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SecondsFormatter::stringForObjectValue(c.value), c.expected) << c.value.toString().toStdString();
}

// Each field is added to sixty times the total so far, so "3:32" is 3 * 60 + 32 = 212, and a
// fourth field simply continues the sum. Empty fields are skipped: "1::2" is 62, not 3602. The
// limit of 4294967295 holds for the total, so "1193047:0:0" (4294969200) is refused though its
// fields are small.
TEST(SecondsFormatter, ParsesColonSeparatedIntegers)
{
    const struct {
        const char *text;
        std::optional<unsigned long long> expected;
    } cases[] = {
        {"1:2:3", 3723},
        {"59", 59},
        {"3:32", 212},
        {" 1 : 02 ", 62},
        {"0:0:0", 0},
        {"1::2", 62},
        {"1:2:3:4", ((1 * 60 + 2) * 60 + 3) * 60 + 4},
        {"4294967295", 4294967295ULL},
        {"", std::nullopt},
        {"::", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1:2a", std::nullopt},
        {"1.5", std::nullopt},
        {"-3", std::nullopt},
        {"4294967296", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"1193047:0:0", std::nullopt},
    };
    for (const auto &c : cases) {
        const SecondsFormatter::Parsed parsed = SecondsFormatter::getObjectValue(c.text);
        EXPECT_EQ(parsed.seconds, c.expected) << c.text;
        // The error text is empty exactly when a value is expected.
        EXPECT_EQ(parsed.error, c.expected ? "" : "Couldn't convert to seconds") << c.text;
    }
}

// The unit is settled before rounding: one byte below a megabyte stays "1023.999 KB".
TEST(FileSizeFormatter, DividesBy1024UpToEightTimes)
{
    const double K = 1024;
    const struct {
        double bytes;
        const char *expected;
    } cases[] = {
        {0, "0.000 B"},
        {1023, "1023.000 B"},
        {1024, "1.000 KB"},
        {1536, "1.500 KB"},
        {K * K - 1, "1023.999 KB"},
        {K * K, "1.000 MB"},
        {5.25 * K * K, "5.250 MB"},
        {std::pow(K, 3), "1.000 GB"},
        {std::pow(K, 4) * 2, "2.000 TB"},
        {std::pow(K, 5), "1.000 PB"},
        {std::pow(K, 6), "1.000 EB"},
        {std::pow(K, 7), "1.000 ZB"},
        {std::pow(K, 8) * 3.5, "3.500 YB"},
        {std::pow(K, 9), "1024.000 YB"}, // no ninth division
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileSizeFormatter::stringForByteCount(c.bytes), c.expected) << c.bytes;

    // 4294967295 is one byte short of 4 GB, and three decimals round it up.
    EXPECT_EQ(FileSizeFormatter::stringForObjectValue(QVariant(4294967295LL)), "4.000 GB");
    EXPECT_EQ(FileSizeFormatter::stringForObjectValue(QVariant()), "");
    EXPECT_EQ(FileSizeFormatter::stringForObjectValue(QVariant(QString("1024"))), "");
}

// Bitrates carry two decimals and sample rates three. 4294967295 / 1000 is 4294967.295, which must
// show as .29 and not .30.
TEST(RateFormatters, ShowKilounitsOfTheValue)
{
    EXPECT_EQ(BitrateFormatter::stringForObjectValue(4294967295.0), "4294967.29 kbps");
    EXPECT_EQ(BitrateFormatter::stringForObjectValue(320000), "320.00 kbps");
    EXPECT_EQ(SampleRateFormatter::stringForObjectValue(2822400), "2822.400 kHz");
    EXPECT_EQ(SampleRateFormatter::stringForObjectValue(96000), "96.000 kHz");
}
