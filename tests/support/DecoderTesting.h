// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class ZNDecoder;

// Helpers for decoder tests: fixtures made by the reference tools, reading a
// decoder to its end, and looking into the error log.
namespace DecoderTesting {

// Makes a WAVE file with sox: `frames` frames at full scale minus a little,
// every channel its own tone so that a swapped channel order shows.
QString makeWave(const QString& folder, const QString& name, int sampleRate, int bits, int channels, int64_t frames);

struct DecodeResult {
    QByteArray pcm;
    int64_t frames = 0;
    uint32_t largestRingBufferSize = 0;
};
// Reads a decoder with readAudio in chunks of `chunkFrames` until it returns
// 0 frames with isEndOfFile set.
DecodeResult decodeAll(ZNDecoder& decoder, uint32_t chunkFrames = 4096);

// Messages logged since `firstEntry` (an index into the error log).
QStringList logMessagesSince(qsizetype firstEntry);
qsizetype logSize();

} // namespace DecoderTesting
