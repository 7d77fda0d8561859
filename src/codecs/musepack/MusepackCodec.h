// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// Musepack decoding through libmpcdec.
extern const CodecDescriptor kMusepackCodec;
