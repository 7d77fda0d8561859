// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// True Audio, decoded and written through FFmpeg.
extern const CodecDescriptor kTrueAudioCodec;
