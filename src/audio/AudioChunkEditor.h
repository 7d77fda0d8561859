// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// Replaces the chunks of one identifier in a RIFF WAVE or CAF file: the user
// data ("bext") of WAVE files and the information chunk ("info") of CAF files
// that the audio file service writes. The file is never edited in place: its
// chunks are copied into a new file beside it (QSaveFile) with the old
// chunks of that identifier left out and the new ones put before the audio
// data, the RIFF size is set, and the new file replaces the old one only
// when everything was written, so a failure leaves the file as it was.
// Sizes come from the chunk walker, which checks every one against the file.
class AudioChunkEditor {
public:
    // Returns whether the file now holds exactly `payloads` as its chunks of
    // `id`; `reason` gets the system's words when it does not.
    static bool replaceChunks(const QString &path, uint32_t id, const QList<QByteArray> &payloads, QString *reason);
};
