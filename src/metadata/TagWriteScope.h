// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/ExtendedField.h"
#include "metadata/RecordFieldAccess.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <bitset>
#include <optional>

class AudioMetadata;

// Which fields a tag writer touches. A new file gets every field, and the
// writers clear what other programs left under the same names. A record
// written back into its own file touches only the fields that differ from
// what the file holds, so every frame, item, atom and comment the edit did
// not change stays exactly as it was (unknown user frames, ReplayGain, a
// TDRC frame, a second ARTIST value).
class TagWriteScope {
public:
    static TagWriteScope everything();
    // The fields whose values differ between the file's record (`before`)
    // and the record to write (`after`); `comment` is the comment text to
    // write, compared with the file's comment.
    static TagWriteScope changes(const AudioMetadata &before, const AudioMetadata &after,
                                 const std::optional<QString> &comment);

    bool isEverything() const { return _everything; }
    // Nothing differs: the file need not be written at all.
    bool isEmpty() const;

    bool includes(RecordField field) const;
    bool includes(ExtendedField field) const;
    // A number and its total are written together, since some files hold
    // both in one item ("Track" "3/12" in APE tags) that a write of either
    // replaces.
    bool includesWithPartner(RecordField field) const;
    bool includesArtwork() const { return _everything || _artwork; }
    // For an update, the other fields whose values changed (added, changed
    // or removed), by the name the file or the record uses.
    const QStringList &changedOtherFields() const { return _otherFields; }
    // The picture type of the artwork the file held, whose pictures an
    // update replaces.
    std::optional<int> previousArtworkType() const { return _previousArtworkType; }

private:
    bool _everything = false;
    std::bitset<32> _fields;
    std::bitset<kExtendedFieldCount> _extended;
    bool _artwork = false;
    std::optional<int> _previousArtworkType;
    QStringList _otherFields;
};
