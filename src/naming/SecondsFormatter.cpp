// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/SecondsFormatter.h"

#include "platform/Format.h"
#include "platform/Localization.h"

#include <cmath>

namespace {

// Turns a count of seconds into bracketed clock text, and reads colon-separated integers back into
// a count, keeping no state. Formatting first passes through secondsOf, which admits numeric types
// from 0 to kUnknown and drops the fraction, so 59.9 counts as 59, while a text value is refused
// even if it holds digits. Parsing has its own checks against the same upper limit.
std::optional<unsigned long long> secondsOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        break;
    default:
        return std::nullopt;
    }
    const double number = value.toDouble();
    // NaN compares false with both bounds, so it needs the separate test; the bounds keep the cast
    // below defined.
    if (!std::isfinite(number) || number < 0 || number > double(SecondsFormatter::kUnknown))
        return std::nullopt;
    return static_cast<unsigned long long>(number);
}

} // namespace

QString SecondsFormatter::stringForObjectValue(const QVariant &value)
{
    const std::optional<unsigned long long> seconds = secondsOf(value);
    if (!seconds || *seconds == kUnknown)
        return {};
    const unsigned long long s = *seconds;
    if (s < 3600)
        return formatString("(%u:%.2u)", {s / 60, s % 60});
    // Minutes stay unpadded here: 3725 gives "(1:2:05)".
    return formatString("(%u:%u:%.2u)", {s / 3600, (s / 60) % 60, s % 60});
}

SecondsFormatter::Parsed SecondsFormatter::getObjectValue(const QString &text)
{
    const Parsed failed{std::nullopt, localizedString("Couldn't convert to seconds", "UI")};
    unsigned long long total = 0;
    bool sawInteger = false;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const QChar c = text.at(i);
        // Separators are skipped however many stand together, so "1::30" and "1 30" both read as
        // 90.
        if (c == ':' || c.isSpace()) {
            ++i;
            continue;
        }
        if (c < '0' || c > '9')
            return failed;
        unsigned long long next = 0;
        while (i < n && text.at(i) >= '0' && text.at(i) <= '9') {
            next = next * 10 + unsigned(text.at(i).unicode() - '0');
            // Checked after each digit, so a long run fails before the 64-bit value can wrap.
            if (next > kUnknown)
                return failed;
            ++i;
        }
        // "1:02:03" goes through 1 and 62 to 3723.
        total = total * 60 + next;
        if (total > kUnknown)
            return failed;
        sawInteger = true;
    }
    if (!sawInteger)
        return failed;
    return {total, {}};
}
