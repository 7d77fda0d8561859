// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/FileSizeFormatter.h"

#include "platform/Format.h"

// Turns byte counts into text; the variant entry point filters its input, then delegates the
// scaling.
QString FileSizeFormatter::stringForObjectValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    bool isNumber = false;
    const double bytes = value.toDouble(&isNumber);
    // Numeric text such as "12" converts successfully, so strings need their own check.
    if (!isNumber || value.metaType().id() == QMetaType::QString)
        return {};
    return stringForByteCount(bytes);
}

QString FileSizeFormatter::stringForByteCount(double bytes)
{
    static const char prefixes[] = "KMGTPEZY";
    int divisions = 0;
    // Stopping at eight keeps the prefix index within 0-7; 1048576 divides twice, giving "1.000
    // MB".
    while (bytes >= 1024 && divisions < 8) {
        bytes /= 1024;
        ++divisions;
    }
    if (divisions == 0)
        return formatString("%0.3f B", {bytes});
    return formatString("%0.3f %cB", {bytes, int(prefixes[divisions - 1])});
}
