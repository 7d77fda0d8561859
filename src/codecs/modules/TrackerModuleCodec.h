// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// Tracker modules, rendered by libmodplug.
extern const CodecDescriptor kTrackerModuleCodec;

// The entry of zelvanto-modplug.so that creates the decoder, a
// CodecDescriptor::DecoderFactory.
inline constexpr const char *kTrackerModuleDecoderEntry = "zelvanto_modplug_create_decoder";
