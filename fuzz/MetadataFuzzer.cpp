// SPDX-License-Identifier: GPL-3.0-or-later
// metadataFromFile on any file: the first byte picks the extension, which
// picks the tag reader (Ogg files by their first packet), the rest is the
// file.
#include "FuzzSupport.h"

#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "metadata/MetadataDescription.h"
#include "platform/ErrorLog.h"
#include "platform/ZNException.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QString path = FuzzSupport::writeInput(data + 1, size - 1, FuzzSupport::extensionForByte(data[0]));
    try {
        MetadataReadOptions options;
        if (std::shared_ptr<AudioMetadata> metadata = MetadataReader::metadataFromFile(path, options))
            describeMetadata(*metadata);
    } catch (const ZNException &) {
    }
    ErrorLog::shared().clear();
    return 0;
}
