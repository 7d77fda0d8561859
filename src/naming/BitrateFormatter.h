// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Shows a bitrate held in bits per second as kilobits with two decimals
// (192000 reads "192.00 kbps"), in names, comments and tables alike.
class BitrateFormatter {
public:
    static QString stringForObjectValue(double bitsPerSecond);
};
