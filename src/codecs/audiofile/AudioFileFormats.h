// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncoderSettings.h"

#include <QString>

// The rules the formats written through the audio file service share with
// Sound Designer II output (and, for duplicates, with Opus): the container's
// name, the encoding's description, the chooser entry that shows a record
// and what makes two records the same kind of file.
namespace AudioFileFormats {

// The name of a container ("AAC" or "Apple Lossless" for MPEG-4 by the
// format, "WAV", "Core Audio Format", ...); "" for an unknown code.
QString containerName(uint32_t fileType, uint32_t formatID);
QString encodingDescription(const EncoderSettings &settings);
// The chooser tag for a record by its container (and, in MPEG-4, its
// format); 0 when no entry shows it.
int formatChoiceTag(const EncoderSettings &settings);
// Container and format, then the fields that matter for that format.
bool isSameFormat(const EncoderSettings &settings, const EncoderSettings &other);

} // namespace AudioFileFormats
