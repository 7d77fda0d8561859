// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/ZNMIDITrack.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

// The header and track chunks of a Standard MIDI File that audio files (AIFF
// and CAF loops above all) carry in a "midi" chunk; the tag readers take the
// first track's tempo and key. The data are untrusted: a header shorter than
// its 14 bytes gives no parser, a track chunk whose length runs past the data
// is cut at the end of the data, and reading stops when the data end.
class ZNMIDIParser {
public:
    // nullptr when the bytes are not a MIDI file. Track events cut off inside
    // an event throw (see ZNMIDITrack).
    static std::unique_ptr<ZNMIDIParser> create(const QByteArray &data);

    uint32_t headerChunkSize() const { return _headerChunkSize; }
    uint32_t format() const { return _format; }
    uint32_t trackCount() const { return _trackCount; }
    // 0: the division counts ticks per quarter note; 1: SMPTE time code.
    int32_t timeFormat() const { return _timeFormat; }
    uint16_t ticksPerBeat() const { return _ticksPerBeat; }
    uint16_t framesPerSecond() const { return _framesPerSecond; }
    uint16_t ticksPerFrame() const { return _ticksPerFrame; }
    const std::vector<std::unique_ptr<ZNMIDITrack>> &tracks() const { return _tracks; }

private:
    ZNMIDIParser() = default;

    uint32_t _headerChunkSize = 0;
    uint32_t _format = 0;
    uint32_t _trackCount = 0;
    int32_t _timeFormat = 0;
    uint16_t _ticksPerBeat = 0;
    uint16_t _framesPerSecond = 0;
    uint16_t _ticksPerFrame = 0;
    std::vector<std::unique_ptr<ZNMIDITrack>> _tracks;
};
