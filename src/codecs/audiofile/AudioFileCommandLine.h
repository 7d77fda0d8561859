// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecDescriptor.h"

#include <span>

// The command line's names for the formats of the audio file service
// ("aac:bitrate=256", "alac", "wav:bits=24", "caf:encoding=alac", ...), each
// a record that the options row then repairs to what the service writes.
namespace AudioFileCommandLine {

std::span<const CodecDescriptor::CommandLineFormat> formats();

// bits=same|8|16|24|32|float|double: the width and, for linear PCM, the
// kind of sample; the byte order is kept.
QString setSampleBits(EncoderSettings &settings, const QString &value);

} // namespace AudioFileCommandLine
