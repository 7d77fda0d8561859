// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// Sound Designer II output through libsndfile. Sound Designer II files are
// read by the audio-file codec.
extern const CodecDescriptor kSoundDesignerIICodec;
