// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileReader.h"
#include "audio/AudioFileTypes.h"
#include "audio/AudioTypes.h"

#include <QString>

#include <memory>

// The audio file service: opening the common audio file formats (WAVE, AIFF,
// CAF, NeXT/Sun, Sound Designer II, MP3, MPEG-4, 3GP, AMR, …) and telling what
// they are. The PCM containers go to libsndfile, the compressed formats to
// FFmpeg; the caller sees one kind of reader, with four-character container,
// format and status codes, and the failing library's own text. The writing
// side (creating files through the same libraries) and the format catalogue
// are meant to sit beside `openForReading` here.
class AudioFileService {
public:
    AudioFileService() = delete;

    // Opens a file read-only. On failure nullptr and the status: -43 for a
    // missing file, "prm?" for one that cannot be read, "typ?" for content of
    // no known type, "dta?" for a known container that cannot be parsed,
    // "fmt?" for a known container holding a codec outside the set. `reason`
    // gets the system's or each library's own words for the failure.
    static std::unique_ptr<AudioFileReader> openForReading(const QString &path, OSStatus *status = nullptr,
                                                           QString *reason = nullptr);

    // The service's name for a container type ("WAVE", "AIFF", "CAF",
    // "MPEG Layer 3", "Apple MPEG-4 Audio", ...); empty for unknown codes.
    static QString fileTypeName(uint32_t fileType);
    // The service's name for a data format identifier and its flags
    // ("Linear PCM, 24-bit little-endian signed integer", "AAC",
    // "Apple Lossless", ...).
    static QString formatName(const AudioStreamBasicDescription &format);
};
