// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The records of the audio file service's capability answers: which
// containers it writes, with which encodings, and the bit rates an encoder
// takes. They describe what this build's libraries really write; nothing is
// listed that creating a file would then refuse.

// One encoding a container holds: a format identifier with, for linear PCM,
// its flags (float, big-endian, signed integer, packed) and width, for Apple
// Lossless the source depth in the flags.
struct WritableDataFormat {
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;
    uint32_t bitsPerChannel = 0;
};

struct WritableFileType {
    uint32_t fileType = 0;
    QString name;           // the service's name for the container
    QStringList extensions; // lower case, the usual one first
    std::vector<WritableDataFormat> dataFormats;
};

// Bits per second; a single rate has equal bounds.
struct BitRateRange {
    uint32_t minimum = 0;
    uint32_t maximum = 0;
};
