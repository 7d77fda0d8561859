// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

// Tracker modules, rendered by libmodplug.
extern const CodecDescriptor kTrackerModuleCodec;
