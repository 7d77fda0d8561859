// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/AudioMetadata.h"
#include "metadata/TagWriteScope.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace TagLib::APE {
class Tag;
}

// Writes a record into an APEv2 tag: the generic fields through taglib's
// setters, every other field as a text item after the spellings other
// programs use for it are removed, and the artwork as one binary item whose
// bytes are assembled here (file name, a zero byte, the image), the layout
// players expect for "Cover Art (front)" and "Cover Art (back)". The
// extended and other fields are text items under their TagFieldMap names or
// their own; with an update's scope only the changed fields are touched.
class APETagWriter {
public:
    static void fillOutAPETag(const AudioMetadata &metadata, TagLib::APE::Tag *tag,
                              const std::optional<QString> &encodedBy, const std::optional<QString> &comment,
                              const TagWriteScope &scope = TagWriteScope::everything());

    // The rendered item: value size and flags (binary, read-only) as 32-bit
    // little-endian numbers, the key and a zero byte, then the value: the
    // file name in UTF-8, a zero byte and the image bytes.
    static QByteArray coverArtItemBytes(const QString &key, const AlbumArtwork &artwork);
};
