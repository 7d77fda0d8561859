// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// WavPack decoding through libwavpack.
extern const CodecDescriptor kWavPackCodec;
