// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>

// A byte count in binary prefixes with three decimals: the count is divided
// by 1024 while it is at least 1024, at most eight times (K, M, G, T, P, E,
// Z, Y); 1536 reads "1.500 KB", 512 reads "512.000 B". Display only.
class FileSizeFormatter {
public:
    // Nothing for no value or a value that is not a number.
    static QString stringForObjectValue(const QVariant &value);
    static QString stringForByteCount(double bytes);
};
