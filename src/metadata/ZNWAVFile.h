// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// A RIFF WAVE file whose top-level chunks can be removed; taglib's WAVE class
// offers no chunk removal. The walker trusts no size: every chunk must end
// inside the RIFF region and the file, a declared RIFF size beyond the end of
// the file is cut to the file. A removal never edits the file in place: the
// kept chunks (with their pad bytes) are copied into a new file beside it,
// the RIFF size is fixed up, and the new file is renamed over the old one, so
// a failure at any point leaves the file exactly as it was.
class ZNWAVFile {
public:
    explicit ZNWAVFile(QString path);

    // Whether the file is a RIFF WAVE file whose chunks can be walked.
    bool isValid() const;

    // Removes every top-level chunk with the four-character identifier,
    // writing the change to the file at once. Returns whether the file holds
    // no such chunk afterwards; a file without one is left untouched. A
    // failure is written to the error log.
    bool removeChunk(const QByteArray &chunkID);

private:
    QString _path;
};
