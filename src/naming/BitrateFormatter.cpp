// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/BitrateFormatter.h"

#include "platform/Format.h"

// Multiplies by 0.001 to get kilobits: 1411200 reads "1411.20 kbps".
QString BitrateFormatter::stringForObjectValue(double bitsPerSecond)
{
    return formatString("%0.2f kbps", {bitsPerSecond * 0.001});
}
