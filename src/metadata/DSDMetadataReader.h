// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class AudioMetadata;

// DSF and DSDIFF files: the stream facts from DSDContainerReader and the
// ID3v2 tag, parsed by taglib's ID3v2 parser over the tag's bytes in memory
// (distribution taglib 1.x has no DSD file classes).
class DSDMetadataReader {
public:
    static std::shared_ptr<AudioMetadata> metadataFromDSDFile(const QString &path);
};
