// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Shows a sample rate held in hertz as kilohertz with three decimals
// (44100 reads "44.100 kHz").
class SampleRateFormatter {
public:
    static QString stringForObjectValue(double hertz);
};
