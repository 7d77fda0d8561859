// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncodeOperation.h"

// The operation of a metadata-only batch for every format whose tags can be
// updated in place: it encodes nothing, so one class serves them all, and
// the update itself (EncodeOperation::updateMetadataOnly through
// TagFileUpdate) knows each format's tags. Codecs name it as their
// metadata-update factory.
class MetadataUpdateOperation : public EncodeOperation {
public:
    using EncodeOperation::EncodeOperation;

    static std::shared_ptr<EncodeOperation> create(const QString &path, const QString &topLevelPath);

protected:
    QString operationName() const override { return QStringLiteral("Metadata Update"); }
    // Only ever run with the metadata-only action; encoding is refused.
    void encode(ZNDecoder &decoder) override;
};
