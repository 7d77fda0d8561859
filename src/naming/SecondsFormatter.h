// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// A length in whole seconds as the metadata window shows it: "(m:ss)" below
// an hour, "(h:m:ss)" from an hour on. The value is an unsigned 32-bit count
// whose largest value, 4294967295, stands for "unknown" and shows nothing.
// Parsing reads "h:m:s"-style text back, each integer accumulated as
// total × 60 + next.
class SecondsFormatter {
public:
    static constexpr unsigned long long kUnknown = 4294967295ULL;

    // Nothing for no value, a value that is not a number, a negative or
    // fractional count outside 32 bits, or kUnknown.
    static QString stringForObjectValue(const QVariant &value);

    struct Parsed {
        std::optional<unsigned long long> seconds;
        QString error; // "Couldn't convert to seconds" when seconds is absent
    };
    // Integers separated by colons (blanks allowed around them). Text
    // without an integer, with any other character, or adding up to more
    // than 32 bits hold, fails.
    static Parsed getObjectValue(const QString &text);
};
