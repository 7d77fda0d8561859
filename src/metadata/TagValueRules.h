// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace TagLib {
class String;
class StringList;
} // namespace TagLib

// The conversions every tag mapper shares: taglib text to QString, the
// lenient and the strict integer, the truth value, the "n/m" pair and the
// year of a date. They are plain functions of a text so that one set of
// tests pins them down for all tag families.
class TagValueRules {
public:
    static QString text(const TagLib::String &value);
    // The values joined with one space.
    static QString joined(const TagLib::StringList &values);

    // White space skipped, an optional sign, then decimal digits up to the
    // first other character; 0 without digits. Saturates instead of overflowing.
    static long long leadingInteger(const QString &text);
    // An optional leading minus sign and the digits that follow; nothing skipped.
    static long long strictInteger(const QString &text);
    // True when, after white space, a sign and any zeros, the first character
    // is Y, y, T, t or a digit from 1 to 9.
    static bool truthValue(const QString &text);

    struct NumberPair {
        long long number = 0;
        std::optional<long long> total; // only when the text holds "/"
    };
    // "n/m": the leading integers before and after the first "/"; without "/"
    // the leading integer of the whole text and no total.
    static NumberPair numberPair(const QString &text);

    // The year of the date a text denotes, or nothing when the whole text is
    // not one of the usual date forms (see docs/metadata-reading.md).
    static std::optional<long long> yearFromDate(const QString &text);
};
