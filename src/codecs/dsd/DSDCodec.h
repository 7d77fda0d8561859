// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// DSD in DSF and DSDIFF files, decimated to PCM.
extern const CodecDescriptor kDSDCodec;
