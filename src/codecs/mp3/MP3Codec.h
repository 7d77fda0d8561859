// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// MP3 through LAME. MP3 files are decoded by the audio-file decoder.
extern const CodecDescriptor kMP3Codec;
