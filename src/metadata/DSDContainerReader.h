// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The facts of a DSD container (DSF or DSDIFF) that its metadata needs.
struct DSDContainerFacts {
    bool isDSF = false;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t bitsPerSample = 1;
    uint64_t samplesPerChannel = 0;
    QByteArray id3v2Tag; // the raw ID3v2 tag, empty when the file has none
};

// Reads the geometry and the ID3v2 tag location of a DSF or DSDIFF file for
// the metadata reader. It is separate from the DSD decoder's ZVTDSDFile: the
// decoder refuses what it cannot decode (compressed DSDIFF, 8-bit DSF, rates
// it has no filter for) and keeps the file open to stream samples, while
// metadata describes any well-formed container and reads only headers. Every
// size is checked against the file before it is used, so a hostile header
// yields nothing rather than a large read or a long walk.
class DSDContainerReader {
public:
    static std::optional<DSDContainerFacts> read(const QString &path);
};
