// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SettingsSnapshot.h"

// Converts setting values for the snapshot and the store alike; a value whose type has no text
// conversion reads as an empty string.
QString SettingsSnapshot::toString(const QVariant &value)
{
    return value.canConvert<QString>() ? value.toString() : QString();
}

bool SettingsSnapshot::toBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        // "2" and "-1" are true; "no" and "1.5" do not parse as integers, give 0 and are false.
        return text == "yes" || text == "true" || text.toInt() != 0;
    }
    return value.toBool();
}
