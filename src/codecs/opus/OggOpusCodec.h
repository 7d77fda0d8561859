// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// Ogg Opus through libopus, with an identification header of our own.
extern const CodecDescriptor kOggOpusCodec;
