// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>

class AudioMetadata;

// The record as JSON for scripts (`probe --json`, `tag --json`): every
// present field under its record name. Numbers are numbers, the compilation
// flag a boolean, list fields, extended fields and other fields arrays of
// texts (other fields in "otherFields" by their own names), the artwork its
// facts without the image, the stream properties as they are. Reading it
// back sets the editable fields, so a record survives the round trip.
class MetadataJson {
public:
    static QJsonObject toJson(const AudioMetadata &metadata);
    // Sets the editable fields the object holds (the artwork excepted).
    static void fromJson(const QJsonObject &object, AudioMetadata &metadata);
};
