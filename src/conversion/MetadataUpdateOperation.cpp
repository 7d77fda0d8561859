// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/MetadataUpdateOperation.h"

#include "platform/Localization.h"
#include "platform/ZNException.h"

// Supplies a factory function for the metadata update operation and makes any attempt to encode
// with it fail with an exception instead of passing as an empty success.
std::shared_ptr<EncodeOperation> MetadataUpdateOperation::create(const QString &path, const QString &topLevelPath)
{
    return std::make_shared<MetadataUpdateOperation>(path, topLevelPath);
}

void MetadataUpdateOperation::encode(ZNDecoder &)
{
    throw ZNException(ZNException::InternalInconsistency,
                      localizedString("A Metadata Update Does Not Encode", "Exceptions"));
}
