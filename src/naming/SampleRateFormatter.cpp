// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/SampleRateFormatter.h"

#include "platform/Format.h"

// Scales hertz by 0.001 and keeps three decimals: 22050 gives "22.050 kHz".
QString SampleRateFormatter::stringForObjectValue(double hertz)
{
    return formatString("%0.3f kHz", {hertz * 0.001});
}
