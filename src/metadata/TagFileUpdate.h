// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <optional>

class AudioMetadata;
class FileReplacement;

// Writes an edited record back into the user's own file without encoding:
// only the fields that differ from what the file holds are touched, so every
// frame, item, atom and comment the edit did not change stays as it was, and
// no encoder credit is added. The file's own tag kinds are updated (ID3v2 in
// its version, ID3v1 and APE where present); a file with no tag gets the
// family's usual one. The work is done on a hidden copy that replaces the
// file only when taglib saved it (FileReplacement), so a failure leaves the
// file byte for byte as it was.
class TagFileUpdate {
public:
    struct Options {
        // The ID3v2 version an MP3 file without an ID3v2 tag gets (3 or 4).
        int newID3v2Version = 4;
    };

    // Whether a file of a kind that can be updated would be taken as it is
    // (readable, whole); false with the reason. Kinds that are never
    // updated pass.
    static bool check(const QString &path, QString *error);

    // `current`: the file's record as read now; `record`: the record to
    // write; `comment`: the comment text to write. False with the reason in
    // `error` (naming the file and what failed).
    static bool update(const QString &path, const AudioMetadata &current, const AudioMetadata &record,
                       const std::optional<QString> &comment, const Options &options, QString *error);

    // `update` in its steps, for a caller that updates many files: the copy
    // (`FileReplacement::begin`) and its placement (`commit`) may run on any
    // thread, in parallel, while only `apply` — taglib's part — runs on the
    // tagging thread. `apply` writes the edit into the copy; false with the
    // reason (naming `path`, the file as the caller named it), the copy then
    // discarded with `replacement`.
    static bool apply(const QString &path, FileReplacement &replacement, const AudioMetadata &current,
                      const AudioMetadata &record, const std::optional<QString> &comment, const Options &options,
                      QString *error);
};
