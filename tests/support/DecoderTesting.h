// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ostream>

class ZNDecoder;

// Readable test failures for texts and lists of texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Helpers for decoder tests: making fixtures with the reference tools,
// reading a decoder to its end, decoding the same file independently, and
// looking into the error log.
namespace DecoderTesting {

// Makes a WAVE file with sox: `frames` frames at full scale minus a little,
// every channel its own tone so that a swapped channel order shows.
QString makeWave(const QString &folder, const QString &name, int sampleRate, int bits, int channels, int64_t frames);

struct DecodeResult {
    QByteArray pcm;
    int64_t frames = 0;
    uint32_t largestRingBufferSize = 0;
    bool reachedEnd = false;
    // The reason and name of the exception that ended decodeUntilFailure.
    QString failure;
    QString failureName;
};
// Reads a decoder with readAudio in chunks of `chunkFrames` until it returns
// 0 frames with isEndOfFile set.
DecodeResult decodeAll(ZNDecoder &decoder, uint32_t chunkFrames = 4096);
// The same, ending at a ZNException too: the frames delivered before it and
// its reason.
DecodeResult decodeUntilFailure(ZNDecoder &decoder, uint32_t chunkFrames = 4096);

// Messages logged since `firstEntry` (an index into the error log).
QStringList logMessagesSince(qsizetype firstEntry);
qsizetype logSize();

// Runs a tool that makes a fixture; fails the current test unless it exits
// with 0 and the output exists. Returns `output`.
QString make(const QString &output, const QString &program, const QStringList &arguments);
// A short tone made by sox: `seconds` of two sines at `rate`, `channels`,
// `bits`; extra output options (such as "-t", "wavpcm") go before the name.
QString makeTone(const QString &output, int channels, int bits, double seconds = 1.0, int rate = 44100,
                 const QStringList &outputOptions = {});

using Decoded = DecodeResult;
// Reads a decoder through readAudio in chunks until 0 frames with the end of
// file set (a bounded number of empty reads without the end fails the test).
Decoded readToEnd(ZNDecoder &decoder, uint32_t chunkFrames = 4096);

// What ffmpeg decodes a file to, as raw PCM of the given format ("s16le",
// "s24le", "s32le", "s8").
QByteArray ffmpegPCM(const QString &path, const QString &rawFormat);
// The raw format name for a width.
QString rawFormatForBits(uint32_t bits);

// The error log's messages, oldest first; and clearing it.
QStringList loggedMessages();
void clearLog();

// The first `size` bytes of a file copied to another path.
QString truncatedCopy(const QString &source, const QString &destination, qint64 size);

} // namespace DecoderTesting
