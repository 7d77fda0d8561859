// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// Monkey's Audio: decoded through FFmpeg, written by a compressor of our own.
extern const CodecDescriptor kMonkeysAudioCodec;
