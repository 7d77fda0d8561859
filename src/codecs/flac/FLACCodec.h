// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// FLAC, and FLAC in Ogg, through libFLAC.
extern const CodecDescriptor kFLACCodec;
extern const CodecDescriptor kOggFLACCodec;
