// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// The formats of the audio file service (libsndfile and FFmpeg): WAVE, AIFF,
// CAF, NeXT/Sun, MPEG-4 with AAC or Apple Lossless, 3GP, AMR, … Its decoder
// reads every extension no other codec claims.
extern const CodecDescriptor kAudioFileCodec;
