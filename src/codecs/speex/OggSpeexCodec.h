// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// Ogg Speex through the Speex library.
extern const CodecDescriptor kOggSpeexCodec;
