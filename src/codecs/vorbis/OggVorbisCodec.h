// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// Ogg Vorbis through libvorbis.
extern const CodecDescriptor kOggVorbisCodec;
