// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class AudioMetadata;

// Tracker modules: XM, IT and S3M through their taglib classes (with the
// tracker version and initial tempo), every other module extension through
// the generic module class.
class ModuleMetadataReader {
public:
    static std::shared_ptr<AudioMetadata> metadataFromModFile(const QString &path);
};
