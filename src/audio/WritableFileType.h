// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One container the audio file service writes, with the encodings it holds:
// an entry of the service's catalogue. The catalogue describes what this
// build's libraries really write; nothing is listed that creating a file
// would then refuse.
struct WritableFileType {
    // One encoding: a format identifier with, for linear PCM, its flags
    // (float, big-endian, signed integer, packed) and width, for Apple
    // Lossless the source depth in the flags.
    struct DataFormat {
        uint32_t formatID = 0;
        uint32_t formatFlags = 0;
        uint32_t bitsPerChannel = 0;
    };

    uint32_t fileType = 0;
    QString name;           // the service's name for the container
    QStringList extensions; // lower case, the usual one first
    std::vector<DataFormat> dataFormats;
};
